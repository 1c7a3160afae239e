// Page-wide clean-up of the detector's rulings: which colours take part, horizontal,
// vertical and near-square records, noise filters and small positional snapping.

#include "layout/tables/RulingSort.h"
#include "layout/tables/RulingTableDetector.h"

#include <cstdlib>
#include <unordered_map>
#include <vector>

namespace layout {
namespace {

// Width and height closer than this (twips) make a near-square record.
constexpr std::int32_t kSquareSlack = 23;
// Rulings this thick (twips) or thicker are areas, not rules.
constexpr std::int32_t kThickRuling = 115;
// Snapping distance (twips) of columns and rows.
constexpr std::int32_t kSnap = 49;
// At most this many coloured rulings beside white ones: the white ones are the table.
constexpr std::size_t kFewColoured = 5;
// A ruling of at most this area (square twips) is noise, unless it is a hairline.
constexpr std::int32_t kTinyArea = 675;

bool IsWhite(const RulingLine& l) { return l.red == 255 && l.green == 255 && l.blue == 255; }
bool IsBlack(const RulingLine& l) { return l.red == 0 && l.green == 0 && l.blue == 0; }

std::int32_t Thickness(const RulingLine& l, bool horizontal) { return horizontal ? l.Height() : l.Width(); }

// Pairs of neighbours in the given order join while `joins` says so.
template <typename Joins, typename Join>
void JoinPairs(std::vector<RulingLine>& list, Joins joins, Join join)
{
    // Joins at most two neighbours at a time, so the list must be sorted to bring candidates
    // together. Of three equal records the first two become one and the third stays alone.
    std::vector<RulingLine> out;
    std::size_t i = 0;
    while (i < list.size()) {
        if (i + 1 < list.size() && joins(list[i], list[i + 1])) {
            RulingLine joined = list[i];
            join(joined, list[i + 1]);
            out.push_back(std::move(joined));
            i += 2;
        } else {
            out.push_back(std::move(list[i]));
            ++i;
        }
    }
    list = std::move(out);
}

// Runs of rulings within kSnap of each other along `key` move to the run's average.
template <typename Key, typename Move>
bool Snap(std::vector<RulingLine>& set, Key key, Move move)
{
    // The set must be sorted on `key`. A run is a chain in which each ruling lies within kSnap of
    // the one before it, so its two ends may be much further apart. The result tells whether a
    // ruling moved, and then the callers sort again.
    bool moved = false;
    std::vector<std::size_t> run;
    auto finish = [&](std::size_t end) {
        if (run.size() < 2) {
            return;
        }
        std::int64_t sum = 0;
        for (std::size_t k : run) {
            sum += key(set[k]);
        }
        // Keys 0, 49, 98 and 147 form one run with the average 294 / 4 = 73. 49 and 98 move to 73,
        // while 0 and 147 are 73 and 74 away and stay where they are.
        const auto a = static_cast<std::int32_t>(sum / static_cast<std::int64_t>(run.size()));
        // In a sorted set the earlier runs lie more than kSnap below this average, so starting
        // from 0 still moves only members of this run.
        for (std::size_t k = 0; k < end; ++k) {
            if (std::abs(key(set[k]) - a) <= kSnap && key(set[k]) != a) {
                move(set[k], a);
                moved = true;
            }
        }
    };
    for (std::size_t i = 0; i < set.size(); ++i) {
        if (!run.empty() && std::abs(key(set[i]) - key(set[run.back()])) > kSnap) {
            finish(i);
            run.clear();
        }
        run.push_back(i);
    }
    finish(set.size());
    return moved;
}

}  // namespace

std::vector<RulingTableDetector::ColourGroup> RulingTableDetector::GroupByColour(const Rulings& list)
{
    std::vector<ColourGroup> groups;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const RulingLine& l = list[i];
        auto it = std::find_if(groups.begin(), groups.end(), [&](const ColourGroup& g) {
            return g.red == l.red && g.green == l.green && g.blue == l.blue;
        });
        if (it == groups.end()) {
            groups.push_back({l.red, l.green, l.blue, {}, {}});
            it = groups.end() - 1;
        }
        it->members.push_back(l);
        it->indexes.push_back(static_cast<std::int32_t>(i));
    }
    // FilterByDominantColour relies on the largest group coming first. Groups of equal size keep
    // the order in which their colours first appeared.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const ColourGroup& a, const ColourGroup& b) { return a.members.size() > b.members.size(); });
    return groups;
}

