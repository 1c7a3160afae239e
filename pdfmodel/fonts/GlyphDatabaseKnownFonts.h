#pragma once

// The known-font table: the well-known fonts whose glyphs the glyph database holds. A
// row's index is the font key of the database records and the known-font index of font
// programs and PDF fonts. Constant data; needs no loading and no lock.

#include <array>
#include <cstdint>
#include <string_view>

struct KNOWN_FONT {
    std::int16_t weight;        // 100 to 900
    std::int16_t italicAngle;   // degrees, 0 upright
    const char* fullName;       // may be empty
    const char* familyName;
    const char* postScriptName;
    const char* styleName;
    std::array<std::uint8_t, 10> panose;  // all 0 where unknown
};

inline constexpr int kKnownFontCount = 246;

// The first row whose full name or PostScript name equals name, ignoring case; -1 when
// none or name is empty.
int FindKnownFont(std::string_view name);
// The row of index 0 to 245, null outside.
const KNOWN_FONT* GetKnownFont(int index);
// The full name, else the PostScript name, else the family name; empty outside the table.
std::string_view GetKnownFontName(int index);
