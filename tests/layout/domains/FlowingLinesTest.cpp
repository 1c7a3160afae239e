// Flowing lines of a text column: descriptors clamped into the text area, anchor lines
// filling vertical white space, and anchor runs dropped before a rebuild.

#include "layout/domains/FlowingLines.h"

#include "layout/domains/PDFObjectDomain.h"
#include "tests/layout/LayoutTestPages.h"
#include "writers/MSWordRecords.h"

#include <gtest/gtest.h>

using namespace layouttest;

namespace {

struct LineView {
    std::u16string text;
    FLOWING_LINE_DESC desc;
};

std::vector<LineView> Descriptors(const PDFObjectDomain& d)
{
    std::vector<LineView> out;
    for (int i = 0; i < d.GetCount(); ++i) {
        const PDFObject* o = d.GetObject(i);
        if (IsLive(o) && o->GetType() == kPDFTextRun && o->prev == nullptr) {
            const auto* run = static_cast<const PDFTextRun*>(o);
            EXPECT_NE(run->lineDesc, nullptr);
            if (run->lineDesc) {
                out.push_back({ChainText(run), *run->lineDesc});
            }
        }
    }
    return out;
}

}  // namespace

TEST(CreateFlowingLines, WhiteSpaceBecomesAnchorLinesAtTheLinePitch)
{
    TestPage page;
    page.Add({u"top line", 1440, 2000, 3000, 240});
    page.Add({u"after a gap", 1440, 4000, 3000, 240});
    const TwipsRect area{1440, 1440, 10800, 14400};
    page.root.CreateFlowingLines(area);
    page.root.SortReadingOrder();
    const auto lines = Descriptors(page.root);
    ASSERT_GE(lines.size(), 2u);
    // Anchor lines fill the space above the first line, leaving less than one pitch.
    EXPECT_GE(lines.front().desc.top, 1440);
    EXPECT_LT(lines.front().desc.top, 1440 + 240);
    const FLOWING_LINE_DESC* top = nullptr;
    const FLOWING_LINE_DESC* after = nullptr;
    int anchorsBetween = 0;
    for (const LineView& l : lines) {
        if (l.text == u"top line") {
            top = &l.desc;
        } else if (l.text == u"after a gap") {
            after = &l.desc;
        } else if (top != nullptr && after == nullptr) {
            ++anchorsBetween;
            EXPECT_EQ(l.desc.bottom - l.desc.top, top->lineSpacing < 160 ? 240 : top->lineSpacing);
        }
    }
    ASSERT_NE(top, nullptr);
    ASSERT_NE(after, nullptr);
    // The gap after the first line is now anchor lines plus a remainder under one pitch.
    const std::int32_t pitch = top->lineSpacing < 160 ? 240 : top->lineSpacing;
    EXPECT_LT(top->spaceAfter, pitch);
    EXPECT_EQ(top->spaceAfter + anchorsBetween * pitch, after->top - top->bottom);
    EXPECT_GT(anchorsBetween, 0);
    EXPECT_EQ(after->join, 1);
    EXPECT_EQ(after->spaceAfter, 0);

    // A rebuild first drops the anchor lines.
    EXPECT_TRUE(page.root.DropEmptyRuns());
    EXPECT_EQ(Lines(page.root).size(), 2u);
}

TEST(CreateFlowingLines, LinesAreClampedIntoTheArea)
{
    TestPage page;
    page.Add({u"above the area", 1000, 1500, 12000, 240});
    const TwipsRect area{1440, 1440, 10800, 1540};
    page.root.CreateFlowingLines(area);
    const auto lines = Descriptors(page.root);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].desc.top, 1440);
    EXPECT_EQ(lines[0].desc.bottom, 1539);
    EXPECT_EQ(lines[0].desc.right, 10799);
    EXPECT_LE(lines[0].desc.textRight, 10799);
}

