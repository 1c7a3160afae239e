// Whether a list of lines is a text column: every line horizontal, with a font, not a
// text shape, and no two lines side by side or overlapping vertically.

#include "layout/domains/ColumnPasses.h"

#include "layout/domains/BoxOverlap.h"
#include "layout/domains/CornerBox.h"
#include "layout/domains/PDFObjectDomain.h"
#include "layout/domains/QuadBox.h"
#include "pdfmodel/objects/PDFTextRun.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace layout {
namespace {

// Two lines are side by side when one baseline lies within this share (7/10) of the
// other line's size above that line's baseline.
constexpr std::int32_t kBaselineShareNum = 7;
constexpr std::int32_t kBaselineShareDen = 10;
// Size (twips) of a last line that cannot be measured.
constexpr std::int32_t kDefaultLineSize = 200;

using LineInfo = ColumnLine;

// The chain's baseline as GetChainBaseline gives it (the first of its largest runs; only
// horizontal heads are described) is taken on the same walk as the boxes. GetChainBaseline
// stops after this many runs.
constexpr int kBaselineRunLimit = 1000000;

FOLVANE_CORNER_BOX_CLONES LineInfo Describe(const PDFTextRun& head)
{
    LineInfo line;
    line.head = &head;
    std::int32_t largest = -1;
    std::int32_t baseline = head.originY;
    bool metrics = true;
    int count = 0;
    // The box of every corner is the box of the corners' boxes.
    CornerBox glyphs(line.glyphs);
    CornerBox metricsBoxes(line.metrics);
    for (const PDFTextRun* r = &head; r != nullptr; r = r->NextRun(), ++count) {
        if (count < kBaselineRunLimit && r->size > largest) {
            largest = r->size;
            baseline = r->originY;
        }
        glyphs.Add(r->quad);
        if (r->hasMetricsBox == 0) {
            metrics = false;
            continue;
        }
        const UprightQuad& m = r->metricsBox;
        metricsBoxes.AddUpright(m.x0, m.y0, m.x1, m.y1);
    }
    line.glyphs = glyphs.Get();
    line.metrics = metricsBoxes.Get();
    if (head.direction == kTextHorizontal) {
        line.baseline = baseline;
        line.size = largest;
    } else {
        line.baseline = head.originY;
        line.size = head.size;
    }
    line.hasMetrics = metrics && !line.metrics.IsEmpty() && line.metrics.Width() > 0 && line.metrics.Height() > 0;
    return line;
}

bool GlyphsStickOut(const LineInfo& l)
{
    return l.glyphs.top < l.metrics.top || l.glyphs.bottom > l.metrics.bottom;
}

bool BaselineWithin(std::int32_t y, const LineInfo& other)
{
    return y >= other.baseline - other.size * kBaselineShareNum / kBaselineShareDen && y <= other.baseline;
}

// True when the two lines can stand one above the other in one column.
bool PairFits(const LineInfo& a, const LineInfo& b, bool sameBaselineAllowed)
{
    if (a.baseline == b.baseline) {
        return sameBaselineAllowed;
    }
    if (a.head->lineDesc && b.head->lineDesc) {
        return !OverlapVertically({0, a.head->lineDesc->top, 1, a.head->lineDesc->bottom},
                                  {0, b.head->lineDesc->top, 1, b.head->lineDesc->bottom});
    }
    // Metrics boxes apart prove two lines one above the other. Boxes that meet do not prove
    // the opposite: lines set tighter than their font's ascent and descent (leading
    // shortened to fill a column, a footnote mark's box rounded a twip into the next line)
    // overlap there and still stand one above the other, so the baselines decide.
    if (a.hasMetrics && b.hasMetrics && GlyphsStickOut(a) && GlyphsStickOut(b) &&
        !OverlapVertically(a.metrics, b.metrics)) {
        return true;
    }
    return !BaselineWithin(a.baseline, b) && !BaselineWithin(b.baseline, a);
}

// The vertical stretch a line can claim in any of the tests of PairFits: its baseline
// band, its line box and its metrics box together. Two lines whose stretches are apart
// always fit, so only lines whose stretches meet need the full test.
struct Stretch {
    std::int32_t low = 0;
    std::int32_t high = 0;
};

Stretch StretchOf(const LineInfo& l)
{
    const std::int32_t bandTop = l.baseline - l.size * kBaselineShareNum / kBaselineShareDen;
    Stretch s{std::min(bandTop, l.baseline), std::max(bandTop, l.baseline)};
    if (l.head->lineDesc) {
        s.low = std::min({s.low, l.head->lineDesc->top, l.head->lineDesc->bottom});
        s.high = std::max({s.high, l.head->lineDesc->top, l.head->lineDesc->bottom});
    }
    if (l.hasMetrics) {
        s.low = std::min(s.low, l.metrics.top);
        s.high = std::max(s.high, l.metrics.bottom);
    }
    return s;
}

// Calls pair(a, b) (positions in lines, a < b) for every pair of lines whose stretches
// meet, sweeping the lines by the top of their stretch; stops when pair returns false.
template <typename Pair>
void ForEachNearPair(const std::vector<LineInfo>& lines, Pair pair)
{
    if (lines.size() < 2) {
        return;  // no pair
    }
    // Each line's stretch beside its position, so that the sweep and the lines it keeps
    // open read them without another list.
    struct Placed {
        Stretch stretch;
        std::size_t index;
    };
    std::vector<Placed> order;
    order.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        order.push_back({StretchOf(lines[i]), i});
    }
    std::sort(order.begin(), order.end(), [](const Placed& a, const Placed& b) {
        return a.stretch.low != b.stretch.low ? a.stretch.low < b.stretch.low : a.index < b.index;
    });
    // Few lines overlap at once: room for that many, grown only on a crowded page.
    constexpr std::size_t kOpenLines = 64;
    std::vector<Placed> active;
    active.reserve(std::min(lines.size(), kOpenLines));
    for (const Placed& j : order) {
        std::erase_if(active, [&j](const Placed& k) { return k.stretch.high < j.stretch.low; });
        for (const Placed& k : active) {
            if (!pair(std::min(j.index, k.index), std::max(j.index, k.index))) {
                return;
            }
        }
        active.push_back(j);
    }
}

