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

#include "layout/domains/BoxOverlap.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFDocumentContext.h"
#include "pdfmodel/objects/PDFTextRun.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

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

bool ModeTest(int mode, const Block& m, const Block& g, bool excel)
{
    const TwipsRect& rm = m.rect;
    const TwipsRect& rg = g.rect;
    switch (mode) {
        case 0:
        case 1: {
            const bool aligned = mode == 0 ? rm.left == rg.left : std::abs(rm.left - rg.left) <= kLeftEdgeTolerance;
            return rm.top < rg.top && aligned && rg.top <= rm.bottom + GetLastLineSize(*g.domain);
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
// of M and G matter, so each one is measured against M and G only when it does.
bool SwallowsOthers(int mode, const std::vector<Block>& blocks, std::size_t mi, std::size_t gi)
{
    const TwipsRect u = Union(blocks[mi].rect, blocks[gi].rect);
    if (mode == 0 || mode == 1) {
        int count = 0;
        for (std::size_t k = 0; k < blocks.size(); ++k) {
            if (k == mi || k == gi || !IsLive(blocks[k].domain) || !BoxesOverlap(blocks[k].rect, u)) {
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
        if (k == mi || k == gi || !blocks[k].textColumn || !IsLive(blocks[k].domain)) {
            continue;
        }
        const auto ou = OverlapArea(blocks[k].rect, u);
        if (!ou) {
            continue;
        }
        const auto om = OverlapArea(blocks[k].rect, blocks[mi].rect);
        const auto og = OverlapArea(blocks[k].rect, blocks[gi].rect);
        if (!om && !og) {
            return true;
        }
        const double combined = om.value_or(0) + og.value_or(0);
        if (*ou > 2 * combined) {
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

// Two blocks side by side that are both columns of prose (several lines each, and each
// at least a third of the width they span together) are two columns of the page, not the
// pieces of one set of lines: joined on their common baselines they would be read line by
// line across both.
bool ParallelColumns(const Block& m, const Block& g)
{
    constexpr int kMinColumnLines = 3;
    const TwipsRect u = Union(m.rect, g.rect);
    const std::int64_t width = std::int64_t{u.right} - u.left;
    const auto wide = [&](const Block& b) { return (std::int64_t{b.rect.right} - b.rect.left) * 3 >= width; };
    return wide(m) && wide(g) && CountLines(*m.domain) >= kMinColumnLines && CountLines(*g.domain) >= kMinColumnLines;
}

// mLines: M's lines as the column test sees them, described on first use and kept while M
// tries its candidates (M does not change until it takes one).
bool FormsColumn(int mode, const Block& m, const Block& g, std::optional<ColumnLines>& mLines)
{
    if (IsSideBySideMode(mode) && ParallelColumns(m, g)) {
        return false;
    }
    if (IsSideBySideMode(mode)) {
        return CanMergeColumns(ObjectsOf(*m.domain), ObjectsOf(*g.domain));
    }
    if (!mLines) {
        mLines = DescribeColumnLines(ObjectsOf(*m.domain), false);
    }
    return IsTextColumnWith(*mLines, ObjectsOf(*g.domain), false);
}

// The blocks M may take next, in the order of preference: the nearest below M (or, side by
// side, the nearest to its right), the earlier block first among equals; any block in
// list order in the last mode. The first of them that passes the tests is the one taken.
std::vector<std::size_t> CandidateOrder(int mode, const std::vector<Block>& blocks, std::size_t mi)
{
    const Block& m = blocks[mi];
    const bool sideBySide = IsSideBySideMode(mode);
    auto key = [&](const Block& b) { return sideBySide ? b.rect.left : b.rect.top; };
    std::vector<std::size_t> order;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        if (k != mi && blocks[k].textColumn && IsLive(blocks[k].domain) && (mode == 5 || key(blocks[k]) > key(m))) {
            order.push_back(k);
        }
    }
    if (mode != 5) {
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return key(blocks[a]) < key(blocks[b]); });
    }
    return order;
}

// Moves G's objects into M and refreshes both blocks; true when M stays a text column.
bool Merge(int mode, Block& m, Block& g)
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
    m.textColumn = IsTextColumn(target);
    m.characters = target.CountCharacters();
    m.rect = GetObjectRect(target);
    g.textColumn = false;
    g.characters = 0;
    g.candidate = false;
    return m.textColumn;
}

void MergeBlocksOnce(PDFObjectDomain& domain)
{
    const bool excel = domain.GetDocumentKind() == kDocumentExcel;
    bool splitAtEnd = false;
    // Only Merge changes a block's domain, and it measures the block again itself, so each
    // round takes the blocks' figures from the round before.
    std::vector<Block> blocks;
    std::optional<std::vector<Gutter>> gutters;
    for (int mode = 0; mode < kModeCount;) {
        blocks = MakeBlockList(domain, blocks);
        if (blocks.empty()) {
            return;
        }
        if (!gutters) {
            gutters = excel ? std::vector<Gutter>{} : FindGutters(blocks);
        }
        bool changed = false;
        for (std::size_t mi = 0; mi < blocks.size(); ++mi) {
            if (excel && !IsSideBySideMode(mode)) {
                break;
            }
            while (blocks[mi].textColumn) {
                std::optional<std::size_t> chosen;
                std::optional<ColumnLines> mLines;
                for (const std::size_t gi : CandidateOrder(mode, blocks, mi)) {
                    if (ModeTest(mode, blocks[mi], blocks[gi], excel) &&
                        !AcrossGutter(*gutters, blocks[mi].rect, blocks[gi].rect) &&
                        !SwallowsOthers(mode, blocks, mi, gi) &&
                        FormsColumn(mode, blocks[mi], blocks[gi], mLines)) {
                        chosen = gi;
                        break;
                    }
                }
                if (!chosen) {
                    break;
                }
                if (!Merge(mode, blocks[mi], blocks[*chosen])) {
                    splitAtEnd = true;
                }
                changed = true;
            }
        }
        if (!changed) {
            ++mode;
        }
    }
    domain.Compact();
    if (splitAtEnd) {
        SplitIrregularBlocks(domain);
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
