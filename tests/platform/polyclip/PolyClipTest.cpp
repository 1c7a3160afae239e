/*
 * Tests polygon intersection on upright rectangles, whose results can be worked out by hand. Rect
 * builds the inputs and Area measures a contour that comes back. The cases cover overlap, no
 * overlap, a hole, coordinates that must be refused, and emptying a polygon.
 */
#include "platform/polyclip/PolyClip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace polyclip;

namespace {

gpc_polygon Rect(double l, double t, double r, double b)
{
    return gpc_polygon{{gpc_contour{{{l, t}, {r, t}, {r, b}, {l, b}}, false}}};
}

double Area(const gpc_contour& c)
{
    double a = 0;
    for (size_t i = 0; i < c.vertices.size(); ++i) {
        const auto& p = c.vertices[i];
        const auto& q = c.vertices[(i + 1) % c.vertices.size()];
        // Shoelace sum: the modulo closes the contour from the last vertex to the first, and the
        // sign depends on the winding, hence the absolute value on return. The square from 50 to
        // 100 sums to 5000, an area of 2500.
        a += p.x * q.y - q.x * p.y;
    }
    return std::fabs(a) / 2;
}

}  // namespace

TEST(PolyClip, IntersectsOverlappingRectangles)
{
    gpc_polygon result;
    gpc_polygon_clip(GPC_INT, Rect(0, 0, 100, 100), Rect(50, 50, 150, 150), result);
    ASSERT_EQ(result.num_contours(), 1);
    const auto& v = result.contours[0].vertices;
    ASSERT_EQ(v.size(), 4u);
    EXPECT_DOUBLE_EQ(Area(result.contours[0]), 2500);
    // Leaves open which corner comes first and which way round the contour runs.
    for (const auto& p : v) {
        EXPECT_TRUE(p.x == 50 || p.x == 100);
        EXPECT_TRUE(p.y == 50 || p.y == 100);
    }
}

TEST(PolyClip, DisjointRectanglesGiveNoContours)
{
    // Starts with a contour in it, so the test also shows that old contents are replaced, not
    // added to.
    gpc_polygon result = Rect(1, 1, 2, 2);
    gpc_polygon_clip(GPC_INT, Rect(0, 0, 10, 10), Rect(20, 20, 30, 30), result);
    EXPECT_EQ(result.num_contours(), 0);
}

TEST(PolyClip, KeepsHolesFlagged)
{
    gpc_polygon ring;
    ring.contours.push_back(Rect(0, 0, 100, 100).contours[0]);
    // Neither input contour is flagged as a hole; the inner square must come out as one because it
    // lies inside the outer.
    ring.contours.push_back(Rect(25, 25, 75, 75).contours[0]);
    gpc_polygon result;
    gpc_polygon_clip(GPC_INT, ring, Rect(-10, -10, 200, 200), result);
    ASSERT_EQ(result.num_contours(), 2);
    const int holes = static_cast<int>(std::count_if(result.contours.begin(), result.contours.end(),
                                                      [](const gpc_contour& c) { return c.hole; }));
    EXPECT_EQ(holes, 1);
}

TEST(PolyClip, RefusesCoordinatesItCannotHold)
{
    gpc_polygon result;
    EXPECT_THROW(gpc_polygon_clip(GPC_INT, Rect(0, 0, NAN, 1), Rect(0, 0, 1, 1), result), PolyClipError);
    // 1e300 is a finite number, so a check for NaN alone would let it through.
    EXPECT_THROW(gpc_polygon_clip(GPC_INT, Rect(0, 0, 1e300, 1), Rect(0, 0, 1, 1), result), PolyClipError);
}

TEST(PolyClip, FreeEmptiesThePolygon)
{
    gpc_polygon p = Rect(0, 0, 1, 1);
    gpc_free_polygon(p);
    EXPECT_EQ(p.num_contours(), 0);
}
