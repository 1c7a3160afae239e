// Text insets of framed text boxes: the distance from the frame's inner box to its text,
// capped so that a box with little text in a large frame keeps a usable width.

#include "layout/domains/FlowingLines.h"

#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFDocumentContext.h"

#include <algorithm>

namespace layout {
namespace {

constexpr std::int32_t kMaxSidePadding = 144;      // twips, left and right
constexpr std::int32_t kMaxTopBottomPadding = 72;  // twips

}  // namespace

void ComputeFramePadding(PDFObjectDomain& domain)
{
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (IsLive(o) && o->GetType() == kPDFObjectDomain) {
            ComputeFramePadding(*static_cast<PDFObjectDomain*>(o));
        }
    }
    if (!domain.IsFramed()) {
        return;
    }
    const TwipsRect inner = GetInnerBox(domain);
    TwipsRect content = TwipsRect::Empty();
    domain.GetContentBounds(true, &content, domain.GetDocumentKind() == kDocumentExcel);
    if (content.left >= content.right) {
        return;
    }
    const auto cap = [](std::int32_t v, std::int32_t limit) { return std::clamp(v, 0, limit); };
    domain.SetPadding(cap(content.left - inner.left, kMaxSidePadding), cap(content.top - inner.top, kMaxTopBottomPadding),
                      cap(inner.right - content.right, kMaxSidePadding),
                      cap(inner.bottom - content.bottom, kMaxTopBottomPadding));
}

}  // namespace layout
