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
// A merge must leave a text column, must not swallow a third block and never joins blocks
// on the two sides of a gutter between columns of prose. A column of margin
// labels then joins the lines it labels, and the blocks are merged once more.

#include "layout/domains/ColumnPasses.h"

#include "layout/domains/BlockCandidates.h"
#include "layout/domains/BoxOverlap.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFDocumentContext.h"
#include "pdfmodel/objects/PDFTextRun.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <utility>

namespace layout {
namespace {

// Left edges this close (twips) still line up in mode 1.
constexpr std::int32_t kLeftEdgeTolerance = 20;
constexpr int kModeCount = 6;
// A gutter between columns of prose is at least this wide (twips) ...
constexpr std::int32_t kMinGutterWidth = 100;
// ... and has at least this many lines of prose on each side.
constexpr int kMinGutterLines = 5;

struct Gutter {
    std::int32_t left = 0;
    std::int32_t right = 0;
};

// The gutters of a page set in columns: strips from the top of the blocks' text to its
// bottom that no line crosses, with lines of prose (each at least a third as wide as all
// the text) on both sides. Side by side, the lines of two columns share baselines, and a
// short line at a column's left edge (a bibliography's key, a line number) is nearer to
// the end of the line across the gutter than to its own text; joining blocks across a
// gutter would join those lines.
std::vector<Gutter> FindGutters(const std::vector<Block>& blocks)
{
    std::vector<std::pair<std::int32_t, std::int32_t>> lines;
    for (const Block& b : blocks) {
        const PDFObjectDomain& d = *b.domain;
        for (int i = 0; i < d.GetCount(); ++i) {
            const PDFObject* o = d.GetObject(i);
            if (!IsLive(o) || o->GetType() != kPDFTextRun || o->prev != nullptr) {
                continue;
            }
            const auto* head = static_cast<const PDFTextRun*>(o);
            std::int32_t l = 0, t = 0, r = 0, bottom = 0;
            head->GetChainBounds(&l, &t, &r, &bottom, false);
            if (l < r) {
                lines.emplace_back(l, r);
            }
        }
    }
    std::vector<Gutter> gutters;
    if (lines.size() < 2 * static_cast<std::size_t>(kMinGutterLines)) {
        return gutters;
    }
    std::sort(lines.begin(), lines.end());
    const std::int32_t textLeft = lines.front().first;
    std::int32_t textRight = INT32_MIN;
    for (const auto& [l, r] : lines) {
        textRight = std::max(textRight, r);
    }
    const std::int64_t minWidth = (std::int64_t{textRight} - textLeft + 2) / 3;
    std::int32_t covered = lines.front().second;
    for (const auto& [l, r] : lines) {
        if (l - covered >= kMinGutterWidth) {
            const Gutter g{covered, l};
            int leftLines = 0, rightLines = 0;
            for (const auto& [ll, rr] : lines) {
                const bool prose = std::int64_t{rr} - ll >= minWidth;
                leftLines += prose && rr <= g.left ? 1 : 0;
                rightLines += prose && ll >= g.right ? 1 : 0;
            }
            if (leftLines >= kMinGutterLines && rightLines >= kMinGutterLines) {
                gutters.push_back(g);
            }
        }
        covered = std::max(covered, r);
    }
    return gutters;
}

// A and B stand on either side of a gutter's middle (a block's box may reach a little past
// its lines' glyphs).
bool AcrossGutter(const std::vector<Gutter>& gutters, const TwipsRect& a, const TwipsRect& b)
{
    return std::any_of(gutters.begin(), gutters.end(), [&](const Gutter& g) {
        const std::int32_t middle = g.left + (g.right - g.left) / 2;
        return (a.right <= middle && b.left >= middle) || (b.right <= middle && a.left >= middle);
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

// Overlap area of two boxes under the shared overlap rule; none when they do not overlap.
std::optional<double> OverlapArea(const TwipsRect& a, const TwipsRect& b)
{
    if (const auto common = IntersectBoxes(a, b)) {
        return GetRectArea(*common);
    }
    return std::nullopt;
}

// True when merging M and G would take in another block. Only blocks that meet the union
// of M and G matter, so each one is measured against M and G only when it does; the box
// test, which reads only the block list, goes before the look at the block's domain.
bool SwallowsOthers(int mode, const std::vector<Block>& blocks, std::size_t mi, std::size_t gi)
{
    const TwipsRect u = Union(blocks[mi].rect, blocks[gi].rect);
    if (mode == 0 || mode == 1) {
        int count = 0;
        for (std::size_t k = 0; k < blocks.size(); ++k) {
            if (k == mi || k == gi || !BoxesOverlap(blocks[k].rect, u) || !IsLive(blocks[k].domain)) {
                continue;
            }
            count += blocks[k].rect.top <= blocks[gi].rect.top ? 2 : 1;
            if (count >= 2) {
                return true;
            }
        }
        return false;
    }
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        if (k == mi || k == gi || !blocks[k].textColumn || !BoxesOverlap(blocks[k].rect, u) ||
            !IsLive(blocks[k].domain)) {
            continue;
        }
        const double ou = GetRectArea(*IntersectBoxes(blocks[k].rect, u));
        const auto om = OverlapArea(blocks[k].rect, blocks[mi].rect);
        const auto og = OverlapArea(blocks[k].rect, blocks[gi].rect);
        if (!om && !og) {
            return true;
        }
        const double combined = om.value_or(0) + og.value_or(0);
        if (ou > 2 * combined) {
            return true;
        }
    }
    return false;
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
};

class BlockDescriptions {
public:
    const ColumnLines& Lines(const PDFObjectDomain& domain)
    {
        BlockLines& b = m_blocks[&domain];
        if (!b.lines) {
            b.lines = DescribeColumnLines(ObjectsOf(domain), false);
        }
        return *b.lines;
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

    // The lines as CanMergeColumns collects them; none when it would refuse the block.
    const ColumnLines* MergeLines(const PDFObjectDomain& domain)
    {
        if (domain.GetCount() == 0) {
            return nullptr;
        }
        const ColumnLines& lines = Lines(domain);
        if (!lines.columnLinesOnly) {
            return nullptr;
        }
        BlockLines& b = m_blocks[&domain];
        if (!b.measurable) {
            b.measurable = AllLinesMeasurable(lines);
        }
        return *b.measurable ? &lines : nullptr;
    }

    // The domain changed: its lines are described again on next use.
    void Forget(const PDFObjectDomain& domain) { m_blocks.erase(&domain); }
    void Keep(const PDFObjectDomain& domain, ColumnLines lines)
    {
        BlockLines fresh;
        fresh.lines = std::move(lines);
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

// Two blocks side by side that are both columns of prose (several lines each, and each
// at least a third of the width they span together) are two columns of the page, not the
// pieces of one set of lines: joined on their common baselines they would be read line by
// line across both.
bool ParallelColumns(const Block& m, const Block& g, BlockDescriptions& described)
{
    constexpr int kMinColumnLines = 3;
    const TwipsRect u = Union(m.rect, g.rect);
    const std::int64_t width = std::int64_t{u.right} - u.left;
    const auto wide = [&](const Block& b) { return (std::int64_t{b.rect.right} - b.rect.left) * 3 >= width; };
    return wide(m) && wide(g) && described.Count(*m.domain) >= kMinColumnLines &&
           described.Count(*g.domain) >= kMinColumnLines;
}

// M's lines as the column test sees them are kept while M tries its candidates (M does
// not change until it takes one), and so are every candidate's.
bool FormsColumn(int mode, const Block& m, const Block& g, BlockDescriptions& described)
{
    if (IsSideBySideMode(mode) && ParallelColumns(m, g, described)) {
        return false;
    }
    if (IsSideBySideMode(mode)) {
        const ColumnLines* a = described.MergeLines(*m.domain);
        const ColumnLines* b = a != nullptr ? described.MergeLines(*g.domain) : nullptr;
        return b != nullptr && CanMergeColumnLines(*a, *b);
    }
    const ColumnLines& mLines = described.Lines(*m.domain);
    if (!mLines.columnLinesOnly) {
        return false;
    }
    return IsTextColumnWith(mLines, described.Lines(*g.domain));
}

// Moves G's objects into M and refreshes both blocks; true when M stays a text column.
bool Merge(int mode, Block& m, Block& g, BlockDescriptions& described)
{
    PDFObjectDomain& target = *m.domain;
    g.domain->MoveObjectsTo(&target, -1);  // sets the parents of the objects it moves
    target.BuildTextLines(false);
    if (IsSideBySideMode(mode)) {
        target.MergeBaselineRuns(false);
    }
    target.SortReadingOrder();
    target.UpdateBounds(false);
    g.domain->SetDeleted();
    // IsTextColumn(target), with the lines it reads kept for the tests to come.
    ColumnLines lines = DescribeColumnLines(ObjectsOf(target), false);
    m.textColumn = lines.columnLinesOnly && IsTextColumnLines(lines);
    described.Keep(target, std::move(lines));
    described.Forget(*g.domain);
    m.characters = target.CountCharacters();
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
                            IsTextColumnLines(described.Lines(*sub)), false});
    }
    return measured;
}

void MergeBlocksOnce(PDFObjectDomain& domain)
{
    const bool excel = domain.GetDocumentKind() == kDocumentExcel;
    bool splitAtEnd = false;
    BlockDescriptions described;
    // Only Merge changes a block's domain, and it measures the block again itself, so each
    // round takes the blocks' figures from the round before; the first round takes its
    // verdicts from the lines the column tests will read.
    std::vector<Block> blocks = MeasureSubDomains(domain, described);
    std::optional<std::vector<Gutter>> gutters;
    for (int mode = 0; mode < kModeCount;) {
        blocks = MakeBlockList(domain, blocks);
        if (blocks.empty()) {
            return;
        }
        if (!gutters) {
            gutters = excel ? std::vector<Gutter>{} : FindGutters(blocks);
        }
        BlockCandidates queue(mode, blocks);
        bool changed = false;
        for (std::size_t mi = 0; mi < blocks.size(); ++mi) {
            if (excel && !IsSideBySideMode(mode)) {
                break;
            }
            while (blocks[mi].textColumn) {
                const std::optional<std::size_t> chosen = queue.First(blocks, mi, [&](std::size_t gi) {
                    return ModeTest(mode, blocks[mi], blocks[gi], excel, described) &&
                           !AcrossGutter(*gutters, blocks[mi].rect, blocks[gi].rect) &&
                           !SwallowsOthers(mode, blocks, mi, gi) && FormsColumn(mode, blocks[mi], blocks[gi], described);
                });
                if (!chosen) {
                    break;
                }
                const std::int32_t oldKey = queue.Key(blocks[mi]);
                if (!Merge(mode, blocks[mi], blocks[*chosen], described)) {
                    splitAtEnd = true;
                }
                queue.Moved(blocks, mi, oldKey);
                changed = true;
            }
        }
        if (!changed) {
            ++mode;
        }
    }
    // The verdicts of the blocks still standing, taken before Compact frees the others.
    std::vector<Block> standing;
    if (splitAtEnd) {
        std::copy_if(blocks.begin(), blocks.end(), std::back_inserter(standing),
                     [](const Block& b) { return IsLive(b.domain); });
    }
    domain.Compact();
    if (splitAtEnd) {
        SplitIrregularBlocks(domain, standing);
    }
}

}  // namespace

void MergeBlocks(PDFObjectDomain& domain)
{
    MergeBlocksOnce(domain);
    // Labels that joined their lines may let the blocks they joined merge further.
    if (AttachMarginLabels(domain)) {
        MergeBlocksOnce(domain);
    }
}

}  // namespace layout
