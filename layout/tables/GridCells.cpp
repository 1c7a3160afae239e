// The last stage of the detection: crossings of a region's rulings, the smallest closed
// rectangles as cells, nested cells as cell sets of their own, the structure builder per
// cell set, and one result record per cell set.

#include "layout/tables/RulingSort.h"
#include "layout/tables/RulingTableDetector.h"

#include <unordered_map>

namespace layout {
namespace {

// A cell must be larger than this (twips) on both sides.
constexpr std::int32_t kSmallestCell = 128;
// Rulings further than this (twips) beyond the table's border reach outside it.
constexpr std::int32_t kOutsideReach = 150;
// A dropped noise ruling of at least this area (square twips) stays on the page.
constexpr std::int64_t kLargeDropped = 1000;

// A meeting of horizontal i and vertical j, placed at the middle of both thicknesses.
struct Crossing {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t i = -1;
    std::int32_t j = -1;
};

// The copy keeps the ids of the source ruling, which is how RunCellSet later gets from a cell's
// border back to the rulings it consumed.
RulingLine ClipVertical(const RulingLine& l, std::int32_t top, std::int32_t bottom)
{
    RulingLine c = l;
    c.top = top;
    c.bottom = bottom;
    return c;
}

RulingLine ClipHorizontal(const RulingLine& l, std::int32_t left, std::int32_t right)
{
    RulingLine c = l;
    c.left = left;
    c.right = right;
    return c;
}

// Width is the thickness of a vertical ruling, so this suits vertical sets; a horizontal one would
// give its length.
std::vector<std::int32_t> Thicknesses(const std::vector<RulingLine>& set)
{
    std::vector<std::int32_t> t;
    for (const RulingLine& l : set) {
        t.push_back(l.Width());
    }
    return t;
}

// Neighbouring cells can carry pieces of the same ruling, so a visitor may meet an id several
// times and has to remove duplicates itself.
template <typename Visit>
void ForEachBorder(const TableGrid& grid, Visit visit)
{
    for (const GridRow& row : grid.rows) {
        for (const GridCell& c : row.cells) {
            visit(c.leftBorder);
            visit(c.topBorder);
            visit(c.rightBorder);
            visit(c.bottomBorder);
        }
    }
}

}  // namespace

// Records where rulings meet in a matrix, then takes each crossing as a top left corner and looks
// for the first lower right corner that closes a rectangle. Both sets may be changed on the way,
// as the frame is completed and edges are aligned before the crossings are taken. An empty result
// means that the region gives no cells.
std::vector<RulingCell> RulingTableDetector::ExtractCells(Rulings& h, Rulings& v)
{
    const std::int32_t tH = AverageThickness(h, true);
    std::int32_t tV = AverageThickness(v, false);
    if (h.size() > 2 && v.size() > 2) {
        // The average covers the verticals before and after the frame is completed. Three of 20
        // before, and the same three plus one of 40 after, give (60 + 100) / 7 = 22.
        std::vector<std::int32_t> before = Thicknesses(v);
        CompleteFrame(h, v, tH, tV);
        AlignFrameEnds(h, v);
        const std::vector<std::int32_t> after = Thicknesses(v);
        before.insert(before.end(), after.begin(), after.end());
        std::int64_t sum = 0;
        for (std::int32_t x : before) {
            sum += x;
        }
        tV = before.empty() ? 0 : static_cast<std::int32_t>(sum / static_cast<std::int64_t>(before.size()));
    }
    UnifyEdgeVerticals(h, v);
    const std::int32_t reach = std::max(2 * tV, 140);

    std::vector<RulingCell> cells;
    // Caps the size of the matrix; a region beyond it yields no cells at all.
    if (h.size() * v.size() > kMaxCrossingMatrix) {
        return cells;
    }
    const std::size_t nv = v.size();
    // Row i, column j lies at i * nv + j and holds an index into crossings, or -1 where the two
    // rulings do not meet.
    std::vector<std::int32_t> matrix(h.size() * nv, -1);
    std::vector<Crossing> crossings;
    for (std::size_t i = 0; i < h.size(); ++i) {
        const RulingLine& hr = h[i];
        for (std::size_t j = 0; j < nv; ++j) {
            const RulingLine& vr = v[j];
            // The rulings need not touch. A vertical may end up to 21 twips above the horizontal's
            // top, or have its right edge up to reach past the horizontal's right end: with tV =
            // 22, reach is 140, with tV = 90 it is 180. Rulings no longer than the shortest
            // allowed length make no crossing.
            if (vr.right >= hr.left - m_reachLeft && vr.top <= hr.bottom + 2 * m_overshoot + 4 &&
                vr.right <= hr.right + reach && vr.bottom >= hr.top - 21 && hr.Width() > m_shortestHorizontal &&
                vr.Height() > m_shortestVertical) {
                matrix[i * nv + j] = static_cast<std::int32_t>(crossings.size());
                // Centres are used so that adjoining cells share an edge without a gap: a vertical
                // from 100 to 120 gives 110 as the right of one cell and the left of the next.
                crossings.push_back({(vr.left + vr.right) / 2, (hr.top + hr.bottom) / 2, static_cast<std::int32_t>(i),
                                     static_cast<std::int32_t>(j)});
            }
        }
    }
    auto at = [&](std::size_t i, std::size_t j) { return matrix[i * nv + j]; };
    // Rows are tried from the nearest down and, within a row, columns from left to right. A
    // missing crossing widens the cell: if the middle one of three verticals does not reach the
    // top ruling, the search from the left passes it and closes at the third, giving a cell two
    // columns wide.
    for (const Crossing& c : crossings) {
        bool found = false;
        for (auto i2 = static_cast<std::size_t>(c.i) + 1; i2 < h.size() && !found; ++i2) {
            for (auto j2 = static_cast<std::size_t>(c.j) + 1; j2 < nv && !found; ++j2) {
                // The count is a member and is not reset here, so it can run on over several
                // calls.
                if (++m_cornerSteps > m_cornerStepLimit) {
                    // The cells found so far are only the table's first rows: the region
                    // is given up whole and its text stays text.
                    cells.clear();
                    return cells;
                }
                const std::int32_t d = at(i2, j2);
                if (d < 0 || at(static_cast<std::size_t>(c.i), j2) < 0 || at(i2, static_cast<std::size_t>(c.j)) < 0) {
                    continue;
                }
                const Crossing& corner = crossings[static_cast<std::size_t>(d)];
                // Both sides must exceed 128: at 128 the search goes on to a further corner, at
                // 129 the cell is taken. Closely spaced double rulings are passed over in this
                // way.
                if (corner.x - c.x > kSmallestCell && corner.y - c.y > kSmallestCell) {
                    RulingCell cell;
                    cell.top = c.y;
                    cell.left = c.x;
                    cell.right = corner.x;
                    cell.bottom = corner.y;
                    cell.leftBorder = ClipVertical(v[static_cast<std::size_t>(c.j)], cell.top, cell.bottom);
                    cell.topBorder = ClipHorizontal(h[static_cast<std::size_t>(c.i)], cell.left, cell.right);
                    cell.rightBorder = ClipVertical(v[j2], cell.top, cell.bottom);
                    cell.bottomBorder = ClipHorizontal(h[i2], cell.left, cell.right);
                    cells.push_back(std::move(cell));
                    found = true;
                }
            }
        }
    }
    return cells;
}

// Moves the cells lying within another cell into the returned list and leaves the others in cells,
// both by ascending area. Touching edges count as inside. Every cell may be compared with every
// other, so above the limit nothing is separated and cells stays as it was.
std::vector<RulingCell> RulingTableDetector::SeparateNestedCells(std::vector<RulingCell>& cells)
{
    std::vector<RulingCell> nested;
    if (cells.size() > kMaxNestedTestCells) {
        return nested;
    }
    // Widened before multiplying, since a square of 50000 twips has an area of 2500000000, more
    // than 32 signed bits hold.
    auto area = [](const RulingCell& c) {
        return static_cast<std::int64_t>(c.bottom - c.top) * (c.right - c.left);
    };
    std::stable_sort(cells.begin(), cells.end(),
                     [&](const RulingCell& a, const RulingCell& b) { return area(a) < area(b); });
    std::vector<RulingCell> kept;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const RulingCell& c = cells[i];
        bool inside = false;
        for (std::size_t k = 0; k < cells.size() && !inside; ++k) {
            const RulingCell& o = cells[k];
            inside = k != i && o.left <= c.left && o.top <= c.top && c.right <= o.right && c.bottom <= o.bottom;
        }
        (inside ? nested : kept).push_back(c);
    }
    cells = std::move(kept);
    return nested;
}

