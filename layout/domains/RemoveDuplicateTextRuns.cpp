// Text drawn twice for a bold, outline or shadow effect becomes one run.
//
// Runs are compared in text order, earlier painted first, so the copies of one word sit
// next to each other:
//
//     A (painted first)  "Total"  x=1000      B (painted later)  "Total"  x=1020
//     same quad, same format     -> A goes, B stays
//     stroked A, filled B there  -> A becomes stroked and filled, B goes
//     offset under size/5        -> A goes, B turns bold or carries A as its shadow

#include "layout/domains/CleanUpPasses.h"

#include "layout/domains/BoxOverlap.h"
#include "layout/domains/PDFObjectDomain.h"
#include "layout/domains/QuadBox.h"
#include "layout/domains/ReadingOrder.h"
#include "pdfmodel/fonts/PDFFont.h"
#include "pdfmodel/objects/PDFTextRun.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace layout {
namespace {

// Copies whose horizontal origins lie this close (twips) on one baseline are one drawing.
constexpr std::int32_t kSamePlaceTolerance = 10;
// A copy offset by less than this fraction of the size (1/5) is a shadow or a bold effect.
constexpr std::int32_t kShadowSizeDivisor = 5;
// Twips to EMU for the shadow offset.
constexpr std::int32_t kEmuPerTwip = 635;

bool SameFormat(const PDFTextRun& a, const PDFTextRun& b)
{
    return a.underline == b.underline && a.strikeOut == b.strikeOut && a.shadow == b.shadow &&
           a.subscript == b.subscript && a.superscript == b.superscript && a.shadowColor == b.shadowColor &&
           a.shadowOffsetX == b.shadowOffsetX && a.shadowOffsetY == b.shadowOffsetY &&
           a.textColor == b.textColor && a.filled == b.filled && a.stroked == b.stroked &&
           a.textShape == b.textShape && a.bold == b.bold && a.italic == b.italic && a.smallCaps == b.smallCaps;
}

bool SameFontName(const PDFTextRun& a, const PDFTextRun& b)
{
    if (a.font == b.font) {
        return true;
    }
    if (a.font == nullptr || b.font == nullptr) {
        return false;
    }
    return a.font->GetRawName() == b.font->GetRawName();
}

bool SameScaleAndRotation(const PDFTextRun& a, const PDFTextRun& b)
{
    // Runs of one page: equal keys are equal linear parts.
    return a.scaleKey == b.scaleKey;
}

bool IsCandidate(const PDFTextRun& r)
{
    return r.shadow == 0 && r.unmapped == 0 && r.synthetic == 0 && !r.text.empty();
}

// Whether a later copy b settles the earlier run a: kStop ends the search for a.
enum class Outcome { kNext, kStop };

// One comparison of a with a later run b of the same text; gone marks b when it turns
// into a shadow run.
Outcome CompareCopy(PDFTextRun& a, const TwipsRect& boxA, PDFTextRun& b, const TwipsRect& boxB,
                    std::vector<bool>::reference bGone)
{
    if (!BoxesOverlap(boxA, boxB) || !SameFontName(a, b)) {
        return Outcome::kNext;
    }
    if (a.HasSameQuad(&b) && SameFormat(a, b)) {
        a.SetDeleted();
        return Outcome::kStop;
    }
    if (!SameScaleAndRotation(a, b)) {
        return Outcome::kNext;
    }
    if (a.direction == kTextHorizontal && b.direction == kTextHorizontal && a.originY == b.originY &&
        std::abs(a.originX - b.originX) <= kSamePlaceTolerance) {
        if (a.stroked != 0 && a.filled == 0) {
            a.filled = 1;
            a.textShape = 1;
            a.fillColor = b.fillColor;
        }
        b.SetDeleted();
        return Outcome::kNext;
    }
    if (&b == a.next || &b == a.prev || a.IsBlank()) {
        return Outcome::kNext;
    }
    if (a.hasMetricsBox != 0 && b.hasMetricsBox != 0 &&
        !BoxesOverlap(QuadBox(a.metricsBox.ToQuad()), QuadBox(b.metricsBox.ToQuad()))) {
        return Outcome::kNext;
    }
    const std::int32_t tolerance = a.size / kShadowSizeDivisor;
    const std::int32_t dx = a.originX - b.originX;
    const std::int32_t dy = a.originY - b.originY;
    if (std::abs(dx) >= tolerance || std::abs(dy) >= tolerance) {
        return Outcome::kNext;
    }
    b.shadowColor = a.textColor;
    b.shadowOffsetX = dx * kEmuPerTwip;
    b.shadowOffsetY = dy * kEmuPerTwip;
    if (dx != 0 || dy != 0) {
        if (a.textColor == b.textColor && a.GetFillOpacity() == b.GetFillOpacity()) {
            b.bold = 1;
        } else {
            b.shadow = 1;
            bGone = true;
        }
    }
    a.SetDeleted();
    return Outcome::kStop;
}

// The runs of one text, in the pass's order, and whether each is still in play.
struct Group {
    std::vector<PDFTextRun*>& runs;
    std::vector<bool>& gone;
    std::size_t begin;
    std::size_t end;

