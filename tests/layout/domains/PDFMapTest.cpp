#include "layout/domains/PDFMap.h"

#include "layout/domains/PDFObjectDomain.h"
#include "tests/layout/LayoutTestPages.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace layouttest;

namespace {

// Finds the map's regions and checks them against the expected ones, given in cells.
void ExpectRegions(PDFMap& map, const std::vector<TwipsRect>& cells)
{
    map.FindRegions(nullptr);
    ASSERT_EQ(map.GetRegionCount(), static_cast<int>(cells.size()));
    for (int i = 0; i < map.GetRegionCount(); ++i) {
        TwipsRect twips;
        ASSERT_TRUE(map.GetRegion(i, &twips));
        const TwipsRect& e = cells[static_cast<std::size_t>(i)];
        EXPECT_EQ(twips, (TwipsRect{e.left * 20, e.top * 20, e.right * 20 + 20, e.bottom * 20 + 20})) << i;
    }
}

}  // namespace

TEST(PDFMap, GridCoversThePageInTwentyTwipCells)
{
    struct Case {
        std::int32_t width, height, columns, rows;
    };
    for (const Case& c : {Case{11520, 15840, 576, 792}, Case{10, 10, 1, 1}}) {
        PDFMap map;
        ASSERT_TRUE(map.Init(c.width, c.height));
        EXPECT_EQ(map.GetColumns(), c.columns);
        EXPECT_EQ(map.GetRows(), c.rows);
    }
    PDFMap map;
    EXPECT_FALSE(map.Init(0, 100));
    // An absurd page is refused rather than allocated.
    EXPECT_FALSE(map.Init(2000000000, 2000000000));
}

TEST(PDFMap, SearchWindowFollowsTheTextSize)
{
    struct Case {
        std::int32_t size, window;
    };
    for (const Case& c : {Case{240, 6}, Case{24, 2}, Case{960, 12}}) {
        SCOPED_TRACE(c.size);
        PDFMap map;
        ASSERT_TRUE(map.Init(kPageWidth, kPageHeight));
        auto run = MakeRun(RunSpec{u"text", 1000, 2000, 400, c.size});
        map.MarkObject(run.get());
        map.FindRegions(nullptr);
        EXPECT_EQ(map.GetSearchWindow(), c.window);
    }
}

// The region split hands each run's box to the map, which then marks the run there
// rather than taking the box from the run's quads again.
TEST(PDFMap, MarkObjectMarksARunByTheBoxGiven)
{
    auto run = MakeRun(RunSpec{u"text", 1000, 2000, 400});  // box 1000..1400 x 1820..2060
    const TwipsRect own = run->GetMetricsOrGlyphBounds();
    const TwipsRect elsewhere{5000, 6000, 5400, 6240};
    struct Case {
        const TwipsRect* given;
        std::int32_t column, row;  // a cell inside the box the run is marked by
    };
    for (const Case& c : {Case{nullptr, 60, 95}, Case{&own, 60, 95}, Case{&elsewhere, 260, 305}}) {
        SCOPED_TRACE(c.column);
        PDFMap map;
        ASSERT_TRUE(map.Init(kPageWidth, kPageHeight));
        map.MarkObject(run.get(), c.given);
        EXPECT_EQ(map.At(c.column, c.row), PDFMap::kText);
        EXPECT_EQ(map.At(c.column == 60 ? 260 : 60, c.row == 95 ? 305 : 95), PDFMap::kFree);
    }
}

TEST(PDFMap, SearchWindowReachesOverTheWordSpacesOfMonospacedType)
{
    // Courier's blank is six tenths of an em: 144 twips at 12 points, more than the half
    // em the size gives. A blank wider than an em is no word space and changes nothing.
    struct Case {
        std::int32_t space, window;
        bool oneRegion;
    };
    for (const Case& c : {Case{144, 8, true}, Case{60, 6, false}, Case{300, 6, false}}) {
        SCOPED_TRACE(c.space);
        PDFMap map;
        ASSERT_TRUE(map.Init(kPageWidth, kPageHeight));
        // "MICHAEL A. KNOWLES," set word by word, 144 twips (a Courier blank) between the
        // words: six free cells after the first word.
        auto a = MakeRun(RunSpec{u"MICHAEL", 2520, 2400, 1000, 240, c.space});
        auto b = MakeRun(RunSpec{u"A.", 3664, 2400, 280, 240, c.space, 0, 1});
        auto k = MakeRun(RunSpec{u"KNOWLES,", 4088, 2400, 1150, 240, c.space, 0, 2});
        for (const auto* run : {a.get(), b.get(), k.get()}) {
            map.MarkObject(run);
        }
        map.FindRegions(nullptr);
        EXPECT_EQ(map.GetSearchWindow(), c.window);
        EXPECT_EQ(map.GetRegionCount() == 1, c.oneRegion) << map.GetRegionCount() << " regions";
    }
}

