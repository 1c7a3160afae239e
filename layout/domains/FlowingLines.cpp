// Flowing lines of a text column. The line boxes that MakeLineDesc gives often overlap
// (tall glyphs, tight leading); the steps below make them disjoint while each line keeps
// its inner box (the part its own glyphs need):
//
//   P  +--------+  top          overlap shared in proportion to the sizes,
//      | inner  |               then 1-twip steps, then shrinking and regrowing,
//   N  +--------+  bottom(P)    then closing small gaps so the lines touch
//      +--------+  top(N)

#include "layout/domains/FlowingLines.h"

#include "layout/domains/ColumnPasses.h"
#include "layout/domains/PDFObjectDomain.h"
#include "layout/domains/ReadingOrder.h"
#include "layout/tables/PDFTable.h"
#include "pdfmodel/objects/PDFDocumentContext.h"
#include "pdfmodel/objects/PDFTextRun.h"

#include <algorithm>
#include <vector>

namespace layout {
namespace {

// A line taller than this (twips) shrinks while it overlaps a neighbour.
constexpr std::int32_t kMinShrinkHeight = 5;
constexpr std::int32_t kShrinkTopStep = 4;
// Room (twips) a flagged line needs above it to grow back.
constexpr std::int32_t kRegrowRoom = 3;
// Gaps below this (twips) between a flagged line and the one before are closed.
constexpr std::int32_t kCloseGap = 5;
constexpr std::int32_t kCloseGapGrow = 2;
// Bound on the repeated sweeps; each sweep moves edges by whole twips toward a fixed
// point, so real pages settle long before it.
constexpr int kMaxSweeps = 100000;
// Horizontal scaling of an anchor run: 100 %, 16.16.
constexpr pdfl::ASFixed kFullScaling = 100 * pdfl::kASFixedOne;

struct Line {
    PDFTextRun* head;
    FLOWING_LINE_DESC* d;
};

void ClampIntoArea(FLOWING_LINE_DESC& d, const TwipsRect& area)
{
    if (d.top < area.top) {
        d.top = area.top;
        d.innerTop = std::max(d.innerTop, d.top);
    }
    if (d.bottom >= area.bottom - 1) {
        d.bottom = area.bottom - 1;
        d.innerBottom = std::min(d.innerBottom, d.bottom);
    }
    d.left = std::max(d.left, 0);
    d.bodyLeft = std::max(d.bodyLeft, d.left);
    if (d.right >= area.right - 1) {
        d.right = area.right - 1;
    }
    d.textRight = std::min(d.textRight, d.right);
}

}  // namespace

void FitTallNeighbours(std::span<FLOWING_LINE_DESC* const> lines)
{
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        FLOWING_LINE_DESC& p = *lines[i - 1];
        FLOWING_LINE_DESC& n = *lines[i];
        const FLOWING_LINE_DESC& a = *lines[i + 1];
        if (n.top <= p.top && p.innerBottom < n.baseline) {
            n.top = p.innerBottom;
            n.innerTop = std::max(n.innerTop, n.top);
        }
        if (a.bottom <= n.bottom && n.baseline < a.innerTop) {
            n.bottom = a.innerTop;
            n.innerBottom = std::min(n.innerBottom, n.bottom);
        }
    }
}

void ShareLineOverlaps(std::span<FLOWING_LINE_DESC* const> lines)
{
    const std::size_t n = lines.size();
    for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
        bool changed = false;
        std::vector<bool> freeTop(n, false), freeBottom(n, false);
        for (std::size_t i = 1; i < n; ++i) {
            FLOWING_LINE_DESC& p = *lines[i - 1];
            FLOWING_LINE_DESC& q = *lines[i];
            if (q.top >= p.bottom) {
                continue;
            }
            const bool pGives = p.innerBottom <= p.bottom - 1;
            const bool qGives = q.top + 1 <= q.innerTop;
            if (pGives) {
                p.flag = 1;
                freeBottom[i - 1] = true;
            }
            if (qGives) {
                q.flag = 1;
                freeTop[i] = true;
            }
            const std::int32_t overlap = p.bottom - q.top;
            if (!pGives || !qGives || overlap <= 0) {
                continue;
            }
            const std::int64_t sum = std::max<std::int64_t>(1, std::int64_t{p.maxSize} + q.maxSize);
            const auto giveP = static_cast<std::int32_t>(
                std::min<std::int64_t>(std::int64_t{overlap} * p.maxSize / sum, p.bottom - p.innerBottom));
            const auto giveQ = static_cast<std::int32_t>(
                std::min<std::int64_t>(std::int64_t{overlap} * q.maxSize / sum, q.innerTop - q.top));
            if (giveP > 0) {
                p.bottom -= giveP;
                freeBottom[i - 1] = false;
                changed = true;
            }
            if (giveQ > 0) {
                q.top += giveQ;
                freeTop[i] = false;
                changed = true;
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            FLOWING_LINE_DESC& d = *lines[i];
            if (freeTop[i] && d.top < d.innerTop) {
                ++d.top;
                changed = true;
            }
            if (freeBottom[i] && d.bottom > d.innerBottom) {
                --d.bottom;
                changed = true;
            }
        }
        if (!changed) {
            return;
        }
    }
}

