/*
 * Keeps the answers of glyph and line recognition on disk, one file for each pair of version and
 * font program. The constructor derives the path and loads the file; Find and Add then work in
 * memory, and Save writes all answers back and trims the folder. Without a path the store stays
 * empty and nothing is kept. A file is the magic bytes, a payload of format, version, count and
 * answers, and a SHA-256 digest of the payload. Load applies the same limits as Add and Save, so
 * they must change together.
 */
#include "pdfmodel/fonts/GlyphAnswerStore.h"

#include <openssl/evp.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr char kMagic[4] = {'F', 'V', 'G', 'A'};
constexpr uint32_t kFormat = 1;
constexpr std::size_t kDigestBytes = 32;
// A picture key is a glyph bitmap of at most 256 x 256 pixels and its sizes.
constexpr uint32_t kMaxKeyBytes = 64 * 1024;
constexpr uint32_t kMaxVersionBytes = 4096;
// A file never holds more than its answers can take; a larger one is no file of ours.
constexpr std::uintmax_t kMaxFileBytes = 8u << 20;

using Digest = std::array<uint8_t, kDigestBytes>;

struct DigestContext {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(), EVP_MD_CTX_free};
    // Relies on context being declared first, as members are initialised in that order. Once false
    // it stays false, so callers can add everything and test only the result of Finish.
    bool ok = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
    void Add(const void* data, std::size_t size) { ok = ok && EVP_DigestUpdate(context.get(), data, size) == 1; }
    std::optional<Digest> Finish()
    {
        Digest digest{};
        unsigned size = 0;
        if (!ok || EVP_DigestFinal_ex(context.get(), digest.data(), &size) != 1 || size != kDigestBytes) return {};
        return digest;
    }
};

std::optional<Digest> DigestOf(std::span<const uint8_t> bytes)
{
    DigestContext context;
    context.Add(bytes.data(), bytes.size());
    return context.Finish();
}

