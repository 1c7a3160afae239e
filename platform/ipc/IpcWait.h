#pragma once
// How long a cross-process wait may last, and the stop flag it watches. Every blocking
// call of the IPC stand-in takes one, so a crashed or silent peer can never hold the
// other program for ever.

#include <atomic>
#include <chrono>

namespace ipc {

struct WaitOptions {
    std::chrono::milliseconds timeout{30000};
    // When set, the wait ends early (status Stopped) once the flag reads true.
    const std::atomic<bool>* stopFlag = nullptr;
};

// Why the last call of an IPC object failed.
enum class IpcStatus {
    Ok,
    TimedOut,      // the peer did not act within the time-out
    Stopped,       // the stop flag was set while waiting
    PeerGone,      // the other end closed its side
    NotFound,      // no server, event or mutex of that name exists
    AlreadyExists, // another live server owns the name
    Refused,       // the peer runs as another user
    TooLong,       // a message larger than the reader's buffer or the protocol's limit
    Failed,        // a system call failed
};

const char* IpcStatusText(IpcStatus status);

} // namespace ipc
