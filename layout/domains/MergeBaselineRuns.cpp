#include "layout/domains/LineChaining.h"

#include "layout/domains/ChainHeads.h"
#include "layout/domains/PDFObjectDomain.h"
#include "layout/domains/ReadingOrder.h"
#include "layout/domains/RunGeometry.h"
#include "pdfmodel/objects/PDFDocumentContext.h"
#include "pdfmodel/objects/PDFShape.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

namespace layout {

namespace {

// The heads of one scan filed by baseline, so that a chain's tail looks only at the heads
// that can continue its line (a baseline within kMergeBaselineTolerance of its own).
class HeadsByBaseline {
public:
    explicit HeadsByBaseline(const std::vector<PDFTextRun*>& runs) : m_runs(runs) {}

    // Files the heads of one round; the storage stays for the rounds after it.
    void File(const std::vector<std::size_t>& heads)
    {
        m_entries.clear();
        m_baselines.clear();
        m_entries.reserve(heads.size());
        m_baselines.reserve(heads.size());
        for (std::size_t h = 0; h < heads.size(); ++h) {
            m_entries.push_back({m_runs[heads[h]]->originY, h, heads[h]});
        }
        std::sort(m_entries.begin(), m_entries.end(),
                  [](const Entry& a, const Entry& b) { return a.y != b.y ? a.y < b.y : a.head < b.head; });
        for (std::size_t k = 0; k < m_entries.size(); ++k) {
            if (m_baselines.empty() || m_baselines.back().y != m_entries[k].y) {
                m_baselines.push_back({m_entries[k].y, k, k});
            }
            m_baselines.back().end = k + 1;
        }
    }

    // The first head from `from` on (an index into the scan's heads) that is still a chain
    // head with its baseline within the tolerance of y; the heads' count when none.
    std::size_t Next(std::int32_t y, std::size_t from) const
    {
        std::size_t best = m_entries.size();
        const std::int64_t low = std::int64_t{y} - kMergeBaselineTolerance;
        const std::int64_t high = std::int64_t{y} + kMergeBaselineTolerance;
        auto b = std::lower_bound(m_baselines.begin(), m_baselines.end(), low,
                                  [](const Baseline& l, std::int64_t v) { return l.y < v; });
        for (; b != m_baselines.end() && b->y <= high; ++b) {
            auto e = std::lower_bound(m_entries.begin() + static_cast<std::ptrdiff_t>(b->begin),
                                      m_entries.begin() + static_cast<std::ptrdiff_t>(b->end), from,
                                      [](const Entry& x, std::size_t h) { return x.head < h; });
            const auto end = m_entries.begin() + static_cast<std::ptrdiff_t>(b->end);
            for (; e != end && e->head < best; ++e) {
                if (m_runs[e->position]->IsChainHead()) {
                    best = e->head;
                    break;
                }
            }
        }
        return best;
    }

private:
    struct Entry {
        std::int32_t y;
        std::size_t head;      // index into the scan's heads
        std::size_t position;  // index into the runs
    };
    struct Baseline {
        std::int32_t y;
        std::size_t begin;
        std::size_t end;
    };

    const std::vector<PDFTextRun*>& m_runs;
    std::vector<Entry> m_entries;
    std::vector<Baseline> m_baselines;
};

// The upright sides of the boxes drawn round (stroked) in a domain and in its page (a
// diagram's class boxes, a figure's panels), sorted across the page, taken the first time
// a wide gap asks for them.
class BoxSides {
public:
    explicit BoxSides(const PDFObjectDomain& domain) : m_domain(domain) {}

    // Whether the space between left and right holds the right side of one box and, at
    // least `apart` further on, the left side of another, both standing over the whole
    // height of top..bottom: the text on either side stands in two boxes set apart, not on
    // one line. The cells of a table share their sides (or stand a hair apart) and keep
    // their rows.
    bool Apart(std::int32_t left, std::int32_t right, std::int32_t top, std::int32_t bottom, std::int32_t apart)
    {
        if (!m_sides) {
            Collect();
        }
        std::optional<std::int32_t> firstRight;
        auto s = std::upper_bound(m_sides->begin(), m_sides->end(), left,
                                  [](std::int32_t x, const Side& side) { return x < side.x; });
        for (; s != m_sides->end() && s->x < right; ++s) {
            if (s->top > top || s->bottom < bottom) {
                continue;
            }
            if (s->right && !firstRight) {
                firstRight = s->x;
            } else if (!s->right && firstRight && s->x - *firstRight >= apart) {
                return true;
            }
        }
        return false;
    }

private:
    struct Side {
        std::int32_t x;
        std::int32_t top;
        std::int32_t bottom;
        bool right;  // the box's right side, else its left one
    };

    void Collect()
    {
        m_sides.emplace();
        Collect(m_domain);
        // The drawings of a page cut into regions stay with the page.
        if (const PDFObjectDomain* root = m_domain.GetRoot(); root != nullptr && root != &m_domain) {
            Collect(*root);
        }
        std::sort(m_sides->begin(), m_sides->end(), [](const Side& a, const Side& b) { return a.x < b.x; });
    }