void ShrinkLineOverlaps(std::span<FLOWING_LINE_DESC* const> lines)
{
    for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
        bool changed = false;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            FLOWING_LINE_DESC& p = *lines[i - 1];
            FLOWING_LINE_DESC& q = *lines[i];
            if (q.top >= p.bottom) {
                continue;
            }
            for (FLOWING_LINE_DESC* d : {&p, &q}) {
                d->flag = 1;
                if (d->bottom - d->top > kMinShrinkHeight) {
                    d->top += kShrinkTopStep;
                    d->bottom -= 1;
                    changed = true;
                }
            }
        }
        if (!changed) {
            return;
        }
    }
}

void RegrowLines(std::span<FLOWING_LINE_DESC* const> lines, const TwipsRect& area)
{
    const std::size_t n = lines.size();
    if (n < 2) {
        return;
    }
    for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
        bool changed = false;
        for (std::size_t i = 0; i + 1 < n; ++i) {
            FLOWING_LINE_DESC& d = *lines[i];
            const std::int32_t above = i == 0 ? d.top - area.top : d.top - lines[i - 1]->bottom;
            const std::int32_t below = lines[i + 1]->top - d.bottom;
            if (d.flag != 0 && above > kRegrowRoom && below > 0) {
                d.top -= kShrinkTopStep;
                d.bottom += 1;
                changed = true;
            }
        }
        if (!changed) {
            return;
        }
    }
}

void CloseLineGaps(std::span<FLOWING_LINE_DESC* const> lines)
{
    for (std::size_t i = 1; i < lines.size(); ++i) {
        FLOWING_LINE_DESC& p = *lines[i - 1];
        FLOWING_LINE_DESC& q = *lines[i];
        if (q.flag == 0) {
            continue;
        }
        const std::int32_t d = q.top - p.bottom;
        if (d >= kCloseGap) {
            continue;
        }
        if (d > kCloseGapGrow) {
            q.bottom += 1;
            if (i + 1 < lines.size() && lines[i + 1]->top < q.bottom) {
                lines[i + 1]->top += 1;
            }
        }
        q.top = p.bottom;
    }
}

namespace {

struct AnchorPitch {
    std::int32_t pitch;
    std::int32_t size;
    std::int32_t baselineOffset;
};

AnchorPitch PitchOf(const Line& line)
{
    const FLOWING_LINE_DESC& d = *line.d;
    if (line.head->size < kMinAnchorLineHeight || d.lineSpacing < kMinAnchorLineHeight) {
        return {kStandardAnchorPitch, kStandardAnchorSize, kStandardAnchorBaseline};
    }
    return {d.lineSpacing, line.head->size, d.baseline - d.top};
}

// Adds n anchor lines from y at the pitch; returns how many were placed.
std::int32_t AddAnchorLines(PDFObjectDomain& domain, const Line& line, const AnchorPitch& p, std::int32_t left,
                            std::int32_t y, std::int32_t n, bool flowing)
{
    for (std::int32_t k = 0; k < n; ++k, y += p.pitch) {
        auto anchor = MakeAnchorRun(*line.head, left, y, line.d->right, y + p.pitch, y + p.baselineOffset, p.size,
                                    flowing);
        if (anchor == nullptr || !domain.AddObject(std::move(anchor))) {
            return k;
        }
    }
    return n;
}

}  // namespace

TwipsRect GetInnerBox(const PDFObjectDomain& domain)
{
    // The inner box of the frame's text-box record: inside the border's inner half, which
    // for an odd width is the larger half.
    TwipsRect box = GetObjectRect(domain);
    if (domain.IsFramed() && domain.bordered != 0 && domain.GetDocumentKind() != kDocumentExcel) {
        const std::int32_t w = domain.borderWidth;
        const std::int32_t inset = w - w / 2;
        box = {box.left + inset, box.top + inset, box.right - inset, box.bottom - inset};
    }
    return box;
}

