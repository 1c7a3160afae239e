/*
 * Keeps one character map's code and glyph pairs in arrival order, with two 256-entry tables
 * beside them for the low codes and U+F000..U+F0FF. AddPair fills the list and the tables
 * together, and GlyphForCode answers from a table when it can, otherwise by searching the list.
 * Equal lists can be shared between maps, so a change to the list must first check for other
 * owners. The remaining methods classify the map or copy its pairs into a code table.
 */
#include "pdfmodel/fonts/PDFFontCharMap.h"

#include <algorithm>
#include <new>

void PDFFontCharMap::SetPlatformEncoding(int platformId, int encodingId) {
    m_platformId = static_cast<int16_t>(platformId);
    m_encodingId = static_cast<int16_t>(encodingId);
}

PDFFontCharMap::Pairs& PDFFontCharMap::OwnPairs() {
    if (m_pairs.use_count() > 1) m_pairs = std::make_shared<Pairs>(*m_pairs);
    return *m_pairs;
}

void PDFFontCharMap::SharePairsWith(const PDFFontCharMap& other) {
    // Equal lists mean equal tables, counts and sort state, so nothing but the pointer has to
    // change.
    if (m_pairs != other.m_pairs && *m_pairs == *other.m_pairs) m_pairs = other.m_pairs;
}

bool PDFFontCharMap::AddPair(uint32_t code, int glyph) {
    try {
        Pairs& pairs = m_pairs.use_count() == 1 ? *m_pairs : OwnPairs();
        // Growth comes before the other changes, so a failed allocation leaves pairs, tables and
        // count as they were. With 64 pairs held, the new room is 128.
        if (pairs.size() == pairs.capacity()) pairs.reserve((pairs.size() / 64 + 1) * 64);
        if (!pairs.empty() && pairs.back().first >= code) m_sorted = false;
        pairs.emplace_back(code, glyph);
        if (code < 0x100) {
            if (m_latin[code] == -1) m_latin[code] = glyph;
        } else if ((code & ~0xFFu) == 0xF000u) {
            if (m_symbolArea[code & 0xFF] == -1) m_symbolArea[code & 0xFF] = glyph;
        }
        if (code < 0xF000 || code > 0xF0FF) ++m_outsideSymbolArea;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

int PDFFontCharMap::GlyphForCode(uint32_t code) const {
    if (code < 0x100) return m_latin[code];
    if ((code & ~0xFFu) == 0xF000u) return m_symbolArea[code & 0xFF];
    if (m_sorted) {
        auto it = std::lower_bound(m_pairs->begin(), m_pairs->end(), code,
                                   [](const auto& pair, uint32_t c) { return pair.first < c; });
        return it != m_pairs->end() && it->first == code ? it->second : -1;
    }
    // Codes arrived out of order or twice, so the first match in arrival order counts.
    for (const auto& [c, glyph] : *m_pairs)
        if (c == code) return glyph;
    return -1;
}

int PDFFontCharMap::CodeForGlyph(int glyph) const {
    for (const auto& [code, g] : *m_pairs)
        if (g == glyph) return static_cast<int>(code);
    return -2;
}

int64_t PDFFontCharMap::GetMaxCode() const {
    int64_t maxCode = -1;
    for (const auto& pair : *m_pairs) maxCode = std::max<int64_t>(maxCode, pair.first);
    return maxCode;
}

bool PDFFontCharMap::IsUnicode() const {
    return (m_platformId == 0 && m_encodingId >= 0 && m_encodingId <= 3) ||
           (m_platformId == 2 && m_encodingId == 1) ||
           (m_platformId == 3 && (m_encodingId == 0 || m_encodingId == 1)) || m_encodingTag == kUnicodeEncodingTag;
}

bool PDFFontCharMap::IsSymbol() const {
    return m_platformId == 3 && m_encodingId == 0 && m_outsideSymbolArea == 0;
}

bool PDFFontCharMap::HasStandardGlyphOrder() const {
    int counted = 0;
    for (const auto& [code, glyph] : *m_pairs) {
        int expected = -1;
        if (code >= 0xF030 && code <= 0xF039) expected = 19 + static_cast<int>(code - 0xF030);
        else if (code >= 0xF041 && code <= 0xF05A) expected = 36 + static_cast<int>(code - 0xF041);
        else if (code >= 0xF061 && code <= 0xF07A) expected = 68 + static_cast<int>(code - 0xF061);
        else continue;
        // One misplaced glyph settles it: U+F042 must show glyph 37, since U+F041 shows 36.
        if (glyph != expected) return false;
        ++counted;
    }
    return counted > 6;
}

void PDFFontCharMap::FillCodeToGlyph(CodeGlyphTable& table, bool lowByte) const {
    for (const auto& [code, glyph] : *m_pairs) {
        // With lowByte, U+F041 lands at index 0x41.
        uint32_t index = lowByte ? (code & 0xFF) : code;
        table.Set(index, glyph);
    }
}
