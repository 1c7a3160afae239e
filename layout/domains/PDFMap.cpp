#include "layout/domains/PDFMap.h"

#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFDocumentContext.h"
#include "pdfmodel/objects/PDFTextRun.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace {

// Search window limits (cells) and the divisor that turns the average text size (twips)
// into cells: a window of about a fortieth of the size, so 12-point text looks 6 cells
// (120 twips) sideways.
constexpr std::int32_t kMinSearchWindow = 2;
constexpr std::int32_t kMaxSearchWindow = 12;
// Rows above and below a region that growth looks at.
constexpr std::int32_t kVerticalReach = 2;
// A rule thicker than this (twips) on both sides is an area, not a rule.
constexpr std::int32_t kMaxRuleThickness = 40;

std::int32_t CellOf(std::int32_t twips)
{
    return twips / PDFMap::kCellSize;
}

std::int32_t CellAfter(std::int32_t twips)
{
    return static_cast<std::int32_t>((static_cast<std::int64_t>(twips) + PDFMap::kCellSize - 1) / PDFMap::kCellSize);
}

// The grid is read eight cells at a time where it is scanned for the first or last cell
// that is not free: free cells are zero, so a word of free cells is zero.
std::uint64_t LoadWord(const std::uint8_t* p)
{
    std::uint64_t w = 0;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Position of the first cell of p[0..n) that is not free, n when all are.
std::int32_t FirstNonFree(const std::uint8_t* p, std::int32_t n)
{
    std::int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        if (const std::uint64_t w = LoadWord(p + i); w != 0) {
            return i + static_cast<std::int32_t>(std::countr_zero(w) / 8);
        }
    }
    for (; i < n; ++i) {
        if (p[i] != PDFMap::kFree) {
            return i;
        }
    }
    return n;
}

// Position of the last cell of p[0..n) that is not free, -1 when all are.
std::int32_t LastNonFree(const std::uint8_t* p, std::int32_t n)
{
    std::int32_t i = n;
    for (; i >= 8; i -= 8) {
        if (const std::uint64_t w = LoadWord(p + i - 8); w != 0) {
            return i - 1 - static_cast<std::int32_t>(std::countl_zero(w) / 8);
        }
    }
    for (--i; i >= 0; --i) {
        if (p[i] != PDFMap::kFree) {
            return i;
        }
    }
    return -1;
}

}  // namespace

static_assert(std::endian::native == std::endian::little, "the grid scans read cells as little-endian words");

