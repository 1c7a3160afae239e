/*
 * Gathers the upright bounds of a page's stroked rectangles into a list, which both queries then
 * scan with one shared containment test, without going back to the page.
 */
#include "layout/domains/OutlinedBoxes.h"

#include "layout/domains/PDFObjectDomain.h"
#include "layout/tables/HVLine.h"
#include "pdfmodel/objects/PDFShape.h"

#include <algorithm>
#include <cstdint>

namespace layout {
namespace {

// A block lies in a box when its box reaches at most this far (twips) past the outline:
// glyph boxes stand a little proud of the ink they hold.
constexpr std::int32_t kInBoxSlack = 40;

bool InBox(const TwipsRect& box, const TwipsRect& r)
{
    // Widened to 64 bits so that adding the slack cannot overflow near the coordinate limits. The
    // limit is inclusive: for a box starting at 1000, a block starting at 960 is in, one at 959 is
    // not.
    return std::int64_t{r.left} >= std::int64_t{box.left} - kInBoxSlack &&
           std::int64_t{r.top} >= std::int64_t{box.top} - kInBoxSlack &&
           std::int64_t{r.right} <= std::int64_t{box.right} + kInBoxSlack &&
           std::int64_t{r.bottom} <= std::int64_t{box.bottom} + kInBoxSlack;
}

}  // namespace

std::vector<TwipsRect> OutlinedBoxes(const PDFObjectDomain& page)
{
    std::vector<TwipsRect> boxes;
    for (int i = 0; i < page.GetCount(); ++i) {
        const PDFObject* o = page.GetObject(i);
        // The type test must precede the cast to PDFShape below.
        if (!IsLive(o) || o->GetType() != kPDFShape || !o->IsStroked()) {
            continue;
        }
        Quad quad{};
        if (!static_cast<const PDFShape*>(o)->GetRectangle(&quad, true)) {
            continue;
        }
        // Grown corner by corner, so the order of the quad's points does not matter.
        TwipsRect box = TwipsRect::Empty();
        for (const TwipsPoint& p : quad) {
            box.Include(p);
        }
        // Both sides must exceed the limit, so a long thin rule is left out.
        if (box.right - box.left > kMaxRulingThickness && box.bottom - box.top > kMaxRulingThickness) {
            boxes.push_back(box);
        }
    }
    return boxes;
}

bool InAnyBox(const std::vector<TwipsRect>& boxes, const TwipsRect& block)
{
    return std::any_of(boxes.begin(), boxes.end(), [&](const TwipsRect& box) { return InBox(box, block); });
}

bool PartedByBox(const std::vector<TwipsRect>& boxes, const TwipsRect& a, const TwipsRect& b)
{
    // Tested box by box: two blocks sharing an outer box are still parted by an inner one holding
    // just one of them.
    return std::any_of(boxes.begin(), boxes.end(),
                       [&](const TwipsRect& box) { return InBox(box, a) != InBox(box, b); });
}

}  // namespace layout
