/*
 * Builds a ZIP archive in one growing byte buffer. Adding an entry appends its local header and
 * packed bytes, and keeps its sizes, CRC and offset for the central directory that closing
 * appends. File data first goes through the packer, which picks stored or deflated; folders go
 * straight to the append step. An archive with a target path leaves through Commit, by way of a
 * temporary file and a rename, while one in memory leaves through Finish, with Flush able to empty
 * the buffer earlier. Offsets count the flushed bytes as well, so they hold after the buffer is
 * emptied. Closing happens once, and adding, flushing or finishing after it throws.
 */
#include "platform/zip/ZipWriter.h"

#include <libdeflate.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

namespace ziparchive {
namespace {

// Entries at most this long gain nothing from deflating.
constexpr std::size_t kStoreUpTo = 20;  // bytes

// Matched against the end of the name, case included: a long "a.zip" is stored, but "a.ZIP" is
// deflated.
constexpr std::array<std::string_view, 8> kCompressedSuffixes{
    ".Z", ".zip", ".zoo", ".arc", ".lzh", ".arj", ".gz", ".tgz"};

// libdeflate's level 6 packs a book's text within about 2 % of zlib's strongest level in
// a fraction of the time. Pictures are compressed already: the fastest level packs them
// as small (within 0.1 %) in half the time.
constexpr int kTextLevel = 6;
constexpr int kPictureLevel = 1;
// Unlike the suffixes above, these do not make an entry stored; they only choose the faster
// deflate level.
constexpr std::array<std::string_view, 4> kPictureSuffixes{".png", ".jpeg", ".jpg", ".gif"};

constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kUtf8Name = 0x0800;  // general purpose flag: the name is UTF-8
// The high byte 3 marks the entry as made on Unix, which is what lets readers take a file mode
// from the high half of the attributes below.
constexpr std::uint16_t kMadeByUnix = 3 << 8;
// The format writes versions as ten times the number: 20 is 2.0, enough for deflate and folders,
// and 45 is 4.5, where ZIP64 begins.
constexpr std::uint16_t kVersionClassic = 20;
constexpr std::uint16_t kVersionZip64 = 45;
constexpr std::uint32_t kFileAttributes = 0100644u << 16;
constexpr std::uint32_t kFolderAttributes = (040755u << 16) | 0x10;  // with the MS-DOS folder bit

// Past these the classic fields hold 0xFFFF... and the ZIP64 records the real values.
constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;
constexpr std::uint64_t kMax16 = 0xFFFFu;

constexpr std::size_t kPieceSize = 64 * 1024;

std::string EntryName(std::string_view name)
{
    std::string result(name);
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

bool IsAscii(std::string_view text)
{
    // Without the cast, a signed char of 0x80 or above would be negative and pass as ASCII.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Appends integers low byte first, as ZIP wants them on any host: U16(0x0800) adds 00 08. Higher
// bytes are dropped without notice, so callers clamp or check values that may not fit. It keeps a
// reference, so the vector must outlive it.
class Appender {
public:
    explicit Appender(std::vector<std::uint8_t>& out) : m_out(out) {}
    void U16(std::uint64_t value) { Put(value, 2); }
    void U32(std::uint64_t value) { Put(value, 4); }
    void U64(std::uint64_t value) { Put(value, 8); }
    void Bytes(std::string_view text) { m_out.insert(m_out.end(), text.begin(), text.end()); }

private:
    void Put(std::uint64_t value, int count)
    {
        for (int i = 0; i < count; ++i)
            m_out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    std::vector<std::uint8_t>& m_out;
};

std::vector<std::uint8_t> Deflate(libdeflate_compressor* compressor, std::span<const std::uint8_t> data)
{
    // The bound is the worst case for this length, so the output fits; a result of 0 is
    // libdeflate's sign of failure.
    std::vector<std::uint8_t> packed(libdeflate_deflate_compress_bound(compressor, data.size()));
    const std::size_t size = libdeflate_deflate_compress(compressor, data.data(), data.size(), packed.data(), packed.size());
    if (size == 0 && !data.empty())
        throw ZipError(0, "cannot compress");
    packed.resize(size);
    return packed;
}

std::vector<std::uint8_t> ReadWhole(const std::filesystem::path& file, const std::string& entry)
{
    std::ifstream in(file, std::ios::binary);
    std::error_code error;
    const std::uintmax_t length = std::filesystem::file_size(file, error);
    if (!in || error)
        throw ZipError(error ? error.value() : ENOENT,
                       "cannot add " + entry + ": " + (error ? error.message() : std::string("cannot open the file")));
    std::vector<std::uint8_t> data(static_cast<std::size_t>(length));
    // Catches a change in either direction: a file that shrank fails the read, and one that grew
    // still has a byte to peek at. An empty file reads zero bytes and passes.
    if (!in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size())) ||
        in.peek() != std::char_traits<char>::eof())
        throw ZipError(EIO, "cannot add " + entry + ": the file changed while it was read");
    return data;
}

// The process's file mode mask, read without setting it: umask() would change it for every
// thread for a moment. Linux shows it in the process status; 022 where it does not.
mode_t CurrentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("Umask:")) {
            try {
                // Skips the six characters of "Umask:"; stoul passes over the blanks that follow
                // and reads octal, so "0022" gives 022. An unreadable value ends the search and
                // falls back to the default.
                return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8) & 0777);
            } catch (const std::exception&) {
                break;
            }
        }
    }
    return 022;
}

