#include "engine/HeapBuffers.h"

#include <malloc.h>

#include <mutex>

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
    malloc_trim(0);
}
