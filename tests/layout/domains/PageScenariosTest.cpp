// Whole small pages through the first stages of page analysis: regions, wrapped lines,
// the text-line stage and reading order.

#include "layout/domains/LineChaining.h"
#include "layout/domains/PDFObjectDomain.h"
#include "layout/tables/HVLine.h"
#include "tests/layout/LayoutTestPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace layouttest;

namespace {

void RunStages(PDFObjectDomain& root)
{
    root.ChainAdjacentRuns(true);
    root.SplitIntoRegions(kPageWidth, kPageHeight);
    root.UpdateParents();
    root.BreakForeignChains();
    root.WrapLinesInDomains();
    root.BuildTextLines(false);
    root.ChainShapes();
    root.SortReadingOrder();
}

// The lines of each sub-domain, the sub-domains sorted by their first line.
std::vector<std::vector<std::u16string>> DomainLines(const PDFObjectDomain& root)
{
    std::vector<std::vector<std::u16string>> out;
    for (int i = 0; i < root.GetCount(); ++i) {
        const PDFObject* o = root.GetObject(i);
        if (IsLive(o) && o->GetType() == kPDFObjectDomain) {
            out.push_back(Lines(*static_cast<const PDFObjectDomain*>(o)));
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct Scenario {
    const char* name;
    std::function<void(TestPage&)> build;
    std::vector<std::vector<std::u16string>> expected;
};

}  // namespace

TEST(PageScenarios, RegionsLinesAndOrderOfSmallPages)
{
    const Scenario scenarios[] = {
        {"two columns",
         [](TestPage& p) {
             int z = 0;
             for (int line = 0; line < 3; ++line) {
                 const std::int32_t y = 2000 + 280 * line;
                 p.Add(RunSpec{u"Left", 1000, y, 1200, 240, 60, 0, z++});
                 p.Add(RunSpec{u"column", 2260, y, 1800, 240, 60, 0, z++});
                 p.Add(RunSpec{u"Right", 7000, y, 1200, 240, 60, 0, z++});
                 p.Add(RunSpec{u"column", 8260, y, 1800, 240, 60, 0, z++});
             }
         },
         // the 60-twip gaps are full blanks: word spaces
         {{u"Left| |column", u"Left| |column", u"Left| |column"},
          {u"Right| |column", u"Right| |column", u"Right| |column"}}},
        {"heading over a paragraph",
         [](TestPage& p) {
             p.Add(RunSpec{u"Heading", 1000, 1500, 2400, 480, 120, 0, 0});
             p.Add(RunSpec{u"First", 1000, 2400, 1000, 240, 60, 0, 1});
             p.Add(RunSpec{u"line", 2060, 2400, 800, 240, 60, 0, 2});
             p.Add(RunSpec{u"Second", 1000, 2680, 1200, 240, 60, 0, 3});
             p.Add(RunSpec{u"part", 2400, 2680, 600, 240, 60, 0, 5});  // not next in painting order
         },
         {{u"First| |line", u"Second| |part"}, {u"Heading"}}},
        {"rotated text",
         [](TestPage& p) {
             p.Add(RunSpec{u"Do", 5000, 3000, 200, 240, 60, kTextTopToBottom, 0});
             p.Add(RunSpec{u"wn", 5000, 3200, 200, 240, 60, kTextTopToBottom, 1});
         },
         {{u"Do|wn"}}},
        {"underlined text",
         [](TestPage& p) {
             p.Add(RunSpec{u"Total", 1000, 2000, 600, 240, 60, 0, 0});
             p.Add(MakeLine({1000, 2030}, {1600, 2030}, 10, 0, 1));
         },
         {{u"Total"}}},
        {"framed box",
         [](TestPage& p) {
             p.Add(MakeShape(kPaintStroke, {RectSegment({1000, 1000, 5000, 3000})}, 0, 10, 0));
             p.Add(RunSpec{u"Boxed", 1500, 2000, 600, 240, 60, 0, 1});
             p.Add(RunSpec{u"Outside", 1500, 5000, 800, 240, 60, 0, 2});
         },
         {{u"Boxed"}, {u"Outside"}}},
        {"text in three directions",
         [](TestPage& p) {
             p.Add(RunSpec{u"Hel", 1000, 1000, 300, 240, 60, kTextHorizontal, 0});
             p.Add(RunSpec{u"lo", 1300, 1000, 200, 240, 60, kTextHorizontal, 1});
             p.Add(RunSpec{u"Do", 5000, 3000, 200, 240, 60, kTextTopToBottom, 2});
             p.Add(RunSpec{u"wn", 5000, 3200, 200, 240, 60, kTextTopToBottom, 3});
             p.Add(RunSpec{u"U", 8000, 6000, 100, 240, 60, kTextBottomToTop, 4});
             p.Add(RunSpec{u"p", 8000, 5900, 100, 240, 60, kTextBottomToTop, 5});
         },
         {{u"Do|wn"}, {u"Hel|lo"}, {u"U|p"}}},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        TestPage page;
        s.build(page);
        RunStages(page.root);
        EXPECT_EQ(DomainLines(page.root), s.expected);
        // Every line sits in a sub-domain whose parent and root are right.
        for (int i = 0; i < page.root.GetCount(); ++i) {
            const PDFObject* o = page.root.GetObject(i);
            ASSERT_NE(o, nullptr);
            EXPECT_EQ(o->parent, &page.root);
            if (o->GetType() == kPDFObjectDomain) {
                EXPECT_EQ(static_cast<const PDFObjectDomain*>(o)->GetRoot(), &page.root);
            }
            EXPECT_NE(o->GetType(), kPDFTextRun);
        }
    }
}

TEST(PageScenarios, UnderlineRulingLeavesThePage)
{
    TestPage page;
    PDFTextRun* total = page.Add(RunSpec{u"Total", 1000, 2000, 600});
    page.Add(MakeLine({1000, 2030}, {1600, 2030}, 10, 0, 1));
    RunStages(page.root);
    EXPECT_EQ(total->underline, 1);
    EXPECT_EQ(page.root.CountShapes(), 0);
}

TEST(PageScenarios, FramedBoxKeepsItsFourRulings)
{
    TestPage page;
    page.Add(MakeShape(kPaintStroke, {RectSegment({1000, 1000, 5000, 3000})}, 0, 10, 0));
    page.Add(RunSpec{u"Boxed", 1500, 2000, 600, 240, 60, 0, 1});
    RunStages(page.root);
    EXPECT_EQ(layout::CollectHVLines(page.root, {}).size(), 4U);
}

TEST(PageScenarios, AbsurdPageSizeFallsBackToOneDomainPerLine)
{
    TestPage page;
    page.Add(RunSpec{u"one", 1000, 1000, 300, 240, 60, 0, 0});
    page.Add(RunSpec{u"two", 1000, 1280, 300, 240, 60, 0, 1});
    page.root.SplitIntoRegions(2000000000, 2000000000);
    EXPECT_EQ(page.root.CountSubDomains(nullptr), 0);
    page.root.WrapLinesInDomains();
    EXPECT_EQ(page.root.CountSubDomains(nullptr), 2);
}

TEST(PageScenarios, ManyRunsOnOneSpotStayBounded)
{
    // A hostile page: 20,000 runs piled on one point must finish promptly.
    TestPage page;
    for (int i = 0; i < 20000; ++i) {
        page.Add(RunSpec{u"x", 1000, 1000, 0, 240, 60, 0, i});
    }
    RunStages(page.root);
    // Every run is kept, in one domain holding one line: the 20,000 runs in their order.
    EXPECT_EQ(page.root.GetCount(), 1);
    EXPECT_EQ(page.root.CountSubDomains(nullptr), 1);
    const auto lines = DomainLines(page.root);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].size(), 1u);
    std::u16string expected(39999, u'|');  // Lines() marks each run boundary
    for (std::size_t i = 0; i < expected.size(); i += 2)
        expected[i] = u'x';
    EXPECT_TRUE(lines[0][0] == expected) << "a line of " << lines[0][0].size() << " characters";
}

TEST(PageScenarios, MarginNoteUpTheSideDoesNotJoinTheColumns)
{
    // Two columns with a narrow gutter, a note set upwards along the left margin (as
    // government printers stamp their pages) and a running foot that touches it. The note
    // takes no part in the regions: the columns stay apart and no line runs across the
    // gutter.
    TestPage page;
    int z = 0;
    for (int line = 0; line < 4; ++line) {
        const std::int32_t y = 2000 + 280 * line;
        page.Add(RunSpec{u"alpha", 900, y, 3200, 240, 60, kTextHorizontal, z++});
        page.Add(RunSpec{u"beta", 4440, y, 3200, 240, 60, kTextHorizontal, z++});
    }
    page.Add(RunSpec{u"margin note", 400, 15400, 13400, 240, 60, kTextBottomToTop, z++});
    page.Add(RunSpec{u"running foot", 500, 15300, 7300, 240, 60, kTextHorizontal, z++});
    RunStages(page.root);
    int alphaLines = 0;
    int betaLines = 0;
    for (const auto& lines : DomainLines(page.root)) {
        for (const std::u16string& line : lines) {
            const bool alpha = line.find(u"alpha") != std::u16string::npos;
            const bool beta = line.find(u"beta") != std::u16string::npos;
            EXPECT_FALSE(alpha && beta);
            alphaLines += alpha ? 1 : 0;
            betaLines += beta ? 1 : 0;
        }
    }
    EXPECT_EQ(alphaLines, 4);
    EXPECT_EQ(betaLines, 4);
}

TEST(PageScenarios, TurnedLinesThatNoRegionTakesStayWhole)
{
    // Lines set up or down the page margins, their words apart at the spaces as the
    // producer left them, beside a body line. No region takes them, yet each must come
    // out as one line, not one line a word.
    struct Case {
        const char* name;
        std::int32_t direction;
        std::int32_t x;
        std::int32_t start;  // origin of the first word along the page
        int step;            // +1 down the page, -1 up
    };
    const Case cases[] = {
        {"up the left margin", kTextBottomToTop, 400, 15000, -1},
        {"down the right margin", kTextTopToBottom, 11800, 2000, +1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        int z = 0;
        page.Add(RunSpec{u"Body", 1000, 2000, 800, 240, 60, kTextHorizontal, z++});
        std::int32_t at = c.start;
        for (const std::u16string word : {u"jbell", u" ", u"on", u" ", u"DSK"}) {
            const std::int32_t length = static_cast<std::int32_t>(word.size()) * 100;
            page.Add(RunSpec{word, c.x, at, length, 240, 60, c.direction, z++});
            at += c.step * length;
        }
        RunStages(page.root);
        const auto lines = DomainLines(page.root);
        const std::vector<std::vector<std::u16string>> expected = {{u"Body"}, {u"jbell| |on| |DSK"}};
        EXPECT_EQ(lines, expected);
    }
}
