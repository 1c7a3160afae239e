#pragma once

// Storage of text runs, in 64 KB chunks of equal blocks.
//
// A page is read as one run per character: thousands of equal objects made one after
// another and freed together when the page is done. The general allocator takes a slow
// path for such a series (about 190 instructions a run to allocate and 170 to free,
// there being no recently freed block of that size to hand out); here either is a list
// step. A chunk goes back to the general allocator once all of its blocks are free
// (one empty chunk is kept), so the runs of a finished page do not hold memory the
// writers could use. Each thread makes its runs from a pool of its own, so page workers
// do not wait for each other. Thread-safe; blocks may be freed on another thread than
// made them.

#include <cstddef>

class TextRunPool {
public:
    // A block of size bytes, aligned for any object; throws std::bad_alloc.
    static void* Allocate(std::size_t size);
    // Gives back a block of Allocate(size).
    static void Release(void* block, std::size_t size) noexcept;

    // Chunks held now (for tests).
    static std::size_t ChunkCount() noexcept;
};
