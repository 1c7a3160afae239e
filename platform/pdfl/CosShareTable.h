#pragma once
// What the readings of one file read alike from one of its objects (see CosShareKeyOf),
// held once per process while some reading still holds it: the page workers each read
// the converted file on their own and would otherwise each hold a copy. The table keeps
// no value alive; entries whose value was let go are dropped as the table grows.

#include "platform/pdfl/CosCacheKey.h"

#include <algorithm>
#include <condition_variable>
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

    // The value another reading keeps for the object, waiting while another reading that
    // claimed it reads it; null when none. `claimed` is then true when this reading has
    // claimed it, and must end the claim with EndClaim once it has kept its own value or
    // found it cannot (the readings of a file meet its objects at the same time: without
    // the claim each would read them all). A reading that could not keep its value leaves
    // the object to every reading to read itself, without waiting.
    std::shared_ptr<const T> FindOrClaim(const Key& key, bool& claimed) {
        std::unique_lock guard(m_lock);
        claimed = false;
        for (;;) {
            for (const auto& [held, value] : m_values)
                if (held == key)
                    if (auto found = value.lock()) return found;
            if (std::find(m_unshared.begin(), m_unshared.end(), key) != m_unshared.end()) return nullptr;
            if (std::find(m_claimed.begin(), m_claimed.end(), key) == m_claimed.end()) break;
            m_claimEnded.wait(guard);
        }
        m_claimed.push_back(key);
        claimed = true;
        return nullptr;
    }

    // Ends a claim of FindOrClaim; kept tells whether the reading kept its value.
    void EndClaim(const Key& key, bool kept) {
        {
            const std::lock_guard guard(m_lock);
            if (const auto found = std::find(m_claimed.begin(), m_claimed.end(), key); found != m_claimed.end())
                m_claimed.erase(found);
            if (!kept) {
                if (m_unshared.size() >= kMaxUnshared) m_unshared.erase(m_unshared.begin());
                m_unshared.push_back(key);
            }
        }
        m_claimEnded.notify_all();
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
    static constexpr std::size_t kMaxUnshared = 256;
    mutable std::mutex m_lock;
    std::condition_variable m_claimEnded;
    std::vector<std::pair<Key, std::weak_ptr<const T>>> m_values;
    std::vector<Key> m_claimed;   // being read by the reading that claimed them
    std::vector<Key> m_unshared;  // read by a reading that could not keep them, latest last
    std::size_t m_pruneAt = kMinPruneAt;
};

}  // namespace pdfl
