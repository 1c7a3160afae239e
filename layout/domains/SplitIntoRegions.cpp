#include "layout/domains/Regions.h"

#include "layout/domains/LineChaining.h"
#include "layout/domains/PDFMap.h"
#include "layout/domains/PDFObjectDomain.h"
#include "layout/domains/QuadBox.h"
#include "layout/tables/HVLine.h"
#include "pdfmodel/objects/PDFTextRun.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace layout {

namespace {

// White rulings separate nothing that the reader sees.
constexpr std::int32_t kWhite = 0xFFFFFF;

bool IsTurned(const PDFObject* o)
{
    if (!IsLive(o) || o->GetType() != kPDFTextRun) {
        return false;
    }
    const auto* run = static_cast<const PDFTextRun*>(o);
    return (run->direction == kTextTopToBottom || run->direction == kTextBottomToTop) && !run->IsTextShape();
}

// No region takes a line set up or down the page (a margin stamp), so its words, cut
// apart at their spaces like every line's, would each be wrapped as a line of its own
// and never joined again. The root's turned runs are chained into lines here, by the
// same line chaining a region's runs get, in a domain of their own.
void JoinTurnedLines(PDFObjectDomain& root)
{
    PDFObjectDomain turned;
    turned.SetDocument(root.GetDocument());
    turned.SetRoot(&root);
    for (int i = 0; i < root.GetCount(); ++i) {
        if (IsTurned(root.GetObject(i)) && !turned.AddObject(root.ReleaseObject(i))) {
            break;
        }
    }
    root.Compact();
    if (turned.GetCount() > 1) {
        ChainAdjacentRuns(turned, false);
        ChainTextRuns(turned);
    }
    for (int i = 0; i < turned.GetCount(); ++i) {
        (void)root.AddObject(turned.ReleaseObject(i));
    }
}

// A text run that a region may take, with the box the move measures it by.
struct RegionCandidate {
    int index = 0;
    TwipsRect box;
};

// The runs a text-only move could take, in list order: the move itself still decides
// each one; these only spare it from looking at every object of the page per region.
std::vector<RegionCandidate> RegionCandidates(const PDFObjectDomain& root)
{
    std::vector<RegionCandidate> candidates;
    candidates.reserve(static_cast<std::size_t>(root.GetCount()));
    for (int i = 0; i < root.GetCount(); ++i) {
        const PDFObject* o = root.GetObject(i);
        if (!IsLive(o) || o->GetType() != kPDFTextRun) {
            continue;
        }
        const auto* run = static_cast<const PDFTextRun*>(o);
        if (run->direction == kTextTopToBottom || run->direction == kTextBottomToTop || run->IsTextShape()) {
            continue;
        }
        candidates.push_back({i, QuadBox(run->hasMetricsQuad != 0 ? run->metricsQuad : run->quad)});
    }
    return candidates;
}

// Whether two boxes come within two twips of each other: the move widens a box without
// width or height by a twip, so this errs only towards looking at too many.
constexpr std::int64_t kNearSlack = 2;

bool BoxesNear(const TwipsRect& a, const TwipsRect& b)
{
    return std::int64_t{a.left} <= std::int64_t{b.right} + kNearSlack &&
           std::int64_t{b.left} <= std::int64_t{a.right} + kNearSlack &&
           std::int64_t{a.top} <= std::int64_t{b.bottom} + kNearSlack &&
           std::int64_t{b.top} <= std::int64_t{a.bottom} + kNearSlack;
}

// The candidates filed by the top of their box, so that a region looks only at those whose
// top lies between its own top less the tallest box and its bottom: no other box can come
// near it. The boxes are normalised (top <= bottom), which bounds each one's top from below
// by its bottom less the tallest height.
class CandidateIndex {
public:
    explicit CandidateIndex(const std::vector<RegionCandidate>& candidates)
    {
        // Ordered by top, then by list position, as keys of one word each: the top's bits
        // with the sign flipped above the candidate's place in the list.
        std::vector<std::uint64_t> keys;
        keys.reserve(candidates.size());
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const auto top = static_cast<std::uint32_t>(candidates[i].box.top) ^ 0x80000000u;
            keys.push_back(std::uint64_t{top} << 32 | i);
        }
        SortKeys(keys);
        m_byTop.reserve(candidates.size());
        for (const std::uint64_t key : keys) {
            const RegionCandidate& c = candidates[static_cast<std::size_t>(key & 0xFFFFFFFFu)];
            m_byTop.push_back(c);
            m_tallest = std::max(m_tallest, std::int64_t{c.box.bottom} - c.box.top);
        }
    }

