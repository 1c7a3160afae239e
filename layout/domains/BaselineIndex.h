#pragma once

// The chain heads of a horizontal chaining pass grouped by baseline, so that the scan for
// one chain can jump over the heads that cannot take part: those on other baselines,
// which only count as pair checks. On a page whose lines all share the same x positions
// the scan in x order would otherwise pass every line's runs at each position.

#include "layout/domains/RunGeometry.h"
#include "pdfmodel/objects/PDFTextRun.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace layout {

class BaselineIndex {
public:
    // heads: positions in runs of the chain heads when the pass starts.
    BaselineIndex(const std::vector<PDFTextRun*>& runs, const std::vector<std::size_t>& heads)
    {
        entries_.reserve(heads.size());
        for (std::size_t h = 0; h < heads.size(); ++h) {
            entries_.emplace_back(Across(*runs[heads[h]]), h);
        }
        std::sort(entries_.begin(), entries_.end());
    }

    // The first index h of heads, from `from` up to `limit`, whose run is still a chain head
    // and whose baseline lies within `reach` of `across`; limit when there is none. Heads are
    // never moved while they stay heads, so their baselines are those of the pass start.
    // Gives `from` back (look at every head) when too many baselines lie within reach for the
    // lookup to pay.
    std::size_t FirstNear(const std::vector<PDFTextRun*>& runs, const std::vector<std::size_t>& heads,
                          std::int64_t across, std::int64_t reach, std::size_t from, std::size_t limit) const
    {
        constexpr int kMaxBaselines = 64;
        constexpr std::size_t kEnd = std::numeric_limits<std::size_t>::max();
        std::size_t best = limit;
        auto it = std::lower_bound(entries_.begin(), entries_.end(), Entry{Clamp(across - reach), 0});
        for (int baselines = 0; it != entries_.end() && it->first <= across + reach; ++baselines) {
            if (baselines == kMaxBaselines) {
                return from;
            }
            const std::int32_t key = it->first;
            const auto keyEnd = std::upper_bound(it, entries_.end(), Entry{key, kEnd});
            for (auto e = std::lower_bound(it, keyEnd, Entry{key, from}); e != keyEnd && e->second < best; ++e) {
                if (runs[heads[e->second]]->IsChainHead()) {
                    best = e->second;
                    break;
                }
            }
            it = keyEnd;
        }
        return best;
    }

private:
    using Entry = std::pair<std::int32_t, std::size_t>;

    static std::int32_t Clamp(std::int64_t v)
    {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                                  std::numeric_limits<std::int32_t>::max()));
    }

    std::vector<Entry> entries_;
};

}  // namespace layout
