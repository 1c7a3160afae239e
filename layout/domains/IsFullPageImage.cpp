// Whether the page is one picture (a scanned page): the engine counts these for its
// scanned-document decision.

#include "layout/domains/CleanUpPasses.h"

#include "layout/domains/BoxOverlap.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFImage.h"
#include "pdfmodel/objects/PDF_IMAGE_DATA.h"

namespace layout {
namespace {

// Share of the page one image must cover to be a full-page picture.
constexpr double kFullPageShare = 0.8;

}  // namespace

bool IsFullPageImage(const PDFObjectDomain& domain, bool* greyImage, bool* emptyPage)
{
    bool grey = false;
    bool empty = false;
    const PDFImage* image = nullptr;
    int live = 0;
    bool result = true;
    for (int i = 0; i < domain.GetCount(); ++i) {
        const PDFObject* o = domain.GetObject(i);
        if (!IsLive(o)) {
            continue;
        }
        ++live;
        if (o->GetType() != kPDFImage) {
            result = false;
            break;
        }
        image = static_cast<const PDFImage*>(o);
    }
    if (live == 0) {
        empty = true;
        result = false;
    } else if (result && live > 1) {
        result = false;
    } else if (result) {
        const TwipsRect pageBox{0, 0, domain.GetPageWidth(), domain.GetPageHeight()};
        const auto covered = IntersectBoxes(GetQuadRect(image->quad), pageBox);
        result = covered.has_value() && GetRectArea(*covered) >= kFullPageShare * GetRectArea(pageBox);
        if (result && image->GetImageData() != nullptr) {
            grey = image->GetImageData()->isGray != 0;
        }
    }
    if (greyImage != nullptr) {
        *greyImage = grey;
    }
    if (emptyPage != nullptr) {
        *emptyPage = empty;
    }
    return result;
}

}  // namespace layout