bool PDFMap::Init(std::int32_t pageWidth, std::int32_t pageHeight)
{
    m_grid.clear();
    m_spaceReach.clear();
    m_regions.clear();
    m_columns = m_rows = 0;
    m_crossingRulings = 0;
    m_characters = m_sizeSum = 0;
    m_spacedCharacters = m_spaceSum = 0;
    m_searchWindow = kDefaultSearchWindow;
    m_contentLeft = m_contentTop = 0;
    m_contentRight = m_contentBottom = -1;
    if (pageWidth <= 0 || pageHeight <= 0) {
        return false;
    }
    const std::int64_t columns = (static_cast<std::int64_t>(pageWidth) + kCellSize - 1) / kCellSize;
    const std::int64_t rows = (static_cast<std::int64_t>(pageHeight) + kCellSize - 1) / kCellSize;
    if (columns * rows > kMaxCells) {
        return false;
    }
    try {
        m_grid.assign(static_cast<std::size_t>(columns * rows), kFree);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_columns = static_cast<std::int32_t>(columns);
    m_rows = static_cast<std::int32_t>(rows);
    return true;
}

void PDFMap::Fill(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, std::int32_t value)
{
    if (m_grid.empty()) {
        return;
    }
    const std::int32_t l = std::max(left, 0);
    const std::int32_t t = std::max(top, 0);
    const std::int32_t r = std::min(right, m_columns - 1);
    const std::int32_t b = std::min(bottom, m_rows - 1);
    const bool domainValue = value >= kTextColumnDomain && value <= kMainColumnDomain;
    if (value != 0 && !domainValue) {
        // A plain mark overwrites: each row's stretch is one fill.
        for (std::int32_t row = t; row <= b && l <= r; ++row) {
            std::uint8_t* first = &CellRef(l, row);
            std::fill(first, first + (r - l + 1), static_cast<std::uint8_t>(value));
        }
        return;
    }
    for (std::int32_t row = t; row <= b; ++row) {
        for (std::int32_t col = l; col <= r; ++col) {
            std::uint8_t& c = CellRef(col, row);
            if (value == 0) {
                if (c < 255) {
                    ++c;
                }
            } else if (value >= kTextColumnDomain && value <= kMainColumnDomain) {
                if (c != kDottedOutline && c != kOtherDomain) {
                    c = static_cast<std::uint8_t>(value);
                }
            } else {
                c = static_cast<std::uint8_t>(value);
            }
        }
    }
    if (value >= kTextColumnDomain && value <= kMainColumnDomain) {
        for (std::int32_t row = t; row <= b; ++row) {
            if (row % 2 == 1) {
                if (Inside(left, row)) CellRef(left, row) = kDottedOutline;
                if (Inside(right, row)) CellRef(right, row) = kDottedOutline;
            }
        }
        for (std::int32_t col = l; col <= r; ++col) {
            if (col % 2 == 1) {
                if (Inside(col, top)) CellRef(col, top) = kDottedOutline;
                if (Inside(col, bottom)) CellRef(col, bottom) = kDottedOutline;
            }
        }
    }
}

void PDFMap::MarkObject(const PDFObject* object)
{
    if (!IsLive(object) || m_grid.empty()) {
        return;
    }
    if (imageMode) {
        if (object->GetType() == kPDFImage) {
            for (const TwipsPoint& p : object->quad) {
                Fill(CellOf(p.x), CellOf(p.y), CellOf(p.x), CellOf(p.y), kText);
            }
        }
        return;
    }
    if (domainMode) {
        if (object->GetType() == kPDFObjectDomain) {
            const auto* d = static_cast<const PDFObjectDomain*>(object);
            const TwipsRect r = GetObjectRect(*d);
            const std::int32_t value = d->IsMainColumn() ? kMainColumnDomain
                                       : d->IsMarked()     ? kMarkedDomain
                                       : d->IsTextColumn() ? kTextColumnDomain
                                                           : kOtherDomain;
            Fill(CellOf(r.left), CellOf(r.top), CellAfter(r.right), CellAfter(r.bottom), value);
        }
        return;
    }
    if (object->GetType() != kPDFTextRun) {
        return;
    }
    const auto* run = static_cast<const PDFTextRun*>(object);
    if (run->IsTextShape() || (run->IsBlank(false) && run->unmapped == 0)) {
        return;
    }
    // Regions take horizontal lines only; a vertical run (a margin note up the side of the
    // page) would grow a region that holds nothing and joins the columns it touches.
    if (run->direction != kTextHorizontal) {
        return;
    }
    const TwipsRect box = run->GetMetricsOrGlyphBounds();
    Fill(CellOf(box.left), CellOf(box.top), CellAfter(box.right), CellAfter(box.bottom), kText);
    MarkSpaceReach(box, RunSpaceReach(*run));
    m_characters += run->GetLength();
    m_sizeSum += static_cast<std::int64_t>(run->size) * run->GetLength();
    if (run->spaceWidth > 0 && run->spaceWidth <= run->size) {  // wider than an em: no word space
        m_spacedCharacters += run->GetLength();
        m_spaceSum += static_cast<std::int64_t>(run->spaceWidth) * run->GetLength();
    }
}

// How far (in cells) the words of a line set in RUN's type stand apart: half an em, or the
// font's own space where that is wider (monospaced type).
std::int32_t PDFMap::RunSpaceReach(const PDFTextRun& run)
{
    std::int64_t reach = (static_cast<std::int64_t>(run.size) * 6 + 120) / 240;
    if (run.spaceWidth > 0 && run.spaceWidth <= run.size) {
        reach = std::max<std::int64_t>(reach, (run.spaceWidth + kCellSize - 1) / kCellSize);
    }
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(reach, kMinSearchWindow, kMaxSearchWindow));
}

