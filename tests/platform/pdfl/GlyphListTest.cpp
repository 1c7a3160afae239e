/*
 * Checks the font tables that need no document: glyph names to Unicode, Dingbats names, UTF-16
 * output, the standard encodings and the standard fonts. Most tests run a short table of names
 * through one lookup, including names that must give nothing.
 */
#include "platform/pdfl/GlyphList.h"

#include "platform/pdfl/Encoding.h"
#include "platform/pdfl/StandardFonts.h"

#include <gtest/gtest.h>

namespace pdfl {
namespace {

TEST(GlyphList, ConvertsGlyphNamesToUnicode) {
    struct Case {
        const char* name;
        std::u32string expected;
    };
    // A name after "uni" is read in groups of four hex digits, so 0066 and 0069 give "fi".
    // Underscores join parts that are converted one by one, and everything from the first dot is
    // dropped before the lookup. Unknown names give an empty string, not an error.
    const Case cases[] = {
        {"A", U"A"},
        {"Euro", U"\u20AC"},
        {"afii10017", U"\u0410"},
        {"uni20AC", U"\u20AC"},
        {"uni00660069", U"fi"},
        {"u1F600", U"\U0001F600"},
        {"f_i", U"fi"},
        {"a.sc", U"a"},
        {"dalethatafpatah", U"\u05D3\u05B2"},  // a row with two code points
        {"angbracketleft", U"\u27E8"},          // TeX math font names
        {"arrowhookright.alt", U"\u21AA"},
        {"uniD800", U""},                      // surrogates are no characters
        {"uni20ac", U""},                      // lower-case hex is not the convention
        {"g123", U""},
        {"", U""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GlyphNameToUnicode(c.name), c.expected);
    }
}

TEST(GlyphList, LooksUpZapfDingbatsNamesAndFonts) {
    EXPECT_EQ(DingbatsGlyphLookup("a1"), U'\u2701');
    EXPECT_EQ(DingbatsGlyphLookup("a73"), U'\u25A0');   // a code the Dingbats block left out
    EXPECT_EQ(DingbatsGlyphLookup("a130"), U'\u2776');
    EXPECT_EQ(DingbatsGlyphLookup("a191"), U'\u27BE');
    EXPECT_EQ(DingbatsGlyphLookup("a80"), 0u);          // no such glyph
    EXPECT_EQ(DingbatsGlyphLookup("a211"), 0u);
    EXPECT_EQ(DingbatsGlyphLookup("g73"), 0u);
    // Every name of the built-in encoding has its character.
    for (const char* name : GetStandardEncoding(StandardEncodingKind::ZapfDingbats)) {
        // Codes without a glyph have a null name, which must be ruled out before the string_view
        // is made from it.
        if (!name || std::string_view(name) == "space") continue;
        EXPECT_NE(DingbatsGlyphLookup(name), 0u) << name;
    }
    EXPECT_TRUE(IsDingbatsFontName("ZapfDingbats"));
    // A subset prefix before the plus sign does not hide the font, and neither does text around
    // the name, as the next line shows.
    EXPECT_TRUE(IsDingbatsFontName("HGFXPF+ZapfDingbats"));
    EXPECT_TRUE(IsDingbatsFontName("ITCZapfDingbats-Medium"));
    EXPECT_TRUE(IsDingbatsFontName("D050000L"));
    EXPECT_FALSE(IsDingbatsFontName("Wingdings-Regular"));
    EXPECT_FALSE(IsDingbatsFontName("Helvetica"));
}

TEST(GlyphList, EncodesBeyondTheBasicPlaneAsSurrogatePair) {
    std::u16string out;
    // 0x1D400 less 0x10000 is 0xD400. Its upper ten bits, 0x35, give 0xD835 and its lower ten, 0,
    // give 0xDC00.
    AppendUtf16(out, U'\U0001D400');
    EXPECT_EQ(out, u"\xD835\xDC00");
    AppendUtf16(out, 0xD800);  // dropped
    EXPECT_EQ(out.size(), 2u);
}

TEST(Encoding, GivesStandardTables) {
    // The tables are indexed by character code, and the same code can differ between them, as 0x80
    // does here and in MacRoman.
    EXPECT_STREQ(GetStandardEncoding(StandardEncodingKind::WinAnsi)[0x80], "Euro");
    EXPECT_STREQ(GetStandardEncoding(StandardEncodingKind::Standard)[0x27], "quoteright");
    EXPECT_STREQ(GetStandardEncoding(StandardEncodingKind::MacRoman)[0x80], "Adieresis");
    EXPECT_STREQ(GetStandardEncoding(StandardEncodingKind::Symbol)[0x61], "alpha");
    EXPECT_STREQ(GetStandardEncoding(StandardEncodingKind::ZapfDingbats)[0x21], "a1");
    // Identity-H maps two-byte codes, so it has no table of single-byte glyph names and the search
    // gives null.
    EXPECT_EQ(FindEncodingByName("Identity-H"), nullptr);
}

TEST(StandardFonts, FindsFacesAndAliases) {
    struct Case {
        const char* name;
        const char* expected;
    };
    // Lookup drops a subset prefix and maps common aliases, style included, to the standard face
    // that replaces them.
    const Case cases[] = {
        {"Helvetica", "Helvetica"},        {"ABCDEF+Times-Bold", "Times-Bold"},
        {"Arial,Bold", "Helvetica-Bold"},  {"TimesNewRomanPS-ItalicMT", "Times-Italic"},
        {"CourierNew", "Courier"},         {"Symbol", "Symbol"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* font = FindStandardFont(c.name);
        ASSERT_NE(font, nullptr);
        EXPECT_STREQ(font->name, c.expected);
    }
    EXPECT_EQ(FindStandardFont("Garamond"), nullptr);
    EXPECT_EQ(StandardGlyphWidthOf(*FindStandardFont("Courier"), "W"), 600);
    // -1 marks a glyph the font does not have. Callers must test for it before adding up widths.
    EXPECT_EQ(StandardGlyphWidthOf(*FindStandardFont("Helvetica"), "nosuchglyph"), -1);
}

}  // namespace
}  // namespace pdfl
