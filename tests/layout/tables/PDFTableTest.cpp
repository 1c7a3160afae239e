#include "layout/tables/PDFTable.h"

#include "layout/domains/PDFObjectDomain.h"
#include "layout/tables/TableDetection.h"
#include "pdfmodel/objects/PDFImage.h"
#include "pdfmodel/objects/PDFShape.h"
#include "pdfmodel/objects/PDFTextRun.h"
#include "tests/layout/MeasuredText.h"
#include "writers/MSWordRecords.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

using namespace layouttest;

namespace {

layout::HVLine Bar(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height,
                   std::int32_t colour = 0)
{
    layout::HVLine l;
    l.left = left;
    l.top = top;
    l.width = width;
    l.height = height;
    l.color = colour;
    return l;
}

// Rows of the given cell counts, each cell 1000 x 400 with all four borders.
void Fill(PDFTable& t, const std::vector<int>& counts)
{
    for (int r = 0; r < static_cast<int>(counts.size()); ++r) {
        for (int k = 0; k < counts[static_cast<std::size_t>(r)]; ++k) {
            t.AddCell(r, k);
            const std::int32_t x = 1000 + k * 1000;
            const std::int32_t y = 1000 + r * 400;
            t.SetCellLeftBorder(Bar(x, y, 10, 400));
            t.SetCellTopBorder(Bar(x, y, 1000, 10));
            t.SetCellRightBorder(Bar(x + 1000, y, 10, 400));
            t.SetCellBottomBorder(Bar(x, y + 400, 1000, 10));
            t.SetCellGridRow(r);
            t.SetCellGridColumn(k);
        }
    }
}

// A stroked ruled grid on the page with one measured word in each cell.
void RuledGrid(TestPage& page, const MeasuredFont& font, int rows, int columns, bool withText = true,
               int linesPerCell = 1)
{
    const std::int32_t x0 = 1440;
    const std::int32_t y0 = 2000;
    const std::int32_t w = 1800;
    const std::int32_t h = 400 * linesPerCell;
    for (int r = 0; r <= rows; ++r) {
        page.Add(MakeLine({x0, y0 + r * h}, {x0 + columns * w, y0 + r * h}, 10, 0, 10 + r));
    }
    for (int c = 0; c <= columns; ++c) {
        page.Add(MakeLine({x0 + c * w, y0}, {x0 + c * w, y0 + rows * h}, 10, 0, 100 + c));
    }
    if (!withText) {
        return;
    }
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const std::u16string word = u"R" + std::u16string(1, static_cast<char16_t>(u'0' + r)) + u"C" +
                                        std::u16string(1, static_cast<char16_t>(u'0' + c));
            for (int k = 0; k < linesPerCell; ++k) {
                AddMeasuredLine(page.root, font, word + (k > 0 ? u"L" + std::u16string(1, static_cast<char16_t>(u'0' + k)) : u""),
                                x0 + c * w + 100, y0 + r * h + 280 + k * 400);
            }
        }
    }
}

PDFTable* FirstTable(PDFObjectDomain& d)
{
    for (int i = 0; i < d.GetCount(); ++i) {
        PDFObject* o = d.GetObject(i);
        if (IsLive(o) && o->GetType() == kPDFTable) {
            return static_cast<PDFTable*>(o);
        }
    }
    return nullptr;
}

std::u16string CellText(PDFTable& t, int r, int c)
{
    std::u16string text;
    if (t.SelectCell(r, c) < 0) {
        return u"<none>";
    }
    PDFObjectDomain* d = t.GetCellDomain();
    for (int i = 0; i < d->GetCount(); ++i) {
        if (auto* run = dynamic_cast<PDFTextRun*>(d->GetObject(i)); run != nullptr && IsLive(run)) {
            text += run->text;
        }
    }
    return text;
}

}  // namespace

