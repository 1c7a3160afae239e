#pragma once
// Message pipes between the two programs (the printer protocol). A pipe is a UNIX-domain
// SOCK_SEQPACKET socket in the private IPC folder, named after the pipe: one Write is
// one message, one Read takes one message. NamedPipe is the client end and the base of
// NamedPipeServer.
//
// Every blocking call takes a WaitOptions (time-out and stop flag). Failures are
// results, never exceptions: an invalid object, -1 from Read and Write, false from
// Connect; GetLastStatus tells why. Both ends accept only peers that run as the same
// user. An object is used by one thread at a time and owns its socket.

#include "platform/ipc/IpcWait.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ipc {

// The largest message a pipe carries (the buffer size of the printer protocol).
constexpr size_t kMaxPipeMessage = 65536;

class NamedPipe {
public:
    NamedPipe() = default;
    // Opens the client end. Fails at once (not valid, NotFound) when no server of that
    // name exists, as a client can tell that no main program is listening.
    explicit NamedPipe(std::u16string_view name);
    virtual ~NamedPipe();
    NamedPipe(NamedPipe&& other) noexcept;
    NamedPipe& operator=(NamedPipe&& other) noexcept;
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;

    bool IsValid() const { return m_fd >= 0; }

    // Reads one message into the buffer: its size, or -1 (peer gone, time-out, stop, or
    // a message longer than the buffer, which is dropped: TooLong).
    int Read(std::span<uint8_t> buffer, const WaitOptions& wait = {});
    // Writes the bytes as one message: their count, or -1.
    int Write(std::span<const uint8_t> bytes, const WaitOptions& wait = {});

    // One message read into a 65536-byte buffer, as UTF-16LE text up to its first NUL
    // (what was received when there is none; empty when the read failed).
    std::u16string ReadString(const WaitOptions& wait = {});
    // Writes `length` units of the text (its whole length when -1) and one NUL as one
    // message of (length + 1) x 2 bytes.
    int WriteString(std::u16string_view text, int length = -1, const WaitOptions& wait = {});

    void Close();
    IpcStatus GetLastStatus() const { return m_lastStatus; }

protected:
    // The socket messages are exchanged on (the accepted peer for a server).
    virtual int MessageFd() const { return m_fd; }
    void SetStatus(IpcStatus status) { m_lastStatus = status; }

    int m_fd = -1;
    IpcStatus m_lastStatus = IpcStatus::Ok;
};

class NamedPipeServer : public NamedPipe {
public:
    // Creates the server end. Not valid when the name is taken by a live server of this
    // user (AlreadyExists) or the private folder cannot be used.
    explicit NamedPipeServer(std::u16string_view name);
    ~NamedPipeServer() override;
    NamedPipeServer(const NamedPipeServer&) = delete;
    NamedPipeServer& operator=(const NamedPipeServer&) = delete;

    // Waits for a client of this user; one that connected earlier (even if it has closed
    // again since) is taken at once. A connected previous client is disconnected first.
    bool Connect(const WaitOptions& wait = {});
    // Flushes and drops the client; messages it has not read yet stay readable to it.
    bool Disconnect();
    bool IsConnected() const { return m_peerFd >= 0; }

private:
    int MessageFd() const override { return m_peerFd; }

    int m_peerFd = -1;
    std::string m_path;
    unsigned long m_inode = 0; // of the socket file, to remove only our own
};

} // namespace ipc
