/*
 * Stores face records in a binary file and reads them back, all or nothing. The expected order is
 * Load, then for each listed font file StampOf, Find and, whether found or freshly read, Keep, and
 * finally Save. Two maps carry the state: what the file held and what this enumeration kept. Save
 * writes the second map alone, so a font file that was not passed to Keep drops out of the cache.
 * WriteRecord and ReadRecord must handle the same fields in the same order, because nothing in the
 * file names a field.
 */
#include "pdfmodel/fonts/InstalledFontCache.h"

#include "platform/crypto/Fnv1a.h"
#include "platform/fontprogram/FontLibrary.h"
#include "platform/fontprogram/FontProgramError.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <unistd.h>

namespace {

// Checked first by Load. A change to the layout needs a new text here, or old bytes could be read
// as other fields.
constexpr char kMagic[] = "FolvaneInstalledFonts/1";
constexpr char kFilePrefix[] = "installed-fonts-";
constexpr char kFileSuffix[] = ".bin";

// Removes the cache files beside `kept` (earlier builds' and the one file all programs once
// shared, "installed-fonts.bin") that nobody has written for kUnusedFileAge.
void RemoveUnusedCacheFiles(const std::filesystem::path& kept) {
    std::error_code error;
    const auto now = std::filesystem::file_time_type::clock::now();
    // An error while listing the folder ends the loop quietly; tidying up is optional and does not
    // affect the result of Save.
    for (std::filesystem::directory_iterator it(kept.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        // The prefix is tested without its final dash so that the old shared file matches too. A
        // temporary file another process is writing ends in .tmp and is passed over.
        if (it->path().filename() == kept.filename() || !name.starts_with("installed-fonts") ||
            !name.ends_with(kFileSuffix))
            continue;
        std::error_code ignored;
        const auto written = std::filesystem::last_write_time(it->path(), ignored);
        if (!ignored && now - written > InstalledFontCache::kUnusedFileAge)
            std::filesystem::remove(it->path(), ignored);
    }
}
// Anything beyond these is a damaged file, not a font set.
constexpr uint32_t kMaxStringBytes = 1u << 16;
// These limits are checked before memory is set aside for the items, so a damaged count cannot ask
// for a huge allocation.
constexpr uint32_t kMaxFiles = 1u << 20;
constexpr uint32_t kMaxRecordsPerFile = 256;

// Every field of a record is stored; a new field must be added to Write and Read.
static_assert(sizeof(WINDOWS_FONT) == 288, "store the new field of WINDOWS_FONT in the cache");

// Appends values as they lie in memory, in the machine's own byte order and without padding; a
// string is its 4-byte length followed by its bytes, so "abc" takes 7 bytes.
class Writer {
public:
    void U32(uint32_t v) { Raw(&v, sizeof v); }
    void U64(uint64_t v) { Raw(&v, sizeof v); }
    void I32(int32_t v) { Raw(&v, sizeof v); }
    void I64(int64_t v) { Raw(&v, sizeof v); }
    void Bool(bool v) { bytes.push_back(v ? 1 : 0); }
    void String(std::string_view s) {
        U32(static_cast<uint32_t>(s.size()));
        bytes.append(s);
    }
    void Raw(const void* data, std::size_t size) { bytes.append(static_cast<const char*>(data), size); }
    std::string bytes;
};

// Takes values back in the order Writer put them. Each call returns false when the bytes run out
// or the value is out of range, and the caller then gives up. It holds a view, so the bytes must
// outlive it.
class Reader {
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}
    bool U32(uint32_t& v) { return Raw(&v, sizeof v); }
    bool U64(uint64_t& v) { return Raw(&v, sizeof v); }
    bool I32(int& v) {
        int32_t raw = 0;
        if (!Raw(&raw, sizeof raw)) return false;
        v = raw;
        return true;
    }
    bool I64(int64_t& v) { return Raw(&v, sizeof v); }
    bool Bool(bool& v) {
        uint8_t raw = 0;
        // Writer stores 0 or 1, so another value means damage.
        if (!Raw(&raw, 1) || raw > 1) return false;
        v = raw == 1;
        return true;
    }
    bool String(std::string& s) {
        uint32_t size = 0;
        // m_at never passes the end, so the subtraction cannot wrap, whereas m_at + size might on
        // a narrow size type.
        if (!U32(size) || size > kMaxStringBytes || size > m_bytes.size() - m_at) return false;
        s.assign(m_bytes.substr(m_at, size));
        m_at += size;
        return true;
    }
    bool Raw(void* data, std::size_t size) {
        if (size > m_bytes.size() - m_at) return false;
        std::memcpy(data, m_bytes.data() + m_at, size);
        m_at += size;
        return true;
    }
    bool AtEnd() const { return m_at == m_bytes.size(); }

private:
    std::string_view m_bytes;
    std::size_t m_at = 0;
};

void WriteRecord(Writer& out, const WINDOWS_FONT& face) {
    out.String(face.postScriptName);
    out.String(face.fullName);
    out.String(face.fullNameNoBlanks);
    out.String(face.familyName);
    out.String(face.gdiFaceName);
    out.String(face.path.string());
    // The order of this list is part of the file format and is repeated in ReadRecord.
    for (const int v : {face.faceIndex, face.ascender, face.descender, face.winAscent, face.winDescent, face.lineGap,
                        face.unitsPerEm, face.glyphCount, face.weight, face.widthClass, face.charset})
        out.I32(v);
    out.Raw(face.panose.data(), face.panose.size());
    out.Bool(face.italicByAngle);
    out.Bool(face.italicByStyle);
    out.Bool(face.boldByStyle);
    for (const uint32_t v : face.signature.unicodeRanges) out.U32(v);
    for (const uint32_t v : face.signature.codePageRanges) out.U32(v);
}

// On false the record may be half filled, and Load then throws away everything it has read.
bool ReadRecord(Reader& in, WINDOWS_FONT& face) {
    std::string path;
    if (!in.String(face.postScriptName) || !in.String(face.fullName) || !in.String(face.fullNameNoBlanks) ||
        !in.String(face.familyName) || !in.String(face.gdiFaceName) || !in.String(path))
        return false;
    face.path = path;
    for (int* v : {&face.faceIndex, &face.ascender, &face.descender, &face.winAscent, &face.winDescent, &face.lineGap,
                   &face.unitsPerEm, &face.glyphCount, &face.weight, &face.widthClass, &face.charset})
        if (!in.I32(*v)) return false;
    if (!in.Raw(face.panose.data(), face.panose.size())) return false;
    if (!in.Bool(face.italicByAngle) || !in.Bool(face.italicByStyle) || !in.Bool(face.boldByStyle)) return false;
    for (uint32_t& v : face.signature.unicodeRanges)
        if (!in.U32(v)) return false;
    for (uint32_t& v : face.signature.codePageRanges)
        if (!in.U32(v)) return false;
    return true;
}

// Gives size and time as "size:nanoseconds", or an empty text when the file cannot be examined.
std::string StampText(const std::filesystem::path& file) {
    const auto stamp = InstalledFontCache::StampOf(file);
    if (!stamp) return {};
    return std::to_string(stamp->size) + ":" + std::to_string(stamp->modified);
}

}  // namespace