    // The list positions of the candidates near rect, ascending.
    void Near(const TwipsRect& rect, std::vector<int>* out) const
    {
        out->clear();
        const std::int64_t lowest = std::int64_t{rect.top} - kNearSlack - m_tallest;
        auto it = std::lower_bound(m_byTop.begin(), m_byTop.end(), lowest,
                                   [](const RegionCandidate& c, std::int64_t top) { return c.box.top < top; });
        const std::int64_t highest = std::int64_t{rect.bottom} + kNearSlack;
        for (; it != m_byTop.end() && it->box.top <= highest; ++it) {
            if (BoxesNear(it->box, rect)) {
                out->push_back(it->index);
            }
        }
        // A page's runs mostly come in reading order, so the positions are often in order already.
        if (!std::is_sorted(out->begin(), out->end())) {
            std::sort(out->begin(), out->end());
        }
    }

private:
    // Keys sorted as std::sort sorts them (they are all different). A page's runs come
    // line by line, so the keys are first dealt by their top into bands of sixteen twips,
    // in one pass, and only each band is sorted; a page whose tops lie too far apart for
    // its number of runs is sorted whole.
    static constexpr int kBandShift = 4;

    static std::uint64_t BandOf(std::uint64_t key, std::uint64_t lowest)
    {
        return ((key >> 32) - lowest) >> kBandShift;
    }

    static void SortKeys(std::vector<std::uint64_t>& keys)
    {
        if (keys.size() < 2) {
            return;
        }
        const auto [low, high] = std::minmax_element(keys.begin(), keys.end());
        const std::uint64_t lowest = *low >> 32;
        const std::uint64_t bands = BandOf(*high, lowest) + 1;
        if (bands > 4 * keys.size() + 64) {
            std::sort(keys.begin(), keys.end());
            return;
        }
        // ends[b + 1] counts band b's keys, then becomes the end of band b.
        std::vector<std::uint32_t> ends(static_cast<std::size_t>(bands) + 1, 0);
        for (const std::uint64_t key : keys) {
            ++ends[static_cast<std::size_t>(BandOf(key, lowest)) + 1];
        }
        for (std::size_t b = 1; b < ends.size(); ++b) {
            ends[b] += ends[b - 1];
        }
        std::vector<std::uint64_t> dealt(keys.size());
        std::vector<std::uint32_t> next(ends.begin(), ends.end() - 1);
        for (const std::uint64_t key : keys) {
            dealt[next[static_cast<std::size_t>(BandOf(key, lowest))]++] = key;
        }
        for (std::size_t b = 0; b + 1 < ends.size(); ++b) {
            if (ends[b + 1] - ends[b] > 1) {
                std::sort(dealt.begin() + ends[b], dealt.begin() + ends[b + 1]);
            }
        }
        keys = std::move(dealt);
    }

    std::vector<RegionCandidate> m_byTop;
    std::int64_t m_tallest = 0;
};

}  // namespace

