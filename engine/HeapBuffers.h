#pragma once

#include <cstddef>

// Exports make and free buffers of a few megabytes for every page (a drawing, a picture's
// pixels, its mask, the encoded file). glibc maps such sizes on their own or gives them
// back to the system when they are freed, so each page faulted its memory in anew, which
// cost more than encoding the pixels. Once called, such buffers stay in the heap for reuse
// instead; the setting is process-wide and made once.
void KeepPageBuffersInHeap();

// Faults in `bytes` of the calling thread's heap at once and leaves them free in it, for a
// thread that is about to allocate at least that much: each page the system maps on first
// touch costs a trap of its own (some 15 microseconds on a virtual machine, where a page
// worker's first-touch faults were a fifth of its processor time), while one request for a
// whole range costs a tenth of that per page. Keeps freed heap in the heap as
// KeepPageBuffersInHeap does. Does nothing where the system cannot fill a range in one call.
// bytes stays under the heap's mapping threshold (32 MB once KeepPageBuffersInHeap ran).
void PrefaultThreadHeap(std::size_t bytes);

// Gives the pages of freed heap memory back to the system, wherever they lie in the heap,
// when more is free than the next document is likely to reuse (see the .cpp). Called when
// a document closes: what it kept (its objects, fonts, the last page) is freed
// in the middle of the heap, below the caches that outlive it, so no trim at the heap's
// top reaches it, and the next document would otherwise start above the peak of this one.
void ReturnFreedHeap();

// Whether ReturnFreedHeap hands the free heap back: when more than it keeps is free, and
// the process has taken in more than that since the last return (what was handed back
// then still counts as free). residentBytes is 0 when unknown.
bool FreedHeapWorthReturning(std::size_t freeBytes, std::size_t residentBytes, std::size_t residentAfterLastReturn);

// For a process that converts one document and exits: the return of freed pages at the
// document's close is then pure cost (the trim and the faults of handing back several
// megabytes take a tenth of a short conversion), since the system takes every page back
// at exit a moment later. Process-wide; a program with more documents to come never calls it.
void KeepFreedHeapUntilExit();

// Returns freed heap pages when it is destroyed. A document holds one as its first
// member, so the return comes after every other member is gone: the trim of Close alone
// ran while the document's pages, fonts and writers' state were still held, and a
// destroyed document left some 6 MB of freed pages resident for the next one.
class HeapReturnOnDestruction {
public:
    HeapReturnOnDestruction() = default;
    HeapReturnOnDestruction(const HeapReturnOnDestruction&) = delete;
    HeapReturnOnDestruction& operator=(const HeapReturnOnDestruction&) = delete;
    ~HeapReturnOnDestruction()
    {
        if (m_armed)
            ReturnFreedHeap();
    }
    // A page worker's document gives nothing back: the conversion's own document does it
    // once all are gone, instead of every worker thread trimming the shared heap at once.
    void Disarm() noexcept { m_armed = false; }

private:
    bool m_armed = true;
};
