#pragma once

// The blocks a block may take next while blocks merge, for one round of one mode: live
// text columns whose key (the top, or for side-by-side modes the left edge) is greater
// than the taking block's, by key with the earlier block first among equals, as a stable
// sort of the block list by key gives them; in the last mode every live text column in
// list order. Sorted once per round: only a merge changes a block's box, and then only the
// taking block is moved to its new place.

#include "layout/domains/ColumnPasses.h"
#include "layout/domains/PDFObjectDomain.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace layout {

class BlockCandidates {
public:
    // modes 2 and 4 take side by side (key: left edge); mode 5 takes any block.
    BlockCandidates(int mode, const std::vector<Block>& blocks) : m_mode(mode)
    {
        if (mode == kAnyBlockMode) {
            return;
        }
        m_sorted.reserve(blocks.size());
        for (std::size_t k = 0; k < blocks.size(); ++k) {
            m_sorted.emplace_back(Key(blocks[k]), k);
        }
        std::sort(m_sorted.begin(), m_sorted.end());
    }

    std::int32_t Key(const Block& b) const { return m_mode == 2 || m_mode == 4 ? b.rect.left : b.rect.top; }

    // Block k's box changed; oldKey is its key from before.
    void Moved(const std::vector<Block>& blocks, std::size_t k, std::int32_t oldKey)
    {
        if (m_mode == kAnyBlockMode) {
            return;
        }
        const auto old = std::lower_bound(m_sorted.begin(), m_sorted.end(), std::make_pair(oldKey, k));
        if (old != m_sorted.end() && *old == std::make_pair(oldKey, k)) {
            m_sorted.erase(old);
        }
        const auto entry = std::make_pair(Key(blocks[k]), k);
        m_sorted.insert(std::lower_bound(m_sorted.begin(), m_sorted.end(), entry), entry);
    }

    // Calls take(k) for the candidates of block mi in order until it returns true; the
    // candidate taken, if any. With lastKey, the candidates keyed above it are left out:
    // the caller knows take refuses them.
    template <typename Take>
    std::optional<std::size_t> First(const std::vector<Block>& blocks, std::size_t mi, Take take,
                                     std::optional<std::int64_t> lastKey = std::nullopt) const
    {
        const auto candidate = [&](std::size_t k) {
            return k != mi && blocks[k].textColumn && IsLive(blocks[k].domain);
        };
        if (m_mode == kAnyBlockMode) {
            for (std::size_t k = 0; k < blocks.size(); ++k) {
                if (candidate(k) && take(k)) {
                    return k;
                }
            }
            return std::nullopt;
        }
        const std::int32_t key = Key(blocks[mi]);
        auto it = std::upper_bound(m_sorted.begin(), m_sorted.end(), key,
                                   [](std::int32_t v, const std::pair<std::int32_t, std::size_t>& e) {
                                       return v < e.first;
                                   });
        for (; it != m_sorted.end() && (!lastKey || it->first <= *lastKey); ++it) {
            if (candidate(it->second) && take(it->second)) {
                return it->second;
            }
        }
        return std::nullopt;
    }

private:
    static constexpr int kAnyBlockMode = 5;
    int m_mode = 0;
    std::vector<std::pair<std::int32_t, std::size_t>> m_sorted;  // (key, place in the block list)
};

}  // namespace layout
