// Line layout of a text column: indents and space before from the text area, and a
// dot-leader line cut into segments and joined again.

#include "layout/domains/ComputeLineLayout.h"

#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/fonts/PDFFont.h"
#include "tests/layout/LayoutTestPages.h"

#include <gtest/gtest.h>

using namespace layouttest;

TEST(ComputeLineLayout, DotLeaderLineKeepsItsChainAndGetsItsIndents)
{
    TestPage page;
    PDFFont font(&page.document);
    auto column = std::make_unique<PDFObjectDomain>();
    column->SetDocument(&page.document);
    std::vector<PDFTextRun*> runs;
    const auto add = [&](const RunSpec& spec) {
        auto run = MakeRun(spec);
        run->font = &font;
        runs.push_back(run.get());
        EXPECT_TRUE(column->AddObject(std::move(run)));
        if (runs.size() > 1) {
            runs[runs.size() - 2]->LinkNext(runs.back());
        }
    };
    add({u"Chapter", 1640, 1640, 800});
    for (int i = 0; i < 8; ++i) {
        add({u".", 2600 + i * 200, 1640, 60});
    }
    add({u"47", 4400, 1640, 200});
    column->SetRoot(&page.root);
    column->SetPageBox({0, 0, kPageWidth, kPageHeight}, kPageWidth, kPageHeight, 1.0);
    column->SetMainColumn(true);
    const TwipsRect area{1440, 1200, 10800, 14400};
    column->CreateFlowingLines(area);
    column->DropEmptyRuns();
    PDFObjectDomain* raw = column.get();
    page.Add(std::move(column));

    page.root.ComputeLineLayout(&area);
    EXPECT_EQ(ChainText(runs.front()), u"Chapter|.|.|.|.|.|.|.|.|47");
    const FLOWING_LINE_DESC& d = *runs.front()->lineDesc;
    EXPECT_EQ(d.firstLineIndent, d.left - area.left);
    EXPECT_EQ(d.spaceBefore, d.top - area.top);
    for (const PDFTextRun* r : runs) {
        EXPECT_EQ(r->hasBaselineShift, 1);
        EXPECT_EQ(r->horizontalScale, 100) << "runs that cannot be measured keep their width";
    }
    (void)raw;
}

// The spacing a line's last run kept from chaining leads back to the start of the next
// line; it is no gap of the line and must not reach the writers as the last character's
// spacing (a word processor would pull the next line's text back over this one).
TEST(ComputeLineLayout, LastRunOfALineLosesTheSpacingToTheNextLine)
{
    TestPage page;
    PDFFont font(&page.document);
    auto column = std::make_unique<PDFObjectDomain>();
    column->SetDocument(&page.document);
    std::vector<PDFTextRun*> runs;
    for (const RunSpec& spec : {RunSpec{u"first", 1640, 1640, 600}, RunSpec{u" ", 2240, 1640, 60},
                                RunSpec{u"line", 2300, 1640, 480}}) {
        auto run = MakeRun(spec);
        run->font = &font;
        runs.push_back(run.get());
        EXPECT_TRUE(column->AddObject(std::move(run)));
        if (runs.size() > 1) {
            runs[runs.size() - 2]->LinkNext(runs.back());
        }
    }
    column->SetRoot(&page.root);
    column->SetPageBox({0, 0, kPageWidth, kPageHeight}, kPageWidth, kPageHeight, 1.0);
    column->SetMainColumn(true);
    const TwipsRect area{1440, 1200, 10800, 14400};
    column->CreateFlowingLines(area);
    column->DropEmptyRuns();
    page.Add(std::move(column));
    runs.back()->extraSpacing = 1640 - (2300 + 480);  // back to the next line's start

    page.root.ComputeLineLayout(&area);
    ASSERT_NE(runs.front()->lineDesc, nullptr);
    EXPECT_EQ(ChainText(runs.front()), u"first| |line");
    EXPECT_EQ(runs.back()->extraSpacing, 0);
    EXPECT_EQ(runs.back()->horizontalScale, 100);
}

// A word processor's rounding adds up over a justified line fitted to the twip and pushes
// its last word over; each justified line gives up half a twip per character of its gaps. A
// ragged line keeps its gaps: the next line's first word could come up onto it.
TEST(ComputeLineLayout, JustifiedLinesLeaveHalfATwipPerCharacterForRounding)
{
    struct Case {
        const char* name;
        std::int32_t alignment;
        std::int32_t taken;  // twips taken from the line's gaps
    };
    const Case cases[] = {
        {"justified", 3, 4},  // nine characters
        {"left", 0, 0},
        {"centred", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        PDFFont font(&page.document);
        auto column = std::make_unique<PDFObjectDomain>();
        column->SetDocument(&page.document);
        std::vector<PDFTextRun*> runs;
        for (const RunSpec& spec : {RunSpec{u"word", 1440, 1640, 800}, RunSpec{u" ", 2240, 1640, 60},
                                    RunSpec{u"more", 2400, 1640, 800}}) {
            auto run = MakeRun(spec);
            run->font = &font;
            runs.push_back(run.get());
            ASSERT_TRUE(column->AddObject(std::move(run)));
            if (runs.size() > 1) {
                runs[runs.size() - 2]->LinkNext(runs.back());
            }
        }
        column->SetRoot(&page.root);
        column->SetPageBox({0, 0, kPageWidth, kPageHeight}, kPageWidth, kPageHeight, 1.0);
        column->SetMainColumn(true);
        column->alignment = c.alignment;
        column->CreateFlowingLines({1440, 1200, 10800, 14400});
        page.Add(std::move(column));
        ASSERT_NE(runs.front()->lineDesc, nullptr);
        runs[0]->extraSpacing = 4;
        runs[1]->extraSpacing = 100;
        layout::LeaveRoundingSlack(page.root);
        EXPECT_EQ(104 - runs[0]->extraSpacing - runs[1]->extraSpacing - runs[2]->extraSpacing, c.taken);
        EXPECT_GE(runs[1]->extraSpacing, 0);
    }
}
