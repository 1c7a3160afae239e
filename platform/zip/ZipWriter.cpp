#include "platform/zip/ZipWriter.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace ziparchive {
namespace {

// Entries at most this long gain nothing from deflating.
constexpr std::size_t kStoreUpTo = 20;  // bytes

constexpr std::array<std::string_view, 8> kCompressedSuffixes{
    ".Z", ".zip", ".zoo", ".arc", ".lzh", ".arj", ".gz", ".tgz"};

constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;
constexpr std::uint16_t kVersionNeeded = 20;          // 2.0: deflate and folders
constexpr std::uint16_t kVersionMadeBy = 0x0300 | 20; // Unix, 2.0
constexpr std::uint16_t kFlagUtf8 = 1u << 11;
constexpr std::uint64_t kMaxField = 0xFFFFFFFFu;      // sizes and offsets without ZIP64
constexpr int kTempNameAttempts = 32;

std::string EntryName(std::string_view name)
{
    std::string result(name);
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

void Put16(std::string& out, std::uint32_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void Put32(std::string& out, std::uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Raw deflate (no zlib header) of data at zlib's default level.
std::string Deflate(std::span<const std::uint8_t> data)
{
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw ZipError(kZipErrorDeflate, "cannot start deflating");
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, Z_FINISH);
    const std::size_t written = out.size() - z.avail_out;
    deflateEnd(&z);
    if (status != Z_STREAM_END)
        throw ZipError(kZipErrorDeflate, "cannot deflate an entry");
    out.resize(written);
    return out;
}

std::string ErrnoText(const std::string& what, const std::filesystem::path& path)
{
    return what + " " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

ZipWriter::ZipWriter(const std::filesystem::path& path) : ZipWriter()
{
    m_target = path;
    m_inMemory = false;
}

ZipWriter::ZipWriter() : m_inMemory(true)
{
    // Entries carry the time the archive was started, as MS-DOS local time.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) != nullptr && local.tm_year >= 80) {
        m_dosTime = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
        m_dosDate = static_cast<std::uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    } else {
        m_dosDate = (1 << 5) | 1;  // 1980-01-01
    }
}

ZipWriter::~ZipWriter() = default;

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
        throw ZipError(kZipErrorInvalid, "archive already finished");
}

void ZipWriter::AddFile(std::string_view name, std::string_view text)
{
    AddFile(name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void ZipWriter::AddFile(std::string_view name, std::span<const std::uint8_t> data)
{
    CheckOpen();
    AddEntry(EntryName(name), data, false);
}

void ZipWriter::AddFolder(std::string_view name)
{
    CheckOpen();
    std::string entry = EntryName(name);
    if (!entry.ends_with('/'))
        entry += '/';
    AddEntry(entry, {}, true);
}

void ZipWriter::AddEntry(const std::string& name, std::span<const std::uint8_t> data, bool folder)
{
    if (name.empty() || name.size() > 0xFFFF)
        throw ZipError(kZipErrorInvalid, "bad entry name \"" + name + "\"");
    const bool stored = folder || IsStored(name, data.size());
    std::string deflated;
    if (!stored)
        deflated = Deflate(data);
    const std::span<const std::uint8_t> body =
        stored ? data : std::span(reinterpret_cast<const std::uint8_t*>(deflated.data()), deflated.size());
    const std::uint64_t offset = m_bytes.size();
    if (data.size() > kMaxField || offset + 30 + name.size() + body.size() > kMaxField)
        throw ZipError(kZipErrorTooLarge, "archive too large at " + name);
    const auto crc = static_cast<std::uint32_t>(
        crc32_z(crc32_z(0, nullptr, 0), data.data(), static_cast<z_size_t>(data.size())));
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const std::uint16_t flags = ascii ? 0 : kFlagUtf8;
    const std::uint16_t method = stored ? kMethodStored : kMethodDeflated;

    // Local header: no extra field, so a stored first entry's data sits at offset 30 + name.
    Put32(m_bytes, 0x04034b50);
    Put16(m_bytes, kVersionNeeded);
    Put16(m_bytes, flags);
    Put16(m_bytes, method);
    Put16(m_bytes, m_dosTime);
    Put16(m_bytes, m_dosDate);
    Put32(m_bytes, crc);
    Put32(m_bytes, static_cast<std::uint32_t>(body.size()));
    Put32(m_bytes, static_cast<std::uint32_t>(data.size()));
    Put16(m_bytes, static_cast<std::uint32_t>(name.size()));
    Put16(m_bytes, 0);
    m_bytes += name;
    m_bytes.append(reinterpret_cast<const char*>(body.data()), body.size());

    Put32(m_central, 0x02014b50);
    Put16(m_central, kVersionMadeBy);
    Put16(m_central, kVersionNeeded);
    Put16(m_central, flags);
    Put16(m_central, method);
    Put16(m_central, m_dosTime);
    Put16(m_central, m_dosDate);
    Put32(m_central, crc);
    Put32(m_central, static_cast<std::uint32_t>(body.size()));
    Put32(m_central, static_cast<std::uint32_t>(data.size()));
    Put16(m_central, static_cast<std::uint32_t>(name.size()));
    Put16(m_central, 0);  // extra field
    Put16(m_central, 0);  // comment
    Put16(m_central, 0);  // disk
    Put16(m_central, 0);  // internal attributes
    // Unix modes: rwxr-xr-x folders (with the MS-DOS folder bit), rw-r--r-- files.
    Put32(m_central, folder ? (040755u << 16) | 0x10 : (0100644u << 16));
    Put32(m_central, static_cast<std::uint32_t>(offset));
    m_central += name;
    ++m_entries;
}

void ZipWriter::Close()
{
    CheckOpen();
    m_open = false;
    if (m_entries == 0)
        throw ZipError(kZipErrorInvalid, "archive has no entries");
    if (m_entries > 0xFFFF || m_bytes.size() + m_central.size() > kMaxField)
        throw ZipError(kZipErrorTooLarge, "archive too large");
    const auto centralOffset = static_cast<std::uint32_t>(m_bytes.size());
    const auto centralSize = static_cast<std::uint32_t>(m_central.size());
    m_bytes += m_central;
    m_central.clear();
    m_central.shrink_to_fit();
    Put32(m_bytes, 0x06054b50);
    Put16(m_bytes, 0);  // this disk
    Put16(m_bytes, 0);  // the central directory's disk
    Put16(m_bytes, static_cast<std::uint32_t>(m_entries));
    Put16(m_bytes, static_cast<std::uint32_t>(m_entries));
    Put32(m_bytes, centralSize);
    Put32(m_bytes, centralOffset);
    Put16(m_bytes, 0);  // comment
}

void ZipWriter::Commit()
{
    if (m_inMemory)
        throw ZipError(kZipErrorInvalid, "an archive in memory is finished, not committed");
    Close();
    const std::string bytes = std::move(m_bytes);
    m_bytes.clear();
    // Written under a temporary name beside the target, then renamed over it.
    const std::filesystem::path folder = m_target.has_parent_path() ? m_target.parent_path() : ".";
    std::random_device seed;
    std::mt19937 random(seed());
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < kTempNameAttempts && fd < 0; ++attempt) {
        std::string name = ".";
        name += m_target.filename().string();
        name += ".tmp";
        name += std::to_string(random() % 1000000);
        temp = folder / name;
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            throw ZipError(kZipErrorWrite, ErrnoText("cannot create", temp));
    }
    if (fd < 0)
        throw ZipError(kZipErrorWrite, "no free temporary name beside " + m_target.string());
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const std::string text = ErrnoText("cannot write", temp);
            ::close(fd);
            ::unlink(temp.c_str());
            throw ZipError(kZipErrorWrite, text);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 || ::rename(temp.c_str(), m_target.c_str()) != 0) {
        const std::string text = ErrnoText("cannot put in place", m_target);
        ::unlink(temp.c_str());
        throw ZipError(kZipErrorWrite, text);
    }
}

std::string ZipWriter::Finish()
{
    if (!m_inMemory)
        throw ZipError(kZipErrorInvalid, "the archive is not held in memory");
    Close();
    return std::move(m_bytes);
}

}  // namespace ziparchive