// Writes bytes to a new file beside target and renames it over target.
void PutInPlace(const std::filesystem::path& target, std::span<const std::uint8_t> bytes)
{
    // The temporary file sits in the target's own folder because rename cannot cross file systems.
    // mkstemp replaces the X's inside pattern, which from then on is the name to rename or remove.
    std::string pattern = target.string() + ".XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        const int code = errno;
        throw ZipError(code, "cannot create archive " + target.string() + ": " + std::strerror(code));
    }
    // The file goes whatever step fails; fd is closed already when the step is the close.
    const auto fail = [&](const char* step, bool closed) {
        // Saved first, since close and unlink may overwrite errno.
        const int code = errno;
        if (!closed)
            close(fd);
        unlink(pattern.c_str());
        throw ZipError(code, std::string(step) + " " + target.string() + ": " + std::strerror(code));
    };
    // mkstemp makes the file private; the archive gets the mode a new file would get.
    if (fchmod(fd, 0666 & ~CurrentUmask()) != 0)
        fail("cannot set the mode of archive", false);
    std::size_t done = 0;
    // write may take fewer bytes than asked, so each round goes on from done; a signal that
    // interrupts it before any byte is written just repeats the round.
    while (done < bytes.size()) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            fail("cannot write archive", false);
        }
        done += static_cast<std::size_t>(wrote);
    }
    // Closing can report a write error that was held back, so it has to succeed before the target
    // is replaced.
    if (close(fd) != 0)
        fail("cannot write archive", true);
    if (std::rename(pattern.c_str(), target.c_str()) != 0)
        fail("cannot write archive", true);
}

}  // namespace

// The delegated constructor sets the time stamp. An empty path is refused because an empty
// m_target is what marks an archive held in memory.
ZipWriter::ZipWriter(const std::filesystem::path& path) : ZipWriter()
{
    if (path.empty())
        throw ZipError(EINVAL, "cannot create an archive without a name");
    m_target = path;
}

// The stamp is taken once here, so all entries of an archive carry the same time, however long the
// packing takes.
ZipWriter::ZipWriter()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) && local.tm_year >= 80) {
        // Hours start at bit 11, minutes at bit 5, and seconds are kept in steps of two: 13:45:30
        // becomes 13 << 11 | 45 << 5 | 15, or 0x6DAF.
        m_dosTime = static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
        // tm_year counts from 1900 and the format from 1980, so a tm_year of 100 is stored as 20.
        // Months count from 0 in tm but from 1 here.
        m_dosDate = static_cast<std::uint16_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    } else {
        m_dosDate = 1 << 5 | 1;  // 1 January 1980, the earliest the format holds
    }
}

ZipWriter::~ZipWriter() = default;

void ZipWriter::CompressorDeleter::operator()(libdeflate_compressor* compressor) const noexcept
{
    libdeflate_free_compressor(compressor);
}

bool ZipWriter::IsStored(std::string_view name, std::size_t length) noexcept
{
    if (length <= kStoreUpTo)
        return true;
    return std::any_of(kCompressedSuffixes.begin(), kCompressedSuffixes.end(),
                       [name](std::string_view suffix) { return name.ends_with(suffix); });
}

void ZipWriter::CheckOpen() const
{
    if (!m_open)
        throw ZipError(EINVAL, "archive already finished");
}

