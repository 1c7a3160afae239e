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
// A merge must leave a text column and must not swallow a third block.

#include "layout/domains/ColumnPasses.h"

#include "layout/domains/BoxOverlap.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFDocumentContext.h"

#include <cstdlib>
#include <optional>

namespace layout {
namespace {

// Left edges this close (twips) still line up in mode 1.
constexpr std::int32_t kLeftEdgeTolerance = 20;
constexpr int kModeCount = 6;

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

// True when merging M and G would take in another block.
bool SwallowsOthers(int mode, const std::vector<Block>& blocks, std::size_t mi, std::size_t gi)
{
    const TwipsRect u = Union(blocks[mi].rect, blocks[gi].rect);
    const auto ou = GetBlockOverlaps(blocks, u);
    if (mode == 0 || mode == 1) {
        int count = 0;
        for (std::size_t k = 0; k < blocks.size(); ++k) {
            if (k == mi || k == gi || !ou[k].overlaps) {
                continue;
            }
            count += blocks[k].rect.top <= blocks[gi].rect.top ? 2 : 1;
        }
        return count >= 2;
    }
    const auto om = GetBlockOverlaps(blocks, blocks[mi].rect);
    const auto og = GetBlockOverlaps(blocks, blocks[gi].rect);
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        if (k == mi || k == gi || !blocks[k].textColumn || !ou[k].overlaps) {
            continue;
        }
        if (!om[k].overlaps && !og[k].overlaps) {
            return true;
        }
        double combined = om[k].area;
        if (om[k].overlaps && og[k].overlaps) {
            combined = om[k].area + og[k].area;
        } else if (og[k].overlaps) {
            combined = og[k].area;
        }
        if (ou[k].area > 2 * combined) {
            return true;
        }
    }
    return false;
}

bool FormsColumn(int mode, const Block& m, const Block& g)
{
    std::vector<PDFObject*> objectsM = ObjectsOf(*m.domain);
    std::vector<PDFObject*> objectsG = ObjectsOf(*g.domain);
    if (IsSideBySideMode(mode)) {
        return CanMergeColumns(objectsM, objectsG);
    }
    objectsM.insert(objectsM.end(), objectsG.begin(), objectsG.end());
    return IsTextColumnOf(objectsM, nullptr, false);
}

std::optional<std::size_t> ChooseCandidate(int mode, const std::vector<Block>& blocks, const Block& m)
{
    std::optional<std::size_t> chosen;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        if (!blocks[k].candidate) {
            continue;
        }
        if (mode == 5) {
            return k;
        }
        const TwipsRect& r = blocks[k].rect;
        if (IsSideBySideMode(mode)) {
            if (r.left > m.rect.left && (!chosen || r.left < blocks[*chosen].rect.left)) {
                chosen = k;
            }
        } else if (r.top > m.rect.top && (!chosen || r.top < blocks[*chosen].rect.top)) {
            chosen = k;
        }
    }
    return chosen;
}

// Moves G's objects into M and refreshes both blocks; true when M stays a text column.
bool Merge(int mode, Block& m, Block& g)
{
    PDFObjectDomain& target = *m.domain;
    g.domain->MoveObjectsTo(&target, -1);
    target.UpdateParents();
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

}  // namespace

void MergeBlocks(PDFObjectDomain& domain)
{
    const bool excel = domain.GetDocumentKind() == kDocumentExcel;
    bool splitAtEnd = false;
    for (int mode = 0; mode < kModeCount;) {
        std::vector<Block> blocks = MakeBlockList(domain);
        if (blocks.empty()) {
            return;
        }
        bool changed = false;
        for (std::size_t mi = 0; mi < blocks.size(); ++mi) {
            if (excel && !IsSideBySideMode(mode)) {
                break;
            }
            while (blocks[mi].textColumn) {
                for (Block& b : blocks) {
                    b.candidate = false;
                }
                for (std::size_t gi = 0; gi < blocks.size(); ++gi) {
                    if (gi == mi || !blocks[gi].textColumn || !IsLive(blocks[gi].domain) ||
                        !ModeTest(mode, blocks[mi], blocks[gi], excel) || SwallowsOthers(mode, blocks, mi, gi)) {
                        continue;
                    }
                    blocks[gi].candidate = FormsColumn(mode, blocks[mi], blocks[gi]);
                }
                const auto chosen = ChooseCandidate(mode, blocks, blocks[mi]);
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

}  // namespace layout
