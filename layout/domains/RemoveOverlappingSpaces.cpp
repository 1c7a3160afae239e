// Blanks lying on or inside other text of their baseline: a producer's positioning blank
// drawn over a word would otherwise become a doubled space.

#include "layout/domains/CleanUpPasses.h"

#include "layout/domains/BoxOverlap.h"
#include "layout/domains/PDFObjectDomain.h"
#include "layout/domains/ReadingOrder.h"
#include "pdfmodel/objects/PDFTextRun.h"

#include <vector>

namespace layout {
namespace {

// A blank goes when its overlap with a run reaches this share of either box.
constexpr double kOverlapShare = 0.75;

bool Contains(const TwipsRect& outer, const TwipsRect& inner)
{
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
           inner.bottom <= outer.bottom;
}

bool BlankCovers(const TwipsRect& s, const TwipsRect& r)
{
    if (s.IsEmpty() || r.IsEmpty()) {
        return false;
    }
    if (Contains(s, r) || Contains(r, s)) {
        return true;
    }
    const auto common = IntersectBoxes(s, r);
    if (!common) {
        return false;
    }
    const double area = GetRectArea(*common);
    return area >= kOverlapShare * WidenedArea(r) || area >= kOverlapShare * WidenedArea(s);
}

}  // namespace

bool RemoveOverlappingSpaces(PDFObjectDomain& domain)
{
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (IsLive(o) && o->GetType() == kPDFObjectDomain) {
            RemoveOverlappingSpaces(*static_cast<PDFObjectDomain*>(o));
        }
    }
    std::vector<PDFTextRun*> runs;
    for (PDFTextRun* run : GetSortedTextRuns(domain, kOrderBaselineX)) {
        if (!run->IsTextShape()) {
            runs.push_back(run);
        }
    }
    const auto n = static_cast<std::ptrdiff_t>(runs.size());
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        PDFTextRun& s = *runs[static_cast<std::size_t>(i)];
        if (s.IsDeleted() || !s.IsBlank()) {
            continue;
        }
        const TwipsRect boxS = GetQuadRect(s.quad);
        bool covered = false;
        for (const int step : {-1, 1}) {
            for (std::ptrdiff_t k = i + step; !covered && k >= 0 && k < n; k += step) {
                const PDFTextRun& r = *runs[static_cast<std::size_t>(k)];
                if (r.originY != s.originY) {
                    break;
                }
                covered = !r.IsDeleted() && BlankCovers(boxS, GetQuadRect(r.quad));
            }
        }
        if (covered) {
            s.SetDeleted();
        }
    }
    domain.Compact();
    return true;
}

}  // namespace layout
