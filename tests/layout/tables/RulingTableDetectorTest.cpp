/*
 * Checks how drawn rulings, rectangles in twips with a colour and source ids, end up as tables,
 * rejected regions or dropped noise. Whole-pipeline tests build a lattice with Steps and Rulings,
 * pass it to Detect on a fresh detector and read the outcome from GetResults, often through
 * TablesOf. Stage tests fill Horizontals and Verticals directly, or hand vectors to the static
 * helpers, and so skip the stages before. BuildTableGrid is tested on hand-made cells without
 * rulings. Many cases come in pairs one twip or one unit of area apart, so a changed tolerance in
 * the detector makes one of the pair fail.
 */
#include "layout/tables/RulingTableDetector.h"

#include <gtest/gtest.h>

#include <algorithm>


using layout::DetectedTable;
using layout::RulingLine;
using layout::RulingTableDetector;

namespace {

// In twips, 1440 to the inch, this is a page of 8.5 by 11 inches.
constexpr std::int32_t kPageW = 12240;
constexpr std::int32_t kPageH = 15840;

// One grey value fills the three colour channels, so the default 0 is black and 255 is white. The
// ruling starts with a single id; merging stages may later give it several.
RulingLine Rule(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, std::int32_t id,
                std::int32_t grey = 0)
{
    RulingLine l;
    l.left = left;
    l.top = top;
    l.right = right;
    l.bottom = bottom;
    l.red = l.green = l.blue = grey;
    l.ids = {id};
    return l;
}

// Horizontal rulings at `ys` from the first to the last x, vertical ones at `xs` from the
// first to the last y, 10 twips thick.
struct Grid {
    // Both lists must be non-empty and ascending: Rulings takes front() and back() as the outer
    // edges of the lattice.
    std::vector<std::int32_t> xs;
    std::vector<std::int32_t> ys;
    std::int32_t verticalInset = 0;  // verticals stop this short of the outer rulings
};

// Ids count up from 0, horizontals first and then verticals, and equal the index in the result.
// Four ys and four xs give ids 0 to 3 for the horizontals and 4 to 7 for the verticals. Tests that
// pick r[1] as the second horizontal depend on this order.
std::vector<RulingLine> Rulings(const Grid& g)
{
    std::vector<RulingLine> out;
    std::int32_t id = 0;
    for (std::int32_t y : g.ys) {
        // The extra 10 twips cover the thickness of the last vertical: with the last x at 4000 the
        // horizontal ends at 4010, flush with that vertical's right side.
        out.push_back(Rule(g.xs.front(), y, g.xs.back() + 10, y + 10, id++));
    }
    for (std::int32_t x : g.xs) {
        // The inset is taken off both ends. With ys from 2000 to 3200 and an inset of 20 the
        // vertical runs from 2020 to 3190, which leaves 10 twips blank below the top ruling and 10
        // above the bottom one.
        out.push_back(Rule(x, g.ys.front() + g.verticalInset, x + 10, g.ys.back() + 10 - g.verticalInset, id++));
    }
    return out;
}

// Gives n edge positions and therefore n - 1 cells: Steps(1000, 1000, 4) is 1000, 2000, 3000,
// 4000, or three columns.
std::vector<std::int32_t> Steps(std::int32_t from, std::int32_t step, int n)
{
    std::vector<std::int32_t> v;
    for (int i = 0; i < n; ++i) {
        v.push_back(from + i * step);
    }
    return v;
}

layout::RulingCell Cell(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    layout::RulingCell c;
    c.left = left;
    c.top = top;
    c.right = right;
    c.bottom = bottom;
    return c;
}

// The count covers each accepted table, but rows and columns describe just the last one, so they
// are meaningful when a single table is expected.
struct Shape {
    int tables = 0;
    std::size_t rows = 0;
    std::size_t columns = 0;
};

Shape TablesOf(const std::vector<DetectedTable>& results)
{
    Shape s;
    for (const DetectedTable& r : results) {
        // Results can also hold regions that were looked at and refused; these must not count as
        // tables.
        if (r.status != layout::kDetectedTable) {
            continue;
        }
        ++s.tables;
        // With spans the regular grid is the one to measure: it keeps a place for covered cells,
        // so its first row has as many cells as the table has columns, even under a header that
        // spans them.
        const layout::TableGrid& g = r.hasSpans ? *r.regularGrid : *r.grid;
        s.rows = g.rows.size();
        s.columns = g.rows.empty() ? 0 : g.rows.front().cells.size();
    }
    return s;
}

}  // namespace

