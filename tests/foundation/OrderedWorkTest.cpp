// RunOrdered: results taken in order, a bounded number ahead, early stop.

#include "foundation/OrderedWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Runs 40 items with one, two and four threads. The move-only result type also proves that results
// are handed on without being copied.
TEST(OrderedWorkTest, ResultsAreTakenInOrderWithFewAhead)
{
    for (int threads : {1, 2, 4}) {
        std::atomic<int> started{0};
        std::atomic<int> maxAhead{0};
        std::mutex mutex;
        std::set<std::thread::id> workerIds;
        std::vector<int> taken;
        const auto work = [&](int worker, int i) {
            EXPECT_GE(worker, 0);
            EXPECT_LT(worker, threads);
            {
                std::lock_guard lock(mutex);
                workerIds.insert(std::this_thread::get_id());
            }
            ++started;
            // Later items finish first: the order must still hold.
            std::this_thread::sleep_for(std::chrono::microseconds((i % 3) * 300));
            return std::make_unique<int>(i * i);
        };
        const auto take = [&](int i, std::unique_ptr<int>&& result) {
            EXPECT_EQ(*result, i * i);
            // taken has no lock, so the test relies on take calls not overlapping. Adding the item
            // first keeps it out of the count: 7 started and 3 taken means 4 ahead, the limit for
            // 4 threads.
            taken.push_back(i);
            // Started but not yet taken, besides this one.
            maxAhead = std::max(maxAhead.load(), started.load() - static_cast<int>(taken.size()));
            return true;
        };
        EXPECT_TRUE(ordered_work::RunOrdered<std::unique_ptr<int>>(40, threads, work, take));
        ASSERT_EQ(taken.size(), 40u);
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(taken[static_cast<size_t>(i)], i);
        EXPECT_LE(maxAhead.load(), threads) << threads << " threads";
        // With one thread the work runs on the caller's own thread; with more, none of it does.
        if (threads == 1) {
            EXPECT_EQ(workerIds, std::set<std::thread::id>{std::this_thread::get_id()});
        } else {
            EXPECT_FALSE(workerIds.contains(std::this_thread::get_id()));
        }
    }
}

TEST(OrderedWorkTest, FalseFromTakeStopsNewWork)
{
    for (int threads : {1, 3}) {
        std::atomic<int> started{0};
        int taken = 0;
        // take refuses item 4, so it is called for items 0 to 4, five times, and RunOrdered
        // returns false.
        const bool done = ordered_work::RunOrdered<int>(
            100, threads, [&](int, int i) { ++started; return i; },
            [&](int i, int&&) {
                ++taken;
                return i < 4;
            });
        EXPECT_FALSE(done);
        EXPECT_EQ(taken, 5);
        // Items 0..4 taken, at most `threads` more begun ahead of the fifth.
        EXPECT_LE(started.load(), 5 + threads);
    }
    // With no items the refusing take is not reached, so an empty run counts as complete.
    EXPECT_TRUE(ordered_work::RunOrdered<int>(0, 4, [](int, int i) { return i; }, [](int, int&&) { return false; }));
}

} // namespace