    bool IsIn(std::size_t i) const { return !gone[i] && !runs[i]->IsDeleted(); }
};

// Storage the group scans share: a page has thousands of groups, and buffers of their
// own would cost each of them a handful of allocations.
struct ScanBuffers {
    std::vector<TwipsRect> boxes;  // each run's box, by place in the group
    std::vector<TwipsRect> wide;   // the widened box; an inverted box gets one that overlaps nothing
    std::vector<std::int64_t> heights;
    std::vector<std::uint64_t> filings;
    std::vector<std::uint64_t> dealt;
    std::vector<std::uint32_t> rowEnds;
    std::vector<std::uint32_t> topRows;
    std::vector<std::uint32_t> byLeft;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;  // (earlier, later) in group order
};

// A run's quad never changes here, so each box is taken once. Two boxes that are not
// inverted overlap exactly when their widened boxes overlap strictly (identical boxes do
// so too), so the scans test the widened boxes and pass over a pair that CompareCopy
// would pass over.
void TakeBoxes(const Group& g, ScanBuffers& buf)
{
    const std::size_t n = g.end - g.begin;
    buf.boxes.resize(n);
    buf.wide.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        const TwipsRect box = QuadBox(g.runs[g.begin + k]->quad);
        buf.boxes[k] = box;
        buf.wide[k] = box.IsEmpty() ? TwipsRect::Empty() : WidenFlatSides(box);
    }
}

// Small groups: every later run of the same text is compared.
void ScanGroupLinearly(Group& g, const ScanBuffers& buf)
{
    const std::vector<TwipsRect>& boxes = buf.boxes;
    const std::vector<TwipsRect>& wide = buf.wide;
    for (std::size_t i = g.begin; i < g.end; ++i) {
        const TwipsRect& boxA = boxes[i - g.begin];
        if (boxA.IsEmpty() || !g.IsIn(i)) {
            continue;
        }
        PDFTextRun& a = *g.runs[i];
        const TwipsRect wa = wide[i - g.begin];
        for (std::size_t j = i + 1; j < g.end; ++j) {
            const TwipsRect& wb = wide[j - g.begin];
            if (wa.left < wb.right && wb.left < wa.right && wa.top < wb.bottom && wb.top < wa.bottom && g.IsIn(j) &&
                CompareCopy(a, boxA, *g.runs[j], boxes[j - g.begin], g.gone[j]) == Outcome::kStop) {
                break;
            }
        }
    }
}

// Groups larger than this are searched through a grid of their boxes.
constexpr std::size_t kLinearGroupLimit = 32;
// A box spanning more grid cells than this is kept in a list every search reads.
constexpr std::int64_t kMaxCellsPerBox = 16;
// Live runs a single search may look at without finding a copy before it gives up: only
// a hostile page stacks thousands of same-text runs of different fonts or formats in one
// place, and comparing all of them with each other would hang the conversion.
constexpr std::size_t kScanBudget = 4096;

std::int64_t FloorDiv(std::int64_t v, std::int64_t d) { return v >= 0 ? v / d : -((-v + d - 1) / d); }

// A box reaching over more rows of the sweep than this sends its group to the grid.
constexpr std::int64_t kMaxRowsPerBox = 8;
// The sweep's rows are this many typical boxes high. A row one box high has nearly every
// box straddle two rows and be filed and sorted twice; in taller rows most boxes lie in
// one, while the copies of one text on the few lines a row holds seldom stand over
// one another along x, so the sweep compares hardly more.
constexpr std::int64_t kRowBoxes = 4;

