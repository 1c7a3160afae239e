/*
 * Keeps a table as a flat list of cells, each with its own border lines and its own domain of page
 * objects, and answers questions about shape, size and spans from those lines. The per-cell
 * setters and getters work on one current cell, held as an index into the list, so SelectCell or
 * AddCell has to come first. Contents go through stages: CollectCellContents moves the table's
 * objects into the cells their boxes fall in, AnalyseCells finds fills and builds text lines from
 * what the cells then hold, and the paragraph and line layout methods work on that result. Several
 * walks move the current cell as they go, and CurrentCellKeeper reselects the earlier one
 * afterwards.
 */
#include "layout/tables/PDFTable.h"

#include "layout/domains/QuadBox.h"
#include "pdfmodel/objects/PDFTextRun.h"
#include "writers/MSWordRecords.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <new>
#include <optional>

namespace {

// The table's objects filed by the top of the box a move measures them by (a text run's
// metrics box where it has one, else its quad's box), so that a cell looks only at those
// whose box comes near its rectangle: no other object would count or move.
class CellCandidates {
public:
    // Copies list positions and boxes, so the filing holds only while the table's list keeps its
    // order and its objects keep their quads.
    explicit CellCandidates(const PDFObjectDomain& table)
    {
        for (int i = 0; i < table.GetCount(); ++i) {
            const PDFObject* o = table.GetObject(i);
            if (!IsLive(o)) {
                continue;
            }
            const Quad* quad = &o->quad;
            if (o->GetType() == kPDFTextRun) {
                const auto* run = static_cast<const PDFTextRun*>(o);
                quad = run->hasMetricsQuad != 0 ? &run->metricsQuad : &run->quad;
            }
            const TwipsRect box = layout::QuadBox(*quad);
            m_byTop.push_back({i, box});
            // The greatest height bounds how far above a rectangle a box can start and still reach
            // it. It is taken in 64 bits so that extreme coordinates cannot overflow the
            // subtraction.
            m_tallest = std::max(m_tallest, std::int64_t{box.bottom} - box.top);
        }
        std::sort(m_byTop.begin(), m_byTop.end(), [](const Entry& a, const Entry& b) {
            return a.box.top != b.box.top ? a.box.top < b.box.top : a.index < b.index;
        });
    }

    // The list positions (ascending) of the objects whose box comes within two twips of
    // rect: a move widens a box without width or height by a twip, so this errs only
    // towards looking at too many.
    void Near(const TwipsRect& rect, std::vector<int>* out) const
    {
        constexpr std::int64_t kSlack = 2;
        out->clear();
        // With rect.top 1000 and a tallest box of 300, the search starts at top 698: a box
        // starting at 697 ends at 997 at the latest, short of the 998 that the slack still
        // accepts.
        const std::int64_t lowest = std::int64_t{rect.top} - kSlack - m_tallest;
        auto it = std::lower_bound(m_byTop.begin(), m_byTop.end(), lowest,
                                   [](const Entry& e, std::int64_t top) { return e.box.top < top; });
        const std::int64_t highest = std::int64_t{rect.bottom} + kSlack;
        // Tops ascend, so the walk can stop at the first box starting too far below. The bottom
        // still needs its own test inside, because boxes shorter than the tallest may end before
        // the rectangle begins.
        for (; it != m_byTop.end() && it->box.top <= highest; ++it) {
            const TwipsRect& b = it->box;
            if (std::int64_t{b.left} <= std::int64_t{rect.right} + kSlack &&
                std::int64_t{rect.left} <= std::int64_t{b.right} + kSlack &&
                std::int64_t{rect.top} <= std::int64_t{b.bottom} + kSlack) {
                out->push_back(it->index);
            }
        }
        // The hits were gathered by top, so they are put back into list order here.
        std::sort(out->begin(), out->end());
    }

private:
    struct Entry {
        int index = 0;
        TwipsRect box;
    };
    std::vector<Entry> m_byTop;
    std::int64_t m_tallest = 0;
};

TwipsRect BoxOf(const layout::HVLine& l) { return {l.left, l.top, l.Right(), l.Bottom()}; }

// The first box is copied instead of merged, so the zeroed start value never counts: a box from
// 500 to 900 stays that way and is not stretched back to 0.
void Unite(TwipsRect& r, const TwipsRect& b, bool& any)
{
    if (!any) {
        r = b;
        any = true;
        return;
    }
    r.left = std::min(r.left, b.left);
    r.top = std::min(r.top, b.top);
    r.right = std::max(r.right, b.right);
    r.bottom = std::max(r.bottom, b.bottom);
}

// Keeps the table's current cell across a walk over all cells.
class CurrentCellKeeper {
public:
    // Remembers the cell itself, not its index, and finds it again by row and column on
    // destruction. The cell must therefore outlive the keeper, and a walk under it must not remove
    // cells. If no cell was current, there is nothing to reselect.
    CurrentCellKeeper(PDFTable& table) : m_table(table), m_cell(table.Current()) {}
    ~CurrentCellKeeper()
    {
        if (m_cell != nullptr) {
            m_table.SelectCell(m_cell->row, m_cell->column);
        }
    }
    CurrentCellKeeper(const CurrentCellKeeper&) = delete;
    CurrentCellKeeper& operator=(const CurrentCellKeeper&) = delete;

private:
    PDFTable& m_table;
    CTableCell* m_cell;
};

}  // namespace

