/*
 * Serialises a print job into one file through a raw descriptor. The constructor writes the
 * header, later calls append records, and all bytes pass through WriteAll, which notes a failure
 * in m_failed instead of throwing. The calls in between therefore return normally after a write
 * error, and Close is where it surfaces.
 */
#include "platform/printer/EmfSpoolWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace printer {

namespace {

constexpr uint32_t kSpoolVersion = 0x00010000;
constexpr uint32_t kHeaderFixedSize = 16;

// Least significant byte first on any host: 0x00010000 becomes 00 00 01 00.
void Put32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

} // namespace

EmfSpoolWriter::EmfSpoolWriter(const std::string& path, std::u16string_view documentName) : m_path(path)
{
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0)
        throw std::runtime_error("start doc failed");
    std::vector<uint8_t> name;
    for (char16_t c : documentName.substr(0, 1024)) {
        name.push_back(static_cast<uint8_t>(c & 0xFF));
        name.push_back(static_cast<uint8_t>(c >> 8));
    }
    // The terminator goes in before the padding, so "ab" takes 4 + 2 = 6 bytes, padded to 8, and
    // the header size becomes 16 + 8 = 24.
    name.insert(name.end(), {0, 0});
    while (name.size() % 4)
        name.push_back(0);
    std::vector<uint8_t> header;
    Put32(header, kSpoolVersion);
    Put32(header, static_cast<uint32_t>(kHeaderFixedSize + name.size()));
    Put32(header, kHeaderFixedSize); // dpszDocName
    Put32(header, 0);                // dpszOutput
    header.insert(header.end(), name.begin(), name.end());
    WriteAll(header);
}

EmfSpoolWriter::~EmfSpoolWriter()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(m_path.c_str());
    }
}

void EmfSpoolWriter::WriteDevMode(const DevMode& devMode)
{
    auto bytes = devMode.ToBytes();
    WriteRecord(EMRI_DEVMODE, bytes);
}

void EmfSpoolWriter::WritePage(std::span<const uint8_t> emf)
{
    WriteRecord(EMRI_METAFILE_DATA, emf);
}

void EmfSpoolWriter::WriteRecord(uint32_t type, std::span<const uint8_t> data)
{
    std::vector<uint8_t> header;
    Put32(header, type);
    Put32(header, static_cast<uint32_t>(data.size()));
    WriteAll(header);
    WriteAll(data);
}

void EmfSpoolWriter::WriteAll(std::span<const uint8_t> bytes)
{
    while (!bytes.empty() && !m_failed) {
        ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        // A result of 0 counts as failure too, since retrying it could loop forever.
        if (written <= 0) {
            m_failed = true;
            break;
        }
        bytes = bytes.subspan(static_cast<size_t>(written));
    }
}

void EmfSpoolWriter::Close()
{
    // No fsync: the file is read at once by the helper and is worthless after a crash.
    bool ok = !m_failed;
    // close stands first in the expression so that the descriptor is released even after a failed
    // write; m_fd = -1 then keeps the destructor from closing it again and deleting the finished
    // file.
    ok = ::close(m_fd) == 0 && ok;
    m_fd = -1;
    if (!ok) {
        ::unlink(m_path.c_str());
        throw std::runtime_error("end doc failed");
    }
}

} // namespace printer
