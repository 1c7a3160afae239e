// Blocks that continue one another become one column. Six modes are tried in turn, from
// the strictest to the loosest:
//
//   0  G starts below M, same left edge, no further below M than G's last line size
//   1  the same with left edges up to 20 twips apart
//   2  M and G do not overlap (side by side or apart) and their lines interleave
//   3  G starts below M and they share some horizontal extent
//   4  as 2
//   5  any two blocks
//
// A merge must leave a text column, must not swallow a third block (side by side, the other
// cells of a table's column it would swallow are taken with it) and never joins blocks on
// the two sides of a gutter between columns of prose. A column of margin labels then joins
// the lines it labels, and the blocks are merged once more. Before the first mode, a
// block of one line that continues another block's line a word space away joins it, so
// that stacking cannot part the pieces of one line.

#include "layout/domains/ColumnPasses.h"

#include "layout/domains/BlockCandidates.h"
#include "layout/domains/BoxOverlap.h"
#include "layout/domains/CornerBox.h"
#include "layout/domains/LineChaining.h"
#include "layout/domains/OutlinedBoxes.h"
#include "layout/domains/PDFObjectDomain.h"
#include "layout/domains/ReadingOrder.h"
#include "layout/domains/RunGeometry.h"
#include "layout/tables/HVLine.h"
#include "pdfmodel/objects/PDFDocumentContext.h"
#include "pdfmodel/objects/PDFTextRun.h"
#include "pdfmodel/objects/QuadGeometry.h"
#include "foundation/LetterCase.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

