/*
 * Maps a PDF font name to the built-in metrics of a standard font and looks up glyph widths in
 * them. FindStandardFont tries the name as given first, then a normalized spelling, then the alias
 * table; a null result means the font is not a standard one.
 */
#include "platform/pdfl/StandardFonts.h"

#include <algorithm>
#include <string>

namespace pdfl {

namespace {

struct Alias {
    const char* alias;
    const char* standard;
};

// Names producers use for the standard faces, after style suffixes are folded in.
constexpr Alias kAliases[] = {
    {"Arial", "Helvetica"},
    {"Arial-Bold", "Helvetica-Bold"},
    {"Arial-Italic", "Helvetica-Oblique"},
    {"Arial-BoldItalic", "Helvetica-BoldOblique"},
    {"ArialMT", "Helvetica"},
    {"Arial-BoldMT", "Helvetica-Bold"},
    {"Arial-ItalicMT", "Helvetica-Oblique"},
    {"Arial-BoldItalicMT", "Helvetica-BoldOblique"},
    {"Helvetica-Italic", "Helvetica-Oblique"},
    {"Helvetica-BoldItalic", "Helvetica-BoldOblique"},
    {"TimesNewRoman", "Times-Roman"},
    {"TimesNewRoman-Bold", "Times-Bold"},
    {"TimesNewRoman-Italic", "Times-Italic"},
    {"TimesNewRoman-BoldItalic", "Times-BoldItalic"},
    {"TimesNewRomanPSMT", "Times-Roman"},
    {"TimesNewRomanPS-BoldMT", "Times-Bold"},
    {"TimesNewRomanPS-ItalicMT", "Times-Italic"},
    {"TimesNewRomanPS-BoldItalicMT", "Times-BoldItalic"},
    {"Times", "Times-Roman"},
    {"Times-Regular", "Times-Roman"},
    {"CourierNew", "Courier"},
    {"CourierNew-Bold", "Courier-Bold"},
    {"CourierNew-Italic", "Courier-Oblique"},
    {"CourierNew-BoldItalic", "Courier-BoldOblique"},
    {"CourierNewPSMT", "Courier"},
    {"Courier-Italic", "Courier-Oblique"},
    {"Courier-BoldItalic", "Courier-BoldOblique"},
    {"Symbol,Bold", "Symbol"},
    {"Symbol,Italic", "Symbol"},
    {"Symbol,BoldItalic", "Symbol"},
};

const StandardFontMetrics* ExactStandardFont(std::string_view name) {
    for (std::size_t i = 0; i < detail::kStandardFontCount; ++i) {
        if (name == detail::kStandardFonts[i].name) return &detail::kStandardFonts[i];
    }
    return nullptr;
}

// Six capitals and a plus sign, as in "ABCDEF+Arial". The minimum of 8 leaves at least one
// character of name after the tag.
bool IsSubsetTag(std::string_view name) {
    if (name.size() < 8 || name[6] != '+') return false;
    return std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace

// "ABCDEF+Times New Roman,Bold" loses its tag, then its spaces, then has the comma turned into a
// hyphen. The result, "TimesNewRoman-Bold", is no standard name itself but is an alias of
// "Times-Bold".
const StandardFontMetrics* FindStandardFont(std::string_view baseFont) {
    if (IsSubsetTag(baseFont)) baseFont.remove_prefix(7);
    if (const auto* exact = ExactStandardFont(baseFont)) return exact;
    std::string name;
    name.reserve(baseFont.size());
    for (char c : baseFont) {
        if (c != ' ') name.push_back(c);
    }
    // "Arial,Bold" is written with a comma by some producers.
    const std::size_t comma = name.find(',');
    // Symbol keeps its comma because its styled aliases are spelled with one, as in "Symbol,Bold".
    if (comma != std::string::npos && name.rfind("Symbol", 0) != 0) name[comma] = '-';
    if (const auto* exact = ExactStandardFont(name)) return exact;
    for (const Alias& alias : kAliases) {
        if (name == alias.alias) return ExactStandardFont(alias.standard);
    }
    return nullptr;
}

// Binary search, so the font's widths must be sorted by glyph name in byte order, with capitals
// before small letters; an entry out of order may not be found. A missing glyph gives -1, which
// keeps it apart from a glyph of width 0.
int StandardGlyphWidthOf(const StandardFontMetrics& font, std::string_view glyphName) {
    const auto* begin = font.widths;
    const auto* end = begin + font.widthCount;
    const auto* it = std::lower_bound(begin, end, glyphName,
                                      [](const StandardGlyphWidth& w, std::string_view key) {
                                          return std::string_view(w.name) < key;
                                      });
    if (it == end || std::string_view(it->name) != glyphName) return -1;
    return it->width;
}

}  // namespace pdfl
