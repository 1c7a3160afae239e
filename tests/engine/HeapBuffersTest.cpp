#include "engine/HeapBuffers.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

constexpr std::size_t MB(std::size_t n)
{
    return n << 20;
}

struct ReturnCase {
    const char* what;
    std::size_t freeBytes;
    std::size_t resident;
    std::size_t residentAfterLastReturn;
    bool returned;
};

TEST(FreedHeapWorthReturning, HandsBackOnlyWhatCameBackIntoTheProcess)
{
    const ReturnCase cases[] = {
        {"little free: kept for the next document", MB(20), MB(120), 0, false},
        {"a large document's free heap, never returned before", MB(60), MB(120), 0, true},
        // The case of a small document after a large one: the free heap counted is the one
        // handed back already, and the process holds no more than it did after that.
        {"the same free heap, handed back already", MB(60), MB(50), MB(48), false},
        {"free again after the process took in more than is kept", MB(60), MB(90), MB(48), true},
        {"the process shrank since the last return", MB(60), MB(40), MB(48), false},
        {"resident memory unknown: as before, by the free heap alone", MB(60), 0, MB(48), true},
    };
    for (const ReturnCase& c : cases)
        EXPECT_EQ(FreedHeapWorthReturning(c.freeBytes, c.resident, c.residentAfterLastReturn), c.returned) << c.what;
}

}  // namespace