TEST(PDFTable, ConsistencyRules)
{
    struct Case {
        const char* name;
        std::vector<int> counts;
        bool consistent;
    };
    const Case cases[] = {
        {"3 x 3", {3, 3, 3}, true},
        {"rows of 3 and 4 cells", {3, 4}, false},
        {"first row of 64 cells", {64, 64}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PDFTable t;
        Fill(t, c.counts);
        EXPECT_EQ(t.IsConsistent(), c.consistent);
    }
    PDFTable span;
    Fill(span, {3, 3});
    span.SelectCell(0, 2);
    span.SetCellColSpan(2);
    EXPECT_FALSE(span.IsConsistent());
}

TEST(PDFTable, BoundsOriginAndBorders)
{
    PDFTable none;
    none.AddCell(0, 0);
    std::int32_t l = 0, t = 0, r = 0, b = 0;
    EXPECT_FALSE(none.GetBounds(&l, &t, &r, &b));

    PDFTable table;
    Fill(table, {2, 2});
    ASSERT_TRUE(table.GetBounds(&l, &t, &r, &b));
    EXPECT_EQ(l, 1000);
    EXPECT_EQ(t, 1000);
    EXPECT_EQ(r, 3010);
    EXPECT_EQ(b, 1810);
    std::int32_t x = 0, y = 0;
    ASSERT_TRUE(table.GetOrigin(&x, &y));
    EXPECT_EQ(x, 1000);
    EXPECT_EQ(y, 1000);

    CTableCell cell(0, 0, nullptr);
    cell.SetTopBorder(Bar(0, 100, 10, 600));
    cell.SetBottomBorder(Bar(0, 600, 100, 10));
    EXPECT_EQ(cell.top.height, 470);
}

TEST(PDFTable, MergedCellsOfARowSpan)
{
    PDFTable t;
    Fill(t, {2, 2});
    t.SelectCell(0, 0);
    t.SetCellRowSpan(2);
    t.MarkMergedCells();
    t.SelectCell(1, 0);
    MSWordTableCell desc;
    ASSERT_TRUE(t.GetCellDesc(&desc));
    EXPECT_TRUE(desc.mergedContinuation);
    EXPECT_EQ(desc.columnSpan, 1);
    t.SelectCell(1, 1);
    ASSERT_TRUE(t.GetCellDesc(&desc));
    EXPECT_FALSE(desc.mergedContinuation);
}

TEST(TableStage, RuledGridWithTextBecomesATableWithCellContents)
{
    MeasuredFont font;
    ASSERT_NE(font.Get(), nullptr);
    TestPage page;
    RuledGrid(page, font, 3, 4);
    EXPECT_TRUE(layout::DetectTablesAndTextBoxes(page.root));
    PDFTable* table = FirstTable(page.root);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetRowCount(), 3);
    EXPECT_EQ(table->GetUniformColumnCount(), 4);
    EXPECT_EQ(CellText(*table, 0, 0), u"R0C0");
    EXPECT_EQ(CellText(*table, 2, 3), u"R2C3");
    EXPECT_EQ(CellText(*table, 1, 2), u"R1C2");
    // The rulings were consumed with the table.
    EXPECT_EQ(page.root.CountShapes(), 0);
}

// Small dots beside the words go with the table as noise, and the grid lines go with it
// once: none of the table's borders is left on the page to be drawn again.
TEST(TableStage, NoiseBesideTheGridLeavesOneSetOfBorders)
{
    MeasuredFont font;
    ASSERT_NE(font.Get(), nullptr);
    TestPage page;
    // Dots painted first, so that their ids come before the rulings'.
    for (int k = 0; k < 12; ++k) {
        const std::int32_t x = 1440 + (k % 3) * 1800 + 1500;
        const std::int32_t y = 2000 + (k / 3 % 3) * 400 + 100 + (k / 9) * 150;
        page.Add(MakeShape(kPaintFill, {RectSegment({x, y, x + 10, y + 10})}, 0, 0, k));
    }
    RuledGrid(page, font, 3, 3);
    ASSERT_TRUE(layout::DetectTablesAndTextBoxes(page.root));
    PDFTable* table = FirstTable(page.root);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetRowCount(), 3);
    EXPECT_EQ(table->GetUniformColumnCount(), 3);
    EXPECT_EQ(page.root.CountShapes(), 0);
}

TEST(TableStage, RulingCountLimitsAndEmptyTablesFallBack)
{
    MeasuredFont font;
    {
        // 3 + 4 = 7 rulings: the detector does not run.
        TestPage page;
        RuledGrid(page, font, 2, 3);
        EXPECT_EQ(layout::CollectHVLinesFromPathsForNewTable(page.root), 0);
        EXPECT_EQ(FirstTable(page.root), nullptr);
    }
    {
        // 8 rulings, no text: the detector's table holds fewer than 6 characters and the
        // page keeps its lines.
        TestPage page;
        RuledGrid(page, font, 3, 3, false);
        EXPECT_EQ(layout::CollectHVLinesFromPathsForNewTable(page.root), 0);
        EXPECT_EQ(FirstTable(page.root), nullptr);
        EXPECT_EQ(page.root.CountShapes(), 8);
    }
}