// Compares the overlapping pairs (earlier, later in group order; sorted) as the pairwise
// pass does: each earlier run against its later ones in order, until one is taken away.
void ComparePairs(Group& g, const std::vector<TwipsRect>& boxes,
                  const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs)
{
    for (std::size_t p = 0; p < pairs.size();) {
        const std::uint32_t k = pairs[p].first;
        std::size_t end = p;
        while (end < pairs.size() && pairs[end].first == k) {
            ++end;
        }
        const std::size_t i = g.begin + k;
        if (g.IsIn(i)) {
            PDFTextRun& a = *g.runs[i];
            for (; p < end; ++p) {
                const std::size_t j = g.begin + pairs[p].second;
                if (g.IsIn(j) && CompareCopy(a, boxes[k], *g.runs[j], boxes[pairs[p].second], g.gone[j]) ==
                                     Outcome::kStop) {
                    break;
                }
            }
        }
        p = end;
    }
}

// Sorts the row sweep's words (row in the top bits, `rows` rows). Filed run after run,
// most boxes into the two rows their line straddles, the words never arrive in order; but
// dealt out to their rows in that order, a row's words already stand nearly by left edge,
// as a page paints its lines from left to right. A count per row and a short insertion
// sort within each then cost a fraction of a full sort. The words are distinct (each
// holds its run), so the order is the one any sort gives.
void SortFilings(std::vector<std::uint64_t>& filings, std::size_t rows, ScanBuffers& buf)
{
    // A row of more words is sorted as a whole: the insertion sort is quadratic.
    constexpr std::ptrdiff_t kShortRow = 32;
    if (rows > 2 * filings.size() + 64) {
        std::sort(filings.begin(), filings.end());  // rows mostly empty: counting them costs more
        return;
    }
    // Counted, then summed so that each row's entry is where the row starts; dealing the
    // words out moves it on to where the row ends.
    std::vector<std::uint32_t>& ends = buf.rowEnds;
    ends.assign(rows, 0);
    for (const std::uint64_t word : filings) {
        ++ends[word >> 44];
    }
    std::uint32_t place = 0;
    for (std::uint32_t& end : ends) {
        const std::uint32_t count = end;
        end = place;
        place += count;
    }
    std::vector<std::uint64_t>& dealt = buf.dealt;
    dealt.resize(filings.size());
    for (const std::uint64_t word : filings) {
        dealt[ends[word >> 44]++] = word;
    }
    for (std::size_t r = 0; r < rows; ++r) {
        const auto first = dealt.begin() + (r == 0 ? 0 : ends[r - 1]);
        const auto last = dealt.begin() + ends[r];
        if (last - first > kShortRow) {
            std::sort(first, last);
            continue;
        }
        for (auto it = first; it != last; ++it) {
            const std::uint64_t word = *it;
            auto hole = it;
            for (; hole != first && *(hole - 1) > word; --hole) {
                *hole = *(hole - 1);
            }
            *hole = word;
        }
    }
    filings.swap(dealt);
}