TEST(MakeAnchorRun, EmptyRunWithItsOwnLineBox)
{
    TestPage page;
    PDFTextRun* model = page.Add({u"model", 1000, 2000, 500, 240});
    const auto anchor = layout::MakeAnchorRun(*model, 1440, 3000, 9000, 3240, 3192, 200, true);
    ASSERT_NE(anchor, nullptr);
    EXPECT_TRUE(anchor->text.empty());
    ASSERT_NE(anchor->lineDesc, nullptr);
    EXPECT_EQ(anchor->lineDesc->top, 3000);
    EXPECT_EQ(anchor->lineDesc->bottom, 3240);
    EXPECT_EQ(anchor->lineDesc->lineSpacing, 240);
    EXPECT_EQ(anchor->lineDesc->referenceY, 3000 + 240 * 4 / 5);
    EXPECT_EQ(anchor->originY, 3192);
    EXPECT_EQ(anchor->size, 200);
}

// The inner box lies inside the border's inner half: for an odd width that half is the
// larger one, as the text-box record the writers get has it.
TEST(GetInnerBox, InsetByTheInnerHalfOfTheBorder)
{
    struct Case {
        const char* name;
        bool bordered;
        std::int32_t width;
        std::int32_t kind;
        std::int32_t inset;
    };
    const Case cases[] = {
        {"no border", false, 15, kDocumentDoc, 0},
        {"border 1", true, 1, kDocumentDoc, 1},
        {"border 15", true, 15, kDocumentDoc, 8},
        {"border 16", true, 16, kDocumentDoc, 8},
        {"border 15 in a worksheet", true, 15, kDocumentExcel, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PDFDocumentContext document;
        document.documentKind = c.kind;
        PDFObjectDomain box;
        box.SetDocument(&document);
        box.SetPageBox({0, 0, kPageWidth, kPageHeight}, kPageWidth, kPageHeight, 1.0);
        box.quad = QuadFromRect(TwipsRect{1000, 2000, 5000, 4000});
        box.SetFrame(c.bordered, 0, c.width, true, 0xFFFFFF, false, -1, 0, 0);
        const TwipsRect inner = layout::GetInnerBox(box);
        EXPECT_EQ(inner, (TwipsRect{1000 + c.inset, 2000 + c.inset, 5000 - c.inset, 4000 - c.inset}));
        MSWordTextBox record;
        box.GetTextBoxDesc(&record);
        EXPECT_EQ(inner, (TwipsRect{record.innerLeft, record.innerTop, record.innerRight, record.innerBottom}));
    }
}

namespace {

FLOWING_LINE_DESC Box(std::int32_t top, std::int32_t bottom, std::int32_t innerTop, std::int32_t innerBottom,
                      std::int32_t size = 240)
{
    FLOWING_LINE_DESC d;
    d.top = top;
    d.bottom = bottom;
    d.innerTop = innerTop;
    d.innerBottom = innerBottom;
    d.baseline = innerBottom - size / 4;
    d.maxSize = size;
    return d;
}

}  // namespace

// An overlap is shared between the two lines by their font sizes as far as their inner
// boxes let them give; what one cannot give the other gives a twip at a time.
TEST(FlowingLineOverlaps, SharedInProportionToTheSizesWithinTheInnerBoxes)
{
    struct Case {
        const char* name;
        FLOWING_LINE_DESC p;
        FLOWING_LINE_DESC q;
        std::int32_t meet;  // the upper line's bottom and the lower line's top after
    };
    const Case cases[] = {
        {"equal sizes", Box(1000, 1300, 1020, 1200), Box(1200, 1500, 1300, 1480), 1250},
        {"upper line three times the size", Box(1000, 1300, 1020, 1200, 360), Box(1200, 1500, 1300, 1480, 120),
         1225},
        {"upper line gives only 10", Box(1000, 1300, 1020, 1290), Box(1200, 1500, 1300, 1480), 1290},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FLOWING_LINE_DESC p = c.p;
        FLOWING_LINE_DESC q = c.q;
        FLOWING_LINE_DESC* lines[] = {&p, &q};
        layout::ShareLineOverlaps(lines);
        EXPECT_EQ(p.bottom, c.meet);
        EXPECT_EQ(q.top, c.meet);
        EXPECT_EQ(p.flag, 1);
        EXPECT_EQ(q.flag, 1);
    }
}

// Lines whose inner boxes overlap give nothing; they shrink until they no longer overlap.
TEST(FlowingLineOverlaps, InnerBoxesOverlappingShrinkBothLines)
{
    FLOWING_LINE_DESC p = Box(1000, 1300, 1000, 1300);
    FLOWING_LINE_DESC q = Box(1200, 1500, 1200, 1500);
    FLOWING_LINE_DESC* lines[] = {&p, &q};
    layout::ShareLineOverlaps(lines);
    EXPECT_EQ(p.bottom, 1300);
    EXPECT_EQ(q.top, 1200);
    layout::ShrinkLineOverlaps(lines);
    // Twenty steps of 4 twips off the tops and 1 off the bottoms.
    EXPECT_EQ(p.top, 1080);
    EXPECT_EQ(p.bottom, 1280);
    EXPECT_EQ(q.top, 1280);
    EXPECT_EQ(q.bottom, 1480);
    EXPECT_EQ(p.flag, 1);
    EXPECT_EQ(q.flag, 1);
}

// A flagged line grows back while it has more than 3 twips above it and room below.
TEST(FlowingLineOverlaps, FlaggedLinesRegrowIntoTheRoomAroundThem)
{
    struct Case {
        const char* name;
        std::int32_t areaTop;
        bool flagged;
        std::int32_t top;
        std::int32_t bottom;
    };
    const Case cases[] = {
        {"room above, 10 below", 900, true, 960, 1110},
        {"10 above", 990, true, 992, 1102},
        {"not flagged", 900, false, 1000, 1100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FLOWING_LINE_DESC p = Box(1000, 1100, 1000, 1100);
        p.flag = c.flagged ? 1 : 0;
        FLOWING_LINE_DESC q = Box(1110, 1300, 1110, 1300);
        FLOWING_LINE_DESC* lines[] = {&p, &q};
        layout::RegrowLines(lines, TwipsRect{0, c.areaTop, 10000, 14000});
        EXPECT_EQ(p.top, c.top);
        EXPECT_EQ(p.bottom, c.bottom);
    }
}

// A flagged line less than 5 twips below the one before moves up to touch it, growing a
// twip at its foot when the gap was 3 or 4.
TEST(FlowingLineOverlaps, SmallGapsAboveFlaggedLinesClose)
{
    struct Case {
        std::int32_t gap;
        bool flagged;
        std::int32_t top;
        std::int32_t bottom;
    };
    const Case cases[] = {
        {5, true, 1005, 1300}, {4, true, 1000, 1301}, {3, true, 1000, 1301},
        {2, true, 1000, 1300}, {2, false, 1002, 1300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gap << (c.flagged ? " flagged" : ""));
        FLOWING_LINE_DESC p = Box(800, 1000, 800, 1000);
        FLOWING_LINE_DESC q = Box(1000 + c.gap, 1300, 1000 + c.gap, 1300);
        q.flag = c.flagged ? 1 : 0;
        FLOWING_LINE_DESC* lines[] = {&p, &q};
        layout::CloseLineGaps(lines);
        EXPECT_EQ(q.top, c.top);
        EXPECT_EQ(q.bottom, c.bottom);
    }
}

// A line taller than both neighbours fits between their inner boxes.
TEST(FlowingLineOverlaps, ATallLineFitsBetweenItsNeighboursInnerBoxes)
{
    FLOWING_LINE_DESC p = Box(1000, 1150, 1000, 1100);
    FLOWING_LINE_DESC n = Box(990, 1510, 1050, 1450);
    n.baseline = 1200;
    FLOWING_LINE_DESC a = Box(1250, 1500, 1300, 1500);
    FLOWING_LINE_DESC* lines[] = {&p, &n, &a};
    layout::FitTallNeighbours(lines);
    EXPECT_EQ(n.top, 1100);
    EXPECT_EQ(n.bottom, 1300);
    EXPECT_EQ(n.innerTop, 1100);
    EXPECT_EQ(n.innerBottom, 1300);
}