TEST(TableStage, CellFillFromTheBoxPaintedUnderIt)
{
    MeasuredFont font;
    TestPage page;
    // A grey box under the first cell, painted before the rulings.
    page.Add(MakeShape(kPaintFill, {RectSegment({1445, 2005, 3235, 2395})}, 0xC0C0C0, 0, 1));
    RuledGrid(page, font, 3, 3);
    ASSERT_TRUE(layout::DetectTablesAndTextBoxes(page.root));
    PDFTable* table = FirstTable(page.root);
    ASSERT_NE(table, nullptr);
    table->SelectCell(0, 0);
    MSWordTableCell desc;
    ASSERT_TRUE(table->GetCellDesc(&desc));
    EXPECT_EQ(desc.shading, 0xC0C0C0);
    table->SelectCell(0, 1);
    ASSERT_TRUE(table->GetCellDesc(&desc));
    EXPECT_EQ(desc.shading, kColorNone);
}

TEST(TableStage, TensOfThousandsOfRulingsSkipTheDetector)
{
    TestPage page;
    for (int i = 0; i < 12000; ++i) {
        const std::int32_t y = 100 + (i % 120) * 120;
        const std::int32_t x = 100 + (i / 120) * 110;
        page.Add(MakeLine({x, y}, {x + 100, y}, 5, 0, i));
    }
    EXPECT_EQ(layout::CollectHVLinesFromPathsForNewTable(page.root), 0);
}

TEST(TableStage, StrokeOrderTableIsReadRowByRow)
{
    // A 2 x 2 table as a word processor paints it: joints as small boxes, bars between,
    // the top border, the row sides, a separator, and the last row with its bottom.
    const std::int32_t x[] = {1000, 3000, 5000};
    const std::int32_t y[] = {1000, 1600, 2200};
    const auto J = [](std::int32_t px, std::int32_t py) { return Bar(px, py, 10, 10); };
    const auto H = [](std::int32_t py, std::int32_t xa, std::int32_t xb) { return Bar(xa + 10, py, xb - xa - 10, 10); };
    const auto V = [](std::int32_t px, std::int32_t ya, std::int32_t yb) { return Bar(px, ya + 10, 10, yb - ya - 10); };
    struct Case {
        const char* name;
        bool withSeparatorJoints;
        bool built;
    };
    for (const Case c : {Case{"whole sequence", true, true}, Case{"separator without joints", false, false}}) {
        SCOPED_TRACE(c.name);
        layout::HVLineList lines = {J(x[0], y[0]), J(x[0], y[0]), H(y[0], x[0], x[1]), J(x[1], y[0]),
                                    H(y[0], x[1], x[2]), J(x[2], y[0]), J(x[2], y[0]),
                                    V(x[0], y[0], y[1]), V(x[1], y[0], y[1]), V(x[2], y[0], y[1])};
        if (c.withSeparatorJoints) {
            for (const layout::HVLine& l : {J(x[0], y[1]), H(y[1], x[0], x[1]), J(x[1], y[1]), H(y[1], x[1], x[2]),
                                             J(x[2], y[1])}) {
                lines.push_back(l);
            }
        } else {
            lines.push_back(H(y[1], x[0], x[1]));
        }
        for (const layout::HVLine& l : {V(x[0], y[1], y[2]), J(x[0], y[2]), J(x[0], y[2]), H(y[2], x[0], x[1]),
                                         V(x[1], y[1], y[2]), H(y[2], x[1], x[2]), V(x[2], y[1], y[2]),
                                         J(x[2], y[2]), J(x[2], y[2])}) {
            lines.push_back(l);
        }
        for (std::size_t i = 0; i < lines.size(); ++i) {
            lines[i].id = static_cast<std::int32_t>(i);
        }
        TestPage page;
        EXPECT_EQ(layout::BuildMWordTable(page.root, lines, 0), c.built);
        PDFTable* table = FirstTable(page.root);
        EXPECT_EQ(table != nullptr, c.built);
        if (table != nullptr) {
            EXPECT_EQ(table->GetRowCount(), 2);
            EXPECT_EQ(table->GetUniformColumnCount(), 2);
        }
    }
    // A single joint box cannot start a table.
    layout::HVLineList single = {J(x[0], y[0]), H(y[0], x[0], x[1])};
    TestPage page;
    EXPECT_FALSE(layout::BuildMWordTable(page.root, single, 0));
}

