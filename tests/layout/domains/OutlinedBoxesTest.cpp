// Boxes drawn round text, which the column passes keep the text inside apart from the
// text outside.

#include "layout/domains/OutlinedBoxes.h"

#include "layout/domains/PDFObjectDomain.h"
#include "tests/layout/LayoutTestPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <vector>

using namespace layouttest;

namespace {

// A diagram's class (outlined and filled) with its shadow (filled only), a rule under a
// heading, a small outlined square (a connector's end mark) and an outlined box of
// lines alone are drawn on one page: the class and the box of lines are outlined boxes.
TEST(OutlinedBoxes, TakesRectanglesWithAStrokedOutline)
{
    TestPage page;
    const TwipsRect cls{2000, 4000, 5000, 6000};
    page.Add(MakeShape(kPaintFill, {RectSegment({2060, 4060, 5060, 6060})}, 0x808080, 0, 1));
    page.Add(MakeShape(kPaintFillStroke, {RectSegment(cls)}, 0, 10, 2));
    page.Add(MakeLine({1440, 3000}, {10800, 3000}, 10, 0, 3));
    page.Add(MakeShape(kPaintFillStroke, {RectSegment({6000, 5000, 6100, 5100})}, 0, 10, 4));
    const TwipsRect lines{7000, 4000, 9000, 7000};
    page.Add(MakeShape(kPaintStroke,
                       {Segment(kSegMoveTo, {TwipsPoint{lines.left, lines.top}}),
                        Segment(kSegLineTo, {TwipsPoint{lines.right, lines.top}}),
                        Segment(kSegLineTo, {TwipsPoint{lines.right, lines.bottom}}),
                        Segment(kSegLineTo, {TwipsPoint{lines.left, lines.bottom}}), Segment(kSegClosePath, {})},
                       0, 10, 5));
    const std::vector<TwipsRect> boxes = layout::OutlinedBoxes(page.root);
    const auto near = [](const TwipsRect& a, const TwipsRect& b) {
        return std::abs(a.left - b.left) <= 10 && std::abs(a.top - b.top) <= 10 && std::abs(a.right - b.right) <= 10 &&
               std::abs(a.bottom - b.bottom) <= 10;
    };
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [&](const TwipsRect& b) { return near(b, cls); }));
    EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [&](const TwipsRect& b) { return near(b, lines); }));
}

TEST(OutlinedBoxes, NoneOnAPageOfText)
{
    TestPage page;
    page.Add({u"a line of prose", 1440, 2000, 4000});
    EXPECT_TRUE(layout::OutlinedBoxes(page.root).empty());
}

struct PartedCase {
    const char* name;
    TwipsRect a;
    TwipsRect b;
    bool parted;
};

class PartedByBox : public ::testing::TestWithParam<PartedCase> {};

// One class box on a page inside a diagram's frame.
TEST_P(PartedByBox, PartsTextInABoxFromTextOutsideIt)
{
    const std::vector<TwipsRect> boxes{{2000, 4000, 5000, 6000}, {1000, 3000, 11000, 12000}};
    const PartedCase& c = GetParam();
    EXPECT_EQ(layout::PartedByBox(boxes, c.a, c.b), c.parted);
    EXPECT_EQ(layout::PartedByBox(boxes, c.b, c.a), c.parted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PartedByBox,
    ::testing::Values(
        // The header and the attributes of one class.
        PartedCase{"BothInTheClass", {2100, 4100, 4900, 4500}, {2100, 4700, 4900, 5900}, false},
        // A glyph box standing a little proud of the outline is still inside.
        PartedCase{"ProudOfTheOutline", {1980, 4100, 4900, 4500}, {2100, 4700, 5020, 5900}, false},
        // The class's attributes and a connector's label beside the class, in the frame.
        PartedCase{"ClassAndLabel", {2100, 4700, 4900, 5900}, {5200, 4700, 6000, 4900}, true},
        // Two labels of the diagram, in its frame but in no class.
        PartedCase{"TwoLabels", {5200, 4700, 6000, 4900}, {5200, 7000, 6000, 7200}, false},
        // A label of the diagram and the page's prose under the frame.
        PartedCase{"LabelAndProse", {5200, 4700, 6000, 4900}, {1440, 12500, 10800, 13000}, true},
        // A block reaching out of the class (across its edge) is not in it.
        PartedCase{"AcrossTheEdge", {2100, 4100, 4900, 4500}, {2100, 5800, 4900, 6300}, true}),
    [](const ::testing::TestParamInfo<PartedCase>& info) { return info.param.name; });

}  // namespace
