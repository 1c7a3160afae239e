#pragma once

#include <atomic>

// The stop flag of the calling thread's job: the process-wide one, which the main
// window's Stop sets and clears whenever a conversion starts or ends, unless the thread
// runs a job with a Stop of its own (ScopedStopFlag). Workers only read it, at their
// polling points, and turn a set flag into user_cancel_error. Atomic because the UI
// thread writes it while workers read it.
std::atomic<bool>& GetStopFlag();

// While it lives, GetStopFlag on the constructing thread is `flag`: a job run beside the
// conversions (the PDF tools) stops by its own Stop, and neither job's Stop nor its end
// touches the other's flag.
class ScopedStopFlag {
public:
    explicit ScopedStopFlag(std::atomic<bool>& flag);
    ~ScopedStopFlag();
    ScopedStopFlag(const ScopedStopFlag&) = delete;
    ScopedStopFlag& operator=(const ScopedStopFlag&) = delete;

private:
    std::atomic<bool>* m_previous;
};

// Throws user_cancel_error when the stop flag is set.
void ThrowIfStopped();