std::unique_ptr<PDFTextRun> MakeAnchorRun(const PDFTextRun& model, std::int32_t left, std::int32_t top,
                                          std::int32_t right, std::int32_t bottom, std::int32_t baseline,
                                          std::int32_t size, bool flowing)
{
    std::unique_ptr<PDFObject> copy = model.Clone();
    if (copy == nullptr || copy->GetType() != kPDFTextRun) {
        return nullptr;
    }
    std::unique_ptr<PDFTextRun> run(static_cast<PDFTextRun*>(copy.release()));
    run->text.clear();
    run->anchoredObjects.clear();
    run->originX = left;
    run->originY = baseline;
    run->quad = {TwipsPoint{left, bottom}, TwipsPoint{right, bottom}, TwipsPoint{right, top}, TwipsPoint{left, top}};
    run->metricsQuad = {TwipsPoint{left, baseline}, TwipsPoint{left, baseline}, TwipsPoint{left, baseline},
                        TwipsPoint{left, baseline}};
    run->hasMetricsQuad = 1;
    run->metricsBox = {left, bottom, right, top};
    run->hasMetricsBox = 1;
    run->size = size;
    run->horizontalFontSize = run->fontSize;
    run->horizontalScaling = kFullScaling;
    run->direction = kTextHorizontal;
    run->rotation = 0;
    run->extraSpacing = 0;
    run->unmapped = 0;
    run->UpdateBounds();
    FLOWING_LINE_DESC* d = run->MakeLineDesc(flowing);
    if (d == nullptr) {
        return nullptr;
    }
    d->left = left;
    d->right = right;
    d->top = d->innerTop = top;
    d->bottom = d->innerBottom = bottom;
    d->baseline = baseline;
    d->lineSpacing = bottom - top;
    d->referenceY = top + (bottom - top) * 4 / 5;
    d->spaceAfter = 0;
    return run;
}

namespace {

// What DropEmptyRunsIn did: whether it dropped a run, and whether the domain's bounds are as
// UpdateBounds would make them from its content now.
struct DropResult {
    bool dropped = false;
    bool boundsCurrent = false;
};

// DropEmptyRuns; boundsCurrent when the caller has just updated the domain's bounds with
// nothing changed since. The update depends only on the content, whose box dropping nothing
// leaves as it is (Compact removes only what the box skips), so it is not made again then.
DropResult DropEmptyRunsIn(PDFObjectDomain& domain, bool boundsCurrent)
{
    if (!domain.HasLineDescs()) {
        return {false, boundsCurrent};
    }
    bool dropped = false;
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (IsLive(o) && o->GetType() == kPDFTextRun && o->prev == nullptr &&
            static_cast<PDFTextRun*>(o)->text.empty()) {
            o->SetDeleted();
            dropped = true;
        }
    }
    domain.Compact();
    if (dropped || !boundsCurrent) {
        domain.UpdateBounds(true);
    }
    return {dropped, true};
}

}  // namespace

bool DropEmptyRuns(PDFObjectDomain& domain) { return DropEmptyRunsIn(domain, false).dropped; }

namespace {

// CreateFlowingLines; treeSorted when the domain's whole tree was sorted with nothing in it
// changed since: a tree the sort left settled stays as it is, so it is sorted again only
// when it lost empty runs or was not settled, and without its settled sub-domains.
// boundsCurrent as for DropEmptyRunsIn. True when the domain's bounds are still current at
// the end: no line was touched (the sorts only reorder and drop what the box skips).
bool CreateFlowingLinesIn(PDFObjectDomain& domain, const TwipsRect& area, bool treeSorted, bool boundsCurrent)
{
    const bool flowing = domain.IsFlowingOutput();
    const DropResult drop = DropEmptyRunsIn(domain, boundsCurrent);
    if (!treeSorted) {
        domain.SortReadingOrder();
    } else if (drop.dropped || !domain.IsSortSettled()) {
        SortOwnReadingOrder(domain);
    }

    std::vector<Line> lines;
    bool touched = false;  // a head's line descriptor made again
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (!IsLive(o) || o->GetType() != kPDFTextRun || o->prev != nullptr) {
            continue;
        }
        auto* head = static_cast<PDFTextRun*>(o);
        if (head->IsTextShape()) {
            continue;
        }
        touched = true;
        FLOWING_LINE_DESC* d = head->MakeLineDesc(flowing);
        if (d == nullptr) {
            continue;
        }
        ClampIntoArea(*d, area);
        lines.push_back({head, d});
    }
    if (lines.empty()) {
        return drop.boundsCurrent && !touched;
    }
    lines.back().d->join = 1;
    std::vector<FLOWING_LINE_DESC*> descs;
    descs.reserve(lines.size());
    for (const Line& line : lines) {
        descs.push_back(line.d);
    }
    FitTallNeighbours(descs);
    ShareLineOverlaps(descs);
    ShrinkLineOverlaps(descs);
    RegrowLines(descs, area);
    CloseLineGaps(descs);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        FLOWING_LINE_DESC& d = *lines[i].d;
        d.spaceAfter = i + 1 < lines.size() ? lines[i + 1].d->top - d.bottom : 0;
        d.lineSpacing = d.bottom - d.top;
        d.referenceY = d.top + d.lineSpacing * 4 / 5;
    }

    // Empty anchor lines keep vertical white space in the flow.
    {
        const Line& first = lines.front();
        const AnchorPitch p = PitchOf(first);
        const std::int32_t gap = first.d->top - area.top;
        if (gap > 0) {
            const std::int32_t n = gap / p.pitch;
            AddAnchorLines(domain, first, p, area.left, first.d->top - n * p.pitch, n, flowing);
        }
    }
    for (const Line& line : lines) {
        const AnchorPitch p = PitchOf(line);
        FLOWING_LINE_DESC& d = *line.d;
        if (d.spaceAfter <= 0) {
            continue;
        }
        const std::int32_t n = d.spaceAfter / p.pitch;
        d.spaceAfter %= p.pitch;
        const std::int32_t placed = AddAnchorLines(domain, line, p, area.left, d.bottom + d.spaceAfter, n, flowing);
        d.spaceAfter += (n - placed) * p.pitch;
    }
    return false;
}

