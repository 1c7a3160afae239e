// Text columns, drop capitals, the main column and block merging on hand-built pages.

#include "layout/domains/ColumnPasses.h"

#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/fonts/PDFFont.h"
#include "tests/layout/LayoutTestPages.h"

#include <gtest/gtest.h>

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
        }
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
            run->metricsBox = QuadFromRect({glyphs.left, run->originY - 160, glyphs.right, run->originY + 38});
            run->hasMetricsBox = 1;
        }
        EXPECT_EQ(block->IsTextColumn(), c.column);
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

TEST(MarkMainColumn, LeftColumnWinsWhenNearlyAsLarge)
{
    struct Case {
        int leftChars;
        int rightChars;
        bool leftWins;
    };
    const Case cases[] = {{850, 1000, true}, {790, 1000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leftChars);
        TestPage page;
        PDFFont font(&page.document);
        PDFObjectDomain* left = AddBlock(page, &font, {{std::u16string(static_cast<std::size_t>(c.leftChars), u'a'), 1000, 2000, 4000}});
        PDFObjectDomain* right = AddBlock(page, &font, {{std::u16string(static_cast<std::size_t>(c.rightChars), u'b'), 6500, 2000, 4000}});
        page.root.MarkMainColumn();
        EXPECT_EQ(left->IsMainColumn(), c.leftWins);
        EXPECT_EQ(right->IsMainColumn(), !c.leftWins);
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