TEST(PDFMap, ALineReachesOverItsOwnWordSpaces)
{
    // A running head in 10-point type over 8.8-point body text: the page's window (half the
    // body's em, four cells) falls short of the head's word spaces (five cells), and the
    // head would be cut into a region per word. Two body-size words the same distance
    // apart stay two regions.
    struct Case {
        const char* name;
        std::int32_t size;
        int regions;  // of the pair of words
    };
    for (const Case& c : {Case{"head", 200, 1}, Case{"body", 176, 2}}) {
        SCOPED_TRACE(c.name);
        PDFMap map;
        ASSERT_TRUE(map.Init(kPageWidth, kPageHeight));
        auto body = MakeRun(RunSpec{std::u16string(200, u'x'), 1000, 8000, 9000, 176});
        auto first = MakeRun(RunSpec{u"August", 2000, 2000, 640, c.size});
        auto second = MakeRun(RunSpec{u"6,", 2740, 2000, 160, c.size, 60, kTextHorizontal, 1});
        for (const auto* run : {body.get(), first.get(), second.get()}) {
            map.MarkObject(run);
        }
        map.FindRegions(nullptr);
        EXPECT_EQ(map.GetSearchWindow(), 4);
        EXPECT_EQ(map.GetRegionCount(), 1 + c.regions);
    }
}

TEST(PDFMap, ACellReadsAsItsValueWhateverTheReachOfItsText)
{
    // Runs from 6 to 48 points reach over word spaces of 2 to 12 cells; that reach is kept
    // in the cells the run marks, and must never show as, or change, their value.
    for (const std::int32_t size : {120, 240, 480, 960}) {
        SCOPED_TRACE(size);
        PDFMap map;
        ASSERT_TRUE(map.Init(kPageWidth, kPageHeight));
        auto run = MakeRun(RunSpec{u"word", 2000, 4000, 40 * size / 24, size, size / 2});
        map.MarkObject(run.get());
        const std::int32_t column = 2000 / PDFMap::kCellSize + 1;
        const std::int32_t row = 4000 / PDFMap::kCellSize - 1;
        EXPECT_EQ(map.At(column, row), PDFMap::kText);
        EXPECT_EQ(map.At(column - 2, row), PDFMap::kFree);
        map.Fill(column, row, column + 1, row, PDFMap::kRule);
        EXPECT_EQ(map.At(column, row), PDFMap::kRule);
        map.MarkObject(run.get());
        EXPECT_EQ(map.At(column, row), PDFMap::kText);
        map.Fill(column, row, column, row, PDFMap::kRegion);
        EXPECT_EQ(map.At(column, row), PDFMap::kRegion);
        map.FindRegions(nullptr);
        EXPECT_EQ(map.GetRegionCount(), 1);
    }
}

