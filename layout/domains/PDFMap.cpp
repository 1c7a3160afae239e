#include "layout/domains/PDFMap.h"

#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFDocumentContext.h"
#include "pdfmodel/objects/PDFTextRun.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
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

// The low n bytes of a word (0 <= n < 8) selected.
std::uint64_t LowCells(std::int32_t n)
{
    return (std::uint64_t{1} << (8 * n)) - 1;
}

// Position of the first cell of p[0..n) that is not free, n when all are. The cells past
// the stretch's last word are read as one word whose cells past p + n are masked out: the
// grid ends in padding, so a word that starts on the grid can always be read.
std::int32_t FirstNonFree(const std::uint8_t* p, std::int32_t n)
{
    std::int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        if (const std::uint64_t w = LoadWord(p + i); w != 0) {
            return i + static_cast<std::int32_t>(std::countr_zero(w) / 8);
        }
    }
    if (i < n) {
        if (const std::uint64_t w = LoadWord(p + i) & LowCells(n - i); w != 0) {
            return i + static_cast<std::int32_t>(std::countr_zero(w) / 8);
        }
    }
    return n;
}

// Position of the last cell of p[0..n) that is not free, -1 when all are. The cells before
// the stretch's last whole words are read as the word at p, its cells from p + n on masked out.
std::int32_t LastNonFree(const std::uint8_t* p, std::int32_t n)
{
    std::int32_t i = n;
    for (; i >= 8; i -= 8) {
        if (const std::uint64_t w = LoadWord(p + i - 8); w != 0) {
            return i - 1 - static_cast<std::int32_t>(std::countl_zero(w) / 8);
        }
    }
    if (i > 0) {
        if (const std::uint64_t w = LoadWord(p) & LowCells(i); w != 0) {
            return 7 - static_cast<std::int32_t>(std::countl_zero(w) / 8);
        }
    }
    return -1;
}

// Rows of cells are written sixteen or eight at a time; a stretch that is not a whole
// number of such words ends with a word that overlaps the one before it. Setting a cell to
// a value, or raising it to at least a value, twice changes nothing.
using Cells16 = std::uint8_t __attribute__((vector_size(16)));
using Cells8 = std::uint8_t __attribute__((vector_size(8)));

template <class Cells>
Cells Splat(std::uint8_t value)
{
    Cells v;
    std::memset(&v, value, sizeof v);
    return v;
}

