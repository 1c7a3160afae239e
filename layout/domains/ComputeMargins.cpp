// The page margins: the space between the page edges and the content, at least the
// default margins the caller asks for.

#include "layout/domains/CleanUpPasses.h"

#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFDocumentContext.h"

#include <algorithm>

namespace layout {
namespace {

// Room kept below the last content line (twips) for its descenders.
constexpr std::int32_t kBottomAllowance = 20;

}  // namespace

int ComputeMargins(PDFObjectDomain& domain, const TwipsRect& page, TwipsRect* margins,
                   const TwipsRect* defaultMargins)
{
    TwipsRect c = TwipsRect::Empty();
    domain.GetContentBounds(true, &c, domain.GetDocumentKind() == kDocumentExcel);
    if (c.bottom != INT32_MIN) {
        c.bottom += kBottomAllowance;
    }
    if (defaultMargins != nullptr) {
        c.left = std::min(c.left, page.left + defaultMargins->left);
        c.right = std::max(c.right, page.right - defaultMargins->right);
        c.top = std::min(c.top, page.top + defaultMargins->top);
        c.bottom = std::max(c.bottom, page.bottom - defaultMargins->bottom);
    }
    c.left = std::clamp(c.left, page.left, std::max(page.left, page.right));
    c.right = std::clamp(c.right, page.left, std::max(page.left, page.right));
    c.top = std::clamp(c.top, page.top, std::max(page.top, page.bottom));
    c.bottom = std::clamp(c.bottom, page.top, std::max(page.top, page.bottom));
    if (c.right < c.left) {
        c.left = page.left;
        c.right = page.right;
    }
    if (c.bottom < c.top) {
        c.top = page.top;
        c.bottom = page.bottom;
    }
    if (margins != nullptr) {
        *margins = {c.left - page.left, c.top - page.top, page.right - c.right, page.bottom - c.bottom};
    }
    return domain.Compact();
}

}  // namespace layout
