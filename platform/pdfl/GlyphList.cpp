/*
 * Turns glyph names into Unicode by binary search in sorted constant tables and by reading hex
 * digits out of the name itself. GlyphNameToUnicode tries the whole name, cuts the variant suffix,
 * then hands each part between underscores to ComponentToUnicode, which tries the glyph list, the
 * TeX names and the two hex forms in that order. One part without a value makes the whole result
 * empty. Dingbats names have a separate lookup that this path never consults, and AppendUtf16
 * encodes single code points for callers that need UTF-16.
 */
#include "platform/pdfl/GlyphList.h"

#include <algorithm>
#include <iterator>

namespace pdfl {

namespace {

constexpr std::size_t kMaxGlyphNameLength = 127;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;  // glyph-name convention: upper-case hex only
}

// Surrogates (D800 to DFFF) are not characters, so "uniD83DDE00" is refused rather than joined as
// a UTF-16 pair.
bool IsUnicodeScalar(char32_t c) {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// "uniXXXX" with one or more groups of four hex digits.
bool ParseUniName(std::string_view hex, std::u32string& out) {
    if (hex.empty() || hex.size() % 4 != 0) return false;
    std::u32string result;
    // Groups collect in a local string, so a bad later group leaves out untouched. "00410042"
    // gives U+0041 and U+0042.
    for (std::size_t i = 0; i < hex.size(); i += 4) {
        char32_t value = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const int digit = HexValue(hex[i + j]);
            if (digit < 0) return false;
            value = value * 16 + static_cast<char32_t>(digit);
        }
        if (!IsUnicodeScalar(value)) return false;
        result.push_back(value);
    }
    out += result;
    return true;
}

// "uXXXX" to "uXXXXXX".
bool ParseUName(std::string_view hex, std::u32string& out) {
    if (hex.size() < 4 || hex.size() > 6) return false;
    char32_t value = 0;
    for (char c : hex) {
        const int digit = HexValue(c);
        if (digit < 0) return false;
        value = value * 16 + static_cast<char32_t>(digit);
    }
    // Six digits reach FFFFFF, past the end of Unicode: "110000" is refused here, while "1F600"
    // passes.
    if (!IsUnicodeScalar(value)) return false;
    out.push_back(value);
    return true;
}

struct TeXGlyphName {
    std::string_view name;
    char32_t codePoint;
};

// Names of the TeX math and symbol fonts (Computer Modern, Latin Modern and their
// kin) that the glyph list lacks, so formulas in TeX documents still translate.
// Sorted by name.
constexpr TeXGlyphName kTeXGlyphNames[] = {
    {"angbracketleft", 0x27E8}, {"angbracketright", 0x27E9}, {"arrowhookleft", 0x21A9},
    {"arrowhookright", 0x21AA}, {"bardbl", 0x2016},          {"coproduct", 0x2210},
    {"diamondmath", 0x22C4},    {"epsilon1", 0x03F5},        {"follows", 0x227B},
    {"followsequal", 0x2AB0},   {"greatermuch", 0x226B},     {"intersectionsq", 0x2293},
    {"latticetop", 0x22A4},     {"lessmuch", 0x226A},        {"mapsto", 0x21A6},
    {"negationslash", 0x0338},  {"owner", 0x220B},           {"precedesequal", 0x2AAF},
    {"rho1", 0x03F1},           {"similarequal", 0x2243},    {"square", 0x25A1},
    {"star", 0x22C6},           {"triangleleft", 0x25C1},    {"triangleright", 0x25B7},
    {"turnstileleft", 0x22A2},  {"turnstileright", 0x22A3},  {"unionmulti", 0x228E},
    {"unionsq", 0x2294},        {"visiblespace", 0x2423},
};

// Zero can mean "not found" because no row maps to it. A new row must keep the table's order or
// the search may miss names.
char32_t TeXGlyphLookup(std::string_view name) {
    const auto* it = std::lower_bound(std::begin(kTeXGlyphNames), std::end(kTeXGlyphNames), name,
                                      [](const TeXGlyphName& e, std::string_view key) { return e.name < key; });
    return it != std::end(kTeXGlyphNames) && it->name == name ? it->codePoint : 0;
}

bool ComponentToUnicode(std::string_view part, std::u32string& out) {
    if (part.empty()) return false;
    std::u32string listed = GlyphListLookup(part);
    if (!listed.empty()) {
        out += listed;
        return true;
    }
    if (const char32_t tex = TeXGlyphLookup(part)) {
        out.push_back(tex);
        return true;
    }
    // The tables must come before the hex forms, since ordinary names also start with "uni":
    // "unionsq" would be read as the digits "onsq" and fail.
    if (part.size() > 3 && part.substr(0, 3) == "uni") return ParseUniName(part.substr(3), out);
    if (part.size() > 1 && part[0] == 'u') return ParseUName(part.substr(1), out);
    return false;
}

}  // namespace

