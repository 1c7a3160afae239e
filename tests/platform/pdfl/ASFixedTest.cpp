/*
 * Checks 16.16 fixed-point arithmetic, where 65536 stands for 1, and the matrices built on it.
 * Products, quotients, conversions from double and matrix results follow one rule: round halves
 * away from zero, then clamp to the 32-bit range. Small tables give hand-worked values, and wider
 * sweeps compare with references in double or 128-bit integers that cannot overflow. The upright
 * variants are compared with the general functions instead, so their tests mean something only
 * while the general ones hold.
 */
#include "platform/pdfl/ASFixed.h"
#include "platform/pdfl/ASFixedUpright.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace pdfl {
namespace {

TEST(ASFixed, MultiplicationRoundsHalvesAwayFromZero)
{
    struct Case {
        ASFixed a, b, expected;
    };
    // The raw product is divided by 65536. 1 * 0x8000 gives exactly 0.5 and rounds to 1, while 1 *
    // 0x7FFF gives 0.49998 and rounds to 0. 30000 * 30000 is far above the largest value, just
    // under 32768, so it clamps.
    const Case cases[] = {
        {kASFixedOne * 3, kASFixedOne / 2, kASFixedOne * 3 / 2},
        {1, kASFixedHalf, 1},     // 0.5 ulp rounds up
        {-1, kASFixedHalf, -1},   // -0.5 ulp rounds down
        {1, 0x7FFF, 0},           // below half: down
        {-kASFixedOne * 2, kASFixedOne * 3, -kASFixedOne * 6},
        {kASFixedOne * 30000, kASFixedOne * 30000, kASFixedPositiveInfinity},  // clamped
        {-kASFixedOne * 30000, kASFixedOne * 30000, kASFixedNegativeInfinity},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " * " + std::to_string(c.b));
        EXPECT_EQ(ASFixedMul(c.a, c.b), c.expected);
    }
}

TEST(ASFixed, DivisionRoundsAndSaturates)
{
    EXPECT_EQ(ASFixedDiv(kASFixedOne, kASFixedOne * 3), 21845);     // 0.33333 -> 21845.33
    EXPECT_EQ(ASFixedDiv(kASFixedOne * 2, kASFixedOne * 3), 43691);  // 43690.67 rounds up
    EXPECT_EQ(ASFixedDiv(-kASFixedOne * 2, kASFixedOne * 3), -43691);
    // Division by zero gives the limit with the sign of the numerator, and zero over zero gives 0,
    // so callers get a value without a trap.
    EXPECT_EQ(ASFixedDiv(kASFixedOne, 0), kASFixedPositiveInfinity);
    EXPECT_EQ(ASFixedDiv(-kASFixedOne, 0), kASFixedNegativeInfinity);
    EXPECT_EQ(ASFixedDiv(0, 0), 0);
    // kASFixedOne / 100 is 655 after integer division, so the quotient is about 2001099, well out
    // of range.
    EXPECT_EQ(ASFixedDiv(kASFixedOne * 20000, kASFixedOne / 100), kASFixedPositiveInfinity);
}

TEST(ASFixed, ConversionsFollowTheSameRule)
{
    EXPECT_EQ(ASFloatToFixed(0.5), kASFixedHalf);
    EXPECT_EQ(ASFloatToFixed(1.0 / 131072.0), 1);    // exactly half an ulp
    EXPECT_EQ(ASFloatToFixed(-1.0 / 131072.0), -1);
    EXPECT_EQ(ASFloatToFixed(1e12), kASFixedPositiveInfinity);
    // NaN has no place in the range and becomes 0, not one of the limits.
    EXPECT_EQ(ASFloatToFixed(std::nan("")), 0);
    EXPECT_EQ(ASFixedRoundToInt32(ASFloatToFixed(2.5)), 3);
    EXPECT_EQ(ASFixedRoundToInt32(ASFloatToFixed(-2.5)), -3);
    // Truncation goes towards zero, so -2.7 gives -2, where rounding would give -3.
    EXPECT_EQ(ASFixedTruncToInt32(ASFloatToFixed(-2.7)), -2);
    // The largest whole number that fits is 32767, so 40000 clamps.
    EXPECT_EQ(ASInt32ToFixed(40000), kASFixedPositiveInfinity);
}

