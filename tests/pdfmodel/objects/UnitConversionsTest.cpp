/*
 * Pins down the rounding and the limits of the conversions between points, 16.16 fixed values,
 * twips and EMU. Tables of cases cover the two conversions from fixed values, single checks cover
 * the rest, and the last test covers arithmetic on Twips and TwipsRect. A point is 0x10000 fixed,
 * 20 twips or 12700 EMU.
 */
#include "pdfmodel/objects/UnitConversions.h"

#include <gtest/gtest.h>

TEST(UnitConversions, FixedToTwipsTruncatesTowardZero)
{
    struct Case {
        std::int32_t fixed;
        double scale;
        std::int32_t twips;
    } const cases[] = {
        {0x10000, 1.0, 20},       // one point
        {0x8000, 1.0, 10},        // half a point
        {0x1000, 1.0, 1},         // 1.25 twips
        {-0x1000, 1.0, -1},       // toward zero, not down
        {0x0CCC, 1.0, 0},         // 0.99993 twips
        {0x10000 * 612, 1.0, 12240},
        {0x10000, 1.5, 30},
        {INT32_MAX, 10000.0, INT32_MAX},  // saturates
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixed);
        EXPECT_EQ(FixedToTwips(c.fixed, c.scale).value, c.twips);
    }
}

TEST(UnitConversions, FixedToEmuUsesTheProductOrder)
{
    struct Case {
        std::int32_t fixed;
        std::int32_t emu;
    } const cases[] = {
        {0x10000, 12700}, {0x8000, 6350}, {1, 0}, {0x20000, 25400}, {-0x10000, -12700}, {0x1999A, 20320},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixed);
        EXPECT_EQ(FixedToEmu(c.fixed), c.emu);
    }
}

TEST(UnitConversions, NamedConversionsRoundAsDocumented)
{
    EXPECT_EQ(PointsToTwips(12.5).value, 250);
    // This is -0.8 twips, cut toward zero. The next line cuts 1269 / 635 = 1.998 to 1.
    EXPECT_EQ(PointsToTwips(-0.04).value, 0);
    EXPECT_EQ(EmuToTwips(1269).value, 1);
    EXPECT_EQ(TwipsToEmu(Twips(2)), 1270);
    EXPECT_EQ(EmuToFixed(12700), 0x10000);
    EXPECT_EQ(TwipsToFixed(20.0), 0x10000);
    EXPECT_EQ(units::RoundHalfUp(2.5), 3);
    // Halves go up here, but away from zero in RoundNearest below.
    EXPECT_EQ(units::RoundHalfUp(-2.5), -2);
    EXPECT_EQ(units::RoundHalfUp(-2.6), -3);
    EXPECT_EQ(units::RoundNearest(-2.5), -3);
    // Compiles only while the conversion can be evaluated at compile time.
    static_assert(FixedToTwips(0x10000, 1.0) == Twips(20));
}

TEST(Twips, ArithmeticKeepsTheUnit)
{
    const Twips a(30);
    const Twips b(12);
    EXPECT_EQ((a + b).value, 42);
    EXPECT_EQ((a - b).value, 18);
    EXPECT_EQ((a / 4).value, 7);
    EXPECT_EQ((-a / 4).value, -7);
    EXPECT_LT(b, a);
    TwipsRect r = TwipsRect::Empty();
    EXPECT_TRUE(r.IsEmpty());
    r.Include(5, 7);
    r.Include(-1, 9);
    // The bounds are the least and greatest of the points given. A top of 7 shows that the empty
    // rectangle adds no point at zero.
    EXPECT_EQ(r, (TwipsRect{-1, 7, 5, 9}));
}
