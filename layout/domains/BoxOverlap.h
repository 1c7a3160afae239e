#pragma once

// The overlap rule the layout passes share: identical boxes overlap; otherwise a side of
// zero width or height is widened by one twip and the boxes must overlap strictly. An
// inverted box (right < left or bottom < top) overlaps nothing.

#include "pdfmodel/objects/QuadGeometry.h"
#include "pdfmodel/objects/Twips.h"

#include <algorithm>
#include <optional>

namespace layout {

// The box with a side of zero extent widened by one twip.
constexpr TwipsRect WidenFlatSides(TwipsRect r)
{
    if (r.right == r.left) {
        ++r.right;
    }
    if (r.bottom == r.top) {
        ++r.bottom;
    }
    return r;
}

constexpr bool BoxesOverlap(const TwipsRect& a, const TwipsRect& b)
{
    if (a.IsEmpty() || b.IsEmpty()) {
        return false;
    }
    if (a == b) {
        return true;
    }
    const TwipsRect wa = WidenFlatSides(a);
    const TwipsRect wb = WidenFlatSides(b);
    return wa.left < wb.right && wb.left < wa.right && wa.top < wb.bottom && wb.top < wa.bottom;
}

// The intersection of the widened boxes; none when either is inverted or they do not
// overlap.
inline std::optional<TwipsRect> IntersectBoxes(const TwipsRect& a, const TwipsRect& b)
{
    if (!BoxesOverlap(a, b)) {
        return std::nullopt;
    }
    const TwipsRect wa = WidenFlatSides(a);
    const TwipsRect wb = WidenFlatSides(b);
    return TwipsRect{std::max(wa.left, wb.left), std::max(wa.top, wb.top), std::min(wa.right, wb.right),
                     std::min(wa.bottom, wb.bottom)};
}

// Area of the widened box, for the share tests that divide by it.
inline double WidenedArea(const TwipsRect& r) { return GetRectArea(WidenFlatSides(r)); }

// Vertical extents overlap: max of the tops < min of the bottoms.
constexpr bool OverlapVertically(const TwipsRect& a, const TwipsRect& b)
{
    return std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

}  // namespace layout
