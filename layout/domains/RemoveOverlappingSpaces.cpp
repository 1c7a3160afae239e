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

// A blank's place in the order the pass decides in, the runs' order by baseline, then x,
// then the greater z-order, then list place, as one pair of words.
struct BlankKey {
    std::uint64_t high = 0;  // baseline, then x, each as unsigned of the same order
    std::uint64_t low = 0;   // z-order descending, then list place
    std::uint32_t run = 0;   // place in the collected runs

    friend bool operator<(const BlankKey& a, const BlankKey& b)
    {
        return a.high != b.high ? a.high < b.high : a.low < b.low;
    }
};

std::uint64_t Ascending(std::int32_t v) { return static_cast<std::uint32_t>(v) ^ 0x80000000u; }

BlankKey KeyOf(const PDFTextRun& run, std::uint32_t place)
{
    return {Ascending(run.originY) << 32 | Ascending(run.originX),
            (~Ascending(run.zOrder) & 0xFFFFFFFFu) << 32 | place, place};
}

// The blanks of one baseline by left side, with the greatest right side up to each: the
// blanks whose sides meet or overlap a box across are found with one search and a walk
// back while that greatest right side still reaches the box.
struct BaselineBlanks {
    std::int32_t baseline = 0;
    std::size_t begin = 0;  // into Blanks::byLeft
    std::size_t end = 0;
    std::size_t hint = 0;  // where the last search of the baseline's blanks ended
};

struct Blanks {
    std::vector<TwipsRect> boxes;           // by decision place
    std::vector<std::uint32_t> byLeft;      // decision places, each baseline's by left side
    std::vector<std::uint32_t> positionOf;  // each decision place's position in byLeft
    std::vector<std::int32_t> rightUpTo;    // along byLeft, within each baseline
    std::vector<BaselineBlanks> baselines;  // by baseline
    // Links past the blanks marked out, so that no walk wades through them twice: slot p
    // stands for position p - 1 of byLeft, slot 0 for none, and a slot that links to
    // itself is still in.
    std::vector<std::uint32_t> skip;

    BaselineBlanks* Find(std::int32_t baseline)
    {
        const auto it = std::lower_bound(baselines.begin(), baselines.end(), baseline,
                                         [](const BaselineBlanks& b, std::int32_t y) { return b.baseline < y; });
        return it != baselines.end() && it->baseline == baseline ? &*it : nullptr;
    }

    void Seal()
    {
        skip.resize(byLeft.size() + 1);
        for (std::size_t p = 0; p < skip.size(); ++p) {
            skip[p] = static_cast<std::uint32_t>(p);
        }
    }
    void MarkOut(std::uint32_t k) { skip[positionOf[k] + 1] = positionOf[k]; }
    std::uint32_t FindIn(std::uint32_t slot)
    {
        while (skip[slot] != slot) {
            skip[slot] = skip[skip[slot]];
            slot = skip[slot];
        }
        return slot;
    }

    // Calls visit(k) for each blank k (decision place) of the baseline not marked out
    // whose sides meet or overlap box across (and maybe a few more), until visit returns
    // true; visit may mark k out.
    template <typename Visit>
    bool AnyMeeting(BaselineBlanks& line, const TwipsRect& box, Visit visit)
    {
        // The first position whose left side lies past the box: the runs come mostly
        // along their line, so it is walked to from the last one, and searched for only
        // when it lies far off.
        constexpr std::size_t kWalk = 8;
        std::size_t after = line.hint;
        std::size_t steps = 0;
        for (; steps < kWalk && after < line.end && boxes[byLeft[after]].left <= box.right; ++steps) {
            ++after;
        }
        for (; steps < kWalk && after > line.begin && boxes[byLeft[after - 1]].left > box.right; ++steps) {
            --after;
        }
        if (steps == kWalk) {
            after = static_cast<std::size_t>(
                std::upper_bound(byLeft.begin() + static_cast<std::ptrdiff_t>(line.begin),
                                 byLeft.begin() + static_cast<std::ptrdiff_t>(line.end), box.right,
                                 [this](std::int32_t right, std::uint32_t k) { return right < boxes[k].left; }) -
                byLeft.begin());
        }
        line.hint = after;
        for (auto slot = static_cast<std::uint32_t>(after);;) {
            slot = FindIn(slot);
            if (slot <= line.begin) {
                return false;
            }
            const std::uint32_t position = slot - 1;
            if (rightUpTo[position] < box.left) {
                return false;
            }
            if (visit(byLeft[position])) {
                return true;
            }
            slot = position;
        }
    }
};

}  // namespace

