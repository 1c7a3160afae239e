/*
 * Checks how a shape builds its path, maps it to twips and turns it into polygons for filling or
 * stroking. Segments enter through AddSegment, which simplifies as it goes, and carry either PDF
 * points or device points; Transform fills the second from the first. GetPolygon then flattens
 * curves, cleans the vertices and, when its last argument is true, gives the outline of the stroke
 * instead of the filled area. Shapes left with no path are marked deleted. The last test covers
 * the equation and intersection helpers on their own.
 */
#include "pdfmodel/objects/PDFShape.h"

#include "pdfmodel/objects/ShapeGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

// Builds a segment with PDF points only. Its device points stay unset until Transform runs, so
// tests that use it must ask for the PDF coordinates. An empty list gives a point count of 0, as a
// close needs.
PATH_SEGMENT Pdf(PathSegmentType type, std::initializer_list<std::pair<int, int>> points)
{
    PATH_SEGMENT seg;
    seg.type = type;
    seg.hasPdfPoints = 1;
    int i = 0;
    for (const auto& [x, y] : points) {
        seg.pdfPoints[i++] = {x, y};
    }
    seg.pointCount = i;
    return seg;
}

// Builds a segment already in twips, leaving hasPdfPoints at its default. Curves list four points
// here, the start included.
PATH_SEGMENT Dev(PathSegmentType type, std::initializer_list<std::pair<int, int>> points)
{
    PATH_SEGMENT seg;
    seg.type = type;
    int i = 0;
    for (const auto& [x, y] : points) {
        seg.devicePoints[i++] = {x, y};
    }
    seg.pointCount = i;
    return seg;
}

// Returns void because the ASSERT macros need it. A failure leaves only this helper; the calling
// test runs on.
void Add(PDFShape& shape, std::initializer_list<PATH_SEGMENT> segs)
{
    for (const PATH_SEGMENT& s : segs) {
        ASSERT_TRUE(shape.AddSegment(s, true));
    }
}

}  // namespace

TEST(PDFShape, ClosedAxisParallelPathBecomesOneRect)
{
    PDFShape shape;
    Add(shape, {Pdf(kSegMoveTo, {{0, 0}}), Pdf(kSegLineTo, {{100, 0}}), Pdf(kSegLineTo, {{100, 50}}),
                Pdf(kSegLineTo, {{0, 50}}), Pdf(kSegClosePath, {})});
    // The fifth segment, the close, triggers nothing visible by itself: move, three lines and
    // close together are replaced by one rect.
    ASSERT_EQ(shape.GetSegmentCount(), 1);
    EXPECT_EQ(shape.Segments()[0].type, kSegRect);
    EXPECT_EQ(shape.GetPointCount(), 5);
    Quad quad;
    EXPECT_TRUE(shape.GetRectangle(&quad, false));
    EXPECT_EQ(quad[2], (TwipsPoint{100, 50}));

    PDFShape synthetic;
    // A synthetic shape keeps its five segments as added, yet GetRectangle still recognises the
    // rectangle from them.
    synthetic.synthetic = 1;
    Add(synthetic, {Pdf(kSegMoveTo, {{0, 0}}), Pdf(kSegLineTo, {{100, 0}}), Pdf(kSegLineTo, {{100, 50}}),
                    Pdf(kSegLineTo, {{0, 50}}), Pdf(kSegClosePath, {})});
    EXPECT_EQ(synthetic.GetSegmentCount(), 5);
    EXPECT_TRUE(synthetic.GetRectangle(&quad, false));
}

TEST(PDFShape, SimplifiesWhileTheShapeGrows)
{
    PDFShape collinear;
    // The point at 5 lies on the way from 0 to 10, so the second line moves the end of the first
    // instead of adding a segment.
    Add(collinear, {Pdf(kSegMoveTo, {{0, 0}}), Pdf(kSegLineTo, {{5, 0}}), Pdf(kSegLineTo, {{10, 0}})});
    ASSERT_EQ(collinear.GetSegmentCount(), 2);
    EXPECT_EQ(collinear.Segments()[1].pdfPoints[0].h, 10);

    PDFShape moves;
    // A move right after a move replaces it, a close with nothing drawn is dropped, and a line to
    // the current point adds nothing. Five calls leave the move to (3, 4) and the line to (9, 9).
    Add(moves, {Pdf(kSegMoveTo, {{0, 0}}), Pdf(kSegMoveTo, {{3, 4}}), Pdf(kSegClosePath, {}),
                Pdf(kSegLineTo, {{9, 9}}), Pdf(kSegLineTo, {{9, 9}})});
    ASSERT_EQ(moves.GetSegmentCount(), 2);
    EXPECT_EQ(moves.Segments()[0].pdfPoints[0].h, 3);

    PDFShape empty;
    Add(empty, {Pdf(kSegMoveTo, {{0, 0}}), Pdf(kSegClosePath, {})});
    EXPECT_TRUE(empty.IsEmptyPath());
    EXPECT_TRUE(PDFShape().IsEmptyPath());
}

