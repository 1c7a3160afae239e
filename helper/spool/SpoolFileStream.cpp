/*
 * Reads a regular file through pread at a position the stream keeps itself, so seeking needs no
 * system call. The size is taken once at Open and bounds each read.
 */
#include "helper/spool/SpoolFileStream.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace helper {

SpoolFileStream::~SpoolFileStream()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool SpoolFileStream::Open(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    // The previous file is closed only once the new one has passed its checks, so a failed Open
    // leaves the stream as it was.
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    m_fd = fd;
    m_size = static_cast<uint64_t>(info.st_size);
    m_position = 0;
    return true;
}

std::size_t SpoolFileStream::Read(std::span<uint8_t> buffer)
{
    std::size_t done = 0;
    while (done < buffer.size() && m_position < m_size) {
        const ssize_t got = ::pread(m_fd, buffer.data() + done, buffer.size() - done,
                                    static_cast<off_t>(m_position));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // An error or an early end of file gives the caller a short count.
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
        m_position += static_cast<uint64_t>(got);
    }
    return done;
}

} // namespace helper