// The conversion as the rule states it, with the library's round().
ASFixed ReferenceFloatToFixed(double d)
{
    // NaN must be caught first: it compares false with both limits below and would reach the cast.
    if (std::isnan(d)) return 0;
    const double scaled = std::round(d * 65536.0);
    // The limits are tested before the cast, because casting a double outside the int32 range is
    // undefined. Both limits are exact as doubles, and infinities end here too.
    if (scaled >= 2147483647.0) return kASFixedPositiveInfinity;
    if (scaled <= -2147483648.0) return kASFixedNegativeInfinity;
    return static_cast<ASFixed>(scaled);
}

TEST(ASFixed, FloatConversionMatchesTheRuleAtTheEdgesAndBetween)
{
    const double ulp = 1.0 / 65536.0;
    // The neighbour just below half an ulp must give 0. Adding 0.5 and truncating would fail
    // there, because the double sum rounds up to exactly 1. The values around 32767 and -32768
    // test the ends of the range in the same way.
    std::vector<double> values = {0.0, -0.0, ulp / 2, -ulp / 2, std::nextafter(ulp / 2, 0.0),
                                  std::nextafter(-ulp / 2, 0.0), 1.5 * ulp, -1.5 * ulp, 2.5 * ulp, -2.5 * ulp,
                                  32767.0, -32768.0, 32767.0 + 0.5 * ulp, -32768.0 - 0.5 * ulp,
                                  std::nextafter(32767.0 + 0.5 * ulp, 0.0), std::nextafter(-32768.0 - 0.5 * ulp, 0.0),
                                  32767.0 + ulp, -32768.0 - ulp, 1e300, -1e300, std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::denorm_min(),
                                  std::nan("")};
    // The fixed seed gives the same numbers on each run, so a failure can be repeated.
    std::mt19937_64 random(25);
    std::uniform_real_distribution<double> wide(-40000.0, 40000.0);
    // Divided by 131072, which is 2^17, these integers run from -65536 to 65536 in steps of half
    // an ulp, about twice the fixed range, so both rounding and clamping are met.
    std::uniform_int_distribution<std::int64_t> halves(-(std::int64_t{1} << 33), std::int64_t{1} << 33);
    for (int i = 0; i < 200000; ++i) {
        values.push_back(wide(random));
        // Exact halves of the last place and their neighbours.
        const double half = static_cast<double>(halves(random)) / 131072.0;
        values.push_back(half);
        values.push_back(std::nextafter(half, 0.0));
        // Doubling points away from zero for either sign, so this is the neighbour on the outer
        // side; the line before gives the inner one.
        values.push_back(std::nextafter(half, half * 2));
    }
    for (const double v : values) {
        EXPECT_EQ(ASFloatToFixed(v), ReferenceFloatToFixed(v)) << v;
    }
}

TEST(ASFixed, ParsesDecimalText)
{
    struct Case {
        const char* text;
        ASFixed expected;
    };
    // 0.1 * 65536 is 6553.6 and rounds to 6554. Parsing stops at the first character that does not
    // belong to the number, so "3 rest" gives 3 and "x" gives 0.
    const Case cases[] = {
        {"1", kASFixedOne}, {"-12.5", -12 * kASFixedOne - kASFixedHalf}, {"+.25", kASFixedOne / 4},
        {"0.1", 6554}, {"3 rest", 3 * kASFixedOne}, {"x", 0}, {"99999", kASFixedPositiveInfinity},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ASCStringToFixed(c.text), c.expected);
    }
}

TEST(ASFixed, ConcatAppliesTheSecondMatrixFirst)
{
    const ASFixedMatrix scale{2 * kASFixedOne, 0, 0, 2 * kASFixedOne, 0, 0};
    const ASFixedMatrix move{kASFixedOne, 0, 0, kASFixedOne, 10 * kASFixedOne, 0};
    // move first, then scale: (1, 0) -> (11, 0) -> (22, 0)
    const ASFixedMatrix m = ASFixedMatrixConcat(scale, move);
    EXPECT_EQ(ASFixedMatrixTransform(m, {kASFixedOne, 0}), (ASFixedPoint{22 * kASFixedOne, 0}));
    ASFixedMatrix inPlace = scale;
    // The result overwrites the first operand, so the function must have read what it needs of it
    // before it stores an entry.
    ASFixedMatrixConcat(&inPlace, &inPlace, &move);
    EXPECT_EQ(inPlace, m);
}