// Runs each ruling set through the whole detector and compares the number of tables and, where one
// is expected, its size.
TEST(RulingTableDetector, RulingSetsGiveTheirTables)
{
    struct Case {
        const char* name;
        std::vector<RulingLine> rulings;
        int tables;
        std::size_t rows;
        std::size_t columns;
    };
    std::vector<Case> cases;
    const Grid three{Steps(1000, 1000, 4), Steps(2000, 400, 4)};
    cases.push_back({"crossing 3 x 3", Rulings(three), 1, 3, 3});
    Grid touching = three;
    touching.verticalInset = 20;  // verticals stop 20 twips short: still within reach
    cases.push_back({"touching within tolerance", Rulings(touching), 1, 3, 3});
    {
        std::vector<RulingLine> doubled = Rulings(three);
        std::int32_t id = 100;
        for (std::int32_t y : three.ys) {
            // The second stroke starts 10 twips below the end of the first. The pair must act as
            // one border; read as two, it would add a thin row at each line.
            doubled.push_back(Rule(1000, y + 20, 4010, y + 30, id++));
        }
        cases.push_back({"doubled horizontals", doubled, 1, 3, 3});
    }
    {
        // Each horizontal drawn as three pieces with 30-twip gaps.
        std::vector<RulingLine> pieces;
        std::int32_t id = 0;
        for (std::int32_t y : three.ys) {
            pieces.push_back(Rule(1000, y, 2000, y + 10, id++));
            pieces.push_back(Rule(2030, y, 3000, y + 10, id++));
            pieces.push_back(Rule(3030, y, 4010, y + 10, id++));
        }
        // The inner verticals at 2000 and 3000 stand in the gaps, touching the end of one piece
        // and 20 twips short of the next, so the corners there have to be found in spite of the
        // break.
        for (std::int32_t x : three.xs) {
            pieces.push_back(Rule(x, 2000, x + 10, 3210, id++));
        }
        cases.push_back({"pieces with gaps", pieces, 1, 3, 3});
    }
    {
        std::vector<RulingLine> only;
        std::int32_t id = 0;
        for (std::int32_t y : three.ys) {
            only.push_back(Rule(1000, y, 4010, y + 10, id++));
        }
        // Without verticals there are no corners to close a cell, so no table may come out however
        // regular the lines are.
        cases.push_back({"horizontals only", only, 0, 0, 0});
    }
    cases.push_back({"cells of 128 twips", Rulings({Steps(1000, 128, 4), Steps(2000, 128, 4)}), 0, 0, 0});
    // The columns are the same as in the accepted 3 x 3 case, so the row distance alone causes the
    // refusal.
    cases.push_back({"rows 169 twips apart", Rulings({Steps(1000, 1000, 4), Steps(2000, 169, 4)}), 0, 0, 0});
    cases.push_back({"one row", Rulings({Steps(1000, 1000, 4), Steps(2000, 400, 2)}), 1, 1, 3});
    cases.push_back({"one column", Rulings({Steps(1000, 2000, 2), Steps(2000, 400, 5)}), 1, 4, 1});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new detector for each case keeps rulings and dropped ids of one set from reaching the
        // next.
        RulingTableDetector detector;
        detector.Detect(c.rulings, kPageW, kPageH, 1.0);
        const Shape s = TablesOf(detector.GetResults());
        EXPECT_EQ(s.tables, c.tables);
        // The zeros given for refused sets are only fillers; a size is compared when a table is
        // expected.
        if (c.tables > 0) {
            EXPECT_EQ(s.rows, c.rows);
            EXPECT_EQ(s.columns, c.columns);
        }
    }
}

TEST(RulingTableDetector, HeaderRowAcrossAllColumnsIsOneSpanningCell)
{
    // Outer verticals run the whole height; inner ones start below the header row.
    std::vector<RulingLine> r;
    std::int32_t id = 0;
    for (std::int32_t y : {2000, 2400, 2800, 3200}) {
        r.push_back(Rule(1000, y, 4010, y + 10, id++));
    }
    r.push_back(Rule(1000, 2000, 1010, 3210, id++));
    r.push_back(Rule(4000, 2000, 4010, 3210, id++));
    // Starting at 2400 rather than 2000 leaves the band from 2000 to 2400 without inner borders,
    // which is what makes the first row a single cell.
    r.push_back(Rule(2000, 2400, 2010, 3210, id++));
    r.push_back(Rule(3000, 2400, 3010, 3210, id++));
    RulingTableDetector detector;
    ASSERT_TRUE(detector.Detect(r, kPageW, kPageH, 1.0));
    const std::vector<DetectedTable> results = detector.GetResults();
    ASSERT_EQ(results.size(), 1U);
    const DetectedTable& t = results[0];
    ASSERT_EQ(t.status, layout::kDetectedTable);
    // Span handling has to be reported here, because readers such as TablesOf choose between the
    // two grids by this flag.
    EXPECT_EQ(t.hasSpans, 1);
    ASSERT_TRUE(t.regularGrid);
    ASSERT_EQ(t.regularGrid->rows.size(), 3U);
    // The header row still has three entries: the first carries the span of 3 and the other two
    // are marked covered, so column indexes agree with the rows below.
    const layout::GridRow& header = t.regularGrid->rows[0];
    ASSERT_EQ(header.cells.size(), 3U);
    EXPECT_EQ(header.cells[0].columnSpan, 3);
    EXPECT_EQ(header.cells[1].covered, 1);
    EXPECT_EQ(header.cells[2].covered, 1);
    // Every source ruling went into the table.
    EXPECT_EQ(t.consumedIds.size(), r.size());
}

