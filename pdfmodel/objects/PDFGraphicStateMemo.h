#pragma once

// Graphic states converted from the library's, kept by the library state they came from.
//
// Converting a state resolves both of its colours through their colour spaces (an ICC,
// indexed or separation space costs thousands of instructions), and the text runs and
// elements of a page share a handful of library states. A conversion is kept only when it
// added no transform to the colour collection: converting the same state again then finds
// the same transforms and gives the same state. The library states are held, so a kept
// address cannot stand for another state later; the content reader never changes a state
// that is shared.

#include "pdfmodel/objects/PDFGraphicState.h"

#include <array>
#include <cstddef>
#include <memory>

class PDFColorTransformCollection;

class PDFGraphicStateMemo {
public:
    // The default state filled from source by SetFromPDE with these transforms.
    PDFGraphicState Convert(const std::shared_ptr<const pdfl::PDEGraphicState>& source,
                            PDFColorTransformCollection* transforms);

    // Lets go of the library states held.
    void Clear();

private:
    struct Entry {
        std::shared_ptr<const pdfl::PDEGraphicState> source;
        PDFColorTransformCollection* transforms = nullptr;
        PDFGraphicState state;
    };
    static constexpr std::size_t kEntries = 8;
    std::array<Entry, kEntries> m_entries;
    std::size_t m_next = 0;  // the entry replaced next
};
