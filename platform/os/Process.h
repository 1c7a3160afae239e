#pragma once
// Starting other programs. Programs are always started from an argument vector, never
// through a shell, so no outside text can change the command that runs.

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace os {

// A started child process. Not copyable; the owner may wait for it or let it go
// (a child that is never waited for is reaped by the system when this process ends).
class ChildProcess {
public:
    ChildProcess() = default;
    explicit ChildProcess(int pid) : m_pid(pid) {}

    bool IsStarted() const { return m_pid > 0; }
    int GetPid() const { return m_pid; }

    // Waits at most `timeout` for the child to end; its exit code (128 + signal number
    // when a signal ended it), or nothing when it still runs.
    std::optional<int> Wait(std::chrono::milliseconds timeout);

private:
    int m_pid = -1;
};

// How a child is started beyond its arguments.
struct SpawnOptions {
    // Entries "NAME=value" added to the child's environment (replacing those names).
    std::vector<std::string> environment;
    // The child leads a process group of its own, so the whole group can be ended.
    bool newProcessGroup = false;
    // When set: standard input from /dev/null, standard output and error into this file
    // (created with mode 0600, emptied).
    std::string outputFile;
};

// Starts `program` (a path; a bare name is looked up in PATH) with `arguments` (without the
// program itself as argv[0], which is added). The child inherits no descriptors beyond
// standard input, output and error. An empty ChildProcess when the start failed.
ChildProcess SpawnProcess(const std::string& program, std::span<const std::string> arguments);
ChildProcess SpawnProcess(const std::string& program, std::span<const std::string> arguments,
                          const SpawnOptions& options);

// Opens a file or URL with the desktop's associated application (xdg-open). True when
// the opener was started; its end is collected in the background, so no defunct child
// is left behind.
bool OpenWithAssociatedApplication(const std::string& pathOrUrl);

} // namespace os