TEST(TableStage, BandsOfUnruledLinesBecomeRowsAndEachPageGetsItsPart)
{
    MeasuredFont font;
    // Two pages of one table broken at the page edge: each page's part is a table of its
    // own; rules every three lines give three rows per ruled band.
    for (const int rows : {2, 1}) {
        SCOPED_TRACE(rows);
        TestPage page;
        RuledGrid(page, font, rows, 5, true, 3);
        ASSERT_TRUE(layout::DetectTablesAndTextBoxes(page.root));
        PDFTable* table = FirstTable(page.root);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->GetRowCount(), rows * 3);
        EXPECT_EQ(table->GetUniformColumnCount(), 5);
        EXPECT_EQ(CellText(*table, 1, 2), u"R0C2L1");
        EXPECT_EQ(CellText(*table, 2, 0), u"R0C0L2");
        // Inner sub-rows have no rule above them.
        table->SelectCell(1, 0);
        MSWordTableCell desc;
        ASSERT_TRUE(table->GetCellDesc(&desc));
        EXPECT_FALSE(desc.hasBorder[MSWordTableCell::kTop]);
        EXPECT_TRUE(desc.hasBorder[MSWordTableCell::kLeft]);
    }
}

TEST(TableStage, ThousandsOfFramedBoxesEndInBoundedRounds)
{
    MeasuredFont font;
    TestPage page;
    // 20 x 25 small framed boxes, each around one word: each round of the text-box stage
    // takes one, and the stage ends with every box framed.
    int z = 0;
    for (int row = 0; row < 25; ++row) {
        for (int col = 0; col < 20; ++col) {
            const std::int32_t x = 100 + col * 300;
            const std::int32_t y = 100 + row * 300;
            page.Add(MakeShape(kPaintStroke, {RectSegment({x, y, x + 250, y + 250})}, 0, 10, z++));
            AddMeasuredLine(page.root, font, u"ab", x + 30, y + 180);
        }
    }
    EXPECT_TRUE(layout::DetectTablesAndTextBoxes(page.root));
    EXPECT_EQ(page.root.CountFramedSubDomains(), 500);
}

TEST(TableStage, FramedTextBoxNeedsTwoHundredTwips)
{
    MeasuredFont font;
    struct Case {
        std::int32_t side;
        int framed;
    };
    // A 4-twip stroke: the outer box is the path plus 2 twips on every side.
    for (const Case c : {Case{195, 0}, Case{196, 1}, Case{1200, 1}}) {
        SCOPED_TRACE(c.side);
        TestPage page;
        page.Add(MakeShape(kPaintStroke, {RectSegment({2000, 2000, 2000 + c.side, 2000 + c.side})}, 0, 4, 1));
        AddMeasuredLine(page.root, font, u"x", 2040, 2000 + c.side / 2 + 30, 0, 80);
        layout::DetectTablesAndTextBoxes(page.root);
        EXPECT_EQ(page.root.CountFramedSubDomains(), c.framed);
        if (c.framed > 0) {
            EXPECT_EQ(page.root.CountShapes(), 0);  // the frame became the box's border
        }
    }
}

// The kind is a tag each constructor sets: a table is a domain underneath, yet it and its
// clone must report a table, and only a text run counts as one.
TEST(PDFTable, EveryKindAndItsCloneReportTheirOwnType)
{
    PDFObjectDomain domain;
    PDFTable table;
    PDFTextRun run;
    PDFShape shape;
    PDFImage image;
    const std::vector<std::pair<const PDFObject*, PDFObjectType>> cases{
        {&domain, kPDFObjectDomain}, {&table, kPDFTable}, {&run, kPDFTextRun}, {&shape, kPDFShape}, {&image, kPDFImage}};
    for (const auto& [object, type] : cases) {
        EXPECT_EQ(object->GetType(), type);
        EXPECT_EQ(object->IsTextRun(), type == kPDFTextRun);
    }
    for (const PDFObject* object : {static_cast<const PDFObject*>(&domain), static_cast<const PDFObject*>(&table),
                                    static_cast<const PDFObject*>(&run)}) {
        const std::unique_ptr<PDFObject> copy = object->Clone();
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetType(), object->GetType());
    }
    EXPECT_TRUE(IsDomainKind(&table));
    EXPECT_TRUE(IsDomainKind(&domain));
    EXPECT_FALSE(IsDomainKind(&run));
}

