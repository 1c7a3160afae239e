#include "layout/tables/RulingTableDetector.h"

#include <gtest/gtest.h>


using layout::DetectedTable;
using layout::RulingLine;
using layout::RulingTableDetector;

namespace {

constexpr std::int32_t kPageW = 12240;
constexpr std::int32_t kPageH = 15840;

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
    std::vector<std::int32_t> xs;
    std::vector<std::int32_t> ys;
    std::int32_t verticalInset = 0;  // verticals stop this short of the outer rulings
};

std::vector<RulingLine> Rulings(const Grid& g)
{
    std::vector<RulingLine> out;
    std::int32_t id = 0;
    for (std::int32_t y : g.ys) {
        out.push_back(Rule(g.xs.front(), y, g.xs.back() + 10, y + 10, id++));
    }
    for (std::int32_t x : g.xs) {
        out.push_back(Rule(x, g.ys.front() + g.verticalInset, x + 10, g.ys.back() + 10 - g.verticalInset, id++));
    }
    return out;
}

std::vector<std::int32_t> Steps(std::int32_t from, std::int32_t step, int n)
{
    std::vector<std::int32_t> v;
    for (int i = 0; i < n; ++i) {
        v.push_back(from + i * step);
    }
    return v;
}

struct Shape {
    int tables = 0;
    std::size_t rows = 0;
    std::size_t columns = 0;
};

Shape TablesOf(const std::vector<DetectedTable>& results)
{
    Shape s;
    for (const DetectedTable& r : results) {
        if (r.status != layout::kDetectedTable) {
            continue;
        }
        ++s.tables;
        const layout::TableGrid& g = r.hasSpans ? *r.regularGrid : *r.grid;
        s.rows = g.rows.size();
        s.columns = g.rows.empty() ? 0 : g.rows.front().cells.size();
    }
    return s;
}

}  // namespace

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
        cases.push_back({"horizontals only", only, 0, 0, 0});
    }
    cases.push_back({"cells of 128 twips", Rulings({Steps(1000, 128, 4), Steps(2000, 128, 4)}), 0, 0, 0});
    cases.push_back({"rows 169 twips apart", Rulings({Steps(1000, 1000, 4), Steps(2000, 169, 4)}), 0, 0, 0});
    cases.push_back({"one row", Rulings({Steps(1000, 1000, 4), Steps(2000, 400, 2)}), 1, 1, 3});
    cases.push_back({"one column", Rulings({Steps(1000, 2000, 2), Steps(2000, 400, 5)}), 1, 4, 1});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RulingTableDetector detector;
        detector.Detect(c.rulings, kPageW, kPageH, 1.0);
        const Shape s = TablesOf(detector.GetResults());
        EXPECT_EQ(s.tables, c.tables);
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
    r.push_back(Rule(2000, 2400, 2010, 3210, id++));
    r.push_back(Rule(3000, 2400, 3010, 3210, id++));
    RulingTableDetector detector;
    ASSERT_TRUE(detector.Detect(r, kPageW, kPageH, 1.0));
    const std::vector<DetectedTable> results = detector.GetResults();
    ASSERT_EQ(results.size(), 1U);
    const DetectedTable& t = results[0];
    ASSERT_EQ(t.status, layout::kDetectedTable);
    EXPECT_EQ(t.hasSpans, 1);
    ASSERT_TRUE(t.regularGrid);
    ASSERT_EQ(t.regularGrid->rows.size(), 3U);
    const layout::GridRow& header = t.regularGrid->rows[0];
    ASSERT_EQ(header.cells.size(), 3U);
    EXPECT_EQ(header.cells[0].columnSpan, 3);
    EXPECT_EQ(header.cells[1].covered, 1);
    EXPECT_EQ(header.cells[2].covered, 1);
    // Every source ruling went into the table.
    EXPECT_EQ(t.consumedIds.size(), r.size());
}

TEST(RulingTableDetector, TwoGridsWithABlankBandBetweenAreTwoTables)
{
    std::vector<RulingLine> r = Rulings({Steps(1000, 1000, 3), Steps(2000, 400, 3)});
    for (RulingLine l : Rulings({Steps(1000, 1000, 3), Steps(6000, 400, 3)})) {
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
        l.red = i;
        many.push_back(l);
    }
    RulingTableDetector detector;
    EXPECT_FALSE(detector.Detect(many, kPageW, kPageH, 1.0));
    EXPECT_TRUE(detector.GetResults().empty());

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
        d.Horizontals() = {Rule(1000, 1000, 2000, 1010, 1), Rule(2000 + c.gap, 1000, 3000, 1010, 2)};
        d.MergeHorizontalSegments();
        EXPECT_EQ(d.Horizontals().size(), c.rulings);
    }
    // Three equal strokes side by side fuse into one vertical ruling.
    RulingTableDetector d;
    d.Verticals() = {Rule(1000, 0, 1010, 900, 1), Rule(1010, 0, 1020, 900, 2), Rule(1020, 0, 1030, 900, 3)};
    d.FuseParallelDuplicates();
    ASSERT_EQ(d.Verticals().size(), 1U);
    EXPECT_EQ(d.Verticals()[0].right, 1030);
}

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
    for (const Case c : {Case{60, 2}, Case{61, 3}}) {
        SCOPED_TRACE(c.offset);
        // Two rows of two cells; the second row's middle edge is offset.
        std::vector<layout::RulingCell> cells;
        auto cell = [](std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
            layout::RulingCell x;
            x.left = l;
            x.top = t;
            x.right = r;
            x.bottom = b;
            return x;
        };
        cells.push_back(cell(1000, 1000, 2000, 1400));
        cells.push_back(cell(2000, 1000, 3000, 1400));
        cells.push_back(cell(1000, 1400, 2000 + c.offset, 1800));
        cells.push_back(cell(2000 + c.offset, 1400, 3000, 1800));
        const layout::TableGridVerdict v = layout::BuildTableGrid(cells, 6000, 8000, 10, 10, 1.0);
        EXPECT_EQ(v.grid->columnLines.size(), c.columns);
    }
}