// Afterwards the list is either all white or free of white. Twelve white and five coloured rulings
// leave the twelve white ones; with six coloured ones the white go instead. Without any white the
// list stays as it is.
void RulingTableDetector::ChooseWhiteOrColoured(Rulings& list)
{
    const auto white = static_cast<std::size_t>(std::count_if(list.begin(), list.end(), IsWhite));
    if (white == 0) {
        return;
    }
    const bool keepWhite = list.size() - white <= kFewColoured;
    std::erase_if(list, [keepWhite](const RulingLine& l) { return IsWhite(l) != keepWhite; });
}

// Compares the scaled sides and appends to the member sets, which Detect has emptied. At scale 1 a
// 30 by 5 record differs by 25 and is horizontal; a 10 by 1 dash differs by only 9 and counts as
// near-square, however thin it is.
void RulingTableDetector::ClassifyRulings(const Rulings& all, Rulings* nearSquare)
{
    for (const RulingLine& l : all) {
        const auto w = static_cast<std::int32_t>(l.Width() * m_scale);
        const auto h = static_cast<std::int32_t>(l.Height() * m_scale);
        if (std::abs(w - h) < kSquareSlack) {
            nearSquare->push_back(l);
        } else if (w >= h) {
            m_horizontals.push_back(l);
            // The smallest thickness is kept unscaled and rounded; -1 means that none was seen
            // yet. Detect calls DropThickRulings later, so thick rulings count here as well.
            const auto t = static_cast<std::int32_t>(h / m_scale + 0.5);
            m_smallestHorizontal = m_smallestHorizontal < 0 ? t : std::min(m_smallestHorizontal, t);
        } else {
            m_verticals.push_back(l);
            const auto t = static_cast<std::int32_t>(w / m_scale + 0.5);
            m_smallestVertical = m_smallestVertical < 0 ? t : std::min(m_smallestVertical, t);
        }
    }
}

// A thickness of 114 stays, 115 goes. The ids of what goes are not recorded, unlike in
// DropTinyRulings.
void RulingTableDetector::DropThickRulings(Rulings& horizontals, Rulings& verticals)
{
    std::erase_if(horizontals, [](const RulingLine& l) { return l.Height() >= kThickRuling; });
    std::erase_if(verticals, [](const RulingLine& l) { return l.Width() >= kThickRuling; });
}

// Gives the near-square records a direction. They are first joined among themselves, then attached
// to a vertical that shares their left side and touches them end to end, then to a horizontal that
// shares their top. These tests ask for exact equality, so a gap of one twip prevents a join. What
// fits nowhere goes into both sets.
void RulingTableDetector::AttachNearSquare(Rulings nearSquare)
{
    std::sort(nearSquare.begin(), nearSquare.end(), ByPosition);
    JoinPairs(
        nearSquare,
        [](const RulingLine& a, const RulingLine& b) {
            return a.top == b.top && a.left == b.left && a.right == b.right && a.bottom == b.bottom;
        },
        [](RulingLine& a, const RulingLine& b) {
            // The boxes are equal, so nothing grows; of the second record only the first id is
            // kept.
            if (!b.ids.empty()) {
                a.ids.push_back(b.ids.front());
            }
        });
    std::sort(nearSquare.begin(), nearSquare.end(), ByPosition);
    auto join = [](RulingLine& a, const RulingLine& b) {
        GrowToUnion(a, b);
        AppendIds(a, b);
    };
    JoinPairs(
        nearSquare, [](const RulingLine& a, const RulingLine& b) { return a.top == b.top && a.right == b.left; }, join);
    std::sort(nearSquare.begin(), nearSquare.end(), ByColumn);
    JoinPairs(
        nearSquare, [](const RulingLine& a, const RulingLine& b) { return a.left == b.left && a.bottom == b.top; },
        join);

    std::sort(m_horizontals.begin(), m_horizontals.end(), ByPosition);
    std::sort(m_verticals.begin(), m_verticals.end(), ByColumn);
    // Column order hands over the pieces of one column from top to bottom, so a vertical can grow
    // step by step: with its bottom at 500 it takes the piece from 500 to 540, and then the one
    // from 540 to 560 touches its new end.
    std::sort(nearSquare.begin(), nearSquare.end(), ByColumn);
    // A piece joins the first ruling in list order that it continues; the rulings are filed
    // by the side they share with it (a vertical's left, a horizontal's top), which growing
    // over a piece of the same side never moves.
    std::unordered_map<std::int32_t, std::vector<std::size_t>> verticalsByLeft;
    for (std::size_t k = 0; k < m_verticals.size(); ++k) {
        verticalsByLeft[m_verticals[k].left].push_back(k);
    }
    Rulings left;
    for (RulingLine& r : nearSquare) {
        RulingLine* joined = nullptr;
        if (const auto group = verticalsByLeft.find(r.left); group != verticalsByLeft.end()) {
            for (const std::size_t k : group->second) {
                RulingLine& v = m_verticals[k];
                if (v.top == r.bottom || v.bottom == r.top) {
                    joined = &v;
                    break;
                }
            }
        }
        if (joined != nullptr) {
            GrowToUnion(*joined, r);
            AppendIds(*joined, r);
        } else {
            left.push_back(std::move(r));
        }
    }
    std::sort(left.begin(), left.end(), ByPosition);
    std::unordered_map<std::int32_t, std::vector<std::size_t>> horizontalsByTop;
    for (std::size_t k = 0; k < m_horizontals.size(); ++k) {
        horizontalsByTop[m_horizontals[k].top].push_back(k);
    }
    // Records left over join both sets only after the walk: a later record never joins one
    // of them, only a ruling the page drew.
    Rulings unjoined;
    for (RulingLine& r : left) {
        RulingLine* joined = nullptr;
        const std::vector<std::size_t>& group = horizontalsByTop[r.top];
        for (const std::size_t k : group) {
            RulingLine& h = m_horizontals[k];
            if (h.left == r.right || h.right == r.left) {
                joined = &h;
                break;
            }
        }
        if (joined != nullptr) {
            GrowToUnion(*joined, r);
            AppendIds(*joined, r);
        } else {
            unjoined.push_back(std::move(r));
        }
    }
    // The ids of such a record now stand in both sets. Appending breaks the order of both, which
    // Detect restores before it snaps.
    for (RulingLine& r : unjoined) {
        m_verticals.push_back(r);
        m_horizontals.push_back(std::move(r));
    }
}