const PDFTextRun* TextHead(const PDFObject* o)
{
    if (!IsLive(o) || o->GetType() != kPDFTextRun || o->prev != nullptr) {
        return nullptr;
    }
    return static_cast<const PDFTextRun*>(o);
}

bool IsColumnLine(const PDFTextRun& head)
{
    return head.direction == kTextHorizontal && !head.IsTextShape() && head.font != nullptr;
}

// A line's baseline and size as Describe gives them, without its boxes: when every line of
// a list has a line box, PairFits decides by the baselines and line boxes alone, and the
// stretches (which only spare pairs that always fit) hold without the metrics boxes too.
LineInfo DescribeBaseline(const PDFTextRun& head)
{
    LineInfo line;
    line.head = &head;
    std::int32_t largest = -1;
    std::int32_t baseline = head.originY;
    int count = 0;
    for (const PDFTextRun* r = &head; r != nullptr && count < kBaselineRunLimit; r = r->NextRun(), ++count) {
        if (r->size > largest) {
            largest = r->size;
            baseline = r->originY;
        }
    }
    line.baseline = baseline;
    line.size = largest;
    return line;
}

// Whether every pair of one line of a and one of b whose stretches meet fits
// (sameBaselineAllowed as PairFits takes it). Only a line whose stretch meets the other
// side's whole extent can stand in such a pair, so the sweep takes those lines alone, and
// sides whose extents are apart need none.
bool CrossPairsFit(const ColumnLines& a, const ColumnLines& b, bool sameBaselineAllowed)
{
    const auto extent = [](const ColumnLines& side) {
        Stretch e{INT32_MAX, INT32_MIN};
        for (const LineInfo& l : side.lines) {
            const Stretch s = StretchOf(l);
            e.low = std::min(e.low, s.low);
            e.high = std::max(e.high, s.high);
        }
        return e;
    };
    const Stretch ea = extent(a);
    const Stretch eb = extent(b);
    if (ea.low > eb.high || eb.low > ea.high) {
        return true;
    }
    const auto meets = [](const LineInfo& l, const Stretch& e) {
        const Stretch s = StretchOf(l);
        return s.low <= e.high && e.low <= s.high;
    };
    std::vector<LineInfo> lines;
    for (const LineInfo& l : a.lines) {
        if (meets(l, eb)) {
            lines.push_back(l);
        }
    }
    const std::size_t countA = lines.size();
    for (const LineInfo& l : b.lines) {
        if (meets(l, ea)) {
            lines.push_back(l);
        }
    }
    bool fits = true;
    ForEachNearPair(lines, [&](std::size_t i, std::size_t j) {
        if ((i < countA) != (j < countA) && !PairFits(lines[i], lines[j], sameBaselineAllowed)) {
            fits = false;
        }
        return fits;
    });
    return fits;
}

