#include "layout/domains/LineChaining.h"

#include "layout/domains/PDFObjectDomain.h"
#include "layout/domains/RunGeometry.h"

#include <algorithm>

namespace layout {

// A chain is cut where the free space after a run exceeds half of its own glyph advance,
// or where it is a word space (half a blank or more between two letters: the word spaces
// of justified text set as gaps); the line chaining joins the pieces again through a
// blank. Elsewhere the free space becomes the run's gap.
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
        const bool wordSpace = !t.IsBlank() && !n->IsBlank() && free >= WordGap(t, *n);
        if (free > (len - gap) / 2 || wordSpace) {
            t.UnlinkNext();
        } else {
            t.extraSpacing = free;
        }
    }
}

}  // namespace layout