// The search needs kGlyphListEntries sorted by byte value of the name. A row holds at most four
// code points, of which count are used.
std::u32string GlyphListLookup(std::string_view name) {
    const auto* begin = detail::kGlyphListEntries;
    const auto* end = begin + detail::kGlyphListCount;
    const auto* it = std::lower_bound(begin, end, name, [](const detail::GlyphListEntry& e,
                                                           std::string_view key) {
        return std::string_view(e.name) < key;
    });
    if (it == end || std::string_view(it->name) != name) return {};
    return std::u32string(it->codePoints, it->count);
}

// Byte order puts "a10" before "a2", so rows are not in numeric order.
char32_t DingbatsGlyphLookup(std::string_view name) {
    const auto* begin = detail::kDingbatsGlyphEntries;
    const auto* end = begin + detail::kDingbatsGlyphCount;
    const auto* it = std::lower_bound(begin, end, name, [](const detail::DingbatsGlyphEntry& e, std::string_view key) {
        return std::string_view(e.name) < key;
    });
    return it != end && std::string_view(it->name) == name ? it->codePoint : 0;
}

// Only the font name is folded to lower case (ASCII letters), so the words searched for must be
// lower case already. They may stand anywhere, as in "ABCDEF+ZapfDingbats".
bool IsDingbatsFontName(std::string_view fontName) {
    auto contains = [&](std::string_view word) {
        return std::search(fontName.begin(), fontName.end(), word.begin(), word.end(), [](char a, char b) {
                   return (a >= 'A' && a <= 'Z' ? a + ('a' - 'A') : a) == b;
               }) != fontName.end();
    };
    return contains("dingbats") || contains("d050000l");
}

std::u32string GlyphNameToUnicode(std::string_view name) {
    if (name.empty() || name.size() > kMaxGlyphNameLength) return {};
    std::u32string whole = GlyphListLookup(name);
    if (!whole.empty()) return whole;
    // A suffix after the first period only names a variant of the same character.
    const std::size_t dot = name.find('.');
    if (dot != std::string_view::npos) name = name.substr(0, dot);
    std::u32string out;
    std::size_t start = 0;
    // With "f_i" the parts are "f" (start 0) and "i" (start 2), then start 4 ends the loop. The
    // "<=" lets an empty last part be seen, so "f_" is refused, as is a name that starts with its
    // period.
    while (start <= name.size()) {
        std::size_t end = name.find('_', start);
        if (end == std::string_view::npos) end = name.size();
        if (!ComponentToUnicode(name.substr(start, end - start), out)) return {};
        start = end + 1;
    }
    return out;
}

void AppendUtf16(std::u16string& out, char32_t codePoint) {
    if (!IsUnicodeScalar(codePoint)) return;
    if (codePoint < 0x10000) {
        out.push_back(static_cast<char16_t>(codePoint));
        return;
    }
    // U+1F600 leaves F600: its upper ten bits, 3D, give D83D and its lower ten, 200, give DE00.
    codePoint -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
}

}  // namespace pdfl
