#include "engine/HeapBuffers.h"

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <mutex>

namespace {
std::atomic<bool> g_keepFreedHeap{false};

// Freed heap up to this much stays resident when a document closes: a document leaves
// some 10 to 25 MB free, which the next one reuses at once; handing it back made the next
// document's first page fault it all in again (a tenth of a second for a scanned page).
// Only more than this, left by an unusually large document, is handed back, so what stays
// resident between documents is bounded and does not grow with their pages.
constexpr std::size_t kFreedHeapKeptResident = std::size_t(32) << 20;
}

void KeepPageBuffersInHeap()
{
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);  // glibc's largest
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
    });
}

void ReturnFreedHeap()
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator serves every block: the C library's heap, which mallinfo2
    // reads (and which may not even be set up on a thread), holds nothing to give back.
    return;
#endif
    if (!g_keepFreedHeap.load(std::memory_order_relaxed) && mallinfo2().fordblks > kFreedHeapKeptResident)
        malloc_trim(0);
}

void KeepFreedHeapUntilExit()
{
    g_keepFreedHeap.store(true, std::memory_order_relaxed);
}
