#pragma once
// What the readings of one file read alike from one of its objects (see CosShareKeyOf),
// held once per process while some reading still holds it: the page workers each read
// the converted file on their own and would otherwise each hold a copy. The table keeps
// no value alive; entries whose value was let go are dropped as the table grows.

#include "platform/pdfl/CosCacheKey.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace pdfl {

// Key: a CosShareKey, or a type holding one with what else the value was read with.
template <typename T, typename Key = CosShareKey>
class CosShareTable {
public:
    // The value another reading keeps for the object; null when none.
    std::shared_ptr<const T> Find(const Key& key) {
        const std::lock_guard guard(m_lock);
        for (const auto& [held, value] : m_values)
            if (held == key) return value.lock();
        return nullptr;
    }

    // The value kept for the object from now on: value, or the one another reading kept first.
    std::shared_ptr<const T> Keep(const Key& key, std::shared_ptr<const T> value) {
        const std::lock_guard guard(m_lock);
        for (auto& [held, kept] : m_values) {
            if (held != key) continue;
            if (auto first = kept.lock()) return first;
            kept = value;
            return value;
        }
        if (m_values.size() >= m_pruneAt) {
            std::erase_if(m_values, [](const auto& entry) { return entry.second.expired(); });
            m_pruneAt = 2 * m_values.size() + kMinPruneAt;
        }
        m_values.emplace_back(key, value);
        return value;
    }

    std::size_t GetCount() const {
        const std::lock_guard guard(m_lock);
        return static_cast<std::size_t>(
            std::count_if(m_values.begin(), m_values.end(), [](const auto& entry) { return !entry.second.expired(); }));
    }

private:
    static constexpr std::size_t kMinPruneAt = 64;
    mutable std::mutex m_lock;
    std::vector<std::pair<Key, std::weak_ptr<const T>>> m_values;
    std::size_t m_pruneAt = kMinPruneAt;
};

}  // namespace pdfl
