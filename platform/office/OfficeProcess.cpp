/*
 * Starts one program in a new process group and polls it until it exits, the stop flag is set or
 * the deadline passes. On each of these ends the group is killed first and the child reaped
 * second, because the child's pid serves as the group id and stays reserved only until it is
 * reaped. A failed start returns the default outcome, NotStarted.
 */
#include "platform/office/OfficeProcess.h"

#include "platform/os/Process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace office {

namespace {

constexpr std::chrono::milliseconds kPollInterval{20};

void KillGroup(pid_t group)
{
    // kill with 0 would signal the caller's own group, so only positive ids go through.
    if (group > 0)
        ::kill(-group, SIGKILL);
}

} // namespace

RunOutcome RunInOwnProcessGroup(const std::string& program, std::span<const std::string> arguments,
                                const std::string& outputLogPath, std::chrono::milliseconds timeout,
                                const std::atomic<bool>* stopFlag)
{
    os::SpawnOptions options;
    options.newProcessGroup = true;
    options.outputFile = outputLogPath;
    os::ChildProcess child = os::SpawnProcess(program, arguments, options);
    RunOutcome outcome;
    if (!child.IsStarted())
        return outcome;
    const pid_t pid = child.GetPid();

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Look without reaping, so the group id cannot be reused before the group is killed.
        siginfo_t info{};
        int looked = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        // With WNOHANG, waitid also returns 0 while the child still runs; si_pid then stays 0,
        // hence the second test.
        if (looked == 0 && info.si_pid == pid) {
            // The launcher ended; helpers it left behind in the group go with it.
            KillGroup(pid);
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            outcome.result = RunResult::Exited;
            // A child ended by signal 9 gives 128 + 9 = 137.
            outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return outcome;
        }
        if (looked < 0 && errno != EINTR) {
            KillGroup(pid);
            // No status was collected, so exitCode stays -1.
            outcome.result = RunResult::Exited;
            return outcome;
        }
        // Read once per round; a set flag wins over a deadline that has passed as well.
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
