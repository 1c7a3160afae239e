/*
 * Checks the two-way mapping between text scales and small integer keys. KeyOf must give equal
 * scales one key and different scales different keys, ScaleOf must lead back to the same four
 * values, and key 0 belongs to the identity. Clear forgets the scales handed in so far, after
 * which numbering begins again.
 */
#include "pdfmodel/objects/TextScaleKeys.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TextMatrixScale Scale(pdfl::ASFixed a, pdfl::ASFixed b, pdfl::ASFixed c, pdfl::ASFixed d)
{
    return TextMatrixScale(pdfl::ASFixedMatrix{a, b, c, d, 0, 0});
}

// Compares exactly, without tolerance, since scales one fixed unit apart must count as different.
bool SameValues(const TextMatrixScale& x, const TextMatrixScale& y)
{
    return x.a == y.a && x.b == y.b && x.c == y.c && x.d == y.d;
}

TEST(TextScaleKeysTest, EqualScalesShareAKeyAndOthersDoNot)
{
    constexpr pdfl::ASFixed kOne = pdfl::kASFixedOne;
    TextScaleKeys keys;
    // The identity is key 0 before anything is asked, as a run made without a matrix has.
    EXPECT_EQ(keys.KeyOf(TextMatrixScale{}), 0);
    const TextMatrixScale cases[] = {
        Scale(12 * kOne, 0, 0, 12 * kOne),
        Scale(12 * kOne, 0, 0, 12 * kOne + 1),  // one unit apart in one value
        Scale(0, 12 * kOne, -12 * kOne, 0),     // turned
        Scale(12 * kOne, 1, 0, 12 * kOne),
        Scale(-12 * kOne, 0, 0, -12 * kOne),
    };
    std::int32_t handed[std::size(cases)] = {};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        handed[i] = keys.KeyOf(cases[i]);
        EXPECT_NE(handed[i], 0);
        for (std::size_t j = 0; j < i; ++j) {
            EXPECT_NE(handed[i], handed[j]) << i << " " << j;
        }
    }
    // Asks again once all five scales are known, so a key that moved when later scales were added
    // would be caught.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(keys.KeyOf(cases[i]), handed[i]);
        EXPECT_TRUE(SameValues(keys.ScaleOf(handed[i]), cases[i]));
    }
}

TEST(TextScaleKeysTest, ClearStartsOverAndUnknownKeysAreTheIdentity)
{
    TextScaleKeys keys;
    const TextMatrixScale large = Scale(20 * pdfl::kASFixedOne, 0, 0, 20 * pdfl::kASFixedOne);
    const std::int32_t key = keys.KeyOf(large);
    keys.Clear();
    // A key from before Clear has no scale any more and reads as the identity, just like a
    // negative one.
    EXPECT_TRUE(SameValues(keys.ScaleOf(key), TextMatrixScale{}));
    EXPECT_TRUE(SameValues(keys.ScaleOf(-1), TextMatrixScale{}));
    EXPECT_EQ(keys.KeyOf(TextMatrixScale{}), 0);
    // The same key comes back because this is again the first scale asked for besides the
    // identity, which uses up no new key.
    EXPECT_EQ(keys.KeyOf(large), key);
}

}  // namespace
