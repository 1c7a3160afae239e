#include "engine/SharedNamedDestinations.h"

pdfl::PDNameTreeIndex SharedNamedDestinations::IndexFor(const pdfl::PDDoc& doc,
                                                       pdfl::PDNameTreeIndex::Reading reading)
{
    std::unique_lock guard(m_lock);
    if (m_read) {
        const std::shared_ptr<const pdfl::PDNameTreeIndex::ApartTable> table = m_table;
        guard.unlock();
        return pdfl::PDNameTreeIndex(doc, "Dests", table);
    }
    // The others wait while the tree is read: they would only read it too.
    pdfl::PDNameTreeIndex index(doc, "Dests", reading);
    m_table = index.ShareTable(doc);
    m_read = true;
    return index;
}