// Splits nested cells into sets that stand apart vertically, first into bands and then into groups
// of touching bands. Cells at 100-200, 200-300 and 500-600 form three bands, of which the first
// two join into 100-300, so two sets come out. Empty input gives no sets.
std::vector<std::vector<RulingCell>> RulingTableDetector::SplitCellBands(std::vector<RulingCell> cells)
{
    std::sort(cells.begin(), cells.end(), [](const RulingCell& a, const RulingCell& b) {
        return a.top != b.top ? a.top < b.top : a.left < b.left;
    });
    struct Band {
        std::int32_t top;
        std::int32_t bottom;
        std::vector<RulingCell> cells;
    };
    std::vector<Band> bands;
    for (RulingCell& c : cells) {
        // The bottom is excluded, so a cell starting exactly where a band ends opens a new band.
        auto it = std::find_if(bands.begin(), bands.end(),
                               [&](const Band& b) { return b.top <= c.top && c.top < b.bottom; });
        if (it == bands.end()) {
            bands.push_back({c.top, c.bottom, {}});
            // Taken anew because push_back may have moved the elements, and end() names no
            // element.
            it = bands.end() - 1;
        }
        it->top = std::min(it->top, c.top);
        it->bottom = std::max(it->bottom, c.bottom);
        it->cells.push_back(std::move(c));
    }
    std::vector<std::vector<RulingCell>> out;
    if (bands.size() == 1) {
        out.push_back(std::move(bands[0].cells));
        return out;
    }
    std::vector<Band> groups;
    for (Band& b : bands) {
        // Here the bottom is included, which joins bands that meet at one ruling.
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const Band& g) { return g.top <= b.top && b.top <= g.bottom; });
        if (it == groups.end()) {
            groups.push_back({b.top, b.bottom, {}});
            it = groups.end() - 1;
        }
        it->top = std::min(it->top, b.top);
        it->bottom = std::max(it->bottom, b.bottom);
        it->cells.insert(it->cells.end(), b.cells.begin(), b.cells.end());
    }
    for (Band& g : groups) {
        out.push_back(std::move(g.cells));
    }
    return out;
}

