#include "platform/ipc/NamedEvent.h"

#include "platform/ipc/IpcFolder.h"
#include "platform/ipc/internal/IpcSocket.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace ipc {

using namespace internal;

namespace {

constexpr std::string_view kEventSuffix = ".evt";
// The one message of a signalling connection; a connection closed without it is only a
// look whether the event exists.
constexpr uint8_t kSignalByte = 1;
// How long the owner waits for the signal byte of a connection it accepted.
constexpr std::chrono::milliseconds kSignalByteWait{2000};

// Connects to the event; when `signal`, sends the signal byte.
IpcStatus Touch(std::u16string_view name, bool signal)
{
    std::optional<std::string> path = MakeIpcPath(name, kEventSuffix);
    if (!path)
        return IpcStatus::NotFound;
    int fd = -1;
    IpcStatus status = ConnectTo(*path, fd);
    if (status == IpcStatus::Ok && signal && ::send(fd, &kSignalByte, 1, MSG_NOSIGNAL) != 1)
        status = IpcStatus::PeerGone;
    CloseFd(fd);
    return status;
}

} // namespace

NamedEvent::NamedEvent(std::u16string_view name)
{
    m_lastStatus = ListenOnName(name, kEventSuffix, m_fd, m_path, m_inode);
}

NamedEvent::~NamedEvent()
{
    if (m_fd >= 0)
        RemoveSocketFile(m_path, m_inode);
    CloseFd(m_fd);
}

IpcStatus NamedEvent::Wait(const WaitOptions& wait)
{
    if (m_fd < 0)
        return m_lastStatus = IpcStatus::Failed;
    const auto deadline = std::chrono::steady_clock::now() + wait.timeout;
    for (;;) {
        WaitOptions rest = wait;
        rest.timeout = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now()),
                                std::chrono::milliseconds(0));
        int peer = -1;
        m_lastStatus = AcceptSameUser(m_fd, rest, peer);
        if (m_lastStatus != IpcStatus::Ok)
            return m_lastStatus;
        uint8_t byte = 0;
        WaitOptions byteWait{kSignalByteWait, wait.stopFlag};
        bool signalled = WaitReady(peer, POLLIN, byteWait) == IpcStatus::Ok
            && ::recv(peer, &byte, 1, MSG_DONTWAIT) == 1 && byte == kSignalByte;
        CloseFd(peer);
        if (signalled)
            return m_lastStatus = IpcStatus::Ok;
    }
}

bool NamedEventExists(std::u16string_view name)
{
    return Touch(name, false) == IpcStatus::Ok;
}

IpcStatus SignalNamedEvent(std::u16string_view name)
{
    return Touch(name, true);
}

} // namespace ipc
