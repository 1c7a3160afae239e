#pragma once

// The UTF-16 text of a story, as the DOC writer keeps it until the document is written.
//
// The units go to a scratch file as they come (SpillLog), all but the last few
// thousand: a story grows to the document's whole text, and the writer lays it out only
// at its close, so keeping it in memory made the conversion's memory grow with every
// page. Without a scratch file the text is kept in memory. A failing write of the
// scratch file throws OleStorageError.

#include "platform/olestorage/SpillLog.h"

#include <cstddef>
#include <cstdint>
#include <string>

class StoryText {
public:
    // Throws std::bad_alloc or OleStorageError, the text then as it was or longer by the unit.
    void Append(char16_t unit)
    {
        m_units.Append(static_cast<std::uint8_t>(unit));
        m_units.Append(static_cast<std::uint8_t>(unit >> 8));
    }
    [[nodiscard]] std::size_t Size() const noexcept { return static_cast<std::size_t>(m_units.Size() / 2); }

    // Visits every unit in order (char16_t).
    template <class Visit>
    void ForEach(Visit&& visit) const
    {
        // Pieces hold whole units: the log's chunks are of even length.
        m_units.ForEachPiece([&](std::span<const std::uint8_t> piece) {
            for (std::size_t i = 0; i + 1 < piece.size(); i += 2)
                visit(static_cast<char16_t>(piece[i] | piece[i + 1] << 8));
        });
    }
    [[nodiscard]] std::u16string ToString() const;
    // Empties the text and gives back its memory.
    void Clear() noexcept { m_units.Clear(); }

private:
    olestorage::SpillLog m_units;  // little-endian UTF-16
};