TEST(PDFShape, PathSumFollowsEveryChange)
{
    PDFShape a;
    Add(a, {Pdf(kSegMoveTo, {{0, 0}}), Pdf(kSegLineTo, {{5, 0}}), Pdf(kSegLineTo, {{10, 0}})});
    PDFShape b;
    Add(b, {Pdf(kSegMoveTo, {{0, 0}}), Pdf(kSegLineTo, {{10, 0}})});
    EXPECT_EQ(a.pathSum, b.pathSum);
    EXPECT_EQ(a.pathSum, (0 + 1) + 1 + 1 + 0 + (1 + 1) + 1 + 1 + 10);
    EXPECT_TRUE(a.IsEqual(&b));
    b.paintOp = kPaintFill;
    EXPECT_FALSE(a.IsEqual(&b));
}

TEST(PDFShape, TransformMapsPointsIntoTwipsAndSetsTheQuad)
{
    PDFShape shape;
    Add(shape, {Pdf(kSegMoveTo, {{0x10000, 0x20000}}), Pdf(kSegLineTo, {{0x30000, 0x10000}})});
    // Flips y on a page 792 points high. The point (1, 2) goes to (1, 790), which at 20 twips a
    // point is (20, 15800).
    const pdfl::ASFixedMatrix flip{0x10000, 0, 0, -0x10000, 0, 0x10000 * 792};
    shape.Transform(flip, 1.0);
    EXPECT_EQ(shape.Segments()[0].devicePoints[0], (TwipsPoint{20, 15800}));
    // The second point lands at (60, 15820), so the quad is the upright box around both.
    EXPECT_EQ(shape.quad, QuadFromRect({20, 15800, 60, 15820}));

    PDFShape none;
    // With no segments there are no bounds to set, and the shape is marked deleted.
    none.Transform(flip, 1.0);
    EXPECT_TRUE(none.IsDeleted());
}