void Put32(std::vector<uint8_t>& out, uint32_t value)
{
    // Lowest byte first whatever the machine: 0x01020304 is written 04 03 02 01, the order Get32
    // reads.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void PutBytes(std::vector<uint8_t>& out, std::string_view bytes)
{
    Put32(out, static_cast<uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Reads the payload; every count is checked against what is left, so a damaged file
// fails here rather than asking for memory it does not describe.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
    bool Get32(uint32_t& value)
    {
        // m_at never passes the size, so the subtraction cannot wrap; m_at + 4 is not compared for
        // the same reason.
        if (m_bytes.size() - m_at < 4) return false;
        value = 0;
        for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(m_bytes[m_at + i]) << (8 * i);
        m_at += 4;
        return true;
    }
    bool GetBytes(std::string& text, uint32_t limit)
    {
        uint32_t size = 0;
        // The length is checked against the limit and the bytes left before any text is allocated.
        if (!Get32(size) || size > limit || m_bytes.size() - m_at < size) return false;
        text.assign(reinterpret_cast<const char*>(m_bytes.data() + m_at), size);
        m_at += size;
        return true;
    }
    bool Done() const { return m_at == m_bytes.size(); }

private:
    std::span<const uint8_t> m_bytes;
    std::size_t m_at = 0;
};

std::string Hex(std::span<const uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

}  // namespace

// The numbers follow the pixels because the same bytes at 8 x 16 and 16 x 8 are different
// pictures. They have a fixed length at the end of the key, so they cannot be confused with
// pixels.
std::string GlyphAnswerStore::KeyOf(const GlyphRequest& request) {
    std::string key(reinterpret_cast<const char*>(request.bitmap.data()), request.bitmap.size());
    for (const int value : {request.width, request.height, request.bytesPerRow, static_cast<int>(request.source),
                            request.baselineOffset})
        key.append(reinterpret_cast<const char*>(&value), sizeof value);
    return key;
}

// A line's pixels can be many, so the key holds their digest instead: 4 + 32 = 36 bytes. An empty
// key means that the digest failed; Add does not refuse it, so the caller has to look.
std::string GlyphAnswerStore::KeyOf(const LineRequest& request) {
    DigestContext context;
    for (const int value : {request.width, request.height}) context.Add(&value, sizeof value);
    context.Add(request.pixels.data(), request.pixels.size());
    const std::optional<Digest> digest = context.Finish();
    if (!digest) return {};
    return "line" + std::string(reinterpret_cast<const char*>(digest->data()), digest->size());
}

GlyphAnswerStore::GlyphAnswerStore(const GlyphAnswerKeeping& keeping, std::span<const uint8_t> program)
    : m_folder(keeping.folder), m_version(keeping.version)
{
    // Returning here leaves m_path empty, which is what turns Add and Save off.
    if (m_folder.empty() || m_version.empty() || m_version.size() > kMaxVersionBytes || program.empty()) return;
    DigestContext context;
    context.Add(m_version.data(), m_version.size());
    context.Add("", 1);
    context.Add(program.data(), program.size());
    const std::optional<Digest> digest = context.Finish();
    if (!digest) return;
    // Half the digest, 16 bytes, makes a name of 32 hex digits. A new version leads to another
    // file, so answers of an older one are not read.
    m_path = m_folder / (Hex(std::span(digest->data(), 16)) + ".bin");
    Load();
}

// Whatever fails here, the store simply starts empty and the glyphs are recognised anew. Nothing
// reaches m_answers before the whole payload has been read.
void GlyphAnswerStore::Load()
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(m_path, error);
    // The lower bound, 4 + 4 + 32 = 40 bytes, keeps the payload size below from wrapping; the
    // upper one comes before the buffer is allocated.
    if (error || size < sizeof kMagic + 4 + kDigestBytes || size > kMaxFileBytes) return;
    std::ifstream in(m_path, std::ios::binary);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) return;
    if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return;
    const std::span<const uint8_t> payload(bytes.data() + sizeof kMagic, bytes.size() - sizeof kMagic - kDigestBytes);
    const std::optional<Digest> digest = DigestOf(payload);
    if (!digest || !std::equal(digest->begin(), digest->end(), bytes.end() - kDigestBytes)) return;

    Reader reader(payload);
    uint32_t format = 0, count = 0;
    std::string version;
    // The version is compared in full, since the file name carries only part of a digest.
    if (!reader.Get32(format) || format != kFormat || !reader.GetBytes(version, kMaxVersionBytes) ||
        version != m_version || !reader.Get32(count) || count > kMaxAnswers)
        return;
    decltype(m_answers) answers;
    for (uint32_t i = 0; i < count; ++i) {
        std::string key;
        uint32_t recognised = 0, candidates = 0;
        if (!reader.GetBytes(key, kMaxKeyBytes) || !reader.Get32(recognised) || recognised > 1 ||
            !reader.Get32(candidates) || candidates > kMaxCandidates)
            return;
        GlyphRecognitionResult result;
        for (uint32_t c = 0; c < candidates; ++c) {
            uint32_t character = 0, value = 0, flag = 0;
            // The ranges are those of the types cast to below, so no value is cut short.
            if (!reader.Get32(character) || character > 0xFFFF || !reader.Get32(value) || !reader.Get32(flag) ||
                flag > 0xFF)
                return;
            result.candidates.push_back(
                {static_cast<char16_t>(character), static_cast<int32_t>(value), static_cast<uint8_t>(flag)});
        }
        answers.emplace(std::move(key), std::make_pair(recognised != 0, std::move(result)));
    }
    if (!reader.Done()) return;
    m_answers = std::move(answers);
    // Used now: the folder's trimming keeps it.
    std::filesystem::last_write_time(m_path, std::filesystem::file_time_type::clock::now(), error);
}

// Null means that the key has no kept answer, which differs from a kept answer whose first member
// is false. The pointer leads into the store and must not outlive it.
const std::pair<bool, GlyphRecognitionResult>* GlyphAnswerStore::Find(const std::string& key) const
{
    const auto found = m_answers.find(key);
    return found == m_answers.end() ? nullptr : &found->second;
}