// Groups of at most kScanBudget runs: no search can pass the budget, so a search that
// compares a run only with the later runs whose boxes overlap its own decides as the full
// scan does. The overlapping pairs come from one sweep along x within each row of a
// division of the page into rows a few typical boxes high: boxes that overlap share a
// row, and on a page of lines most of the other copies of a text (one letter, one word)
// stand on other lines, whose rows the sweep never looks at. False, with nothing changed,
// when a box spans many rows or the boxes of a row overlap along x so much that the sweep
// would cost more than the grid (a column of copies of one character).
bool ScanGroupByRows(Group& g, ScanBuffers& buf)
{
    const std::size_t n = g.end - g.begin;
    const std::vector<TwipsRect>& wide = buf.wide;
    // Overlap is that of the widened boxes as half-open ranges. The first and last rows
    // are those of the least top and the greatest bottom, as floor division keeps order.
    std::vector<std::int64_t>& heights = buf.heights;
    heights.clear();
    std::int64_t minTop = INT64_MAX;
    std::int64_t maxBottom = INT64_MIN;
    std::int64_t leftmost = INT64_MAX;
    for (std::size_t k = 0; k < n; ++k) {
        if (!buf.boxes[k].IsEmpty()) {
            const TwipsRect& w = wide[k];
            heights.push_back(std::int64_t{w.bottom} - w.top);
            minTop = std::min<std::int64_t>(minTop, w.top);
            maxBottom = std::max<std::int64_t>(maxBottom, w.bottom);
            leftmost = std::min<std::int64_t>(leftmost, w.left);
        }
    }
    if (heights.empty()) {
        return true;  // inverted boxes overlap nothing
    }
    std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2),
                     heights.end());
    const std::int64_t rowHeight = std::max<std::int64_t>(1, kRowBoxes * heights[heights.size() / 2]);
    // One word per row a box reaches into: the row and the left edge, each from the
    // group's least, and the run (under 2^12, as a group here has at most kScanBudget
    // runs). Sorted, the words list each row's boxes by left edge.
    static_assert(kScanBudget <= (std::size_t{1} << 12));
    const std::int64_t firstRow = FloorDiv(minTop, rowHeight);
    const std::int64_t lastRow = FloorDiv(maxBottom - 1, rowHeight);
    if (n > kScanBudget || lastRow - firstRow >= (std::int64_t{1} << 20)) {
        return false;
    }
    std::vector<std::uint64_t>& filings = buf.filings;
    std::vector<std::uint32_t>& topRows = buf.topRows;
    filings.clear();
    topRows.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        if (buf.boxes[k].IsEmpty()) {
            continue;
        }
        const TwipsRect& w = wide[k];
        const std::int64_t first = FloorDiv(w.top, rowHeight) - firstRow;
        const std::int64_t last = FloorDiv(std::int64_t{w.bottom} - 1, rowHeight) - firstRow;
        if (last - first >= kMaxRowsPerBox) {
            return false;
        }
        topRows[k] = static_cast<std::uint32_t>(first);
        const std::uint64_t left = static_cast<std::uint64_t>(w.left - leftmost) << 12 | k;
        for (std::int64_t row = first; row <= last; ++row) {
            filings.push_back(static_cast<std::uint64_t>(row) << 44 | left);
        }
    }
    SortFilings(filings, static_cast<std::size_t>(lastRow - firstRow) + 1, buf);
    const std::size_t maxChecks = 32 * n;
    std::size_t checks = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs = buf.pairs;
    pairs.clear();
    constexpr std::uint64_t kRunBits = (std::uint64_t{1} << 12) - 1;
    for (std::size_t p = 0; p < filings.size(); ++p) {
        const std::uint64_t row = filings[p] >> 44;
        const auto ka = static_cast<std::uint32_t>(filings[p] & kRunBits);
        const TwipsRect& a = wide[ka];
        for (std::size_t q = p + 1;
             q < filings.size() && filings[q] >> 44 == row && wide[filings[q] & kRunBits].left < a.right; ++q) {
            if (++checks > maxChecks) {
                return false;
            }
            const auto kb = static_cast<std::uint32_t>(filings[q] & kRunBits);
            const TwipsRect& b = wide[kb];
            // Boxes that overlap meet in every row they share: the pair is taken in the
            // first of them only.
            if (a.top < b.bottom && b.top < a.bottom && row == std::max(topRows[ka], topRows[kb])) {
                pairs.emplace_back(std::min(ka, kb), std::max(ka, kb));
            }
        }
    }
    std::sort(pairs.begin(), pairs.end());
    ComparePairs(g, buf.boxes, pairs);
    return true;
}

// The same along x over the whole page, for groups with boxes of very different heights
// (a word in body text and in a large heading). False, with nothing changed, when the
// boxes overlap along x so much that the sweep would cost more than the grid (a column of
// copies of one character).
bool ScanGroupAlongX(Group& g, ScanBuffers& buf)
{
    const std::size_t n = g.end - g.begin;
    const std::vector<TwipsRect>& wide = buf.wide;
    std::vector<std::uint32_t>& byLeft = buf.byLeft;
    byLeft.clear();
    for (std::size_t k = 0; k < n; ++k) {
        if (!buf.boxes[k].IsEmpty()) {
            byLeft.push_back(static_cast<std::uint32_t>(k));
        }
    }
    // Overlap is that of the widened boxes as half-open ranges.
    std::sort(byLeft.begin(), byLeft.end(), [&wide](std::uint32_t a, std::uint32_t b) {
        return wide[a].left != wide[b].left ? wide[a].left < wide[b].left : a < b;
    });
    const std::size_t maxChecks = 32 * n;
    std::size_t checks = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs = buf.pairs;
    pairs.clear();
    for (std::size_t p = 0; p < byLeft.size(); ++p) {
        const TwipsRect& a = wide[byLeft[p]];
        for (std::size_t q = p + 1; q < byLeft.size() && wide[byLeft[q]].left < a.right; ++q) {
            if (++checks > maxChecks) {
                return false;
            }
            const TwipsRect& b = wide[byLeft[q]];
            if (a.top < b.bottom && b.top < a.bottom) {
                pairs.emplace_back(std::min(byLeft[p], byLeft[q]), std::max(byLeft[p], byLeft[q]));
            }
        }
    }
    std::sort(pairs.begin(), pairs.end());
    ComparePairs(g, buf.boxes, pairs);
    return true;
}

