#pragma once

// The chain heads of a sorted list of runs, for the chaining scans. A scan that links B
// onto a chain only ever takes heads, and no run becomes a head again while it runs, so
// the heads found when a pass starts are all it needs to look at; every run between two
// heads still counts as one pair check, so the scan stops at the same bound as before.

#include "layout/domains/RunGeometry.h"
#include "pdfmodel/objects/PDFTextRun.h"

#include <cstdint>
#include <vector>

namespace layout {

// Fills heads: a scan of several passes keeps their storage from one pass to the next.
inline void ChainHeadPositions(const std::vector<PDFTextRun*>& runs, std::vector<std::size_t>& heads)
{
    heads.clear();
    for (std::size_t k = 0; k < runs.size(); ++k) {
        if (runs[k]->IsChainHead()) {
            heads.push_back(k);
        }
    }
}

// Counts the positions after from up to and including to as checks; false once the
// bound is passed.
inline bool CountPairChecks(std::int64_t& checks, std::size_t from, std::size_t to)
{
    checks += static_cast<std::int64_t>(to - from);
    return checks <= kMaxPairChecks;
}

}  // namespace layout