TEST(ASFixed, TransformRoundsAndSaturatesEachCoordinate)
{
    // Exact value of a * b + c * d + offset * 2^16, rounded half away from zero to 2^-16
    // and clamped to the fixed range.
    const auto reference = [](ASFixed a, ASFixed b, ASFixed c, ASFixed d, ASFixed offset) {
        const __int128 sum = static_cast<__int128>(a) * b + static_cast<__int128>(c) * d +
                             static_cast<__int128>(offset) * 0x10000;
        // Integer division drops the fraction towards zero, so half is added with the sign of the
        // sum: -0x8000 becomes -0x10000 and gives -1, not 0.
        const __int128 shifted = sum >= 0 ? (sum + 0x8000) / 0x10000 : (sum - 0x8000) / 0x10000;
        return shifted > INT32_MAX ? kASFixedPositiveInfinity
               : shifted < INT32_MIN ? kASFixedNegativeInfinity
                                     : static_cast<ASFixed>(shifted);
    };
    const ASFixed values[] = {0, 1, -1, kASFixedHalf, -kASFixedHalf, 0x7FFF, 0x8000, -0x8001,
                              kASFixedOne, 3 * kASFixedOne + 7, -12345678, 987654321,
                              INT32_MAX, INT32_MIN, INT32_MIN + 1, INT32_MAX - 1};
    // Every pairing of the sample values for the matrix and the point, extremes included,
    // where the sum of the two products needs more than 64 bits.
    for (const ASFixed a : values) {
        for (const ASFixed h : values) {
            for (const ASFixed v : {ASFixed{0}, ASFixed{-1}, kASFixedHalf, INT32_MIN, INT32_MAX}) {
                for (const ASFixed offset : {ASFixed{0}, kASFixedOne, INT32_MIN, INT32_MAX}) {
                    // ~a equals -a - 1, so it turns the sign without overflow even for INT32_MIN,
                    // where -a would not fit.
                    const ASFixedMatrix m{a, ~a, a, a, offset, ~offset};
                    const ASFixedPoint p{h, v};
                    const ASFixedPoint got = ASFixedMatrixTransform(m, p);
                    // The point is a row vector: h is built from a and c, v from b and d, each
                    // with its own offset.
                    const ASFixed wantH = reference(h, m.a, v, m.c, m.h);
                    const ASFixed wantV = reference(h, m.b, v, m.d, m.v);
                    ASSERT_EQ(got.h, wantH) << a << " " << h << " " << v << " " << offset;
                    ASSERT_EQ(got.v, wantV) << a << " " << h << " " << v << " " << offset;
                }
            }
        }
    }
}

// Exact value of sum / 2^16 in 128 bits, rounded half away from zero and clamped to the
// fixed range: what every product and matrix entry must give, extremes included.
ASFixed ExactShift16(__int128 sum)
{
    // Two products of INT32_MIN with itself add up to 2^63, one more than a signed 64-bit integer
    // can hold; the 128-bit sum leaves plenty of room.
    const __int128 shifted = sum >= 0 ? (sum + 0x8000) / 0x10000 : (sum - 0x8000) / 0x10000;
    return shifted > INT32_MAX ? kASFixedPositiveInfinity
           : shifted < INT32_MIN ? kASFixedNegativeInfinity
                                 : static_cast<ASFixed>(shifted);
}

// Zero, one ulp, values around half, ordinary numbers and both ends of the range; the sweeps below
// pair these with each other.
constexpr ASFixed kSampleValues[] = {0, 1, -1, kASFixedHalf, -kASFixedHalf, 0x7FFF, 0x8000, -0x8001,
                                     kASFixedOne, 3 * kASFixedOne + 7, -12345678, 987654321, 1000,
                                     INT32_MAX, INT32_MIN, INT32_MIN + 1, INT32_MAX - 1};

