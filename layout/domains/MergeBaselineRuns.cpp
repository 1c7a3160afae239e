#include "layout/domains/LineChaining.h"

#include "layout/domains/ChainHeads.h"
#include "layout/domains/PDFObjectDomain.h"
#include "layout/domains/ReadingOrder.h"
#include "layout/domains/RunGeometry.h"
#include "pdfmodel/objects/PDFDocumentContext.h"

#include <algorithm>
#include <cstdlib>

namespace layout {

// Within one domain, every chain that continues a line on the same baseline joins the
// first chain before it, however wide the gap between them.
void MergeBaselineRuns(PDFObjectDomain& domain, bool excelCells)
{
    if (domain.GetDocumentKind() == kDocumentExcel && !excelCells) {
        return;
    }
    MergeBaselineRuns(domain, excelCells, CollectTextRuns(domain, DirectionOfOrder(kOrderXY), true));
}

void MergeBaselineRuns(PDFObjectDomain& domain, bool excelCells, const std::vector<PDFTextRun*>& all)
{
    if (domain.GetDocumentKind() == kDocumentExcel && !excelCells) {
        return;
    }
    // The scan links and counts only from heads; the other runs are only counted as
    // checks. Each round but the last links a head onto a chain, so with h heads there are
    // at most h rounds of at most h * (n - 1) checks. When that cannot pass the bound, the
    // count never stops the scan, and the heads alone give the same links. Otherwise each
    // head carries its place among all runs, which the count goes by.
    const auto n = static_cast<std::int64_t>(all.size());
    const auto h = static_cast<std::int64_t>(
        std::count_if(all.begin(), all.end(), [](const PDFTextRun* r) { return r->IsChainHead(); }));
    PlacedHeads placed;
    if (n <= 1 || h == 0 || h <= kMaxPairChecks / (n - 1) / h) {
        placed.heads = SortChainHeads(all, kOrderXY);
        placed.places.resize(placed.heads.size());
        for (std::size_t k = 0; k < placed.places.size(); ++k) {
            placed.places[k] = k;
        }
        placed.total = placed.heads.size();
    } else {
        placed = SortChainHeadsPlaced(all, kOrderXY);
    }
    const std::vector<PDFTextRun*>& runs = placed.heads;
    const std::vector<std::size_t>& places = placed.places;
    std::int64_t checks = 0;
    for (bool linked = true; linked;) {
        linked = false;
        const std::vector<std::size_t> heads = ChainHeadPositions(runs);
        std::size_t firstAfter = 0;  // the first of heads after i
        for (std::size_t i = 0; i < runs.size(); ++i) {
            while (firstAfter < heads.size() && heads[firstAfter] <= i) {
                ++firstAfter;
            }
            PDFTextRun* s = runs[i];
            if (!s->IsChainHead()) {
                continue;
            }
            PDFTextRun* tail = s->GetChainTail();
            std::size_t passed = places[i];  // the last place counted
            for (std::size_t h = firstAfter; h < heads.size(); ++h) {
                const std::size_t j = heads[h];
                if (!CountPairChecks(checks, passed, places[j])) {
                    return;
                }
                passed = places[j];
                PDFTextRun* p = runs[j];
                if (!p->IsChainHead()) {
                    continue;
                }
                PDFTextRun& t = *tail;
                const std::int32_t free = p->originX - (t.originX + Len(t) - Gap(t));
                if (free < t.spaceWidth / 2 || std::abs(t.originY - p->originY) > kMergeBaselineTolerance) {
                    continue;
                }
                if (t.LastChar() == u' ') {
                    t.extraSpacing = free;
                    t.LinkNext(p);
                    tail = p->GetChainTail();
                    linked = true;
                    continue;
                }
                std::unique_ptr<PDFTextRun> blank = t.InsertSpaceBetween(p);
                if (blank == nullptr) {
                    continue;
                }
                if (!domain.AddObject(std::move(blank))) {
                    t.LinkNext(p);  // the blank is gone; keep the line joined without it
                }
                tail = p->GetChainTail();
                linked = true;
            }
            // The runs after the last head were looked at as well.
            if (passed + 1 < placed.total && !CountPairChecks(checks, passed, placed.total - 1)) {
                return;
            }
        }
    }
}

}  // namespace layout
