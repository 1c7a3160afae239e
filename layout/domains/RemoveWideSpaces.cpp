// A single blank standing for a tab-like gap wider than three spaces is dropped: the gap
// itself stays as distance between the words on each side.

#include "layout/domains/CleanUpPasses.h"

#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFTextRun.h"

namespace layout {
namespace {

// A blank whose extra spacing exceeds this many space widths is a gap, not a space.
constexpr std::int32_t kWideSpaceFactor = 3;

}  // namespace

int RemoveWideSpaces(PDFObjectDomain& domain)
{
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (!IsLive(o) || o->GetType() != kPDFTextRun) {
            continue;
        }
        auto* run = static_cast<PDFTextRun*>(o);
        if (run->text == u" " && run->unmapped == 0 && run->extraSpacing > kWideSpaceFactor * run->spaceWidth) {
            run->SetDeleted();
        }
    }
    return domain.Compact();
}

}  // namespace layout