// Cleans the region's rulings in place, extracts cells from what is left and runs the structure
// builder for each set of at least two cells. The outer cells form the first set, followed by the
// nested ones. The cleaned rulings stay in the region, from where RunCellSet copies them into a
// record.
void RulingTableDetector::BuildRegionTables(Region& region)
{
    Rulings& h = region.horizontals;
    Rulings& v = region.verticals;
    MergeOverlappingRulings(h, v);
    FilterByDominantColour(h, true);
    FilterByDominantColour(v, false);
    const std::vector<ColourGroup> groups = GroupByColour(v);
    DropThickRulings(h, v);
    MergeVerticalColourGroups(groups, v);
    MergeStackedHorizontals(h);
    if (h.empty() || v.empty()) {
        return;
    }

    std::vector<RulingCell> cells = ExtractCells(h, v);
    std::vector<RulingCell> nested = SeparateNestedCells(cells);
    const auto byPosition = [](const RulingCell& a, const RulingCell& b) {
        return a.top != b.top ? a.top < b.top : a.left < b.left;
    };
    std::sort(cells.begin(), cells.end(), byPosition);
    std::vector<std::vector<RulingCell>> sets;
    sets.push_back(std::move(cells));
    if (!nested.empty()) {
        // SplitCellBands works on a copy, so nested still has its cells when there is just one
        // band.
        std::vector<std::vector<RulingCell>> bands = SplitCellBands(nested);
        if (bands.size() < 2) {
            std::sort(nested.begin(), nested.end(), byPosition);
            sets.push_back(std::move(nested));
        } else {
            for (auto& b : bands) {
                sets.push_back(std::move(b));
            }
        }
    }
    // Marks the first set that is run, not the first in the list. Where one cell merely frames a
    // nested table, the outer set is skipped and the nested table receives the region's rulings.
    bool first = true;
    for (auto& set : sets) {
        if (set.size() > 1) {
            RunCellSet(std::move(set), region, first);
            first = false;
        }
    }
}

