#include "engine/HeapBuffers.h"

#include <malloc.h>

#include <atomic>
#include <mutex>

namespace {
std::atomic<bool> g_keepFreedHeap{false};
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
    if (!g_keepFreedHeap.load(std::memory_order_relaxed))
        malloc_trim(0);
}

void KeepFreedHeapUntilExit()
{
    g_keepFreedHeap.store(true, std::memory_order_relaxed);
}
