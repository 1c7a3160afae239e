#include "layout/domains/LineChaining.h"

#include "layout/domains/PDFObjectDomain.h"
#include "layout/domains/RunGeometry.h"

namespace layout {

// A chain is cut where the free space after a run exceeds half of its own glyph advance;
// elsewhere the free space becomes the run's gap.
void SplitChainsAtWideGaps(PDFObjectDomain& domain)
{
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (!IsLive(o) || o->GetType() != kPDFTextRun) {
            continue;
        }
        auto& t = *static_cast<PDFTextRun*>(o);
        PDFTextRun* n = t.NextRun();
        if (n == nullptr) {
            continue;
        }
        const std::int32_t len = Len(t);
        const std::int32_t gap = Gap(t);
        const std::int32_t free = t.direction == kTextBottomToTop ? n->originY - t.originY + len + gap
                                                                  : Along(*n) - (Along(t) + len - gap);
        if (free > (len - gap) / 2) {
            t.UnlinkNext();
        } else {
            t.extraSpacing = free;
        }
    }
}

}  // namespace layout