TEST(ASFixed, ProductAndQuotientMatchExactArithmeticAtTheExtremes)
{
    for (const ASFixed a : kSampleValues) {
        for (const ASFixed b : kSampleValues) {
            ASSERT_EQ(ASFixedMul(a, b), ExactShift16(static_cast<__int128>(a) * b)) << a << " * " << b;
            // Division by zero has no exact value to compare with; DivisionRoundsAndSaturates
            // covers it.
            if (b == 0)
                continue;
            // a * 2^16 / b, rounded half away from zero, clamped.
            const __int128 num = static_cast<__int128>(a) * 0x10000;
            const __int128 absNum = num < 0 ? -num : num;
            // The cast comes before the minus sign, because -INT32_MIN does not fit in 32 bits.
            const __int128 absDen = b < 0 ? -static_cast<__int128>(b) : b;
            // Half the divisor is added to the magnitudes and the sign is put back afterwards, so
            // halves move away from zero. For raw 2 / 3: (131072 + 1) / 3 = 43691.
            const __int128 q = (absNum + absDen / 2) / absDen;
            const __int128 signedQ = (num < 0) != (b < 0) ? -q : q;
            const ASFixed want = signedQ > INT32_MAX ? kASFixedPositiveInfinity
                                 : signedQ < INT32_MIN ? kASFixedNegativeInfinity
                                                        : static_cast<ASFixed>(signedQ);
            ASSERT_EQ(ASFixedDiv(a, b), want) << a << " / " << b;
        }
    }
}

TEST(ASFixed, ConcatMatchesExactArithmeticAtTheExtremes)
{
    // Entries whose two products overflow 64 bits when summed take the wide route; the
    // others the narrow one. Both must give the exact value.
    for (const ASFixed x : kSampleValues) {
        for (const ASFixed y : kSampleValues) {
            const ASFixedMatrix m1{x, y, y, x, x, y};
            // The extremes placed in c and v force the wide case: with x and y both INT32_MIN, the
            // c entry sums two products of 2^62.
            const ASFixedMatrix m2{y, x, INT32_MIN, x, y, INT32_MAX};
            const ASFixedMatrix r = ASFixedMatrixConcat(m1, m2);
            using W = __int128;
            // Each row of m2 is multiplied by m1, since a point passes through m2 first. The
            // offset of m2 is transformed by m1, and the offset of m1 is scaled by 2^16 to match
            // the products before the single rounding.
            const ASFixedMatrix want{
                ExactShift16(W(m2.a) * m1.a + W(m2.b) * m1.c),
                ExactShift16(W(m2.a) * m1.b + W(m2.b) * m1.d),
                ExactShift16(W(m2.c) * m1.a + W(m2.d) * m1.c),
                ExactShift16(W(m2.c) * m1.b + W(m2.d) * m1.d),
                ExactShift16(W(m2.h) * m1.a + W(m2.v) * m1.c + W(m1.h) * 0x10000),
                ExactShift16(W(m2.h) * m1.b + W(m2.v) * m1.d + W(m1.v) * 0x10000),
            };
            ASSERT_EQ(r, want) << x << " " << y;
        }
    }
}

TEST(ASFixed, UprightTransformEqualsTheFullTransform)
{
    for (const ASFixed a : kSampleValues) {
        for (const ASFixed d : {ASFixed{0}, kASFixedOne, -kASFixedOne, INT32_MIN, INT32_MAX}) {
            for (const ASFixed offset : {ASFixed{0}, -kASFixedHalf, INT32_MIN, INT32_MAX}) {
                for (const ASFixed x : kSampleValues) {
                    // With b and c zero, each coordinate depends on one product and an offset. The
                    // shorter calculation must round and clamp exactly as the full one does, also
                    // where the product or the offset is extreme.
                    const ASFixedMatrix upright{a, 0, 0, d, offset, ~offset};
                    const ASFixedMatrix turned{0, a, d, 0, offset, x};  // takes the full route
                    const ASFixedPoint p{x, ~x};
                    ASSERT_EQ(ASFixedMatrixTransformUpright(upright, p), ASFixedMatrixTransform(upright, p))
                        << a << " " << d << " " << offset << " " << x;
                    // The upright function must notice nonzero b or c entries by itself; leaving
                    // them out would lose the whole turned part.
                    ASSERT_EQ(ASFixedMatrixTransformUpright(turned, p), ASFixedMatrixTransform(turned, p));
                }
            }
        }
    }
}

