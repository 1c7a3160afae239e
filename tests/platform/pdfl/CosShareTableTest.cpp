/*
 * Checks how concurrent readings share one value through a table. The first to ask for a key
 * claims it and must end the claim; others asking for that key wait until then. They receive the
 * kept value, or nothing if none was kept.
 */
#include "platform/pdfl/CosShareTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace pdfl::testing {
namespace {

using Table = CosShareTable<int, int>;

// Another reading asks for the key while this one reads it.
std::future<std::pair<std::shared_ptr<const int>, bool>> AskElsewhere(Table& table, int key)
{
    // The async policy forces a thread of its own; a deferred call would not run until get and
    // could never be seen waiting. The table is captured by reference and must outlive the future.
    return std::async(std::launch::async, [&table, key] {
        bool claimed = false;
        auto found = table.FindOrClaim(key, claimed);
        return std::pair{found, claimed};
    });
}

bool StillWaiting(std::future<std::pair<std::shared_ptr<const int>, bool>>& asked)
{
    // A timeout is taken as proof that the call is still blocked.
    return asked.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout;
}

TEST(CosShareTableTest, AReadingWaitsForTheOneThatClaimedTheKeyAndTakesWhatItKept)
{
    Table table;
    bool claimed = false;
    EXPECT_EQ(table.FindOrClaim(1, claimed), nullptr);
    ASSERT_TRUE(claimed);
    auto asked = AskElsewhere(table, 1);
    // Another key is not held up by the claim.
    bool otherClaimed = false;
    EXPECT_EQ(table.FindOrClaim(2, otherClaimed), nullptr);
    EXPECT_TRUE(otherClaimed);
    table.EndClaim(2, false);
    EXPECT_TRUE(StillWaiting(asked));

    const auto value = table.Keep(1, std::make_shared<const int>(7));
    table.EndClaim(1, true);
    const auto [found, askedClaimed] = asked.get();
    EXPECT_EQ(found, value);
    EXPECT_FALSE(askedClaimed);
}

TEST(CosShareTableTest, AValueThatCouldNotBeKeptIsLeftToEveryReadingWithoutWaiting)
{
    Table table;
    bool claimed = false;
    table.FindOrClaim(1, claimed);
    ASSERT_TRUE(claimed);
    auto asked = AskElsewhere(table, 1);
    EXPECT_TRUE(StillWaiting(asked));
    table.EndClaim(1, false);
    const auto [found, askedClaimed] = asked.get();
    EXPECT_EQ(found, nullptr);
    EXPECT_FALSE(askedClaimed);
    // Later readings read it themselves at once.
    bool later = true;
    // The flag starts as true, so the call must clear it actively: the failed key is neither
    // waited for nor claimed again.
    EXPECT_EQ(table.FindOrClaim(1, later), nullptr);
    EXPECT_FALSE(later);
}

}  // namespace
}  // namespace pdfl::testing
