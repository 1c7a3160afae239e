#pragma once

// The processor time the calling thread has used so far, in seconds: what a piece of work
// cost this thread, whatever else the machine runs meanwhile.

#include <ctime>

inline double ThreadProcessorSeconds() noexcept
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}