void PDFMap::MarkSpaceReach(const TwipsRect& box, std::int32_t reach)
{
    if (m_spaceReach.empty()) {
        try {
            m_spaceReach.assign(m_grid.size(), 0);
        } catch (const std::bad_alloc&) {
            return;  // the page's own window still reaches over common word spaces
        }
    }
    const std::int32_t l = std::max(CellOf(box.left), 0);
    const std::int32_t t = std::max(CellOf(box.top), 0);
    const std::int32_t r = std::min(CellAfter(box.right), m_columns - 1);
    const std::int32_t b = std::min(CellAfter(box.bottom), m_rows - 1);
    const auto value = static_cast<std::uint8_t>(reach);
    for (std::int32_t row = t; row <= b; ++row) {
        std::uint8_t* cells = &m_spaceReach[static_cast<std::size_t>(row) * static_cast<std::size_t>(m_columns)];
        for (std::int32_t col = l; col <= r; ++col) {
            cells[col] = std::max(cells[col], value);
        }
    }
}

std::int32_t PDFMap::SpaceReachAt(std::int32_t column, std::int32_t row) const
{
    if (m_spaceReach.empty() || !Inside(column, row)) {
        return 0;
    }
    return m_spaceReach[static_cast<std::size_t>(row) * static_cast<std::size_t>(m_columns) +
                        static_cast<std::size_t>(column)];
}

void PDFMap::MarkRule(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height)
{
    if (imageMode || m_grid.empty()) {
        return;
    }
    const bool nearlySquare = width < 2 * height && height < 2 * width;
    if (nearlySquare || (width > kMaxRuleThickness && height > kMaxRuleThickness)) {
        return;
    }
    const std::int32_t l = std::max(CellOf(left), 0);
    const std::int32_t t = std::max(CellOf(top), 0);
    const std::int32_t r = std::min(CellOf(left + width - 1), m_columns - 1);
    const std::int32_t b = std::min(CellOf(top + height - 1), m_rows - 1);
    for (std::int32_t row = t; row <= b; ++row) {
        for (std::int32_t col = l; col <= r; ++col) {
            const std::uint8_t c = CellRef(col, row);
            if (c != kFree && c != kRule) {
                ++m_crossingRulings;
                return;
            }
        }
    }
    Fill(l, t, r, b, kRule);
}

bool PDFMap::IsRowEmpty(std::int32_t row, std::int32_t left, std::int32_t right) const
{
    // Cells off the grid read as free.
    const std::int32_t l = std::max(left, 0);
    const std::int32_t r = std::min(right, m_columns - 1);
    if (row < 0 || row >= m_rows || l > r) {
        return true;
    }
    const std::int32_t n = r - l + 1;
    return FirstNonFree(&m_grid[static_cast<std::size_t>(row) * static_cast<std::size_t>(m_columns) +
                                static_cast<std::size_t>(l)],
                        n) == n;
}

void PDFMap::MarkMargins()
{
    // Which columns hold anything, found row by row in the grid's own order rather than
    // down each column.
    std::vector<std::uint8_t> used(static_cast<std::size_t>(m_columns), 0);
    for (std::int32_t row = 0; row < m_rows; ++row) {
        const std::uint8_t* cells = &CellRef(0, row);
        for (std::int32_t col = 0; col < m_columns; ++col) {
            used[static_cast<std::size_t>(col)] |= static_cast<std::uint8_t>(cells[col] != kFree);
        }
    }
    std::int32_t left = 0;
    while (left < m_columns && used[static_cast<std::size_t>(left)] == 0) {
        ++left;
    }
    std::int32_t right = m_columns - 1;
    while (right >= left && used[static_cast<std::size_t>(right)] == 0) {
        --right;
    }
    std::int32_t top = 0;
    while (top < m_rows && IsRowEmpty(top, left, right)) {
        ++top;
    }
    std::int32_t bottom = m_rows - 1;
    while (bottom >= top && IsRowEmpty(bottom, left, right)) {
        --bottom;
    }
    Fill(0, 0, left - 1, m_rows - 1, kMargin);
    Fill(right + 1, 0, m_columns - 1, m_rows - 1, kMargin);
    if (left <= right) {
        Fill(left, 0, right, top - 1, kMargin);
        Fill(left, bottom + 1, right, m_rows - 1, kMargin);
    }
    m_contentLeft = left;
    m_contentRight = right;
    m_contentTop = top;
    m_contentBottom = bottom;
}

