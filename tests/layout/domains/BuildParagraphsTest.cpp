// Paragraphs of a text column: single-line alignments, indents, blank lines and the
// classification of lines against a paragraph box.

#include "layout/domains/Paragraphs.h"

#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/fonts/PDFFont.h"
#include "tests/layout/LayoutTestPages.h"

#include <gtest/gtest.h>

using namespace layouttest;

TEST(ClassifyLineAlignment, EdgesWithinFiftyTwipsAndCentredLines)
{
    const TwipsRect box{1000, 0, 9000, 1000};
    struct Case {
        std::int32_t left;
        std::int32_t right;
        bool l, c, r;
    };
    const Case cases[] = {
        {1050, 5000, true, false, false},
        {3000, 8950, false, false, true},
        {1000, 9000, true, false, true},
        {3000, 7040, false, true, false},
        {3000, 6900, false, false, false},
    };
    for (const Case& c : cases) {
        FLOWING_LINE_DESC d;
        d.left = d.bodyLeft = c.left;
        d.right = d.textRight = c.right;
        const layout::LineAlignment a = layout::ClassifyLineAlignment(d, box);
        EXPECT_EQ(a.left, c.l) << c.left;
        EXPECT_EQ(a.centred, c.c) << c.left;
        EXPECT_EQ(a.right, c.r) << c.left;
    }
}

TEST(BuildParagraphs, SingleLinesTakeTheirAlignmentAndIndents)
{
    TestPage page;
    PDFFont font(&page.document);
    const TwipsRect area{1440, 1440, 10800, 14400};
    auto column = std::make_unique<PDFObjectDomain>();
    column->SetDocument(&page.document);
    struct Line {
        std::u16string text;
        std::int32_t x;
        std::int32_t width;
    };
    // A centred title, a blank line, a right-aligned date and an indented left line.
    const Line lines[] = {
        {u"A Centred Title", 5120, 2000},
        {u" ", 1440, 60},
        {u"12 December", 8800, 2000},
        {u"Indented text", 2440, 3000},
    };
    std::vector<PDFTextRun*> heads;
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        auto run = MakeRun({lines[i].text, lines[i].x, 2000 + 400 * static_cast<std::int32_t>(i), lines[i].width});
        run->font = &font;
        heads.push_back(run.get());
        EXPECT_TRUE(column->AddObject(std::move(run)));
    }
    column->SetRoot(&page.root);
    column->SetPageBox({0, 0, kPageWidth, kPageHeight}, kPageWidth, kPageHeight, 1.0);
    column->SetMainColumn(true);
    column->CreateFlowingLines(area);
    column->DropEmptyRuns();
    page.Add(std::move(column));

    page.root.BuildParagraphs(area, false);
    ASSERT_NE(heads[0]->lineDesc, nullptr);
    EXPECT_EQ(heads[0]->lineDesc->alignment, 1) << "centred";
    EXPECT_EQ(heads[0]->lineDesc->firstLineIndent, 0);
    EXPECT_EQ(heads[2]->lineDesc->alignment, 2) << "right";
    EXPECT_EQ(heads[3]->lineDesc->alignment, 0) << "left";
    EXPECT_EQ(heads[3]->lineDesc->firstLineIndent, 1000);
    EXPECT_EQ(heads[3]->lineDesc->leftIndent, 0);
    // The blank line spans the edges of the paragraphs around it.
    EXPECT_EQ(heads[1]->lineDesc->left, 1440);
    EXPECT_EQ(heads[1]->lineDesc->right, 10800);
}