bool IsMeasurable(const PDFTextRun& head)
{
    std::int32_t gap = 0, negative = 0;
    return head.MeasureChain(&gap, &negative, nullptr, nullptr) >= 0;
}

}  // namespace

namespace {

// The test over count objects, object i read by get(i): a domain's list is read in place
// rather than copied into a list of pointers first.

// The chain heads a column test reads, each with its position in the list; nullopt as
// soon as one line cannot stand in a column at all.
struct ColumnHead {
    const PDFTextRun* head;
    int position;
};

template <typename Get>
std::optional<std::vector<ColumnHead>> CollectColumnHeads(std::size_t count, Get get, bool skipEmpty)
{
    std::vector<ColumnHead> heads;
    heads.reserve(count);  // one allocation, given back when the test ends
    for (std::size_t i = 0; i < count; ++i) {
        const PDFTextRun* head = TextHead(get(i));
        if (head == nullptr) {
            continue;
        }
        if (!IsColumnLine(*head)) {
            return std::nullopt;
        }
        if (skipEmpty && head->next == nullptr && head->text.empty()) {
            continue;
        }
        heads.push_back({head, static_cast<int>(i)});
    }
    return heads;
}

// The verdict alone over count objects. No pair of lines, no failing pair: a list of fewer
// than two lines is a column once every line is a column line, and its lines need no
// describing. When every line has a line box, only the baselines are read from the chains.
template <typename Get>
bool IsTextColumnVerdict(std::size_t count, Get get, bool skipEmpty)
{
    const std::optional<std::vector<ColumnHead>> heads = CollectColumnHeads(count, get, skipEmpty);
    if (!heads) {
        return false;
    }
    if (heads->size() < 2) {
        return true;
    }
    const bool allLineBoxes = std::all_of(heads->begin(), heads->end(), [](const ColumnHead& h) { return h.head->lineDesc != nullptr; });
    std::vector<LineInfo> lines;
    lines.reserve(heads->size());
    for (const ColumnHead& h : *heads) {
        lines.push_back(allLineBoxes ? DescribeBaseline(*h.head) : Describe(*h.head));
    }
    bool fits = true;
    ForEachNearPair(lines, [&](std::size_t a, std::size_t b) {
        fits = PairFits(lines[a], lines[b], false);
        return fits;
    });
    return fits;
}

template <typename Get>
bool IsTextColumnOfList(std::size_t count, Get get, int* index, bool skipEmpty)
{
    if (index == nullptr) {
        return IsTextColumnVerdict(count, get, skipEmpty);
    }
    const std::optional<std::vector<ColumnHead>> heads = CollectColumnHeads(count, get, skipEmpty);
    if (!heads) {
        return false;
    }
    std::vector<LineInfo> lines;
    lines.reserve(heads->size());
    for (const ColumnHead& h : *heads) {
        lines.push_back(Describe(*h.head));
    }
    // The first failing pair in list order names the position: the least first line of
    // any failing pair, as the test is symmetric.
    std::optional<std::size_t> failed;
    ForEachNearPair(lines, [&](std::size_t a, std::size_t b) {
        if (PairFits(lines[a], lines[b], false)) {
            return true;
        }
        failed = std::min(a, failed.value_or(a));
        return index != nullptr;  // the position needs every pair; the verdict only one
    });
    if (failed) {
        if (index != nullptr) {
            *index = (*heads)[*failed].position;
        }
        return false;
    }
    return true;
}

}  // namespace

bool IsTextColumnOf(std::span<PDFObject* const> objects, int* index, bool skipEmpty)
{
    return IsTextColumnOfList(objects.size(), [objects](std::size_t i) { return objects[i]; }, index, skipEmpty);
}

namespace {

template <typename Get>
ColumnLines DescribeColumnLinesOf(std::size_t count, Get get, bool skipEmpty)
{
    ColumnLines described;
    for (std::size_t i = 0; i < count; ++i) {
        const PDFTextRun* head = TextHead(get(i));
        if (head == nullptr) {
            continue;
        }
        if (!IsColumnLine(*head)) {
            described.columnLinesOnly = false;
            described.lines.clear();
            return described;
        }
        if (skipEmpty && head->next == nullptr && head->text.empty()) {
            continue;
        }
        described.lines.push_back(Describe(*head));
    }
    return described;
}

}  // namespace

ColumnLines DescribeColumnLines(std::span<PDFObject* const> objects, bool skipEmpty)
{
    return DescribeColumnLinesOf(objects.size(), [objects](std::size_t i) { return objects[i]; }, skipEmpty);
}

