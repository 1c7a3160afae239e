/*
 * Converts library graphic states and remembers up to eight results, keyed by source pointer and
 * transform collection. A hit returns a copy of the stored state, while a miss runs SetFromPDE and
 * may store the result. A null source gives the default state and is not stored.
 */
#include "pdfmodel/objects/PDFGraphicStateMemo.h"

#include "pdfmodel/objects/PDFColorTransformCollection.h"

PDFGraphicState PDFGraphicStateMemo::Convert(const std::shared_ptr<const pdfl::PDEGraphicState>& source,
                                             PDFColorTransformCollection* transforms)
{
    PDFGraphicState state;
    if (!source) {
        return state;
    }
    for (const Entry& entry : m_entries) {
        if (entry.source == source && entry.transforms == transforms) {
            return entry.state;
        }
    }
    const std::size_t transformsBefore = transforms != nullptr ? transforms->GetCount() : 0;
    state.SetFromPDE(*source, transforms);
    if (transforms == nullptr || transforms->GetCount() == transformsBefore) {
        // Slots are reused in turn, whether or not they were hit recently; the overwritten one
        // lets go of its library state.
        Entry& entry = m_entries[m_next];
        m_next = (m_next + 1) % kEntries;
        entry.source = source;
        entry.transforms = transforms;
        entry.state = state;
    }
    return state;
}

void PDFGraphicStateMemo::Clear()
{
    for (Entry& entry : m_entries) {
        // The old converted state may stay behind, because Convert returns early for a null source
        // and so cannot match a cleared entry.
        entry.source.reset();
        entry.transforms = nullptr;
    }
    m_next = 0;
}
