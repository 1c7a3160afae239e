// Objects outside the page, or showing only a sliver of themselves on it, are dropped.

#include "layout/domains/CleanUpPasses.h"

#include "layout/domains/BoxOverlap.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFTextRun.h"

namespace layout {
namespace {

// An object keeps its place when this share of its box is on the page...
constexpr double kMinShareOfObject = 0.2;
// ...or when its visible part is at least this share of the page.
constexpr double kMinShareOfPage = 0.002;

}  // namespace

int ClipToPage(PDFObjectDomain& domain, const TwipsRect& page)
{
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (!IsLive(o)) {
            continue;
        }
        TwipsRect box;
        if (o->GetType() == kPDFTextRun) {
            const auto* run = static_cast<const PDFTextRun*>(o);
            if (run->text.empty()) {
                continue;
            }
            box = run->GetMetricsOrGlyphBounds();
        } else {
            box = GetQuadRect(o->quad);
        }
        // Nearly every object lies wholly on the page: a box with width and height inside it
        // is its own visible part, a share of one, and stays without the measuring below.
        // A flat box is left to the measuring, which widens it by a twip first.
        if (box.left < box.right && box.top < box.bottom && box.left >= page.left && box.right <= page.right &&
            box.top >= page.top && box.bottom <= page.bottom) {
            continue;
        }
        const auto visible = IntersectBoxes(box, page);
        if (!visible) {
            o->SetDeleted();
            continue;
        }
        const double area = GetRectArea(*visible);
        if (area / WidenedArea(box) >= kMinShareOfObject || area / WidenedArea(page) >= kMinShareOfPage) {
            continue;
        }
        o->SetDeleted();
    }
    return domain.Compact();
}

}  // namespace layout