template <class Cells>
Cells LoadCells(const std::uint8_t* p)
{
    Cells v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class Cells>
void StoreCells(std::uint8_t* p, Cells v)
{
    std::memcpy(p, &v, sizeof v);
}

constexpr std::uint8_t kReachBits = static_cast<std::uint8_t>(~PDFMap::kValueBits);

template <class Cells>
void SetValueWord(std::uint8_t* p, std::uint8_t value)
{
    StoreCells(p, (LoadCells<Cells>(p) & Splat<Cells>(kReachBits)) | Splat<Cells>(value));
}

// The values of p[0..n) = value, their reaches kept, n >= 1.
void SetValues(std::uint8_t* p, std::int32_t n, std::uint8_t value)
{
    if (n >= 16) {
        for (std::int32_t i = 0; i + 16 < n; i += 16) {
            SetValueWord<Cells16>(p + i, value);
        }
        SetValueWord<Cells16>(p + n - 16, value);
    } else if (n >= 8) {
        SetValueWord<Cells8>(p, value);
        SetValueWord<Cells8>(p + n - 8, value);
    } else {
        for (std::int32_t i = 0; i < n; ++i) {
            p[i] = static_cast<std::uint8_t>((p[i] & kReachBits) | value);
        }
    }
}

// A word of cells marked as text whose reach is raised to at least reach (in the high bits).
template <class Cells>
Cells TextWord(Cells c, Cells reach)
{
    const Cells high = c & Splat<Cells>(kReachBits);
    return (high > reach ? high : reach) | Splat<Cells>(PDFMap::kText);
}

template <class Cells>
void MarkTextWord(std::uint8_t* p, Cells reach)
{
    StoreCells(p, TextWord(LoadCells<Cells>(p), reach));
}

// p[0..n) marked as text, each cell's reach raised to at least reach (in the high bits),
// n >= 1.
void MarkTextCells(std::uint8_t* p, std::int32_t n, std::uint8_t reach)
{
    if (n >= 16) {
        const auto v = Splat<Cells16>(reach);
        for (std::int32_t i = 0; i + 16 < n; i += 16) {
            MarkTextWord(p + i, v);
        }
        MarkTextWord(p + n - 16, v);
    } else if (n >= 8) {
        const auto v = Splat<Cells8>(reach);
        MarkTextWord(p, v);
        MarkTextWord(p + n - 8, v);
    } else {
        for (std::int32_t i = 0; i < n; ++i) {
            p[i] = static_cast<std::uint8_t>(std::max<std::uint8_t>(p[i] & kReachBits, reach) | PDFMap::kText);
        }
    }
}

// Sixteen cells of which the first n (0..16) are selected.
Cells16 FirstCells(std::int32_t n)
{
    static constexpr std::uint8_t kMasks[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0,    0,    0,    0,
                                                0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
    return LoadCells<Cells16>(kMasks + 16 - n);
}

constexpr std::uint64_t kLowBytes = 0x0101010101010101ULL;
constexpr std::uint64_t kValueWord = kLowBytes * PDFMap::kValueBits;

// Position of the first cell of p[0..n) whose value is not value, n when all are.
std::int32_t FirstOther(const std::uint8_t* p, std::int32_t n, std::uint8_t value)
{
    const std::uint64_t all = kLowBytes * value;
    std::int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        if (const std::uint64_t w = (LoadWord(p + i) & kValueWord) ^ all; w != 0) {
            return i + static_cast<std::int32_t>(std::countr_zero(w) / 8);
        }
    }
    for (; i < n && (p[i] & PDFMap::kValueBits) == value; ++i) {
    }
    return i;
}

// Position of the first cell of p[0..n) whose value is value, n when none is.
std::int32_t FirstOf(const std::uint8_t* p, std::int32_t n, std::uint8_t value)
{
    // Sixteen cells at a time: the lanes that hold value compare as all ones.
    const auto mask = Splat<Cells16>(PDFMap::kValueBits);
    const auto wanted = Splat<Cells16>(value);
    // The lanes of sixteen cells at q that hold value, as two words, the first of the
    // first eight cells; only the first count lanes (count <= 16) are kept.
    const auto lanes = [&](const std::uint8_t* q, std::int32_t count, std::uint64_t halves[2]) {
        const auto equal = (LoadCells<Cells16>(q) & mask) == wanted;
        std::memcpy(halves, &equal, 2 * sizeof(std::uint64_t));
        if (count < 16) {
            halves[0] &= count >= 8 ? ~std::uint64_t{0} : LowCells(count);
            halves[1] &= count > 8 ? LowCells(count - 8) : 0;
        }
        if ((halves[0] | halves[1]) == 0) {
            return 16;
        }
        return halves[0] != 0 ? static_cast<std::int32_t>(std::countr_zero(halves[0]) / 8)
                              : 8 + static_cast<std::int32_t>(std::countr_zero(halves[1]) / 8);
    };
    std::uint64_t halves[2];
    std::int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        if (const std::int32_t k = lanes(p + i, 16, halves); k < 16) {
            return i + k;
        }
    }
    // The last cells as one word of sixteen, those past p + n left out: the grid ends in
    // padding, so the word can be read.
    if (i < n) {
        if (const std::int32_t k = lanes(p + i, n - i, halves); k < 16) {
            return i + k;
        }
    }
    return n;
}

