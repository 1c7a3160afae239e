/*
 * Keeps the ordering and joining rules for rulings in one place: the sorts bring rulings of one
 * row or column next to each other, and the merging steps then grow one survivor's box and gather
 * ids into it.
 */
#pragma once

// Orders and small helpers the detector stages share.

#include "layout/tables/TableGrid.h"

#include <algorithm>
#include <vector>

namespace layout {

inline bool ByPosition(const RulingLine& a, const RulingLine& b)
{
    return a.top != b.top ? a.top < b.top : a.left < b.left;
}

inline bool ByColumn(const RulingLine& a, const RulingLine& b)
{
    return a.left != b.left ? a.left < b.left : a.top < b.top;
}

// The survivor covers both boxes.
inline void GrowToUnion(RulingLine& survivor, const RulingLine& other)
{
    // Colour and ids stay those of the survivor; callers add the ids with AppendIds or
    // AppendIdsUnique.
    survivor.top = std::min(survivor.top, other.top);
    survivor.left = std::min(survivor.left, other.left);
    survivor.right = std::max(survivor.right, other.right);
    survivor.bottom = std::max(survivor.bottom, other.bottom);
}

inline void AppendIds(RulingLine& survivor, const RulingLine& other)
{
    survivor.ids.insert(survivor.ids.end(), other.ids.begin(), other.ids.end());
}

inline void AppendIdsUnique(RulingLine& survivor, const RulingLine& other)
{
    for (std::int32_t id : other.ids) {
        if (std::find(survivor.ids.begin(), survivor.ids.end(), id) == survivor.ids.end()) {
            survivor.ids.push_back(id);
        }
    }
}

// A ruling that touches an edge of the box is not inside.
inline bool StrictlyInside(const RulingLine& l, const RulingBox& b)
{
    return b.left < l.left && b.top < l.top && l.right < b.right && l.bottom < b.bottom;
}

}  // namespace layout