// The first grid ends at 2810 and the second starts at 6000, on the same columns. The blank band
// has to separate them although their verticals line up.
TEST(RulingTableDetector, TwoGridsWithABlankBandBetweenAreTwoTables)
{
    std::vector<RulingLine> r = Rulings({Steps(1000, 1000, 3), Steps(2000, 400, 3)});
    for (RulingLine l : Rulings({Steps(1000, 1000, 3), Steps(6000, 400, 3)})) {
        // Rulings numbers from 0 on each call, so the second grid is moved to ids 100 to 105 to
        // keep ids unique within the page.
        l.ids = {l.ids[0] + 100};
        r.push_back(l);
    }
    RulingTableDetector detector;
    detector.Detect(r, kPageW, kPageH, 1.0);
    EXPECT_EQ(TablesOf(detector.GetResults()).tables, 2);
}

TEST(RulingTableDetector, ColourLimitAndWhiteChoice)
{
    std::vector<RulingLine> many;
    for (int i = 0; i < 61; ++i) {
        RulingLine l = Rule(1000, 1000 + i * 200, 4000, 1010 + i * 200, i);
        // Only red changes, from 0 to 60, which makes 61 distinct colours. Detect has to refuse
        // such a set and leave the results empty.
        l.red = i;
        many.push_back(l);
    }
    RulingTableDetector detector;
    EXPECT_FALSE(detector.Detect(many, kPageW, kPageH, 1.0));
    EXPECT_TRUE(detector.GetResults().empty());

    // One white square of 10 x 10 twips stands against five black rulings 500 twips long. The
    // white one is what remains, so the choice goes neither by number nor by area.
    std::vector<RulingLine> mixed{Rule(0, 0, 10, 10, 1, 255)};
    for (int i = 0; i < 5; ++i) {
        mixed.push_back(Rule(0, 100 * i, 500, 100 * i + 10, 10 + i));
    }
    RulingTableDetector::ChooseWhiteOrColoured(mixed);
    ASSERT_EQ(mixed.size(), 1U);
    EXPECT_EQ(mixed[0].red, 255);
}

TEST(RulingTableDetector, MergingJoinsPiecesAcrossSmallGapsOnly)
{
    struct Case {
        std::int32_t gap;
        std::size_t rulings;
    };
    for (const Case c : {Case{39, 1}, Case{100, 2}}) {
        SCOPED_TRACE(c.gap);
        RulingTableDetector d;
        // The accessor returns the detector's own list, so assigning to it sets up the stage
        // without Detect. With a gap of 39 the second piece starts at 2039 and joins; with 100 it
        // starts at 2100 and stays apart.
        d.Horizontals() = {Rule(1000, 1000, 2000, 1010, 1), Rule(2000 + c.gap, 1000, 3000, 1010, 2)};
        d.MergeHorizontalSegments();
        EXPECT_EQ(d.Horizontals().size(), c.rulings);
    }
    // Three equal strokes side by side fuse into one vertical ruling.
    RulingTableDetector d;
    // Each stroke begins where the one before ends, at 1010 and 1020. The fused ruling has to
    // reach 1030, the right side of the last stroke, so its thickness grows from 10 to 30.
    d.Verticals() = {Rule(1000, 0, 1010, 900, 1), Rule(1010, 0, 1020, 900, 2), Rule(1020, 0, 1030, 900, 3)};
    d.FuseParallelDuplicates();
    ASSERT_EQ(d.Verticals().size(), 1U);
    EXPECT_EQ(d.Verticals()[0].right, 1030);
}

// Large or awkward sets have to run to the end and leave each result with a decided, non-zero
// status. Which tables are found is left open.
TEST(RulingTableDetector, DegenerateAndHostileSetsGiveDefinedResults)
{
    // A thousand columns in one row.
    std::vector<RulingLine> wide = Rulings({Steps(100, 10, 1001), Steps(2000, 400, 2)});
    // Near-miss rulings: verticals stopping 200 twips short of every horizontal.
    std::vector<RulingLine> nearMiss;
    std::int32_t id = 0;
    for (int i = 0; i < 40; ++i) {
        nearMiss.push_back(Rule(1000, 1000 + i * 300, 9000, 1010 + i * 300, id++));
    }
    for (int i = 0; i < 40; ++i) {
        // Each vertical floats inside one band. Between the horizontals at 1000 and 1300 it runs
        // from 1060 to 1240, 50 twips below the upper one and 60 above the lower. Forty
        // horizontals enclose 39 bands, so the modulus brings the last vertical back to the first
        // band.
        nearMiss.push_back(Rule(1000 + i * 200, 1000 + 300 * (i % 39) + 60, 1010 + i * 200, 1000 + 300 * (i % 39) + 240,
                                id++));
    }
    // A dense lattice of 2,500 rulings.
    std::vector<RulingLine> dense = Rulings({Steps(0, 9, 1250), Steps(0, 12, 1250)});
    for (const auto* set : {&wide, &nearMiss, &dense}) {
        RulingTableDetector detector;
        detector.Detect(*set, 20000, 20000, 1.0);
        for (const DetectedTable& r : detector.GetResults()) {
            EXPECT_NE(r.status, 0);
        }
    }
}

