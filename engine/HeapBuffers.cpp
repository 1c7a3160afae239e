#include "engine/HeapBuffers.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14
#endif

namespace {
std::atomic<bool> g_keepFreedHeap{false};

// Freed heap up to this much stays resident when a document closes: a document leaves
// some 10 to 25 MB free, which the next one reuses at once; handing it back made the next
// document's first page fault it all in again (a tenth of a second for a scanned page).
// Only more than this, left by an unusually large document, is handed back, so what stays
// resident between documents is bounded and does not grow with their pages.
constexpr std::size_t kFreedHeapKeptResident = std::size_t(32) << 20;

// The process's resident memory right after freed heap was last handed back.
std::atomic<std::size_t> g_residentAfterReturn{0};

// The process's resident memory in bytes; 0 when the system does not tell.
std::size_t ResidentBytes()
{
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr)
        return 0;
    unsigned long size = 0;
    unsigned long resident = 0;
    const bool read = std::fscanf(file, "%lu %lu", &size, &resident) == 2;
    std::fclose(file);
    return read ? static_cast<std::size_t>(resident) * static_cast<std::size_t>(getpagesize()) : 0;
}
}

bool FreedHeapWorthReturning(std::size_t freeBytes, std::size_t residentBytes, std::size_t residentAfterLastReturn)
{
    if (freeBytes <= kFreedHeapKeptResident)
        return false;
    // Heap handed back stays in the heap's count of free bytes, whether or not its pages
    // are resident: after one large document every later close counted it again, and
    // handing it all back each time made every next document fault its heap in anew (a
    // one-page table took 0.045 s instead of 0.021 s). Only what the process took in since
    // the last return can be free and resident now.
    if (residentBytes == 0)
        return true;
    return residentBytes > residentAfterLastReturn && residentBytes - residentAfterLastReturn > kFreedHeapKeptResident;
}

void KeepPageBuffersInHeap()
{
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);  // glibc's largest
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
    });
}

void PrefaultThreadHeap(std::size_t bytes)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' allocators serve every block: there is no thread heap to fill.
    (void)bytes;
#else
    static std::atomic<bool> unsupported{false};
    if (unsupported.load(std::memory_order_relaxed))
        return;
    // Without it the block would be mapped on its own (it is over glibc's first mapping
    // threshold) and, freed, join the heap's top only to be handed back at once.
    KeepPageBuffersInHeap();
    // One block from this thread's heap, filled in one request (48 requests of 64 KB cost
    // a tenth more) and freed: the thread's next allocations are carved from it.
    const auto page = static_cast<std::uintptr_t>(getpagesize());
    void* block = std::malloc(bytes);
    if (block == nullptr)
        return;
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t begin = (address + page - 1) & ~(page - 1);
    const std::uintptr_t end = (address + bytes) & ~(page - 1);
    if (end > begin && madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) != 0 &&
        errno == EINVAL)
        unsupported.store(true, std::memory_order_relaxed);  // an older system
    std::free(block);
#endif
}

void ReturnFreedHeap()
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator serves every block: the C library's heap, which mallinfo2
    // reads (and which may not even be set up on a thread), holds nothing to give back.
    return;
#endif
    if (g_keepFreedHeap.load(std::memory_order_relaxed))
        return;
    if (!FreedHeapWorthReturning(mallinfo2().fordblks, ResidentBytes(), g_residentAfterReturn.load()))
        return;
    malloc_trim(0);
    g_residentAfterReturn.store(ResidentBytes());
}

void KeepFreedHeapUntilExit()
{
    g_keepFreedHeap.store(true, std::memory_order_relaxed);
}
