#include "platform/office/OfficeProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

extern char** environ;

namespace office {

namespace {

constexpr std::chrono::milliseconds kPollInterval{20};

void KillGroup(pid_t group)
{
    if (group > 0)
        ::kill(-group, SIGKILL);
}

} // namespace

RunOutcome RunInOwnProcessGroup(const std::string& program, std::span<const std::string> arguments,
                                const std::string& outputLogPath, std::chrono::milliseconds timeout,
                                const std::atomic<bool>* stopFlag)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputLogPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGPIPE, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&defaults, signal);
    sigset_t noMask;
    sigemptyset(&noMask);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &noMask);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    pid_t pid = -1;
    int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    RunOutcome outcome;
    if (error != 0)
        return outcome;

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Look without reaping, so the group id cannot be reused before the group is killed.
        siginfo_t info{};
        int looked = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (looked == 0 && info.si_pid == pid) {
            // The launcher ended; helpers it left behind in the group go with it.
            KillGroup(pid);
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            outcome.result = RunResult::Exited;
            outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return outcome;
        }
        if (looked < 0 && errno != EINTR) {
            KillGroup(pid);
            outcome.result = RunResult::Exited;
            return outcome;
        }
        bool stopped = stopFlag && stopFlag->load();
        if (stopped || std::chrono::steady_clock::now() >= deadline) {
            KillGroup(pid);
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            outcome.result = stopped ? RunResult::Stopped : RunResult::TimedOut;
            return outcome;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

} // namespace office