namespace layout {
namespace {

// Left edges this close (twips) still line up in mode 1.
constexpr std::int32_t kLeftEdgeTolerance = 20;
constexpr int kModeCount = 6;
// A gutter between columns of prose is at least this wide (twips) ...
constexpr std::int32_t kMinGutterWidth = 100;
// ... and has at least this many lines on each side, ...
constexpr int kMinGutterLines = 5;
// ... this many of them lines of prose.
constexpr int kMinGutterProseLines = 3;

// A strip between columns, from the top to the bottom of the columns' text.
struct Gutter {
    std::int32_t left = 0;
    std::int32_t right = 0;
    std::int32_t top = 0;
    std::int32_t bottom = 0;
};

// A line of text (a chain's box) as the gutter search sees it.
struct GutterLine {
    std::int32_t left, top, right, bottom;
};

// The gutters between bands of columns when a line of prose is at least minWidth wide
// and each side holds minLines lines at least.
std::vector<Gutter> GuttersOf(const std::vector<GutterLine>& lines, const HVLineList& rulings, std::int64_t minWidth,
                              int minLines)
{
    std::vector<Gutter> gutters;
    const auto prose = [&](const GutterLine& l) { return std::int64_t{l.right} - l.left >= minWidth; };
    // A gutter's left side is the end of a line of prose, its right side the nearest start
    // of a line beyond that end; of the ends before one start only the last leaves a strip
    // that no line of its own column crosses.
    std::vector<Gutter> strips;
    for (const GutterLine& l : lines) {
        if (!prose(l)) {
            continue;
        }
        const auto next = std::upper_bound(lines.begin(), lines.end(), l.right,
                                           [](std::int32_t x, const GutterLine& n) { return x < n.left; });
        if (next != lines.end() && next->left - l.right >= kMinGutterWidth) {
            strips.push_back({l.right, next->left, 0, 0});
        }
    }
    std::sort(strips.begin(), strips.end(), [](const Gutter& a, const Gutter& b) {
        return a.right != b.right ? a.right < b.right : a.left > b.left;
    });
    strips.erase(std::unique(strips.begin(), strips.end(),
                             [](const Gutter& a, const Gutter& b) { return a.right == b.right; }),
                 strips.end());
    std::vector<std::pair<std::int32_t, std::int32_t>> across;  // tops and bottoms of crossing lines
    for (const Gutter& strip : strips) {
        across.clear();
        for (const GutterLine& l : lines) {
            if (l.left < strip.right && l.right > strip.left) {
                across.emplace_back(l.top, l.bottom);
            }
        }
        for (const HVLine& r : rulings) {
            if (!r.deleted && r.left < strip.right && r.Right() > strip.left) {
                across.emplace_back(r.top, r.Bottom());
            }
        }
        std::sort(across.begin(), across.end());
        // The bands between the crossing lines, from the page's top down.
        std::int32_t bandTop = INT32_MIN;
        for (std::size_t k = 0; k <= across.size(); ++k) {
            const std::int32_t bandBottom = k < across.size() ? across[k].first : INT32_MAX;
            if (bandTop < bandBottom) {
                int leftLines = 0, rightLines = 0, leftProse = 0, rightProse = 0, edgeLines = 0;
                Gutter g{strip.left, strip.right, INT32_MAX, INT32_MIN};
                for (const GutterLine& l : lines) {
                    const bool leftOf = l.right <= strip.left, rightOf = l.left >= strip.right;
                    if ((!leftOf && !rightOf) || l.top < bandTop || l.bottom > bandBottom) {
                        continue;
                    }
                    (leftOf ? leftLines : rightLines) += 1;
                    (leftOf ? leftProse : rightProse) += prose(l) ? 1 : 0;
                    edgeLines += rightOf && l.left - strip.right <= kLeftEdgeTolerance ? 1 : 0;
                    g.top = std::min(g.top, l.top);
                    g.bottom = std::max(g.bottom, l.bottom);
                }
                // A column's lines start at its left edge; a strip whose right side only
                // one line starts at is a gap inside a line (between the pieces of a
                // running foot set apart as wide as a gutter), not a gutter.
                if (std::min(leftLines, rightLines) >= minLines &&
                    std::min(leftProse, rightProse) >= kMinGutterProseLines && edgeLines >= kMinGutterProseLines) {
                    gutters.push_back(g);
                }
            }
            if (k < across.size()) {
                bandTop = std::max(bandTop, across[k].second);
            }
        }
    }
    return gutters;
}

// The gutters of a page of two columns: strips from the top of the text to its bottom
// that no line crosses, with lines of prose (each at least a third as wide as all the
// text) on both sides. lines are sorted by their left edges.
std::vector<Gutter> TwoColumnGutters(const std::vector<GutterLine>& lines)
{
    std::vector<Gutter> gutters;
    const std::int32_t textLeft = lines.front().left;
    std::int32_t textRight = INT32_MIN;
    for (const GutterLine& l : lines) {
        textRight = std::max(textRight, l.right);
    }
    const std::int64_t minWidth = (std::int64_t{textRight} - textLeft + 2) / 3;
    std::int32_t covered = lines.front().right;
    for (const GutterLine& line : lines) {
        if (line.left - covered >= kMinGutterWidth) {
            const Gutter g{covered, line.left, INT32_MIN, INT32_MAX};
            int leftLines = 0, rightLines = 0;
            for (const GutterLine& l : lines) {
                const bool prose = std::int64_t{l.right} - l.left >= minWidth;
                leftLines += prose && l.right <= g.left ? 1 : 0;
                rightLines += prose && l.left >= g.right ? 1 : 0;
            }
            if (leftLines >= kMinGutterLines && rightLines >= kMinGutterLines) {
                gutters.push_back(g);
            }
        }
        covered = std::max(covered, line.right);
    }
    return gutters;
}

// True when two of the gutters' strips stand a column of at least minWidth apart.
bool HoldsThreeColumns(std::vector<Gutter> gutters, std::int64_t minWidth)
{
    std::sort(gutters.begin(), gutters.end(), [](const Gutter& a, const Gutter& b) { return a.left < b.left; });
    for (std::size_t i = 0; i < gutters.size(); ++i) {
        for (std::size_t j = i + 1; j < gutters.size(); ++j) {
            if (std::int64_t{gutters[j].left} - gutters[i].right >= minWidth) {
                return true;
            }
        }
    }
    return false;
}

// The gutters of a page set in columns. Side by side, the lines of two columns share
// baselines, and a short line at a column's left edge (a bibliography's key, a line
// number) is nearer to the end of the line across the gutter than to its own text;
// joining blocks across a gutter would join those lines. A page of three columns has
// narrower columns (a quarter of all the text's width) and, with its running head and
// foot across the gutters, no strip clear from top to bottom: its gutters hold between
// the lines and rulings that cross them (a two-line paragraph beside another there is
// kept apart too). Any other page's gutters are clear from the top of the text to its
// bottom.
std::vector<Gutter> FindGutters(const std::vector<Block>& blocks, const PDFObjectDomain& page)
{
    std::vector<GutterLine> all;    // every line, for the search over the whole page
    std::vector<GutterLine> lines;  // the horizontal ones, for the search by bands
    for (const Block& b : blocks) {
        const PDFObjectDomain& d = *b.domain;
        for (int i = 0; i < d.GetCount(); ++i) {
            const PDFObject* o = d.GetObject(i);
            if (!IsLive(o) || o->GetType() != kPDFTextRun || o->prev != nullptr) {
                continue;
            }
            const auto* head = static_cast<const PDFTextRun*>(o);
            GutterLine line{};
            head->GetChainBounds(&line.left, &line.top, &line.right, &line.bottom, false);
            if (line.left < line.right) {
                all.push_back(line);
                // Text turned on its side (a note up the page's edge) is no line of the
                // columns.
                if (head->direction == kTextHorizontal && line.top < line.bottom) {
                    lines.push_back(line);
                }
            }
        }
    }
    if (all.size() < 2 * static_cast<std::size_t>(kMinGutterLines)) {
        return {};
    }
    const auto byLeft = [](const GutterLine& a, const GutterLine& b) {
        return a.left != b.left ? a.left < b.left : a.right < b.right;
    };
    std::sort(all.begin(), all.end(), byLeft);
    if (lines.size() < 2 * static_cast<std::size_t>(kMinGutterLines)) {
        return TwoColumnGutters(all);
    }
    std::sort(lines.begin(), lines.end(), byLeft);
    const std::int32_t textLeft = lines.front().left;
    std::int32_t textRight = INT32_MIN;
    for (const GutterLine& l : lines) {
        textRight = std::max(textRight, l.right);
    }
    // A ruling across a strip (the top of a table set below the columns) bounds the
    // columns as a line across it does.
    HVLineOptions options;
    options.dropBoxes = true;
    options.horizontalOnly = true;
    const HVLineList rulings = CollectHVLines(page, options);
    const std::int64_t width = std::int64_t{textRight} - textLeft;
    // Three columns: two strips with lines of prose a quarter as wide as all the text on
    // both sides (the shorter column may hold fewer lines than a gutter needs), a column
    // as wide between them.
    const std::int64_t quarter = (width + 3) / 4;
    if (HoldsThreeColumns(GuttersOf(lines, rulings, quarter, kMinGutterProseLines), quarter)) {
        return GuttersOf(lines, rulings, quarter, kMinGutterLines);
    }
    return TwoColumnGutters(all);
}

// A and B stand on either side of a gutter's middle, both beside it (a block's box may
// reach a little past its lines' glyphs).
bool AcrossGutter(const std::vector<Gutter>& gutters, const TwipsRect& a, const TwipsRect& b)
{
    return std::any_of(gutters.begin(), gutters.end(), [&](const Gutter& g) {
        const std::int32_t middle = g.left + (g.right - g.left) / 2;
        const auto beside = [&g](const TwipsRect& r) { return r.top < g.bottom && r.bottom > g.top; };
        return ((a.right <= middle && b.left >= middle) || (b.right <= middle && a.left >= middle)) && beside(a) &&
               beside(b);
    });
}

bool IsSideBySideMode(int mode) { return mode == 2 || mode == 4; }

TwipsRect Union(const TwipsRect& a, const TwipsRect& b)
{
    TwipsRect u = a;
    u.Include(b.left, b.top);
    u.Include(b.right, b.bottom);
    return u;
}

// Two boxes that are not inverted overlap exactly when their widened boxes (WidenFlatSides)
// overlap strictly (identical boxes do).
bool WidenedBoxesMeet(const TwipsRect& a, const TwipsRect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Calls found(k) for each text column (columns) that a block joining members and spanning
// u would take in: one whose box meets u but overlaps no member, or whose part inside u is
// more than twice its overlap with the members; found returns true to stop. True when it
// stopped.
template <typename Found>
bool FindSwallowed(const std::vector<Block>& blocks, const std::vector<TwipsRect>& boxes,
                   std::span<const std::size_t> columns, std::span<const std::size_t> members, const TwipsRect& u,
                   Found found)
{
    if (u.IsEmpty()) {
        return false;  // meets no block
    }
    const TwipsRect wu = WidenFlatSides(u);
    for (const std::size_t k : columns) {
        if (!WidenedBoxesMeet(boxes[k], wu) || std::find(members.begin(), members.end(), k) != members.end()) {
            continue;
        }
        // The overlaps with the members, from the boxes as the rule widens them (the
        // members are blocks of the list too); the part inside u only beside one.
        bool overlapsMember = false;
        double combined = 0;
        for (const std::size_t m : members) {
            const TwipsRect& a = boxes[k];
            const TwipsRect& b = boxes[m];
            if (WidenedBoxesMeet(a, b)) {
                overlapsMember = true;
                combined += GetRectArea({std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                                         std::min(a.bottom, b.bottom)});
            }
        }
        if ((!overlapsMember || GetRectArea(*IntersectBoxes(blocks[k].rect, u)) > 2 * combined) && found(k)) {
            return true;
        }
    }
    return false;
}

// True when merging M and G would take in another block. Only blocks that meet the union
// of M and G matter, so each one is measured against M and G only when it does; the box
// test, which reads only the block list, goes before the look at the block's domain. In
// the modes after 1 only text columns count: columns holds the live ones.
//
// boxes holds each block's box widened as the overlap rule widens it (a box that is no
// box: one that meets nothing), so that the test against every block is four comparisons.
bool SwallowsOthers(int mode, const std::vector<Block>& blocks, const std::vector<TwipsRect>& boxes,
                    std::span<const std::size_t> columns, std::size_t mi, std::size_t gi)
{
    const TwipsRect u = Union(blocks[mi].rect, blocks[gi].rect);
    if (mode == 0 || mode == 1) {
        if (u.IsEmpty()) {
            return false;  // meets no block
        }
        const TwipsRect wu = WidenFlatSides(u);
        int count = 0;
        for (std::size_t k = 0; k < blocks.size(); ++k) {
            if (k == mi || k == gi || !WidenedBoxesMeet(boxes[k], wu) || !IsLive(blocks[k].domain)) {
                continue;
            }
            count += blocks[k].rect.top <= blocks[gi].rect.top ? 2 : 1;
            if (count >= 2) {
                return true;
            }
        }
        return false;
    }
    const std::size_t members[] = {mi, gi};
    return FindSwallowed(blocks, boxes, columns, members, u, [](std::size_t) { return true; });
}

// Lines (text chain heads) of a block's domain.
int CountLines(const PDFObjectDomain& domain)
{
    int lines = 0;
    for (int i = 0; i < domain.GetCount(); ++i) {
        const PDFObject* o = domain.GetObject(i);
        lines += IsLive(o) && o->GetType() == kPDFTextRun && o->prev == nullptr ? 1 : 0;
    }
    return lines;
}

// A block whose lines line building and the reading sort can leave as they are when it
// is joined with another: only live horizontal text runs (no text shapes, no drawings, no
// nested blocks, no line boxes, none painted above the text), every chain inside the
// block, every run's owner the block. The baselines span top .. bottom; size is the
// largest run's.
struct PlainLines {
    bool plain = false;
    std::int32_t top = INT32_MAX;
    std::int32_t bottom = INT32_MIN;
    std::int32_t size = 0;
    std::int64_t runs = 0;
    std::int64_t characters = 0;  // CountCharacters
    // What UpdateBounds takes of a list of runs without line boxes: the box of their glyph
    // and metrics quads.
    TwipsRect content = TwipsRect::Empty();
};

TwipsRect Widened(const TwipsRect& a, const TwipsRect& b)
{
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

PlainLines Joined(const PlainLines& a, const PlainLines& b)
{
    return {a.plain && b.plain,
            std::min(a.top, b.top),
            std::max(a.bottom, b.bottom),
            std::max(a.size, b.size),
            a.runs + b.runs,
            a.characters + b.characters,
            Widened(a.content, b.content)};
}

FOLVANE_CORNER_BOX_CLONES PlainLines DescribePlainLines(const PDFObjectDomain& domain)
{
    PlainLines p;
    // The box of every corner is the box of the corners' boxes.
    CornerBox content(p.content);
    for (int i = 0; i < domain.GetCount(); ++i) {
        const PDFObject* o = domain.GetObject(i);
        if (!IsLive(o) || o->GetType() != kPDFTextRun || o->aboveText != 0 || o->parent != &domain ||
            (o->prev != nullptr && o->prev->parent != &domain) || (o->next != nullptr && o->next->parent != &domain)) {
            return {};
        }
        const auto* run = static_cast<const PDFTextRun*>(o);
        if (run->IsTextShape() || run->direction != kTextHorizontal || run->lineDesc != nullptr) {
            return {};
        }
        p.top = std::min(p.top, run->originY);
        p.bottom = std::max(p.bottom, run->originY);
        p.size = std::max(p.size, run->size);
        ++p.runs;
        p.characters += run->GetLength();
        content.Add(run->quad);
        if (run->hasMetricsQuad != 0) {
            content.Add(run->metricsQuad);
        }
    }
    p.content = content.Get();
    p.plain = p.runs > 0;
    return p;
}

// What the column tests read of one block's domain, worked out on first use and kept while
// the domain stays as it is: within one merge pass only Merge changes a domain, and it
// describes the merged block afresh. Keyed by domain, as the block list is rebuilt (and
// reordered) each round; a merged-away domain stays in the page's list until the pass
// ends, so its address is not reused meanwhile.
struct BlockLines {
    std::optional<ColumnLines> lines;  // DescribeColumnLines(objects, false)
    std::optional<bool> measurable;    // every line can be measured (side-by-side merges)
    std::optional<int> count;          // CountLines
    std::optional<std::int32_t> lastLineSize;  // GetLastLineSize
    std::optional<PlainLines> plain;           // DescribePlainLines
    std::optional<bool> column;                // IsTextColumnLines(lines)
};

class BlockDescriptions {
public:
    const ColumnLines& Lines(const PDFObjectDomain& domain)
    {
        BlockLines& b = m_blocks[&domain];
        if (!b.lines) {
            b.lines = DescribeColumnLines(domain, false);
        }
        return *b.lines;
    }

    // Whether the block on its own is a text column.
    bool Column(const PDFObjectDomain& domain)
    {
        BlockLines& b = m_blocks[&domain];
        if (!b.column) {
            b.column = IsTextColumnLines(Lines(domain));
        }
        return *b.column;
    }

    int Count(const PDFObjectDomain& domain)
    {
        BlockLines& b = m_blocks[&domain];
        if (!b.count) {
            b.count = CountLines(domain);
        }
        return *b.count;
    }

    std::int32_t LastLineSize(const PDFObjectDomain& domain)
    {
        BlockLines& b = m_blocks[&domain];
        if (!b.lastLineSize) {
            b.lastLineSize = GetLastLineSize(domain);
        }
        return *b.lastLineSize;
    }

    // The lines as CanMergeColumns collects them, before it asks whether they can be
    // measured (Measurable); none when the block has no lines of a column.
    const ColumnLines* MergeLines(const PDFObjectDomain& domain)
    {
        if (domain.GetCount() == 0) {
            return nullptr;
        }
        const ColumnLines& lines = Lines(domain);
        return lines.columnLinesOnly ? &lines : nullptr;
    }

    // Whether every line of a block MergeLines gave lines for can be measured.
    bool Measurable(const PDFObjectDomain& domain)
    {
        BlockLines& b = m_blocks[&domain];
        if (!b.measurable) {
            b.measurable = AllLinesMeasurable(Lines(domain));
        }
        return *b.measurable;
    }

    const PlainLines& Plain(const PDFObjectDomain& domain)
    {
        BlockLines& b = m_blocks[&domain];
        if (!b.plain) {
            b.plain = DescribePlainLines(domain);
        }
        return *b.plain;
    }

    // M took G's list after its own, every line as it was: M's lines then G's, the last
    // line G's, the counts added up. What is not known of both stays to be worked out.
    void KeepJoined(const PDFObjectDomain& m, const PDFObjectDomain& g, const PlainLines& plain)
    {
        BlockLines& a = m_blocks[&m];
        const BlockLines& b = m_blocks[&g];
        BlockLines joined;
        if (a.lines && b.lines && a.column && b.column) {
            // A pair of lines that fails fails within M, within G or across the two.
            joined.column = *a.column && *b.column && ColumnsStackTogether(*a.lines, *b.lines);
        }
        if (a.lines && b.lines) {
            if (a.lines->columnLinesOnly && b.lines->columnLinesOnly) {
                joined.lines = std::move(*a.lines);
                joined.lines->lines.insert(joined.lines->lines.end(), b.lines->lines.begin(), b.lines->lines.end());
            } else {
                joined.lines = ColumnLines{false, {}};
            }
        }
        if (a.measurable && b.measurable) {
            joined.measurable = *a.measurable && *b.measurable;
        }
        if (a.count && b.count) {
            joined.count = *a.count + *b.count;
        }
        joined.lastLineSize = b.lastLineSize;
        joined.plain = plain;
        a = std::move(joined);
    }

    // Whether every line of the block can be measured, when already worked out.
    std::optional<bool> KnownMeasurable(const PDFObjectDomain& domain) const
    {
        const auto it = m_blocks.find(&domain);
        return it != m_blocks.end() ? it->second.measurable : std::nullopt;
    }

    // The domain changed: its lines are described again on next use.
    void Forget(const PDFObjectDomain& domain) { m_blocks.erase(&domain); }
    void Keep(const PDFObjectDomain& domain, ColumnLines lines, std::optional<PlainLines> plain,
              std::optional<bool> measurable)
    {
        BlockLines fresh;
        fresh.lines = std::move(lines);
        fresh.plain = plain;
        fresh.measurable = measurable;
        m_blocks[&domain] = std::move(fresh);
    }

private:
    std::unordered_map<const PDFObjectDomain*, BlockLines> m_blocks;
};

bool ModeTest(int mode, const Block& m, const Block& g, bool excel, BlockDescriptions& described)
{
    const TwipsRect& rm = m.rect;
    const TwipsRect& rg = g.rect;
    switch (mode) {
        case 0:
        case 1: {
            const bool aligned = mode == 0 ? rm.left == rg.left : std::abs(rm.left - rg.left) <= kLeftEdgeTolerance;
            return rm.top < rg.top && aligned && rg.top <= rm.bottom + described.LastLineSize(*g.domain);
        }
        case 2:
        case 4:
            return !BoxesOverlap(rm, rg) && (!excel || OverlapVertically(rm, rg));
        case 3:
            return rm.top < rg.top && rg.left <= rm.right && rm.left <= rg.right;
        default:
            return true;
    }
}

// Words on the line a chain head starts: its stretches between spaces that hold a letter
// or a digit (a leader's dots are no words).
int WordsOnLine(const PDFTextRun& head)
{
    int words = 0;
    bool inWord = false;
    bool counted = false;
    for (const PDFTextRun* run = &head; run != nullptr; run = run->NextRun()) {
        for (const char16_t c : run->text) {
            if (c == u' ' || c == u'\u00A0' || c == u'\t') {
                inWord = false;
                continue;
            }
            if (!inWord) {
                inWord = true;
                counted = false;
            }
            if (!counted && lettercase::IsLetterOrDigit(c)) {
                counted = true;
                ++words;
            }
        }
    }
    return words;
}

// Whether every line of a block holds at least minWords words: lines of running prose
// rather than the labels, figures or short entries of a table's cells.
bool AllLinesProse(const PDFObjectDomain& domain, int minWords)
{
    bool any = false;
    for (int i = 0; i < domain.GetCount(); ++i) {
        const PDFObject* o = domain.GetObject(i);
        if (!IsLive(o) || o->GetType() != kPDFTextRun || o->prev != nullptr) {
            continue;
        }
        any = true;
        if (WordsOnLine(*static_cast<const PDFTextRun*>(o)) < minWords) {
            return false;
        }
    }
    return any;
}

// Two blocks side by side that are both columns of prose (several lines each, and each
// at least a third of the width they span together) are two columns of the page, not the
// pieces of one set of lines: joined on their common baselines they would be read line by
// line across both. A page holding little text beside its figures sets a paragraph's end
// or start of only two lines in a column: two such blocks are columns too when every line
// of both runs on as prose does.
bool ParallelColumns(const Block& m, const Block& g, BlockDescriptions& described)
{
    constexpr int kMinColumnLines = 3;
    constexpr int kMinShortColumnLines = 2;
    constexpr int kMinProseWords = 4;
    const TwipsRect u = Union(m.rect, g.rect);
    const std::int64_t width = std::int64_t{u.right} - u.left;
    const auto wide = [&](const Block& b) { return (std::int64_t{b.rect.right} - b.rect.left) * 3 >= width; };
    if (!wide(m) || !wide(g)) {
        return false;
    }
    const int mLines = described.Count(*m.domain);
    const int gLines = described.Count(*g.domain);
    if (mLines >= kMinColumnLines && gLines >= kMinColumnLines) {
        return true;
    }
    return mLines >= kMinShortColumnLines && gLines >= kMinShortColumnLines &&
           AllLinesProse(*m.domain, kMinProseWords) && AllLinesProse(*g.domain, kMinProseWords);
}

// G, right of M, continues M's only line on its own: a line of one block as well, on the
// same line, and no further from M than two of the larger line size (a gap between the
// cells of a table is wider).
bool PiecesOfOneLine(const Block& m, const Block& g, BlockDescriptions& described)
{
    constexpr std::int64_t kMaxPieceGapInSizes = 2;
    if (!OverlapVertically(m.rect, g.rect) || described.Count(*g.domain) != 1) {
        return false;
    }
    const std::int64_t size = std::max(described.LastLineSize(*m.domain), described.LastLineSize(*g.domain));
    return std::int64_t{g.rect.left} - m.rect.right <= kMaxPieceGapInSizes * size;
}

// The boxes of the page's own pictures (images in its list, not inside a block).
std::vector<TwipsRect> PictureBoxes(const PDFObjectDomain& page)
{
    std::vector<TwipsRect> boxes;
    for (int i = 0; i < page.GetCount(); ++i) {
        const PDFObject* o = page.GetObject(i);
        if (IsLive(o) && o->GetType() == kPDFImage) {
            boxes.push_back(GetQuadRect(o->quad));
        }
    }
    return boxes;
}

// A picture set across columns stands between M and G, one above it and the other below:
// it lies in the gap between them, reaches under (or over) both, and is wider than each of
// them. The text below such a figure starts a new band of the page's columns, not the
// continuation of the column above it, which goes on in the next column beside it. A
// picture no wider than the blocks is a figure inside one column, which the column's text
// runs on around.
bool FigureBetween(const std::vector<TwipsRect>& pictures, const TwipsRect& m, const TwipsRect& g)
{
    const TwipsRect& upper = m.top <= g.top ? m : g;
    const TwipsRect& lower = m.top <= g.top ? g : m;
    const std::int64_t wider = std::max(std::int64_t{m.right} - m.left, std::int64_t{g.right} - g.left);
    return std::any_of(pictures.begin(), pictures.end(), [&](const TwipsRect& p) {
        const auto under = [&p](const TwipsRect& r) { return p.left < r.right && r.left < p.right; };
        return p.top >= upper.bottom && p.bottom <= lower.top && under(upper) && under(lower) &&
               std::int64_t{p.right} - p.left > wider;
    });
}

// M's lines as the column test sees them are kept while M tries its candidates (M does
// not change until it takes one), and so are every candidate's.
bool FormsColumn(int mode, const Block& m, const Block& g, BlockDescriptions& described)
{
    if (IsSideBySideMode(mode) && ParallelColumns(m, g, described)) {
        return false;
    }
    if (IsSideBySideMode(mode)) {
        // Measuring every line costs far more than the pair test of the lines, and most
        // pairs fail that test: it goes first, as the verdict is the same in either order.
        const ColumnLines* a = described.MergeLines(*m.domain);
        const ColumnLines* b = a != nullptr ? described.MergeLines(*g.domain) : nullptr;
        return b != nullptr && CanMergeColumnLines(*a, *b) && described.Measurable(*m.domain) &&
               described.Measurable(*g.domain);
    }
    const ColumnLines& mLines = described.Lines(*m.domain);
    if (!mLines.columnLinesOnly) {
        return false;
    }
    // IsTextColumnWith(mLines, gLines): a pair of lines that fails within one block fails
    // the joined list too, so with both blocks columns on their own (as every block that
    // takes or is taken mostly is) only the pairs across the two are left to test.
    const ColumnLines& gLines = described.Lines(*g.domain);
    return gLines.columnLinesOnly && described.Column(*m.domain) && described.Column(*g.domain) &&
           ColumnsStackTogether(mLines, gLines);
}

// Whether a block's text holds a letter or a digit: a cell of words or figures, not a run
// of leader dots or of grammar marks.
bool HoldsWord(const PDFObjectDomain& domain)
{
    for (int i = 0; i < domain.GetCount(); ++i) {
        const PDFObject* o = domain.GetObject(i);
        if (IsLive(o) && o->GetType() == kPDFTextRun) {
            const std::u16string& text = static_cast<const PDFTextRun*>(o)->text;
            if (std::any_of(text.begin(), text.end(), lettercase::IsLetterOrDigit)) {
                return true;
            }
        }
    }
    return false;
}

// The last column of unruled tables whose other columns M already holds row by row (the
// rows of several tables, with the headings between them): its cells stand apart, cut at
// the rows' gaps, and the tables set it at different left edges, so no stacking joins one
// table's cells before the side-by-side merge; M taking G, one of them, would take in the
// others (SwallowsOthers), and the column would be read apart from its rows, after them.
// Such cells are taken with G at once: cells receives the blocks the merge of M and G
// would take in, when they and G all stand right of M within its height, each no wider
// than M and holding a word, no two of them beside each other (a column, not a row of
// leader pieces), each of them one M could take, and M with all of them takes in nothing
// more. False (cells empty) otherwise.
bool CellsOfColumnBeside(int mode, const std::vector<Block>& blocks, const std::vector<TwipsRect>& boxes,
                         std::span<const std::size_t> columns, const std::vector<Gutter>& gutters, std::size_t mi,
                         std::size_t gi, BlockDescriptions& described, std::vector<std::size_t>& cells)
{
    cells.clear();
    const Block& m = blocks[mi];
    const TwipsRect& rm = m.rect;
    const auto cell = [&](std::size_t k) {
        const TwipsRect& r = blocks[k].rect;
        return r.left >= rm.right && r.top >= rm.top && r.bottom <= rm.bottom &&
               std::int64_t{r.right} - r.left <= std::int64_t{rm.right} - rm.left;
    };
    if (!cell(gi)) {
        return false;
    }
    TwipsRect u = Union(rm, blocks[gi].rect);
    const std::size_t pair[] = {mi, gi};
    bool apart = true;
    FindSwallowed(blocks, boxes, columns, pair, u, [&](std::size_t k) {
        apart = apart && cell(k);
        cells.push_back(k);
        return !apart;
    });
    const auto byTop = [&blocks](std::size_t a, std::size_t b) { return blocks[a].rect.top < blocks[b].rect.top; };
    std::vector<std::size_t> members = cells;
    members.push_back(gi);
    std::sort(members.begin(), members.end(), byTop);
    for (std::size_t i = 0; apart && i + 1 < members.size(); ++i) {
        apart = blocks[members[i]].rect.bottom <= blocks[members[i + 1]].rect.top;
    }
    const auto takes = [&](std::size_t k) {
        u = Union(u, blocks[k].rect);
        return HoldsWord(*blocks[k].domain) &&
               (k == gi || (ModeTest(mode, m, blocks[k], false, described) &&
                            !AcrossGutter(gutters, rm, blocks[k].rect) && FormsColumn(mode, m, blocks[k], described)));
    };
    if (!apart || cells.empty() || !std::all_of(members.begin(), members.end(), takes)) {
        cells.clear();
        return false;
    }
    members.push_back(mi);
    if (FindSwallowed(blocks, boxes, columns, members, u, [](std::size_t) { return true; })) {
        cells.clear();
        return false;
    }
    std::sort(cells.begin(), cells.end(), byTop);
    return true;
}

// Farthest apart two baselines may lie for line building to link runs on them: a baseline
// tolerance, or the offset of a superscript, a subscript or a mark before a line, which
// is at most 6/10 of the larger run's size (and a run made a script takes its line's
// size, never a larger one). A whole size keeps a margin.
std::int32_t LinkSpan(std::int32_t size)
{
    return std::max({kBaselineTolerance, kBaselineToleranceLoose, kMergeBaselineTolerance, size});
}

// True when G stands wholly below M, every baseline of G further below every baseline of
// M than any line-building step reaches, and the rebuilt list could not run into the
// pair-check bound: line building then links no run of M with a run of G, the reading
// sort puts all of M before all of G, and the merged block's lines are M's followed by
// G's, as each block's own building left them.
bool StackedApart(const PlainLines& m, const PlainLines& g, int mLines, int gLines)
{
    if (!m.plain || !g.plain || std::int64_t{g.top} - m.bottom <= LinkSpan(std::max(m.size, g.size))) {
        return false;
    }
    // Chaining scans at most every place once per head in each of its three passes;
    // baseline merging at most every place per head in each of its rounds, one more
    // round than there are heads.
    const std::int64_t n = m.runs + g.runs;
    const std::int64_t h = std::int64_t{mLines} + gLines;
    return 3 * n * n <= kMaxPairChecks && (h + 1) * h * n <= kMaxPairChecks;
}

// The lines of M and G that a rebuild of the two joined may change, when others stay as
// they are: G's lines, and every line of M whose baselines come within a link's reach of
// one of them or of a line so taken. heads holds their heads (sorted by address), content
// the box of their runs' glyph and metrics quads.
struct NearLines {
    std::vector<const PDFTextRun*> heads;
    TwipsRect content = TwipsRect::Empty();
};

// A chain of a block of plain lines, with the lowest and highest baseline of its runs.
struct ChainBand {
    const PDFTextRun* head = nullptr;
    std::int32_t low = INT32_MAX;
    std::int32_t high = INT32_MIN;
    std::int32_t size = 0;  // the largest run's
};

std::vector<ChainBand> ChainBands(const PDFObjectDomain& domain)
{
    std::vector<ChainBand> bands;
    for (int i = 0; i < domain.GetCount(); ++i) {
        const PDFObject* o = domain.GetObject(i);
        if (!IsLive(o) || o->GetType() != kPDFTextRun || o->prev != nullptr) {
            continue;
        }
        ChainBand band;
        band.head = static_cast<const PDFTextRun*>(o);
        for (const PDFTextRun* r = band.head; r != nullptr; r = r->NextRun()) {
            band.low = std::min(band.low, r->originY);
            band.high = std::max(band.high, r->originY);
            band.size = std::max(band.size, r->size);
        }
        bands.push_back(band);
    }
    return bands;
}

FOLVANE_CORNER_BOX_CLONES void AddChain(const PDFTextRun* head, NearLines& near)
{
    near.heads.push_back(head);
    CornerBox content(near.content);
    for (const PDFTextRun* r = head; r != nullptr; r = r->NextRun()) {
        content.Add(r->quad);
        if (r->hasMetricsQuad != 0) {
            content.Add(r->metricsQuad);
        }
    }
    near.content = content.Get();
}

// The lines of M and G that joining them may change (every line of M when none lies
// further from G's lines than any line-building step reaches; the rest of M keeps its
// lines as its own building left them), when the rebuild of all runs could not run into
// the pair-check bound. Every link line building makes joins runs whose baselines lie within
// LinkSpan of each other, and a run made a script takes the baseline of the line it joins,
// so the runs of the lines taken never come nearer to the others than they started.
std::optional<NearLines> FindNearLines(const PDFObjectDomain& m, const PlainLines& pm, const PDFObjectDomain& g,
                                       const PlainLines& pg)
{
    if (!pm.plain || !pg.plain) {
        return std::nullopt;
    }
    const std::vector<ChainBand> mBands = ChainBands(m);
    const std::vector<ChainBand> gBands = ChainBands(g);
    // Every link adds at most one blank and there are fewer links than heads, so no pass
    // sees more than n + h runs.
    const std::int64_t h = static_cast<std::int64_t>(mBands.size() + gBands.size());
    const std::int64_t n = pm.runs + pg.runs + h;
    if (3 * n * n > kMaxPairChecks || (h + 1) * h * n > kMaxPairChecks) {
        return std::nullopt;
    }
    // The lines taken span low .. high, their largest run is size: a link between one of
    // their runs and another run reaches no further than LinkSpan of the larger size of the
    // two (a run made a script takes its line's size, never a larger one).
    std::int64_t low = INT64_MAX;
    std::int64_t high = INT64_MIN;
    std::int32_t size = 0;
    for (const ChainBand& b : gBands) {
        low = std::min<std::int64_t>(low, b.low);
        high = std::max<std::int64_t>(high, b.high);
        size = std::max(size, b.size);
    }
    std::vector<char> taken(mBands.size(), 0);
    std::size_t count = 0;
    for (bool grew = true; grew;) {
        grew = false;
        for (std::size_t i = 0; i < mBands.size(); ++i) {
            const ChainBand& b = mBands[i];
            const std::int64_t span = LinkSpan(std::max(size, b.size));
            if (taken[i] != 0 || b.low - high > span || low - b.high > span) {
                continue;
            }
            taken[i] = 1;
            ++count;
            low = std::min<std::int64_t>(low, b.low);
            high = std::max<std::int64_t>(high, b.high);
            size = std::max(size, b.size);
            grew = true;
        }
    }
    NearLines near;
    if (count == mBands.size()) {
        // Every line: their box is the one of both blocks.
        for (const std::vector<ChainBand>* bands : {&mBands, &gBands}) {
            for (const ChainBand& b : *bands) {
                near.heads.push_back(b.head);
            }
        }
        near.content = Widened(pm.content, pg.content);
    } else {
        for (std::size_t i = 0; i < mBands.size(); ++i) {
            if (taken[i] != 0) {
                AddChain(mBands[i].head, near);
            }
        }
        for (const ChainBand& b : gBands) {
            AddChain(b.head, near);
        }
    }
    std::sort(near.heads.begin(), near.heads.end());
    return near;
}

// A ruling underlines or strikes through a line only when both its ends and its middle
// lie within a small slack of the line's glyph box; this margin is wider than that slack.
// Rulings that touch are joined before the second search, and a joined ruling inside a
// box has every piece of it inside too, so the pieces tell.
constexpr std::int32_t kRulingMargin = 100;

bool RulingMayMark(const HVLine& l, const TwipsRect& r)
{
    return std::int64_t{l.left} >= std::int64_t{r.left} - kRulingMargin &&
           std::int64_t{l.Right()} <= std::int64_t{r.right} + kRulingMargin &&
           std::int64_t{l.Bottom()} >= std::int64_t{r.top} - kRulingMargin &&
           std::int64_t{l.top} <= std::int64_t{r.bottom} + kRulingMargin;
}

// The horizontal rulings the underline search tries on a block whose own list holds only
// text: the page's. Line building takes a ruling out only when it underlines a line, and
// only a full rebuild does that, so after one they are collected afresh.
class PageRulings {
public:
    // True when no ruling may mark any line of the two blocks joined (content: the box of
    // all their runs; a and b: their lines, every chain described): the underline search
    // then takes none for them as long as their chains stay.
    bool NoneNear(const PDFObjectDomain& block, const TwipsRect& content, const ColumnLines& a,
                  const ColumnLines& b)
    {
        Collect(block);
        return std::none_of(m_rulings->begin(), m_rulings->end(), [&](const HVLine& l) {
            return RulingMayMark(l, content) &&
                   (!a.columnLinesOnly || !b.columnLinesOnly || NearLine(l, a) || NearLine(l, b));
        });
    }

    // The same when the lines near contains (their box: nearContent) may be joined: no
    // ruling may mark any line of the two blocks, nor any line within nearContent.
    bool NoneNearJoined(const PDFObjectDomain& block, const TwipsRect& content, const TwipsRect& nearContent,
                        const ColumnLines& a, const ColumnLines& b)
    {
        Collect(block);
        return std::none_of(m_rulings->begin(), m_rulings->end(), [&](const HVLine& l) {
            return RulingMayMark(l, content) && (RulingMayMark(l, nearContent) || !a.columnLinesOnly ||
                                                 !b.columnLinesOnly || NearLine(l, a) || NearLine(l, b));
        });
    }

    void Forget() { m_rulings.reset(); }

private:
    void Collect(const PDFObjectDomain& block)
    {
        if (!m_rulings || m_scale != block.GetScale()) {
            HVLineOptions options;
            options.dropBoxes = true;
            options.horizontalOnly = true;
            m_rulings = CollectHVLines(block, options);
            m_scale = block.GetScale();
        }
    }

    static bool NearLine(const HVLine& l, const ColumnLines& lines)
    {
        return std::any_of(lines.lines.begin(), lines.lines.end(),
                           [&l](const ColumnLine& line) { return RulingMayMark(l, line.glyphs); });
    }

    std::optional<HVLineList> m_rulings;
    double m_scale = 0;
};

// The debug check (FOLVANE_CHECK_MERGE_SHORTCUT set in the environment, or switched on by
// a test): every merge is rebuilt in full, and where the shortcut would have been taken
// the rebuilt lines are compared with the ones it would have kept.
struct ShortcutCheck {
    std::atomic<bool> on{std::getenv("FOLVANE_CHECK_MERGE_SHORTCUT") != nullptr};
    std::atomic<long> merges{0};
    std::atomic<long> taken{0};
    std::atomic<long> compared{0};
    std::atomic<long> differed{0};
    // The same for the merges whose lines near G alone would have been rebuilt.
    std::atomic<long> nearCompared{0};
    std::atomic<long> nearDiffered{0};

    ~ShortcutCheck()
    {
        if (on && std::getenv("FOLVANE_CHECK_MERGE_SHORTCUT") != nullptr) {
            std::fprintf(stderr,
                         "merge shortcut check: %ld merges, %ld compared, %ld differed; "
                         "%ld near rebuilds compared, %ld differed\n",
                         merges.load(), compared.load(), differed.load(), nearCompared.load(), nearDiffered.load());
        }
    }
};

ShortcutCheck& Check()
{
    static ShortcutCheck check;
    return check;
}

}  // namespace

void CheckMergeShortcut(bool on) { Check().on = on; }

MergeShortcutCounts GetMergeShortcutCounts()
{
    const ShortcutCheck& check = Check();
    return {check.merges.load(), check.compared.load(), check.differed.load(), check.nearCompared.load(),
            check.nearDiffered.load()};
}

namespace {

// What line building and the reading sort may change of a run, and its place.
struct RunState {
    const PDFObject* object = nullptr;
    const PDFObject* prev = nullptr;
    const PDFObject* next = nullptr;
    std::int32_t originX = 0;
    std::int32_t originY = 0;
    std::int32_t size = 0;
    pdfl::ASFixed fontSize = 0;
    pdfl::ASFixed horizontalFontSize = 0;
    std::int32_t extraSpacing = 0;
    std::int32_t superscript = 0;
    std::int32_t subscript = 0;
    std::int32_t underline = 0;
    std::int32_t strikeOut = 0;
    std::u16string text;
    bool deleted = false;

    bool operator==(const RunState&) const = default;
};

void AppendRunStates(const PDFObjectDomain& domain, std::vector<RunState>& out)
{
    for (int i = 0; i < domain.GetCount(); ++i) {
        const PDFObject* o = domain.GetObject(i);
        RunState s;
        s.object = o;
        if (o != nullptr) {
            s.prev = o->prev;
            s.next = o->next;
            s.deleted = o->IsDeleted();
            if (o->GetType() == kPDFTextRun) {
                const auto& r = static_cast<const PDFTextRun&>(*o);
                s.originX = r.originX;
                s.originY = r.originY;
                s.size = r.size;
                s.fontSize = r.fontSize;
                s.horizontalFontSize = r.horizontalFontSize;
                s.extraSpacing = r.extraSpacing;
                s.superscript = r.superscript;
                s.subscript = r.subscript;
                s.underline = r.underline;
                s.strikeOut = r.strikeOut;
                s.text = r.text;
            }
        }
        out.push_back(std::move(s));
    }
}

TwipsRect ContentBox(const PDFObjectDomain& block)
{
    TwipsRect box = TwipsRect::Empty();
    block.GetContentBounds(true, &box, false);
    return box;
}

// MoveObjectsTo(to, -1) for a block of plain lines: every object of the block taking them
// already has it for its owner, and AddObject sets the owner of each object it takes, so
// the walk over the whole taking block that sets the owners again is left out.
void AppendObjects(PDFObjectDomain& from, PDFObjectDomain& to)
{
    // An object that cannot be added is destroyed; the giving list is left empty.
    to.PutObjects(from.TakeObjects());
}

// UpdateBounds(false) of a block of plain lines, from their content box.
void UpdatePlainBounds(PDFObjectDomain& block, const PlainLines& plain)
{
    if (block.IsFramed()) {
        return;
    }
    if (plain.content.left < plain.content.right) {
        block.quad = QuadFromRect(plain.content);
        block.bounds = plain.content;
    }
    block.RemoveIfOffPage(block.GetPageWidth(), block.GetPageHeight());
}

// Whether every line of a block of plain lines rebuilt by RebuildNear can be measured, from
// whether both blocks' lines could (known) and the runs the rebuild added (the list's
// places from first on). In such a block every run stands in one of the described lines,
// and a line can be measured when each of its runs can (a lone empty run with a font can
// be as well). Whether a run can be measured depends on its font, its text and its style
// flags, which line building leaves as they are: it links runs, moves scripts, sets
// spacing and adds blanks.
std::optional<bool> MeasurableAfter(std::optional<bool> known, const PDFObjectDomain& rebuilt, int first)
{
    if (!known) {
        return std::nullopt;
    }
    for (int i = first; i < rebuilt.GetCount() && *known; ++i) {
        const PDFObject* o = rebuilt.GetObject(i);
        double width = 0;
        known = IsLive(o) && o->GetType() == kPDFTextRun &&
                static_cast<const PDFTextRun*>(o)->MeasureText(&width, nullptr);
    }
    return known;
}

// The rebuild of M joined with G when only the lines near (FindNearLines) can change:
// the steps of the full rebuild (BuildTextLines, then for side-by-side modes
// MergeBaselineRuns, the reading sort and the bounds) with line chaining and baseline
// merging given the near lines alone. The other lines lie beyond any link's reach of them,
// so those steps would link none of their runs with a near one, and the scans over the
// near lines meet the same candidates in the same order. Adjacent runs are chained over
// the whole list as the full rebuild does: that pass pairs each run with the one before it
// in painting order, whichever line it is on. The underline search is left out, as no
// ruling may mark these lines (PageRulings::NoneNearJoined); a block of plain lines holds
// no shape for the rest of the text-line stage to change. Returns whether the rebuilt
// block's lines can be measured, when known (measurable: whether both blocks' could), and
// the rebuilt block's plain lines, of which its bounds are taken when it is one.
//
// The passes are given the chain heads alone, in list order. Each of them links only
// heads onto tails, and with the pair-check bound out of reach (FindNearLines) the other
// runs only count checks, or (in line chaining) widen the look-ahead that ends a scan
// early, which stops only where no later head could be linked.
struct NearRebuild {
    std::optional<bool> measurable;
    PlainLines plain;  // DescribePlainLines of the rebuilt block
};

NearRebuild RebuildNear(int mode, PDFObjectDomain& target, PDFObjectDomain& from, const NearLines& near,
                        std::optional<bool> measurable)
{
    AppendObjects(from, target);
    SortByIndex(target);
    // Nothing is taken out below, and whatever is added joins the end of the list.
    const int kept = target.GetCount();
    std::vector<PDFTextRun*> heads;
    for (int i = 0; i < target.GetCount(); ++i) {
        PDFObject* o = target.GetObject(i);
        if (IsLive(o) && o->GetType() == kPDFTextRun && o->prev == nullptr) {
            heads.push_back(static_cast<PDFTextRun*>(o));
        }
    }
    ChainAdjacentRuns(target, false, heads);
    // A run is a head after adjacent chaining only when it was one before.
    std::vector<PDFTextRun*> runs;
    runs.reserve(near.heads.size());
    std::copy_if(heads.begin(), heads.end(), std::back_inserter(runs), [&near](const PDFTextRun* r) {
        return r->IsChainHead() && std::binary_search(near.heads.begin(), near.heads.end(), r);
    });
    const int listed = target.GetCount();
    ChainTextRuns(target, runs);
    const int along = DirectionOfOrder(kOrderXY);
    std::erase_if(runs, [along](const PDFTextRun* r) { return r->direction != along; });
    const std::vector<PDFTextRun*> added = CollectTextRuns(target, along, true, listed);
    runs.insert(runs.end(), added.begin(), added.end());
    const int chained = target.GetCount();
    MergeBaselineRuns(target, false, runs);
    target.Compact();
    if (IsSideBySideMode(mode)) {
        // The runs in list order: blanks join at the end of the list.
        const std::vector<PDFTextRun*> merged = CollectTextRuns(target, along, true, chained);
        runs.insert(runs.end(), merged.begin(), merged.end());
        MergeBaselineRuns(target, false, runs);
    }
    measurable = MeasurableAfter(measurable, target, kept);
    target.SortReadingOrder();
    // The next merge of the block reads its plain lines, and a block of plain lines has
    // the box of their runs for its bounds: one walk gives both. (A block already taken
    // off the page keeps the bounds it had.)
    NearRebuild rebuilt{measurable, DescribePlainLines(target)};
    if (rebuilt.plain.plain && !target.IsDeleted()) {
        UpdatePlainBounds(target, rebuilt.plain);
    } else {
        target.UpdateBounds(false);
    }
    return rebuilt;
}

// The runs of two lists compared place by place: links as places, every field RunState
// holds, and the lists' lines and bounds. For the debug check of RebuildNear, which runs
// on copies of the blocks.
bool SameRebuild(const PDFObjectDomain& a, const PDFObjectDomain& b)
{
    if (a.GetCount() != b.GetCount()) {
        return false;
    }
    std::vector<RunState> sa, sb;
    AppendRunStates(a, sa);
    AppendRunStates(b, sb);
    std::unordered_map<const PDFObject*, int> pa, pb;
    for (int i = 0; i < a.GetCount(); ++i) {
        pa[a.GetObject(i)] = i;
        pb[b.GetObject(i)] = i;
    }
    const auto place = [](const std::unordered_map<const PDFObject*, int>& places, const PDFObject* o) {
        const auto it = places.find(o);
        return o == nullptr ? -1 : it == places.end() ? -2 : it->second;
    };
    for (std::size_t i = 0; i < sa.size(); ++i) {
        RunState x = sa[i];
        RunState y = sb[i];
        if ((x.object == nullptr) != (y.object == nullptr) ||
            (x.object != nullptr && x.object->GetType() != y.object->GetType()) ||
            place(pa, x.prev) != place(pb, y.prev) || place(pa, x.next) != place(pb, y.next)) {
            return false;
        }
        x.object = y.object = nullptr;
        x.prev = y.prev = x.next = y.next = nullptr;
        if (!(x == y)) {
            return false;
        }
    }
    const ColumnLines la = DescribeColumnLines(ObjectsOf(a), false);
    const ColumnLines lb = DescribeColumnLines(ObjectsOf(b), false);
    const auto sameBox = [](const TwipsRect& x, const TwipsRect& y) {
        return x.left == y.left && x.top == y.top && x.right == y.right && x.bottom == y.bottom;
    };
    return la.columnLinesOnly == lb.columnLinesOnly && la.lines.size() == lb.lines.size() &&
           std::equal(la.lines.begin(), la.lines.end(), lb.lines.begin(),
                      [&](const ColumnLine& x, const ColumnLine& y) {
                          return place(pa, x.head) == place(pb, y.head) && x.baseline == y.baseline &&
                                 x.size == y.size && sameBox(x.glyphs, y.glyphs) && sameBox(x.metrics, y.metrics) &&
                                 x.hasMetrics == y.hasMetrics;
                      }) &&
           sameBox(GetObjectRect(a), GetObjectRect(b)) && sameBox(ContentBox(a), ContentBox(b)) &&
           a.IsDeleted() == b.IsDeleted() && GetLastLineSize(a) == GetLastLineSize(b) &&
           a.CountCharacters() == b.CountCharacters();
}

// Whether every chain of a list stands together, chain after chain in the order of their
// heads: a copy of the list (which copies chain by chain) then keeps its order.
bool ChainsInListOrder(const PDFObjectDomain& domain)
{
    const PDFObject* expected = nullptr;
    for (int i = 0; i < domain.GetCount(); ++i) {
        const PDFObject* o = domain.GetObject(i);
        if (o == nullptr || o->IsDeleted() || (expected != nullptr ? o != expected : o->prev != nullptr)) {
            return false;
        }
        expected = o->next;
    }
    return expected == nullptr;
}

bool SameLines(const ColumnLines& a, const ColumnLines& b)
{
    const auto sameBox = [](const TwipsRect& x, const TwipsRect& y) {
        return x.left == y.left && x.top == y.top && x.right == y.right && x.bottom == y.bottom;
    };
    return a.columnLinesOnly == b.columnLinesOnly && a.lines.size() == b.lines.size() &&
           std::equal(a.lines.begin(), a.lines.end(), b.lines.begin(), [&](const ColumnLine& x, const ColumnLine& y) {
               return x.head == y.head && x.baseline == y.baseline && x.size == y.size && sameBox(x.glyphs, y.glyphs) &&
                      sameBox(x.metrics, y.metrics) && x.hasMetrics == y.hasMetrics;
           });
}

// Moves G's objects into M and refreshes both blocks; true when M stays a text column.
bool Merge(int mode, Block& m, Block& g, BlockDescriptions& described, PageRulings& rulings)
{
    PDFObjectDomain& target = *m.domain;
    const PlainLines pm = described.Plain(target);
    const PlainLines pg = described.Plain(*g.domain);
    std::optional<PlainLines> plain;
    if (target.GetDocumentKind() != kDocumentExcel &&
        StackedApart(pm, pg, described.Count(target), described.Count(*g.domain))) {
        const PlainLines joined = Joined(pm, pg);
        if (rulings.NoneNear(target, joined.content, described.Lines(target), described.Lines(*g.domain))) {
            plain = joined;
        }
    }
    std::optional<NearLines> near;
    if (!plain && target.GetDocumentKind() != kDocumentExcel) {
        near = FindNearLines(target, pm, *g.domain, pg);
        if (near && !rulings.NoneNearJoined(target, Joined(pm, pg).content, near->content, described.Lines(target),
                                            described.Lines(*g.domain))) {
            near.reset();
        }
    }
    ShortcutCheck& check = Check();
    check.merges.fetch_add(1, std::memory_order_relaxed);
    std::optional<bool> measurable;
    if (near) {
        const std::optional<bool> a = described.KnownMeasurable(target);
        const std::optional<bool> b = described.KnownMeasurable(*g.domain);
        if (a && b) {
            measurable = *a && *b;
        }
    }
    if (near && !check.on) {
        // Only the lines near G are built again; no ruling was taken, so the page's stay.
        const NearRebuild rebuilt = RebuildNear(mode, target, *g.domain, *near, measurable);
        described.Keep(target, DescribeColumnLines(target, false), rebuilt.plain, rebuilt.measurable);
        m.characters = rebuilt.plain.plain ? static_cast<double>(rebuilt.plain.characters) : target.CountCharacters();
    } else if (plain && !check.on) {
        // The lines as both blocks' own building left them, M's before G's: what the
        // full rebuild below would make of them. Both blocks' lines are described before
        // the lists join, so the merged block's description is put together from them.
        check.taken.fetch_add(1, std::memory_order_relaxed);
        (void)described.Lines(target);
        (void)described.Lines(*g.domain);
        AppendObjects(*g.domain, target);
        UpdatePlainBounds(target, *plain);
        described.KeepJoined(target, *g.domain, *plain);
        m.characters = static_cast<double>(plain->characters);
    } else {
        std::vector<RunState> kept;
        std::optional<BlockDescriptions> joined;
        // The near rebuild runs on copies of both blocks, to be compared with the full one.
        std::unique_ptr<PDFObjectDomain> nearM;
        if (near && ChainsInListOrder(target) && ChainsInListOrder(*g.domain)) {
            nearM = target.CloneDomain();
            std::unique_ptr<PDFObjectDomain> nearG = g.domain->CloneDomain();
            if (nearM != nullptr && nearG != nullptr) {
                std::unordered_map<const PDFObject*, const PDFObject*> copies;
                for (const PDFObjectDomain* d : {&target, g.domain}) {
                    const PDFObjectDomain& copy = d == &target ? *nearM : *nearG;
                    for (int i = 0; i < d->GetCount(); ++i) {
                        copies[d->GetObject(i)] = copy.GetObject(i);
                    }
                }
                NearLines copied;
                copied.content = near->content;
                for (const PDFTextRun* r : near->heads) {
                    copied.heads.push_back(static_cast<const PDFTextRun*>(copies.at(r)));
                }
                std::sort(copied.heads.begin(), copied.heads.end());
                measurable = RebuildNear(mode, *nearM, *nearG, copied, measurable).measurable;
            } else {
                nearM.reset();
            }
        }
        if (plain) {
            AppendRunStates(target, kept);
            AppendRunStates(*g.domain, kept);
            joined.emplace();
            (void)joined->Lines(target);
            (void)joined->Lines(*g.domain);
            (void)joined->Count(target);
            (void)joined->Count(*g.domain);
            (void)joined->LastLineSize(*g.domain);
            (void)joined->Column(target);
            (void)joined->Column(*g.domain);
            joined->KeepJoined(target, *g.domain, *plain);
        }
        rulings.Forget();
        g.domain->MoveObjectsTo(&target, -1);  // sets the parents of the objects it moves
        target.BuildTextLines(false);
        if (IsSideBySideMode(mode)) {
            target.MergeBaselineRuns(false);
        }
        target.SortReadingOrder();
        target.UpdateBounds(false);
        ColumnLines lines = DescribeColumnLines(target, false);
        if (plain) {
            std::vector<RunState> rebuilt;
            AppendRunStates(target, rebuilt);
            check.compared.fetch_add(1, std::memory_order_relaxed);
            const bool same = rebuilt == kept && SameLines(joined->Lines(target), lines) &&
                              joined->Count(target) == CountLines(target) &&
                              joined->Column(target) == IsTextColumnLines(lines) &&
                              joined->LastLineSize(target) == GetLastLineSize(target) &&
                              plain->characters == target.CountCharacters() &&
                              joined->Plain(target).top == DescribePlainLines(target).top &&
                              ContentBox(target) == plain->content;
            if (!same) {
                check.differed.fetch_add(1, std::memory_order_relaxed);
                std::fprintf(stderr, "merge shortcut differs: mode %d, %zu runs kept, %zu rebuilt\n", mode,
                             kept.size(), rebuilt.size());
            }
        }
        if (nearM != nullptr) {
            check.nearCompared.fetch_add(1, std::memory_order_relaxed);
            if (!SameRebuild(target, *nearM)) {
                check.nearDiffered.fetch_add(1, std::memory_order_relaxed);
                std::fprintf(stderr, "merge near rebuild differs: mode %d, %zu near lines, %d in the list\n", mode,
                             near->heads.size(), target.GetCount());
            }
        }
        if (nearM != nullptr && measurable && lines.columnLinesOnly && *measurable != AllLinesMeasurable(lines)) {
            check.nearDiffered.fetch_add(1, std::memory_order_relaxed);
            std::fprintf(stderr, "merge near rebuild differs: mode %d, lines measurable\n", mode);
        }
        described.Keep(target, std::move(lines), std::nullopt, std::nullopt);
        m.characters = target.CountCharacters();
    }
    g.domain->SetDeleted();
    // IsTextColumn(target), with the lines it reads and the verdict kept for the tests to
    // come.
    m.textColumn = described.Column(target);
    described.Forget(*g.domain);
    m.rect = GetObjectRect(target);
    g.textColumn = false;
    g.characters = 0;
    g.candidate = false;
    return m.textColumn;
}

// Every live sub-domain measured as MakeBlockList measures a block, its text-column verdict
// (IsTextColumn) from its described lines.
std::vector<Block> MeasureSubDomains(const PDFObjectDomain& domain, BlockDescriptions& described)
{
    std::vector<Block> measured;
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (!IsLive(o) || o->GetType() != kPDFObjectDomain) {
            continue;
        }
        auto* sub = static_cast<PDFObjectDomain*>(o);
        measured.push_back({GetObjectRect(*sub), static_cast<double>(sub->CountCharacters()), sub,
                            described.Column(*sub), false});
    }
    return measured;
}

// Merges the page's blocks; returns the text-column verdicts of the blocks left standing
// whose domains are as they were measured (the blocks the final split took apart are not
// among them).
std::vector<Block> MergeBlocksOnce(PDFObjectDomain& domain)
{
    const bool excel = domain.GetDocumentKind() == kDocumentExcel;
    bool splitAtEnd = false;
    BlockDescriptions described;
    // Only Merge changes a block's domain, and it measures the block again itself, so each
    // round takes the blocks' figures from the round before; the first round takes its
    // verdicts from the lines the column tests will read.
    std::vector<Block> blocks = MeasureSubDomains(domain, described);
    std::optional<std::vector<Gutter>> gutters;
    const std::vector<TwipsRect> pictures = excel ? std::vector<TwipsRect>{} : PictureBoxes(domain);
    PageRulings rulings;
    const std::vector<TwipsRect> outlined = excel ? std::vector<TwipsRect>{} : OutlinedBoxes(domain);
    for (int mode = 0; mode < kModeCount;) {
        blocks = MakeBlockList(domain, blocks);
        if (blocks.empty()) {
            return {};
        }
        // The blocks' boxes as SwallowsOthers tests them; a merge changes only the two
        // blocks it joins.
        std::vector<TwipsRect> boxes(blocks.size());
        const auto noteBox = [&](std::size_t k) {
            boxes[k] = blocks[k].rect.IsEmpty() ? TwipsRect::Empty() : WidenFlatSides(blocks[k].rect);
        };
        for (std::size_t k = 0; k < blocks.size(); ++k) {
            noteBox(k);
        }
        if (!gutters) {
            gutters = excel ? std::vector<Gutter>{} : FindGutters(blocks, domain);
        }
        BlockCandidates queue(mode, blocks);
        // Modes 0 and 1 take a block only when its top lies no further below the taking
        // block's bottom than the block's last line size, so the largest such size of any
        // candidate bounds how far down the queue (by top) a candidate may stand.
        const bool stacked = (mode == 0 || mode == 1) && !excel;
        std::int32_t largestLastLine = INT32_MIN;
        const auto noteLastLine = [&](const Block& b) {
            if (b.textColumn && IsLive(b.domain)) {
                largestLastLine = std::max(largestLastLine, described.LastLineSize(*b.domain));
            }
        };
        if (stacked) {
            std::for_each(blocks.begin(), blocks.end(), noteLastLine);
        }
        // The live text columns, as SwallowsOthers counts them from mode 2 on; only a merge
        // changes which blocks they are.
        std::vector<std::size_t> columns;
        const auto listColumns = [&] {
            columns.clear();
            for (std::size_t k = 0; k < blocks.size(); ++k) {
                if (blocks[k].textColumn && IsLive(blocks[k].domain)) {
                    columns.push_back(k);
                }
            }
        };
        if (mode >= 2) {
            listColumns();
        }
        bool changed = false;
        for (std::size_t mi = 0; mi < blocks.size(); ++mi) {
            if (excel && !IsSideBySideMode(mode)) {
                break;
            }
            while (blocks[mi].textColumn) {
                std::optional<std::int64_t> lastKey;
                if (stacked) {
                    lastKey = std::int64_t{blocks[mi].rect.bottom} + largestLastLine;
                }
                // The other cells of G's column that M takes with G (CellsOfColumnBeside).
                std::vector<std::size_t> along;
                const auto takes = [&](std::size_t gi) {
                    along.clear();
                    return ModeTest(mode, blocks[mi], blocks[gi], excel, described) &&
                           !AcrossGutter(*gutters, blocks[mi].rect, blocks[gi].rect) &&
                           !PartedByBox(outlined, blocks[mi].rect, blocks[gi].rect) &&
                           !FigureBetween(pictures, blocks[mi].rect, blocks[gi].rect) &&
                           (!SwallowsOthers(mode, blocks, boxes, columns, mi, gi) ||
                            (IsSideBySideMode(mode) && !excel &&
                             CellsOfColumnBeside(mode, blocks, boxes, columns, *gutters, mi, gi, described, along))) &&
                           FormsColumn(mode, blocks[mi], blocks[gi], described);
                };
                // Side by side, the pieces of one line (a running foot set as runs a
                // little over a word space apart across the columns) join one another
                // before a block above or below: taking the nearest block by its left
                // edge first would part the line where it meets the end of a column.
                std::optional<std::size_t> chosen;
                if (IsSideBySideMode(mode) && described.Count(*blocks[mi].domain) == 1) {
                    chosen = queue.First(blocks, mi, [&](std::size_t gi) {
                        return PiecesOfOneLine(blocks[mi], blocks[gi], described) && takes(gi);
                    });
                }
                if (!chosen) {
                    chosen = queue.First(blocks, mi, takes, lastKey);
                }
                if (!chosen) {
                    break;
                }
                const std::int32_t oldKey = queue.Key(blocks[mi]);
                if (!Merge(mode, blocks[mi], blocks[*chosen], described, rulings)) {
                    splitAtEnd = true;
                }
                noteBox(mi);
                noteBox(*chosen);
                for (const std::size_t k : along) {
                    if (!blocks[mi].textColumn) {
                        break;
                    }
                    if (!Merge(mode, blocks[mi], blocks[k], described, rulings)) {
                        splitAtEnd = true;
                    }
                    noteBox(mi);
                    noteBox(k);
                }
                queue.Moved(blocks, mi, oldKey);
                if (stacked) {
                    noteLastLine(blocks[mi]);
                }
                if (mode >= 2) {
                    listColumns();
                }
                changed = true;
            }
        }
        if (!changed) {
            ++mode;
        }
    }
    // The verdicts of the blocks still standing, taken before Compact frees the others.
    std::vector<Block> standing;
    std::copy_if(blocks.begin(), blocks.end(), std::back_inserter(standing),
                 [](const Block& b) { return IsLive(b.domain); });
    domain.Compact();
    if (splitAtEnd) {
        SplitIrregularBlocks(domain, standing);
        // The split frees the blocks that are no text column; only the columns stand as
        // they were measured.
        std::erase_if(standing, [](const Block& b) { return !b.textColumn; });
    }
    return standing;
}

}  // namespace

void MergeBlocks(PDFObjectDomain& domain)
{
    JoinRunningLines(domain);
    AttachLineMarks(domain);
    JoinLinePieces(domain);
    const std::vector<Block> standing = MergeBlocksOnce(domain);
    // Labels that joined their lines may let the blocks they joined merge further.
    if (AttachMarginLabels(domain, standing)) {
        MergeBlocksOnce(domain);
    }
}

}  // namespace layout