// The first answer of a key stays, and a full store takes no more. Keys and candidates are held to
// the limits that Load enforces, as one entry beyond them would make it refuse the whole file.
void GlyphAnswerStore::Add(const std::string& key, bool recognised, const GlyphRecognitionResult& result)
{
    if (m_path.empty() || key.size() > kMaxKeyBytes || m_answers.size() >= kMaxAnswers) return;
    GlyphRecognitionResult kept;
    for (const GlyphCandidate& c : result.candidates)
        if (kept.candidates.size() < kMaxCandidates) kept.candidates.push_back(c);
    if (m_answers.emplace(key, std::make_pair(recognised, std::move(kept))).second) m_dirty = true;
}

void GlyphAnswerStore::Save()
{
    if (!m_dirty || m_path.empty()) return;
    // Cleared before writing, so a failed save is not tried again until Add brings something new.
    m_dirty = false;
    std::vector<uint8_t> bytes(std::begin(kMagic), std::end(kMagic));
    Put32(bytes, kFormat);
    PutBytes(bytes, m_version);
    Put32(bytes, static_cast<uint32_t>(m_answers.size()));
    // In key order: the same answers always make the same file.
    std::vector<const decltype(m_answers)::value_type*> sorted;
    for (const auto& entry : m_answers) sorted.push_back(&entry);
    std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    for (const auto* entry : sorted) {
        const auto& [key, answer] = *entry;
        PutBytes(bytes, key);
        Put32(bytes, answer.first ? 1 : 0);
        Put32(bytes, static_cast<uint32_t>(answer.second.candidates.size()));
        for (const GlyphCandidate& c : answer.second.candidates) {
            Put32(bytes, c.character);
            // A negative value survives the trip: -1 is written as 0xFFFFFFFF and cast back to -1
            // by Load.
            Put32(bytes, static_cast<uint32_t>(c.value));
            Put32(bytes, c.flag);
        }
    }
    const std::optional<Digest> digest = DigestOf(std::span(bytes).subspan(sizeof kMagic));
    // Load would refuse a file of more than kMaxFileBytes, so none is written and the earlier one
    // stays.
    if (!digest || bytes.size() + kDigestBytes > kMaxFileBytes) return;
    bytes.insert(bytes.end(), digest->begin(), digest->end());

    std::error_code error;
    // The error is not tested here: without the folder the stream below cannot open, and the flush
    // reports it.
    std::filesystem::create_directories(m_folder, error);
    // A name of this process's own, so two runs writing the same program never mix.
    std::random_device random;
    const std::filesystem::path temporary =
        m_path.string() + "." + std::to_string(::getpid()) + "-" + std::to_string(random()) + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // A full disk may show only at the flush. The stream is closed at the end of this block,
        // before the rename.
        if (!out.flush()) {
            out.close();
            std::filesystem::remove(temporary, error);
            return;
        }
    }
    // The temporary file lies in the same folder, so the rename replaces the old file in one step
    // and a reader finds either the old or the new one whole. Of two runs saving the same program,
    // the later one wins.
    std::filesystem::rename(temporary, m_path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return;
    }
    TrimFolder();
}

void GlyphAnswerStore::TrimFolder() const
{
    struct Entry {
        std::filesystem::path path;
        std::uintmax_t size;
        std::filesystem::file_time_type used;
    };
    std::vector<Entry> files;
    std::uintmax_t total = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it(m_folder, error), end; !error && it != end; it.increment(error)) {
        // An error of its own for each file, so one that another run has just removed is skipped
        // without ending the walk. Temporary files end in ".tmp" and are not counted.
        std::error_code fileError;
        if (!it->is_regular_file(fileError) || it->path().extension() != ".bin") continue;
        const std::uintmax_t size = it->file_size(fileError);
        const auto used = it->last_write_time(fileError);
        if (fileError) continue;
        files.push_back({it->path(), size, used});
        total += size;
    }
    if (total <= kMaxFolderBytes) return;
    // Longest unused first; Load renews the time of a file it accepts, so files in use move to the
    // end.
    std::sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) { return a.used < b.used; });
    // Down to three quarters, so the next save does not trim again at once.
    for (const Entry& file : files) {
        // With a limit of 100 MB, trimming starts above 100 and stops at 75. The file just saved
        // is passed over, even if the total then stays higher.
        if (total <= kMaxFolderBytes / 4 * 3) break;
        if (file.path == m_path) continue;
        std::filesystem::remove(file.path, error);
        total -= file.size;
    }
}
