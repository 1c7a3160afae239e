/*
 * Maps a whole file for reading and passes the mapping from object to object by move, so that just
 * one of them unmaps it. A null address marks an object that gave its mapping away, and the
 * destructor, the assignment and ReleaseReadPages test for it.
 */
#include "platform/os/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace os {

std::optional<MappedFile> MappedFile::Open(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    void* data = MAP_FAILED;
    std::size_t size = 0;
    // mmap refuses a length of zero, so empty files stop here. Data stays MAP_FAILED whenever a
    // step fails, which lets one test after the close cover them all.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        size = static_cast<std::size_t>(info.st_size);
        data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    }
    // The mapping keeps the file; the descriptor is not needed any more.
    ::close(fd);
    if (data == MAP_FAILED) {
        return std::nullopt;
    }
    return MappedFile(static_cast<const std::uint8_t*>(data), size);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0))
{
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept
{
    // Without this test a self-assignment would unmap the bytes and keep their address.
    if (this != &other) {
        if (m_data != nullptr) {
            ::munmap(const_cast<std::uint8_t*>(m_data), m_size);
        }
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

MappedFile::~MappedFile()
{
    if (m_data != nullptr) {
        ::munmap(const_cast<std::uint8_t*>(m_data), m_size);
    }
}

void MappedFile::ReleaseReadPages() const noexcept
{
    if (m_data == nullptr) {
        return;
    }
    void* start = const_cast<std::uint8_t*>(m_data);
    // Never written, the pages are the file's own: dropping them loses nothing.
    ::madvise(start, m_size, MADV_DONTNEED);
    ::madvise(start, m_size, MADV_RANDOM);
}

} // namespace os
