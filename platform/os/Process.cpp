/*
 * Starts programs through posix_spawn and collects their exit status. SpawnProcess turns its
 * arguments and options into the argument vector, attributes, file actions and environment that
 * the call needs, and returns a ChildProcess holding the pid. A caller can poll that object with
 * Wait, while OpenWithAssociatedApplication hands the pid to a background thread instead. A pid of
 * zero or less means that there is no child to wait for.
 */
#include "platform/os/Process.h"

#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <string_view>

extern char** environ;

namespace os {

// Checks about every 10 ms, and at least once even with a timeout of zero. After a timeout the pid
// is kept, so Wait can be called again. Once the status is collected the pid is dropped, because
// the system may give the number to another process, and later calls return nothing.
std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout)
{
    if (m_pid <= 0) {
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t result = ::waitpid(m_pid, &status, WNOHANG);
        if (result == m_pid) {
            m_pid = -1;
            if (WIFEXITED(status)) {
                return WEXITSTATUS(status);
            }
            // A child ended by SIGKILL (9) gives 137.
            return 128 + WTERMSIG(status);
        }
        if (result < 0 && errno != EINTR) {
            m_pid = -1;
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

ChildProcess SpawnProcess(const std::string& program, std::span<const std::string> arguments)
{
    return SpawnProcess(program, arguments, SpawnOptions{});
}

ChildProcess SpawnProcess(const std::string& program, std::span<const std::string> arguments,
                          const SpawnOptions& options)
{
    if (program.empty()) {
        return {};
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    // The cast only fits the C signature; the pointers lead into the caller's strings, which must
    // live until the spawn call returns.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with default signal handling, whatever this process installed.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGPIPE, SIGTERM, SIGINT}) {
        sigaddset(&defaults, signal);
    }
    // Without an empty mask the child would inherit the signals that the calling thread blocks.
    sigset_t noMask;
    sigemptyset(&noMask);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &noMask);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (options.newProcessGroup) {
        // Group 0 makes the child's own pid the id of its new group.
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!options.outputFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, options.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The actions run in the order added, so descriptor 1 is already the file here.
        // Duplicating it makes both streams share one write offset; opening the file twice would
        // let them overwrite each other.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }

    // The environment: this process's, with the given entries replacing theirs.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        bool replaced = false;
        for (const std::string& added : options.environment) {
            size_t equals = added.find('=');
            // The "=" is part of the comparison: "LANG=C" replaces "LANG=de_DE" but leaves
            // "LANGUAGE=de" alone.
            replaced = replaced || (equals != std::string::npos && text.substr(0, equals + 1) == added.substr(0, equals + 1));
        }
        if (!replaced)
            environment.emplace_back(text);
    }
    environment.insert(environment.end(), options.environment.begin(), options.environment.end());
    std::vector<char*> envp;
    // The pointers are taken only now that environment is complete, since adding entries could
    // move the strings.
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    int error = program.find('/') == std::string::npos
        ? ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data())
        : ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The spawn calls return the error number itself, so errno is not consulted.
    return error == 0 ? ChildProcess(pid) : ChildProcess();
}

bool OpenWithAssociatedApplication(const std::string& pathOrUrl)
{
    const std::string arguments[] = {pathOrUrl};
    const ChildProcess opener = SpawnProcess("xdg-open", arguments);
    if (!opener.IsStarted())
        return false;
    // Nobody waits for the opener (it may run as long as the application it starts), but
    // its end must be collected, or it stays in the process table until this program
    // ends: a thread of its own waits for it.
    std::thread([pid = opener.GetPid()]() {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

} // namespace os
