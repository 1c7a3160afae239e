#include "engine/StopFlag.h"

#include "engine/UserCancelError.h"

#include <gtest/gtest.h>

#include <thread>

// A job with a Stop of its own reads its own flag on its thread; the conversions' flag and
// that job's flag never stand for each other, in either direction.
TEST(StopFlag, AJobsOwnFlagIsApartFromTheConversionsFlag)
{
    GetStopFlag() = false;
    std::atomic<bool> toolsFlag {false};
    std::atomic<bool> seenByTools {false};
    std::atomic<bool> toolsThrew {false};
    std::thread tools([&]() {
        ScopedStopFlag scope(toolsFlag);
        toolsFlag = true; // the tools job's Stop
        seenByTools = GetStopFlag().load();
        try {
            ThrowIfStopped();
        } catch (const user_cancel_error&) {
            toolsThrew = true;
        }
    });
    tools.join();
    EXPECT_TRUE(seenByTools);
    EXPECT_TRUE(toolsThrew);
    // The conversion running beside it goes on...
    EXPECT_FALSE(GetStopFlag().load());
    EXPECT_NO_THROW(ThrowIfStopped());

    // ...and the conversions' Stop, or their end clearing it, leaves the tools job as it is.
    toolsFlag = false;
    GetStopFlag() = true;
    std::thread again([&]() {
        ScopedStopFlag scope(toolsFlag);
        seenByTools = GetStopFlag().load();
    });
    again.join();
    EXPECT_FALSE(seenByTools);
    GetStopFlag() = false;
}
