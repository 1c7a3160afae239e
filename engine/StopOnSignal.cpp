/*
 * Installs one handler for both signals on construction and puts the previous handlers back on
 * destruction.
 */
#include "engine/StopOnSignal.h"

#include "engine/StopFlag.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t g_received = 0;
struct sigaction g_previousInt;
struct sigaction g_previousTerm;

static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag must be safe to set from a signal handler");

extern "C" void OnStopSignal(int signal)
{
    if (g_received != 0) {
        // Asked twice: give up waiting for the next polling point.
        std::signal(signal, SIG_DFL);
        // The signal is blocked while its handler runs, so the default action takes effect once
        // this returns.
        std::raise(signal);
        return;
    }
    g_received = signal;
    GetStopFlag().store(true);
}

} // namespace

StopOnSignal::StopOnSignal()
{
    // A number left from an earlier run would make the first signal count as the second.
    g_received = 0;
    (void)GetStopFlag();  // made before any handler can reach it
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls that can be restarted resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &g_previousInt);
    sigaction(SIGTERM, &action, &g_previousTerm);
}

StopOnSignal::~StopOnSignal()
{
    sigaction(SIGINT, &g_previousInt, nullptr);
    sigaction(SIGTERM, &g_previousTerm, nullptr);
}

int StopOnSignal::Received() { return static_cast<int>(g_received); }