void SplitIntoRegions(PDFObjectDomain& root, std::int32_t pageWidth, std::int32_t pageHeight)
{
    PDFMap map;
    // A page whose grid cannot be had gets no regions; its lines are wrapped one by one.
    if (!map.Init(pageWidth, pageHeight)) {
        return;
    }
    // Every run a region may take is filed with its box once: the map marks the runs by
    // those boxes, the index finds each region's runs by them and the moves measure them.
    // The map marks text runs across the page only, which are the runs filed.
    const std::vector<RegionCandidate> listed = RegionCandidates(root);
    {
        PDFMap::Marking marking(map);
        for (const RegionCandidate& c : listed) {
            marking.Mark(root.GetObject(c.index), &c.box);
        }
    }
    HVLineOptions options;
    options.dropBoxes = true;
    options.ownShapesOnly = true;
    for (const HVLine& ruling : CollectHVLines(root, options)) {
        if (ruling.color != kWhite) {
            map.MarkRule(ruling.left, ruling.top, ruling.width, ruling.height);
        }
    }
    map.FindRegions(root.GetDocument());

    const CandidateIndex candidates(listed);
    // Marking the map and finding the regions change no run, and the regions take runs out
    // of the list but change none of them either; the list keeps its places until it is
    // compacted after the last region.
    std::vector<TwipsRect> boxes(static_cast<std::size_t>(root.GetCount()));
    for (const RegionCandidate& c : listed) {
        boxes[static_cast<std::size_t>(c.index)] = c.box;
    }
    std::vector<int> near;
    for (int r = 0; r < map.GetRegionCount(); ++r) {
        TwipsRect rect;
        if (!map.GetRegion(r, &rect)) {
            continue;
        }
        candidates.Near(rect, &near);
        std::unique_ptr<PDFObjectDomain> region;
        try {
            region = std::make_unique<PDFObjectDomain>();
        } catch (const std::bad_alloc&) {
            break;
        }
        region->SetDocument(root.GetDocument());
        region->SetRoot(&root);
        // Room for the runs near the region at once, not list by list as they come.
        (void)region->Reserve(static_cast<int>(near.size()));
        MoveRequest request;
        request.textOnly = true;
        request.onlyCandidates = true;
        request.candidates = near;
        request.candidateBoxes = boxes;
        (void)root.MoveObjectsInto(region.get(), rect, &request);
        (void)root.AddObject(std::move(region));
    }
    root.Compact();
    JoinTurnedLines(root);

    for (int i = 0; i < root.GetCount(); ++i) {
        PDFObject* o = root.GetObject(i);
        if (IsLive(o) && o->GetType() == kPDFTextRun) {
            const auto* run = static_cast<const PDFTextRun*>(o);
            const bool inTurnedLine = IsTurned(o) && (run->prev != nullptr || run->next != nullptr);
            if (run->IsBlank(false) && run->unmapped == 0 && !run->IsTextShape() && !inTurnedLine) {
                o->SetDeleted();
            }
        }
    }
    root.Compact();
}

int WrapLinesInDomains(PDFObjectDomain& domain)
{
    domain.GroupChains();
    const int count = domain.GetCount();
    for (int i = 0; i < count;) {
        PDFObject* o = domain.GetObject(i);
        if (!IsLive(o) || o->GetType() != kPDFTextRun || o->prev != nullptr ||
            static_cast<const PDFTextRun*>(o)->IsTextShape()) {
            ++i;
            continue;
        }
        std::unique_ptr<PDFObjectDomain> line;
        try {
            line = std::make_unique<PDFObjectDomain>();
        } catch (const std::bad_alloc&) {
            break;
        }
        line->SetDocument(domain.GetDocument());
        line->SetRoot(domain.GetRoot());
        line->parent = &domain;
        line->SetPageBox(TwipsRect{0, 0, 0, 0}, domain.GetPageWidth(), domain.GetPageHeight(), domain.GetScale());
        // The followers come right after their head once the chains are grouped.
        PDFObject* expected = o;
        while (i < count && expected != nullptr && domain.GetObject(i) == expected) {
            expected = expected->next;
            (void)line->AddObject(domain.ReleaseObject(i));
            ++i;
        }
        line->UpdateBounds(false);
        (void)domain.AddObject(std::move(line));
    }
    return domain.Compact();
}

}  // namespace layout
