#include "engine/StopFlag.h"

#include "engine/UserCancelError.h"

std::atomic<bool>& GetStopFlag()
{
    static std::atomic<bool> stopFlag{false};
    return stopFlag;
}

void ThrowIfStopped()
{
    if (GetStopFlag().load())
        throw user_cancel_error();
}
