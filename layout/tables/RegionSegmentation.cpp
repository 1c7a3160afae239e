// Cutting the page into candidate table regions along gaps between rulings that no
// perpendicular ruling crosses, in two levels (an XY cut).

#include "layout/tables/RulingSort.h"
#include "layout/tables/RulingTableDetector.h"

namespace layout {
namespace {

// Tops closer than this (twips) never have a row cut between them.
constexpr std::int32_t kRowCutGap = 8;
// Lefts closer than this (twips) never have a column cut between them.
constexpr std::int32_t kColumnCutGap = 15;

void AddUnique(std::vector<RulingLine>& cuts, RulingLine cut)
{
    for (const RulingLine& c : cuts) {
        if (c.top == cut.top && c.left == cut.left && c.right == cut.right && c.bottom == cut.bottom) {
            return;
        }
    }
    cuts.push_back(std::move(cut));
}

}  // namespace

// Keeps the order of the set, which the cut search relies on when it pairs neighbours.
std::vector<RulingLine> RulingTableDetector::RulingsStrictlyInside(const Rulings& set, const RulingBox& box) const
{
    std::vector<RulingLine> inside;
    for (const RulingLine& l : set) {
        if (StrictlyInside(l, box)) {
            inside.push_back(l);
        }
    }
    return inside;
}

// Tries a cut halfway between each two neighbouring horizontals: a bottom at 1015 and a next top
// at 1215 give 1115. A box without both kinds of ruling strictly inside gets none.
std::vector<RulingLine> RulingTableDetector::FindHorizontalCuts(const RulingBox& box) const
{
    std::vector<RulingLine> cuts;
    const std::vector<RulingLine> h = RulingsStrictlyInside(m_horizontals, box);
    if (h.empty() || RulingsStrictlyInside(m_verticals, box).empty()) {
        return cuts;
    }
    for (std::size_t k = 0; k + 1 < h.size(); ++k) {
        const RulingLine& a = h[k];
        const RulingLine& b = h[k + 1];
        if (b.top - a.top <= kRowCutGap) {
            continue;
        }
        const std::int32_t y = (b.top + a.bottom) / 2;
        // Goes through all of m_verticals, not just those strictly inside, so one that runs out
        // through the box's top or bottom also blocks the cut. Touching y is enough.
        const bool blocked = std::any_of(m_verticals.begin(), m_verticals.end(), [&](const RulingLine& v) {
            return v.left >= box.left && v.right <= box.right && v.top <= y && y <= v.bottom && v.left >= 0 &&
                   v.right > 0;
        });
        if (!blocked && box.top < y && y < box.bottom && y != a.top && b.top != a.top) {
            RulingLine cut;
            // A cut has no thickness and spans the box, so that SplitByCuts can use its ends as
            // strip corners.
            cut.top = cut.bottom = y;
            cut.left = box.left;
            cut.right = box.right;
            AddUnique(cuts, std::move(cut));
        }
    }
    return cuts;
}

std::vector<RulingLine> RulingTableDetector::FindVerticalCuts(const RulingBox& box) const
{
    std::vector<RulingLine> cuts;
    std::vector<const RulingLine*> v;
    for (const RulingLine& l : m_verticals) {
        // Only the vertical range is tested, so rulings to the left or right of the box can be
        // among these; the check of x against the box's sides further down throws out cuts that
        // fall outside.
        if (box.top < l.top && l.bottom < box.bottom) {
            v.push_back(&l);
        }
    }
    const std::vector<RulingLine> h = RulingsStrictlyInside(m_horizontals, box);
    if (v.empty() || h.empty()) {
        return cuts;
    }
    for (std::size_t k = 0; k + 1 < v.size(); ++k) {
        const RulingLine& a = *v[k];
        const RulingLine& b = *v[k + 1];
        const std::int32_t x = (b.left + a.right) / 2;
        // A gap from 2010 to 2400 gives x = 2205, and a horizontal from 1900 to 2300 blocks it.
        const bool blocked = std::any_of(h.begin(), h.end(), [&](const RulingLine& l) {
            return l.top >= box.top && l.bottom <= box.bottom && l.left <= x && x <= l.right;
        });
        if (!blocked && box.left < x && x < box.right && x != a.left && b.left != a.left &&
            b.left - a.left > kColumnCutGap) {
            RulingLine cut;
            cut.left = cut.right = x;
            cut.top = box.top;
            cut.bottom = box.bottom;
            AddUnique(cuts, std::move(cut));
        }
    }
    return cuts;
}

// Each strip runs from the top left corner of one cut to the bottom right corner of the next,
// which works in both directions because cuts have no thickness. Cuts at y 1000 and 2000 in a box
// from 0 to 3000 give three strips. The cuts must share one direction and be in rising order; with
// none the result is empty, not the box.
std::vector<RulingBox> RulingTableDetector::SplitByCuts(const RulingBox& box, const std::vector<RulingLine>& cuts)
{
    std::vector<RulingBox> strips;
    auto use = [&strips](RulingBox b) {
        if (b.left < b.right && b.top < b.bottom) {
            strips.push_back(b);
        }
    };
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        if (i == 0) {
            // The initialisers run top, left, right, bottom.
            use({box.top, box.left, cuts[0].right, cuts[0].bottom});
        } else {
            use({cuts[i - 1].top, cuts[i - 1].left, cuts[i].right, cuts[i].bottom});
        }
    }
    if (!cuts.empty()) {
        use({cuts.back().top, cuts.back().left, box.right, box.bottom});
    }
    return strips;
}

// Cuts the page, then each strip once more, and goes no deeper. rowsFirst sets the direction tried
// first at both levels; the other is tried only if that one finds no cut.
std::vector<RulingTableDetector::Region> RulingTableDetector::Segment(const RulingBox& pageBox, bool rowsFirst)
{
    auto cut = [&](const RulingBox& box) {
        std::vector<RulingLine> cuts = rowsFirst ? FindHorizontalCuts(box) : FindVerticalCuts(box);
        if (cuts.empty()) {
            cuts = rowsFirst ? FindVerticalCuts(box) : FindHorizontalCuts(box);
        }
        return cuts;
    };
    std::vector<RulingBox> work{pageBox};
    const std::vector<RulingLine> level0 = cut(pageBox);
    if (!level0.empty()) {
        work = SplitByCuts(pageBox, level0);
    }
    std::vector<RulingBox> candidates;
    for (const RulingBox& box : work) {
        const std::vector<RulingLine> cuts = cut(box);
        if (cuts.empty()) {
            candidates.push_back(box);
        } else {
            for (const RulingBox& strip : SplitByCuts(box, cuts)) {
                candidates.push_back(strip);
            }
        }
    }
    std::vector<Region> regions;
    for (const RulingBox& box : candidates) {
        if (box.right - box.left <= 1) {
            continue;
        }
        Region region{box, RulingsStrictlyInside(m_horizontals, box), RulingsStrictlyInside(m_verticals, box)};
        // A region needs two rulings each way, the least that can enclose a cell. The ids of
        // rulings in a poorer one are appended to m_droppedIds, which is not cleared here.
        if (region.horizontals.size() >= 2 && region.verticals.size() >= 2) {
            regions.push_back(std::move(region));
        } else {
            for (const auto* set : {&region.horizontals, &region.verticals}) {
                for (const RulingLine& l : *set) {
                    m_droppedIds.insert(m_droppedIds.end(), l.ids.begin(), l.ids.end());
                }
            }
        }
    }
    return regions;
}

}  // namespace layout
