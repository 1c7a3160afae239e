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
    KeptTextRunOrder xOrder;
    MergeBaselineRuns(domain, excelCells, xOrder);
}

void MergeBaselineRuns(PDFObjectDomain& domain, bool excelCells, KeptTextRunOrder& xOrder)
{
    if (domain.GetDocumentKind() == kDocumentExcel && !excelCells) {
        return;
    }
    std::vector<PDFTextRun*> runs = CollectTextRuns(domain, DirectionOfOrder(kOrderXY), true);
    // The scan links and counts only from heads; the other runs are only counted as
    // checks. Each round but the last links a head onto a chain, so with h heads there are
    // at most h rounds of at most h * (n - 1) checks. When that cannot pass the bound, the
    // count never stops the scan, and the heads alone give the same links.
    const auto n = static_cast<std::int64_t>(runs.size());
    const auto h = static_cast<std::int64_t>(
        std::count_if(runs.begin(), runs.end(), [](const PDFTextRun* r) { return r->IsChainHead(); }));
    if (n <= 1 || h == 0 || h <= kMaxPairChecks / (n - 1) / h) {
        runs = SortChainHeads(runs, kOrderXY);
    } else {
        runs = SortTextRuns(std::move(runs), kOrderXY, xOrder);
    }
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
            std::size_t passed = i;  // the last position counted
            for (std::size_t h = firstAfter; h < heads.size(); ++h) {
                const std::size_t j = heads[h];
                if (!CountPairChecks(checks, passed, j)) {
                    return;
                }
                passed = j;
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
            if (passed + 1 < runs.size() && !CountPairChecks(checks, passed, runs.size() - 1)) {
                return;
            }
        }
    }
}

}  // namespace layout