// Each cell takes what lies in it: objects wholly inside on the first pass, text with half
// its box inside on the second, in list order; a flat object on a cell's inside counts as
// a twip high, and an object outside every cell stays with the table.
TEST(PDFTable, CellsCollectTheObjectsInsideThem)
{
    TestPage page;
    PDFTable table;
    table.SetDocument(&page.document);
    table.SetPageBox(TwipsRect{0, 0, kPageWidth, kPageHeight}, kPageWidth, kPageHeight, 1.0);
    Fill(table, {2, 2});  // cells 1000 x 400 from (1000, 1000)
    const auto addRun = [&table](std::int32_t x, std::int32_t y, std::int32_t width) {
        auto run = MakeRun(RunSpec{u"w", x, y, width});
        PDFTextRun* raw = run.get();
        EXPECT_TRUE(table.AddObject(std::move(run)));
        return raw;
    };
    PDFTextRun* inFirst = addRun(1200, 1250, 300);
    PDFTextRun* straddling = addRun(1900, 1250, 300);  // two thirds in the second cell
    auto flat = std::make_unique<PDFImage>();
    flat->quad = {TwipsPoint{2200, 1700}, TwipsPoint{2600, 1700}, TwipsPoint{2600, 1700}, TwipsPoint{2200, 1700}};
    flat->zOrder = 1;  // above the default limit, which keeps objects never given a place
    PDFImage* flatImage = flat.get();
    ASSERT_TRUE(table.AddObject(std::move(flat)));
    PDFTextRun* lastCell = addRun(2300, 1650, 200);
    PDFTextRun* secondInFirst = addRun(1500, 1300, 200);
    PDFTextRun* outside = addRun(6000, 6000, 200);

    table.CollectCellContents();

    const auto contents = [&table](int row, int column) {
        std::vector<PDFObject*> objects;
        const PDFObjectDomain* cell = table.CellAt(table.FindCell(row, column))->GetDomain();
        for (int i = 0; i < cell->GetCount(); ++i) {
            objects.push_back(cell->GetObject(i));
        }
        return objects;
    };
    EXPECT_EQ(contents(0, 0), (std::vector<PDFObject*>{inFirst, secondInFirst}));
    EXPECT_EQ(contents(0, 1), (std::vector<PDFObject*>{straddling}));
    EXPECT_EQ(contents(1, 0), std::vector<PDFObject*>{});
    EXPECT_EQ(contents(1, 1), (std::vector<PDFObject*>{flatImage, lastCell}));
    ASSERT_EQ(table.GetCount(), 1);
    EXPECT_EQ(table.GetObject(0), outside);
}

// A row where a vertical merge starts is as tall as the PDF shows that row, not as the
// merged block.
TEST(PDFTable, RowHeightLeavesOutTheBlockOfAVerticalMerge)
{
    struct Case {
        const char* name;
        bool otherCellsSpanToo;
        std::int32_t height;
    };
    for (const Case c : {Case{"one cell spans", false, 400}, Case{"every cell spans", true, 400}}) {
        SCOPED_TRACE(c.name);
        PDFTable t;
        Fill(t, {2, 2, 2});
        for (int k = 0; k < (c.otherCellsSpanToo ? 2 : 1); ++k) {
            // The first row's cell reaches down over the second row.
            t.SelectCell(0, k);
            t.SetCellRowSpan(2);
            const std::int32_t x = 1000 + k * 1000;
            t.SetCellLeftBorder(Bar(x, 1000, 10, 800));
            t.SetCellRightBorder(Bar(x + 1000, 1000, 10, 800));
            t.SetCellBottomBorder(Bar(x, 1800, 1000, 10));
        }
        EXPECT_EQ(t.GetRowHeight(0), c.height);
        EXPECT_EQ(t.GetRowHeight(2), 400);
    }
}