// Adds one record for the set whatever the verdict, so a reader of the results must look at the
// status. Border ids are consumed only for a detected table, while small dropped rulings are
// consumed in either case.
void RulingTableDetector::RunCellSet(std::vector<RulingCell> cells, Region& region, bool firstOfRegion)
{
    TableGridVerdict verdict =
        BuildTableGrid(cells, m_pageWidth / 2, m_pageHeight / 2, m_smallestHorizontal, m_smallestVertical, m_scale);
    m_status = verdict.status;
    DetectedTable record;
    record.grid = verdict.grid;
    record.status = verdict.status;
    record.regionBox = region.box;
    if (firstOfRegion) {
        record.regionHorizontals = region.horizontals;
        record.regionVerticals = region.verticals;
    }
    if (verdict.status == kDetectedTable && record.grid) {
        // Must come before BuildRegularGrid, which copies the border colour count that this call
        // stores in the grid.
        const std::vector<RulingLine> rulings = CollectTableRulings(*record.grid);
        CollectOutsideIds(*record.grid, rulings);
        ForEachBorder(*record.grid, [&record](const RulingLine& l) {
            record.consumedIds.insert(record.consumedIds.end(), l.ids.begin(), l.ids.end());
        });
        // Sorting brings equal ids together, as std::unique removes adjacent duplicates only.
        std::sort(record.consumedIds.begin(), record.consumedIds.end());
        record.consumedIds.erase(std::unique(record.consumedIds.begin(), record.consumedIds.end()),
                                 record.consumedIds.end());
    }
    if (record.grid) {
        for (const GridRow& row : record.grid->rows) {
            for (const GridCell& c : row.cells) {
                if (c.rowSpan > 1 || c.columnSpan > 1) {
                    record.hasSpans = 1;
                }
            }
        }
        if (record.hasSpans) {
            record.regularGrid = BuildRegularGrid(*record.grid);
        }
    }
    record.droppedIds = std::move(m_droppedIds);
    // A moved-from vector has no specified content; clearing it keeps these ids out of the next
    // record.
    m_droppedIds.clear();
    KeepLargeDroppedIds(record);
    record.outsideIds = m_outsideIds;
    m_results.push_back(std::move(record));
}

// Looks up the full rulings behind the clipped borders and stores their number of colours in the
// grid. Duplicates are removed by id, so a ruling that carries two of the ids appears twice in the
// result.
std::vector<RulingLine> RulingTableDetector::CollectTableRulings(TableGrid& grid) const
{
    std::unordered_map<std::int32_t, std::size_t> holder;
    // Going backwards lets the lowest index win when several rulings hold the same id.
    for (std::size_t k = m_all.size(); k-- > 0;) {
        for (std::int32_t id : m_all[k].ids) {
            holder[id] = k;
        }
    }
    std::vector<std::int32_t> ids;
    ForEachBorder(grid, [&ids](const RulingLine& l) {
        for (std::int32_t id : l.ids) {
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
                ids.push_back(id);
            }
        }
    });
    std::vector<RulingLine> rulings;
    for (std::int32_t id : ids) {
        auto it = holder.find(id);
        if (it != holder.end()) {
            rulings.push_back(m_all[it->second]);
        }
    }
    grid.borderColourCount = static_cast<std::int32_t>(GroupByColour(rulings).size());
    return rulings;
}