// BuildFlowingLines; sorted when the domain's whole tree was sorted with nothing in it changed
// since. A domain's lines change only its own list, so once its tree is sorted for them, each
// sub-domain below it is still as that sort left it when its own turn comes.
void BuildFlowingLinesIn(PDFObjectDomain& domain, bool ownArea, bool build, const TwipsRect* area, bool sorted)
{
    TwipsRect own{};
    bool boundsCurrent = false;  // the domain's bounds as UpdateBounds would make them now
    if (ownArea) {
        if (domain.IsFramed()) {
            if (domain.HasLineDescs()) {
                return;
            }
            own = GetInnerBox(domain);
        } else {
            domain.UpdateBounds(true);
            boundsCurrent = true;
            own = GetObjectRect(domain);
        }
        area = &own;
    } else if (build && area == nullptr) {
        return;
    }
    if (build) {
        boundsCurrent = CreateFlowingLinesIn(domain, *area, sorted, boundsCurrent);
        SortOwnReadingOrder(domain);
        if (!boundsCurrent) {
            domain.UpdateBounds(true);
        }
    }
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (IsLive(o) && o->GetType() == kPDFTable) {
            static_cast<PDFTable*>(o)->BuildCellFlowingLines(false, true);
            continue;
        }
        if (!IsLive(o) || o->prev != nullptr || o->GetType() != kPDFObjectDomain) {
            continue;
        }
        auto& sub = *static_cast<PDFObjectDomain*>(o);
        const bool subSorted = sorted || build;
        if (sub.IsMainColumn()) {
            BuildFlowingLinesIn(sub, false, true, area, subSorted);
        } else if (IsTextColumn(sub)) {
            BuildFlowingLinesIn(sub, true, true, nullptr, subSorted);
        } else {
            BuildFlowingLinesIn(sub, false, false, area, subSorted);
        }
    }
}

}  // namespace

void CreateFlowingLines(PDFObjectDomain& domain, const TwipsRect& area)
{
    (void)CreateFlowingLinesIn(domain, area, false, false);
}

void BuildFlowingLines(PDFObjectDomain& domain, bool ownArea, bool build, const TwipsRect* area)
{
    BuildFlowingLinesIn(domain, ownArea, build, area, false);
}

void FitToLastLine(PDFObjectDomain& domain)
{
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (IsLive(o) && o->GetType() == kPDFObjectDomain) {
            FitToLastLine(*static_cast<PDFObjectDomain*>(o));
        }
    }
    domain.UpdateBounds(true);
    PDFTextRun* last = nullptr;
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (IsLive(o) && o->GetType() == kPDFTextRun && o->prev == nullptr) {
            last = static_cast<PDFTextRun*>(o);
        }
    }
    if (last == nullptr) {
        return;
    }
    std::int32_t y = last->originY, size = 0;
    if (!last->GetChainBaseline(&y, &size)) {
        y = last->originY;
    }
    TwipsRect g{};
    last->GetChainBounds(&g.left, &g.top, &g.right, &g.bottom, false);
    if (y - g.top > 0 && y - g.top < 4 * (g.bottom - y)) {
        g.top = 5 * y - 4 * g.bottom;
    }
    domain.quad = QuadFromRect(g);
    domain.PDFObject::UpdateBounds();
    domain.RemoveIfOffPage(domain.GetPageWidth(), domain.GetPageHeight());
    CreateFlowingLines(domain, GetObjectRect(domain));
}

}  // namespace layout
