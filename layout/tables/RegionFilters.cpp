// Per-region judgement and repair of the rulings before the grid is built: rulings that
// cannot belong to the table go, pieces that belong together join, missing outer borders
// are supplied.

#include "layout/tables/RulingSort.h"
#include "layout/tables/RulingTableDetector.h"

#include <cstdlib>

namespace layout {
namespace {

// Smallest average row and column spacing (twips) of a table region.
constexpr double kMinRowSpacing = 170.0;
constexpr double kMinColumnSpacing = 162.0;
// Outer rulings missing by more than this (twips) are supplied.
constexpr std::int32_t kFrameReach = 150;

struct Extent {
    std::int32_t left = -1;
    std::int32_t top = -1;
    std::int32_t right = -1;
    std::int32_t bottom = -1;
};

Extent ExtentOf(const std::vector<RulingLine>& set)
{
    Extent e;
    if (set.empty()) {
        return e;
    }
    // Seeded from the first ruling, since a minimum taken against the -1 defaults would stay at
    // -1.
    e = {set[0].left, set[0].top, set[0].right, set[0].bottom};
    for (const RulingLine& l : set) {
        e.left = std::min(e.left, l.left);
        e.top = std::min(e.top, l.top);
        e.right = std::max(e.right, l.right);
        e.bottom = std::max(e.bottom, l.bottom);
    }
    return e;
}

// Mind the argument order: top, left, right, bottom. The grey goes into all three colour channels,
// and no ids are set.
RulingLine MadeRuling(std::int32_t top, std::int32_t left, std::int32_t right, std::int32_t bottom, std::int32_t grey)
{
    RulingLine l;
    l.top = top;
    l.left = left;
    l.right = right;
    l.bottom = bottom;
    l.red = l.green = l.blue = grey;
    return l;
}

void Merge(RulingLine& q, const RulingLine& p)
{
    GrowToUnion(q, p);
    AppendIds(q, p);
}

}  // namespace

// Averages the steps between neighbours that exceed 40, so the set must be in order along the
// measured axis. Tops 0, 20, 300 and 600 leave steps of 280 and 300, hence 290. With no step left
// the answer is 0, which fails both spacing minimums.
double RulingTableDetector::AverageSpacing(const Rulings& set, bool rows)
{
    double sum = 0.0;
    int n = 0;
    for (std::size_t k = 0; k + 1 < set.size(); ++k) {
        const std::int32_t d = rows ? set[k + 1].top - set[k].top : set[k + 1].left - set[k].left;
        if (d > 40) {
            sum += d;
            ++n;
        }
    }
    return n == 0 ? 0.0 : sum / n;
}

// Joins broken rulings by comparing each piece with the last one kept, so pieces of one line must
// be neighbours in the set. The gap allowed is under twice the average thickness of the
// perpendicular rulings, measured before anything is joined.
void RulingTableDetector::BridgeGaps(Rulings& h, Rulings& v)
{
    const std::int32_t tH = AverageThickness(h, true);
    const std::int32_t tV = AverageThickness(v, false);
    auto bridge = [](Rulings& set, auto joins) {
        Rulings out;
        for (RulingLine& p : set) {
            if (!out.empty() && joins(out.back(), p)) {
                RulingLine& q = out.back();
                GrowToUnion(q, p);
                q.red = std::min(q.red, p.red);
                q.green = std::min(q.green, p.green);
                q.blue = std::min(q.blue, p.blue);
                AppendIds(q, p);
            } else {
                out.push_back(std::move(p));
            }
        }
        set = std::move(out);
    };
    // With tV at 15, a piece ending at 1000 joins one starting at 1029 but not one at 1030;
    // overlapping pieces join too.
    bridge(h, [tV](const RulingLine& q, const RulingLine& p) {
        return p.top == q.top && p.left - q.right < 2 * tV && q.left < p.left;
    });
    bridge(v, [tH](const RulingLine& q, const RulingLine& p) {
        return p.left == q.left && p.top - q.bottom < 2 * tH;
    });
}

// Thins out each region's rulings in place, bridges their gaps and then tests the average spacing.
// Regions that pass go to BuildRegionTables; the others leave a rejected record holding the
// rulings that remain.
void RulingTableDetector::ProcessRegions(std::vector<Region>& regions)
{
    for (Region& region : regions) {
        Rulings& h = region.horizontals;
        Rulings& v = region.verticals;
        // Drops horizontals that lie more than 10 above every vertical: with its bottom at 500, a
        // vertical starting at 510 or higher up keeps it. With no verticals all of them go.
        std::erase_if(h, [&v](const RulingLine& l) {
            return std::none_of(v.begin(), v.end(), [&l](const RulingLine& x) { return x.top <= l.bottom + 10; });
        });
        std::erase_if(v, [&h](const RulingLine& l) {
            return std::none_of(h.begin(), h.end(), [&l](const RulingLine& x) { return x.top - 10 < l.bottom; });
        });
        const double s = AverageSpacing(v, false);
        std::erase_if(h, [s](const RulingLine& l) { return l.Width() <= s * 0.5; });
        std::sort(h.begin(), h.end(), ByPosition);

        bool accepted = false;
        if (!h.empty() && !v.empty()) {
            BridgeGaps(h, v);
            // The second pass measures the thicknesses afresh on the joined rulings, so its limits
            // can differ from the first.
            BridgeGaps(h, v);
            accepted = AverageSpacing(h, true) >= kMinRowSpacing && AverageSpacing(v, false) >= kMinColumnSpacing;
        }
        if (accepted) {
            BuildRegionTables(region);
            continue;
        }
        DetectedTable record;
        record.status = kDetectedRegionRejected;
        record.regionBox = region.box;
        record.regionHorizontals = std::move(h);
        record.regionVerticals = std::move(v);
        m_results.push_back(std::move(record));
    }
}

// Folds overlapping rulings into one by comparing each with the last one kept, which grows as it
// absorbs others. The horizontals are used in the order given, which has to be top to bottom.
void RulingTableDetector::MergeOverlappingRulings(Rulings& h, Rulings& v)
{
    std::sort(v.begin(), v.end(), ByPosition);
    std::sort(v.begin(), v.end(), ByColumn);
    Rulings out;
    for (RulingLine& p : v) {
        if (out.empty()) {
            out.push_back(std::move(p));
            continue;
        }
        RulingLine& q = out.back();
        bool merge = false;
        if (p.left - q.left > 15) {
            merge = false;
        } else if (q.top == p.top && q.right == p.right) {
            merge = true;
        } else if (q.top < p.top && p.bottom < q.bottom) {
            merge = true;
        } else if (std::abs(q.left - p.left) >= 5 || std::abs(q.right - p.right) >= 5 ||
                   std::abs(p.bottom - q.top) >= 5) {
            // Here p must lie within q's width and start no more than 16 below q's bottom: with q
            // ending at 800, a p starting at 816 joins and one at 817 does not.
            merge = !(p.left < q.left || q.right < p.right || p.top - q.bottom > 16);
        } else {
            // Reached when the sides agree to within 5 and p ends within 5 of q's top, so p is the
            // piece just above.
            merge = true;
        }
        if (merge) {
            Merge(q, p);
        } else {
            out.push_back(std::move(p));
        }
    }
    v = std::move(out);

    Rulings hout;
    for (RulingLine& p : h) {
        if (hout.empty()) {
            hout.push_back(std::move(p));
            continue;
        }
        RulingLine& q = hout.back();
        if (p.top - q.top <= 40) {
            const bool covers = q.top >= p.top && q.left >= p.left && p.right >= q.right && p.bottom >= q.bottom;
            if (p.left == q.left || covers) {
                Merge(q, p);
                continue;
            }
        }
        // A ruling that did not merge must be at least 30 wide to stay; the first one is kept
        // without this test.
        if (p.Width() > 29) {
            hout.push_back(std::move(p));
        }
    }
    h = std::move(hout);
}

// Only with exactly two groups is v replaced; for any other count it is just sorted.
void RulingTableDetector::MergeVerticalColourGroups(const std::vector<ColourGroup>& groups, Rulings& v)
{
    if (groups.size() == 2) {
        const ColourGroup& a = groups[0];
        const ColourGroup& b = groups[1];
        const std::int32_t average = AverageThickness(a.members, false);
        Rulings merged = a.members;
        for (const RulingLine& l : b.members) {
            // With an average thickness of 15 in the first group, members of the second that are
            // over 180 wide and carry exactly one id are left out.
            if (!(l.Width() > 12 * average && l.ids.size() == 1)) {
                merged.push_back(l);
            }
        }
        v = std::move(merged);
        std::erase_if(v, [](const RulingLine& l) {
            // The height has to be at least 2.7 times the width: 20 wide and 50 high goes, 60 high
            // stays. The width test comes first and avoids a division by zero.
            return l.Width() <= 0 || static_cast<double>(l.Height()) / l.Width() < 2.7;
        });
    }
    std::sort(v.begin(), v.end(), ByPosition);
    std::sort(v.begin(), v.end(), ByColumn);
}

void RulingTableDetector::MergeStackedHorizontals(Rulings& h)
{
    Rulings out;
    for (RulingLine& s : h) {
        if (out.empty()) {
            out.push_back(std::move(s));
            continue;
        }
        RulingLine& q = out.back();
        // A continuing piece ends exactly where the kept one begins; a doubled one lies close to
        // its bottom edge with nearly the same ends.
        const bool continues = std::abs(s.top - q.top) <= 40 && std::abs(s.Height() - q.Height()) <= 2 &&
                               s.right == q.left;
        const bool doubled = std::abs(s.top - q.bottom) < 30 && std::abs(s.left - q.left) < 30 &&
                             std::abs(s.right - q.right) < 30;
        if (continues || doubled) {
            Merge(q, s);
        } else {
            out.push_back(std::move(s));
        }
    }
    h = std::move(out);
}

// Supplies an outer side where the perpendicular rulings reach more than 150 past it: verticals
// from 1000 with the first horizontal at 1200 get a white horizontal at 1000. The extents are
// taken again after an addition because the next side is drawn to them.
void RulingTableDetector::CompleteFrame(Rulings& h, Rulings& v, std::int32_t tH, std::int32_t tV)
{
    Extent eh = ExtentOf(h);
    Extent ev = ExtentOf(v);
    if (eh.top - ev.top > kFrameReach) {
        h.insert(h.begin(), MadeRuling(ev.top, eh.left, eh.right, ev.top + tH, 255));
        eh = ExtentOf(h);
    }
    if (ev.left - eh.left > kFrameReach) {
        v.insert(v.begin(), MadeRuling(eh.top, eh.left, eh.left + tV, ev.bottom, 255));
        ev = ExtentOf(v);
    }
    if (eh.right - ev.right > kFrameReach) {
        v.push_back(MadeRuling(eh.top, eh.right - tV, eh.right, ev.bottom, 255));
        ev = ExtentOf(v);
    }
    if (ev.bottom - eh.bottom > kFrameReach) {
        h.push_back(MadeRuling(ev.bottom - tH, eh.left, eh.right, ev.bottom, 255));
    }
}

// Expects h from top to bottom and v from left to right, so that front and back are the outer
// rulings. Only these are stretched: ends more than 100 apart both move to the outer one, as lefts
// 500 and 700 to 500.
void RulingTableDetector::AlignFrameEnds(Rulings& h, Rulings& v)
{
    if (h.empty() || v.empty()) {
        return;
    }
    const Extent eh = ExtentOf(h);
    const Extent ev = ExtentOf(v);
    RulingLine& h0 = h.front();
    RulingLine& hl = h.back();
    RulingLine& v0 = v.front();
    RulingLine& vl = v.back();
    if (eh.top - ev.top < kFrameReach) {
        if (std::abs(h0.left - hl.left) > 100) {
            h0.left = hl.left = std::min(h0.left, hl.left);
        }
        if (std::abs(h0.right - hl.right) > 100) {
            h0.right = hl.right = std::max(h0.right, hl.right);
        }
    }
    if (eh.right - ev.right < kFrameReach) {
        if (std::abs(v0.top - vl.top) > 100) {
            v0.top = vl.top = std::min(v0.top, vl.top);
        }
        if (std::abs(v0.bottom - vl.bottom) > 100) {
            v0.bottom = vl.bottom = std::max(v0.bottom, vl.bottom);
        }
    }
    if (std::abs(v0.top - ev.top) > kFrameReach) {
        v0.top = ev.top;
    }
    if (std::abs(vl.top - ev.top) > kFrameReach) {
        vl.top = ev.top;
    }
}

// Replaces two or more pieces along the left or right edge by one black ruling 10 wide over the
// full height, so pieces at 300 and 304 become one from 300 to 310. v must run from left to right,
// as an edge that needs no joining is taken from its front or back.
void RulingTableDetector::UnifyEdgeVerticals(Rulings&, Rulings& v)
{
    if (v.empty()) {
        return;
    }
    const Extent ev = ExtentOf(v);
    Rulings leftEdge;
    Rulings rightEdge;
    Rulings inner;
    for (const RulingLine& l : v) {
        if (std::abs(l.left - ev.left) <= 10) {
            leftEdge.push_back(l);
        } else if (std::abs(l.right - ev.right) <= 10) {
            rightEdge.push_back(l);
        } else {
            inner.push_back(l);
        }
    }
    if (leftEdge.size() <= 1 && rightEdge.size() <= 1) {
        return;
    }
    // A made edge carries the ids of the pieces it replaces, so that they go with the table.
    auto edge = [](const Rulings& pieces, RulingLine made) {
        for (const RulingLine& p : pieces) {
            AppendIdsUnique(made, p);
        }
        return made;
    };
    Rulings out;
    out.push_back(leftEdge.size() < 2 ? v.front()
                                      : edge(leftEdge, MadeRuling(ev.top, ev.left, ev.left + 10, ev.bottom, 0)));
    out.insert(out.end(), inner.begin(), inner.end());
    out.push_back(rightEdge.size() < 2 ? v.back()
                                       : edge(rightEdge, MadeRuling(ev.top, ev.right - 10, ev.right, ev.bottom, 0)));
    v = std::move(out);
}

}  // namespace layout
