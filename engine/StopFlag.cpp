/*
 * A thread-local pointer, when set, takes precedence over the process-wide flag.
 */
#include "engine/StopFlag.h"

#include "engine/UserCancelError.h"

namespace {

thread_local std::atomic<bool>* t_jobStopFlag = nullptr;

} // namespace

std::atomic<bool>& GetStopFlag()
{
    static std::atomic<bool> stopFlag{false};
    return t_jobStopFlag ? *t_jobStopFlag : stopFlag;
}

// Remembering the previous pointer lets nested scopes unwind in reverse order.
ScopedStopFlag::ScopedStopFlag(std::atomic<bool>& flag) : m_previous(t_jobStopFlag)
{
    t_jobStopFlag = &flag;
}

ScopedStopFlag::~ScopedStopFlag()
{
    t_jobStopFlag = m_previous;
}

void ThrowIfStopped()
{
    if (GetStopFlag().load())
        throw user_cancel_error();
}
