#pragma once

// The named destinations of a document whose pages several workers analyse, each on its
// own reading of the file. Reading the destination tree apart takes a whole second
// reading of the file, about as long as a worker's own opening; the first worker to
// resolve a named destination reads the tree, and the others take its table instead of
// reading the tree again (PDNameTreeIndex says when a table may be taken). Thread-safe.

#include "platform/pdfl/PDNameTreeIndex.h"

#include <memory>
#include <mutex>

class SharedNamedDestinations {
public:
    // The index of doc's /Dests name tree: PDNameTreeIndex(doc, "Dests", reading), its
    // table taken from the one read first where it may be. Raises where that constructor
    // raises; a reading that raised leaves the next caller to read the tree itself.
    pdfl::PDNameTreeIndex IndexFor(const pdfl::PDDoc& doc, pdfl::PDNameTreeIndex::Reading reading);

private:
    std::mutex m_lock;
    bool m_read = false;
    std::shared_ptr<const pdfl::PDNameTreeIndex::ApartTable> m_table;
};