ColumnLines DescribeColumnLines(const PDFObjectDomain& domain, bool skipEmpty)
{
    return DescribeColumnLinesOf(
        static_cast<std::size_t>(domain.GetCount()),
        [&domain](std::size_t i) { return domain.GetObject(static_cast<int>(i)); }, skipEmpty);
}

bool IsTextColumnWith(const ColumnLines& first, std::span<PDFObject* const> more, bool skipEmpty)
{
    if (!first.columnLinesOnly) {
        return false;
    }
    return IsTextColumnWith(first, DescribeColumnLines(more, skipEmpty));
}

bool IsTextColumnWith(const ColumnLines& first, const ColumnLines& rest)
{
    if (!first.columnLinesOnly || !rest.columnLinesOnly) {
        return false;
    }
    std::vector<LineInfo> lines;
    lines.reserve(first.lines.size() + rest.lines.size());
    lines.insert(lines.end(), first.lines.begin(), first.lines.end());
    lines.insert(lines.end(), rest.lines.begin(), rest.lines.end());
    // The verdict only: any failing pair decides, whatever its place.
    bool fits = true;
    ForEachNearPair(lines, [&](std::size_t a, std::size_t b) {
        fits = PairFits(lines[a], lines[b], false);
        return fits;
    });
    return fits;
}

bool IsTextColumnLines(const ColumnLines& described)
{
    if (!described.columnLinesOnly) {
        return false;
    }
    bool fits = true;
    ForEachNearPair(described.lines, [&](std::size_t a, std::size_t b) {
        fits = PairFits(described.lines[a], described.lines[b], false);
        return fits;
    });
    return fits;
}

bool AllLinesMeasurable(const ColumnLines& described)
{
    return std::all_of(described.lines.begin(), described.lines.end(),
                       [](const ColumnLine& l) { return IsMeasurable(*l.head); });
}

std::vector<PDFObject*> ObjectsOf(const PDFObjectDomain& domain)
{
    std::vector<PDFObject*> objects;
    objects.reserve(static_cast<std::size_t>(domain.GetCount()));
    for (int i = 0; i < domain.GetCount(); ++i) {
        objects.push_back(domain.GetObject(i));
    }
    return objects;
}

bool IsTextColumn(const PDFObjectDomain& domain)
{
    return IsTextColumnOfList(
        static_cast<std::size_t>(domain.GetCount()),
        [&domain](std::size_t i) { return domain.GetObject(static_cast<int>(i)); }, nullptr, false);
}

bool CanMergeColumns(std::span<PDFObject* const> a, std::span<PDFObject* const> b)
{
    if (a.empty() || b.empty()) {
        return false;
    }
    // A line that is no column line, or that cannot be measured, refuses the merge.
    const auto usable = [](const ColumnLines& d) { return d.columnLinesOnly && AllLinesMeasurable(d); };
    const ColumnLines linesA = DescribeColumnLines(a, false);
    if (!usable(linesA)) {
        return false;
    }
    const ColumnLines linesB = DescribeColumnLines(b, false);
    return usable(linesB) && CanMergeColumnLines(linesA, linesB);
}

bool CanMergeColumnLines(const ColumnLines& a, const ColumnLines& b)
{
    // Only pairs of one line of each side count.
    return CrossPairsFit(a, b, true);
}

bool ColumnsStackTogether(const ColumnLines& first, const ColumnLines& rest)
{
    // Each side's own pairs fit; every other pair has one line on each side.
    return first.columnLinesOnly && rest.columnLinesOnly && CrossPairsFit(first, rest, false);
}

std::int32_t GetLastLineSize(const PDFObjectDomain& domain)
{
    const PDFTextRun* last = nullptr;
    for (int i = 0; i < domain.GetCount(); ++i) {
        if (const PDFTextRun* head = TextHead(domain.GetObject(i))) {
            last = head;
        }
    }
    std::int32_t y = 0, size = 0;
    if (last == nullptr || !last->GetChainBaseline(&y, &size)) {
        return kDefaultLineSize;
    }
    return size;
}

bool IsSingleLine(const PDFObjectDomain& domain)
{
    int heads = 0;
    for (int i = 0; i < domain.GetCount(); ++i) {
        const PDFObject* o = domain.GetObject(i);
        if (!IsLive(o) || o->prev != nullptr) {
            continue;
        }
        ++heads;
        const PDFTextRun* head = TextHead(o);
        if (head == nullptr || head->direction != kTextHorizontal || head->IsTextShape() || !IsMeasurable(*head)) {
            return false;
        }
    }
    return heads == 1;
}

}  // namespace layout