void RulingTableDetector::CollectOutsideIds(const TableGrid& grid, const std::vector<RulingLine>& rulings)
{
    bool any = false;
    // Starts inverted so that the first cell sets all four sides. If the grid has no cells it
    // would stay so and put every ruling outside, hence the early return.
    RulingBox box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const GridRow& row : grid.rows) {
        for (const GridCell& c : row.cells) {
            any = true;
            box.top = std::min(box.top, c.topBorder.top);
            box.left = std::min(box.left, c.leftBorder.left);
            box.right = std::max(box.right, c.rightBorder.right);
            box.bottom = std::max(box.bottom, c.bottomBorder.bottom);
        }
    }
    if (!any) {
        return;
    }
    for (const RulingLine& l : rulings) {
        // With the table's right border at 5000, a ruling ending at 5150 is still inside and one
        // ending at 5151 is not.
        const bool inside = l.top >= box.top - kOutsideReach && l.left >= box.left - kOutsideReach &&
                            l.right <= box.right + kOutsideReach && l.bottom <= box.bottom + kOutsideReach;
        if (!inside) {
            m_outsideIds.insert(m_outsideIds.end(), l.ids.begin(), l.ids.end());
        }
    }
}

// Divides the dropped ids by area: 20 by 50 twips is 1000 and stays in droppedIds, 20 by 49 is 980
// and goes to consumedIds. An id that is not the first id of some ruling ends up in neither list.
void RulingTableDetector::KeepLargeDroppedIds(DetectedTable& record) const
{
    std::unordered_map<std::int32_t, std::size_t> byFirstId;
    for (std::size_t k = m_all.size(); k-- > 0;) {
        if (!m_all[k].ids.empty()) {
            byFirstId[m_all[k].ids.front()] = k;
        }
    }
    std::vector<std::int32_t> large;
    for (std::int32_t id : record.droppedIds) {
        auto it = byFirstId.find(id);
        if (it == byFirstId.end()) {
            continue;
        }
        const RulingLine& l = m_all[it->second];
        if (static_cast<std::int64_t>(l.Width()) * l.Height() >= kLargeDropped) {
            large.push_back(id);
        } else {
            record.consumedIds.push_back(id);
        }
    }
    // The table stage looks ids up by binary search: the noise ids join the border ids in order.
    std::sort(record.consumedIds.begin(), record.consumedIds.end());
    record.consumedIds.erase(std::unique(record.consumedIds.begin(), record.consumedIds.end()),
                             record.consumedIds.end());
    record.droppedIds = std::move(large);
}