// The runs of one grid cell in ascending order, with links that skip runs gone out of
// play (a disjoint-set forest over positions: FindLive gives the first position at or
// after p not yet marked out; size means none). Both lie in storage the grid shares
// among its cells, so a page with many cells costs a few allocations, not three a cell.
struct CellList {
    const std::uint32_t* ids = nullptr;
    std::uint32_t size = 0;
    std::uint32_t* skip = nullptr;  // size + 1 links

    std::uint32_t FindLive(std::uint32_t p)
    {
        while (skip[p] != p) {
            skip[p] = skip[skip[p]];
            p = skip[p];
        }
        return p;
    }
    void MarkOut(std::uint32_t p) { skip[p] = p + 1; }
};

// Links that each point at their own position: nothing marked out yet.
void SealLinks(std::uint32_t* skip, std::size_t count)
{
    for (std::size_t p = 0; p < count; ++p) {
        skip[p] = static_cast<std::uint32_t>(p);
    }
}

// Large groups: only runs whose boxes can overlap are compared, still in the group's
// order, so every decision matches the full scan. Runs skipped by the grid are exactly
// those the full scan would pass over without effect.
void ScanGroupByGrid(Group& g)
{
    const std::size_t n = g.end - g.begin;
    std::vector<TwipsRect> boxes(n);
    std::vector<std::int64_t> widths;
    std::vector<std::int64_t> heights;
    for (std::size_t k = 0; k < n; ++k) {
        boxes[k] = QuadBox(g.runs[g.begin + k]->quad);
        if (!boxes[k].IsEmpty()) {
            const TwipsRect w = WidenFlatSides(boxes[k]);
            widths.push_back(static_cast<std::int64_t>(w.right) - w.left);
            heights.push_back(static_cast<std::int64_t>(w.bottom) - w.top);
        }
    }
    if (widths.empty()) {
        return;  // inverted boxes overlap nothing
    }
    // Cells the size of a typical box keep each box in a few cells.
    std::nth_element(widths.begin(), widths.begin() + static_cast<std::ptrdiff_t>(widths.size() / 2), widths.end());
    std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2),
                     heights.end());
    const std::int64_t cellW = std::max<std::int64_t>(1, widths[widths.size() / 2]);
    const std::int64_t cellH = std::max<std::int64_t>(1, heights[heights.size() / 2]);

    struct CellSpan {
        std::int64_t x0, y0, x1, y1;
        std::int64_t Count() const { return (x1 - x0 + 1) * (y1 - y0 + 1); }
    };
    // Widened boxes overlap as half-open ranges, so they share a cell when they overlap.
    const auto spanOf = [&](const TwipsRect& box) {
        const TwipsRect w = WidenFlatSides(box);
        return CellSpan{FloorDiv(w.left, cellW), FloorDiv(w.top, cellH), FloorDiv(static_cast<std::int64_t>(w.right) - 1, cellW),
                        FloorDiv(static_cast<std::int64_t>(w.bottom) - 1, cellH)};
    };
    const auto keyOf = [](std::int64_t x, std::int64_t y) {
        return (static_cast<std::uint64_t>(x) << 32) ^ static_cast<std::uint64_t>(y & 0xFFFFFFFF);
    };

    // Every (cell, run) filing, sorted by cell and then by run: each cell's runs end up
    // contiguous and ascending, as the per-cell lists were.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> filings;
    std::vector<std::uint32_t> wideIds;  // boxes spanning many cells
    filings.reserve(n * 2);
    for (std::size_t k = 0; k < n; ++k) {
        if (boxes[k].IsEmpty()) {
            continue;
        }
        const CellSpan s = spanOf(boxes[k]);
        if (s.Count() > kMaxCellsPerBox) {
            wideIds.push_back(static_cast<std::uint32_t>(k));
            continue;
        }
        for (std::int64_t y = s.y0; y <= s.y1; ++y) {
            for (std::int64_t x = s.x0; x <= s.x1; ++x) {
                filings.emplace_back(keyOf(x, y), static_cast<std::uint32_t>(k));
            }
        }
    }
    std::sort(filings.begin(), filings.end());
    std::vector<std::uint64_t> cellKeys;
    std::vector<std::uint32_t> cellIds(filings.size());
    std::vector<std::uint32_t> cellStarts;
    for (std::size_t f = 0; f < filings.size(); ++f) {
        if (f == 0 || filings[f].first != filings[f - 1].first) {
            cellKeys.push_back(filings[f].first);
            cellStarts.push_back(static_cast<std::uint32_t>(f));
        }
        cellIds[f] = filings[f].second;
    }
    cellStarts.push_back(static_cast<std::uint32_t>(filings.size()));
    filings = {};
    // Cell c's links start at cellStarts[c] + c: each cell has one link more than runs.
    std::vector<std::uint32_t> cellLinks(cellIds.size() + cellKeys.size());
    std::vector<CellList> cells(cellKeys.size());
    // Whether a run shares a cell with a later run: one that does not, and has no wide run
    // after it, meets no later run and its search would find nothing.
    std::vector<bool> cellmateAfter(n, false);
    for (std::size_t c = 0; c < cells.size(); ++c) {
        const std::uint32_t size = cellStarts[c + 1] - cellStarts[c];
        for (std::uint32_t f = cellStarts[c]; f + 1 < cellStarts[c + 1]; ++f) {
            cellmateAfter[cellIds[f]] = true;
        }
        std::uint32_t* links = cellLinks.data() + cellStarts[c] + c;
        cells[c] = CellList{cellIds.data() + cellStarts[c], size, links};
        SealLinks(links, size + std::size_t{1});
    }
    const auto cellAt = [&](std::uint64_t key) -> CellList& {
        return cells[static_cast<std::size_t>(std::lower_bound(cellKeys.begin(), cellKeys.end(), key) - cellKeys.begin())];
    };
    std::vector<std::uint32_t> wideLinks(wideIds.size() + 1);
    SealLinks(wideLinks.data(), wideLinks.size());
    CellList wide{wideIds.data(), static_cast<std::uint32_t>(wideIds.size()), wideLinks.data()};

    std::vector<CellList*> lists;
    std::vector<std::uint32_t> heads;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = g.begin + k;
        if (!g.IsIn(i) || boxes[k].IsEmpty()) {
            continue;
        }
        PDFTextRun& a = *g.runs[i];
        const CellSpan s = spanOf(boxes[k]);
        if (s.Count() <= kMaxCellsPerBox && !cellmateAfter[k] && (wideIds.empty() || wideIds.back() < k)) {
            continue;
        }
        if (s.Count() > kMaxCellsPerBox) {
            // A wide run may meet any box: compare it with all later runs.
            std::size_t looked = 0;
            for (std::size_t j = i + 1; j < g.end; ++j) {
                if (!g.IsIn(j)) {
                    continue;
                }
                if (CompareCopy(a, boxes[k], *g.runs[j], boxes[j - g.begin], g.gone[j]) == Outcome::kStop ||
                    (!g.runs[j]->IsDeleted() && ++looked > kScanBudget)) {
                    break;
                }
            }
            continue;
        }
        lists.clear();
        heads.clear();
        const auto addList = [&](CellList& list) {
            lists.push_back(&list);
            heads.push_back(static_cast<std::uint32_t>(
                std::upper_bound(list.ids, list.ids + list.size, static_cast<std::uint32_t>(k)) - list.ids));
        };
        for (std::int64_t y = s.y0; y <= s.y1; ++y) {
            for (std::int64_t x = s.x0; x <= s.x1; ++x) {
                addList(cellAt(keyOf(x, y)));
            }
        }
        addList(wide);
        // Walk the later live runs of all lists in ascending order, each once.
        std::size_t looked = 0;
        for (;;) {
            std::uint32_t next = UINT32_MAX;
            for (std::size_t l = 0; l < lists.size(); ++l) {
                CellList& list = *lists[l];
                // Runs out of play are linked past for good, so no search wades through them twice.
                heads[l] = list.FindLive(heads[l]);
                while (heads[l] < list.size && !g.IsIn(g.begin + list.ids[heads[l]])) {
                    list.MarkOut(heads[l]);
                    heads[l] = list.FindLive(heads[l]);
                }
                if (heads[l] < list.size) {
                    next = std::min(next, list.ids[heads[l]]);
                }
            }
            if (next == UINT32_MAX) {
                break;
            }
            for (std::size_t l = 0; l < lists.size(); ++l) {
                if (heads[l] < lists[l]->size && lists[l]->ids[heads[l]] == next) {
                    ++heads[l];
                }
            }
            const std::size_t j = g.begin + next;
            if (CompareCopy(a, boxes[k], *g.runs[j], boxes[j - g.begin], g.gone[j]) == Outcome::kStop ||
                (!g.runs[j]->IsDeleted() && ++looked > kScanBudget)) {
                break;
            }
        }
    }
}

}  // namespace

