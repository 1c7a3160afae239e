/*
 * Makes text runs by the thousand and checks that the blocks behind them stay distinct, aligned
 * and intact. NumberedRun derives a run's fields from one number and HoldsNumber derives them
 * again, so a block that another run has overwritten shows up as a mismatch. Two tests work on one
 * thread, on refilled gaps and on the return of chunks; the other two make and free runs across
 * threads. The chunk count is static, so it is compared with a value taken at the start of the
 * test.
 */
#include "pdfmodel/objects/PDFTextRun.h"
#include "pdfmodel/objects/TextRunPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Run 27, for example, gets twenty letters 'b' (27 % 26 = 1), source code 27 and origin 81. It is
// handed out as the base type, so each run is also freed through PDFObject.
std::unique_ptr<PDFObject> NumberedRun(int n)
{
    auto run = std::make_unique<PDFTextRun>();
    // Longer than the string's own buffer, so that each run also owns a heap block.
    run->text = std::u16string(20, static_cast<char16_t>(u'a' + n % 26));
    run->sourceCode = n;
    run->originX = n * 3;
    return run;
}

// The cast is unchecked, so the object must be a PDFTextRun. The letters repeat every 26 numbers;
// the other two fields tell such runs apart.
bool HoldsNumber(const PDFObject& object, int n)
{
    const auto& run = static_cast<const PDFTextRun&>(object);
    return run.sourceCode == n && run.originX == n * 3 &&
           run.text == std::u16string(20, static_cast<char16_t>(u'a' + n % 26));
}

TEST(TextRunPool, RunsKeepTheirFieldsWhileOthersComeAndGo)
{
    constexpr int kRuns = 3000;  // about twenty chunks
    std::vector<std::unique_ptr<PDFObject>> runs;
    for (int i = 0; i < kRuns; ++i) {
        runs.push_back(NumberedRun(i));
    }
    // All runs are alive here, so a block handed out twice would leave the set smaller than the
    // vector.
    std::set<const void*> addresses;
    for (const auto& run : runs) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(run.get()) % alignof(std::max_align_t), 0u);
        addresses.insert(run.get());
    }
    EXPECT_EQ(addresses.size(), runs.size());

    // Free every third run in random order, make new ones into the gaps, check all.
    std::mt19937 random(7);
    std::vector<int> order(kRuns);
    for (int i = 0; i < kRuns; ++i) {
        order[i] = i;
    }
    // The first third of the shuffled order is freed and refilled; the other two thirds must come
    // through untouched.
    std::shuffle(order.begin(), order.end(), random);
    for (int k = 0; k < kRuns / 3; ++k) {
        runs[static_cast<std::size_t>(order[k])].reset();
    }
    for (int k = 0; k < kRuns / 3; ++k) {
        const int i = order[k];
        // Adding 3000 changes every field, the letter included (3000 % 26 = 10, so 'a' becomes
        // 'k'), and a leftover of the old run cannot pass for the new one.
        runs[static_cast<std::size_t>(i)] = NumberedRun(i + kRuns);
    }
    for (int k = 0; k < kRuns / 3; ++k) {
        ASSERT_TRUE(HoldsNumber(*runs[static_cast<std::size_t>(order[k])], order[k] + kRuns));
    }
    for (int k = kRuns / 3; k < kRuns; ++k) {
        ASSERT_TRUE(HoldsNumber(*runs[static_cast<std::size_t>(order[k])], order[k]));
    }
}

TEST(TextRunPool, ChunksGoBackOnceTheirRunsAreFreed)
{
    const std::size_t before = TextRunPool::ChunkCount();
    std::vector<std::unique_ptr<PDFObject>> runs;
    for (int i = 0; i < 5000; ++i) {
        runs.push_back(NumberedRun(i));
    }
    EXPECT_GT(TextRunPool::ChunkCount(), before + 10);
    // Freed from the middle outward, as a page's lists free them in no particular order.
    std::mt19937 random(11);
    std::shuffle(runs.begin(), runs.end(), random);
    runs.clear();
    // One chunk above the start is allowed, so the pool may keep a spare.
    EXPECT_LE(TextRunPool::ChunkCount(), before + 1);
}

TEST(TextRunPool, RunsMadeOnOneThreadAreFreedOnAnother)
{
    std::vector<std::unique_ptr<PDFObject>> runs;
    std::thread maker([&runs] {
        for (int i = 0; i < 2000; ++i) {
            runs.push_back(NumberedRun(i));
        }
    });
    // Joining first means that the vector is complete before another thread reads it.
    maker.join();
    std::thread user([&runs] {
        for (int i = 0; i < 2000; i += 2) {
            runs[static_cast<std::size_t>(i)].reset();
        }
    });
    std::vector<std::unique_ptr<PDFObject>> more;
    // Runs are made here while the other thread frees the even ones. The two loops use separate
    // vectors, so the pool is what they contend for.
    for (int i = 0; i < 1000; ++i) {
        more.push_back(NumberedRun(i + 5000));
    }
    user.join();
    for (int i = 1; i < 2000; i += 2) {
        ASSERT_TRUE(HoldsNumber(*runs[static_cast<std::size_t>(i)], i));
    }
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(HoldsNumber(*more[static_cast<std::size_t>(i)], i + 5000));
    }
}

TEST(TextRunPool, ThreadsMakingAndFreeingAtOnceKeepEveryRunWhole)
{
    // Four threads at once, each making runs and freeing every other one, then checking
    // what it kept: no block is handed out twice or lost while the others take and give.
    constexpr int kThreads = 4;
    constexpr int kRuns = 3000;
    std::vector<int> whole(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &whole] {
            std::vector<std::unique_ptr<PDFObject>> runs;
            for (int round = 0; round < 3; ++round) {
                for (int i = 0; i < kRuns; ++i) {
                    runs.push_back(NumberedRun(t * 100000 + i));
                    if (i % 2 == 1) {
                        // Each odd run frees the even one before it, which leaves 1, 3, 5 and so
                        // on.
                        runs[runs.size() - 2].reset();
                    }
                }
                int kept = 0;
                for (const auto& run : runs) {
                    if (run != nullptr) {
                        // The count of matches gives the next odd number expected: after 2 matches
                        // it is 5. A mismatch stops the count, so the later runs of that round
                        // fail too.
                        kept += HoldsNumber(*run, t * 100000 + kept * 2 + 1) ? 1 : 0;
                    }
                }
                // Each thread adds to its own element, so no lock is needed; the totals are read
                // after the joins.
                whole[static_cast<std::size_t>(t)] += kept;
                runs.clear();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        // Three rounds that keep 1500 runs each make 4500.
        EXPECT_EQ(whole[static_cast<std::size_t>(t)], 3 * kRuns / 2) << "thread " << t;
    }
}

}  // namespace
