/*
 * Checks how ruling lines are collected from painted shapes, matched into frames and merged end to
 * end, and how a domain describes itself as a text box record. The collecting tests put shapes on
 * a new TestPage and hand its root to the layout code, while matching and merging run on rulings
 * built by hand, with no page. A ruling is a coloured rectangle held as left, top, width and
 * height, so its far edges are sums. Several inputs sit on either side of a tolerance, so moving
 * that tolerance makes one case fail.
 */
#include "layout/tables/HVLine.h"

#include "layout/domains/PDFObjectDomain.h"
#include "layout/tables/RulingPasses.h"
#include "tests/layout/LayoutTestPages.h"
#include "writers/MSWordRecords.h"

#include <gtest/gtest.h>

using namespace layouttest;

namespace {

// Argument order follows the assignments: colour first, then left, top, width, height. A swap
// compiles silently because all five share one type.
layout::HVLine Ruling(std::int32_t color, std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height)
{
    layout::HVLine l;
    l.color = color;
    l.left = left;
    l.top = top;
    l.width = width;
    l.height = height;
    return l;
}

}  // namespace

TEST(HVLine, SolidStrokedRectangleGivesFourRulingsAndADashedOneNone)
{
    for (const bool dashed : {false, true}) {
        SCOPED_TRACE(dashed);
        TestPage page;
        PDFShape* box = page.Add(MakeShape(kPaintStroke, {RectSegment({1000, 1000, 3000, 2000})}, 0, 10));
        if (dashed) {
            // Only the graphic state differs between the two passes, so the drop from four rulings
            // to none comes from the dashes, here 3 units on and 3 off in fixed point.
            PDFGraphicState& state = box->EditGraphicState();
            state.isDefault = 0;
            state.dashCount = 2;
            state.dashValues[0] = 3 * pdfl::kASFixedOne;
            state.dashValues[1] = 3 * pdfl::kASFixedOne;
        }
        const layout::HVLineList lines = layout::CollectHVLines(page.root, {});
        EXPECT_EQ(lines.size(), dashed ? 0U : 4U);
    }
}

TEST(HVLine, PathWithACurveGivesNoRulings)
{
    TestPage page;
    // The straight piece from x 1000 to 3000 is horizontal, yet it yields nothing either: one
    // curve rules out the whole path, not just its own segment.
    page.Add(MakeShape(kPaintStroke,
                       {Segment(kSegMoveTo, {TwipsPoint{1000, 1000}}), Segment(kSegLineTo, {TwipsPoint{3000, 1000}}),
                        Segment(kSegCurveTo, {TwipsPoint{3000, 1000}, TwipsPoint{3500, 1200}, TwipsPoint{3500, 1500},
                                              TwipsPoint{3000, 2000}})},
                       0, 10));
    EXPECT_TRUE(layout::CollectHVLines(page.root, {}).empty());
}

TEST(HVLine, ThinFilledRectangleBecomesAStrokedLine)
{
    struct Case {
        std::int32_t height;
        bool converted;
    };
    // The two heights bracket the limit for a thin bar: 100 still converts, 151 stays a fill.
    for (const Case& c : {Case{100, true}, Case{151, false}}) {
        SCOPED_TRACE(c.height);
        TestPage page;
        PDFShape* bar = page.Add(MakeShape(kPaintFill, {RectSegment({1000, 1000, 3000, 1000 + c.height})}, 0x123456));
        bar->EditGraphicState().isDefault = 0;
        page.root.ConvertThinRectsToLines();
        EXPECT_EQ(bar->paintOp, c.converted ? kPaintStroke : kPaintFill);
        if (c.converted) {
            // The line runs along the middle of the bar, at y = 1000 + 100 / 2 = 1050, and takes
            // the bar's height as its stroke width and the fill colour as its stroke colour.
            EXPECT_EQ(bar->strokeWidth, 100 * 635);
            EXPECT_EQ(bar->strokeColor, 0x123456);
            ASSERT_EQ(bar->GetSegmentCount(), 2);
            EXPECT_EQ(bar->Segments()[0].devicePoints[0], (TwipsPoint{1000, 1050}));
            EXPECT_EQ(bar->Segments()[1].devicePoints[0], (TwipsPoint{3000, 1050}));
        }
    }
}

TEST(HVLine, FrameNeedsFourSidesOfOneThickness)
{
    // Sides of a 2,000 x 1,000 frame with thickness t: left, right, top, bottom.
    const auto frame = [](std::int32_t bottomThickness) {
        layout::HVLineList l(4);
        l[0] = Ruling(0, 995, 1000, 10, 1000);
        l[1] = Ruling(0, 2995, 1000, 10, 1000);
        l[2] = Ruling(0, 1000, 995, 2000, 10);
        l[3] = Ruling(0, 1000, 1995, 2000, bottomThickness);
        return l;
    };
    struct Case {
        std::int32_t bottom;
        bool matches;
    };
    // The other three sides are 10 thick, so a bottom of 13 is enough to refuse the frame.
    for (const Case& c : {Case{10, true}, Case{13, false}}) {
        SCOPED_TRACE(c.bottom);
        const layout::HVLineList l = frame(c.bottom);
        TwipsRect outer;
        TwipsRect inner;
        std::int32_t width = 0;
        EXPECT_EQ(layout::MatchFrameRectangle({&l[0], &l[1], &l[2], &l[3]}, &outer, &inner, &width), c.matches);
        if (c.matches) {
            EXPECT_EQ(width, 10);
            // Outer spans the far edges of the sides, for example 2995 + 10 = 3005. Inner lies
            // half a thickness further in, 995 + 5 = 1000 and 3005 - 5 = 3000, which is the middle
            // of each side.
            EXPECT_EQ(outer, (TwipsRect{995, 995, 3005, 2005}));
            EXPECT_EQ(inner, (TwipsRect{1000, 1000, 3000, 2000}));
        }
    }
}