// CTableCell

CTableCell::CTableCell(std::int32_t r, std::int32_t c, PDFDocumentContext* doc)
    : row(r), column(c), content(std::make_unique<PDFObjectDomain>()), document(doc)
{
    content->SetDocument(doc);
}

CTableCell::~CTableCell() = default;

// The domain has its own document setting, so both are changed together. Clone reads the cell's
// pointer.
void CTableCell::SetDocument(PDFDocumentContext* doc)
{
    document = doc;
    content->SetDocument(doc);
}

// The two outer lines share one flag, so they are always set as a pair.
void CTableCell::SetOuterBorders(const layout::HVLine& a, const layout::HVLine& b)
{
    outerA = a;
    outerB = b;
    outerPresent = 1;
}

// The flag, not the line's values, tells the other methods whether this side exists; a side
// without its flag is ignored in all rectangles.
void CTableCell::SetTopBorder(const layout::HVLine& l)
{
    top = l;
    topPresent = 1;
}

void CTableCell::SetLeftBorder(const layout::HVLine& l)
{
    left = l;
    leftPresent = 1;
}

void CTableCell::SetRightBorder(const layout::HVLine& l)
{
    right = l;
    rightPresent = 1;
}

// With a top bar at 100 of height 400 and a bottom border at 500, the bar is cut to 370 and ends
// at 470. If the bottom border lies 30 or less below the bar's top, the bar is left as it is,
// since its height would otherwise drop to zero or less. The cut is made only here, so it reaches
// a top bar that was set before the bottom border.
void CTableCell::SetBottomBorder(const layout::HVLine& l)
{
    bottom = l;
    bottomPresent = 1;
    // A top bar reaching down to the bottom border is cut short of it.
    if (topPresent && top.top + top.height >= bottom.top && bottom.top - top.top - 30 > 0) {
        top.height = bottom.top - top.top - 30;
    }
}

// Derives the line from the other two sides: it starts where the left bar ends and is as long as
// the top bar, with the given width as its thickness. Without both of those sides there is nothing
// to derive it from, and an existing bottom border is kept.
void CTableCell::AddBottomBorder(std::int32_t width, std::int32_t colour)
{
    if (!leftPresent || !topPresent || bottomPresent) {
        return;
    }
    layout::HVLine l;
    l.left = left.Right();
    l.top = left.Bottom();
    l.width = top.width;
    l.height = width;
    l.color = colour;
    SetBottomBorder(l);
}

// Tests whether the outer lines continue the cell's own ones: outerB must lie level with the top
// bar and end where it starts, and outerA must stand in line with the left bar and end where that
// starts. The joints may be off by one: an outerB ending at 240 fits a top bar starting at 241,
// but not one starting at 242.
bool CTableCell::HasMatchingBorders() const
{
    if (!leftPresent || !topPresent || !outerPresent) {
        return false;
    }
    const bool b = outerB.top == top.top && outerB.color == top.color && std::abs(outerB.Right() - top.left) <= 1;
    const bool a = outerA.left == left.left && outerA.width == left.width && outerA.color == left.color &&
                   std::abs(outerA.Bottom() - left.top) <= 1;
    return a && b;
}

// The corner takes x from the left bar and y from the top bar, so both must be present; otherwise
// the outputs are left untouched.
bool CTableCell::GetOrigin(std::int32_t* x, std::int32_t* y) const
{
    if (!leftPresent || !topPresent) {
        return false;
    }
    *x = left.left;
    *y = top.top;
    return true;
}

