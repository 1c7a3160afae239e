/*
 * Shows that a program is running through a shared flock on a lock file. The constructor takes the
 * lock and keeps the descriptor open; NamedMutexExists tries for an exclusive lock, which any
 * holder blocks. The file itself stays behind, so only the lock counts, not the file's presence.
 */
#include "platform/ipc/NamedMutex.h"

#include "platform/ipc/IpcFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

namespace ipc {

namespace {

constexpr std::string_view kMutexSuffix = ".lock";

int OpenLockFile(std::u16string_view name, int flags)
{
    std::optional<std::string> path = MakeIpcPath(name, kMutexSuffix);
    if (!path)
        return -1;
    return ::open(path->c_str(), flags | O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
}

int FlockRetrying(int fd, int operation)
{
    int result;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result;
}

} // namespace

NamedMutex::NamedMutex(std::u16string_view name)
{
    int fd = OpenLockFile(name, O_CREAT);
    if (fd < 0)
        return;
    // Shared locks coexist, so several holders can be valid at once. This call blocks, waiting out
    // the brief exclusive lock of a NamedMutexExists probe.
    if (FlockRetrying(fd, LOCK_SH) != 0) {
        ::close(fd);
        return;
    }
    m_fd = fd;
}

NamedMutex::~NamedMutex()
{
    if (m_fd >= 0)
        ::close(m_fd); // releases the lock
}

bool NamedMutexExists(std::u16string_view name)
{
    int fd = OpenLockFile(name, 0);
    if (fd < 0)
        return false;
    // Only EWOULDBLOCK means held; other errors count as not held. If the lock is granted, the
    // close below gives it back.
    bool held = FlockRetrying(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

} // namespace ipc
