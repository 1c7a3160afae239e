// Blanks lying on or inside other text of their baseline: a producer's positioning blank
// drawn over a word would otherwise become a doubled space.

#include "layout/domains/CleanUpPasses.h"

#include "layout/domains/BoxOverlap.h"
#include "layout/domains/PDFObjectDomain.h"
#include "layout/domains/ReadingOrder.h"
#include "pdfmodel/objects/PDFTextRun.h"

#include <algorithm>
#include <cstdint>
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
    // The runs sorted by baseline, then x (text shapes left out), where only the stretches
    // of baselines that carry a blank are looked at. The sort keeps every run of a baseline
    // together, so the runs of those baselines alone, sorted, are those stretches as the
    // sort of all runs gives them. A page without blanks (most typeset text positions its
    // words instead) has nothing to sort; where blanks are rare, the runs of the other
    // baselines are left out before the sort, and where they are common (a blank between
    // every two words) all are sorted, as leaving out a few costs more than sorting them.
    std::vector<PDFTextRun*> runs = CollectTextRuns(domain, DirectionOfOrder(kOrderBaselineX), true);
    std::vector<std::int32_t> blankLines;
    for (const PDFTextRun* run : runs) {
        if (run->IsBlank()) {
            blankLines.push_back(run->originY);
        }
    }
    if (blankLines.empty()) {
        domain.Compact();
        return true;
    }
    constexpr std::size_t kRareBlanks = 32;  // at most one run in this many
    if (blankLines.size() * kRareBlanks <= runs.size()) {
        std::sort(blankLines.begin(), blankLines.end());
        blankLines.erase(std::unique(blankLines.begin(), blankLines.end()), blankLines.end());
        std::erase_if(runs, [&blankLines](const PDFTextRun* r) {
            return !std::binary_search(blankLines.begin(), blankLines.end(), r->originY);
        });
    }
    runs = SortTextRuns(std::move(runs), kOrderBaselineX);
    const auto n = static_cast<std::ptrdiff_t>(runs.size());
    std::vector<TwipsRect> boxes(runs.size());
    for (std::size_t k = 0; k < runs.size(); ++k) {
        boxes[k] = GetQuadRect(runs[k]->quad);
    }
    // A run can cover a blank only when their sides meet or overlap across (r.left <=
    // s.right and r.right >= s.left, whatever the test that decides). Within each stretch
    // of one baseline, the greatest right side up to each run and the least left side
    // from it on tell where a search can find no such run any more and may stop.
    std::vector<std::int32_t> rightUpTo(runs.size());
    std::vector<std::int32_t> leftFrom(runs.size());
    for (std::ptrdiff_t k = 0; k < n; ++k) {
        const bool sameLine = k > 0 && runs[static_cast<std::size_t>(k - 1)]->originY == runs[static_cast<std::size_t>(k)]->originY;
        const std::int32_t right = boxes[static_cast<std::size_t>(k)].right;
        rightUpTo[static_cast<std::size_t>(k)] = sameLine ? std::max(rightUpTo[static_cast<std::size_t>(k - 1)], right) : right;
    }
    for (std::ptrdiff_t k = n - 1; k >= 0; --k) {
        const bool sameLine = k + 1 < n && runs[static_cast<std::size_t>(k + 1)]->originY == runs[static_cast<std::size_t>(k)]->originY;
        const std::int32_t left = boxes[static_cast<std::size_t>(k)].left;
        leftFrom[static_cast<std::size_t>(k)] = sameLine ? std::min(leftFrom[static_cast<std::size_t>(k + 1)], left) : left;
    }
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        PDFTextRun& s = *runs[static_cast<std::size_t>(i)];
        if (s.IsDeleted() || !s.IsBlank()) {
            continue;
        }
        const TwipsRect& boxS = boxes[static_cast<std::size_t>(i)];
        bool covered = false;
        for (const int step : {-1, 1}) {
            for (std::ptrdiff_t k = i + step; !covered && k >= 0 && k < n; k += step) {
                const auto at = static_cast<std::size_t>(k);
                const PDFTextRun& r = *runs[at];
                if (r.originY != s.originY || (step < 0 ? rightUpTo[at] < boxS.left : leftFrom[at] > boxS.right)) {
                    break;
                }
                covered = !r.IsDeleted() && BlankCovers(boxS, boxes[at]);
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