TEST(PDFMap, RegionsJoinAcrossNarrowGapsOnly)
{
    struct Case {
        const char* name;
        TwipsRect first, second;  // cells of text
        int regions;
    };
    const Case cases[] = {
        {"five free cells in a row", {10, 10, 15, 10}, {21, 10, 25, 10}, 1},
        {"six free cells in a row", {10, 10, 15, 10}, {22, 10, 25, 10}, 2},
        {"one free row", {10, 10, 30, 11}, {10, 13, 30, 14}, 1},
        {"two free rows", {10, 10, 30, 11}, {10, 14, 30, 15}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PDFMap map;
        ASSERT_TRUE(map.Init(kPageWidth, kPageHeight));
        map.Fill(c.first.left, c.first.top, c.first.right, c.first.bottom, PDFMap::kText);
        map.Fill(c.second.left, c.second.top, c.second.right, c.second.bottom, PDFMap::kText);
        map.FindRegions(nullptr);
        EXPECT_EQ(map.GetRegionCount(), c.regions);
    }
}

TEST(PDFMap, RulesAreThinAndNeverCrossText)
{
    PDFMap map;
    ASSERT_TRUE(map.Init(kPageWidth, kPageHeight));
    map.Fill(10, 10, 30, 10, PDFMap::kText);
    map.MarkRule(200, 1000, 2000, 20);  // a horizontal rule
    EXPECT_EQ(map.At(10, 50), PDFMap::kRule);
    map.MarkRule(4000, 4000, 50, 50);   // a square is no rule
    EXPECT_EQ(map.At(200, 200), PDFMap::kFree);
    map.MarkRule(100, 200, 1000, 20);   // through the text
    EXPECT_EQ(map.GetCrossingRulings(), 1);
    EXPECT_EQ(map.At(5, 10), PDFMap::kFree);
}

TEST(PDFMap, GrowthIsDecidedByTheNearestLineThatIsNotFree)
{
    // A 100 x 100 cell page, search window 6 cells, two rows up and down. Cells are given
    // inclusive (left, top, right, bottom); a region comes back in the same cells.
    struct Fill {
        TwipsRect cells;
        std::int32_t value;
    };
    struct Case {
        const char* name;
        std::vector<Fill> fills;
        std::vector<TwipsRect> regions;
    };
    constexpr std::int32_t T = PDFMap::kText;
    constexpr std::int32_t R = PDFMap::kRule;
    const Case cases[] = {
        {"text four columns to the right joins",
         {{{10, 10, 15, 11}, T}, {{20, 11, 24, 11}, T}},
         {{10, 10, 24, 11}}},
        {"a rule on a nearer column stops the reach, whatever the rows",
         {{{10, 10, 15, 11}, T}, {{19, 10, 25, 10}, T}, {{18, 11, 18, 11}, R}},
         {{10, 10, 15, 11}, {19, 10, 25, 10}}},
        {"text on a nearer column wins over a rule in an earlier row",
         {{{10, 10, 15, 11}, T}, {{20, 10, 20, 10}, R}, {{19, 11, 24, 11}, T}},
         {{10, 10, 24, 11}}},
        {"on the same column the earlier row decides",
         {{{10, 10, 15, 11}, T}, {{19, 10, 19, 10}, R}, {{19, 11, 24, 11}, T}},
         {{10, 10, 15, 11}, {19, 11, 24, 11}}},
        {"leftwards over a lower row",
         {{{10, 10, 15, 13}, T}, {{5, 12, 7, 12}, T}},
         {{5, 10, 15, 13}}},
        {"leftwards, a rule nearer in a later row stops it",
         {{{10, 10, 15, 13}, T}, {{5, 12, 7, 12}, T}, {{8, 13, 8, 13}, R}},
         {{10, 10, 15, 13}, {5, 12, 7, 12}}},
        {"leftwards to the grid's edge",
         {{{3, 10, 8, 13}, T}, {{0, 12, 0, 12}, T}},
         {{0, 10, 8, 13}}},
        {"rightwards to the grid's edge",
         {{{90, 10, 95, 11}, T}, {{99, 11, 99, 11}, T}},
         {{90, 10, 99, 11}}},
        {"downwards, the first cell along the row decides: text",
         {{{10, 10, 40, 11}, T}, {{37, 13, 39, 13}, T}, {{38, 13, 38, 13}, T}, {{39, 13, 39, 13}, R}},
         {{10, 10, 40, 13}}},
        {"downwards, the first cell along the row decides: a rule",
         {{{10, 10, 40, 11}, T}, {{37, 13, 37, 13}, R}, {{38, 13, 39, 13}, T}},
         {{10, 10, 40, 11}, {38, 13, 39, 13}}},
        {"a row gained below reaches nearer than a rule the rows above met",
         {{{10, 10, 15, 11}, T}, {{18, 10, 18, 10}, R}, {{10, 13, 15, 13}, T}, {{17, 13, 20, 13}, T}},
         {{10, 10, 20, 13}}},
        {"a row gained below as near as that rule leaves the rule deciding",
         {{{10, 10, 15, 11}, T}, {{18, 10, 18, 10}, R}, {{10, 13, 15, 13}, T}, {{18, 13, 20, 13}, T}},
         {{10, 10, 15, 13}, {18, 13, 20, 13}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PDFMap map;
        ASSERT_TRUE(map.Init(2000, 2000));
        for (const Fill& f : c.fills) {
            map.Fill(f.cells.left, f.cells.top, f.cells.right, f.cells.bottom, f.value);
        }
        ExpectRegions(map, c.regions);
    }
}

TEST(PDFMap, TextMarksTheCellsOfItsBoxAndNoOthers)
{
    // Runs from one cell to more than two words of sixteen cells wide, one of them at the
    // page's last column and last row, each beside a rule that must stay.
    struct Case {
        std::int32_t cells;  // width of the run's box in cells
        bool atCorner;       // ends on the page's last column and row
    };
    const Case cases[] = {{1, false}, {3, false},  {7, false},  {8, false}, {9, false},  {15, false},
                          {16, false}, {17, false}, {31, false}, {40, false}, {5, true}, {23, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cells);
        PDFMap map;
        ASSERT_TRUE(map.Init(kPageWidth, kPageHeight));
        const std::int32_t columns = map.GetColumns();
        const std::int32_t rows = map.GetRows();
        const std::int32_t size = 240;
        // The box reaches three quarters of the size above the baseline, a quarter below.
        const std::int32_t x = c.atCorner ? (columns - c.cells) * PDFMap::kCellSize : 200 * PDFMap::kCellSize;
        const std::int32_t y = c.atCorner ? kPageHeight - size / 4 - PDFMap::kCellSize : 300 * PDFMap::kCellSize;
        auto run = MakeRun(RunSpec{u"word", x, y, (c.cells - 1) * PDFMap::kCellSize, size});
        const TwipsRect box = run->GetMetricsOrGlyphBounds();
        const std::int32_t l = box.left / PDFMap::kCellSize;
        const std::int32_t t = box.top / PDFMap::kCellSize;
        const std::int32_t r = std::min((box.right + PDFMap::kCellSize - 1) / PDFMap::kCellSize, columns - 1);
        const std::int32_t b = std::min((box.bottom + PDFMap::kCellSize - 1) / PDFMap::kCellSize, rows - 1);
        ASSERT_EQ(r - l + 1, c.cells);
        map.Fill(l - 3, t, l - 1, b, PDFMap::kRule);
        map.Fill(r + 1, t, r + 20, b, PDFMap::kRule);
        map.MarkObject(run.get());
        for (std::int32_t row = t - 1; row <= b + 1; ++row) {
            for (std::int32_t col = l - 3; col <= r + 21; ++col) {
                const bool inBox = row >= t && row <= b && col >= l && col <= r;
                const bool inRule = row >= t && row <= b && ((col >= l - 3 && col < l) || (col > r && col <= r + 20));
                const std::uint8_t expected = inBox    ? PDFMap::kText
                                              : inRule && col < columns ? PDFMap::kRule
                                                                        : PDFMap::kFree;
                ASSERT_EQ(map.At(col, row), expected) << col << ", " << row;
            }
        }
    }
}

TEST(PDFMap, MarginsAreEveryCellOutsideTheMarkedOnes)
{
    PDFMap map;
    ASSERT_TRUE(map.Init(2000, 2000));  // 100 x 100 cells
    map.Fill(10, 20, 30, 25, PDFMap::kText);
    map.Fill(40, 60, 50, 60, PDFMap::kRule);
    map.FindRegions(nullptr);
    EXPECT_EQ(map.GetContentCells(), (TwipsRect{10, 20, 50, 60}));
    struct Cell {
        std::int32_t column, row;
        std::uint8_t value;
    };
    const Cell cells[] = {{9, 30, PDFMap::kMargin},  {10, 19, PDFMap::kMargin}, {51, 60, PDFMap::kMargin},
                          {10, 61, PDFMap::kMargin}, {0, 0, PDFMap::kMargin},   {99, 99, PDFMap::kMargin},
                          {35, 40, PDFMap::kFree},   {20, 22, PDFMap::kRegion}, {45, 60, PDFMap::kRule}};
    for (const Cell& c : cells) {
        EXPECT_EQ(map.At(c.column, c.row), c.value) << c.column << ", " << c.row;
    }
    // A rule over the margin crosses it; a mark there takes the margin's place.
    map.MarkRule(20 * 60, 20 * 5, 20 * 10, 20);
    EXPECT_EQ(map.GetCrossingRulings(), 1);
    map.Fill(0, 0, 5, 5, PDFMap::kRule);
    EXPECT_EQ(map.At(0, 0), PDFMap::kRule);
    EXPECT_EQ(map.At(6, 0), PDFMap::kMargin);
    EXPECT_EQ(map.At(9, 30), PDFMap::kMargin);
    EXPECT_EQ(map.At(35, 40), PDFMap::kFree);
    // Looked at again, the margins are marked cells like any other.
    map.FindRegions(nullptr);
    EXPECT_EQ(map.GetContentCells(), (TwipsRect{0, 0, 99, 99}));
}

TEST(PDFMap, RowsNeverMarkedReadFreeOnAMapUsedAgain)
{
    // The grid's rows are cleared only when first written: a map set up again over memory
    // full of marks reads free wherever nothing new is marked, and the region search looks
    // across such rows as across free cells: two lines one row apart make one region, two
    // rows apart two.
    struct Case {
        std::int32_t gap;  // blank rows between the lines
        int regions;
    };
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{3, 2}}) {
        SCOPED_TRACE(c.gap);
        PDFMap map;
        ASSERT_TRUE(map.Init(4000, 4000));  // 200 x 200 cells
        map.Fill(0, 0, 199, 199, PDFMap::kRule);
        ASSERT_TRUE(map.Init(4000, 4000));
        const std::int32_t second = 111 + c.gap;
        map.Fill(20, 100, 120, 110, PDFMap::kText);
        map.Fill(20, second, 120, second + 10, PDFMap::kText);
        for (std::int32_t row = 0; row < 200; ++row) {
            for (std::int32_t col = 0; col < 200; ++col) {
                const bool line = (row >= 100 && row <= 110) || (row >= second && row <= second + 10);
                const bool text = line && col >= 20 && col <= 120;
                ASSERT_EQ(map.At(col, row), text ? PDFMap::kText : PDFMap::kFree) << col << ", " << row;
            }
        }
        map.MarkRule(20 * 150, 20 * 30, 20 * 10, 20);  // over rows never written
        EXPECT_EQ(map.GetCrossingRulings(), 0);
        EXPECT_EQ(map.At(150, 30), PDFMap::kRule);
        map.FindRegions(nullptr);
        EXPECT_EQ(map.GetRegionCount(), c.regions);
    }
}

TEST(PDFMap, RowsAreClearedOnceWhateverRowsAWriteShares)
{
    // On a map set up again over memory full of marks, each write clears exactly the rows it
    // is the first to reach: rows cleared already keep their marks, rows it only partly
    // shares with earlier writes (in one block of rows or across two) are cleared first.
    struct Write {
        std::int32_t left, top, right, bottom;
    };
    const std::vector<std::vector<Write>> cases = {
        {{10, 60, 20, 62}, {30, 60, 40, 62}},                     // rows all cleared already
        {{10, 60, 20, 62}, {30, 58, 40, 63}},                     // some rows new, one block
        {{10, 60, 20, 62}, {30, 62, 40, 66}},                     // new rows in the next block
        {{10, 0, 20, 0}, {30, 0, 40, 0}, {50, 63, 60, 64}},       // first row, one-row writes
        {{10, 127, 20, 127}, {30, 120, 40, 199}, {5, 190, 9, 199}},  // to the last row
        {{10, 1, 20, 130}, {30, 64, 40, 64}, {50, 128, 60, 129}},    // over three blocks, then within
        {{10, 60, 20, 70}, {30, 62, 40, 66}},                     // across two blocks, all cleared
        {{10, 60, 20, 64}, {30, 62, 40, 70}},                     // across two, the second in part
        {{10, 66, 20, 70}, {30, 62, 40, 68}},                     // across two, the first in part
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        PDFMap map;
        ASSERT_TRUE(map.Init(4000, 4000));  // 200 x 200 cells
        map.Fill(0, 0, 199, 199, PDFMap::kRule);
        ASSERT_TRUE(map.Init(4000, 4000));
        for (const Write& w : cases[i]) {
            map.Fill(w.left, w.top, w.right, w.bottom, PDFMap::kText);
        }
        for (std::int32_t row = 0; row < 200; ++row) {
            for (std::int32_t col = 0; col < 200; ++col) {
                bool text = false;
                for (const Write& w : cases[i]) {
                    text |= col >= w.left && col <= w.right && row >= w.top && row <= w.bottom;
                }
                ASSERT_EQ(map.At(col, row), text ? PDFMap::kText : PDFMap::kFree) << col << ", " << row;
            }
        }
    }
}

// The scans read a stretch's last cells as one word with the cells past its end masked
// out: a cell just past the stretch, on the grid or in the row after it, decides nothing.
TEST(PDFMap, ReachEndsExactlyAtTheWindowAndTheStretch)
{
    // A 200 x 200 cell page, search window 6 cells, two rows up and down.
    struct Case {
        const char* name;
        std::vector<TwipsRect> texts;
        std::vector<TwipsRect> regions;
    };
    std::vector<Case> cases;
    // Sideways: text k columns out joins while k is within the window, either way.
    for (std::int32_t k = 1; k <= 9; ++k) {
        const bool joins = k <= 6;
        cases.push_back({"rightwards", {{100, 10, 110, 11}, {110 + k, 11, 120 + k, 11}},
                         joins ? std::vector<TwipsRect>{{100, 10, 120 + k, 11}}
                               : std::vector<TwipsRect>{{100, 10, 110, 11}, {110 + k, 11, 120 + k, 11}}});
        cases.push_back({"leftwards", {{100, 10, 110, 11}, {80, 11, 100 - k, 11}},
                         joins ? std::vector<TwipsRect>{{80, 10, 110, 11}}
                               : std::vector<TwipsRect>{{100, 10, 110, 11}, {80, 11, 100 - k, 11}}});
    }
    // Downwards over stretches of every width to past two words: the stretch's last cell
    // is read, the cell after it is not.
    for (std::int32_t width = 1; width <= 20; ++width) {
        const std::int32_t right = 30 + width - 1;
        cases.push_back({"below the stretch's last cell", {{30, 10, right, 10}, {right, 12, right + 20, 12}},
                         {{30, 10, right + 20, 12}}});
        cases.push_back({"below the cell after the stretch",
                         {{30, 10, right, 10}, {right + 1, 12, right + 20, 12}},
                         {{30, 10, right, 10}, {right + 1, 12, right + 20, 12}}});
    }
    // The search for a row's next text cell stops at the row's end, though the word it
    // reads last runs on into the next row, which starts with text.
    cases.push_back({"row end", {{50, 10, 50, 10}, {0, 11, 3, 11}, {199, 100, 199, 100}},
                     {{50, 10, 50, 10}, {0, 11, 3, 11}, {199, 100, 199, 100}}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(c.texts.back().left);
        PDFMap map;
        ASSERT_TRUE(map.Init(4000, 4000));
        for (const TwipsRect& t : c.texts) {
            map.Fill(t.left, t.top, t.right, t.bottom, PDFMap::kText);
        }
        ExpectRegions(map, c.regions);
    }
}

// Runs marked together are written as stretches of a line: the map must come out as if each
// run had been marked alone, cell for cell and reach for reach (the reach shows in the
// regions grown).
TEST(PDFMap, RunsMarkedTogetherMarkAsEachAlone)
{
    // A 100 x 100 cell page; a box reaches three quarters of the size above the baseline.
    struct Case {
        const char* name;
        std::vector<RunSpec> runs;
    };
    const std::u16string two = u"ab";
    const std::u16string many(20, u'x');
    const Case cases[] = {
        {"glyph by glyph, touching", {{two, 200, 600, 100}, {two, 300, 600, 100}, {two, 400, 600, 100}}},
        {"shared cells, and backwards", {{two, 400, 600, 150}, {two, 300, 600, 150}, {two, 100, 600, 150}}},
        {"one free cell between", {{two, 200, 600, 100}, {two, 320, 600, 100}, {two, 440, 600, 100}}},
        {"one cell each", {{two, 200, 600, 0}, {two, 220, 600, 0}, {two, 260, 600, 0}, {two, 240, 600, 0}}},
        {"one row lower", {{two, 200, 600, 100}, {two, 300, 620, 100}, {two, 400, 620, 100}}},
        {"a blank run between", {{two, 200, 600, 100}, {u"  ", 300, 600, 100}, {two, 400, 600, 100}}},
        // Runs on the same rows whose word spaces reach 10 cells, but for the third, which
        // reaches 6 (the page's window): each keeps its own reach though it touches the
        // next, so the first two join 8 cells apart, the last two do not.
        {"wider word spaces, then narrower",
         {{two, 0, 600, 40, 240, 200}, {two, 200, 600, 200, 240, 200}, {many, 400, 600, 200},
          {two, 760, 600, 100, 240, 200}}},
        {"narrower word spaces, then wider",
         {{two, 0, 600, 40, 240, 200}, {many, 400, 600, 200}, {two, 200, 600, 200, 240, 200},
          {two, 760, 600, 100, 240, 200}}},
        {"past the left and top edges", {{two, -300, 100, 200}, {two, -100, 100, 200}, {two, 100, 100, 100}}},
        {"past the right and bottom edges", {{two, 1800, 1990, 150}, {two, 1950, 1990, 150}, {two, 2100, 1990, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<PDFTextRun>> runs;
        for (const RunSpec& s : c.runs) {
            runs.push_back(MakeRun(s));
        }
        PDFMap alone;
        PDFMap together;
        ASSERT_TRUE(alone.Init(2000, 2000));
        ASSERT_TRUE(together.Init(2000, 2000));
        {
            PDFMap::Marking marking(together);
            for (const auto& run : runs) {
                alone.MarkObject(run.get());
                marking.Mark(run.get());
            }
        }
        for (std::int32_t row = 0; row < 100; ++row) {
            for (std::int32_t col = 0; col < 100; ++col) {
                ASSERT_EQ(together.At(col, row), alone.At(col, row)) << col << ", " << row;
            }
        }
        alone.FindRegions(nullptr);
        together.FindRegions(nullptr);
        EXPECT_EQ(together.GetSearchWindow(), alone.GetSearchWindow());
        ASSERT_EQ(together.GetRegionCount(), alone.GetRegionCount());
        for (int i = 0; i < alone.GetRegionCount(); ++i) {
            TwipsRect a;
            TwipsRect t;
            ASSERT_TRUE(alone.GetRegion(i, &a));
            ASSERT_TRUE(together.GetRegion(i, &t));
            EXPECT_EQ(t, a) << i;
        }
    }
}

// The search for text steps over the columns of the regions grown already on every row
// they span: text beside them, between them or just past their last column on a later row
// is still found.
TEST(PDFMap, TextBesideGrownRegionsIsFoundOnLaterRows)
{
    struct Case {
        const char* name;
        std::vector<TwipsRect> texts;
        std::vector<TwipsRect> regions;
    };
    const Case cases[] = {
        {"past a tall region", {{10, 10, 20, 30}, {28, 25, 30, 25}}, {{10, 10, 20, 30}, {28, 25, 30, 25}}},
        {"between two tall regions",
         {{10, 10, 20, 30}, {40, 10, 50, 30}, {29, 20, 31, 20}},
         {{10, 10, 20, 30}, {40, 10, 50, 30}, {29, 20, 31, 20}}},
        {"on the region's last row and the row after it",
         {{10, 10, 20, 30}, {28, 30, 30, 30}, {0, 33, 1, 33}},
         {{10, 10, 20, 30}, {28, 30, 30, 30}, {0, 33, 1, 33}}},
        {"at the page's edges", {{0, 0, 0, 99}, {8, 50, 9, 50}, {99, 0, 99, 99}, {90, 60, 91, 60}},
         {{0, 0, 0, 99}, {99, 0, 99, 99}, {8, 50, 9, 50}, {90, 60, 91, 60}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PDFMap map;
        ASSERT_TRUE(map.Init(2000, 2000));
        for (const TwipsRect& t : c.texts) {
            map.Fill(t.left, t.top, t.right, t.bottom, PDFMap::kText);
        }
        ExpectRegions(map, c.regions);
    }
}