TEST(HVLine, CollinearPiecesOfOneColourJoin)
{
    layout::HVLineList l(3);
    // The first piece ends at 1500, so the gap to the second is 3 and they join into 1000 to 2003,
    // width 1003. The next gap, 2003 to 2010, is 7 and stays open.
    l[0] = Ruling(0, 1000, 500, 500, 10);
    l[1] = Ruling(0, 1503, 500, 500, 10);
    l[2] = Ruling(0, 2010, 500, 500, 10);
    layout::MergeCollinearHVLines(l);
    ASSERT_EQ(l.size(), 2U);
    EXPECT_EQ(l[0].left, 1000);
    EXPECT_EQ(l[0].width, 1003);
}

TEST(HVLine, TextBoxRecordOfAFramedDomainInsetsTheBorder)
{
    TestPage page;
    auto box = std::make_unique<PDFObjectDomain>();
    box->SetDocument(&page.document);
    box->SetPageBox(TwipsRect{1000, 1000, 3000, 2000}, kPageWidth, kPageHeight, 1.0);
    box->SetFrame(true, 0x0000FF, 15, true, 0x00FFFF, false, -1, 0, 0);
    box->textBoxShapeId = 12;
    MSWordTextBox desc;
    box->GetTextBoxDesc(&desc);
    EXPECT_EQ(desc.left, 1000);
    EXPECT_EQ(desc.bottom, 2000);
    EXPECT_EQ(desc.innerLeft, 1008);   // 15 - 15 / 2
    EXPECT_EQ(desc.innerBottom, 1992);
    EXPECT_TRUE(desc.hasBorder);
    EXPECT_EQ(desc.borderWidth, 15);
    EXPECT_EQ(desc.fillColor, 0x00FFFF);
    EXPECT_FALSE(desc.hasShadow);
    EXPECT_EQ(desc.shapeId, 12);

    // The record filled above is reused on purpose: its border and shape id 12 must be
    // overwritten, not left over. With no page box set, left comes from the run at 2000.
    PDFObjectDomain plain;
    ASSERT_TRUE(plain.AddObject(MakeRun(RunSpec{u"text", 2000, 3000, 500})));
    plain.GetTextBoxDesc(&desc);
    EXPECT_FALSE(desc.hasBorder);
    EXPECT_EQ(desc.borderColor, -1);
    EXPECT_EQ(desc.innerLeft, desc.left);
    EXPECT_EQ(desc.left, 2000);
    EXPECT_EQ(desc.shapeId, -1);
}

// A text box nobody sees (no border, fill or shadow) leaves room beyond its longest line
// on the side its lines do not start from, so a word processor that rounds its widths
// otherwise cannot push a last word down; a framed box keeps its exact bounds.
TEST(HVLine, TextBoxRecordOfAnUnseenBoxLeavesRoomAfterItsLines)
{
    struct Case {
        std::int32_t alignment;
        std::int32_t left;
        std::int32_t right;
    };
    // The box is 2000 twips wide: 2 per cent is 40, less than the 60-twip floor.
    for (const Case& c : {Case{-1, 1000, 3060}, Case{0, 1000, 3060}, Case{1, 970, 3030}, Case{2, 940, 3000}}) {
        TestPage page;
        PDFObjectDomain box;
        box.SetDocument(&page.document);
        box.SetPageBox(TwipsRect{1000, 1000, 3000, 2000}, kPageWidth, kPageHeight, 1.0);
        box.alignment = c.alignment;
        MSWordTextBox desc;
        box.GetTextBoxDesc(&desc);
        EXPECT_EQ(desc.left, c.left) << c.alignment;
        EXPECT_EQ(desc.right, c.right) << c.alignment;
        EXPECT_EQ(desc.innerLeft, desc.left);
        EXPECT_EQ(desc.innerRight, desc.right);
        EXPECT_EQ(desc.top, 1000);
        EXPECT_EQ(desc.bottom, 2000);
    }

    TestPage page;
    PDFObjectDomain wide;
    wide.SetDocument(&page.document);
    wide.SetPageBox(TwipsRect{0, 1000, 10000, 2000}, kPageWidth, kPageHeight, 1.0);
    MSWordTextBox desc;
    wide.GetTextBoxDesc(&desc);
    EXPECT_EQ(desc.right, 10200) << "2 per cent of a wide box";

    // A border alone, with neither fill nor shadow, is enough to keep the bounds exact.
    PDFObjectDomain framed;
    framed.SetDocument(&page.document);
    framed.SetPageBox(TwipsRect{1000, 1000, 3000, 2000}, kPageWidth, kPageHeight, 1.0);
    framed.SetFrame(true, 0x0000FF, 15, false, -1, false, -1, 0, 0);
    framed.GetTextBoxDesc(&desc);
    EXPECT_EQ(desc.left, 1000);
    EXPECT_EQ(desc.right, 3000);
}
