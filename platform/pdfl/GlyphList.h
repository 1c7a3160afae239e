#pragma once
// Glyph names to Unicode: the Adobe Glyph List 2.0 plus the naming conventions fonts
// use for glyphs outside it ("uni0041", "u1F600", "f_i", "a.sc").

#include <cstddef>
#include <string>
#include <string_view>

namespace pdfl {

namespace detail {
struct GlyphListEntry {
    const char* name;
    char32_t codePoints[4];
    unsigned char count;
};
extern const GlyphListEntry kGlyphListEntries[];
extern const std::size_t kGlyphListCount;
}  // namespace detail

// The code points of one glyph-list row, or an empty string when the name is not a row.
std::u32string GlyphListLookup(std::string_view name);

// Unicode of a glyph name as UTF-32: the glyph list, the TeX fonts' own names, then
// "uniXXXX" (runs of four hex digits), "uXXXX" to "uXXXXXX", a suffix after the first
// '.' dropped, and ligature parts joined by '_' converted one by one. Empty when
// nothing gives a value.
std::u32string GlyphNameToUnicode(std::string_view name);

// Appends one code point as UTF-16; values outside Unicode or surrogates are dropped.
void AppendUtf16(std::u16string& out, char32_t codePoint);

}  // namespace pdfl