bool RemoveOverlappingSpaces(PDFObjectDomain& domain)
{
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (IsLive(o) && o->GetType() == kPDFObjectDomain) {
            RemoveOverlappingSpaces(*static_cast<PDFObjectDomain*>(o));
        }
    }
    // Each blank is decided in the order of the runs by baseline, then x (text shapes left
    // out): it goes when a run of its baseline covers it, a blank only while that blank
    // is still there. Words never go, so whether a word covers a blank is the same in any
    // order: each word looks up the blanks of its baseline that it meets, and only the
    // blanks are sorted, not every run (most typeset text positions its words instead of
    // setting blanks between them, and even text that does holds far more words).
    // A run can cover a blank only when their sides meet or overlap across (r.left <=
    // s.right and r.right >= s.left, whatever the test that decides).
    const std::vector<PDFTextRun*> runs = CollectTextRuns(domain, DirectionOfOrder(kOrderBaselineX), true);
    std::vector<BlankKey> keys;
    for (std::size_t k = 0; k < runs.size(); ++k) {
        if (runs[k]->IsBlank()) {
            keys.push_back(KeyOf(*runs[k], static_cast<std::uint32_t>(k)));
        }
    }
    if (keys.empty()) {
        domain.Compact();
        return true;
    }
    std::sort(keys.begin(), keys.end());
    Blanks blanks;
    blanks.boxes.resize(keys.size());
    blanks.byLeft.resize(keys.size());
    blanks.rightUpTo.resize(keys.size());
    blanks.positionOf.resize(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
        blanks.boxes[k] = GetQuadRect(runs[keys[k].run]->quad);
        blanks.byLeft[k] = static_cast<std::uint32_t>(k);
    }
    for (std::size_t begin = 0; begin < keys.size();) {
        const std::int32_t baseline = runs[keys[begin].run]->originY;
        std::size_t end = begin + 1;
        while (end < keys.size() && runs[keys[end].run]->originY == baseline) {
            ++end;
        }
        const auto first = blanks.byLeft.begin() + static_cast<std::ptrdiff_t>(begin);
        const auto last = blanks.byLeft.begin() + static_cast<std::ptrdiff_t>(end);
        std::sort(first, last, [&blanks](std::uint32_t a, std::uint32_t b) {
            return blanks.boxes[a].left != blanks.boxes[b].left ? blanks.boxes[a].left < blanks.boxes[b].left : a < b;
        });
        for (std::size_t k = begin; k < end; ++k) {
            blanks.positionOf[blanks.byLeft[k]] = static_cast<std::uint32_t>(k);
            const std::int32_t right = blanks.boxes[blanks.byLeft[k]].right;
            blanks.rightUpTo[k] = k == begin ? right : std::max(blanks.rightUpTo[k - 1], right);
        }
        blanks.baselines.push_back({baseline, begin, end, begin});
        begin = end;
    }
    // Blanks a word covers, by decision place; once covered, a blank is marked out of the
    // words' walks.
    std::vector<bool> covered(keys.size(), false);
    blanks.Seal();
    // The baseline of the last word looked at, which the next word most often shares.
    std::int32_t lastBaseline = runs.front()->originY;
    BaselineBlanks* line = blanks.Find(lastBaseline);
    for (const PDFTextRun* r : runs) {
        if (r->IsBlank()) {
            continue;
        }
        if (r->originY != lastBaseline) {
            lastBaseline = r->originY;
            line = blanks.Find(lastBaseline);
        }
        if (line == nullptr) {
            continue;
        }
        const TwipsRect box = GetQuadRect(r->quad);
        blanks.AnyMeeting(*line, box, [&](std::uint32_t k) {
            if (BlankCovers(blanks.boxes[k], box)) {
                covered[k] = true;
                blanks.MarkOut(k);
            }
            return false;
        });
    }
    // A blank covered by a word still covers the blanks decided before it: only the
    // blanks gone are marked out of these walks.
    std::vector<bool> gone(keys.size(), false);
    blanks.Seal();
    for (std::size_t k = 0; k < keys.size(); ++k) {
        if (!covered[k]) {
            const TwipsRect& box = blanks.boxes[k];
            BaselineBlanks& own = *blanks.Find(runs[keys[k].run]->originY);
            covered[k] = blanks.AnyMeeting(own, box, [&](std::uint32_t other) {
                return other != k && !gone[other] && BlankCovers(box, blanks.boxes[other]);
            });
        }
        if (covered[k]) {
            gone[k] = true;
            blanks.MarkOut(static_cast<std::uint32_t>(k));
            runs[keys[k].run]->SetDeleted();
        }
    }
    domain.Compact();
    return true;
}

}  // namespace layout