bool PDFMap::ReachOut(std::int32_t* side, std::int32_t step, std::int32_t reach, std::int32_t from, std::int32_t to,
                      bool columns) const
{
    // The lines k = 1..lines out from the side that lie on the grid; the look ends at the
    // grid's edge as it ends past the reach. Cells off the grid across the lines are free,
    // so the stretch from..to is cut to the grid.
    const std::int32_t limit = columns ? m_columns : m_rows;
    const std::int32_t across = columns ? m_rows : m_columns;
    const std::int32_t lines = std::min(reach, step > 0 ? limit - 1 - *side : *side);
    from = std::max(from, 0);
    to = std::min(to, across - 1);
    if (lines < 1 || from > to) {
        return false;
    }
    // The deciding cell: the first cell not free on the nearest line that has one, taken
    // in the order from..to along that line.
    std::int32_t nearest = 0;  // its line k, 0 while none
    std::int32_t at = 0;       // its place across the lines
    if (!columns) {
        for (std::int32_t k = 1; k <= lines && nearest == 0; ++k) {
            const std::int32_t row = *side + step * k;
            const std::int32_t i = FirstNonFree(&At0(from, row), to - from + 1);
            if (i <= to - from) {
                nearest = k;
                at = from + i;
            }
        }
    } else {
        // Row by row, each row's stretch of the lines read as one run of cells; a row only
        // looks nearer than the nearest line found so far, so the first row that has a cell
        // on the nearest line keeps it.
        // A row whose text at the side is larger than the page's average (a running head,
        // a heading) reaches over that text's own word spaces, which are wider than the
        // page's window: such a line would otherwise be cut into a region per word. Past
        // the page's window only text set as large is reached.
        const std::int32_t gridLines = step > 0 ? limit - 1 - *side : *side;
        std::int32_t look = gridLines;
        for (std::int32_t row = from; row <= to && look >= 1; ++row) {
            const std::int32_t own = At(*side, row) == kText ? SpaceReachAt(*side, row) : 0;
            const std::int32_t rowLook = std::min(look, std::max(lines, std::min(own, gridLines)));
            std::int32_t k = 0;
            if (step > 0) {
                const std::int32_t i = FirstNonFree(&At0(*side + 1, row), rowLook);
                k = i < rowLook ? i + 1 : 0;
            } else {
                const std::int32_t i = LastNonFree(&At0(*side - rowLook, row), rowLook);
                k = i >= 0 ? rowLook - i : 0;
            }
            if (k > reach) {
                const std::int32_t column = *side + step * k;
                if (At(column, row) == kText && SpaceReachAt(column, row) < k) {
                    k = 0;
                }
            }
            if (k != 0) {
                nearest = k;
                at = row;
                look = k - 1;
            }
        }
    }
    if (nearest == 0) {
        return false;
    }
    const auto cell = [this, columns, at](std::int32_t l) { return columns ? At(l, at) : At(at, l); };
    const std::int32_t line = *side + step * nearest;
    if (cell(line) != kText) {
        return false;
    }
    std::int32_t end = line;
    while (end + step >= 0 && end + step < limit && cell(end + step) == kText) {
        end += step;
    }
    *side = end;
    return true;
}

bool PDFMap::GrowRegion(std::int32_t column, std::int32_t row)
{
    std::int32_t L = column;
    std::int32_t R = column;
    std::int32_t T = row;
    std::int32_t B = row;
    const std::int32_t w = m_searchWindow;
    for (bool moved = true; moved;) {
        // Step 1: reach sideways over free cells, and up and down over at most two rows.
        for (bool grew = true; grew;) {
            grew = false;
            grew |= ReachOut(&L, -1, w, T, B, true);
            grew |= ReachOut(&R, +1, w, T, B, true);
            grew |= ReachOut(&T, -1, kVerticalReach, L, R, false);
            grew |= ReachOut(&B, +1, kVerticalReach, L, R, false);
        }
        // Step 2: a region touching one side is taken in.
        const auto firstNonFree = [this](std::int32_t c0, std::int32_t r0, std::int32_t dc, std::int32_t dr,
                                         std::int32_t n) {
            for (std::int32_t k = 0; k < n; ++k) {
                const std::uint8_t v = At(c0 + k * dc, r0 + k * dr);
                if (v != kFree) {
                    return v;
                }
            }
            return static_cast<std::uint8_t>(kFree);
        };
        moved = false;
        if (L > 0 && firstNonFree(L - 1, T, 0, 1, B - T + 1) == kRegion) {
            --L;
            moved = true;
        }
        if (R + 1 < m_columns && firstNonFree(R + 1, T, 0, 1, B - T + 1) == kRegion) {
            ++R;
            moved = true;
        }
        if (T > 0 && firstNonFree(L, T - 1, 1, 0, R - L + 1) == kRegion) {
            --T;
            moved = true;
        }
        if (B + 1 < m_rows && firstNonFree(L, B + 1, 1, 0, R - L + 1) == kRegion) {
            ++B;
            moved = true;
        }
    }
    Fill(L, T, R, B, kRegion);
    return AddRegion(L, T, R, B);
}

