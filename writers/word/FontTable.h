#pragma once

// The font table of a Word document (SttbfFfn): entries in the layout of Word's FFN,
// found by exact face name. A new table holds "Times New Roman", "Symbol" and "Arial"
// at indexes 0, 1 and 2.

#include "writers/MSWordRecords.h"
#include "writers/officeart/ByteBuffer.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class FontTable {
public:
    struct Entry {
        std::uint8_t pitchFamily = 0;  // prq bits 0-1, fTrueType bit 2, ff bits 4-6
        std::uint16_t weight = 0;
        std::uint8_t charset = 0;
        std::array<std::uint8_t, 10> panose{};
        FontSignature signature{};
        std::u16string name;  // at most 65 characters
    };
    static constexpr std::size_t kMaxNameLength = 65;

    FontTable() { Reset(); }
    void Reset();

    // Index of the entry named like entry; appended when none is.
    int Select(Entry entry);
    // The entry for a run's format: family, PANOSE and signature from the installed
    // font; symbol fonts named with a leading blank, as Word expects them.
    [[nodiscard]] static Entry EntryFor(const MSWordCharFormat& format);

    [[nodiscard]] ByteBuffer Serialize() const;
    [[nodiscard]] const std::vector<Entry>& Entries() const noexcept { return m_entries; }

private:
    std::vector<Entry> m_entries;
};
