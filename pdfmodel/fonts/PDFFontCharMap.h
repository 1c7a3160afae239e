#pragma once

// One character map of a font program: its encoding tag and platform/encoding ids with the
// (character code, glyph id) pairs that FreeType reported. Shared by the converter's font
// programs and the printer helper's font-file reader.

#include "pdfmodel/fonts/CodeGlyphTable.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class PDFFontCharMap {
public:
    PDFFontCharMap() { m_latin.fill(-1), m_symbolArea.fill(-1); }
    virtual ~PDFFontCharMap() = default;

    void SetEncodingTag(uint32_t tag) { m_encodingTag = tag; }
    void SetPlatformEncoding(int platformId, int encodingId);
    void SetDefault(bool isDefault) { m_isDefault = isDefault; }

    uint32_t GetEncodingTag() const { return m_encodingTag; }
    int GetPlatformId() const { return m_platformId; }
    int GetEncodingId() const { return m_encodingId; }
    bool IsDefault() const { return m_isDefault; }
    const std::vector<std::pair<uint32_t, int>>& GetPairs() const { return *m_pairs; }

    // Appends a pair; false when memory runs out.
    bool AddPair(uint32_t code, int glyph);
    // Room for count pairs in all, when the caller knows how many will come.
    void Reserve(std::size_t count) { OwnPairs().reserve(count); }
    // Programs often carry the same pairs twice (a Unicode map under two platforms): when
    // other's pairs equal these, both keep one list (copied again if either grows).
    void SharePairsWith(const PDFFontCharMap& other);
    // Glyph of the first pair with that code, -1 when none.
    int GlyphForCode(uint32_t code) const;
    int GetGlyph(uint32_t code) const { return GlyphForCode(code); }
    // Code of the first pair with that glyph, -2 when none.
    int CodeForGlyph(int glyph) const;
    // Highest code, -1 when empty.
    int64_t GetMaxCode() const;

    bool IsUnicode() const;
    bool IsAdobeCustom() const { return m_platformId == 7 && m_encodingId == 2; }
    // Windows symbol map whose codes all lie in U+F000..U+F0FF (an empty map counts).
    bool IsSymbol() const;
    bool IsSymbolF000() const { return IsSymbol(); }
    // Digits and letters sit on the standard Macintosh glyph order.
    bool HasStandardGlyphOrder() const;
    // table[code, or its low byte] = glyph for every pair that fits the table.
    void FillCodeToGlyph(CodeGlyphTable& table, bool lowByte) const;

private:
    uint32_t m_encodingTag = 0;
    int m_platformId = -1;
    int m_encodingId = -1;
    using Pairs = std::vector<std::pair<uint32_t, int>>;
    Pairs& OwnPairs();

    std::shared_ptr<Pairs> m_pairs = std::make_shared<Pairs>();
    bool m_sorted = true;  // codes ascending: lookups may bisect
    bool m_isDefault = false;
    // Pairs whose code lies outside U+F000..U+F0FF (IsSymbol is asked for every measured
    // character).
    std::size_t m_outsideSymbolArea = 0;
    // The first pair's glyph for the codes measured most, 0-255 and U+F000..U+F0FF
    // (low byte), -1 where none: text measuring looks up every character.
    std::array<int, 256> m_latin;
    std::array<int, 256> m_symbolArea;
};

// FreeType's encoding tag of Unicode maps, 'unic'.
inline constexpr uint32_t kUnicodeEncodingTag = 0x756E6963;
