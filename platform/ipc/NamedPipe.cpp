/*
 * Carries whole messages between two programs over a local socket, with a client end (NamedPipe)
 * and a server end (NamedPipeServer). Read and Write wait for readiness, then make one
 * non-blocking call, so the wait options bound the blocking. ReadString and WriteString add a
 * UTF-16 text form on top of them. Each operation records its outcome in m_lastStatus, which tells
 * apart failures that share a return value of -1 or an empty string.
 */
#include "platform/ipc/NamedPipe.h"

#include "platform/ipc/IpcFolder.h"
#include "platform/ipc/internal/IpcSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace ipc {

using namespace internal;

NamedPipe::NamedPipe(std::u16string_view name)
{
    std::optional<std::string> path = MakeIpcPath(name);
    if (!path) {
        m_lastStatus = IpcStatus::NotFound;
        return;
    }
    m_lastStatus = ConnectTo(*path, m_fd);
}

NamedPipe::~NamedPipe()
{
    CloseFd(m_fd);
}

// The source is left with -1, so only one object closes the descriptor.
NamedPipe::NamedPipe(NamedPipe&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_lastStatus(other.m_lastStatus)
{
}

NamedPipe& NamedPipe::operator=(NamedPipe&& other) noexcept
{
    // Without this test a self-move would close the connection it is meant to keep.
    if (this != &other) {
        CloseFd(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_lastStatus = other.m_lastStatus;
    }
    return *this;
}

int NamedPipe::Read(std::span<uint8_t> buffer, const WaitOptions& wait)
{
    int fd = MessageFd();
    if (fd < 0) {
        m_lastStatus = IpcStatus::Failed;
        return -1;
    }
    for (;;) {
        m_lastStatus = WaitReady(fd, POLLIN, wait);
        if (m_lastStatus != IpcStatus::Ok)
            return -1;
        // recvmsg is used because it reports in msg_flags when a message was longer than the
        // buffer.
        iovec part{buffer.data(), buffer.size()};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        ssize_t size = ::recvmsg(fd, &message, MSG_DONTWAIT);
        if (size < 0) {
            // Readiness can be gone by the time of the call, or a signal can interrupt it; neither
            // is an error, so wait again.
            if (errno == EINTR || errno == EAGAIN)
                continue;
            m_lastStatus = errno == ECONNRESET ? IpcStatus::PeerGone : IpcStatus::Failed;
            return -1;
        }
        if (size == 0) {
            // The protocol has no empty messages: end of the connection.
            m_lastStatus = IpcStatus::PeerGone;
            return -1;
        }
        // The part that did not fit is lost, so the cut message is reported as an error instead of
        // being returned as if complete.
        if (message.msg_flags & MSG_TRUNC) {
            m_lastStatus = IpcStatus::TooLong;
            return -1;
        }
        m_lastStatus = IpcStatus::Ok;
        return static_cast<int>(size);
    }
}

int NamedPipe::Write(std::span<const uint8_t> bytes, const WaitOptions& wait)
{
    int fd = MessageFd();
    if (fd < 0) {
        m_lastStatus = IpcStatus::Failed;
        return -1;
    }
    // An empty message is refused because the reader takes a size of 0 as the end of the
    // connection.
    if (bytes.size() > kMaxPipeMessage || bytes.empty()) {
        m_lastStatus = IpcStatus::TooLong;
        return -1;
    }
    for (;;) {
        m_lastStatus = WaitReady(fd, POLLOUT, wait);
        if (m_lastStatus != IpcStatus::Ok)
            return -1;
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE, handled below, instead of a
        // SIGPIPE that would by default end the process.
        ssize_t size = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (size < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            m_lastStatus = errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN ? IpcStatus::PeerGone
                                                                                      : IpcStatus::Failed;
            return -1;
        }
        m_lastStatus = IpcStatus::Ok;
        return static_cast<int>(size);
    }
}

std::u16string NamedPipe::ReadString(const WaitOptions& wait)
{
    // As large as the biggest message Write accepts, so nothing sent through Write is cut off
    // here.
    std::vector<uint8_t> buffer(kMaxPipeMessage);
    int size = Read(buffer, wait);
    std::u16string text;
    // Joins pairs of bytes, low byte first, up to a zero unit: 41 00 42 00 00 00 (hex) gives "AB".
    // An odd last byte is ignored, and a failed Read (-1) skips the loop and gives an empty text.
    for (int i = 0; i + 1 < size; i += 2) {
        char16_t unit = static_cast<char16_t>(buffer[i] | (buffer[i + 1] << 8));
        if (unit == 0)
            break;
        text += unit;
    }
    return text;
}

int NamedPipe::WriteString(std::u16string_view text, int length, const WaitOptions& wait)
{
    // A negative length means the whole text; one beyond its end is cut back to it.
    size_t count = length < 0 ? text.size() : static_cast<size_t>(length);
    if (count > text.size())
        count = text.size();
    // The limit covers the terminating zero unit as well: "AB" takes (2 + 1) * 2 = 6 bytes. Thanks
    // to that unit even an empty text is a valid message of 2 bytes.
    if ((count + 1) * 2 > kMaxPipeMessage) {
        m_lastStatus = IpcStatus::TooLong;
        return -1;
    }
    std::vector<uint8_t> bytes;
    bytes.reserve((count + 1) * 2);
    for (size_t i = 0; i < count; ++i) {
        bytes.push_back(static_cast<uint8_t>(text[i] & 0xFF));
        bytes.push_back(static_cast<uint8_t>(text[i] >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return Write(bytes, wait);
}

void NamedPipe::Close()
{
    CloseFd(m_fd);
}

NamedPipeServer::NamedPipeServer(std::u16string_view name)
{
    // The empty suffix gives the same path that the NamedPipe constructor builds from the name.
    m_lastStatus = ListenOnName(name, {}, m_fd, m_path, m_inode);
}

NamedPipeServer::~NamedPipeServer()
{
    if (IsConnected())
        (void)Disconnect();
    // The file is removed while the listening socket is still open, so the name goes before the
    // listener does.
    if (m_fd >= 0)
        RemoveSocketFile(m_path, m_inode); // only while the name is still our socket
    CloseFd(m_fd);
}

bool NamedPipeServer::Connect(const WaitOptions& wait)
{
    if (m_fd < 0) {
        m_lastStatus = IpcStatus::Failed;
        return false;
    }
    // One client at a time: a previous one is dropped before the next is accepted.
    if (IsConnected() && !Disconnect())
        return false;
    m_lastStatus = AcceptSameUser(m_fd, wait, m_peerFd);
    return m_lastStatus == IpcStatus::Ok;
}

bool NamedPipeServer::Disconnect()
{
    // Having no client is an error here, which is why the destructor and Connect test IsConnected
    // first.
    if (!IsConnected()) {
        m_lastStatus = IpcStatus::Failed;
        return false;
    }
    ::shutdown(m_peerFd, SHUT_WR);
    CloseFd(m_peerFd);
    m_lastStatus = IpcStatus::Ok;
    return true;
}

} // namespace ipc
