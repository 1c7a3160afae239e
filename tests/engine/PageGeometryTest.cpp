/*
 * Checks that ComputePageGeometry turns a page rectangle in points, a flipped page matrix and an
 * extra turn into a size in twips and a scale.
 */
#include "engine/PageGeometry.h"

#include <gtest/gtest.h>

namespace {

pdfl::ASFixedRect Points(int width, int height)
{
    return {0, pdfl::ASInt32ToFixed(height), pdfl::ASInt32ToFixed(width), 0};
}

// The flipped matrix of an unrotated page: y down from the top edge.
pdfl::ASFixedMatrix Flipped(int height)
{
    return {pdfl::kASFixedOne, 0, 0, -pdfl::kASFixedOne, 0, pdfl::ASInt32ToFixed(height)};
}

} // namespace

TEST(PageGeometry, SizesPagesInTwipsAndScalesHugePagesDown)
{
    struct Case {
        int widthPoints;
        int heightPoints;
        int width;
        int height;
        double scale;
    };
    // A point is 20 twips, so 612 x 792 gives 12240 x 15840. The longer side is held to 23820:
    // 3370 points would be 67400 twips, so both sides shrink by 23820 / 67400, and 47680 becomes
    // 16850.7, cut to 16850. 1191 points meets the limit exactly and stays unscaled.
    const Case cases[] = {
        {612, 792, 12240, 15840, 1.0},
        {2384, 3370, 16850, 23820, 23820.0 / 67400},
        {1191, 1191, 23820, 23820, 1.0},
        {3370, 200, 23820, 1413, 23820.0 / 67400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.widthPoints) + "x" + std::to_string(c.heightPoints));
        PageGeometry geometry =
            ComputePageGeometry(Points(c.widthPoints, c.heightPoints), Flipped(c.heightPoints), pdfl::kASFixedIdentity);
        EXPECT_EQ(geometry.width, c.width);
        EXPECT_EQ(geometry.height, c.height);
        EXPECT_DOUBLE_EQ(geometry.scale, c.scale);
    }
}

TEST(PageGeometry, QuarterTurnSwapsTheSides)
{
    PageGeometry upright = ComputePageGeometry(Points(612, 792), Flipped(792), pdfl::kASFixedIdentity);
    PageGeometry turned = ComputePageGeometry(Points(612, 792), Flipped(792), QuarterTurn(1));
    EXPECT_EQ(turned.width, upright.height);
    EXPECT_EQ(turned.height, upright.width);
    EXPECT_EQ(QuarterTurn(-1).b, -pdfl::kASFixedOne);
}