void ZipWriter::AddFile(std::string_view name, std::string_view text)
{
    AddFile(name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void ZipWriter::AddFile(std::string_view name, std::span<const std::uint8_t> data)
{
    CheckOpen();
    AddPacked(m_packer.Pack(name, data));
}

// Size and CRC describe the data before compression, as the ZIP headers require. No archive is
// touched, so the result can be added later through AddPacked.
ZipWriter::PackedFile ZipWriter::Packer::Pack(std::string_view name, std::span<const std::uint8_t> data)
{
    PackedFile file;
    file.name = EntryName(name);
    file.size = data.size();
    file.crc = libdeflate_crc32(0, data.data(), data.size());
    if (IsStored(file.name, data.size())) {
        file.method = kStored;
        file.bytes.assign(data.begin(), data.end());
        return file;
    }
    file.method = kDeflated;
    // One compressor of each level for every entry: its tables are the largest block a
    // small entry needs. libdeflate keeps nothing from one call to the next, so the bytes
    // are the same whichever compressor makes them.
    const bool picture = std::any_of(kPictureSuffixes.begin(), kPictureSuffixes.end(),
                                     [&file](std::string_view suffix) { return file.name.ends_with(suffix); });
    // Slot 0 serves text and everything else, slot 1 pictures. A failed allocation leaves the slot
    // null, so a later call tries again.
    auto& compressor = m_compressors[picture ? 1 : 0];
    if (!compressor)
        compressor.reset(libdeflate_alloc_compressor(picture ? kPictureLevel : kTextLevel));
    if (!compressor)
        throw ZipError(ENOMEM, "cannot start the compressor");
    file.bytes = Deflate(compressor.get(), data);
    return file;
}

// Method, size and CRC go into the headers as given and are not compared with the bytes; they must
// belong together, as Pack leaves them.
void ZipWriter::AddPacked(const PackedFile& file)
{
    CheckOpen();
    Entry entry;
    entry.name = file.name;
    entry.size = file.size;
    entry.crc = file.crc;
    entry.method = file.method;
    AddEntry(std::move(entry), file.bytes);
}

void ZipWriter::AddFileFrom(std::string_view name, const std::filesystem::path& file)
{
    // AddFile checks this too, but checking here spares reading a whole file for an archive that
    // is already finished.
    CheckOpen();
    AddFile(name, ReadWhole(file, EntryName(name)));
}

// Method, sizes and CRC stay 0, which describes a stored entry without data; the trailing '/' is
// how readers recognise a folder.
void ZipWriter::AddFolder(std::string_view name)
{
    CheckOpen();
    Entry entry;
    entry.name = EntryName(name);
    if (!entry.name.ends_with('/'))
        entry.name += '/';
    entry.folder = true;
    AddEntry(std::move(entry), {});
}

void ZipWriter::AddEntry(Entry entry, std::span<const std::uint8_t> packed)
{
    if (entry.name.size() > kMax16)
        throw ZipError(ENAMETOOLONG, "cannot add " + entry.name.substr(0, 64) + "...: the name is too long");
    entry.packedSize = packed.size();
    // Must be taken before the header is appended, as the directory points at the header's first
    // byte.
    entry.offset = End();
    // The test is >= because 0xFFFFFFFF itself means "look in the ZIP64 extra", so a size of
    // exactly that value cannot stand in the classic field.
    const bool zip64 = entry.size >= kMax32 || entry.packedSize >= kMax32;
    Appender out(m_bytes);
    out.U32(0x04034b50);
    out.U16(zip64 ? kVersionZip64 : kVersionClassic);
    out.U16(IsAscii(entry.name) ? 0 : kUtf8Name);
    out.U16(entry.method);
    out.U16(m_dosTime);
    out.U16(m_dosDate);
    out.U32(entry.crc);
    out.U32(zip64 ? kMax32 : entry.packedSize);
    out.U32(zip64 ? kMax32 : entry.size);
    out.U16(entry.name.size());
    // 2 bytes of id, 2 of length and two 8-byte sizes. A local header's extra carries both sizes
    // even when only one is too large, unlike the directory's.
    out.U16(zip64 ? 20 : 0);
    out.Bytes(entry.name);
    if (zip64) {
        out.U16(0x0001);
        out.U16(16);
        out.U64(entry.size);
        out.U64(entry.packedSize);
    }
    m_bytes.insert(m_bytes.end(), packed.begin(), packed.end());
    m_entries.push_back(std::move(entry));
}

void ZipWriter::Close()
{
    CheckOpen();
    // Cleared before anything can throw, so an archive that failed to close cannot be added to or
    // closed again.
    m_open = false;
    if (m_entries.empty()) {
        m_bytes = {};
        throw ZipError(EINVAL, "archive has no entries");
    }
    const std::uint64_t directoryAt = End();
    Appender out(m_bytes);
    for (const Entry& entry : m_entries) {
        // The ZIP64 extra holds, in this order, only the values that overflow.
        std::vector<std::uint64_t> large;
        if (entry.size >= kMax32)
            large.push_back(entry.size);
        if (entry.packedSize >= kMax32)
            large.push_back(entry.packedSize);
        if (entry.offset >= kMax32)
            large.push_back(entry.offset);
        out.U32(0x02014b50);
        out.U16(kMadeByUnix | (large.empty() ? kVersionClassic : kVersionZip64));
        out.U16(large.empty() ? kVersionClassic : kVersionZip64);
        out.U16(IsAscii(entry.name) ? 0 : kUtf8Name);
        out.U16(entry.method);
        out.U16(m_dosTime);
        out.U16(m_dosDate);
        out.U32(entry.crc);
        // Clamping gives 0xFFFFFFFF exactly when the value was put in large. The classic fields
        // take the packed size first, the extra the original size first, so the two orders must
        // not be aligned.
        out.U32(std::min(entry.packedSize, kMax32));
        out.U32(std::min(entry.size, kMax32));
        out.U16(entry.name.size());
        // Id and length take 4 bytes and each value 8: an entry whose offset alone is too large
        // has an extra of 12 bytes.
        out.U16(large.empty() ? 0 : 4 + 8 * large.size());
        out.U16(0);  // comment length
        out.U16(0);  // disk number
        out.U16(0);  // internal attributes
        out.U32(entry.folder ? kFolderAttributes : kFileAttributes);
        out.U32(std::min(entry.offset, kMax32));
        out.Bytes(entry.name);
        if (!large.empty()) {
            out.U16(0x0001);
            out.U16(8 * large.size());
            for (const std::uint64_t value : large)
                out.U64(value);
        }
    }
    const std::uint64_t directorySize = End() - directoryAt;
    const std::uint64_t count = m_entries.size();
    if (count >= kMax16 || directoryAt >= kMax32 || directorySize >= kMax32) {
        const std::uint64_t recordAt = End();
        out.U32(0x06064b50);
        // 2 + 2 + 4 + 4 bytes and four 8-byte numbers follow this field.
        out.U64(44);  // the size of the rest of this record
        out.U16(kMadeByUnix | kVersionZip64);
        out.U16(kVersionZip64);
        out.U32(0);  // this disk
        out.U32(0);  // the directory's disk
        out.U64(count);
        out.U64(count);
        out.U64(directorySize);
        out.U64(directoryAt);
        out.U32(0x07064b50);  // where the ZIP64 record is
        out.U32(0);
        out.U64(recordAt);
        out.U32(1);  // disks in all
    }
    // The classic end record is written in either case and comes last. Its clamped fields send
    // readers to the ZIP64 locator just before it.
    out.U32(0x06054b50);
    out.U16(0);
    out.U16(0);
    out.U16(std::min(count, kMax16));
    out.U16(std::min(count, kMax16));
    out.U32(std::min(directorySize, kMax32));
    out.U32(std::min(directoryAt, kMax32));
    out.U16(0);  // comment length
}

void ZipWriter::Commit()
{
    if (m_target.empty())
        throw ZipError(EINVAL, "an archive in memory is finished, not committed");
    Close();
    // Taken out of the object first, so the memory is released when Commit ends, whether or not
    // the file could be written.
    const std::vector<std::uint8_t> bytes = std::move(m_bytes);
    m_bytes = {};
    PutInPlace(m_target, bytes);
}

std::string ZipWriter::Finish()
{
    // Refused before Close, so the archive stays open and can still be finished through a sink.
    if (m_flushed > 0)
        throw ZipError(EINVAL, "the archive's entries were handed out already");
    std::string bytes;
    Finish([&bytes](std::span<const std::uint8_t> piece) {
        bytes.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    });
    return bytes;
}

void ZipWriter::Finish(const std::function<void(std::span<const std::uint8_t>)>& sink)
{
    if (!m_target.empty())
        throw ZipError(EINVAL, "the archive is not held in memory");
    Close();
    HandOut(sink);
}

void ZipWriter::Flush(const std::function<void(std::span<const std::uint8_t>)>& sink)
{
    CheckOpen();
    if (!m_target.empty())
        throw ZipError(EINVAL, "the archive is not held in memory");
    try {
        HandOut(sink);
    } catch (...) {
        m_open = false;  // part of it went out: nothing can follow
        throw;
    }
}

// The buffer is emptied and counted before sink sees a byte, so End() gives the same position
// before and after. 100,000 bytes go out as pieces of 65,536 and 34,464; an empty buffer makes no
// call.
void ZipWriter::HandOut(const std::function<void(std::span<const std::uint8_t>)>& sink)
{
    const std::vector<std::uint8_t> bytes = std::move(m_bytes);
    m_bytes = {};
    m_flushed += bytes.size();
    for (std::size_t at = 0; at < bytes.size(); at += kPieceSize)
        sink(std::span(bytes).subspan(at, std::min(kPieceSize, bytes.size() - at)));
}

}  // namespace ziparchive
