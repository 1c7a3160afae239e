#pragma once

// LinkTargetPool: one copy of each link target (a URI or a "bkm://" page anchor) of the
// open document, kept until the document closes.
//
// Page objects, the page's link list, copies of a page made for a second reading and the
// writers all point at a link's target. Held by the page's list alone, a target died with
// the list while objects that had taken the link (moved into another domain, cloned into a
// copy) still pointed at it. Here every reader sees one string that lives as long as the
// document, and equal targets share one pointer, so comparing pointers compares targets.

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

class LinkTargetPool {
public:
    LinkTargetPool() = default;
    LinkTargetPool(const LinkTargetPool&) = delete;
    LinkTargetPool& operator=(const LinkTargetPool&) = delete;

    // The pool's copy of target, null when memory ran out. Safe from any thread.
    const char* Intern(std::string_view target);
    // Forgets every target: only when no object, list or writer points into the pool.
    void Clear();
    std::size_t Count() const;

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    mutable std::mutex m_mutex;
    // Nodes of an unordered set never move, so the strings' characters stay put as it grows.
    std::unordered_set<std::string, Hash, std::equal_to<>> m_targets;
};
