// Flowing lines of a text column: descriptors clamped into the text area, anchor lines
// filling vertical white space, and anchor runs dropped before a rebuild.

#include "layout/domains/FlowingLines.h"

#include "layout/domains/PDFObjectDomain.h"
#include "tests/layout/LayoutTestPages.h"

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
