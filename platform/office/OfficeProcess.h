#pragma once
// One LibreOffice run: started from an argument vector in a process group of its own,
// with standard output and error going to a file, and ended as a whole group. LibreOffice's
// launcher can stay alive after the office process died (or the reverse), so waiting for
// one process and killing it is not enough.

#include <atomic>
#include <chrono>
#include <optional>
#include <span>
#include <string>

namespace office {

enum class RunResult { Exited, TimedOut, Stopped, NotStarted };

struct RunOutcome {
    RunResult result = RunResult::NotStarted;
    int exitCode = -1; // when Exited: exit code, 128 + signal when a signal ended it
};

// Runs the program with the arguments and waits at most `timeout`, looking at the stop
// flag (may be null) every few milliseconds. On time-out or stop the whole group is
// killed. In every case no process of the group is left running when this returns.
RunOutcome RunInOwnProcessGroup(const std::string& program, std::span<const std::string> arguments,
                                const std::string& outputLogPath, std::chrono::milliseconds timeout,
                                const std::atomic<bool>* stopFlag);

} // namespace office
