/*
 * Keeps bytes in a nameless temporary file, addressed by offset. Create makes the file and removes
 * its name, and the object then owns the descriptor until its destructor closes it. WriteAt and
 * ReadAt pass their own offset with each system call and do not use the descriptor's file
 * position, so neither disturbs the other.
 */
#include "platform/olestorage/SpillFile.h"

#include "platform/olestorage/OleStorageError.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace olestorage {

std::unique_ptr<SpillFile> SpillFile::Create() noexcept
{
    // Building the name allocates memory; a failure there must also end as null, since an
    // exception leaving a noexcept function would end the program.
    try {
        const char* folder = std::getenv("TMPDIR");
        std::string pattern = folder != nullptr && *folder != '\0' ? folder : "/tmp";
        pattern += "/folvane-spill-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = ::mkstemp(name.data());
        if (fd < 0)
            return nullptr;
        // Without a name the file cannot outlive the descriptor.
        if (::unlink(name.data()) != 0) {
            ::close(fd);
            return nullptr;
        }
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        return std::unique_ptr<SpillFile>(new SpillFile(fd));
    } catch (...) {
        return nullptr;
    }
}

SpillFile::~SpillFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void SpillFile::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes)
{
    std::size_t done = 0;
    // The system may take fewer bytes than asked for, so the loop goes on from what is done.
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(m_fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // A result of zero sets no errno, so it is reported as a full disk.
        if (n <= 0)
            throw OleStorageError(OleStorageErrorCode::kWrite,
                                  std::string("cannot write the scratch file: ") + std::strerror(n < 0 ? errno : ENOSPC));
        done += static_cast<std::size_t>(n);
    }
}

void SpillFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> bytes) const
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(m_fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero here means that the file ended before the span was filled.
        if (n <= 0)
            throw OleStorageError(OleStorageErrorCode::kWrite,
                                  std::string("cannot read the scratch file back: ") +
                                      (n < 0 ? std::strerror(errno) : "it is shorter than written"));
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace olestorage