    void Collect(const PDFObjectDomain& domain)
    {
        for (int i = 0; i < domain.GetCount(); ++i) {
            const PDFObject* o = domain.GetObject(i);
            // A box is drawn round: a fill alone is a cell's or a highlight's ground.
            if (!IsLive(o) || o->GetType() != kPDFShape || !o->IsStroked()) {
                continue;
            }
            TwipsRect b{};
            if (!static_cast<const PDFShape*>(o)->GetBounds(&b, true) || b.right <= b.left || b.bottom <= b.top) {
                continue;
            }
            m_sides->push_back({b.left, b.top, b.bottom, false});
            m_sides->push_back({b.right, b.top, b.bottom, true});
        }
    }

    const PDFObjectDomain& m_domain;
    std::optional<std::vector<Side>> m_sides;
};

}  // namespace

// Within one domain, every chain that continues a line on the same baseline joins the
// first chain before it, however wide the gap between them, unless the gap is wider than
// the size and two drawn boxes stand apart in it over the text's height: labels of two
// boxes side by side (a diagram's classes) are two lines, each read with its own box.
void MergeBaselineRuns(PDFObjectDomain& domain, bool excelCells)
{
    if (domain.GetDocumentKind() == kDocumentExcel && !excelCells) {
        return;
    }
    MergeBaselineRuns(domain, excelCells, CollectTextRuns(domain, DirectionOfOrder(kOrderXY), true));
}

void MergeBaselineRuns(PDFObjectDomain& domain, bool excelCells, const std::vector<PDFTextRun*>& all)
{
    if (domain.GetDocumentKind() == kDocumentExcel && !excelCells) {
        return;
    }
    // The scan links and counts only from heads; the other runs are only counted as
    // checks. Each round but the last links a head onto a chain, so with h heads there are
    // at most h rounds of at most h * (n - 1) checks. When that cannot pass the bound, the
    // count never stops the scan, and the heads alone give the same links. Otherwise each
    // head carries its place among all runs, which the count goes by.
    const auto n = static_cast<std::int64_t>(all.size());
    const auto h = static_cast<std::int64_t>(
        std::count_if(all.begin(), all.end(), [](const PDFTextRun* r) { return r->IsChainHead(); }));
    if (h < 2) {
        return;  // a link joins two chains
    }
    PlacedHeads placed;
    if (n <= 1 || h == 0 || h <= kMaxPairChecks / (n - 1) / h) {
        placed.heads = SortChainHeads(all, kOrderXY);
        placed.places.resize(placed.heads.size());
        for (std::size_t k = 0; k < placed.places.size(); ++k) {
            placed.places[k] = k;
        }
        placed.total = placed.heads.size();
    } else {
        placed = SortChainHeadsPlaced(all, kOrderXY);
    }
    const std::vector<PDFTextRun*>& runs = placed.heads;
    const std::vector<std::size_t>& places = placed.places;
    std::int64_t checks = 0;
    std::vector<std::size_t> heads;  // the heads when a round starts
    HeadsByBaseline byBaseline(runs);
    BoxSides sides(domain);
    for (bool linked = true; linked;) {
        linked = false;
        ChainHeadPositions(runs, heads);
        byBaseline.File(heads);
        std::size_t firstAfter = 0;  // the first of heads after i
        for (std::size_t i = 0; i < runs.size(); ++i) {
            while (firstAfter < heads.size() && heads[firstAfter] <= i) {
                ++firstAfter;
            }
            PDFTextRun* s = runs[i];
            if (!s->IsChainHead()) {
                continue;
            }
            PDFTextRun* tail = s->GetChainTail();
            std::size_t passed = places[i];  // the last place counted
            // Only heads on the tail's baseline can be linked; the heads skipped between
            // two of them count as checks all the same (CountPairChecks adds the places
            // passed), so the scan stops with the links the full walk would have made.
            for (std::size_t h = byBaseline.Next(tail->originY, firstAfter); h < heads.size();
                 h = byBaseline.Next(tail->originY, h + 1)) {
                const std::size_t j = heads[h];
                if (!CountPairChecks(checks, passed, places[j])) {
                    return;
                }
                passed = places[j];
                PDFTextRun* p = runs[j];
                PDFTextRun& t = *tail;
                const std::int32_t free = p->originX - (t.originX + Len(t) - Gap(t));
                if (free < t.spaceWidth / 2 || std::abs(t.originY - p->originY) > kMergeBaselineTolerance) {
                    continue;
                }
                if (!excelCells && free > t.size && free > p->size &&
                    sides.Apart(p->originX - free, p->originX, std::min(t.bounds.top, p->bounds.top),
                                std::max(t.bounds.bottom, p->bounds.bottom), std::max(t.size, p->size))) {
                    continue;
                }
                if (t.LastChar() == u' ') {
                    t.extraSpacing = free;
                    t.LinkNext(p);
                    tail = p->GetChainTail();
                    linked = true;
                    continue;
                }
                std::unique_ptr<PDFTextRun> blank = t.InsertSpaceBetween(p);
                if (blank == nullptr) {
                    continue;
                }
                if (!domain.AddObject(std::move(blank))) {
                    t.LinkNext(p);  // the blank is gone; keep the line joined without it
                }
                tail = p->GetChainTail();
                linked = true;
            }
            // The runs after the last head were looked at as well.
            if (passed + 1 < placed.total && !CountPairChecks(checks, passed, placed.total - 1)) {
                return;
            }
        }
    }
}

}  // namespace layout
