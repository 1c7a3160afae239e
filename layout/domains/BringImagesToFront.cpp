// Images of a table cell float in front of the text: they are painted after everything
// else and read after every object that does not float.

#include "layout/domains/CleanUpPasses.h"

#include "layout/domains/PDFObjectDomain.h"

namespace layout {
namespace {

// Raise in z-order that puts a floating image after every object of its page.
constexpr std::int32_t kFrontZOrderRaise = 1'000'000;

}  // namespace

void BringImagesToFront(PDFObjectDomain& domain)
{
    // Every image without the flag is selected; what the cell analysis relies on is only
    // the flag and the raised z-order.
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (IsLive(o) && o->GetType() == kPDFImage && o->aboveText == 0) {
            o->aboveText = 1;
            o->zOrder += kFrontZOrderRaise;
        }
    }
}

}  // namespace layout
