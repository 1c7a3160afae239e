#pragma once

// A count that moves on at every change that can give a domain's object list an entry its
// compaction drops: an object marked deleted, an entry emptied or replaced, an object list
// left empty, a frame taken off. A list found with nothing to drop still has nothing to
// drop while the count stands, so PDFObjectDomain::Compact need not walk it again.
//
// One count serves every list because an object does not know the list that holds it. It
// only grows, so a change made on any thread is never taken for none; a change on another
// page only costs a list one walk more.

#include <atomic>
#include <cstdint>

class DropChangeCount {
public:
    static std::uint64_t Current() { return s_count.load(std::memory_order_relaxed); }
    static void Advance() { s_count.fetch_add(1, std::memory_order_relaxed); }

private:
    static inline std::atomic<std::uint64_t> s_count{0};
};