// Unites the full extent of every line that is present, thickness included. A null out is allowed
// and just asks whether the cell has any border at all.
bool CTableCell::GetOuterRect(TwipsRect* out) const
{
    bool any = false;
    TwipsRect r{};
    if (outerPresent) {
        Unite(r, BoxOf(outerA), any);
        Unite(r, BoxOf(outerB), any);
    }
    if (leftPresent) Unite(r, BoxOf(left), any);
    if (topPresent) Unite(r, BoxOf(top), any);
    if (rightPresent) Unite(r, BoxOf(right), any);
    if (bottomPresent) Unite(r, BoxOf(bottom), any);
    if (any && out != nullptr) {
        *out = r;
    }
    return any;
}

// Starts from the outer rectangle and pulls each present side in to the inner edge of its bar; a
// missing side keeps the outer edge. Unlike GetOuterRect, this needs a non-null out.
bool CTableCell::GetInnerRect(TwipsRect* out) const
{
    TwipsRect r;
    if (!GetOuterRect(&r)) {
        return false;
    }
    if (leftPresent) r.left = left.Right();
    if (topPresent) r.top = top.Bottom();
    if (rightPresent) r.right = right.left;
    if (bottomPresent) r.bottom = bottom.top;
    *out = r;
    return true;
}

// Each present side is moved to the middle of its bar, in whole units: a left bar at 100 of width
// 15 gives 107. GetDesc reports these edges, and Normalize compares them between rows.
bool CTableCell::GetCentreRect(TwipsRect* out) const
{
    TwipsRect r;
    if (!GetOuterRect(&r)) {
        return false;
    }
    if (leftPresent) r.left = left.left + left.width / 2;
    if (topPresent) r.top = top.top + top.height / 2;
    if (rightPresent) r.right = right.left + right.width / 2;
    if (bottomPresent) r.bottom = bottom.top + bottom.height / 2;
    *out = r;
    return true;
}

// Measures from the top of the top bar to the top of the bottom bar, so the bottom bar's thickness
// is not counted. A missing side falls back to the outer rectangle, and a cell without borders
// gives 0 because that rectangle starts zeroed.
std::int32_t CTableCell::GetHeight() const
{
    TwipsRect outer{};
    GetOuterRect(&outer);
    return (bottomPresent ? bottom.top : outer.bottom) - (topPresent ? top.top : outer.top);
}

void CTableCell::GetDesc(MSWordTableCell* out) const
{
    *out = MSWordTableCell{};
    TwipsRect centre{};
    GetCentreRect(&centre);
    out->left = centre.left;
    out->right = centre.right;
    out->shading = content->GetFillColor();
    // The order here must match the side indices of MSWordTableCell, because the loop uses the
    // position as the index into its border arrays.
    const std::array<std::pair<const layout::HVLine*, bool>, 4> sides{
        {{&left, leftPresent != 0}, {&top, topPresent != 0}, {&right, rightPresent != 0}, {&bottom, bottomPresent != 0}}};
    for (std::size_t s = 0; s < 4; ++s) {
        out->hasBorder[s] = sides[s].second;
        if (sides[s].second) {
            const bool vertical = s == MSWordTableCell::kLeft || s == MSWordTableCell::kRight;
            // A line's thickness is its width when it stands upright and its height when it lies
            // flat.
            out->borderWidth[s] = vertical ? sides[s].first->width : sides[s].first->height;
            out->borderColor[s] = sides[s].first->color;
        }
    }
    out->rowSpan = rowSpan;
    out->columnSpan = columnSpan;
    out->mergedContinuation = merged != 0;
}

// Copies field by field into a fresh cell with its own domain, so a field added to the class has
// to be added here too.
std::unique_ptr<CTableCell> CTableCell::Clone() const
{
    auto c = std::make_unique<CTableCell>(row, column, document);
    c->outerA = outerA;
    c->outerB = outerB;
    c->left = left;
    c->top = top;
    c->right = right;
    c->bottom = bottom;
    c->outerPresent = outerPresent;
    c->topPresent = topPresent;
    c->leftPresent = leftPresent;
    c->rightPresent = rightPresent;
    c->bottomPresent = bottomPresent;
    c->content->Copy(content.get());
    c->content->SetDocument(document);
    c->columnSpan = columnSpan;
    c->rowSpan = rowSpan;
    c->gridColumn = gridColumn;
    c->gridRow = gridRow;
    c->merged = merged;
    return c;
}

// PDFTable

