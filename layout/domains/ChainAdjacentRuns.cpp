#include "layout/domains/LineChaining.h"

#include "layout/domains/PDFObjectDomain.h"
#include "layout/domains/ReadingOrder.h"
#include "layout/domains/RunGeometry.h"

#include <algorithm>

namespace layout {

// Runs painted one after the other on exactly one baseline, the next starting within a
// tenth of the run's advance of where it ends, are one piece of a line. A gap of half a
// word space or more, the run's character spacing included, is a word space, however long
// the run before it: such runs are left to the line chaining, which puts a blank between
// them.
void ChainAdjacentRuns(PDFObjectDomain& domain, bool skipBlank)
{
    ChainAdjacentRuns(domain, skipBlank, CollectTextRuns(domain, DirectionOfOrder(kOrderZ), true));
}

void ChainAdjacentRuns(PDFObjectDomain& /*domain*/, bool skipBlank, const std::vector<PDFTextRun*>& all)
{
    // Only chain heads are looked at, and the one run linked here is the one in hand, so
    // the heads at the start are the runs the scan takes.
    const std::vector<PDFTextRun*> runs = SortChainHeads(all, kOrderZ);
    PDFTextRun* current = nullptr;
    for (PDFTextRun* b : runs) {
        if (!b->IsChainHead()) {
            continue;
        }
        if (current == nullptr) {
            current = b;
            continue;
        }
        PDFTextRun& t = *current->GetChainTail();
        const std::int32_t len = Len(t);
        const std::int32_t gap = Gap(t);
        if (b->zOrder == t.zOrder + 1 && b->direction == t.direction && (gap <= 0 || gap < (len - gap) / 2)) {
            const bool up = t.direction == kTextBottomToTop;
            const std::int32_t end = up ? t.originY - len : Along(t) + len;
            const std::int32_t along = Along(*b);
            // The free space after the glyph is the run's character spacing (inside its
            // length) and what lies beyond: spacing set as wide as a word space ("Cap &"
            // then "Small", the gap after "&" made by the spacing alone) is a word space.
            const std::int32_t free = gap + (up ? end - along : along - end);
            const std::int32_t wordGap = WordGap(t, *b);
            if (Across(*b) == Across(t) && along >= end - len / 10 && along < end + std::min(len / 10, wordGap) &&
                free < wordGap && (!skipBlank || (!t.IsBlank() && !b->IsBlank()))) {
                t.extraSpacing = free;
                t.LinkNext(b);
            }
        }
        current = b;
    }
}

}  // namespace layout
