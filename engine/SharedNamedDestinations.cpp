#include "engine/SharedNamedDestinations.h"

pdfl::PDNameTreeIndex SharedNamedDestinations::IndexFor(const pdfl::PDDoc& doc)
{
    std::unique_lock guard(m_lock);
    if (m_read) {
        const std::shared_ptr<const pdfl::PDNameTreeIndex::ApartTable> table = m_table;
        guard.unlock();
        return pdfl::PDNameTreeIndex(doc, "Dests", table);
    }
    // The others wait while the tree is read: they would only read it too.
    pdfl::PDNameTreeIndex index(doc, "Dests");
    m_table = index.GetApartTable();
    m_read = true;
    return index;
}
