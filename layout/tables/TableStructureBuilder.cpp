// The table-structure builder: a region's cells grouped into rows, column and row lines
// derived from their edges, grid positions and spans, and the checks that the result is
// one consistent grid.

#include "layout/tables/TableGrid.h"

#include <algorithm>

namespace layout {
namespace {

// Edges this close (twips) are one grid line.
constexpr std::int32_t kLineMerge = 60;
// Lines this narrow or low (twips) do not count when the grid is checked.
constexpr std::int32_t kThinLine = 119;
// Row tolerance before scaling (twips at scale 1.0 after rounding: 105).
constexpr double kRowTolerance = 104.56;

// A row's or the grid's box grows by a cell; `first` when the box is still empty.
template <typename Box>
void Grow(Box& box, const GridCell& c, bool first)
{
    box.left = first ? c.left : std::min(box.left, c.left);
    box.top = first ? c.top : std::min(box.top, c.top);
    box.right = first ? c.right : std::max(box.right, c.right);
    box.bottom = first ? c.bottom : std::max(box.bottom, c.bottom);
}

// Sorted distinct values with those within kLineMerge of the previous distinct value
// dropped; `replaced` receives (dropped value, kept line value) pairs.
std::vector<std::int32_t> LineValues(std::vector<std::int32_t> values, std::vector<GridLine>* replaced)
{
    // The distance is measured to the previous distinct value, not to the last kept one, so a
    // chain of close values collapses into its first. For 100, 150, 200 and 300 the result is 100
    // and 300, and both 150 and 200 are reported as replaced by 100, although 200 lies 100 twips
    // away from it.
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    std::vector<std::int32_t> kept;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0 && values[i] - values[i - 1] <= kLineMerge && !kept.empty()) {
            if (replaced != nullptr) {
                replaced->push_back({values[i], kept.back()});
            }
            continue;
        }
        kept.push_back(values[i]);
    }
    return kept;
}

void Replace(std::int32_t& v, std::int32_t from, std::int32_t to)
{
    if (v == from) {
        v = to;
    }
}

// Top and bottom stay as they are, because merging moves cells sideways only.
void ReplaceX(RulingLine& l, std::int32_t from, std::int32_t to)
{
    Replace(l.left, from, to);
    Replace(l.right, from, to);
}

// The match is exact, so a position that was merged into a neighbouring line and not moved onto it
// gives -1.
int IndexOf(const std::vector<GridLine>& lines, std::int32_t position)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].first == position) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Number of lines from `first` on that start before `end`: the lines a box covers.
int CoveredLines(const std::vector<GridLine>& lines, int first, std::int32_t end)
{
    // `first` must not be negative, since it becomes an unsigned index. The result is at least 1,
    // so a box too small to reach past its own starting line still spans that line.
    int n = 0;
    for (std::size_t i = static_cast<std::size_t>(first); i < lines.size() && lines[i].first < end; ++i) {
        ++n;
    }
    return std::max(n, 1);
}

}  // namespace

