#include "engine/DeflatedBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct DeflateCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool shrinks;
};

std::vector<DeflateCase> Cases()
{
    // A text mask's rows: blank paper with short runs of ink.
    std::vector<std::uint8_t> mask(225 * 2700, 0);
    for (std::size_t i = 0; i < mask.size(); i += 97)
        mask[i] = 0x3C;
    // Noise does not compress: it is kept as it is.
    std::vector<std::uint8_t> noise(5000);
    std::uint32_t state = 12345;
    for (std::uint8_t& b : noise) {
        state = state * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    return {
        {"empty", {}, false},
        {"one byte", {7}, false},
        {"text mask", mask, true},
        {"noise", noise, false},
    };
}

} // namespace

// Kept bytes come back whole; compressible ones are held in a small part of their size,
// the others as they are.
TEST(DeflatedBytes, KeepsBytesSmallAndGivesThemBackWhole)
{
    for (const DeflateCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const DeflatedBytes kept(c.bytes);
        EXPECT_EQ(kept.Size(), c.bytes.size());
        EXPECT_TRUE(kept.Inflate() == c.bytes);
        if (c.shrinks)
            EXPECT_LT(kept.HeldBytes(), c.bytes.size() / 20);
        else
            EXPECT_EQ(kept.HeldBytes(), c.bytes.size());
    }
}