TEST(TableStructureBuilder, ColumnsWithinSixtyTwipsAreOne)
{
    struct Case {
        std::int32_t offset;
        std::size_t columns;
    };
    // The lefts 1000, 2000 and 2060 give two columns, because 60 still counts as the same edge;
    // with 2061 the second row's edge becomes a column of its own.
    for (const Case c : {Case{60, 2}, Case{61, 3}}) {
        SCOPED_TRACE(c.offset);
        // Two rows of two cells; the second row's middle edge is offset.
        std::vector<layout::RulingCell> cells;
        cells.push_back(Cell(1000, 1000, 2000, 1400));
        cells.push_back(Cell(2000, 1000, 3000, 1400));
        cells.push_back(Cell(1000, 1400, 2000 + c.offset, 1800));
        // The outer edges stay at 1000 and 3000 in both rows, so the middle edge is the only thing
        // that can add a column.
        cells.push_back(Cell(2000 + c.offset, 1400, 3000, 1800));
        const layout::TableGridVerdict v = layout::BuildTableGrid(cells, 6000, 8000, 10, 10, 1.0);
        // There is one line per column, not per edge: two columns give two lines although they
        // have three edges.
        EXPECT_EQ(v.grid->columnLines.size(), c.columns);
    }
}

TEST(TableStructureBuilder, VerdictsOfSmallCellSets)
{
    // A grid of two rows over the given column edges.
    auto grid = [&](const std::vector<std::int32_t>& xs) {
        std::vector<layout::RulingCell> cells;
        for (std::int32_t y : {1000, 1400}) {
            // Neighbouring edges pair up into cells, so n edges give n - 1 cells per row. Writing
            // k + 1 < size, not k < size - 1, avoids unsigned wrap-around for an empty list.
            for (std::size_t k = 0; k + 1 < xs.size(); ++k) {
                cells.push_back(Cell(xs[k], y, xs[k + 1], y + 400));
            }
        }
        return cells;
    };
    struct Case {
        const char* name;
        std::vector<layout::RulingCell> cells;
        std::int32_t status;
        std::size_t rows;
    };
    // The column pair differs by one twip in the middle column, 2000 to 2119 against 2000 to 2120,
    // and the verdict flips. The pair of tops is rejected on both sides, so there the row count is
    // what shows the limit between 104 and 105.
    const Case cases[] = {
        {"single cell", {Cell(1000, 1000, 2000, 1400)}, layout::kDetectedRejected, 1},
        {"middle column 119 wide", grid({1000, 2000, 2119, 3000}), layout::kDetectedRejected, 2},
        {"middle column 120 wide", grid({1000, 2000, 2120, 3000}), layout::kDetectedTable, 2},
        {"tops 104 apart share a row", {Cell(1000, 1000, 2000, 1400), Cell(2000, 1104, 3000, 1400)},
         layout::kDetectedRejected, 1},
        {"tops 105 apart are two rows", {Cell(1000, 1000, 2000, 1400), Cell(2000, 1105, 3000, 1400)},
         layout::kDetectedRejected, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const layout::TableGridVerdict v = layout::BuildTableGrid(c.cells, 6000, 8000, 10, 10, 1.0);
        EXPECT_EQ(v.status, c.status);
        // A rejected verdict still carries its grid, which is why the rows can be counted for each
        // case.
        EXPECT_EQ(v.grid->rows.size(), c.rows);
    }
}

// Small dots beside a table go with it as noise; the border ids the table stage looks up
// by binary search stay findable among them.
TEST(RulingTableDetector, NoiseBesideATableLeavesTheConsumedIdsInOrder)
{
    std::vector<RulingLine> r = Rulings({Steps(1000, 1000, 4), Steps(2000, 400, 4)});
    for (RulingLine& l : r) {
        // The borders move to ids 100 to 107, above the dots' 0 to 11. As the dots are appended
        // after them, the ids arrive out of order and the detector has to sort what it lists.
        l.ids = {l.ids[0] + 100};
    }
    const std::size_t borders = r.size();
    // Twelve dots of 10 x 10 twips inside the cells, with ids below the borders'.
    for (int k = 0; k < 12; ++k) {
        const std::int32_t x = 1200 + (k % 3) * 1000;
        // The first nine dots fall one in each cell. From k = 9 the row index wraps to 0 and the
        // last term adds 100, so dot 9 lies at (1200, 2250), below dot 0 at (1200, 2150).
        const std::int32_t y = 2150 + (k / 3 % 3) * 400 + (k / 9) * 100;
        r.push_back(Rule(x, y, x + 10, y + 10, k));
    }
    RulingTableDetector detector;
    ASSERT_TRUE(detector.Detect(r, kPageW, kPageH, 1.0));
    const Shape s = TablesOf(detector.GetResults());
    EXPECT_EQ(s.rows, 3U);
    EXPECT_EQ(s.columns, 3U);
    const std::vector<DetectedTable> results = detector.GetResults();
    const DetectedTable& t = results.front();
    EXPECT_TRUE(std::is_sorted(t.consumedIds.begin(), t.consumedIds.end()));
    // On a sorted list adjacent_find returns the end only when no id occurs twice.
    EXPECT_EQ(std::adjacent_find(t.consumedIds.begin(), t.consumedIds.end()), t.consumedIds.end());
    for (std::size_t k = 0; k < r.size(); ++k) {
        SCOPED_TRACE(r[k].ids[0]);
        // Binary search is used on purpose: it finds an id reliably only in a sorted list, which
        // is how the table stage looks ids up.
        EXPECT_TRUE(std::binary_search(t.consumedIds.begin(), t.consumedIds.end(), r[k].ids[0]));
    }
    // 8 borders and 12 dots make 20. Together with the checks above, this means that the list
    // holds exactly the input ids.
    EXPECT_EQ(t.consumedIds.size(), borders + 12);
}

// A corner search that runs out has found only the first rows: the region is given up,
// never handed on as a smaller table.
TEST(RulingTableDetector, CornerSearchRunningOutKeepsNoPartialTable)
{
    // A 3 x 3 grid takes one step per cell.
    struct Case {
        std::int64_t limit;
        int tables;
    };
    // Limits 3 and 6 run out at the end of a row, where the part found so far would pass for a
    // complete smaller grid. 8 is one step short and 9 is just enough.
    for (const Case c : {Case{0, 0}, Case{3, 0}, Case{6, 0}, Case{8, 0}, Case{9, 1}}) {
        SCOPED_TRACE(c.limit);
        RulingTableDetector detector;
        // The limit has to be set before Detect, which runs the corner search.
        detector.SetCornerStepLimit(c.limit);
        detector.Detect(Rulings({Steps(1000, 1000, 4), Steps(2000, 400, 4)}), kPageW, kPageH, 1.0);
        const Shape s = TablesOf(detector.GetResults());
        EXPECT_EQ(s.tables, c.tables);
        if (c.tables > 0) {
            EXPECT_EQ(s.rows, 3U);
        }
    }
}

// Three squares in a row: the first two join each other; the third may join only a
// ruling the page drew, not the pair left over before it.
TEST(RulingTableDetector, LeftoverSquaresJoinNothingAfterThem)
{
    RulingTableDetector d;
    d.AttachNearSquare({Rule(1000, 5000, 1010, 5010, 1), Rule(1010, 5000, 1020, 5010, 2),
                        Rule(1020, 5000, 1030, 5010, 3)});
    // The pair has become 1000 to 1020 and the third square remains as 1020 to 1030. Had leftovers
    // been open to later squares, one ruling up to 1030 would be here.
    ASSERT_EQ(d.Horizontals().size(), 2U);
    EXPECT_EQ(d.Horizontals()[0].right, 1020);
    EXPECT_EQ(d.Horizontals()[1].left, 1020);
    EXPECT_EQ(d.Verticals().size(), 2U);

    // A drawn ruling still takes a square that continues it.
    RulingTableDetector drawn;
    // This ruling starts at 1030, exactly where the third square ends.
    drawn.Horizontals() = {Rule(1030, 5000, 3000, 5010, 9)};
    drawn.AttachNearSquare({Rule(1000, 5000, 1010, 5010, 1), Rule(1010, 5000, 1020, 5010, 2),
                            Rule(1020, 5000, 1030, 5010, 3)});
    // One is the drawn ruling together with the third square, the other the leftover pair. A third
    // entry would mean that the square had not been taken.
    ASSERT_EQ(drawn.Horizontals().size(), 2U);
}

TEST(RulingTableDetector, DominantColourDropsOtherColoursBesideItsRulings)
{
    struct Case {
        const char* name;
        std::vector<RulingLine> set;
        std::vector<std::int32_t> kept;  // ids
    };
    const std::int32_t grey = 128;
    // Distance is measured between facing edges: black ends at 1010, so grey at 1039 is 29 away
    // and goes, while grey at 1040 is 30 away and stays. An overlap counts as near. In the last
    // set a thickness of 99 goes and 98 stays, yet the black rule of 200 stays too.
    const Case cases[] = {
        // Black rules most: a grey rule within 30 twips of one goes, one further away stays.
        {"grey 29 twips under black",
         {Rule(0, 1000, 900, 1010, 1), Rule(0, 2000, 900, 2010, 2), Rule(0, 1039, 900, 1049, 3, grey)},
         {1, 2}},
        {"grey 30 twips under black",
         {Rule(0, 1000, 900, 1010, 1), Rule(0, 2000, 900, 2010, 2), Rule(0, 1040, 900, 1050, 3, grey)},
         {1, 2, 3}},
        {"grey covering a black rule",
         {Rule(0, 1000, 900, 1010, 1), Rule(0, 2000, 900, 2010, 2), Rule(0, 900, 900, 1100, 3, grey)},
         {1, 2}},
        // Grey rules most: only thick rules of another colour go; black ones always stay.
        {"grey dominant, thick dark grey and black",
         {Rule(0, 1000, 900, 1010, 1, grey), Rule(0, 2000, 900, 2010, 2, grey), Rule(0, 2500, 900, 2510, 6, grey),
          Rule(0, 3000, 900, 3099, 3, 40), Rule(0, 4000, 900, 4098, 4, 40), Rule(0, 5000, 900, 5200, 5)},
         {1, 2, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The filter edits its argument in place, so it works on a copy of the constant case.
        std::vector<RulingLine> set = c.set;
        RulingTableDetector::FilterByDominantColour(set, true);
        std::vector<std::int32_t> ids;
        for (const RulingLine& l : set) {
            ids.push_back(l.ids[0]);
        }
        // The expected ids are listed in ascending order; sorting keeps the test independent of
        // the order in which the filter leaves the rulings.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.kept);
    }
}

TEST(RulingTableDetector, TinyRulingsUpToTheAreaLimitAreDroppedAsNoise)
{
    struct Case {
        const char* name;
        RulingLine l;
        bool dropped;
    };
    // The area limit lies between 675 and 676. The two narrow rulings both cover 600 square twips,
    // so there the width decides: one twip is kept as a hairline, two twips are dropped.
    const Case cases[] = {
        {"27 x 25 = 675", Rule(0, 0, 27, 25, 1), true},
        {"26 x 26 = 676", Rule(0, 0, 26, 26, 1), false},
        {"one twip wide", Rule(0, 0, 1, 600, 1), false},
        {"two twips wide", Rule(0, 0, 2, 300, 1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RulingTableDetector d;
        std::vector<RulingLine> set{c.l};
        d.DropTinyRulings(set);
        EXPECT_EQ(set.empty(), c.dropped);
        // A dropped ruling must leave its id with the detector, so that the source drawing can
        // still be accounted for.
        EXPECT_EQ(d.DroppedIds().size(), c.dropped ? 1U : 0U);
    }
}

TEST(RulingTableDetector, APageFrameAroundTheTableIsRemoved)
{
    // A frame from 500 to 11500 x 500 to 15000 around a 3 x 3 grid.
    auto framed = [](std::int32_t innerWidth) {
        std::vector<RulingLine> h{Rule(500, 500, 11500, 510, 1)};
        std::vector<RulingLine> v{Rule(500, 500, 510, 15000, 2)};
        for (std::int32_t y : {2000, 2400, 2800}) {
            h.push_back(Rule(1000, y, 1000 + innerWidth, y + 10, y));
        }
        for (std::int32_t x : {1000, 2000, 3000}) {
            // The id is x + 1 because the horizontals use y as theirs; without the 1 the vertical
            // at 2000 would share an id with the horizontal at 2000.
            v.push_back(Rule(x, 2000, x + 10, 2810, x + 1));
        }
        // The bottom and right frame rulings are added last, which keeps h ordered from top to
        // bottom and v from left to right.
        h.push_back(Rule(500, 14990, 11500, 15000, 3));
        v.push_back(Rule(11490, 500, 11500, 15000, 4));
        return std::pair{h, v};
    };
    struct Case {
        const char* name;
        std::int32_t innerWidth;
        std::size_t horizontals;
    };
    // The frame is 11000 twips wide. Inner rulings of 2010 mark it as separate and it goes; at
    // 10900 they are nearly as wide, so it is taken for part of the table and all five horizontals
    // stay.
    for (const Case c : {Case{"inner rulings far narrower", 2010, 3}, Case{"an inner ruling as wide", 10900, 5}}) {
        SCOPED_TRACE(c.name);
        auto [h, v] = framed(c.innerWidth);
        RulingTableDetector::RemovePageFrame(h, v);
        EXPECT_EQ(h.size(), c.horizontals);
        // The frame goes as a whole or not at all: the verticals must drop to three exactly when
        // the horizontals do.
        EXPECT_EQ(v.size(), c.horizontals == 3 ? 3U : 5U);
    }
}

TEST(RulingTableDetector, CutsNeedEightTwipsBetweenRowsAndFifteenBetweenColumns)
{
    struct Case {
        const char* name;
        bool rows;
        std::int32_t apart;
        std::size_t cuts;
    };
    // The distance runs from one leading edge to the next, and the rulings are one twip thick.
    // Rows 9 apart therefore leave 8 twips blank, 3001 to 3009, and columns 16 apart leave 15, the
    // smallest gaps that give a cut.
    const Case cases[] = {
        {"rows 8 apart", true, 8, 0},
        {"rows 9 apart", true, 9, 1},
        {"columns 15 apart", false, 15, 0},
        {"columns 16 apart", false, 16, 1},
    };
    const layout::RulingBox box{0, 0, 10000, 10000};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RulingTableDetector d;
        if (c.rows) {
            // Two thin horizontals with no vertical between them.
            d.Horizontals() = {Rule(1000, 3000, 5000, 3001, 1), Rule(1000, 3000 + c.apart, 5000, 3001 + c.apart, 2)};
            // The vertical ends at 2000, well above the tested gap, so it cannot bridge the two
            // horizontals.
            d.Verticals() = {Rule(1000, 1000, 1010, 2000, 3)};
            EXPECT_EQ(d.FindHorizontalCuts(box).size(), c.cuts);
        } else {
            d.Verticals() = {Rule(3000, 1000, 3001, 5000, 1), Rule(3000 + c.apart, 1000, 3001 + c.apart, 5000, 2)};
            d.Horizontals() = {Rule(1000, 6000, 2000, 6010, 3)};
            EXPECT_EQ(d.FindVerticalCuts(box).size(), c.cuts);
        }
    }
}

TEST(RulingTableDetector, FrameRepairSuppliesAlignsAndUnifiesTheOuterRulings)
{
    // No top border: the verticals start 400 twips above the first horizontal.
    {
        std::vector<RulingLine> h{Rule(1000, 2400, 4010, 2410, 1), Rule(1000, 2800, 4010, 2810, 2)};
        std::vector<RulingLine> v{Rule(1000, 2000, 1010, 2810, 3), Rule(4000, 2000, 4010, 2810, 4)};
        RulingTableDetector::CompleteFrame(h, v, 10, 10);
        ASSERT_EQ(h.size(), 3U);
        // The supplied border takes its height from the top of the verticals and its ends from
        // their outer sides, 1000 and 4010.
        EXPECT_EQ(h.front().top, 2000);
        EXPECT_EQ(h.front().left, 1000);
        EXPECT_EQ(h.front().right, 4010);
        // No drawn ruling stands behind the supplied border, so it has no ids to pass on as
        // consumed.
        EXPECT_TRUE(h.front().ids.empty());
    }
    // A border 150 twips short is no missing border.
    {
        std::vector<RulingLine> h{Rule(1000, 2150, 4010, 2160, 1), Rule(1000, 2800, 4010, 2810, 2)};
        std::vector<RulingLine> v{Rule(1000, 2000, 1010, 2810, 3), Rule(4000, 2000, 4010, 2810, 4)};
        RulingTableDetector::CompleteFrame(h, v, 10, 10);
        EXPECT_EQ(h.size(), 2U);
    }
    // The first and last horizontals end together when they differ by more than 100.
    {
        // Both ends of the second ruling are 101 twips short, 1101 against 1000 and 3909 against
        // 4010, and are moved out to the longer ruling. The set below is short by exactly 100 and
        // stays as drawn.
        std::vector<RulingLine> h{Rule(1000, 2000, 4010, 2010, 1), Rule(1101, 2800, 3909, 2810, 2)};
        std::vector<RulingLine> v{Rule(1000, 2000, 1010, 2810, 3), Rule(4000, 2000, 4010, 2810, 4)};
        RulingTableDetector::AlignFrameEnds(h, v);
        EXPECT_EQ(h.back().left, 1000);
        EXPECT_EQ(h.back().right, 4010);
        std::vector<RulingLine> close{Rule(1000, 2000, 4010, 2010, 1), Rule(1100, 2800, 3910, 2810, 2)};
        RulingTableDetector::AlignFrameEnds(close, v);
        EXPECT_EQ(close.back().left, 1100);
    }
    // A left edge drawn in two pieces becomes one ruling carrying both pieces' ids.
    {
        std::vector<RulingLine> h;
        // The second piece starts where the first ends but sits 5 twips further right, so the
        // pieces have to be matched by nearness, not by an equal left edge.
        std::vector<RulingLine> v{Rule(1000, 2000, 1010, 2400, 1), Rule(1005, 2400, 1015, 2810, 2),
                                  Rule(2500, 2000, 2510, 2810, 3), Rule(4000, 2000, 4010, 2810, 4)};
        RulingTableDetector::UnifyEdgeVerticals(h, v);
        ASSERT_EQ(v.size(), 3U);
        EXPECT_EQ(v.front().top, 2000);
        EXPECT_EQ(v.front().bottom, 2810);
        // Both ids have to survive the merge, or one of the two drawn pieces could no longer be
        // traced to the table.
        EXPECT_EQ(v.front().ids, (std::vector<std::int32_t>{1, 2}));
        EXPECT_EQ(v.back().ids, (std::vector<std::int32_t>{4}));
    }
}

// Pieces on one top join across gaps under 40 twips; a piece left alone of 20 twips or less
// is dropped. Longer pieces further apart still meet when the second starts within the snap
// tolerance (86 twips) of the first one's end.
TEST(RulingTableDetector, SegmentsJoinAcrossGapsUnderFortyTwips)
{
    struct Case {
        const char* name;
        std::int32_t width;
        std::int32_t gap;
        std::size_t rulings;
        std::size_t dropped;
    };
    // Two pieces of 10 twips with a gap of 39 join into one of 59, long enough to stay. At 40 they
    // remain single, and both are dropped, hence no rulings and two dropped ids. The long pieces
    // show the second limit, between 86 and 87.
    const Case cases[] = {
        {"short pieces 39 apart", 10, 39, 1, 0}, {"short pieces 40 apart", 10, 40, 0, 2},
        {"long pieces 40 apart", 1000, 40, 1, 0}, {"long pieces 86 apart", 1000, 86, 1, 0},
        {"long pieces 87 apart", 1000, 87, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RulingTableDetector d;
        const std::int32_t second = 1000 + c.width + c.gap;
        d.Horizontals() = {Rule(1000, 1000, 1000 + c.width, 1010, 1), Rule(second, 1000, second + c.width, 1010, 2)};
        d.MergeHorizontalSegments();
        EXPECT_EQ(d.Horizontals().size(), c.rulings);
        EXPECT_EQ(d.DroppedIds().size(), c.dropped);
    }
}

TEST(RulingTableDetector, ACellHoldingCellsGivesATableOfItsOwn)
{
    // Cells of a 2 x 2 grid whose top-left cell holds a row of two cells of its own.
    std::vector<layout::RulingCell> cells;
    cells = {Cell(1000, 2000, 3000, 3000), Cell(3000, 2000, 5000, 3000), Cell(1200, 2200, 2000, 2550),
             Cell(2000, 2200, 2800, 2550), Cell(1000, 3000, 3000, 4000)};
    // The call splits the list: it returns the inner cells and leaves the outer ones in its
    // argument, so five cells become two and three.
    const std::vector<layout::RulingCell> nested = RulingTableDetector::SeparateNestedCells(cells);
    EXPECT_EQ(nested.size(), 2U);
    EXPECT_EQ(cells.size(), 3U);
    for (const layout::RulingCell& c : nested) {
        EXPECT_GE(c.left, 1200);
    }
}

// A ruling dropped far from the table goes with the table as noise below 1,000 square
// twips and stays on the page from 1,000 on.
TEST(RulingTableDetector, DroppedRulingsFromAThousandSquareTwipsStayOnThePage)
{
    struct Case {
        std::int32_t width;
        std::int32_t height;
        bool stays;
    };
    // 111 x 9 is 999 square twips and 100 x 10 is 1000, the two sides of the limit.
    for (const Case c : {Case{111, 9, false}, Case{100, 10, true}}) {
        SCOPED_TRACE(c.width * c.height);
        std::vector<RulingLine> r = Rulings({Steps(1000, 1000, 4), Steps(2000, 400, 4)});
        const std::int32_t lone = 99;
        // The table ends at (4010, 3210), so this ruling lies clear of it in both directions. Id
        // 99 is outside the grid's 0 to 7.
        r.push_back(Rule(6000, 9000, 6000 + c.width, 9000 + c.height, lone));
        RulingTableDetector detector;
        ASSERT_TRUE(detector.Detect(r, kPageW, kPageH, 1.0));
        ASSERT_EQ(TablesOf(detector.GetResults()).tables, 1);
        const std::vector<DetectedTable> results = detector.GetResults();
    const DetectedTable& t = results.front();
        const auto holds = [](const std::vector<std::int32_t>& ids, std::int32_t id) {
            return std::find(ids.begin(), ids.end(), id) != ids.end();
        };
        // The ruling has to be in exactly one of the two lists: dropped if the page keeps it,
        // consumed if it goes with the table.
        EXPECT_EQ(holds(t.droppedIds, lone), c.stays);
        EXPECT_EQ(holds(t.consumedIds, lone), !c.stays);
    }
}

// A ruling of the table that runs well past the table's cells (an inner rule drawn on
// across the page) is listed as outside: the page keeps drawing it. Rulings within reach
// of the cells are not.
TEST(RulingTableDetector, ARulingRunningPastTheTableIsOutside)
{
    struct Case {
        std::int32_t overhang;  // how far the second horizontal ruling runs past the last column
        bool outside;
    };
    for (const Case c : {Case{0, false}, Case{100, false}, Case{3000, true}}) {
        SCOPED_TRACE(c.overhang);
        std::vector<RulingLine> r = Rulings({Steps(1000, 1000, 4), Steps(2000, 400, 4)});
        // Index 1 is the horizontal at 2400, the border between the first and second rows, because
        // Rulings puts the horizontals first.
        const std::int32_t inner = r[1].ids[0];
        // The ruling ends at 4010 without overhang, at 4110 with 100 and at 7010 with 3000.
        r[1].right += c.overhang;
        RulingTableDetector detector;
        ASSERT_TRUE(detector.Detect(r, kPageW, kPageH, 1.0));
        const std::vector<DetectedTable> results = detector.GetResults();
        ASSERT_EQ(TablesOf(results).rows, 3U);
        // The overhang must not add a column; the table keeps its size whether or not the ruling
        // is listed as outside.
        ASSERT_EQ(TablesOf(results).columns, 3U);
        const DetectedTable& t = results.front();
        const auto holds = [](const std::vector<std::int32_t>& ids, std::int32_t id) {
            return std::find(ids.begin(), ids.end(), id) != ids.end();
        };
        EXPECT_EQ(holds(t.outsideIds, inner), c.outside);
        for (const RulingLine& l : r) {
            // The other seven rulings stay within the cells, so none may be listed, even when the
            // long one is.
            if (l.ids[0] != inner) {
                EXPECT_FALSE(holds(t.outsideIds, l.ids[0])) << l.ids[0];
            }
        }
    }
}