TEST(ASFixed, UprightConcatEqualsTheFullConcat)
{
    for (const ASFixed a : kSampleValues) {
        for (const ASFixed d : {ASFixed{0}, kASFixedOne, -kASFixedOne, INT32_MIN, INT32_MAX}) {
            for (const ASFixed offset : {ASFixed{0}, -kASFixedHalf, INT32_MIN, INT32_MAX}) {
                for (const ASFixed x : kSampleValues) {
                    const ASFixedMatrix outer{a, 0, 0, d, offset, ~offset};
                    const ASFixedMatrix inner{x, 0, 0, ~x, ~a, d};
                    const ASFixedMatrix turned{0, x, a, 0, offset, d};  // takes the full route
                    // Concatenation depends on the order, so the upright pair is tried both ways
                    // round, and then a turned matrix is put on each side in turn. Checking just
                    // one operand for uprightness would fail one of the last two.
                    ASSERT_EQ(ASFixedMatrixConcatUpright(outer, inner), ASFixedMatrixConcat(outer, inner))
                        << a << " " << d << " " << offset << " " << x;
                    ASSERT_EQ(ASFixedMatrixConcatUpright(inner, outer), ASFixedMatrixConcat(inner, outer));
                    ASSERT_EQ(ASFixedMatrixConcatUpright(outer, turned), ASFixedMatrixConcat(outer, turned));
                    ASSERT_EQ(ASFixedMatrixConcatUpright(turned, inner), ASFixedMatrixConcat(turned, inner));
                }
            }
        }
    }
}

TEST(ASFixed, TransformRectGivesTheNormalisedBounds)
{
    // This maps v to 100 - v, so the edges 30 and 5 become 70 and 95. They swap places, and the
    // result must name 95 as the top again.
    const ASFixedMatrix flip{kASFixedOne, 0, 0, -kASFixedOne, 0, 100 * kASFixedOne};
    const ASFixedRect r{10 * kASFixedOne, 30 * kASFixedOne, 20 * kASFixedOne, 5 * kASFixedOne};
    const ASFixedRect out = ASFixedMatrixTransformRect(flip, r);
    EXPECT_EQ(out, (ASFixedRect{10 * kASFixedOne, 95 * kASFixedOne, 20 * kASFixedOne, 70 * kASFixedOne}));
    // Here (h, v) goes to (-v, h): v from 5 to 30 becomes h from -30 to -5, and h from 10 to 20
    // becomes v from 10 to 20.
    const ASFixedMatrix rot90{0, kASFixedOne, -kASFixedOne, 0, 0, 0};
    const ASFixedRect turned = ASFixedMatrixTransformRect(rot90, r);
    EXPECT_EQ(turned, (ASFixedRect{-30 * kASFixedOne, 20 * kASFixedOne, -5 * kASFixedOne, 10 * kASFixedOne}));
}

TEST(ASFixed, InvertsRegularMatricesOnly)
{
    // The inverse has scales 0.5 and 0.25 and offsets of -5 each. These are exact in 16.16, so the
    // product can be compared with the identity without a tolerance.
    const ASFixedMatrix m{2 * kASFixedOne, 0, 0, 4 * kASFixedOne, 10 * kASFixedOne, 20 * kASFixedOne};
    ASFixedMatrix inv;
    ASSERT_TRUE(ASFixedMatrixInvert(&inv, &m));
    EXPECT_EQ(ASFixedMatrixConcat(inv, m), kASFixedIdentity);
    // The determinant is 1 * 1 - 1 * 1 = 0, so there is no inverse and the call must return false.
    const ASFixedMatrix singular{kASFixedOne, kASFixedOne, kASFixedOne, kASFixedOne, 0, 0};
    EXPECT_FALSE(ASFixedMatrixInvert(&inv, &singular));
}

}  // namespace
}  // namespace pdfl
