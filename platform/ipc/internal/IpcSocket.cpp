/*
 * Opens, connects and accepts the local sockets behind the named IPC objects, and waits on them
 * with a time-out and a stop flag. A listening end first tries to connect to the path, which tells
 * a live listener from a leftover file, and only then binds. Connecting and accepting both check
 * the peer's user before a descriptor is handed out. Descriptors are returned through reference
 * parameters written only on Ok, and the receiver must close them. The path and inode noted when
 * listening are what later removal of the file relies on.
 */
#include "platform/ipc/internal/IpcSocket.h"

#include "platform/ipc/IpcFolder.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace ipc::internal {

namespace {

// How often a wait looks at the stop flag.
constexpr std::chrono::milliseconds kStopPollSlice{50};

bool MakeAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The path must fit with its closing NUL. With the 108-byte sun_path of Linux, 107 bytes pass
    // and 108 are turned down rather than cut short, since a cut path would name another socket.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

} // namespace

// With a stop flag, a 120 ms time-out polls for about 50, 50 and 20 ms, looking at the flag before
// each poll. Without one, a single poll covers the whole time left.
IpcStatus WaitReady(int fd, short events, const WaitOptions& wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait.timeout;
    for (;;) {
        if (wait.stopFlag && wait.stopFlag->load())
            return IpcStatus::Stopped;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() < 0)
            left = std::chrono::milliseconds(0);
        auto slice = wait.stopFlag ? std::min(left, kStopPollSlice) : left;
        pollfd entry{fd, events, 0};
        int ready = ::poll(&entry, 1, static_cast<int>(slice.count()));
        if (ready > 0)
            return IpcStatus::Ok; // readiness, hang-up and errors are all told by the next call
        // An interrupted poll is no failure: the loop goes round and works out the time left from
        // the fixed deadline, so signals don't lengthen the wait.
        if (ready < 0 && errno != EINTR)
            return IpcStatus::Failed;
        // The value was taken before the poll, so even a zero time-out polls once and can still
        // return Ok.
        if (left.count() == 0)
            return IpcStatus::TimedOut;
    }
}

bool PeerIsSameUser(int fd)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // The kernel supplies these credentials, not the peer, so a program cannot claim another
    // user's id. A failed query counts as a different user.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return false;
    return credentials.uid == ::geteuid();
}

int NewSeqPacketSocket()
{
    return ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
}

IpcStatus ConnectTo(const std::string& path, int& fd)
{
    sockaddr_un address;
    if (!MakeAddress(path, address))
        return IpcStatus::NotFound;
    int socket = NewSeqPacketSocket();
    if (socket < 0)
        return IpcStatus::Failed;
    int result;
    do {
        result = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // Saved before close, which may overwrite errno.
        int error = errno;
        ::close(socket);
        if (error == ENOENT || error == ECONNREFUSED || error == ENOTDIR)
            return IpcStatus::NotFound;
        return error == EACCES || error == EPERM ? IpcStatus::Refused : IpcStatus::Failed;
    }
    // The listener must be ours too, so nobody can pose as the other program.
    if (!PeerIsSameUser(socket)) {
        ::close(socket);
        return IpcStatus::Refused;
    }
    fd = socket;
    return IpcStatus::Ok;
}

IpcStatus Listen(const std::string& path, int& fd)
{
    sockaddr_un address;
    if (!MakeAddress(path, address))
        return IpcStatus::Failed;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode))
            return IpcStatus::Failed; // not ours to remove
        int probe = -1;
        IpcStatus live = ConnectTo(path, probe);
        if (live == IpcStatus::Ok) {
            ::close(probe);
            return IpcStatus::AlreadyExists;
        }
        // Left by a program that ended without removing it.
        ::unlink(path.c_str());
    }
    int socket = NewSeqPacketSocket();
    if (socket < 0)
        return IpcStatus::Failed;
    // 131072 bytes, twice kMaxPipeMessage. The results are ignored, so a system that grants less
    // does not stop the listener from being created.
    int bufferSize = 1 << 17;
    ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
    ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // The file can reappear between the check above and bind, when another program takes the
        // name first.
        bool taken = errno == EADDRINUSE;
        ::close(socket);
        return taken ? IpcStatus::AlreadyExists : IpcStatus::Failed;
    }
    ::chmod(path.c_str(), 0600);
    // Listening starts after the chmod, as connects are refused until then. From bind on the file
    // exists, so a failure here has to remove it too.
    if (::listen(socket, 16) != 0) {
        ::close(socket);
        ::unlink(path.c_str());
        return IpcStatus::Failed;
    }
    fd = socket;
    return IpcStatus::Ok;
}

IpcStatus ListenOnName(std::u16string_view name, std::string_view suffix, int& fd, std::string& path,
                       unsigned long& inode)
{
    std::optional<std::string> named = MakeIpcPath(name, suffix);
    if (!named)
        return IpcStatus::Failed;
    IpcStatus status = Listen(*named, fd);
    if (status == IpcStatus::Ok) {
        path = *named;
        inode = SocketFileInode(path);
    }
    return status;
}

IpcStatus AcceptSameUser(int listenFd, const WaitOptions& wait, int& fd)
{
    // One deadline covers all rounds. If a foreign peer is closed 400 ms into a 1000 ms wait, the
    // next round gets 600 ms, so such peers cannot prolong the wait.
    const auto deadline = std::chrono::steady_clock::now() + wait.timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        WaitOptions rest = wait;
        rest.timeout = std::max(left, std::chrono::milliseconds(0));
        IpcStatus status = WaitReady(listenFd, POLLIN, rest);
        if (status != IpcStatus::Ok)
            return status;
        int peer = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED)
                continue;
            return IpcStatus::Failed;
        }
        if (PeerIsSameUser(peer)) {
            fd = peer;
            return IpcStatus::Ok;
        }
        ::close(peer); // another user's program: never served
    }
}

void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    // The reset makes a second call do nothing, instead of closing a descriptor number that has
    // been reused since.
    fd = -1;
}

unsigned long SocketFileInode(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return 0;
    return static_cast<unsigned long>(info.st_ino);
}

void RemoveSocketFile(const std::string& path, unsigned long inode)
{
    // Inode 0 means that no file was recorded. A different inode means that another listener has
    // since taken the path, and its file must stay.
    if (inode != 0 && SocketFileInode(path) == inode)
        ::unlink(path.c_str());
}

} // namespace ipc::internal
