#pragma once
// Metrics of the standard 14 fonts, for PDF fonts that name one of them without
// giving widths or a descriptor. The numbers come from the metric-compatible URW
// base35 faces.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pdfl {

struct StandardGlyphWidth {
    const char* name;
    std::uint16_t width;  // 1/1000 em
};

struct StandardFontMetrics {
    const char* name;  // "Helvetica-Bold"
    const StandardGlyphWidth* widths;  // sorted by name bytes
    std::size_t widthCount;
    std::uint32_t flags;  // font descriptor flag word
    std::int16_t bbox[4];  // llx, lly, urx, ury in 1/1000 em
    int ascent;
    int descent;
    int capHeight;
    int xHeight;
    double italicAngle;
    int stemV;
    int weight;
};

namespace detail {
extern const StandardFontMetrics kStandardFonts[];
extern const std::size_t kStandardFontCount;
}  // namespace detail

// The standard font a base font name stands for: the 14 names themselves, their
// common aliases (Arial, TimesNewRoman, CourierNew with ",Bold" style suffixes) and
// names with a subset tag. Null when the name is none of them.
const StandardFontMetrics* FindStandardFont(std::string_view baseFont);

// Width of a glyph by name in 1/1000 em; -1 when the font has no such glyph.
int StandardGlyphWidthOf(const StandardFontMetrics& font, std::string_view glyphName);

}  // namespace pdfl