PDFTable::PDFTable()
{
    synthetic = 1;
    m_type = kPDFTable;
}

PDFTable::~PDFTable()
{
    deleted = 1;
    m_cells.clear();
}

std::unique_ptr<PDFObject> PDFTable::Clone() const { return CloneTable(); }

// Returns null when memory runs out; the half-built copy is freed on the way out. The current
// index can be carried over because the cells are cloned in the same order.
std::unique_ptr<PDFTable> PDFTable::CloneTable() const
{
    try {
        auto t = std::make_unique<PDFTable>();
        t->Copy(this);
        t->m_current = m_current;
        t->m_rowCount = m_rowCount;
        t->m_cells.reserve(m_cells.size());
        for (const auto& c : m_cells) {
            t->m_cells.push_back(c->Clone());
        }
        return t;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// An index out of range gives null, which is what lets -1 in m_current stand for having no current
// cell.
CTableCell* PDFTable::CellAt(int i) const
{
    return i >= 0 && i < static_cast<int>(m_cells.size()) ? m_cells[static_cast<std::size_t>(i)].get() : nullptr;
}

CTableCell* PDFTable::Current() const { return CellAt(m_current); }

// The list is in order of adding, not sorted by position, so this is a linear search. The result
// is an index into the list, or -1.
int PDFTable::FindCell(std::int32_t row, std::int32_t column) const
{
    for (std::size_t i = 0; i < m_cells.size(); ++i) {
        if (m_cells[i]->row == row && m_cells[i]->column == column) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// A miss clears the selection, after which the cell setters do nothing until another cell is
// selected or added.
int PDFTable::SelectCell(std::int32_t row, std::int32_t column)
{
    m_current = FindCell(row, column);
    return m_current;
}

// A position that already exists is not added twice, but it does become current, so false can
// still leave a usable selection; after a failed allocation there is none. This keeps positions
// distinct, which IsConsistent relies on when it merely counts cells.
bool PDFTable::AddCell(std::int32_t row, std::int32_t column)
{
    if (SelectCell(row, column) >= 0) {
        return false;
    }
    try {
        m_cells.push_back(std::make_unique<CTableCell>(row, column, GetDocument()));
    } catch (const std::bad_alloc&) {
        m_current = -1;
        return false;
    }
    // The row count follows the highest row, not the number of rows filled: adding row 4 to an
    // empty table makes it 5.
    m_rowCount = std::max(m_rowCount, row + 1);
    m_current = static_cast<int>(m_cells.size()) - 1;
    return true;
}

// This is the highest column plus one, not the number of cells: a row holding just columns 0 and 2
// gives 3, and an empty row gives 0.
std::int32_t PDFTable::GetCellCount(std::int32_t row) const
{
    std::int32_t n = 0;
    for (const auto& c : m_cells) {
        if (c->row == row) {
            n = std::max(n, c->column + 1);
        }
    }
    return n;
}

// This setter and those below it quietly do nothing when no cell is current.
void PDFTable::SetCellOuterBorders(const layout::HVLine& a, const layout::HVLine& b)
{
    if (CTableCell* c = Current()) c->SetOuterBorders(a, b);
}
void PDFTable::SetCellTopBorder(const layout::HVLine& l)
{
    if (CTableCell* c = Current()) c->SetTopBorder(l);
}
void PDFTable::SetCellLeftBorder(const layout::HVLine& l)
{
    if (CTableCell* c = Current()) c->SetLeftBorder(l);
}
void PDFTable::SetCellRightBorder(const layout::HVLine& l)
{
    if (CTableCell* c = Current()) c->SetRightBorder(l);
}
void PDFTable::SetCellBottomBorder(const layout::HVLine& l)
{
    if (CTableCell* c = Current()) c->SetBottomBorder(l);
}
void PDFTable::SetCellRowSpan(std::int32_t n)
{
    if (CTableCell* c = Current()) c->rowSpan = n;
}
void PDFTable::SetCellColSpan(std::int32_t n)
{
    if (CTableCell* c = Current()) c->columnSpan = n;
}
void PDFTable::SetCellGridRow(std::int32_t n)
{
    if (CTableCell* c = Current()) c->gridRow = n;
}
void PDFTable::SetCellGridColumn(std::int32_t n)
{
    if (CTableCell* c = Current()) c->gridColumn = n;
}
// These four getters return -1 when no cell is current.
std::int32_t PDFTable::GetCellRowSpan() const { return Current() ? Current()->rowSpan : -1; }
std::int32_t PDFTable::GetCellColSpan() const { return Current() ? Current()->columnSpan : -1; }
std::int32_t PDFTable::GetCellGridRow() const { return Current() ? Current()->gridRow : -1; }
std::int32_t PDFTable::GetCellGridColumn() const { return Current() ? Current()->gridColumn : -1; }

bool PDFTable::GetCellDesc(MSWordTableCell* out) const
{
    if (Current() == nullptr) {
        return false;
    }
    Current()->GetDesc(out);
    return true;
}

PDFObjectDomain* PDFTable::GetCellDomain() const { return Current() ? Current()->GetDomain() : nullptr; }
bool PDFTable::IsCellFullyBordered() const { return Current() && Current()->HasAllBorders(); }
bool PDFTable::GetCellOuterRect(TwipsRect* out) const { return Current() && Current()->GetOuterRect(out); }
bool PDFTable::GetCellInnerRect(TwipsRect* out) const { return Current() && Current()->GetInnerRect(out); }
bool PDFTable::GetCellCentreRect(TwipsRect* out) const { return Current() && Current()->GetCentreRect(out); }

// Finds the cell at the bottom right of the current cell's span by grid position, not by row and
// column. A start at grid column 1, row 0 spanning 2 columns and 3 rows looks for column 2, row 2.
// Null means the cell spans nothing or no cell sits at that corner.
CTableCell* PDFTable::FindSpanEnd() const
{
    const CTableCell* c = Current();
    if (c == nullptr || (c->columnSpan <= 1 && c->rowSpan <= 1)) {
        return nullptr;
    }
    const std::int32_t col = c->gridColumn + c->columnSpan - 1;
    const std::int32_t row = c->gridRow + c->rowSpan - 1;
    for (const auto& o : m_cells) {
        if (o->gridColumn == col && o->gridRow == row) {
            return o.get();
        }
    }
    return nullptr;
}

// Takes left and top from the starting cell and right and bottom from the cell at the end of its
// span. If that cell is absent or has no borders, the starting cell's own rectangle stands.
template <typename Rect>
bool PDFTable::SpanRect(TwipsRect* out, Rect rect) const
{
    const CTableCell* c = Current();
    if (c == nullptr || !rect(*c, out)) {
        return false;
    }
    if (const CTableCell* end = FindSpanEnd()) {
        TwipsRect e;
        if (rect(*end, &e)) {
            out->right = e.right;
            out->bottom = e.bottom;
        }
    }
    return true;
}

bool PDFTable::GetSpanOuterRect(TwipsRect* out) const
{
    return SpanRect(out, [](const CTableCell& c, TwipsRect* r) { return c.GetOuterRect(r); });
}
bool PDFTable::GetSpanInnerRect(TwipsRect* out) const
{
    return SpanRect(out, [](const CTableCell& c, TwipsRect* r) { return c.GetInnerRect(r); });
}
bool PDFTable::GetSpanCentreRect(TwipsRect* out) const
{
    return SpanRect(out, [](const CTableCell& c, TwipsRect* r) { return c.GetCentreRect(r); });
}

// Cells without borders are passed over, and if no cell has any, the outputs stay untouched.
bool PDFTable::GetBounds(std::int32_t* left, std::int32_t* top, std::int32_t* right, std::int32_t* bottom) const
{
    bool any = false;
    TwipsRect r{};
    for (const auto& c : m_cells) {
        TwipsRect o;
        if (c->GetOuterRect(&o)) {
            Unite(r, o, any);
        }
    }
    if (any) {
        *left = r.left;
        *top = r.top;
        *right = r.right;
        *bottom = r.bottom;
    }
    return any;
}

// Moves the current cell to the last one in the row, so a caller that needs its selection must
// restore it.
std::int32_t PDFTable::GetRowHeight(std::int32_t row)
{
    // A cell that starts a vertical merge is as tall as the rows it spans: the row itself
    // is as tall as its other cells, or, when every cell starts a merge, as its shortest
    // cell's share of the rows that cell spans.
    std::int32_t height = 0;
    std::int32_t spanShare = 0;
    for (std::size_t i = 0; i < m_cells.size(); ++i) {
        if (m_cells[i]->row == row) {
            m_current = static_cast<int>(i);
            const std::int32_t span = m_cells[i]->rowSpan;
            if (span > 1) {
                // In a row of two merge starts, 900 high over 3 rows and 500 high over 2, the
                // shares are 300 and 250 and the row gets 250. An unmerged cell 280 high beside
                // them would make it 280 instead.
                const std::int32_t share = m_cells[i]->GetHeight() / span;
                spanShare = spanShare == 0 ? share : std::min(spanShare, share);
            } else {
                height = std::max(height, m_cells[i]->GetHeight());
            }
        }
    }
    return height > 0 ? height : spanShare;
}

// Selects cell (0, 0) and leaves it current, or leaves no cell current if the table has cells but
// not that one.
bool PDFTable::GetOrigin(std::int32_t* x, std::int32_t* y)
{
    if (m_rowCount == 0 || m_cells.empty() || SelectCell(0, 0) < 0) {
        return false;
    }
    return Current()->GetOrigin(x, y);
}

std::int32_t PDFTable::GetMaxBorderWidth() const
{
    std::int32_t widest = 0;
    for (const auto& c : m_cells) {
        MSWordTableCell d;
        c->GetDesc(&d);
        for (std::size_t s = 0; s < 4; ++s) {
            if (d.hasBorder[s]) {
                widest = std::max(widest, d.borderWidth[s]);
            }
        }
    }
    return widest;
}

// Returns 0 for rows of differing length as well as for tables over the limits: rows of 3, 3 and 2
// give 0. A row number without any cells counts 0 and so differs from a filled first row. A gap
// inside a row does not show here, since the count comes from the highest column.
std::int32_t PDFTable::GetUniformColumnCount() const
{
    if (m_rowCount <= 0 || m_rowCount > kMaxRows) {
        return 0;
    }
    const std::int32_t first = GetCellCount(0);
    if (first >= kMaxFirstRowCells) {
        return 0;
    }
    // Counts per row in one sweep.
    std::vector<std::int32_t> counts(static_cast<std::size_t>(m_rowCount), 0);
    for (const auto& c : m_cells) {
        if (c->row >= 0 && c->row < m_rowCount) {
            auto& n = counts[static_cast<std::size_t>(c->row)];
            n = std::max(n, c->column + 1);
        }
    }
    for (std::int32_t n : counts) {
        if (n != first) {
            return 0;
        }
    }
    return first;
}

// Demands a full grid in which no span runs over the edge. Positions covered by a merge need a
// cell of their own too, or the count falls short.
bool PDFTable::IsConsistent() const
{
    const std::int32_t columns = GetUniformColumnCount();
    if (columns < 1) {
        return false;
    }
    std::int32_t found = 0;
    for (const auto& c : m_cells) {
        if (c->row < 0 || c->column < 0 || c->column >= columns) {
            continue;
        }
        ++found;
        // In a table of 3 columns, a cell in column 2 with a column span of 2 reaches 4 and fails.
        if (c->column + c->columnSpan > columns || c->row + c->rowSpan > m_rowCount) {
            return false;
        }
    }
    // Every (row, column) position must exist: positions are distinct, so counting suffices.
    return found == m_rowCount * columns;
}

// Weaker than IsConsistent about gaps and spans, but it also looks at the contents: each cell must
// be empty or a text column.
bool PDFTable::IsRegular() const
{
    if (m_rowCount < 1 || m_rowCount > kMaxRows || GetCellCount(0) > kMaxFirstRowCells - 1 ||
        GetUniformColumnCount() == 0) {
        return false;
    }
    return std::all_of(m_cells.begin(), m_cells.end(),
                       [](const auto& c) { return c->content->GetCount() == 0 || c->content->IsTextColumn(); });
}

// Gives an upper cell without a bottom border one modelled on the top border of the cell below it,
// where their right edges agree. The last row has nothing below it and gains none. Borders added
// this way stay even when the final check returns false.
bool PDFTable::Normalize()
{
    if (!IsConsistent()) {
        return false;
    }
    for (std::int32_t r = 1; r < m_rowCount; ++r) {
        for (std::int32_t k = 0; k < GetCellCount(r); ++k) {
            CTableCell* upper = CellAt(FindCell(r - 1, k));
            CTableCell* lower = CellAt(FindCell(r, k));
            if (upper == nullptr || lower == nullptr) {
                return false;
            }
            MSWordTableCell du;
            MSWordTableCell dl;
            upper->GetDesc(&du);
            lower->GetDesc(&dl);
            if (du.right == dl.right && !upper->bottomPresent && lower->topPresent) {
                upper->AddBottomBorder(lower->top.height, lower->top.color);
            }
        }
    }
    return std::all_of(m_cells.begin(), m_cells.end(), [](const auto& c) { return c->HasMatchingBorders(); });
}

void PDFTable::CollectCellContents()
{
    // Both passes move the current cell, because the span rectangle is computed for whichever cell
    // is current.
    CurrentCellKeeper keep(*this);
    Compact();
    // The objects keep their boxes and list places until the last Compact: one filing
    // serves every cell of both passes.
    std::optional<CellCandidates> candidates;
    try {
        candidates.emplace(*this);
    } catch (const std::bad_alloc&) {
        candidates.reset();  // every cell looks at the whole list then
    }
    // Kept outside the loops so that its storage is reused; Near empties it before each use.
    std::vector<int> near;
    // The whole-object pass runs over all the cells before the text pass begins, so a cell late in
    // the list gets its whole objects before an earlier cell can claim text.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < m_cells.size(); ++i) {
            m_current = static_cast<int>(i);
            TwipsRect rect;
            if (!GetSpanOuterRect(&rect)) {
                continue;
            }
            PDFObjectDomain* cell = m_cells[i]->GetDomain();
            // The frame is reset just once, since the second pass adds to what the first one
            // gathered.
            if (pass == 0) {
                cell->SetFrame(false, kColorNone, 0, false, kColorNone, false, kColorNone, 0, 0);
            }
            MoveRequest request;
            request.wholeOnly = pass == 0;
            request.textOnly = pass == 1;
            if (candidates) {
                try {
                    candidates->Near(rect, &near);
                    request.onlyCandidates = true;
                    request.candidates = near;
                } catch (const std::bad_alloc&) {
                    // The flag was already set when the exception came and the candidate list may
                    // be incomplete, so the move goes back to searching the whole list.
                    request.onlyCandidates = false;
                }
            }
            // The cell's box is set by the move; it must not shrink on the second pass.
            (void)MoveObjectsInto(cell, rect, &request);
        }
    }
    Compact();
}

// Works in two stages: first it looks for a fill shared by a whole row, then it cleans up each
// cell and builds its text lines. The row stage comes first, so a cell's own fill detection runs
// after the row's colour has been handed out.
void PDFTable::AnalyseCells(bool joinShapes)
{
    CurrentCellKeeper keep(*this);
    for (std::int32_t r = 0; r < m_rowCount; ++r) {
        const int first = FindCell(r, 0);
        // A row without cells has a count of 0, so this looks for column -1 and the row is skipped
        // below.
        const int last = FindCell(r, GetCellCount(r) - 1);
        if (first < 0 || last < 0) {
            continue;
        }
        TwipsRect o1, o2, i1, i2;
        if (!m_cells[static_cast<std::size_t>(first)]->GetOuterRect(&o1) ||
            !m_cells[static_cast<std::size_t>(last)]->GetOuterRect(&o2) ||
            !m_cells[static_cast<std::size_t>(first)]->GetInnerRect(&i1) ||
            !m_cells[static_cast<std::size_t>(last)]->GetInnerRect(&i2)) {
            continue;
        }
        // The row's box runs from the first cell to the last: cells from 100 to 300 and 300 to 500
        // give 100 to 500. The cells between them are not consulted.
        const TwipsRect outer{o1.left, o1.top, std::max(o1.right, o2.right), std::max(o1.bottom, o2.bottom)};
        const TwipsRect inner{i1.left, i1.top, std::max(i1.right, i2.right), std::max(i1.bottom, i2.bottom)};
        PDFObjectDomain rowDomain;
        rowDomain.SetDocument(GetDocument());
        MoveRequest request;
        request.wholeOnly = true;
        if (!MoveObjectsInto(&rowDomain, outer, &request)) {
            continue;
        }
        Compact();
        rowDomain.SetPageRoot(false, joinShapes);
        rowDomain.SetRoot(&rowDomain);
        rowDomain.UpdateParents();
        rowDomain.DetectDomainFill(inner);
        const std::int32_t fill = rowDomain.GetFillColor();
        // The row domain lives for this one turn of the loop, so the objects borrowed for the fill
        // test go back to the table before it ends.
        rowDomain.MoveObjectsTo(this, rowDomain.GetCount());
        if (fill != kColorNone) {
            for (auto& c : m_cells) {
                if (c->row == r) {
                    c->content->SetFillColor(fill);
                }
            }
        }
    }
    for (std::size_t i = 0; i < m_cells.size(); ++i) {
        m_current = static_cast<int>(i);
        PDFObjectDomain& cell = *m_cells[i]->content;
        TwipsRect inner{};
        // A cell without borders has no inner rectangle; it skips the fill detection but still
        // gets all the other steps.
        const bool hasInner = GetSpanInnerRect(&inner);
        cell.SetPageRoot(false, joinShapes);
        cell.SetRoot(&cell);
        cell.UpdateParents();
        cell.BreakForeignChains();
        if (hasInner) {
            cell.DetectDomainFill(inner);
        }
        cell.BuildTextLines(true);
        cell.RemoveBlankLines(false);
        cell.UpdateBounds(false);
        cell.SplitTextShapeChains();
        cell.SetMainColumn(true);
        cell.CollapseBlankRuns();
        cell.TrimTrailingSpacing();
        cell.UpdateBounds(true);
        cell.ScanUnmappedWords();
        cell.RecognizeUnmappedText();
        // Unmapped text counts as blank only now, after recognition has had its turn; passing true
        // in the earlier call could drop lines still waiting to be recognised.
        cell.RemoveBlankLines(true);
        cell.RemoveInvisibleRectangles();
        cell.TrimLeadingBlanks();
        cell.BringImagesToFront();
        // Comes last because it hands graphics over to the table, and the steps above work on the
        // cell's own objects.
        cell.MoveGraphicsTo(this);
    }
}

// Uses the span's rectangle, so the text of a merged cell gets the full merged area. Cells without
// borders are skipped.
void PDFTable::BuildCellParagraphs()
{
    CurrentCellKeeper keep(*this);
    for (std::size_t i = 0; i < m_cells.size(); ++i) {
        m_current = static_cast<int>(i);
        TwipsRect inner;
        if (GetSpanInnerRect(&inner)) {
            m_cells[i]->content->BuildParagraphs(inner, true);
        }
    }
}

void PDFTable::BuildCellFlowingLines(bool ownArea, bool build)
{
    CurrentCellKeeper keep(*this);
    for (std::size_t i = 0; i < m_cells.size(); ++i) {
        m_current = static_cast<int>(i);
        TwipsRect inner;
        if (GetSpanInnerRect(&inner)) {
            m_cells[i]->content->BuildFlowingLines(ownArea, build, &inner);
        }
    }
}

// Lays lines out against the cell's own inner rectangle, while the two methods above pass that of
// the whole span.
void PDFTable::ComputeCellLineLayout()
{
    CurrentCellKeeper keep(*this);
    for (std::size_t i = 0; i < m_cells.size(); ++i) {
        m_current = static_cast<int>(i);
        TwipsRect inner;
        if (GetCellInnerRect(&inner)) {
            m_cells[i]->content->SetMainColumn(true);
            m_cells[i]->content->ComputeLineLayout(&inner);
        }
    }
}

bool PDFTable::RemoveBlankLines(bool unmappedAsBlank)
{
    bool removed = false;
    for (auto& c : m_cells) {
        // The call stands to the left of the || so that it still runs for every cell once one has
        // reported a removal.
        removed = c->content->RemoveBlankLines(unmappedAsBlank) || removed;
    }
    return removed;
}

void PDFTable::TrimLeadingBlanks()
{
    for (auto& c : m_cells) {
        c->content->TrimLeadingBlanks();
    }
}

void PDFTable::TrimTrailingBlanks()
{
    for (auto& c : m_cells) {
        c->content->TrimTrailingBlanks();
    }
}

// Handles just the starts that span several rows; a purely horizontal merge changes nothing here.
// For a start at grid column 1, row 0 spanning 2 columns and 3 rows, the cells in column 1 of rows
// 1 and 2 take over the column span of 2 and are marked merged, those in column 2 of the same rows
// are only marked, and the one in column 2 of row 0 stays as it is. GetDesc passes the mark on as
// mergedContinuation.
void PDFTable::MarkMergedCells()
{
    for (const auto& start : m_cells) {
        if (start->rowSpan <= 1) {
            continue;
        }
        const std::int32_t c = start->gridColumn;
        const std::int32_t r = start->gridRow;
        for (const auto& other : m_cells) {
            if (other.get() == start.get()) {
                continue;
            }
            if (other->gridColumn >= c && other->gridColumn < c + start->columnSpan && other->gridRow >= r &&
                other->gridRow < r + start->rowSpan) {
                if (other->gridColumn == c) {
                    other->columnSpan = start->columnSpan;
                }
                if (other->gridRow > r) {
                    other->merged = 1;
                }
            }
        }
    }
}
