#pragma once
// Named events between the two programs. The owner of an event (the program that creates
// it) listens on a socket file "<name>.evt" in the private IPC folder; another program
// signals it by connecting and sending one byte (SignalNamedEvent). Each signal is taken
// by one Wait (auto-reset); a connection without the byte only looks whether the event
// exists. Opening an event nobody has created fails at once, as does
// signalling it, and the file goes with its owner: nothing stale outlives a crash for
// long (a file left by a crash is replaced by the next owner).

#include "platform/ipc/IpcWait.h"

#include <string>
#include <string_view>

namespace ipc {

class NamedEvent {
public:
    // Creates the event, not signalled. Not valid when a live owner of this user holds
    // the name (AlreadyExists) or the folder cannot be used.
    explicit NamedEvent(std::u16string_view name);
    ~NamedEvent();
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    bool IsValid() const { return m_fd >= 0; }
    IpcStatus GetLastStatus() const { return m_lastStatus; }

    // Waits for one signal from a program of this user: Ok, TimedOut, Stopped or Failed.
    IpcStatus Wait(const WaitOptions& wait);

private:
    int m_fd = -1;
    std::string m_path;
    unsigned long m_inode = 0;
    IpcStatus m_lastStatus = IpcStatus::Ok;
};

// True when a program of this user owns an event of that name (does not signal it).
bool NamedEventExists(std::u16string_view name);

// Signals the event: Ok, or NotFound at once when nobody owns it (Refused when its owner
// is another user).
IpcStatus SignalNamedEvent(std::u16string_view name);

} // namespace ipc