TEST(PDFShape, EvenOddRectPairOverlaps)
{
    PDFShape shape;
    shape.paintOp = kPaintEOFill;
    const auto rect = Dev(kSegRect, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    // Each rect is a subpath of its own. Two that coincide cancel under the even-odd rule, so they
    // may not be treated as separate rectangles.
    Add(shape, {rect, rect});
    EXPECT_EQ(shape.GetSubpathCount(), 2);
    EXPECT_TRUE(shape.HasOverlappingSubpaths());
    EXPECT_FALSE(shape.IsDisjointRectSet());

    PDFShape disjoint;
    disjoint.paintOp = kPaintFill;
    Add(disjoint, {rect, Dev(kSegRect, {{20, 0}, {30, 0}, {30, 10}, {20, 10}})});
    EXPECT_TRUE(disjoint.IsDisjointRectSet());
    EXPECT_FALSE(disjoint.HasOverlappingSubpaths());
}

TEST(PDFShape, CurveBoundsFollowTheCurveNotItsControlPoints)
{
    PDFShape shape;
    Add(shape, {Dev(kSegCurveTo, {{0, 0}, {0, 100}, {100, 100}, {100, 0}})});
    TwipsRect box;
    ASSERT_TRUE(shape.GetBounds(&box, true));
    // The control points reach y = 100, but the curve peaks at its middle with 3/4 of that, 75.
    EXPECT_EQ(box, (TwipsRect{0, 0, 100, 75}));
    // The only segment has index 0. A range that starts after it or before it is refused with
    // false.
    EXPECT_FALSE(shape.GetSegmentRangeBounds(1, 1, &box, true));
    EXPECT_FALSE(shape.GetSegmentRangeBounds(-1, 1, &box, true));
}

TEST(PDFShape, FlattenedCurveOnItsChordAddsOnlyTheEndPoint)
{
    PDFShape shape;
    shape.synthetic = 1;
    const MatrixPoint straight[4] = {{0, 0}, {10, 0}, {20, 0}, {30, 0}};
    // The start point is taken as already present. All control points lie on the chord, so nothing
    // but the end is added.
    shape.FlattenCurve(straight, true);
    ASSERT_EQ(shape.GetSegmentCount(), 1);
    EXPECT_EQ(shape.Segments()[0].devicePoints[0], (TwipsPoint{30, 0}));

    PDFShape arc;
    arc.synthetic = 1;
    // A quarter circle of radius 1000 around (1000, 0): the handles are 552 long, the usual 0.552
    // of the radius.
    const MatrixPoint bend[4] = {{0, 0}, {0, 552}, {448, 1000}, {1000, 1000}};
    arc.FlattenCurve(bend, true);
    EXPECT_GT(arc.GetSegmentCount(), 4);
    EXPECT_EQ(arc.Segments().back().devicePoints[0], (TwipsPoint{1000, 1000}));
    // Every point stays within a twip or two of the true quarter circle.
    for (const PATH_SEGMENT& seg : arc.Segments()) {
        const double dx = seg.devicePoints[0].x - 1000.0, dy = seg.devicePoints[0].y;
        EXPECT_NEAR(std::hypot(dx, dy), 1000.0, 3.0);
    }
}

TEST(PDFShape, PolygonOfAFlattenedCurveIsOneContour)
{
    PDFShape shape;
    shape.paintOp = kPaintFill;
    // The device curve repeats the current point as its first point, and that repeat must not
    // start a second contour.
    Add(shape, {Dev(kSegMoveTo, {{0, 0}}), Dev(kSegCurveTo, {{0, 0}, {0, 552}, {448, 1000}, {1000, 1000}}),
                Dev(kSegLineTo, {{1000, 0}}), Dev(kSegClosePath, {})});
    polyclip::gpc_polygon poly;
    ASSERT_TRUE(shape.GetPolygon(&poly, true, false));
    ASSERT_EQ(poly.num_contours(), 1);
    // The path has only three corners of its own; the further vertices come from flattening the
    // curve.
    EXPECT_GT(poly.contours[0].vertices.size(), 5u);
    EXPECT_FALSE(PDFShape().GetPolygon(&poly, true, false));
}

TEST(PDFShape, PolygonCleaningDropsRepeatsAndStraightRunVertices)
{
    PDFShape shape;
    // Keeps the path from being folded into a single rect, so the polygon step has vertices to
    // clean: (5, 0) on a straight run and the second (10, 0).
    shape.synthetic = 1;
    Add(shape, {Dev(kSegMoveTo, {{0, 0}}), Dev(kSegLineTo, {{5, 0}}), Dev(kSegLineTo, {{10, 0}}),
                Dev(kSegLineTo, {{10, 0}}), Dev(kSegLineTo, {{10, 10}}), Dev(kSegLineTo, {{0, 10}}),
                Dev(kSegClosePath, {})});
    polyclip::gpc_polygon poly;
    ASSERT_TRUE(shape.GetPolygon(&poly, true, false));
    ASSERT_EQ(poly.num_contours(), 1);
    EXPECT_EQ(poly.contours[0].vertices.size(), 4u);
}

TEST(PDFShape, ArePolygonsEqualIgnoresStartAndDirection)
{
    using polyclip::gpc_contour;
    using polyclip::gpc_polygon;
    const gpc_polygon square{{gpc_contour{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, false}}};
    const gpc_polygon backwards{{gpc_contour{{{10, 10}, {10, 0}, {0, 0}, {0, 10}}, false}}};
    const gpc_polygon withMidpoint{{gpc_contour{{{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}, false}}};
    const gpc_polygon other{{gpc_contour{{{0, 0}, {10, 0}, {10, 11}, {0, 10}}, false}}};
    // The second list starts at the opposite corner and runs the other way round; the third has an
    // extra vertex at (5, 0) on a side. Neither changes the area, whereas moving one corner by 1
    // does.
    EXPECT_TRUE(ArePolygonsEqual(square, backwards));
    EXPECT_TRUE(ArePolygonsEqual(square, withMidpoint));
    EXPECT_FALSE(ArePolygonsEqual(square, other));
    EXPECT_FALSE(ArePolygonsEqual(square, gpc_polygon{}));
}

TEST(PDFShape, SetFromPolygonRebuildsThePath)
{
    using polyclip::gpc_contour;
    PDFShape shape;
    shape.paintOp = kPaintFill;
    // Coordinates are cut to whole twips, not rounded: 0.9 becomes 0. Rounded up to 1, the left
    // side would slant and the path would be no rectangle.
    shape.SetFromPolygon({{gpc_contour{{{0.9, 0}, {10, 0}, {10, 10}, {0, 10}}, false}}}, true);
    Quad quad;
    ASSERT_TRUE(shape.GetRectangle(&quad, true));
    EXPECT_EQ(quad[0], (TwipsPoint{0, 0}));
    // An empty polygon leaves no path, so the shape is marked deleted rather than kept with its
    // old one.
    shape.SetFromPolygon({}, true);
    EXPECT_TRUE(shape.IsDeleted());
}

TEST(PDFShape, ButtStrokeOfAnOddWidthSplitsItsHalves)
{
    PDFShape line;
    line.paintOp = kPaintStroke;
    // Stroke widths are in EMU, 635 to a twip. An odd count of twips cannot be halved evenly,
    // which is the case under test.
    line.strokeWidth = 3 * 635;  // 3 twips
    Add(line, {Dev(kSegMoveTo, {{0, 100}}), Dev(kSegLineTo, {{50, 100}})});
    std::unique_ptr<PDFShape> outline = line.StrokeOutline(true);
    ASSERT_NE(outline, nullptr);
    polyclip::gpc_polygon poly;
    ASSERT_TRUE(line.GetPolygon(&poly, true, true));
    ASSERT_EQ(poly.num_contours(), 1);
    TwipsRect box = TwipsRect::Empty();
    for (const auto& v : poly.contours[0].vertices) {
        box.Include(static_cast<int>(v.x), static_cast<int>(v.y));
    }
    // The line at y = 100 gets 1 twip above and 2 below, so the full width of 3 is kept. Butt caps
    // leave the ends at 0 and 50.
    EXPECT_EQ(box, (TwipsRect{0, 99, 50, 102}));  // 2 twips on one side, 1 on the other
    EXPECT_EQ(box.Height(), 3);
}

TEST(PDFShape, StrokeOutlineJoinsAndCloses)
{
    PDFShape square;
    square.paintOp = kPaintStroke;
    square.strokeWidth = 10 * 635;
    square.synthetic = 1;
    Add(square, {Dev(kSegMoveTo, {{0, 0}}), Dev(kSegLineTo, {{100, 0}}), Dev(kSegLineTo, {{100, 100}}),
                 Dev(kSegLineTo, {{0, 100}}), Dev(kSegClosePath, {})});
    polyclip::gpc_polygon poly;
    ASSERT_TRUE(square.GetPolygon(&poly, true, true));
    ASSERT_EQ(poly.num_contours(), 2);  // outer and inner edge of the frame
    TwipsRect boxes[2] = {TwipsRect::Empty(), TwipsRect::Empty()};
    for (int i = 0; i < 2; ++i) {
        for (const auto& v : poly.contours[static_cast<size_t>(i)].vertices) boxes[i].Include(int(v.x), int(v.y));
    }
    // The order of the contours is not relied on: the wider box belongs to the outer edge.
    const int outerIndex = boxes[0].Width() > boxes[1].Width() ? 0 : 1;
    EXPECT_EQ(boxes[outerIndex], (TwipsRect{-5, -5, 105, 105}));  // miter corners outside
    // The inner edge runs along the offset lines, 5 twips inside.
    bool sawInnerEdge = false;
    for (const auto& v : poly.contours[static_cast<size_t>(1 - outerIndex)].vertices) {
        // This is the end of the top side's own offset line, at y = 5. Inner corners are not
        // trimmed to the meeting point (95, 5).
        sawInnerEdge = sawInnerEdge || (v.x == 100 && v.y == 5);
    }
    EXPECT_TRUE(sawInnerEdge);

    PDFShape fill;
    fill.paintOp = kPaintFill;
    // A shape that is only filled has no stroke, and null says so.
    EXPECT_EQ(fill.StrokeOutline(true), nullptr);
}

TEST(PDFShape, RoundCapReachesBeyondTheEnd)
{
    PDFShape line;
    line.paintOp = kPaintStroke;
    line.strokeWidth = 20 * 635;
    // Gives the shape an editable state although none was set before. The value 1 selects round
    // caps, which with a radius of 10 twips reach from 90 to 210.
    line.EditGraphicState().lineCap = 1;
    Add(line, {Dev(kSegMoveTo, {{100, 100}}), Dev(kSegLineTo, {{200, 100}})});
    polyclip::gpc_polygon poly;
    ASSERT_TRUE(line.GetPolygon(&poly, true, true));
    TwipsRect box = TwipsRect::Empty();
    for (const auto& v : poly.contours[0].vertices) box.Include(int(v.x), int(v.y));
    // A half circle of half the width beyond each end (less what flattening truncates).
    EXPECT_GE(box.left, 89);
    EXPECT_LE(box.left, 91);
    EXPECT_GE(box.right, 208);
    EXPECT_LE(box.right, 210);
}

TEST(PDFShape, SelfIntersectionFindsACrossedSubpath)
{
    PDFShape bow;
    Add(bow, {Dev(kSegMoveTo, {{0, 0}}), Dev(kSegLineTo, {{10, 10}}), Dev(kSegLineTo, {{10, 0}}),
              Dev(kSegLineTo, {{0, 10}}), Dev(kSegClosePath, {})});
    bool found = false;
    // The return value says whether the check could be made; the answer itself is in found. The
    // sides from (0, 0) to (10, 10) and from (10, 0) to (0, 10) cross at (5, 5).
    EXPECT_TRUE(bow.HasSelfIntersection(&found, true));
    EXPECT_TRUE(found);

    PDFShape square;
    // The corner at (10, 1) makes one side slant, so the path is not folded into a rect and its
    // sides are really tested. Since found is still true from above, the call has to write false.
    Add(square, {Dev(kSegMoveTo, {{0, 0}}), Dev(kSegLineTo, {{10, 1}}), Dev(kSegLineTo, {{10, 10}}),
                 Dev(kSegLineTo, {{0, 10}}), Dev(kSegClosePath, {})});
    EXPECT_TRUE(square.HasSelfIntersection(&found, true));
    EXPECT_FALSE(found);
}

TEST(PDFShape, StrokedSubpathsOffThePageAreDropped)
{
    PDFShape shape;
    shape.paintOp = kPaintStroke;
    Add(shape, {Dev(kSegMoveTo, {{-50, 10}}), Dev(kSegLineTo, {{0, 10}}), Dev(kSegMoveTo, {{10, 10}}),
                Dev(kSegLineTo, {{20, 10}})});
    // The result is the number of segments left, two of four. The first subpath goes although its
    // end touches the page edge at x = 0.
    EXPECT_EQ(shape.DropSubpathsOutside(100, 100), 2);
    shape.RemoveIfOffPage(100, 100);
    EXPECT_FALSE(shape.IsDeleted());

    PDFShape gone;
    gone.paintOp = kPaintStroke;
    Add(gone, {Dev(kSegMoveTo, {{200, 10}}), Dev(kSegLineTo, {{300, 10}})});
    // Nothing is left here, so the result is 0 and the whole shape is marked deleted.
    EXPECT_EQ(gone.DropSubpathsOutside(100, 100), 0);
    EXPECT_TRUE(gone.IsDeleted());
}

TEST(PDFShape, DumpListsSegments)
{
    PDFShape shape;
    shape.zOrder = 4;
    shape.paintOp = kPaintFill;
    Add(shape, {Dev(kSegMoveTo, {{1, 2}})});
    char buffer[256] = {};
    std::FILE* out = fmemopen(buffer, sizeof buffer, "w");
    ASSERT_NE(out, nullptr);
    shape.Dump(out, "p");
    // Closing flushes the stream into the buffer, so it must come before the comparison.
    std::fclose(out);
    EXPECT_STREQ(buffer, "p.Shape(4).PaintOp = 2\n::MoveTo [1, 2] \n");
}

TEST(ShapeGeometry, SolvesQuadraticsAndIntersectsSegments)
{
    double roots[2];
    // With a leading factor of 0 the equation is linear: 2x - 4 = 0 has the single root 2. No real
    // root gives a count of 0, and the array is then not to be read.
    EXPECT_EQ(SolveQuadratic(0, 2, -4, roots), 1);
    EXPECT_DOUBLE_EQ(roots[0], 2);
    EXPECT_EQ(SolveQuadratic(1, 0, 1, roots), 0);
    EXPECT_EQ(SolveQuadratic(1, -3, 2, roots), 2);

    MatrixPoint at;
    EXPECT_EQ(IntersectSegments({0, 0}, {10, 10}, {0, 10}, {10, 0}, &at), kSegmentsCross);
    EXPECT_DOUBLE_EQ(at.x, 5);
    // The lines still meet at (5, 5), but the first segment ends at (1, 1), short of it.
    EXPECT_EQ(IntersectSegments({0, 0}, {1, 1}, {0, 10}, {10, 0}, &at), kLinesCrossOutside);
    EXPECT_EQ(IntersectSegments({0, 0}, {1, 0}, {0, 1}, {1, 1}, &at), kLinesParallel);
    // Lying on one line is enough to be collinear; the two segments need not touch, as the gap
    // from 1 to 2 shows.
    EXPECT_EQ(IntersectSegments({0, 0}, {1, 0}, {2, 0}, {3, 0}, &at), kLinesCollinear);
}