TableGridVerdict BuildTableGrid(const std::vector<RulingCell>& input, std::int32_t, std::int32_t, std::int32_t,
                                std::int32_t, double scale)
{
    // The verdict starts as rejected and shares the grid from the beginning, so each early return
    // hands back a grid in whatever state it had reached.
    TableGridVerdict verdict;
    verdict.grid = std::make_shared<TableGrid>();
    TableGrid& g = *verdict.grid;
    g.cells = input;
    // A zero or negative scale would make the division below meaningless.
    if (scale <= 0.0) {
        scale = 1.0;
    }
    // The cast truncates after adding one half: scale 1.0 gives 105 and scale 2.0 gives 52.
    const auto t = static_cast<std::int32_t>(kRowTolerance / scale + 0.5);

    // Rows.
    for (const RulingCell& in : input) {
        GridCell c;
        // Swapped edges are put in order here, so that widths and heights below are never
        // negative. The source and border records keep their values as given.
        c.left = std::min(in.left, in.right);
        c.right = std::max(in.left, in.right);
        c.top = std::min(in.top, in.bottom);
        c.bottom = std::max(in.top, in.bottom);
        c.source = in;
        c.leftBorder = in.leftBorder;
        c.topBorder = in.topBorder;
        c.rightBorder = in.rightBorder;
        c.bottomBorder = in.bottomBorder;
        GridRow* row = nullptr;
        for (GridRow& r : g.rows) {
            // Both bounds are exclusive: with t = 105 a row whose top is 1000 takes cells with
            // tops from 896 to 1104. The row's top is the smallest top of its cells so far, so the
            // window shifts up when a higher cell joins. The first matching row wins.
            if (r.top - t < c.top && c.top < r.top + t) {
                row = &r;
                break;
            }
        }
        if (row == nullptr) {
            auto at = std::find_if(g.rows.begin(), g.rows.end(), [&](const GridRow& r) { return r.top > c.top; });
            // Inserting may reallocate the rows, so the pointer is taken from the iterator that
            // insert returns and lives just for this cell.
            row = &*g.rows.insert(at, GridRow{});
        }
        auto pos = std::find_if(row->cells.begin(), row->cells.end(), [&](const GridCell& o) { return o.left > c.left; });
        row->cells.insert(pos, c);
        // Grow runs after the insertion, so a size of 1 marks the first cell. Without that test
        // the initial -1 would survive as the minimum of left and top.
        Grow(*row, c, row->cells.size() == 1);
        Grow(g, c, g.rows.size() == 1 && row->cells.size() == 1);
    }
    for (std::size_t r = 0; r < g.rows.size(); ++r) {
        for (GridCell& c : g.rows[r].cells) {
            // This is a provisional index, which is overwritten further down for rows whose cell
            // count differs from the number of row lines.
            c.gridRow = static_cast<std::int32_t>(r);
        }
    }

    // Column lines; cells within the merge distance of a line move onto it.
    std::vector<std::int32_t> lefts;
    for (const GridRow& r : g.rows) {
        for (const GridCell& c : r.cells) {
            lefts.push_back(c.left);
        }
    }
    std::vector<GridLine> replaced;
    const std::vector<std::int32_t> columnX = LineValues(lefts, &replaced);
    // An edge moves only when it equals a dropped value exactly. Right edges are included, so a
    // cell that ended where a dropped line stood ends on the kept line afterwards.
    for (const auto& [from, to] : replaced) {
        for (GridRow& r : g.rows) {
            Replace(r.left, from, to);
            Replace(r.right, from, to);
            for (GridCell& c : r.cells) {
                Replace(c.left, from, to);
                Replace(c.right, from, to);
                ReplaceX(c.leftBorder, from, to);
                ReplaceX(c.topBorder, from, to);
                ReplaceX(c.rightBorder, from, to);
                ReplaceX(c.bottomBorder, from, to);
            }
        }
    }
    std::vector<GridLine> columns;
    for (std::int32_t x : columnX) {
        columns.push_back({x, -1});
    }
    const GridRow* reference = nullptr;
    for (GridRow& r : g.rows) {
        // A row with one cell per column line has no column spans, so its cell order gives the
        // column numbers directly. If several rows qualify, the last one becomes the reference for
        // the widths.
        if (r.cells.size() == columns.size()) {
            for (std::size_t k = 0; k < r.cells.size(); ++k) {
                r.cells[k].gridColumn = static_cast<std::int32_t>(k);
            }
            reference = &r;
        }
    }
    for (std::size_t k = 0; k < columns.size(); ++k) {
        if (reference != nullptr) {
            columns[k].second = reference->cells[k].right - reference->cells[k].left;
            continue;
        }
        // With no complete row, a column is as wide as the narrowest cell that starts on it. The
        // width -1 means that no such cell was seen yet.
        for (const GridRow& r : g.rows) {
            for (const GridCell& c : r.cells) {
                const std::int32_t w = c.right - c.left;
                if (c.left == columns[k].first && (columns[k].second < 0 || w < columns[k].second)) {
                    columns[k].second = w;
                }
            }
        }
    }
    // This finds the smallest positive space between the end of a column and the start of the
    // next; -1 means that there is none.
    std::int32_t gap = -1;
    for (std::size_t k = 0; k + 1 < columns.size(); ++k) {
        const std::int32_t d = columns[k + 1].first - (columns[k].first + columns[k].second);
        if (d > 0 && (gap < 0 || d < gap)) {
            gap = d;
        }
    }
    for (std::size_t k = 0; k + 1 < columns.size(); ++k) {
        // A column measured from a spanning cell can run over its neighbour, so it is cut back to
        // leave the common gap. With columns at 0, 300 and 520, widths 500 and 200 for the first
        // two, the gap is 20 and the first width becomes 300 - 0 - 20 = 280.
        if (columns[k].first + columns[k].second > columns[k + 1].first) {
            columns[k].second = columns[k + 1].first - columns[k].first - std::max(gap, 0);
        }
    }
    for (GridRow& r : g.rows) {
        for (GridCell& c : r.cells) {
            const int k = IndexOf(columns, c.left);
            if (c.gridColumn < 0) {
                c.gridColumn = k;
            }
            // The widths must be equal to the twip. A cell that differs is not rejected here; its
            // span is counted from the covered lines below.
            if (k >= 0 && columns[static_cast<std::size_t>(k)].second == c.right - c.left) {
                c.fitsOneColumn = 1;
            }
        }
    }

    // Row lines (no coordinate moves here).
    std::vector<std::int32_t> tops;
    for (const GridRow& r : g.rows) {
        for (const GridCell& c : r.cells) {
            tops.push_back(c.top);
        }
    }
    std::vector<GridLine> rowLines;
    for (std::int32_t y : LineValues(tops, nullptr)) {
        rowLines.push_back({y, 0});
    }
    for (std::size_t k = 0; k < rowLines.size(); ++k) {
        // A row line reaches down to the next one, and the last one to the bottom of the grid.
        // Lines at 0, 300 and 700 in a grid ending at 1000 get heights 300, 400 and 300.
        rowLines[k].second = (k + 1 < rowLines.size() ? rowLines[k + 1].first : g.bottom) - rowLines[k].first;
    }
    for (GridRow& r : g.rows) {
        if (r.cells.size() != rowLines.size()) {
            for (GridCell& c : r.cells) {
                // A top that was merged away is not found and gives -1, which makes `placed` false
                // below.
                c.gridRow = IndexOf(rowLines, c.top);
            }
        }
    }
    for (std::size_t ri = 0; ri < g.rows.size(); ++ri) {
        for (GridCell& c : g.rows[ri].cells) {
            const int k = IndexOf(rowLines, c.top);
            if (k < 0 || rowLines[static_cast<std::size_t>(k)].second != c.bottom - c.top) {
                continue;
            }
            bool shared = false;
            // A cell in a lower row that ends at the same bottom shows that this cell runs down
            // beside it, so it cannot be taken as one row high even when its height matches the
            // row line.
            for (std::size_t rj = ri + 1; rj < g.rows.size() && !shared; ++rj) {
                for (const GridCell& o : g.rows[rj].cells) {
                    shared = shared || o.bottom == c.bottom;
                }
            }
            c.fitsOneRow = shared ? 0 : 1;
        }
    }

    // One cell without a position leaves the column and row lines empty. Both counts in the
    // validation are then 0, so the grid is rejected.
    bool placed = true;
    for (const GridRow& r : g.rows) {
        for (const GridCell& c : r.cells) {
            placed = placed && c.gridColumn >= 0 && c.gridRow >= 0;
        }
    }
    if (placed) {
        // Spans: the column and row lines that a cell's box covers.
        for (GridRow& r : g.rows) {
            for (GridCell& c : r.cells) {
                if (!c.fitsOneColumn) {
                    // The end is pulled in by 30 twips so that a line starting right at the cell's
                    // edge is not counted. With columns at 0, 500 and 1000, a cell from 0 to 1020
                    // is cut at 990 and spans two columns.
                    c.columnSpan = CoveredLines(columns, c.gridColumn, c.right - kLineMerge / 2);
                }
                if (!c.fitsOneRow) {
                    c.rowSpan = CoveredLines(rowLines, c.gridRow, c.bottom - kLineMerge / 2);
                }
            }
        }
        for (GridRow& r : g.rows) {
            if (r.right - r.left > g.right - g.left) {
                g.right = r.right;
                g.width = r.right - r.left;
            }
        }
        g.columnLines = columns;
        g.rowLines = rowLines;
    }

    for (GridRow& r : g.rows) {
        for (const GridCell& c : r.cells) {
            // The bottom was the largest of the row's cells and now becomes the smallest, so that
            // cells spanning several rows do not hide where the row itself ends.
            r.bottom = std::min(r.bottom, c.bottom);
        }
    }
    for (std::size_t k = 0; k + 1 < g.rows.size(); ++k) {
        const GridRow& upper = g.rows[k];
        const bool single = std::any_of(upper.cells.begin(), upper.cells.end(),
                                        [](const GridCell& c) { return c.rowSpan == 1; });
        // A row holding a cell one row high must end exactly where the next row begins. Rows made
        // up of spanning cells alone are exempt, as their bottoms say nothing about the next row's
        // top.
        if (single && upper.bottom != g.rows[k + 1].top) {
            return verdict;
        }
    }
    for (std::size_t k = 0; k < g.rows.size() && k < g.rowLines.size(); ++k) {
        g.rows[k].top = g.rowLines[k].first;
        g.rows[k].bottom = g.rowLines[k].first + g.rowLines[k].second;
    }

    // Validation.
    const auto keptColumns = static_cast<std::int32_t>(std::count_if(
        g.columnLines.begin(), g.columnLines.end(), [](const GridLine& l) { return l.second > kThinLine; }));
    const auto keptRows = static_cast<std::int32_t>(
        std::count_if(g.rowLines.begin(), g.rowLines.end(), [](const GridLine& l) { return l.second > kThinLine; }));
    // Two counting lines in one direction are enough, so a single row of two columns passes. Empty
    // input ends here too, having no lines at all.
    if (keptColumns < 2 && keptRows < 2) {
        return verdict;
    }
    for (std::int32_t r = 0; r < static_cast<std::int32_t>(g.rowLines.size()); ++r) {
        if (g.rowLines[static_cast<std::size_t>(r)].second <= kThinLine) {
            continue;
        }
        std::int32_t sum = 0;
        for (const GridRow& row : g.rows) {
            for (const GridCell& c : row.cells) {
                // Cells that reach down from earlier rows count as well. With three columns, a
                // cell spanning two columns plus one from above spanning one give 3 and fill the
                // row; a hole or an overlap changes the sum and rejects the grid.
                if (c.gridRow <= r && r < c.gridRow + c.rowSpan) {
                    sum += c.columnSpan;
                }
            }
        }
        if (sum != keptColumns) {
            return verdict;
        }
    }
    if (g.rows.size() >= 2 && g.rows[1].left < g.rows[0].left &&
        !(g.rows[1].left == g.rows[0].left && g.rows[1].right == g.rows[0].right)) {
        return verdict;
    }
    for (const GridRow& row : g.rows) {
        for (const GridCell& c : row.cells) {
            // No cell may reach past the counted lines, even when the sums of the rows agree.
            if (c.gridColumn + c.columnSpan > keptColumns || c.gridRow + c.rowSpan > keptRows) {
                return verdict;
            }
        }
    }
    if (input.size() > 1) {
        verdict.isTable = true;
        verdict.status = kDetectedTable;
    }
    return verdict;
}

}  // namespace layout
