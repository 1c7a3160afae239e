// The gap after the last run of a line belongs to no word: it is taken off the run's
// glyph box so that the line ends where its text ends.

#include "layout/domains/CleanUpPasses.h"

#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFTextRun.h"

namespace layout {

void TrimTrailingSpacing(PDFObjectDomain& domain)
{
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (!IsLive(o)) {
            continue;
        }
        if (o->GetType() == kPDFObjectDomain) {
            TrimTrailingSpacing(*static_cast<PDFObjectDomain*>(o));
            continue;
        }
        if (o->GetType() != kPDFTextRun || o->prev != nullptr) {
            continue;
        }
        auto* head = static_cast<PDFTextRun*>(o);
        if (head->direction != kTextHorizontal) {
            continue;
        }
        PDFTextRun* tail = head->GetChainTail();
        const std::int32_t gap = tail->extraSpacing;
        const std::int32_t glyphWidth = (tail->quad[1].x - tail->quad[0].x) - gap;
        if (gap <= 0 || glyphWidth <= 0) {
            continue;
        }
        tail->extraSpacing = 0;
        tail->quad[1].x -= gap;
        tail->quad[2].x = tail->quad[3].x + glyphWidth;
        tail->UpdateMetricsBox();
    }
}

}  // namespace layout
