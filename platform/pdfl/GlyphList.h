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

struct DingbatsGlyphEntry {
    const char* name;
    char32_t codePoint;
};
extern const DingbatsGlyphEntry kDingbatsGlyphEntries[];
extern const std::size_t kDingbatsGlyphCount;
}  // namespace detail

// The code points of one glyph-list row, or an empty string when the name is not a row.
std::u32string GlyphListLookup(std::string_view name);

// Unicode of a glyph name as UTF-32: the glyph list, the TeX fonts' own names, then
// "uniXXXX" (runs of four hex digits), "uXXXX" to "uXXXXXX", a suffix after the first
// '.' dropped, and ligature parts joined by '_' converted one by one. Empty when
// nothing gives a value.
std::u32string GlyphNameToUnicode(std::string_view name);

// The character of an ITC Zapf Dingbats glyph name ("a1" to "a206"), 0 when the name is
// not one. These names mean dingbats only in the Dingbats fonts: elsewhere "a65" is as
// likely a plain numbered glyph, so the caller decides whether the font is one.
char32_t DingbatsGlyphLookup(std::string_view name);

// The font name (subset tag and all) is of a Zapf Dingbats font: "ZapfDingbats", its
// renamings, or URW's free clone "D050000L", which keeps the original glyph names.
bool IsDingbatsFontName(std::string_view fontName);

// Appends one code point as UTF-16; values outside Unicode or surrogates are dropped.
void AppendUtf16(std::u16string& out, char32_t codePoint);

}  // namespace pdfl
