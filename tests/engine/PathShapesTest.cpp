/*
 * Checks how PDF path data is turned into shapes. A path is a flat list of words in which an
 * operator is followed by its fixed-point coordinates. ConvertRectanglePaths replaces a rectangle
 * drawn with lines at the end of such a list by one rectangle operator, and BuildShapeFromPath
 * makes a shape from the list, the paint operator and the graphic state, or returns null when
 * nothing would be drawn. The helpers at the top build the lists that both groups of tests share.
 */
#include "engine/PathShapes.h"

#include "pdfmodel/objects/PDFGraphicState.h"
#include "pdfmodel/objects/PDFShape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Turns a whole number into fixed point; the product has to fit in 32 bits.
constexpr std::int32_t F(int value)
{
    return value * pdfl::kASFixedOne;
}

using Words = std::vector<std::int32_t>;

// Corners (10,20), (110,20), (110,70) and (10,70), left open so that each test can add its own
// ending.
const Words kRectangleLines = {pdfl::kPDEMoveTo, F(10), F(20), pdfl::kPDELineTo, F(110), F(20),
                               pdfl::kPDELineTo, F(110), F(70), pdfl::kPDELineTo, F(10), F(70)};

// Takes the first list by value, so the shared constants stay unchanged.
Words Concat(Words a, const Words& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The paint operator is a set of bits: fill and stroke can be combined.
pdfl::PDEPath MakePath(Words data, std::int32_t paintOp)
{
    auto path = std::make_shared<pdfl::PDEPathData>();
    path->data = std::move(data);
    path->paintOp = paintOp;
    return path;
}

} // namespace

TEST(ConvertRectanglePaths, RewritesOnlyAClosingRectangle)
{
    struct Case {
        const char* name;
        Words data;
        bool changed;
    };
    // The longer ending: a line back to the start at (10,20), then a closepath.
    const Words closing = {pdfl::kPDELineTo, F(10), F(20), pdfl::kPDEClosePath};
    const Words otherSubpath = {pdfl::kPDEMoveTo, F(0), F(0), pdfl::kPDELineTo, F(5), F(5)};
    // Only the position of the rectangle matters: a subpath before it is allowed, one after it is
    // not. The skewed case fails because its first edge rises from (0,0) to (10,1).
    const Case cases[] = {
        {"rectangle with closepath", Concat(kRectangleLines, {pdfl::kPDEClosePath}), true},
        {"rectangle back to start and closed", Concat(kRectangleLines, closing), true},
        {"bare rectangle", kRectangleLines, true},
        {"rectangle followed by another subpath", Concat(kRectangleLines, otherSubpath), false},
        {"skewed quadrilateral", {pdfl::kPDEMoveTo, F(0), F(0), pdfl::kPDELineTo, F(10), F(1), pdfl::kPDELineTo,
                                  F(10), F(10), pdfl::kPDELineTo, F(0), F(10)}, false},
        {"curve in the middle", {pdfl::kPDEMoveTo, F(0), F(0), pdfl::kPDECurveToV, F(1), F(1), F(2), F(2)}, false},
        {"closing rectangle after a line", Concat(otherSubpath, kRectangleLines), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Words data = c.data;
        // Passed in as the length of the list and read afterwards as the number of words in use,
        // which need not equal data.size().
        std::size_t count = data.size();
        EXPECT_EQ(ConvertRectanglePaths(data, count), c.changed);
        if (c.changed) {
            // The operator takes origin, width and height, not two corners: 110 - 10 = 100 and 70
            // - 20 = 50.
            const Words rect = {pdfl::kPDERect, F(10), F(20), F(100), F(50)};
            EXPECT_EQ(Words(data.begin() + static_cast<long>(count) - 5, data.begin() + static_cast<long>(count)), rect);
        } else {
            // A path that is refused must keep both its length and its words.
            EXPECT_EQ(count, c.data.size());
            EXPECT_EQ(data, c.data);
        }
    }
}

TEST(BuildShapeFromPath, ReadsEveryOperatorIntoSegments)
{
    // The operators take different numbers of words, so one wrong step would misread all that
    // follows; 99 takes up only itself. The last rectangle starts at F(100) and is 0x7FFFFFFF wide
    // and high, so its far corner does not fit in 32 bits.
    const Words data = {pdfl::kPDEClosePath, // a closepath first is dropped
                        pdfl::kPDEMoveTo,    F(0),  F(0),  pdfl::kPDELineTo,   F(50), F(0),
                        pdfl::kPDECurveTo,   F(60), F(10), F(60), F(20), F(50), F(30),
                        pdfl::kPDECurveToV,  F(40), F(40), F(30), F(30),
                        pdfl::kPDECurveToY,  F(20), F(40), F(10), F(30),
                        pdfl::kPDEClosePath, 99, // an unknown operator is skipped
                        pdfl::kPDERect,      F(100), F(100), 0x7FFFFFFF, 0x7FFFFFFF};
    PDFGraphicState state;
    state.strokeRGB = 0x0000FF;
    auto shape = BuildShapeFromPath(MakePath(data, pdfl::kPDEStroke), pdfl::kASFixedIdentity, &state,
                                    pdfl::kASFixedOne, pdfl::kASFixedOne, false, 1);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->strokeColor, 0x0000FF);
    // The path is only stroked. -1 stands for no fill and cannot clash with a 24-bit colour.
    EXPECT_EQ(shape->fillColor, -1);
    EXPECT_NE(shape->pathHash, 0u);
    std::vector<std::int32_t> types;
    for (const PATH_SEGMENT& segment : shape->Segments())
        types.push_back(segment.type);
    // The leading closepath left no segment, so the shape starts with the move.
    EXPECT_EQ(types.front(), kSegMoveTo);
    EXPECT_EQ(types.back(), kSegClosePath);
    EXPECT_EQ(std::count(types.begin(), types.end(), kSegRect), 0);
}

