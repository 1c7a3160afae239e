// Text columns, drop capitals, the main column and block merging on hand-built pages.

#include "layout/domains/ColumnPasses.h"

#include "layout/domains/BlockCandidates.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/fonts/PDFFont.h"
#include "pdfmodel/objects/PDFImage.h"
#include "pdfmodel/objects/QuadGeometry.h"
#include "tests/layout/LayoutTestPages.h"
#include "tests/layout/MeasuredText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

using namespace layouttest;

namespace {

// A sub-domain of the page holding one run per line, each with the given font.
PDFObjectDomain* AddBlock(TestPage& page, PDFFont* font, std::initializer_list<RunSpec> runs)
{
    auto block = std::make_unique<PDFObjectDomain>();
    block->SetDocument(&page.document);
    for (const RunSpec& spec : runs) {
        auto run = MakeRun(spec);
        run->font = font;
        EXPECT_TRUE(block->AddObject(std::move(run)));
    }
    block->SetRoot(&page.root);
    block->SetPageBox({0, 0, kPageWidth, kPageHeight}, kPageWidth, kPageHeight, 1.0);
    block->UpdateBounds(false);
    PDFObjectDomain* raw = block.get();
    EXPECT_TRUE(page.root.AddObject(std::move(block)));
    return raw;
}

}  // namespace

