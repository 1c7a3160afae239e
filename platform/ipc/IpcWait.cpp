/*
 * Maps each wait status to a short fixed English phrase; the strings are literals, so callers need
 * not free or copy them.
 */
#include "platform/ipc/IpcWait.h"

namespace ipc {

const char* IpcStatusText(IpcStatus status)
{
    // Without a default label, compilers can warn when a new status has no text here.
    switch (status) {
    case IpcStatus::Ok: return "ok";
    case IpcStatus::TimedOut: return "the other program did not answer in time";
    case IpcStatus::Stopped: return "stopped by the user";
    case IpcStatus::PeerGone: return "the other program closed the connection";
    case IpcStatus::NotFound: return "no program is listening";
    case IpcStatus::AlreadyExists: return "another program already serves this name";
    case IpcStatus::Refused: return "the other program runs as another user";
    case IpcStatus::TooLong: return "a message of the wrong size";
    case IpcStatus::Failed: return "a system call failed";
    }
    // Reached only by a value outside the enumerators.
    return "unknown";
}

} // namespace ipc