// Rebuilds a grid with spans as a full one, where each pair of neighbouring row lines and column
// lines bounds a cell. Three distinct tops and four distinct lefts give 2 rows of 3 cells. The
// spans are then marked on these cells, so that covered positions still exist.
std::shared_ptr<TableGrid> RulingTableDetector::BuildRegularGrid(const TableGrid& grid)
{
    Rulings rows;
    Rulings columns;
    for (std::size_t r = 0; r < grid.rows.size(); ++r) {
        const GridRow& row = grid.rows[r];
        for (std::size_t k = 0; k < row.cells.size(); ++k) {
            const GridCell& c = row.cells[k];
            rows.push_back(c.topBorder);
            // Other bottom borders are left out because the next row's top borders stand for them;
            // right borders are treated alike within a row.
            if (r + 1 == grid.rows.size()) {
                rows.push_back(c.bottomBorder);
            }
            columns.push_back(c.leftBorder);
            if (k + 1 == row.cells.size()) {
                columns.push_back(c.rightBorder);
            }
        }
    }
    // Keeps the first ruling for each exact position; positions one twip apart both stay.
    auto distinct = [](Rulings& set, auto key) {
        Rulings out;
        for (RulingLine& l : set) {
            if (std::none_of(out.begin(), out.end(), [&](const RulingLine& o) { return key(o) == key(l); })) {
                out.push_back(std::move(l));
            }
        }
        set = std::move(out);
    };
    distinct(rows, [](const RulingLine& l) { return l.top; });
    distinct(columns, [](const RulingLine& l) { return l.left; });
    // The cells below are bounded by neighbours in these lists, so ascending order is what gives
    // them positive sizes.
    std::sort(rows.begin(), rows.end(), ByPosition);
    std::sort(columns.begin(), columns.end(), ByColumn);
    SnapColumns(columns);
    // A border may come from one cell alone; stretched over the table, its line divides all
    // columns, and the clipping below cuts it back to each cell.
    for (RulingLine& l : rows) {
        l.left = grid.left;
        l.right = grid.right;
    }
    for (RulingLine& l : columns) {
        l.top = grid.top;
        l.bottom = grid.bottom;
    }

    auto regular = std::make_shared<TableGrid>();
    regular->left = grid.left;
    regular->top = grid.top;
    regular->right = grid.right;
    regular->bottom = grid.bottom;
    regular->width = grid.right - grid.left;
    regular->borderColourCount = grid.borderColourCount;
    // Written as r + 1 < size because the size is unsigned: with no rows, size - 1 would wrap
    // around to a huge number.
    for (std::size_t r = 0; r + 1 < rows.size(); ++r) {
        GridRow row;
        for (std::size_t c = 0; c + 1 < columns.size(); ++c) {
            GridCell cell;
            cell.top = rows[r].top;
            cell.left = columns[c].left;
            cell.right = columns[c + 1].left;
            cell.bottom = rows[r + 1].top;
            cell.leftBorder = ClipVertical(columns[c], cell.top, cell.bottom);
            cell.topBorder = ClipHorizontal(rows[r], cell.left, cell.right);
            cell.rightBorder = ClipVertical(columns[c + 1], cell.top, cell.bottom);
            cell.bottomBorder = ClipHorizontal(rows[r + 1], cell.left, cell.right);
            cell.gridColumn = static_cast<std::int32_t>(c);
            cell.gridRow = static_cast<std::int32_t>(r);
            cell.source = {cell.top, cell.left, cell.right, cell.bottom, cell.leftBorder, cell.topBorder,
                           cell.rightBorder, cell.bottomBorder};
            // Stored before the spans are applied, so these entries keep the borders of the single
            // position even where a span later changes the cell.
            regular->cells.push_back(cell.source);
            row.cells.push_back(std::move(cell));
        }
        if (!row.cells.empty()) {
            row.left = row.cells.front().left;
            row.top = row.cells.front().top;
            row.right = row.cells.back().right;
            row.bottom = row.cells.front().bottom;
            regular->rows.push_back(std::move(row));
        }
    }
    // Holds position and width: lefts 100, 400 and 900 give {100, 300} and {400, 500}. The last
    // line closes the table and has no entry.
    for (std::size_t k = 0; k + 1 < columns.size(); ++k) {
        regular->columnLines.push_back({columns[k].left, columns[k + 1].left - columns[k].left});
    }
    for (std::size_t k = 0; k + 1 < rows.size(); ++k) {
        regular->rowLines.push_back({rows[k].top, rows[k + 1].top - rows[k].top});
    }
    // Spans of the spanned grid onto the positions of the regular one.
    for (const GridRow& row : grid.rows) {
        for (const GridCell& c : row.cells) {
            if (c.rowSpan <= 1 && c.columnSpan <= 1) {
                continue;
            }
            // A cell at row 1, column 0 spanning 2 by 2 puts its spans on (1,0) and marks (1,1),
            // (2,0) and (2,1) as covered.
            for (std::int32_t a = 0; a < c.rowSpan; ++a) {
                for (std::int32_t b = 0; b < c.columnSpan; ++b) {
                    const auto r = static_cast<std::size_t>(c.gridRow + a);
                    const auto col = static_cast<std::size_t>(c.gridColumn + b);
                    // The regular grid may have fewer positions than the spans reach. A negative
                    // position becomes a huge unsigned one and is skipped here as well.
                    if (r >= regular->rows.size() || col >= regular->rows[r].cells.size()) {
                        continue;
                    }
                    GridCell& target = regular->rows[r].cells[col];
                    if (a == 0 && b == 0) {
                        target.rowSpan = c.rowSpan;
                        target.columnSpan = c.columnSpan;
                        // The span's start takes the borders of the whole span's box.
                        target.rightBorder = c.rightBorder;
                        target.bottomBorder = c.bottomBorder;
                    } else {
                        target.covered = 1;
                    }
                }
            }
        }
    }
    return regular;
}

}  // namespace layout