// Position of the last cell of p[0..n) whose value is not value, -1 when all are.
std::int32_t LastOther(const std::uint8_t* p, std::int32_t n, std::uint8_t value)
{
    const std::uint64_t all = kLowBytes * value;
    std::int32_t i = n;
    for (; i >= 8; i -= 8) {
        if (const std::uint64_t w = (LoadWord(p + i - 8) & kValueWord) ^ all; w != 0) {
            return i - 1 - static_cast<std::int32_t>(std::countl_zero(w) / 8);
        }
    }
    for (--i; i >= 0 && (p[i] & PDFMap::kValueBits) == value; --i) {
    }
    return i;
}

}  // namespace

static_assert(std::endian::native == std::endian::little, "the grid scans read cells as little-endian words");

bool PDFMap::Init(std::int32_t pageWidth, std::int32_t pageHeight)
{
    m_grid.Clear();
    m_rowReady.clear();
    m_regions.clear();
    m_markedLeft = m_markedTop = 0;
    m_markedRight = m_markedBottom = -1;
    m_marginsUnwritten = false;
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
    // Sixteen cells more than the page's: a short stretch is marked as one word of
    // sixteen cells, of which those past its end are written back as they were.
    // Rows are cleared as they are first written; the padding is cleared now.
    try {
        m_rowReady.assign(static_cast<std::size_t>((rows + 63) / 64), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!m_grid.Assign(static_cast<std::size_t>(columns * rows) + kPadding)) {
        m_rowReady.clear();
        return false;
    }
    std::memset(m_grid.Data() + columns * rows, kFree, kPadding);
    m_columns = static_cast<std::int32_t>(columns);
    m_rows = static_cast<std::int32_t>(rows);
    return true;
}

void PDFMap::Fill(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, std::int32_t value)
{
    if (m_grid.Empty()) {
        return;
    }
    const std::int32_t l = std::max(left, 0);
    const std::int32_t t = std::max(top, 0);
    const std::int32_t r = std::min(right, m_columns - 1);
    const std::int32_t b = std::min(bottom, m_rows - 1);
    const bool domainValue = value >= kTextColumnDomain && value <= kMainColumnDomain;
    if (l <= r && t <= b) {
        Touch(l, t, r, b);
    }
    if (value != 0 && !domainValue) {
        // A plain mark overwrites: each row's stretch is one fill.
        for (std::int32_t row = t; row <= b && l <= r; ++row) {
            SetValues(&CellRef(l, row), r - l + 1, static_cast<std::uint8_t>(value));
        }
        return;
    }
    for (std::int32_t row = t; row <= b; ++row) {
        for (std::int32_t col = l; col <= r; ++col) {
            std::uint8_t& c = CellRef(col, row);
            const std::uint8_t old = c & kValueBits;
            std::uint8_t now = old;
            if (value == 0) {
                if (old < kValueBits) {
                    ++now;
                }
            } else if (value >= kTextColumnDomain && value <= kMainColumnDomain) {
                if (old != kDottedOutline && old != kOtherDomain) {
                    now = static_cast<std::uint8_t>(value);
                }
            } else {
                now = static_cast<std::uint8_t>(value);
            }
            c = static_cast<std::uint8_t>((c & kReachBits) | now);
        }
    }
    if (value >= kTextColumnDomain && value <= kMainColumnDomain) {
        const auto outline = [this](std::int32_t col, std::int32_t row) {
            if (Inside(col, row)) {
                Touch(col, row, col, row);
                std::uint8_t& c = CellRef(col, row);
                c = static_cast<std::uint8_t>((c & kReachBits) | kDottedOutline);
            }
        };
        for (std::int32_t row = t; row <= b; ++row) {
            if (row % 2 == 1) {
                outline(left, row);
                outline(right, row);
            }
        }
        for (std::int32_t col = l; col <= r; ++col) {
            if (col % 2 == 1) {
                outline(col, top);
                outline(col, bottom);
            }
        }
    }
}

void PDFMap::ClearRows(std::int32_t t, std::int32_t b)
{
    const auto columns = static_cast<std::size_t>(m_columns);
    for (std::int32_t row = t; row <= b;) {
        const auto word = static_cast<std::size_t>(row) >> 6;
        const std::int32_t base = row & ~63;
        const std::int32_t first = row - base;
        const std::int32_t last = std::min(b - base, 63);
        const std::uint64_t mask = (~std::uint64_t{0} >> (63 - last)) & (~std::uint64_t{0} << first);
        for (std::uint64_t missing = ~m_rowReady[word] & mask; missing != 0; missing &= missing - 1) {
            const std::size_t start = static_cast<std::size_t>(base + std::countr_zero(missing)) * columns;
            std::memset(m_grid.Data() + start, kFree, columns);
        }
        m_rowReady[word] |= mask;
        row = base + 64;
    }
}

void PDFMap::WriteMargins()
{
    m_marginsUnwritten = false;
    const std::int32_t left = m_contentLeft;
    const std::int32_t right = m_contentRight;
    Fill(0, 0, left - 1, m_rows - 1, kMargin);
    Fill(right + 1, 0, m_columns - 1, m_rows - 1, kMargin);
    if (left <= right) {
        Fill(left, 0, right, m_contentTop - 1, kMargin);
        Fill(left, m_contentBottom + 1, right, m_rows - 1, kMargin);
    }
}

void PDFMap::MarkObject(const PDFObject* object, const TwipsRect* known)
{
    TextStretch pending;
    MarkObject(object, known, &pending);
    WriteStretch(&pending);
}

void PDFMap::WriteStretch(TextStretch* pending)
{
    if (pending->left <= pending->right) {
        MarkText(pending->left, pending->top, pending->right, pending->bottom, pending->reach);
    }
    *pending = {};
}

void PDFMap::MarkObject(const PDFObject* object, const TwipsRect* known, TextStretch* pending)
{
    if (!IsLive(object) || m_grid.Empty()) {
        return;
    }
    if (imageMode || domainMode) {
        WriteStretch(pending);  // the marks keep their order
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
    const TwipsRect box = known != nullptr ? *known : run->GetMetricsOrGlyphBounds();
    AddText(CellOf(box.left), CellOf(box.top), CellAfter(box.right), CellAfter(box.bottom), RunSpaceReach(*run),
            pending);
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

void PDFMap::MarkText(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                      std::int32_t reach)
{
    const std::int32_t l = std::max(left, 0);
    const std::int32_t t = std::max(top, 0);
    const std::int32_t r = std::min(right, m_columns - 1);
    const std::int32_t b = std::min(bottom, m_rows - 1);
    if (l > r || t > b) {
        return;
    }
    Touch(l, t, r, b);
    const std::int32_t n = r - l + 1;
    const auto high = static_cast<std::uint8_t>(reach << kReachShift);
    const auto stride = static_cast<std::size_t>(m_columns);
    std::uint8_t* cells = &CellRef(l, t);
    if (n <= 16) {
        // Most runs are a few cells wide: each row is one word of sixteen cells, the cells
        // past the run's end kept as they are (the grid has sixteen cells to spare).
        const Cells16 mask = FirstCells(n);
        const Cells16 raise = Splat<Cells16>(high);
        for (std::int32_t row = t; row <= b; ++row, cells += stride) {
            const auto c = LoadCells<Cells16>(cells);
            StoreCells(cells, (c & ~mask) | (TextWord(c, raise) & mask));
        }
        return;
    }
    for (std::int32_t row = t; row <= b; ++row, cells += stride) {
        MarkTextCells(cells, n, high);
    }
}

std::int32_t PDFMap::SpaceReachAt(std::int32_t column, std::int32_t row) const
{
    if (!Inside(column, row) || !RowReady(row)) {
        return 0;
    }
    return *CellPtr(column, row) >> kReachShift;
}

void PDFMap::MarkRule(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height)
{
    if (imageMode || m_grid.Empty()) {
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
    if (m_marginsUnwritten && l <= r && t <= b && !(InContent(l, t) && InContent(r, b))) {
        ++m_crossingRulings;  // a margin cell is in the way
        return;
    }
    for (std::int32_t row = t; row <= b; ++row) {
        if (!RowReady(row)) {
            continue;  // free cells
        }
        for (std::int32_t col = l; col <= r; ++col) {
            const std::uint8_t c = At0(col, row);
            if (c != kFree && c != kRule) {
                ++m_crossingRulings;
                return;
            }
        }
    }
    Fill(l, t, r, b, kRule);
}

void PDFMap::MarkMargins()
{
    if (m_marginsUnwritten) {
        WriteMargins();  // marked again: the margins so far are cells like any other
    }
    // The content box is the box of the cells that are not free: every write of such a
    // value was recorded, and no cell is ever written free again.
    if (m_markedLeft > m_markedRight) {
        m_contentLeft = m_columns;
        m_contentRight = m_columns - 1;
        m_contentTop = m_rows;
        m_contentBottom = m_rows - 1;
    } else {
        m_contentLeft = m_markedLeft;
        m_contentRight = m_markedRight;
        m_contentTop = m_markedTop;
        m_contentBottom = m_markedBottom;
    }
    m_marginsUnwritten = true;
}

bool PDFMap::ReachOut(std::int32_t* side, std::int32_t step, std::int32_t reach, std::int32_t from, std::int32_t to,
                      bool columns, SideMemo* memo) const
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
    // Margin cells not yet written: a look within the content box meets them only past its
    // edge, as a whole line of margin cells, which is counted without reading it; any
    // other look reads its cells one by one as At reads them.
    const bool walls = m_marginsUnwritten;
    if (!columns) {
        const bool direct = !walls || (from >= m_contentLeft && to <= m_contentRight);
        for (std::int32_t k = 1; k <= lines && nearest == 0; ++k) {
            const std::int32_t row = *side + step * k;
            std::int32_t i = 0;
            if (!direct) {
                while (i <= to - from && At(from + i, row) == kFree) {
                    ++i;
                }
            } else if (!walls || (row >= m_contentTop && row <= m_contentBottom)) {
                i = RowReady(row) ? FirstNonFree(CellPtr(from, row), to - from + 1) : to - from + 1;
            }  // else a row of margin cells: its first cell decides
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
        const bool direct = !walls || (from >= m_contentTop && to <= m_contentBottom && *side >= m_contentLeft &&
                                       *side <= m_contentRight);
        // The line k of the first column of margin cells; past every look when there is none.
        const std::int32_t wall = !walls || !direct ? std::numeric_limits<std::int32_t>::max()
                                  : step > 0        ? m_contentRight - *side + 1
                                                    : *side - m_contentLeft + 1;
        // The nearest cell over rows first..last that is no farther than look: its line k
        // (0 when none) and its row.
        const auto scan = [&](std::int32_t first, std::int32_t last, std::int32_t look) {
            std::pair<std::int32_t, std::int32_t> found{0, 0};
            for (std::int32_t row = first; row <= last && look >= 1; ++row) {
                if (direct) {
                    // The usual row: its cell at the side reaches no farther than the window,
                    // so the row looks over at most the window's cells before the wall, which
                    // fit in one word read from the side.
                    const bool ready = RowReady(row);  // else every cell is free
                    const std::uint8_t* at = CellPtr(*side, row);
                    const std::uint8_t own = ready ? *at : std::uint8_t{kFree};
                    const std::int32_t rowLook = std::min(look, lines);
                    const std::int32_t cells = std::min(rowLook, wall - 1);
                    if (cells < 8 && ((own & kValueBits) != kText || own >> kReachShift <= lines)) {
                        std::int32_t k = 0;
                        if (ready && cells > 0) {
                            if (step > 0) {
                                if (const std::uint64_t w = LoadWord(at + 1) & LowCells(cells); w != 0) {
                                    k = static_cast<std::int32_t>(std::countr_zero(w) / 8) + 1;
                                }
                            } else if (const std::uint64_t w = LoadWord(at - cells) & LowCells(cells); w != 0) {
                                k = cells - 7 + static_cast<std::int32_t>(std::countl_zero(w) / 8);
                            }
                        }
                        if (k == 0 && rowLook >= wall) {
                            k = wall;
                        }
                        // k is within the window, so within reach.
                        if (k != 0) {
                            found = {k, row};
                            look = k - 1;
                        }
                        continue;
                    }
                }
                const std::int32_t own =
                    !direct ? (At(*side, row) == kText ? SpaceReachAt(*side, row) : 0)
                    : !RowReady(row) || At0(*side, row) != kText ? 0
                                                                 : *CellPtr(*side, row) >> kReachShift;
                const std::int32_t rowLook = std::min(look, std::max(lines, std::min(own, gridLines)));
                std::int32_t k = 0;
                if (!direct) {
                    for (std::int32_t i = 1; i <= rowLook && k == 0; ++i) {
                        if (At(*side + step * i, row) != kFree) {
                            k = i;
                        }
                    }
                } else {
                    const std::int32_t cells = std::min(rowLook, wall - 1);  // the cells before the wall
                    const bool ready = RowReady(row);  // else every cell is free
                    if (step > 0) {
                        const std::int32_t i = ready ? FirstNonFree(CellPtr(*side + 1, row), cells) : cells;
                        k = i < cells ? i + 1 : 0;
                    } else {
                        const std::int32_t i = ready ? LastNonFree(CellPtr(*side - cells, row), cells) : -1;
                        k = i >= 0 ? cells - i : 0;
                    }
                    if (k == 0 && rowLook >= wall) {
                        k = wall;
                    }
                }
                if (k > reach) {
                    const std::int32_t column = *side + step * k;
                    if (At(column, row) == kText && SpaceReachAt(column, row) < k) {
                        k = 0;
                    }
                }
                if (k != 0) {
                    found = {k, row};
                    look = k - 1;
                }
            }
            return found;
        };
        // Each row's finding depends on that row alone, so the nearest over all rows is the
        // nearest over any split of them, ties going to the earlier row. While the side
        // stays where it was, only the rows the region has gained since are read.
        std::pair<std::int32_t, std::int32_t> best;
        if (memo != nullptr && direct && memo->valid && memo->side == *side && memo->from >= from &&
            memo->to <= to) {
            const auto above = scan(from, memo->from - 1, memo->k > 0 ? memo->k : gridLines);
            best = above.first != 0 ? above : std::pair{memo->k, memo->row};
            const auto below = scan(memo->to + 1, to, best.first > 0 ? best.first - 1 : gridLines);
            if (below.first != 0) {
                best = below;
            }
        } else {
            best = scan(from, to, gridLines);
        }
        if (memo != nullptr) {
            *memo = {direct, *side, from, to, best.first, best.second};
        }
        nearest = best.first;
        at = best.second;
    }
    if (nearest == 0) {
        return false;
    }
    const auto cell = [this, columns, at](std::int32_t l) { return columns ? At(l, at) : At(at, l); };
    const std::int32_t line = *side + step * nearest;
    if (cell(line) != kText) {
        return false;
    }
    // The side moves over the run of text cells; a margin cell, written or not, is no text
    // cell, so the grid's own cells are read.
    std::int32_t end = line;
    if (columns) {
        const std::uint8_t* cells = CellPtr(0, at);
        end = step > 0 ? line + FirstOther(cells + line + 1, limit - 1 - line, kText)
                       : LastOther(cells, line, kText) + 1;
    } else {
        while (end + step >= 0 && end + step < limit && RowReady(end + step) && At0(at, end + step) == kText) {
            end += step;
        }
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
    // The grid does not change while the region grows.
    SideMemo leftMemo;
    SideMemo rightMemo;
    for (bool moved = true; moved;) {
        // Step 1: reach sideways over free cells, and up and down over at most two rows.
        for (bool grew = true; grew;) {
            grew = false;
            grew |= ReachOut(&L, -1, w, T, B, true, &leftMemo);
            grew |= ReachOut(&R, +1, w, T, B, true, &rightMemo);
            grew |= ReachOut(&T, -1, kVerticalReach, L, R, false);
            grew |= ReachOut(&B, +1, kVerticalReach, L, R, false);
        }
        // Step 2: a region touching one side is taken in.
        const auto firstNonFree = [this](std::int32_t c0, std::int32_t r0, std::int32_t dc, std::int32_t dr,
                                         std::int32_t n) {
            const std::int32_t c1 = c0 + (n - 1) * dc;
            const std::int32_t r1 = r0 + (n - 1) * dr;
            if (n > 0 && Inside(c0, r0) && Inside(c1, r1) &&
                (!m_marginsUnwritten || (InContent(c0, r0) && InContent(c1, r1)))) {
                // All on the grid and none an unwritten margin cell: the grid's own cells.
                const std::uint8_t* p = CellPtr(c0, r0);
                if (dr == 0) {
                    if (!RowReady(r0)) {
                        return static_cast<std::uint8_t>(kFree);
                    }
                    const std::int32_t i = FirstNonFree(p, n);
                    return i < n ? static_cast<std::uint8_t>(p[i] & kValueBits) : static_cast<std::uint8_t>(kFree);
                }
                const auto stride = static_cast<std::ptrdiff_t>(dr) * m_columns + dc;
                for (std::int32_t k = 0; k < n; ++k, p += stride) {
                    if (RowReady(r0 + k * dr) && *p != kFree) {
                        return static_cast<std::uint8_t>(*p & kValueBits);
                    }
                }
                return static_cast<std::uint8_t>(kFree);
            }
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
    if (m_grid.Empty()) {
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
    // The regions grown so far that reach the row searched, ordered by their left column.
    // A region's cells are all region cells once it is grown and stay so, so the search
    // for text steps over its columns on every row it spans without reading them.
    std::vector<TwipsRect> across;
    for (std::int32_t row = m_contentTop; row <= m_contentBottom; ++row) {
        std::erase_if(across, [row](const TwipsRect& r) { return r.bottom < row; });
        // Straight to the next text cell of the row; growing a region rewrites the grid,
        // so each search starts afresh after the region just grown.
        if (!RowReady(row)) {
            continue;  // no text
        }
        const std::uint8_t* cells = CellPtr(0, row);
        std::size_t next = 0;  // the first region of across not stepped over yet
        for (std::int32_t col = m_contentLeft; col <= m_contentRight;) {
            for (; next < across.size() && across[next].left <= col; ++next) {
                col = std::max(col, across[next].right + 1);
            }
            if (col > m_contentRight) {
                break;
            }
            const std::int32_t end = next < across.size() ? std::min(m_contentRight, across[next].left - 1)
                                                           : m_contentRight;
            const std::int32_t i = FirstOf(cells + col, end - col + 1, kText);
            if (i == end - col + 1) {
                col = end + 1;
                continue;
            }
            col += i;
            if (GetRegionCount() >= kMaxRegions || !GrowRegion(col, row)) {
                MergeRegions();
                return;
            }
            // The new region holds the cell it grew from, so the search goes on past it.
            const TwipsRect& grown = m_regions.back();
            try {
                across.insert(std::upper_bound(across.begin(), across.end(), grown.left,
                                               [](std::int32_t left, const TwipsRect& r) { return left < r.left; }),
                              grown);
            } catch (const std::bad_alloc&) {
                // Not stepped over, the region's cells are read like any others.
            }
            next = 0;
        }
    }
    MergeRegions();
}