TEST(BuildShapeFromPath, WhitePaintUnderDarkenAndEmptyPathsDrawNothing)
{
    // Darken keeps the darker value of paint and backdrop in each channel. White is 255
    // everywhere, so min(255, x) = x and the page would not change.
    PDFGraphicState white;
    white.fillRGB = 0xFFFFFF;
    white.strokeRGB = 0xFFFFFF;
    auto path = MakePath(Concat(kRectangleLines, {pdfl::kPDEClosePath}), pdfl::kPDEFill | pdfl::kPDEStroke);
    EXPECT_EQ(BuildShapeFromPath(path, pdfl::kASFixedIdentity, &white, pdfl::kASFixedOne, pdfl::kASFixedOne, false,
                                 kBlendModeDarken),
              nullptr);
    // The same white path without Darken does make a shape, since white can cover what lies
    // beneath it.
    EXPECT_NE(BuildShapeFromPath(path, pdfl::kASFixedIdentity, &white, pdfl::kASFixedOne, pdfl::kASFixedOne, false,
                                 1),
              nullptr);
    EXPECT_EQ(BuildShapeFromPath(MakePath({}, pdfl::kPDEFill), pdfl::kASFixedIdentity, &white, pdfl::kASFixedOne,
                                 pdfl::kASFixedOne, false, 1),
              nullptr);
}

TEST(BuildShapeFromPath, FilledRectangleBecomesOneRectSegment)
{
    PDFGraphicState state;
    state.fillRGB = 0x00FF00;
    auto shape = BuildShapeFromPath(MakePath(Concat(kRectangleLines, {pdfl::kPDEClosePath}), pdfl::kPDEFill),
                                    pdfl::kASFixedIdentity, &state, pdfl::kASFixedOne, pdfl::kASFixedOne, false, 1);
    ASSERT_NE(shape, nullptr);
    // Four corners and a closepath end up as one segment.
    ASSERT_EQ(shape->GetSegmentCount(), 1);
    EXPECT_EQ(shape->Segments()[0].type, kSegRect);
    EXPECT_EQ(shape->fillColor, 0x00FF00);

    // With true as the second last argument the state's fill 0x00FF00 is not used, and the shape
    // gets 0x0000C0 instead.
    auto member = BuildShapeFromPath(MakePath(kRectangleLines, pdfl::kPDEFill), pdfl::kASFixedIdentity, &state,
                                     pdfl::kASFixedOne, pdfl::kASFixedOne, true, 1);
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->fillColor, 0x0000C0);
}