TEST(IsTextColumn, LinesSideBySideOrTooCloseAreNoColumn)
{
    struct Case {
        const char* name;
        std::int32_t secondX;
        std::int32_t secondY;
        bool column;
    };
    const Case cases[] = {
        {"one line under the other", 1000, 2280, true},
        {"two columns on one baseline", 6000, 2000, false},
        {"baselines 10 twips apart", 1000, 2010, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        PDFFont font(&page.document);
        PDFObjectDomain* block = AddBlock(page, &font, {{u"first", 1000, 2000, 800}, {u"second", c.secondX, c.secondY, 800}});
        EXPECT_EQ(block->IsTextColumn(), c.column);
    }
    TestPage page;
    PDFObjectDomain* fontless = AddBlock(page, nullptr, {{u"line", 1000, 2000, 800}});
    EXPECT_FALSE(fontless->IsTextColumn());
}

TEST(IsTextColumn, LinesDescribedOnceGiveTheVerdictOfTheJoinedList)
{
    struct Case {
        const char* name;
        bool firstHasFont;
        bool secondHasFont;
        std::int32_t secondX;
        std::int32_t secondY;
        bool column;
    };
    const Case cases[] = {
        {"second block under the first", true, true, 1000, 2560, true},
        {"second block beside the first", true, true, 6000, 2000, false},
        {"second block too close under", true, true, 1000, 2290, false},
        {"first block has a line no column holds", false, true, 1000, 2560, false},
        {"second block has a line no column holds", true, false, 1000, 2560, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        PDFFont font(&page.document);
        PDFObjectDomain* first =
            AddBlock(page, c.firstHasFont ? &font : nullptr, {{u"one", 1000, 2000, 800}, {u"two", 1000, 2280, 800}});
        PDFObjectDomain* second = AddBlock(page, c.secondHasFont ? &font : nullptr,
                                           {{u"three", c.secondX, c.secondY, 800}, {u"four", c.secondX, c.secondY + 280, 800}});
        std::vector<PDFObject*> joined = layout::ObjectsOf(*first);
        const std::vector<PDFObject*> more = layout::ObjectsOf(*second);
        joined.insert(joined.end(), more.begin(), more.end());
        for (const bool skipEmpty : {false, true}) {
            const layout::ColumnLines described = layout::DescribeColumnLines(layout::ObjectsOf(*first), skipEmpty);
            EXPECT_EQ(layout::IsTextColumnOf(joined, nullptr, skipEmpty), c.column);
            EXPECT_EQ(layout::IsTextColumnWith(described, more, skipEmpty), c.column);
            EXPECT_EQ(layout::IsTextColumnWith(described, layout::DescribeColumnLines(more, skipEmpty)), c.column);
        }
        // The joined list described once gives IsTextColumnOf's verdict as well.
        EXPECT_EQ(layout::IsTextColumnLines(layout::DescribeColumnLines(joined, false)), c.column);
    }
}

// A line described gives its chain's baseline (the first of its largest runs) and size as
// GetChainBaseline does, and the box of all its runs' glyph boxes.
TEST(IsTextColumn, DescribedLinesTakeTheBaselineOfTheFirstLargestRun)
{
    TestPage page;
    PDFFont font(&page.document);
    PDFObjectDomain* block = AddBlock(page, &font,
                                      {{u"small", 1000, 2010, 500, 200},
                                       {u"large", 1600, 2000, 500, 260},
                                       {u"same", 2200, 1990, 500, 260},
                                       {u"tail", 2800, 2020, 400, 180},
                                       {u"alone", 1000, 3000, 500, 240}});
    for (int i = 1; i < 4; ++i) {
        block->GetObject(i - 1)->LinkNext(block->GetObject(i));
    }
    const layout::ColumnLines described = layout::DescribeColumnLines(layout::ObjectsOf(*block), false);
    ASSERT_TRUE(described.columnLinesOnly);
    ASSERT_EQ(described.lines.size(), 2u);
    for (const layout::ColumnLine& line : described.lines) {
        std::int32_t y = 0, size = 0;
        ASSERT_TRUE(line.head->GetChainBaseline(&y, &size));
        EXPECT_EQ(line.baseline, y);
        EXPECT_EQ(line.size, size);
        TwipsRect glyphs = TwipsRect::Empty();
        for (const PDFTextRun* r = line.head; r != nullptr; r = r->NextRun()) {
            const TwipsRect g = GetQuadRect(r->quad);
            glyphs.Include(g.left, g.top);
            glyphs.Include(g.right, g.bottom);
        }
        EXPECT_EQ(line.glyphs, glyphs);
    }
    EXPECT_EQ(described.lines[0].baseline, 2000);
    EXPECT_EQ(described.lines[0].size, 260);
}

// Side-by-side merging from lines described once gives CanMergeColumns' verdict.
TEST(IsTextColumn, ColumnsDescribedOnceMergeAsTheirLists)
{
    struct Case {
        const char* name;
        std::int32_t secondX;
        std::int32_t secondY;
    };
    const Case cases[] = {
        {"pieces of the same lines", 3000, 2000},
        {"a line beside a line between two", 3000, 2140},
        {"apart by whole lines", 3000, 2560},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        PDFFont font(&page.document);
        PDFObjectDomain* left = AddBlock(page, &font, {{u"one", 1000, 2000, 800}, {u"two", 1000, 2280, 800}});
        PDFObjectDomain* right =
            AddBlock(page, &font, {{u"three", c.secondX, c.secondY, 800}, {u"four", c.secondX, c.secondY + 280, 800}});
        const std::vector<PDFObject*> a = layout::ObjectsOf(*left);
        const std::vector<PDFObject*> b = layout::ObjectsOf(*right);
        const layout::ColumnLines la = layout::DescribeColumnLines(a, false);
        const layout::ColumnLines lb = layout::DescribeColumnLines(b, false);
        ASSERT_TRUE(la.columnLinesOnly && lb.columnLinesOnly);
        EXPECT_EQ(layout::AllLinesMeasurable(la) && layout::AllLinesMeasurable(lb) &&
                      layout::CanMergeColumnLines(la, lb),
                  layout::CanMergeColumns(a, b));
    }
}

// Two blocks that are columns on their own stack into one when no line of one stands
// beside or too close to a line of the other: testing the pairs across them alone gives
// the verdict of the joined list, whether their lines lie apart, interleave or meet.
TEST(IsTextColumn, ColumnsOnTheirOwnStackAsTheirJoinedList)
{
    struct Case {
        const char* name;
        std::int32_t secondX;
        std::int32_t secondY;
        std::int32_t secondStep;
        bool column;
    };
    const Case cases[] = {
        {"far below", 1000, 6000, 400, true},
        {"right under the last line", 1000, 3080, 280, true},
        {"one line too close under the last", 1000, 2810, 280, false},
        {"lines between the lines", 1000, 2200, 400, true},
        {"lines between, one too close", 1000, 2250, 400, false},
        {"beside on the same baselines", 6000, 2000, 400, false},
        {"above the first", 1000, 1000, 400, true},
        {"wider spaced, meeting the middle line", 1000, 1500, 910, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        PDFFont font(&page.document);
        PDFObjectDomain* first =
            AddBlock(page, &font, {{u"one", 1000, 2000, 800}, {u"two", 1000, 2400, 800}, {u"three", 1000, 2800, 800}});
        PDFObjectDomain* second =
            AddBlock(page, &font, {{u"four", c.secondX, c.secondY, 800}, {u"five", c.secondX, c.secondY + c.secondStep, 800}});
        const layout::ColumnLines a = layout::DescribeColumnLines(layout::ObjectsOf(*first), false);
        const layout::ColumnLines b = layout::DescribeColumnLines(layout::ObjectsOf(*second), false);
        ASSERT_TRUE(layout::IsTextColumnLines(a) && layout::IsTextColumnLines(b));
        std::vector<PDFObject*> joined = layout::ObjectsOf(*first);
        const std::vector<PDFObject*> more = layout::ObjectsOf(*second);
        joined.insert(joined.end(), more.begin(), more.end());
        EXPECT_EQ(layout::IsTextColumnOf(joined, nullptr, false), c.column);
        EXPECT_EQ(layout::IsTextColumnWith(a, b), c.column);
        EXPECT_EQ(layout::ColumnsStackTogether(a, b), c.column);
        EXPECT_EQ(layout::ColumnsStackTogether(b, a), c.column);
    }
}

TEST(IsTextColumn, MetricsBoxesThatMeetLeaveTheBaselinesToDecide)
{
    // Lines at size 180 whose metrics boxes reach 160 twips up and 38 down, with glyph
    // boxes sticking out below them: set at a 198 twip step the boxes touch; leading
    // shortened to 183 (to fill a column) makes them overlap by 15 twips, and the lines
    // still stand one above the other. Baselines 100 twips apart are too close.
    struct Case {
        const char* name;
        std::int32_t step;
        bool column;
    };
    const Case cases[] = {
        {"boxes touching", 198, true},
        {"leading shortened", 183, true},
        {"baselines within seven tenths of the size", 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        PDFFont font(&page.document);
        PDFObjectDomain* block =
            AddBlock(page, &font, {{u"continued safe flight", 4440, 1736, 2500, 180}, {u"On November 7", 4620, 1736 + c.step, 2500, 180}});
        for (int i = 0; i < block->GetCount(); ++i) {
            auto* run = static_cast<PDFTextRun*>(block->GetObject(i));
            const TwipsRect glyphs = GetQuadRect(run->quad);
            run->metricsBox = {glyphs.left, run->originY - 160, glyphs.right, run->originY + 38};
            run->hasMetricsBox = 1;
        }
        EXPECT_EQ(block->IsTextColumn(), c.column);
    }
}

// The verdict alone reads the line boxes when every line has one and needs no pair when
// there is one line; it agrees with the test that names the failing line in every case.
TEST(IsTextColumn, TheVerdictAgreesWithTheTestThatNamesTheFailingLine)
{
    struct Case {
        const char* name;
        std::int32_t lines;       // 1 or 2, baselines 2000 and 2100 at size 180
        int lineBoxes;            // how many of the lines get a line box
        std::int32_t secondTop;   // the second line box's top (the first spans 1850 to 2039)
        bool secondHasFont;
        bool column;
    };
    const Case cases[] = {
        {"one line", 1, 0, 0, true, true},
        {"one line with a line box", 1, 1, 0, true, true},
        {"baselines close, line boxes apart", 2, 2, 2040, true, true},
        {"baselines close, line boxes overlapping", 2, 2, 2000, true, false},
        {"baselines close, one line without a line box", 2, 1, 2040, true, false},
        {"baselines close, no line boxes", 2, 0, 2040, true, false},
        {"a line no column holds", 2, 2, 2040, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        PDFFont font(&page.document);
        PDFObjectDomain* block = c.lines == 1 ? AddBlock(page, &font, {{u"first", 1000, 2000, 800, 180}})
                                              : AddBlock(page, &font, {{u"first", 1000, 2000, 800, 180},
                                                                       {u"second", 1000, 2100, 800, 180}});
        for (int i = 0; i < block->GetCount(); ++i) {
            auto* run = static_cast<PDFTextRun*>(block->GetObject(i));
            if (i == 1 && !c.secondHasFont) {
                run->font = nullptr;
            }
            if (i < c.lineBoxes) {
                run->lineDesc = std::make_unique<FLOWING_LINE_DESC>();
                run->lineDesc->top = i == 0 ? 1850 : c.secondTop;
                run->lineDesc->bottom = i == 0 ? 2039 : 2140;
            }
        }
        EXPECT_EQ(block->IsTextColumn(), c.column);
        const std::vector<PDFObject*> objects = layout::ObjectsOf(*block);
        int failing = -1;
        EXPECT_EQ(layout::IsTextColumnOf(objects, &failing, false), c.column);
        EXPECT_EQ(layout::IsTextColumnOf(objects, nullptr, false), c.column);
    }
}

TEST(IsTextColumn, SubDomainsAreCountedWithTheirTextColumns)
{
    TestPage page;
    PDFFont font(&page.document);
    AddBlock(page, &font, {{u"first", 1000, 2000, 800}, {u"second", 1000, 2280, 800}});
    AddBlock(page, &font, {{u"left", 1000, 5000, 800}, {u"right", 6000, 5000, 800}});
    int columns = -1;
    EXPECT_EQ(page.root.CountSubDomains(&columns), 2);
    EXPECT_EQ(columns, 1);
    EXPECT_EQ(page.root.CountSubDomains(nullptr), 2);
}

TEST(SplitDropCaps, LargeFirstLetterGetsItsOwnDomain)
{
    for (const std::int32_t restSize : {220, 240}) {
        SCOPED_TRACE(restSize);
        TestPage page;
        PDFFont font(&page.document);
        PDFObjectDomain* block = AddBlock(page, &font, {{u"W", 1000, 2500, 700, 720}, {u"hen the", 1750, 2500, 900, restSize}});
        auto* w = static_cast<PDFTextRun*>(block->GetObject(0));
        w->LinkNext(block->GetObject(1));
        page.root.SplitDropCaps();
        int dropCaps = 0;
        for (int i = 0; i < page.root.GetCount(); ++i) {
            const auto* d = static_cast<const PDFObjectDomain*>(page.root.GetObject(i));
            if (d->IsDropCap()) {
                ++dropCaps;
                EXPECT_EQ(Lines(*d), std::vector<std::u16string>{u"W"});
            }
        }
        EXPECT_EQ(dropCaps, restSize == 220 ? 1 : 0);
    }
}

// A book also reads from a left column holding less than the right one (a figure takes part
// of it), unless it holds too little to be a column of the page's text.
TEST(MarkMainColumn, LeftColumnWinsWhenNearlyAsLarge)
{
    struct Case {
        int leftChars;
        int rightChars;
        std::int32_t kind;
        bool leftWins;
    };
    const Case cases[] = {{850, 1000, kDocumentDoc, true},   {790, 1000, kDocumentDoc, false},
                          {790, 1000, kDocumentEpub, true},  {300, 1000, kDocumentMobi, true},
                          {200, 1000, kDocumentEpub, false}, {300, 1000, kDocumentRtf, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.leftChars << " kind " << c.kind);
        TestPage page;
        page.document.documentKind = c.kind;
        PDFFont font(&page.document);
        PDFObjectDomain* left = AddBlock(page, &font, {{std::u16string(static_cast<std::size_t>(c.leftChars), u'a'), 1000, 2000, 4000}});
        PDFObjectDomain* right = AddBlock(page, &font, {{std::u16string(static_cast<std::size_t>(c.rightChars), u'b'), 6500, 2000, 4000}});
        page.root.MarkMainColumn();
        EXPECT_EQ(left->IsMainColumn(), c.leftWins);
        EXPECT_EQ(right->IsMainColumn(), !c.leftWins);
    }
}

// A page of figures sets a running foot across the page and only a few lines of text
// beside its figures: a column of two lines is the flow, however much longer the foot is.
// With single lines alone the longest (or the leftmost nearly as long) still wins.
TEST(MarkMainColumn, AColumnOfSeveralLinesIsTheFlowBeforeALongerSingleLine)
{
    struct Case {
        const char* name;
        const std::u16string* foot;
        bool twoLines;  // the column holds two lines, else its text is one line
        bool columnWins;
    };
    const std::u16string longFoot = u"VerDate Sep<11>2014 16:21 Aug 05, 2020 Jkt 250001 PO 00000 Frm 00010 Fmt 4702 "
                                    u"Sfmt 4702 E:FR FM 06AUP1.SGM 06AUP1";
    const std::u16string shortFoot = u"VerDate Sep<11>2014 16:21 Aug 05, 2020";
    const Case cases[] = {{"two lines against a longer foot", &longFoot, true, true},
                          {"two lines against a shorter foot", &shortFoot, true, true},
                          {"one line against a longer foot", &longFoot, false, false},
                          {"one line against a shorter foot", &shortFoot, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        page.document.documentKind = kDocumentEpub;
        const MeasuredFont measured;
        ASSERT_NE(measured.Get(), nullptr);
        PDFFont& font = *measured.Get();
        // Each line one run as wide as the font sets its text, so that it can be measured.
        const auto run = [&measured](const std::u16string& text, std::int32_t x, std::int32_t y, std::int32_t size) {
            return RunSpec{text, x, y, measured.Width(text, size), size};
        };
        PDFObjectDomain* column =
            c.twoLines ? AddBlock(page, &font,
                                  {run(u"(5) In the Operating Procedures chapter,", 1060, 10060, 160),
                                   run(u"replace the existing Stabilizer Trim", 900, 10240, 160)})
                       : AddBlock(page, &font, {run(u"(5) In the Operating Procedures chapter, replace", 1060, 10060, 160)});
        PDFObjectDomain* foot = AddBlock(page, &font, {run(*c.foot, 500, 15440, 120)});
        page.root.MarkMainColumn();
        EXPECT_EQ(column->IsMainColumn(), c.columnWins);
        EXPECT_EQ(foot->IsMainColumn(), !c.columnWins);
    }
}

TEST(MergeBlocks, LinesWithOneLeftEdgeBecomeOneColumn)
{
    TestPage page;
    PDFFont font(&page.document);
    AddBlock(page, &font, {{u"first line of the column", 1000, 2000, 4000}});
    AddBlock(page, &font, {{u"second line", 1000, 2280, 2000}});
    AddBlock(page, &font, {{u"third line", 1015, 2560, 2000}});
    // A heading across both columns of a two-column page below stays apart from them.
    page.root.MergeBlocks();
    int blocks = 0;
    for (int i = 0; i < page.root.GetCount(); ++i) {
        if (IsLive(page.root.GetObject(i))) {
            ++blocks;
            const auto* d = static_cast<const PDFObjectDomain*>(page.root.GetObject(i));
            EXPECT_EQ(Lines(*d).size(), 3u);
            EXPECT_TRUE(d->IsTextColumn());
        }
    }
    EXPECT_EQ(blocks, 1);
}

TEST(MergeBlocks, TwoColumnPageWithHeadingKeepsColumnsApart)
{
    TestPage page;
    PDFFont font(&page.document);
    AddBlock(page, &font, {{u"A heading across both columns", 1000, 1500, 10000, 360}});
    AddBlock(page, &font, {{u"left one", 1000, 2200, 4500}, {u"left two", 1000, 2480, 4500}});
    AddBlock(page, &font, {{u"right one", 6500, 2340, 4500}, {u"right two", 6500, 2620, 4500}});
    page.root.MergeBlocks();
    page.root.MarkMainColumn();
    std::vector<std::vector<std::u16string>> columns;
    for (int i = 0; i < page.root.GetCount(); ++i) {
        if (IsLive(page.root.GetObject(i))) {
            columns.push_back(Lines(*static_cast<const PDFObjectDomain*>(page.root.GetObject(i))));
        }
    }
    // No column may hold lines of both the left and the right column.
    for (const auto& lines : columns) {
        bool left = false, right = false;
        for (const auto& l : lines) {
            left = left || l.starts_with(u"left");
            right = right || l.starts_with(u"right");
        }
        EXPECT_FALSE(left && right);
    }
}

namespace {

// The lines of every live block of the page, each line's runs joined without separators.
std::vector<std::u16string> PageLines(const PDFObjectDomain& root)
{
    std::vector<std::u16string> lines;
    for (int i = 0; i < root.GetCount(); ++i) {
        const PDFObject* o = root.GetObject(i);
        if (!IsLive(o) || o->GetType() != kPDFObjectDomain) {
            continue;
        }
        for (std::u16string line : Lines(*static_cast<const PDFObjectDomain*>(o))) {
            std::erase(line, u'|');
            lines.push_back(line);
        }
    }
    return lines;
}

}  // namespace

TEST(AttachMarginLabels, EachLabelJoinsTheLineItFacesOnItsBaseline)
{
    struct Case {
        const char* name;
        std::u16string labels[3];
        std::int32_t secondTextY;  // baselines of the second and third text lines (the labels
        std::int32_t thirdTextY;   // stand at 2000, 2280 and 2560)
        bool attached;
    };
    const Case cases[] = {
        {"line numbers of a transcript", {u"1", u"2", u"3"}, 2280, 2560, true},
        {"bibliography keys", {u"[Ab01]", u"[Cd02]", u"[Ef03]"}, 2280, 2560, true},
        {"numbers that do not count up are a glyph chart's", {u"1", u"3", u"2"}, 2280, 2560, false},
        {"single glyphs are a glyph chart's", {u"A", u"B", u"C"}, 2280, 2560, false},
        {"a repeated mark is part of the layout", {u":", u":", u":"}, 2280, 2560, false},
        {"a repeated word is part of the layout", {u"item", u"item", u"item"}, 2280, 2560, false},
        {"a label with spaces is text", {u"1", u"2 a", u"3"}, 2280, 2560, false},
        {"two labels in three face a line", {u"1", u"2", u"3"}, 2280, 4000, true},
        {"one label in three faces a line", {u"1", u"2", u"3"}, 3700, 4000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        PDFFont font(&page.document);
        AddBlock(page, &font, {{c.labels[0], 500, 2000, 300}, {c.labels[1], 500, 2280, 300}, {c.labels[2], 500, 2560, 300}});
        // The text beside the labels is cut into two blocks, as a centred caption cuts it.
        AddBlock(page, &font, {{u"first", 1500, 2000, 800}, {u"second", 3000, c.secondTextY, 900}});
        AddBlock(page, &font, {{u"third", 1500, c.thirdTextY, 800}});
        EXPECT_EQ(layout::AttachMarginLabels(page.root), c.attached);
        const std::vector<std::u16string> lines = PageLines(page.root);
        if (c.thirdTextY != 2560) {
            EXPECT_EQ(lines.size(), c.attached ? 4u : 6u);
        } else if (c.attached) {
            EXPECT_EQ(lines, (std::vector<std::u16string>{c.labels[0] + u" first", c.labels[1] + u" second",
                                                           c.labels[2] + u" third"}));
        } else {
            EXPECT_EQ(lines.size(), 6u);
        }
    }
}

TEST(AttachMarginLabels, TakesTheColumnVerdictsItIsGiven)
{
    // The merge hands on the verdicts it measured; a block it left out is tested here.
    struct Case {
        const char* name;
        bool labelsKnown;
        bool labelsColumn;
        bool attached;
    };
    const Case cases[] = {
        {"no verdicts: every block is tested", false, false, true},
        {"the verdict the test gives", true, true, true},
        {"a block known to be no column takes no part", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        PDFFont font(&page.document);
        PDFObjectDomain* labels =
            AddBlock(page, &font, {{u"1", 500, 2000, 300}, {u"2", 500, 2280, 300}, {u"3", 500, 2560, 300}});
        PDFObjectDomain* text = AddBlock(page, &font, {{u"first", 1500, 2000, 800}, {u"second", 3000, 2280, 900}});
        AddBlock(page, &font, {{u"third", 1500, 2560, 800}});
        std::vector<layout::Block> known{{GetObjectRect(*text), 11, text, true, false}};
        if (c.labelsKnown) {
            known.push_back({GetObjectRect(*labels), 3, labels, c.labelsColumn, false});
        }
        EXPECT_EQ(layout::AttachMarginLabels(page.root, known), c.attached);
        EXPECT_EQ(PageLines(page.root).size(), c.attached ? 3u : 6u);
    }
}

TEST(AttachMarginLabels, GridOfLabelsStaysAsItIs)
{
    // Two columns of keys side by side, each facing the other: a grid, not a margin.
    TestPage page;
    PDFFont font(&page.document);
    AddBlock(page, &font, {{u"[Ab01]", 500, 2000, 600}, {u"[Cd02]", 500, 2280, 600}, {u"[Ef03]", 500, 2560, 600}});
    AddBlock(page, &font, {{u"[Gh04]", 2000, 2000, 600}, {u"[Ij05]", 2000, 2280, 600}, {u"[Kl06]", 2000, 2560, 600}});
    EXPECT_FALSE(layout::AttachMarginLabels(page.root));
}

TEST(AttachLineMarks, EachMarkJoinsTheLineJustRightOfItOnItsBaseline)
{
    struct Case {
        const char* name;
        std::u16string marks[2];
        std::int32_t textX;        // left edge of the text lines (the marks end at 620)
        std::int32_t secondTextY;  // baseline of the second text line (the marks stand at 2000, 2280)
        int attached;              // marks that join a line
    };
    const Case cases[] = {
        {"plus marks of a diagram's list", {u"+", u"+"}, 760, 2280, 2},
        {"bullets a word space away", {u"\u2022", u"\u2022"}, 700, 2280, 2},
        {"a mark before one line only is no list (a glyph chart's cell)", {u"-", u"-"}, 760, 2400, 0},
        {"text further than two line sizes away is another cell", {u"+", u"+"}, 1200, 2280, 0},
        {"letters are no marks", {u"a", u"b"}, 760, 2280, 0},
        {"digits are no marks", {u"1", u"2"}, 760, 2280, 0},
        {"a block with a line of text keeps its marks", {u"+", u"+ more"}, 760, 2280, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        PDFFont font(&page.document);
        AddBlock(page, &font, {{c.marks[0], 500, 2000, 120}, {c.marks[1], 500, 2280, 120}});
        AddBlock(page, &font, {{u"first = 1:", c.textX, 2000, 1500}, {u"second = 2:", c.textX, c.secondTextY, 1500}});
        EXPECT_EQ(layout::AttachLineMarks(page.root), c.attached > 0);
        const std::vector<std::u16string> lines = PageLines(page.root);
        EXPECT_EQ(lines.size(), 4u - static_cast<std::size_t>(c.attached));
        if (c.attached == 2) {
            EXPECT_EQ(lines, (std::vector<std::u16string>{c.marks[0] + u" first = 1:", c.marks[1] + u" second = 2:"}));
        }
    }
}

TEST(AttachLineMarks, GlyphsBesideGlyphsAreCellsOfAChart)
{
    // A glyph chart: each code glyph, cut off by the region split, stands before another
    // glyph, not before words.
    TestPage page;
    PDFFont font(&page.document);
    AddBlock(page, &font, {{u"\u2013", 500, 2000, 120}, {u"\u2013", 500, 2280, 120}});
    AddBlock(page, &font, {{u"\u2013\u2013", 760, 2000, 240}, {u"\u00BB\u00AB", 760, 2280, 240}});
    EXPECT_FALSE(layout::AttachLineMarks(page.root));
    EXPECT_EQ(PageLines(page.root).size(), 4u);
}

TEST(AttachLineMarks, PiecesOfALineAreLeftToTheMerge)
{
    // Each line of a list cut at a wide gap into blocks of one line: the merge joins the
    // pieces and their marks as they stand.
    TestPage page;
    PDFFont font(&page.document);
    AddBlock(page, &font, {{u"+", 500, 2000, 120}});
    AddBlock(page, &font, {{u"+", 500, 2280, 120}});
    AddBlock(page, &font, {{u"first = 1:", 760, 2000, 1500}});
    AddBlock(page, &font, {{u"second = 2:", 760, 2280, 1500}});
    EXPECT_FALSE(layout::AttachLineMarks(page.root));
}

TEST(MergeBlocks, MarksOfAListAreNotStackedIntoAColumnOfTheirOwn)
{
    // A class box of a diagram: the region split cuts the "+" before each value from it
    // (the gap is wider than a word space), in pieces that line up at one left edge.
    TestPage page;
    PDFFont font(&page.document);
    AddBlock(page, &font, {{u"+", 500, 2000, 120}, {u"+", 500, 2280, 120}, {u"+", 500, 2560, 120}});
    AddBlock(page, &font, {{u"+", 500, 2840, 120}});
    AddBlock(page, &font, {{u"+", 500, 3120, 120}});
    AddBlock(page, &font,
             {{u"Unknown = -1:", 760, 2000, 1500}, {u"None = 0:", 760, 2280, 1000}, {u"Observed = 1:", 760, 2560, 1400},
              {u"Inferred = 2:", 760, 2840, 1300}, {u"Constructed = 3:", 760, 3120, 1700}});
    page.root.MergeBlocks();
    EXPECT_EQ(PageLines(page.root), (std::vector<std::u16string>{u"+ Unknown = -1:", u"+ None = 0:", u"+ Observed = 1:",
                                                                  u"+ Inferred = 2:", u"+ Constructed = 3:"}));
}

TEST(JoinRunningLines, PiecesOfAHeadOrFootClearOfTheBodyJoin)
{
    struct Case {
        const char* name;
        std::int32_t headY;   // baseline of the head's two pieces
        std::int32_t dateY;   // baseline of the head's right piece
        std::int32_t bodyY;   // baseline of the body's first line
        std::int32_t footY;   // baseline of the foot's two pieces
        int joined;
    };
    const Case cases[] = {
        {"head and foot in pieces", 1100, 1100, 2400, 15000, 2},
        {"a head off its baseline is two lines", 1100, 1300, 2400, 15000, 1},
        {"a head close above the body is the body's first line", 1100, 1100, 1400, 15000, 1},
        {"a line in the page's middle is no head", 5000, 5000, 6400, 15000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        PDFFont font(&page.document);
        AddBlock(page, &font, {{u"National Hydro Network, Data Model", 1440, c.headY, 4400}});
        AddBlock(page, &font, {{u"2004-06", 10000, c.dateY, 800}});
        AddBlock(page, &font, {{u"a box", 6000, c.bodyY, 1000}, {u"of a diagram", 6000, c.bodyY + 280, 1400}});
        AddBlock(page, &font, {{u"lines", 1440, c.bodyY + 2000, 1000}, {u"at the left", 1440, c.bodyY + 2280, 1400}});
        AddBlock(page, &font, {{u"GeoBase", 1440, c.footY, 1000}});
        AddBlock(page, &font, {{u"10", 10500, c.footY, 240}});
        EXPECT_EQ(layout::JoinRunningLines(page.root), c.joined);
        int blocks = 0;
        for (int i = 0; i < page.root.GetCount(); ++i) {
            blocks += IsLive(page.root.GetObject(i)) ? 1 : 0;
        }
        EXPECT_EQ(blocks, 6 - c.joined);
    }
}

TEST(MergeBlocks, LineNumbersBesideACutCaptionReadWithTheirLines)
{
    TestPage page;
    PDFFont font(&page.document);
    AddBlock(page, &font, {{u"1", 500, 2000, 150}, {u"2", 500, 2280, 150}, {u"3", 500, 2560, 150}, {u"4", 500, 2840, 150}});
    AddBlock(page, &font, {{u"IN THE COURT", 1500, 2000, 3000}, {u"KNOWLES,", 1500, 2280, 1500}});
    AddBlock(page, &font, {{u":", 7000, 2280, 100}, {u":", 7000, 2560, 100}});
    AddBlock(page, &font, {{u"Petitioner", 3000, 2560, 1500}, {u"v.", 2000, 2840, 300}});
    page.root.MergeBlocks();
    const std::vector<std::u16string> lines = PageLines(page.root);
    for (const char16_t* expected : {u"1 IN THE COURT", u"2 KNOWLES,", u"4 v."}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << std::string(expected, expected + 4);
    }
    for (const std::u16string& line : lines) {
        EXPECT_FALSE(line.size() == 1 && line[0] >= u'1' && line[0] <= u'4') << "a line number stands alone";
    }
}

TEST(JoinLinePieces, ABlockOfOneLineAWordSpaceOnJoinsThatLine)
{
    // Typewriter type, 12 points, a space as wide as a character (144 twips): "Springfield,"
    // and "Ill." one space apart, cut into two blocks; the second piece moved, set in
    // another font or a lone glyph as the case says. A piece beside a block of several
    // lines joins that block's line on its baseline.
    struct Case {
        const char* name;
        const char16_t* second;  // the second piece's text
        std::int32_t gap;        // from the end of the first piece's advance to the second's start
        std::int32_t baseline;   // of the second piece
        bool otherFont;
        bool blockOfTwoLines;    // the first piece has a line below it in its block
        int joined;
    };
    const Case cases[] = {
        {"one space apart", u"Ill.", 144, 3000, false, false, 1},
        {"a space a little narrow", u"Ill.", 110, 3000, false, false, 1},
        {"a lone glyph", u"}", 144, 3000, false, false, 0},
        {"touching", u"Ill.", 0, 3000, false, false, 0},
        {"three spaces apart", u"Ill.", 432, 3000, false, false, 0},
        {"another baseline", u"Ill.", 144, 3060, false, false, 0},
        {"another font", u"Ill.", 144, 3000, true, false, 0},
        {"beside a block of two lines", u"Ill.", 144, 3000, false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        PDFFont font(&page.document);
        PDFFont other(&page.document);
        PDFObjectDomain* first = AddBlock(page, &font, {{u"Springfield,", 5832, 3000, 1728, 240, 144}});
        if (c.blockOfTwoLines) {
            auto below = MakeRun({u"Monday,", 5832, 3516, 1008, 240, 144});
            below->font = &font;
            EXPECT_TRUE(first->AddObject(std::move(below)));
            first->UpdateBounds(false);
        }
        const std::u16string second = c.second;
        const auto width = static_cast<std::int32_t>(second.size()) * 144;
        AddBlock(page, c.otherFont ? &other : &font, {{second, 5832 + 1728 + c.gap, c.baseline, width, 240, 144}});
        EXPECT_EQ(layout::JoinLinePieces(page.root), c.joined);
        const std::vector<std::u16string> lines = PageLines(page.root);
        const bool oneLine = std::find(lines.begin(), lines.end(), u"Springfield, " + second) != lines.end();
        EXPECT_EQ(oneLine, c.joined == 1);
        const std::size_t others = c.blockOfTwoLines ? 1u : 0u;
        EXPECT_EQ(lines.size(), others + 2u - static_cast<std::size_t>(c.joined));
    }
}

// Only a line ending in a font the file does not embed continues another; pieces without
// any such font (here none at all) stay as they are, whatever their spacing.
TEST(JoinLinePieces, PiecesWithoutAnInstalledFontStayApart)
{
    TestPage page;
    PDFObjectDomain* first = AddBlock(page, nullptr, {{u"Springfield,", 5832, 3000, 1728, 240, 144}});
    AddBlock(page, nullptr, {{u"Ill.", 5832 + 1728 + 144, 3000, 576, 240, 144}});
    EXPECT_EQ(layout::JoinLinePieces(page.root), 0);
    EXPECT_EQ(first->GetCount(), 1);
    EXPECT_EQ(PageLines(page.root).size(), 2u);
}

TEST(MergeBlocks, LinesCutAtAWordSpaceAreNotStackedApart)
{
    // A transcript's caption in typewriter type (12 points, a space of 144 twips): a date
    // line of two lines at one left edge, each cut at a word space into pieces, beside a
    // column of ":" that closes the caption box above. The pieces of each line are read
    // together, whatever the stacking of the lines' first pieces would take.
    TestPage page;
    PDFFont font(&page.document);
    const auto piece = [&](const char16_t* text, std::int32_t x, std::int32_t y) {
        const std::int32_t width = static_cast<std::int32_t>(std::u16string(text).size()) * 144;
        AddBlock(page, &font, {{text, x, y, width, 240, 144}});
    };
    AddBlock(page, &font,
             {{u"SMITH,", 2520, 1440, 864, 240, 144}, {u"Appellant,", 2520, 1956, 1440, 240, 144},
              {u"JONES.", 2520, 2472, 864, 240, 144}});
    AddBlock(page, &font,
             {{u":", 7416, 1440, 144, 240, 144}, {u":", 7416, 1956, 144, 240, 144}, {u":", 7416, 2472, 144, 240, 144}});
    piece(u"Springfield,", 5832, 2988);
    piece(u"Ill.", 7704, 2988);
    piece(u"Monday,", 5832, 3504);
    piece(u"March 2,", 6984, 3504);
    piece(u"2015", 8280, 3504);
    page.root.MergeBlocks();
    const std::vector<std::u16string> lines = PageLines(page.root);
    for (const char16_t* expected : {u"Springfield, Ill.", u"Monday, March 2, 2015"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << std::u16string(expected).size();
    }
}

// The candidates a block tries, from the order sorted once per round and kept up to date
// as merged blocks grow, must be those a stable sort of the block list by the mode's key
// gives after every merge: a table of modes over random block lists.
TEST(MergeBlocks, CandidatesKeptInOrderAreTheStableSortOfTheBlocks)
{
    std::mt19937 random(25);
    for (const int mode : {0, 1, 2, 3, 4, 5}) {
        SCOPED_TRACE(mode);
        for (int round = 0; round < 20; ++round) {
            std::vector<std::unique_ptr<PDFObjectDomain>> domains;
            std::vector<layout::Block> blocks;
            const int count = 2 + static_cast<int>(random() % 40);
            for (int k = 0; k < count; ++k) {
                domains.push_back(std::make_unique<PDFObjectDomain>());
                // Few distinct coordinates, so that many keys tie.
                const std::int32_t left = static_cast<std::int32_t>(random() % 6) * 500;
                const std::int32_t top = static_cast<std::int32_t>(random() % 6) * 500;
                blocks.push_back({{left, top, left + 400, top + 300}, 0, domains.back().get(), random() % 4 != 0, false});
            }
            layout::BlockCandidates candidates(mode, blocks);
            const bool sideBySide = mode == 2 || mode == 4;
            const auto key = [&](const layout::Block& b) { return sideBySide ? b.rect.left : b.rect.top; };
            for (std::size_t mi = 0; mi < blocks.size(); ++mi) {
                std::vector<std::size_t> expected;
                for (std::size_t k = 0; k < blocks.size(); ++k) {
                    if (k != mi && blocks[k].textColumn && IsLive(blocks[k].domain) &&
                        (mode == 5 || key(blocks[k]) > key(blocks[mi]))) {
                        expected.push_back(k);
                    }
                }
                if (mode != 5) {
                    std::stable_sort(expected.begin(), expected.end(),
                                     [&](std::size_t a, std::size_t b) { return key(blocks[a]) < key(blocks[b]); });
                }
                std::vector<std::size_t> visited;
                const auto taken = candidates.First(blocks, mi, [&](std::size_t k) {
                    visited.push_back(k);
                    return false;
                });
                EXPECT_FALSE(taken.has_value());
                EXPECT_EQ(visited, expected);
                // Now and then the block takes a candidate: it grows over it, which dies.
                if (!expected.empty() && random() % 2 == 0) {
                    const std::size_t gi = expected[random() % expected.size()];
                    const std::int32_t oldKey = candidates.Key(blocks[mi]);
                    blocks[mi].rect.Include(blocks[gi].rect.left, blocks[gi].rect.top);
                    blocks[mi].rect.Include(blocks[gi].rect.right, blocks[gi].rect.bottom);
                    blocks[mi].rect.left -= static_cast<std::int32_t>(random() % 2) * 500;
                    blocks[gi].domain->SetDeleted();
                    blocks[gi].textColumn = false;
                    candidates.Moved(blocks, mi, oldKey);
                    const auto first = candidates.First(blocks, mi, [](std::size_t) { return true; });
                    EXPECT_NE(first, std::optional<std::size_t>(gi));
                }
            }
        }
    }
}

TEST(MergeBlocks, KeysAtAColumnsEdgeStayOnTheirSideOfTheGutter)
{
    // A bibliography set in two columns: each key is a block of its own, nearer to the end
    // of the left column's line on its baseline (the gutter, 500 twips) than to its own
    // entry (the key's box, 400 twips). Lines of prose on both sides make the gutter.
    TestPage page;
    const MeasuredFont measured;
    ASSERT_NE(measured.Get(), nullptr);
    PDFFont& font = *measured.Get();
    AddBlock(page, &font, {{u"[Cop87]", 1000, 2000, 500}});
    AddBlock(page, &font, {{u"D. Cope, Experiments in music", 1900, 2000, 3600},
                           {u"intelligence, 1987. Online at", 1900, 2280, 3600},
                           {u"the library of the university.", 1900, 2560, 3300}});
    AddBlock(page, &font, {{u"[Shi14]", 6000, 2000, 500}});
    AddBlock(page, &font, {{u"Y. Shih, Style transfer for", 6900, 2000, 3600},
                           {u"headshot portraits, YouTube,", 6900, 2280, 3600}});
    for (const std::int32_t x : {1000, 6000}) {
        AddBlock(page, &font, {{u"prose of a column that is wide", x, 3200, 4500},
                               {u"prose of a column that is wide", x, 3480, 4500},
                               {u"prose of a column that is wide", x, 3760, 4500},
                               {u"prose of a column that is wide", x, 4040, 4500},
                               {u"prose of a column that is wide", x, 4320, 4500}});
    }
    page.root.MergeBlocks();
    bool keyed = false;
    for (const std::u16string& line : PageLines(page.root)) {
        EXPECT_FALSE(line.find(u"Cope") != std::u16string::npos && line.find(u"[Shi14]") != std::u16string::npos)
            << "a key joined the line across the gutter";
        keyed = keyed || (line.starts_with(u"[Shi14]") && line.find(u"Shih") != std::u16string::npos);
    }
    EXPECT_TRUE(keyed) << "the key leads its own entry";
}

namespace {

// Builds the page's lines and merges its blocks, with the merge shortcut's debug check on
// when asked; the check's counts before and after.
std::pair<layout::MergeShortcutCounts, layout::MergeShortcutCounts> MergeCounted(TestPage& page, bool check)
{
    page.root.BuildTextLines(false);
    page.root.SortReadingOrder();
    layout::CheckMergeShortcut(check);
    const layout::MergeShortcutCounts before = layout::GetMergeShortcutCounts();
    page.root.MergeBlocks();
    const layout::MergeShortcutCounts after = layout::GetMergeShortcutCounts();
    layout::CheckMergeShortcut(false);
    return {before, after};
}

}  // namespace

// Paragraphs stacked in one column merge into it. Where every baseline of the lower block
// lies further below the upper one than line building reaches, the merge keeps both
// blocks' built lines instead of rebuilding them; the debug check rebuilds each such
// merge in full and compares. Paragraphs closer than a line's size always take the full
// rebuild. Either way the merged column reads the same with the check on and off.
TEST(MergeBlocks, StackedBlocksKeepTheLinesTheFullRebuildMakes)
{
    struct Case {
        const char* name;
        std::int32_t paragraphStep;  // first baseline of a paragraph below the last of the one before
        bool shortcut;
    };
    const Case cases[] = {
        {"paragraphs set apart", 420, true},
        {"paragraphs closer than a size", 230, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<std::u16string>> read;
        for (const bool check : {false, true}) {
            TestPage page;
            const MeasuredFont measured;
            ASSERT_NE(measured.Get(), nullptr);
            PDFFont& font = *measured.Get();
            std::int32_t y = 2000;
            for (int p = 0; p < 4; ++p) {
                // Each line in two pieces, which line building joins.
                AddBlock(page, &font, {{u"prose of a", 1000, y, 1200}, {u"column line", 2300, y, 1400},
                                       {u"prose of a", 1000, y + 230, 1200}, {u"column line", 2300, y + 230, 1400}});
                y += 230 + c.paragraphStep;
            }
            const auto [before, after] = MergeCounted(page, check);
            EXPECT_EQ(page.root.CountSubDomains(nullptr), 1) << "the paragraphs make one column";
            if (check) {
                EXPECT_EQ(after.compared > before.compared, c.shortcut);
                EXPECT_EQ(after.differed, before.differed);
            }
            read.push_back(PageLines(page.root));
        }
        EXPECT_EQ(read[0], read[1]);
        EXPECT_EQ(read[0].size(), 8u);
    }
}

// A label beside the last line of a paragraph joins that line. The paragraph's other lines
// lie further from it than line building reaches, so only the last line and the label are
// built again; the debug check runs that rebuild on copies of the blocks and compares it
// with the full one. The page reads the same with the check on and off.
TEST(MergeBlocks, SideBySideMergeRebuildsOnlyTheNearLines)
{
    std::vector<std::vector<std::u16string>> read;
    for (const bool check : {false, true}) {
        TestPage page;
        const MeasuredFont measured;
        ASSERT_NE(measured.Get(), nullptr);
        PDFFont& font = *measured.Get();
        AddBlock(page, &font,
                 {{u"first line of prose", 1000, 2000, 2600},
                  {u"second line of prose", 1000, 2300, 2600},
                  {u"third line of prose", 1000, 2600, 2600},
                  {u"last line", 1000, 2900, 1200}});
        AddBlock(page, &font, {{u"label", 4000, 2900, 700}});
        const auto [before, after] = MergeCounted(page, check);
        EXPECT_EQ(page.root.CountSubDomains(nullptr), 1) << "the label joins the paragraph";
        if (check) {
            EXPECT_GT(after.nearCompared, before.nearCompared);
            EXPECT_EQ(after.nearDiffered, before.nearDiffered);
        }
        read.push_back(PageLines(page.root));
    }
    EXPECT_EQ(read[0], read[1]);
    ASSERT_EQ(read[0].size(), 4u);
    EXPECT_NE(read[0][3].find(u"label"), std::u16string::npos) << "the label ends the last line";
}

TEST(MergeBlocks, ShortParagraphsOfThreeColumnsUnderARunningHeadStayApart)
{
    // A page of three columns under a running head across all three, a running foot in
    // pieces below: a stretch of a few lines in each column, then two-line paragraphs side
    // by side on shared baselines. The head and the foot cross the gutters; between them
    // the columns stand apart, and neither two-line paragraph joins the other's lines.
    TestPage page;
    const MeasuredFont measured;
    ASSERT_NE(measured.Get(), nullptr);
    PDFFont& font = *measured.Get();
    AddBlock(page, &font, {{u"Federal Register running head", 2400, 880, 7400}});
    const std::int32_t columns[] = {900, 4440, 7980};
    for (const std::int32_t x : columns) {
        AddBlock(page, &font, {{u"a line of prose in a column", x, 1380, 3300},
                               {u"a line of prose in a column", x, 1560, 3300},
                               {u"a line of prose in a column", x, 1740, 3300},
                               {u"a line of prose in a column", x, 1920, 3300}});
    }
    AddBlock(page, &font, {{u"left opens the paragraph", columns[0], 4780, 3100},
                           {u"left ends the paragraph", columns[0], 4960, 3000}});
    AddBlock(page, &font, {{u"right opens the paragraph", columns[1], 4780, 3300},
                           {u"right ends the paragraph", columns[1], 4960, 3000}});
    for (const std::int32_t x : {500, 2000, 4060, 6240, 8520}) {
        AddBlock(page, &font, {{u"foot", x, 15460, 1200}});
    }
    page.root.MergeBlocks();
    for (const std::u16string& line : PageLines(page.root)) {
        EXPECT_FALSE(line.find(u"left") != std::u16string::npos && line.find(u"right") != std::u16string::npos)
            << "a line joined the line across the gutter";
    }
}

TEST(MergeBlocks, TwoLinesOfProseBesideTwoLinesOfProseStayApart)
{
    // A page of figures holds only a paragraph's last two lines in one column and the next
    // two in the column beside it: too few lines for a gutter to show. Lines of prose
    // beside lines of prose are two columns, not the pieces of two lines; short entries
    // side by side (a label and its value on each line, a contents line whose leader dots
    // are no words) are still joined on their lines.
    struct Case {
        const char* name;
        const char16_t* left[2];
        const char16_t* right[2];
        bool apart;
    };
    const Case cases[] = {
        {"prose beside prose",
         {u"(5) In the Operating Procedures chapter,", u"replace the existing Stabilizer Trim"},
         {u"Inoperative paragraph with the information", u"in figure 4 to paragraph (h)(5) of this AD."},
         true},
        {"short entries beside prose",
         {u"Fax: 202", u"Mail: 203"},
         {u"Inoperative paragraph with the information", u"in figure 4 to paragraph (h)(5) of this AD."},
         false},
        {"short entries beside short entries", {u"Fax: 202", u"Mail: 203"}, {u"first value", u"second value"}, false},
        {"contents lines with leaders",
         {u"Breaking lines . . . . . . . . . . 17", u"Breaking words . . . . . . . . . . 18"},
         {u"Defined strings . . . . . . . . . . 19", u"Special marks . . . . . . . . . . 19"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        const MeasuredFont measured;
        ASSERT_NE(measured.Get(), nullptr);
        PDFFont& font = *measured.Get();
        AddBlock(page, &font, {{c.left[0], 1060, 10060, 2940, 160}, {c.left[1], 900, 10240, 2700, 160}});
        AddBlock(page, &font, {{c.right[0], 4440, 10060, 3200, 160}, {c.right[1], 4440, 10240, 3100, 160}});
        page.root.MergeBlocks();
        bool joined = false;
        for (const std::u16string& line : PageLines(page.root)) {
            joined = joined || (line.find(c.left[0]) != std::u16string::npos &&
                                line.find(c.right[0]) != std::u16string::npos);
        }
        EXPECT_EQ(joined, !c.apart);
    }
}

TEST(MergeBlocks, APictureAcrossTheColumnsPartsTheTextAboveItFromTheTextBelow)
{
    // The column's text above a figure set across the page's columns goes on in the next
    // column, and the text below the figure starts a new band of columns: the two are not
    // stacked into one column. A figure inside the column leaves the column whole.
    struct Case {
        const char* name;
        TwipsRect picture;
        bool apart;
    };
    const Case cases[] = {{"figure across the columns", {2160, 2242, 10089, 4220}, true},
                          {"figure inside the column", {1000, 2242, 3800, 4220}, false},
                          {"figure beside the column", {4600, 2242, 10089, 4220}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        PDFFont font(&page.document);
        PDFObjectDomain* above = AddBlock(page, &font,
                                          {{u"above one", 900, 1320, 3300},
                                           {u"above two", 900, 1516, 3300},
                                           {u"above three", 900, 1712, 2000}});
        AddBlock(page, &font, {{u"below one", 1060, 4740, 3100}, {u"below two", 900, 4920, 3100}});
        auto picture = std::make_unique<PDFImage>();
        picture->quad = QuadFromRect(c.picture);
        picture->UpdateBounds();
        page.Add(std::move(picture));
        page.root.MergeBlocks();
        EXPECT_EQ(Lines(*above).size(), c.apart ? 3u : 5u);
    }
}

TEST(MergeBlocks, RunningFootInPiecesAsFarApartAsTheGuttersStaysOneLine)
{
    // A page of three columns whose running foot is set as pieces a gutter's width apart
    // across all three. The foot must come out as one line, whatever stands above it:
    // two-line paragraphs at the bottom of the first two columns (the nearest blocks by
    // left edge to the foot's first pieces), or columns running down to the foot with
    // short last lines in the first (so that the gap between two of the foot's pieces
    // lines up with the ends of those lines as a gutter would).
    struct Case {
        const char* name;
        std::int32_t columnBottom;  // baseline of the columns' last full line
        bool bottomParagraphs;
    };
    const Case cases[] = {
        {"two-line paragraphs far above the foot", 1920, true},
        {"columns down to the foot", 14420, false},
    };
    const std::int32_t columns[] = {900, 4440, 7980};
    const std::pair<std::int32_t, std::int32_t> foot[] = {{500, 1860},  {2000, 3140}, {3280, 3916},
                                                          {4056, 4642}, {4782, 5410}, {5550, 6099},
                                                          {6239, 6832}, {6972, 8380}, {8520, 9005}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        const MeasuredFont measured;
        ASSERT_NE(measured.Get(), nullptr);
        PDFFont& font = *measured.Get();
        AddBlock(page, &font, {{u"Federal Register running head", 2400, 880, 7400}});
        for (const std::int32_t x : columns) {
            PDFObjectDomain* block = AddBlock(page, &font, {{u"a line of prose in a column", x, 1380, 3300}});
            for (std::int32_t y = 1560; y <= c.columnBottom; y += 180) {
                EXPECT_TRUE(block->AddObject(MakeRun({u"a line of prose in a column", x, y, 3300})));
            }
            if (!c.bottomParagraphs) {
                // Three short last lines: they end where the foot's third piece starts.
                for (const std::int32_t y : {c.columnBottom + 180, c.columnBottom + 360, c.columnBottom + 540}) {
                    EXPECT_TRUE(
                        block->AddObject(MakeRun({u"a short last line", x, y, x == columns[0] ? 3030 : 3300})));
                }
            }
            for (int i = 0; i < block->GetCount(); ++i) {
                static_cast<PDFTextRun*>(block->GetObject(i))->font = &font;
            }
            block->UpdateBounds(false);
        }
        if (c.bottomParagraphs) {
            AddBlock(page, &font, {{u"left opens the paragraph", columns[0], 4780, 3100},
                                   {u"left ends the paragraph", columns[0], 4960, 3000}});
            AddBlock(page, &font, {{u"right opens the paragraph", columns[1], 4780, 3300},
                                   {u"right ends the paragraph", columns[1], 4960, 3000}});
        }
        for (const auto& [left, right] : foot) {
            AddBlock(page, &font, {{u"foot", left, 15460, right - left, 120}});
        }
        page.root.MergeBlocks();
        const std::vector<std::u16string> lines = PageLines(page.root);
        const auto footLine = std::find_if(lines.begin(), lines.end(),
                                           [](const std::u16string& l) { return l.find(u"foot") != std::u16string::npos; });
        ASSERT_NE(footLine, lines.end());
        std::u16string whole = u"foot";
        for (std::size_t k = 1; k < std::size(foot); ++k) {
            whole += u" foot";
        }
        EXPECT_EQ(*footLine, whole) << "the foot's pieces make one line";
    }
}

TEST(MergeIntoMainColumn, BlockAcrossThePageBelowTheColumnsIsReadAfterThem)
{
    // A page of two columns, the left one the main column. A line under the main column
    // alone continues it; in a book, a line reaching from under it to under the right
    // column (a running foot) stays apart, to be read after the right column. A document
    // keeps the foot in the main column, where it stands on the page.
    struct Case {
        const char* name;
        std::int32_t width;
        std::int32_t kind;
        bool joins;
    };
    const Case cases[] = {{"line under the main column", 4500, kDocumentEpub, true},
                          {"foot across both columns", 9500, kDocumentEpub, false},
                          {"foot across both columns in a mobi book", 9500, kDocumentMobi, false},
                          {"foot across both columns in a document", 9500, kDocumentDoc, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        page.document.documentKind = c.kind;
        PDFFont font(&page.document);
        PDFObjectDomain* main = AddBlock(page, &font,
                                         {{u"left one", 1000, 2000, 4500}, {u"left two", 1000, 2280, 4500},
                                          {u"left three", 1000, 2560, 4500}});
        AddBlock(page, &font,
                 {{u"right one", 6500, 2000, 4500}, {u"right two", 6500, 2280, 4500}, {u"right three", 6500, 2560, 4500}});
        AddBlock(page, &font, {{u"below", 1000, 2840, c.width}});
        main->SetMainColumn(true);
        page.root.MergeIntoMainColumn();
        // A joined block is freed by the merge, so its fate is read from the main column.
        const std::vector<std::u16string> mainLines = Lines(*main);
        EXPECT_EQ(mainLines.size(), c.joins ? 4u : 3u);
        const bool holdsBelow = std::any_of(mainLines.begin(), mainLines.end(), [](const std::u16string& l) {
            return l.find(u"below") != std::u16string::npos;
        });
        EXPECT_EQ(holdsBelow, c.joins);
    }
}

TEST(MergeBlocks, LastColumnsOfUnruledTablesReadWithTheirRows)
{
    // Unruled tables of three columns with headings between them, as a font's feature list
    // sets them: every cell a block of its own, the samples (a larger size) stacked in
    // their column, the last column set further left in the second table. The first
    // table's last cells stand apart, cut at its rows' gaps; once its first two columns
    // are one block (with the heading below), that block's merge with one last cell would
    // take in the others, and the last column used to be stacked across the tables and
    // read after them.
    struct Case {
        const char* name;
        std::u16string cell;  // the first table's last cells, each followed by its row's number
        bool rowsJoined;      // every row of the first table reads with its last cell
    };
    const Case cases[] = {
        {"cells of words", u"cv43=", true},
        // Leader dots hold no word: no cells of a column.
        {"leader dots", u". . . .", false},
    };
    const MeasuredFont measured;
    ASSERT_NE(measured.Get(), nullptr);
    PDFFont& font = *measured.Get();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        // Every cell, heading and sample a block of its own.
        std::vector<RunSpec> cells = {{u"Eng", 1620, 1380, 360, 240},
                                      {u"Affects: U+014A", 1600, 1600, 1020, 200},
                                      {u"Feature", 1780, 2100, 620, 200},
                                      {u"Sample", 5780, 2100, 620, 200},
                                      {u"Feature setting", 7840, 2100, 1200, 200}};
        const char16_t* names[] = {u"Standard", u"Lowercase style", u"Uppercase style", u"Alt. lowercase style"};
        std::vector<std::u16string> rows;
        for (int i = 0; i < 4; ++i) {
            const std::int32_t y = 2580 + 500 * i;
            const std::u16string cell = c.cell + (c.rowsJoined ? std::u16string(1, char16_t(u'0' + i)) : u"");
            cells.insert(cells.end(), {{names[i], 1780, y, 1200, 200}, {u"N", 5780, y, 200, 280}, {cell, 7840, y, 560, 200}});
            rows.push_back(std::u16string(names[i]) + u" N " + cell);
        }
        cells.insert(cells.end(), {{u"N left hook", 1620, 4720, 1100, 240},
                                   {u"Affects: U+019D", 1600, 5000, 1020, 200},
                                   {u"Feature", 1780, 5480, 620, 200},
                                   {u"Sample", 4940, 5500, 620, 200},
                                   {u"Feature setting", 7420, 5500, 1200, 200},
                                   {u"Standard", 1780, 5960, 760, 200},
                                   {u"N", 4900, 5960, 260, 280},
                                   {u"cv44=0", 7420, 5960, 560, 200},
                                   {u"Lowercase-style", 1800, 6460, 1280, 200},
                                   {u"N", 4900, 6460, 260, 280},
                                   {u"cv44=1", 7420, 6460, 540, 200},
                                   {u"Open-O", 1600, 7140, 780, 240},
                                   {u"Affects: U+0186 U+0254 U+1D10 U+1D53 U+1D97", 1600, 7400, 3040, 200}});
        for (const RunSpec& cell : cells) {
            AddBlock(page, &font, {cell});
        }
        page.root.BuildTextLines(false);
        page.root.MergeBlocks();
        const std::vector<std::u16string> lines = PageLines(page.root);
        for (const std::u16string& row : rows) {
            EXPECT_EQ(std::find(lines.begin(), lines.end(), row) != lines.end(), c.rowsJoined)
                << std::string(row.begin(), row.end());
        }
    }
}