void RemoveDuplicateTextRuns(PDFObjectDomain& domain)
{
    std::vector<PDFTextRun*> found = CollectTextRuns(domain, DirectionOfOrder(kOrderText), false);
    std::erase_if(found, [](const PDFTextRun* run) { return !IsCandidate(*run); });
    // Only runs of the same text are compared, and what one group decides touches no other
    // run, so the groups may be taken in any order. Within a group the runs go by z-order,
    // then by list place: the order a stable sort by text and z-order gives them.
    // Most runs are one Latin letter: their groups are found in a table by the letter, the
    // others' by hashing their text.
    constexpr std::uint32_t kNoGroup = UINT32_MAX;
    constexpr char16_t kTabled = 256;
    std::vector<std::uint32_t> groupOfLetter(kTabled, kNoGroup);
    std::unordered_map<std::u16string_view, std::uint32_t> groupOf;
    std::vector<std::uint32_t> groupOfRun(found.size());
    std::vector<std::uint32_t> starts;  // first the group sizes, then where each group starts
    for (std::size_t i = 0; i < found.size(); ++i) {
        const std::u16string& text = found[i]->text;
        std::uint32_t group = 0;
        if (text.size() == 1 && text[0] < kTabled) {
            std::uint32_t& tabled = groupOfLetter[text[0]];
            if (tabled == kNoGroup) {
                tabled = static_cast<std::uint32_t>(starts.size());
                starts.push_back(0);
            }
            group = tabled;
        } else {
            const auto [it, added] = groupOf.try_emplace(text, static_cast<std::uint32_t>(starts.size()));
            if (added) {
                starts.push_back(0);
            }
            group = it->second;
        }
        groupOfRun[i] = group;
        ++starts[group];
    }
    std::uint32_t place = 0;
    for (std::uint32_t& start : starts) {
        const std::uint32_t size = start;
        start = place;
        place += size;
    }
    starts.push_back(place);
    std::vector<PDFTextRun*> candidates(found.size());
    {
        std::vector<std::uint32_t> filled(starts.begin(), starts.end() - 1);
        for (std::size_t i = 0; i < found.size(); ++i) {
            candidates[filled[groupOfRun[i]]++] = found[i];
        }
    }
    // A run that turned into a shadow run leaves the candidates without leaving the page.
    std::vector<bool> gone(candidates.size(), false);
    ScanBuffers buffers;
    const auto byZ = [](const PDFTextRun* a, const PDFTextRun* b) { return a->zOrder < b->zOrder; };
    for (std::size_t g = 0; g + 1 < starts.size(); ++g) {
        if (starts[g + 1] - starts[g] < 2) {
            continue;  // a text drawn once has no copy
        }
        const auto first = candidates.begin() + starts[g];
        const auto last = candidates.begin() + starts[g + 1];
        if (!std::is_sorted(first, last, byZ)) {
            std::stable_sort(first, last, byZ);
        }
        Group group{candidates, gone, starts[g], starts[g + 1]};
        const std::size_t size = group.end - group.begin;
        if (size > kScanBudget) {
            ScanGroupByGrid(group);
            continue;
        }
        TakeBoxes(group, buffers);
        if (size <= kLinearGroupLimit) {
            ScanGroupLinearly(group, buffers);
        } else if (!ScanGroupByRows(group, buffers) && !ScanGroupAlongX(group, buffers)) {
            ScanGroupByGrid(group);
        }
    }
    domain.Compact();
}

}  // namespace layout
