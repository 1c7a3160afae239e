// Merging of ruling pieces: pieces along one rule, parallel strokes side by side, and
// collinear pieces a second time after the first filters. The horizontal and the vertical
// passes differ on purpose (colour tests, gap bridging, what happens to dropped ids).

#include "layout/tables/RulingSort.h"
#include "layout/tables/RulingTableDetector.h"

#include <cstdlib>

namespace layout {
namespace {

// Pieces further apart than this (twips) along their rule stay separate.
constexpr std::int32_t kGap = 40;
// A joined piece this short (twips) or shorter is noise.
constexpr std::int32_t kShortPiece = 20;

// Consecutive runs of equal key, in the set's order (the set is sorted on that key).
template <typename Key>
std::vector<std::vector<RulingLine>> GroupRuns(const std::vector<RulingLine>& set, Key key)
{
    // Only neighbours are compared, so the set has to be sorted on the key. The groups hold copies
    // and are never empty.
    std::vector<std::vector<RulingLine>> groups;
    for (const RulingLine& l : set) {
        if (groups.empty() || key(groups.back().front()) != key(l)) {
            groups.emplace_back();
        }
        groups.back().push_back(l);
    }
    return groups;
}

// `a` as a percentage of `b`, cut to a whole number. A zero `b` gives 0, which the callers treat
// as too small to join.
std::int64_t Ratio100(std::int32_t a, std::int32_t b)
{
    return b == 0 ? 0 : static_cast<std::int64_t>(a) * 100 / b;
}

}  // namespace

// Works in three passes: pieces of one top along the rule, then each result against the one before
// it, then a search further back. All rely on the order by top, which survives because a join
// keeps the smaller top.
void RulingTableDetector::MergeHorizontalSegments()
{
    std::sort(m_horizontals.begin(), m_horizontals.end(), ByPosition);
    std::vector<RulingLine> joined;
    for (auto& row : GroupRuns(m_horizontals, [](const RulingLine& l) { return l.top; })) {
        RulingLine acc = row.front();
        auto finish = [&]() {
            // The ids of dropped pieces are recorded here, whereas MergeVerticalSegments lets them
            // go.
            if (acc.Width() <= kShortPiece) {
                m_droppedIds.insert(m_droppedIds.end(), acc.ids.begin(), acc.ids.end());
            } else {
                joined.push_back(acc);
            }
        };
        for (std::size_t k = 1; k < row.size(); ++k) {
            const RulingLine& q = row[k];
            // Overlapping pieces give a negative gap and join as well. Colour is not looked at:
            // the joined ruling keeps that of its first piece. With a right end of 300, a piece
            // from 339 joins and one from 340 starts a new ruling.
            if (q.left - acc.right >= kGap) {
                finish();
                acc = q;
            } else {
                GrowToUnion(acc, q);
                AppendIds(acc, q);
            }
        }
        finish();
    }
    if (joined.empty()) {
        m_horizontals.clear();
        return;
    }

    std::vector<RulingLine> stacked{joined.front()};
    for (std::size_t k = 1; k < joined.size(); ++k) {
        const RulingLine& q = joined[k];
        RulingLine& p = stacked.back();
        const std::int32_t d = q.top - p.top;
        if (d > 0 && d < m_snapTolerance) {
            // Any one of these keeps q as a ruling of its own. Otherwise q joins p unless it is 17
            // or more times narrower, and then it disappears: with p 1000 wide, 60 gives 16 and
            // joins, 58 gives 17 and goes.
            if (q.left >= p.right || q.right <= p.left || q.top - p.bottom >= kGap ||
                Ratio100(p.Width(), q.Width()) <= 30 || !p.SameColour(q)) {
                stacked.push_back(q);
            } else if (q.Width() > 0 && p.Width() / q.Width() < 17) {
                GrowToUnion(p, q);
                AppendIds(p, q);
            }
        } else if (d == 0) {
            // With equal tops q takes in p only when it reaches at least as far on both sides;
            // otherwise both stay.
            if (p.left < q.left || p.right > q.right) {
                stacked.push_back(q);
            } else {
                p.left = q.left;
                p.right = std::max(p.right, q.right);
                p.bottom = std::max(p.bottom, q.bottom);
                p.top = std::min(p.top, q.top);
                AppendIdsUnique(p, q);
            }
        } else {
            stacked.push_back(q);
        }
    }

    // The pass before sees only the direct predecessor. With two tables side by side and tops of
    // 100 left, 100 right and 130 left, the third ruling meets the right one there; here the
    // search steps back over it to the left one.
    std::vector<RulingLine> final;
    for (const RulingLine& x : stacked) {
        bool placed = false;
        for (std::size_t k = final.size(); k-- > 0;) {
            RulingLine& t = final[k];
            if (x.top - t.top >= m_snapTolerance) {
                break;
            }
            if (x.left < t.left - m_snapTolerance || x.left > t.right + m_snapTolerance || x.top - t.bottom >= kGap) {
                continue;
            }
            if (Ratio100(t.Width(), x.Width()) > 30 && t.SameColour(x)) {
                GrowToUnion(t, x);
                AppendIdsUnique(t, x);
                placed = true;
            }
            // The first ruling within reach decides: if it is too narrow or has another colour, x
            // stays separate and older ones are not tried.
            break;
        }
        if (!placed) {
            final.push_back(x);
        }
    }
    m_horizontals = std::move(final);
}

// Stricter along the rule than the horizontal pass: within the gap a piece joins only with the
// same colour and a width at most 20 different. Other pieces are left out, and no ids of what is
// left out are recorded.
void RulingTableDetector::MergeVerticalSegments()
{
    std::sort(m_verticals.begin(), m_verticals.end(), ByColumn);
    std::vector<RulingLine> joined;
    for (auto& column : GroupRuns(m_verticals, [](const RulingLine& l) { return l.left; })) {
        RulingLine acc = column.front();
        auto finish = [&]() {
            if (acc.Height() > kShortPiece) {
                joined.push_back(acc);
            }
        };
        for (std::size_t k = 1; k < column.size(); ++k) {
            const RulingLine& q = column[k];
            if (q.top - acc.bottom >= kGap) {
                finish();
                acc = q;
            } else if (q.SameColour(acc) && std::abs(q.Width() - acc.Width()) <= kShortPiece) {
                GrowToUnion(acc, q);
                AppendIdsUnique(acc, q);
            }
        }
        finish();
    }
    if (joined.empty()) {
        m_verticals.clear();
        return;
    }

    std::vector<RulingLine> sideBySide{joined.front()};
    for (std::size_t k = 1; k < joined.size(); ++k) {
        const RulingLine& s = joined[k];
        RulingLine& p = sideBySide.back();
        const std::int32_t d = s.left - p.left;
        bool merge = false;
        if (d > 0 && d < m_snapTolerance) {
            // Two strokes side by side join when top, right and bottom each differ by less than
            // the tolerance; colour does not matter.
            merge = std::abs(p.top - s.top) < m_snapTolerance && std::abs(p.right - s.right) < m_snapTolerance &&
                    std::abs(p.bottom - s.bottom) < m_snapTolerance && s.left - p.right < kGap;
        } else if (d == 0) {
            // Either s spans p, or s goes on below it. The limit of 45 lies above kGap, so pieces
            // the first pass kept apart can join here: a bottom of 500 and a top of 543 are 43
            // apart, too far there and near enough here.
            merge = (p.top >= s.top && p.bottom <= s.bottom) ||
                    (s.right - p.right <= 10 && p.top <= s.top && s.top - p.bottom <= 45);
        }
        if (merge) {
            GrowToUnion(p, s);
            AppendIdsUnique(p, s);
        } else {
            sideBySide.push_back(s);
        }
    }

    std::vector<RulingLine> final;
    for (const RulingLine& x : sideBySide) {
        bool placed = false;
        bool appended = false;
        for (std::size_t k = final.size(); k-- > 0;) {
            RulingLine& t = final[k];
            if (x.left - t.left >= m_snapTolerance) {
                break;
            }
            if (x.top < t.top - m_snapTolerance || x.top > t.bottom + m_snapTolerance || x.left - t.right >= kGap) {
                continue;
            }
            // The first t within reach uses x up: if the colour or the right side differs, x goes
            // and its ids with it. MergeHorizontalSegments keeps a ruling of another colour at
            // this point.
            if (x.SameColour(t) && x.right == t.right) {
                GrowToUnion(t, x);
                AppendIdsUnique(t, x);
            }
            placed = true;  // merged or discarded
            break;
        }
        if (!placed && !appended) {
            final.push_back(x);
        }
    }
    m_verticals = std::move(final);
}

// Joins neighbours of exactly equal span that share an edge or touch: verticals at 100 to 110 and
// 110 to 120 become 100 to 120. 100 to 115 and 110 to 130 overlap without a common edge and stay
// two.
void RulingTableDetector::FuseParallelDuplicates()
{
    // A fused pair changes only its first member, so the search goes on from the pair
    // before it; the outcome is that of restarting from the beginning.
    auto fuse = [](std::vector<RulingLine>& set, bool vertical) {
        std::size_t i = 0;
        while (set.size() >= 2 && i + 1 < set.size()) {
            RulingLine& a = set[i];
            const RulingLine& b = set[i + 1];
            bool fused = false;
            if (vertical ? (a.top == b.top && a.bottom == b.bottom) : (a.left == b.left && a.right == b.right)) {
                if (vertical) {
                    if (a.left == b.left) {
                        a.right = std::max(a.right, b.right);
                        fused = true;
                    } else if (a.right == b.right) {
                        a.left = std::min(a.left, b.left);
                        fused = true;
                    } else if (a.left == b.right || b.left == a.right) {
                        a.left = std::min(a.left, b.left);
                        a.right = std::max(a.right, b.right);
                        fused = true;
                    }
                } else {
                    if (a.top == b.top) {
                        a.bottom = std::max(a.bottom, b.bottom);
                        fused = true;
                    } else if (a.bottom == b.bottom) {
                        a.top = std::min(a.top, b.top);
                        fused = true;
                    } else if (a.top == b.bottom || b.top == a.bottom) {
                        a.top = std::min(a.top, b.top);
                        a.bottom = std::max(a.bottom, b.bottom);
                        fused = true;
                    }
                }
            }
            if (fused) {
                // b refers into the set, so its ids are taken before the erase.
                AppendIds(a, b);
                set.erase(set.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                i = i > 0 ? i - 1 : 0;
            } else {
                ++i;
            }
        }
    };
    fuse(m_verticals, true);
    fuse(m_horizontals, false);
}

void RulingTableDetector::JoinCollinearPieces()
{
    // Each ruling is compared with the last one kept, so the sets must still be in the order the
    // merging left, by top and by left. Rulings of 40 or shorter leave without their ids being
    // recorded.
    std::vector<RulingLine> h;
    for (const RulingLine& q : m_horizontals) {
        if (q.Width() <= kGap) {
            continue;
        }
        if (h.empty()) {
            h.push_back(q);
            continue;
        }
        RulingLine& p = h.back();
        const bool overlap = std::max(p.left, q.left) < std::min(p.right, q.right);
        // Ends that merely touch do not count as overlap. A q that passes these tests but has
        // another colour than p is dropped.
        if (!overlap || q.top - p.bottom > kGap || Ratio100(p.Width(), q.Width()) <= 30) {
            h.push_back(q);
        } else if (p.SameColour(q)) {
            p.right = std::max(p.right, q.right);
            p.bottom = std::max(p.bottom, q.bottom);
            p.left = std::min(p.left, q.left);
            AppendIds(p, q);
        }
    }
    std::vector<RulingLine> v;
    for (const RulingLine& q : m_verticals) {
        if (q.Height() <= kGap) {
            continue;
        }
        if (v.empty()) {
            v.push_back(q);
            continue;
        }
        RulingLine& p = v.back();
        // Colour plays no part for verticals: overlapping ones with lefts of 300 and 344 join,
        // while a left of 345 stays apart.
        if (std::max(p.top, q.top) < std::min(p.bottom, q.bottom) && q.left - p.left < 45) {
            p.bottom = std::max(p.bottom, q.bottom);
            p.right = std::max(p.right, q.right);
            p.top = std::min(p.top, q.top);
            AppendIds(p, q);
        } else {
            v.push_back(q);
        }
    }
    m_horizontals = std::move(h);
    m_verticals = std::move(v);
}

}  // namespace layout