bool InstalledFontCache::Entry::operator==(const Entry&) const = default;

InstalledFontCache::InstalledFontCache(std::filesystem::path file, std::string program)
    : m_file(std::move(file)), m_program(std::move(program)) {}

// Either query failing gives no stamp at all, so a stamp is never half valid.
std::optional<InstalledFontCache::FileStamp> InstalledFontCache::StampOf(const std::filesystem::path& fontFile) {
    std::error_code error;
    const auto size = std::filesystem::file_size(fontFile, error);
    if (error) return std::nullopt;
    const auto time = std::filesystem::last_write_time(fontFile, error);
    if (error) return std::nullopt;
    return FileStamp{size, static_cast<int64_t>(
                               std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count())};
}

// Joins the path of the executable, its size and time, and the FreeType version. A rebuild in the
// same place changes the stamp, and with it the name of the cache file.
std::string InstalledFontCache::CurrentProgram() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    std::string text = error ? std::string("unknown") : program.string() + "@" + StampText(program);
    // FreeType failing to start leaves its version out instead of failing the call.
    try {
        text += " freetype " + fontprogram::FontLibrary().Version();
    } catch (const fontprogram::FontProgramError&) {
    }
    return text;
}

std::filesystem::path InstalledFontCache::FileFor(const std::filesystem::path& folder, std::string_view program) {
    const uint64_t hash = crypto::Fnv1a(program);
    // The longest name is 16 characters of prefix, 16 hex digits and 4 of suffix, 36 plus the
    // terminator, so 48 is enough.
    char name[48];
    std::snprintf(name, sizeof name, "%s%016llx%s", kFilePrefix, static_cast<unsigned long long>(hash), kFileSuffix);
    return folder / name;
}