bool RulingTableDetector::SnapColumns(Rulings& verticals)
{
    const bool moved = Snap(
        verticals, [](const RulingLine& l) { return l.left; },
        [](RulingLine& l, std::int32_t a) {
            // The right side goes first because the shift is computed from the old left: 100 to
            // 110 snapped to 120 becomes 120 to 130.
            l.right += a - l.left;
            l.left = a;
        });
    if (moved) {
        std::sort(verticals.begin(), verticals.end(), ByPosition);
        std::sort(verticals.begin(), verticals.end(), ByColumn);
    }
    return moved;
}

bool RulingTableDetector::SnapRows(Rulings& horizontals)
{
    const bool moved = Snap(
        horizontals, [](const RulingLine& l) { return l.top; },
        [](RulingLine& l, std::int32_t a) {
            l.bottom += a - l.top;
            l.top = a;
        });
    if (moved) {
        std::sort(horizontals.begin(), horizontals.end(), ByPosition);
    }
    return moved;
}

// Looks only at the position across the rulings, not along them: a coloured horizontal goes even
// when the black one near its height is at the other side of the page. A set of one colour stays
// untouched.
void RulingTableDetector::FilterByDominantColour(Rulings& set, bool horizontal)
{
    const std::vector<ColourGroup> groups = GroupByColour(set);
    if (groups.size() <= 1) {
        return;
    }
    const ColourGroup& largest = groups.front();
    std::vector<bool> remove(set.size(), false);
    if (largest.red == 0 && largest.green == 0 && largest.blue == 0) {
        std::vector<std::pair<std::int32_t, std::int32_t>> black;  // (start, end) across
        for (const RulingLine& b : largest.members) {
            black.push_back(horizontal ? std::pair{b.top, b.bottom} : std::pair{b.left, b.right});
        }
        constexpr std::int32_t kNear = 30;
        for (std::size_t i = 0; i < set.size(); ++i) {
            const RulingLine& l = set[i];
            if (IsBlack(l)) {
                continue;
            }
            const std::int32_t ls = horizontal ? l.top : l.left;
            const std::int32_t le = horizontal ? l.bottom : l.right;
            for (const auto& [bs, be] : black) {
                // Goes if it covers the black ruling, with 10 of leeway at the far end, or lies
                // close beside it. Against black at 500 to 510, a ruling from 480 to 520 covers it
                // and one from 530 to 540 is 20 away, so both go; 545 to 555 is 35 away and stays.
                if ((bs >= ls && le >= be - 10) || std::abs(le - bs) < kNear || std::abs(ls - be) < kNear) {
                    remove[i] = true;
                    break;
                }
            }
        }
    } else {
        for (std::size_t i = 0; i < set.size(); ++i) {
            remove[i] = Thickness(set[i], horizontal) > 98 && !IsBlack(set[i]);
        }
    }
    Rulings kept;
    for (std::size_t i = 0; i < set.size(); ++i) {
        if (!remove[i]) {
            kept.push_back(std::move(set[i]));
        }
    }
    set = std::move(kept);
}