bool PDFMap::AddRegion(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    try {
        m_regions.push_back({left, top, right, bottom});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool PDFMap::GetRegion(int i, TwipsRect* out) const
{
    if (i < 0 || i >= GetRegionCount() || out == nullptr) {
        return false;
    }
    const TwipsRect& r = m_regions[static_cast<std::size_t>(i)];
    *out = {r.left * kCellSize, r.top * kCellSize, r.right * kCellSize + kCellSize, r.bottom * kCellSize + kCellSize};
    return true;
}

void PDFMap::MergeRegions()
{
    std::vector<std::uint8_t> dropped(m_regions.size(), 0);
    const auto widened = [](TwipsRect r) {
        if (r.left == r.right) {
            ++r.right;
        }
        if (r.top == r.bottom) {
            ++r.bottom;
        }
        return r;
    };
    // Each region widened once, and again whenever a merge grows it.
    std::vector<TwipsRect> wide;
    wide.reserve(m_regions.size());
    for (const TwipsRect& r : m_regions) {
        wide.push_back(widened(r));
    }
    for (std::size_t i = 0; i < m_regions.size(); ++i) {
        for (std::size_t j = i + 1; j < m_regions.size() && dropped[i] == 0; ++j) {
            if (dropped[j] != 0) {
                continue;
            }
            TwipsRect& a = m_regions[i];
            const TwipsRect& b = m_regions[j];
            const TwipsRect& wa = wide[i];
            const TwipsRect& wb = wide[j];
            const bool overlap = std::max(wa.left, wb.left) < std::min(wa.right, wb.right) &&
                                 std::max(wa.top, wb.top) < std::min(wa.bottom, wb.bottom);
            if (!overlap && !(a == b)) {
                continue;
            }
            const TwipsRect cut{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                                std::min(a.bottom, b.bottom)};
            if (cut == a) {
                dropped[i] = 1;
            } else if (cut == b) {
                dropped[j] = 1;
            } else {
                a = {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                     std::max(a.bottom, b.bottom)};
                wide[i] = widened(a);
                dropped[j] = 1;
            }
        }
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_regions.size(); ++i) {
        if (dropped[i] == 0) {
            m_regions[kept++] = m_regions[i];
        }
    }
    m_regions.resize(kept);
}

void PDFMap::FindRegions(PDFDocumentContext* /*document*/)
{
    if (m_grid.empty()) {
        return;
    }
    if (m_characters > 0) {
        std::int64_t window = (m_sizeSum * 6 / m_characters + 120) / 240;
        // Half an em reaches over the word spaces of proportional type; the spaces of
        // monospaced type (six tenths of an em) are wider, and every word of a typewritten
        // page would otherwise be a region of its own.
        if (m_spacedCharacters > 0) {
            const std::int64_t space = m_spaceSum / m_spacedCharacters;
            window = std::max(window, (space + kCellSize - 1) / kCellSize);
        }
        m_searchWindow = static_cast<std::int32_t>(std::clamp<std::int64_t>(window, kMinSearchWindow, kMaxSearchWindow));
    }
    MarkMargins();
    for (std::int32_t row = m_contentTop; row <= m_contentBottom; ++row) {
        // Straight to the next text cell of the row; growing a region rewrites the grid,
        // so each search starts afresh after the cell just taken.
        const std::uint8_t* cells = &CellRef(0, row);
        for (std::int32_t col = m_contentLeft; col <= m_contentRight; ++col) {
            const void* text = std::memchr(cells + col, kText, static_cast<std::size_t>(m_contentRight + 1 - col));
            if (text == nullptr) {
                break;
            }
            col = static_cast<std::int32_t>(static_cast<const std::uint8_t*>(text) - cells);
            if (GetRegionCount() >= kMaxRegions || !GrowRegion(col, row)) {
                MergeRegions();
                return;
            }
        }
    }
    MergeRegions();
}