void InstalledFontCache::Load() {
    m_loaded.clear();
    std::ifstream file(m_file, std::ios::binary);
    if (!file) return;
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    Reader in(bytes);
    std::string magic, program;
    uint32_t files = 0;
    // The file name carries just a hash of the program text, so the full text is compared here;
    // two programs with the same hash do not share records.
    if (!in.String(magic) || magic != kMagic || !in.String(program) || program != m_program || !in.U32(files) ||
        files > kMaxFiles)
        return;
    // Filled on the side, so that a failure halfway leaves m_loaded empty and not partly filled.
    std::map<std::string, Entry> loaded;
    for (uint32_t i = 0; i < files; ++i) {
        std::string path;
        Entry entry;
        uint32_t records = 0;
        if (!in.String(path) || !in.U64(entry.stamp.size) || !in.I64(entry.stamp.modified) || !in.U32(records) ||
            records > kMaxRecordsPerFile)
            return;
        entry.records.resize(records);
        for (WINDOWS_FONT& face : entry.records)
            if (!ReadRecord(in, face)) return;
        loaded[path] = std::move(entry);
    }
    // Bytes left over after the last record also mark the file as damaged.
    if (in.AtEnd()) m_loaded = std::move(loaded);
}

// Looks in the loaded records, not in those just kept. The pointer is good until the next Load or
// Save, which replace that map.
const std::vector<WINDOWS_FONT>* InstalledFontCache::Find(const std::filesystem::path& fontFile,
                                                          const FileStamp& stamp) const {
    auto it = m_loaded.find(fontFile.string());
    if (it == m_loaded.end() || !(it->second.stamp == stamp)) return nullptr;
    return &it->second.records;
}

void InstalledFontCache::Keep(const std::filesystem::path& fontFile, const FileStamp& stamp,
                              const std::vector<WINDOWS_FONT>& records) {
    m_kept[fontFile.string()] = Entry{stamp, records};
}

bool InstalledFontCache::Save() {
    // An unchanged font set costs no write. A font file added, removed or restamped makes the maps
    // differ, as does a cache that failed to load while fonts were kept.
    if (m_kept == m_loaded) return true;
    Writer out;
    out.String(kMagic);
    out.String(m_program);
    out.U32(static_cast<uint32_t>(m_kept.size()));
    // The map is sorted by path, so the same records give the same bytes.
    for (const auto& [path, entry] : m_kept) {
        out.String(path);
        out.U64(entry.stamp.size);
        out.I64(entry.stamp.modified);
        out.U32(static_cast<uint32_t>(entry.records.size()));
        for (const WINDOWS_FONT& face : entry.records) WriteRecord(out, face);
    }
    std::error_code error;
    // A failure here is not checked, because opening the temporary file then fails and is handled
    // below.
    std::filesystem::create_directories(m_file.parent_path(), error);
    // A name of this process's own, renamed over the cache only once written whole.
    const std::filesystem::path temporary = m_file.string() + "." + std::to_string(::getpid()) + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        // The flush brings out a full disk now, before the rename could put a short file in place
        // of a good one.
        if (!file.write(out.bytes.data(), static_cast<std::streamsize>(out.bytes.size())) || !file.flush()) {
            file.close();
            std::filesystem::remove(temporary, error);
            return false;
        }
    }
    // The stream is closed by the end of the block above, and the temporary file lies in the same
    // folder, so the rename replaces the old file in one step.
    std::filesystem::rename(temporary, m_file, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    // A second Save without changes then finds the maps equal and writes nothing.
    m_loaded = m_kept;
    RemoveUnusedCacheFiles(m_file);
    return true;
}