std::int32_t RulingTableDetector::AverageThickness(const Rulings& set, bool horizontal)
{
    if (set.empty()) {
        return 0;
    }
    std::int64_t sum = 0;
    for (const RulingLine& l : set) {
        sum += Thickness(l, horizontal);
    }
    return static_cast<std::int32_t>(sum / static_cast<std::int64_t>(set.size()));
}

// Needs the set in order across the rulings, since only direct neighbours in the list are looked
// at. An average of 10 in the other direction gives a limit of 50, so a ruling 60 thick goes if a
// neighbour is less than 30 away. An overlap gives a negative distance and counts as near.
void RulingTableDetector::DropThickNeighbours(Rulings& set, bool horizontal, std::int32_t otherAverage)
{
    if (set.size() < 2) {
        return;
    }
    const std::int32_t limit = 5 * otherAverage;
    auto start = [horizontal](const RulingLine& l) { return horizontal ? l.top : l.left; };
    auto end = [horizontal](const RulingLine& l) { return horizontal ? l.bottom : l.right; };
    std::vector<bool> drop(set.size(), false);
    for (std::size_t d = 0; d < set.size(); ++d) {
        if (Thickness(set[d], horizontal) <= limit) {
            continue;
        }
        if (d > 0 && start(set[d]) - end(set[d - 1]) < 30) {
            drop[d] = true;
        } else if (d + 1 < set.size() && start(set[d + 1]) - end(set[d]) < 30) {
            drop[d] = true;
        }
    }
    Rulings kept;
    for (std::size_t i = 0; i < set.size(); ++i) {
        if (!drop[i]) {
            kept.push_back(std::move(set[i]));
        }
    }
    set = std::move(kept);
}

// 27 by 25 is exactly 675 and goes, 26 by 26 is 676 and stays. The ids of what goes are kept in
// m_droppedIds.
void RulingTableDetector::DropTinyRulings(Rulings& set)
{
    Rulings kept;
    for (RulingLine& l : set) {
        if (static_cast<std::int64_t>(l.Height()) * l.Width() > kTinyArea || l.Width() < 2) {
            kept.push_back(std::move(l));
        } else {
            m_droppedIds.insert(m_droppedIds.end(), l.ids.begin(), l.ids.end());
        }
    }
    set = std::move(kept);
}

// Expects horizontals in position order and verticals in column order, so that first and last are
// the outer four. Each set needs at least three rulings, so that something remains once the frame
// is gone.
void RulingTableDetector::RemovePageFrame(Rulings& h, Rulings& v)
{
    if (h.size() <= 2 || v.size() <= 2) {
        return;
    }
    const RulingLine& h0 = h.front();
    const RulingLine& hl = h.back();
    const RulingLine& v0 = v.front();
    const RulingLine& vl = v.back();
    auto near = [](std::int32_t a, std::int32_t b) { return std::abs(a - b) <= 10; };
    if (!(near(v0.top, h0.top) && near(vl.top, h0.top) && near(h0.left, v0.left) && near(hl.left, v0.left) &&
          near(h0.right, vl.right) && near(hl.right, vl.right) && near(v0.bottom, hl.bottom) &&
          near(vl.bottom, hl.bottom))) {
        return;
    }
    // The test above measures opposite sides against a shared neighbour, so two deviations can add
    // up: vertical tops of 95 and 113 both pass against 104 but are 18 apart and fail here.
    if (!(near(v0.top, vl.top) && near(v0.bottom, vl.bottom) && near(h0.left, hl.left) && near(h0.right, hl.right))) {
        return;
    }
    // An inner ruling about as long as the outer ones is taken as a sign that the outer four
    // belong to a table, and then they stay.
    for (std::size_t i = 1; i + 1 < h.size(); ++i) {
        if (std::abs(h[i].Width() - h0.Width()) <= 100) {
            return;
        }
    }
    for (std::size_t i = 1; i + 1 < v.size(); ++i) {
        if (std::abs(v[i].Height() - v0.Height()) <= 100) {
            return;
        }
    }
    h.erase(h.end() - 1);
    h.erase(h.begin());
    v.erase(v.end() - 1);
    v.erase(v.begin());
}

}  // namespace layout
