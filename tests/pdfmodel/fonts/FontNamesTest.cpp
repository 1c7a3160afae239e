/*
 * Checks the functions that take font names apart into family and style, and those that translate
 * between glyph names, character codes and Unicode values. Most tests run a table of inputs and
 * expected results through one loop, with a trace that names the failing row. The name cleaners
 * change the string they are given, whereas the analysis returns a structure with the parts it
 * found. Failed lookups are told by negative numbers or null pointers, and which one applies
 * differs by function.
 */
#include "pdfmodel/fonts/FontNames.h"

#include "pdfmodel/fonts/FontNameData.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

TEST(FontNames, NormalizeRemovesTagsPrefixesAndSuffixes) {
    struct Case {
        const char* input;
        bool stripMtPs;
        const char* expected;
    };
    // Tags are removed repeatedly, as the row with two of them shows, and an encoding ending goes
    // while the style before it stays. A piece can also be cut from the middle: "XOV-ABCDEFY"
    // loses "OV-ABCDEF" and leaves "XY". The two ArialMT rows differ only in the flag.
    const Case cases[] = {
        {"ABCDEF+Helvetica-BoldOblique", false, "Helvetica-BoldOblique"},
        {"pdf-Times", false, "Times"},
        {"ArialMT", true, "Arial"},
        {"ArialMT", false, "ArialMT"},
        {"TimesNewRomanPSMT", true, "TimesNewRoman"},
        {"MSMincho+T42", false, "MSMincho"},
        {"KozMinPro-Regular-Identity-H", false, "KozMinPro-Regular"},
        {"Foo~12ab", false, "Foo"},
        {"Bar*Baz", false, "Bar"},
        {"Name+3", false, "Name"},
        {"Apple-Chancery", false, "Chancery"},
        {"_Gen_Font", false, "Font"},
        {"QWERTY+ABCDEF+Arial", false, "Arial"},
        {"Garamond-", false, "Garamond"},
        {"XOV-ABCDEFY", false, "XY"},
        {"", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // The function edits its argument, so each row works on a copy of its own.
        std::string name = c.input;
        NormalizeFontName(name, c.stripMtPs);
        EXPECT_EQ(name, c.expected);
    }
}

TEST(FontNames, AnalyzeFindsFamilyAndStyle) {
    struct Case {
        const char* raw;
        const char* family;
        int weight;
        bool italic;
    };
    const Case cases[] = {
        {"ABCDEF+Helvetica-BoldOblique", "Helvetica", 700, true},
        {"Arial,Bold", "Arial", 700, false},
        {"ArialMT", "Arial", 0, false},
        {"TimesNewRomanPSMT", "TimesNewRoman", 0, false},
        {"TimesNewRomanPS-BoldItalicMT", "TimesNewRoman", 700, true},
        {"XYZABC+Arial,Bold", "Arial", 700, false},
        {"Garamond-Light", "Garamond", 300, false},
        {"Futura-BI", "Futura", 700, true},
        {"Times Bold", "Times", 700, false},
        // Office's Symbol under its names: the family that reads U+F0xx maps as Symbol bytes.
        {"Symbol", "Symbol", 0, false},
        {"SymbolMT", "Symbol", 0, false},
        {"ABCDEF+Symbol", "Symbol", 0, false},
        {"Symbol,Bold", "Symbol", 700, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        FontNameAnalysis a = AnalyzeFontName(c.raw);
        EXPECT_EQ(a.familyName, c.family);
        EXPECT_EQ(a.style.weight, c.weight);
        EXPECT_EQ(a.style.italic, c.italic);
    }
    // The normalized name loses the subset tag but keeps the style words that the family name
    // drops.
    EXPECT_EQ(AnalyzeFontName("ABCDEF+Helvetica-BoldOblique").normalizedName, "Helvetica-BoldOblique");
    EXPECT_EQ(AnalyzeFontName("ArialNarrow-Condensed").style.widthClass, 3);
}

TEST(FontNames, AnalyzeHandlesDoubleByteAndTexNames) {
    // The hyphen here belongs to the name and does not introduce a style, so both halves stay in
    // the family.
    EXPECT_EQ(AnalyzeFontName("MS-Mincho").familyName, "MSMincho");
    FontNameAnalysis cmr = AnalyzeFontName("CMR10");
    EXPECT_TRUE(cmr.serif);
    EXPECT_EQ(cmr.style.widthClass, 5);
    // The TeX name is recognised behind the subset tag, and its letters alone yield serif, bold
    // and width class 7, where CMR10 gives 5.
    FontNameAnalysis cmbx = AnalyzeFontName("PQRSTU+CMBX12");
    EXPECT_TRUE(cmbx.serif);
    EXPECT_TRUE(cmbx.bold);
    EXPECT_EQ(cmbx.style.widthClass, 7);
    EXPECT_TRUE(AnalyzeFontName("Minion-SmallCaps").style.smallCaps);
}

TEST(FontNames, StripStyleKeywordsOnlySetsOutputs) {
    FontNameStyle style;
    // The preset weight shows that a keyword changes only its own field: "Italic" leaves 500
    // alone, and "Semibold" later replaces it with 600.
    style.weight = 500;
    std::string text = "Italic";
    StripStyleKeywords(text, style);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(style.weight, 500);
    EXPECT_TRUE(style.italic);
    text = "SemiboldCondensed";
    StripStyleKeywords(text, style);
    EXPECT_EQ(style.weight, 600);
    EXPECT_EQ(style.widthClass, 3);
    text = "NBI";
    // A fresh style is needed because the earlier one is already italic with width class 3, which
    // would hide a failure to read N or I.
    FontNameStyle exact;
    StripStyleKeywords(text, exact);
    EXPECT_EQ(exact.weight, 700);
    EXPECT_EQ(exact.widthClass, 3);
    EXPECT_TRUE(exact.italic);
}

TEST(FontNames, TrimNameTailRemovesSeparators) {
    // Four different separators in a row check that trimming goes on until a character of the name
    // is reached.
    std::string name = "Foo+,-_";
    TrimNameTail(name);
    EXPECT_EQ(name, "Foo");
}

TEST(FontNames, GlyphNameToUnicodeFollowsTheNameDialects) {
    struct Case {
        const char* name;
        int expected;
    };
    // Negative results are not all alike: -1 is for ".notdef", -2 for names that cannot be
    // resolved and -10 for "T_h". Hex digits must be upper case, "u10FFFF" is the last value
    // accepted, and a number of fourteen digits is refused instead of overflowing. "f_i" gives the
    // single ligature character U+FB01.
    const Case cases[] = {
        {"uni00E9", 0xE9},     {"u00E9", 0xE9},       {"uni00e9", -2},  {"u00e9", -2},
        {"C65", 65},           {"C300", -2},          {"Cxyz", -2},     {"G65", -2},
        {"123", 123},          {"f_i", 0xFB01},       {"A", 'A'},       {"Euro", 0x20AC},
        {"rehyehaleflamarabic", 0x0631},              {".notdef", -1},  {"T_h", -10},
        {"Acyr", 0x0410},      {"yacyr", 0x044F},     {"equal1", '='},  {"MT5", 5},
        {"x", 'x'},            {"u1D400", 0x1D400},   {"u10FFFF", 0x10FFFF}, {"u110000", -2},
        {"u00041", -2},            {"nosuchglyphname", -2}, {"99999999999999", -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GlyphNameToUnicode(c.name), c.expected);
    }
}

TEST(FontNames, GlyphListTablesAreComplete) {
    using namespace fonts::data;
    int two = 0, three = 0, four = 0;
    const auto glyphList = GlyphList();
    ASSERT_EQ(glyphList.size(), 4281u);
    for (std::size_t i = 0; i < glyphList.size(); ++i) {
        ASSERT_NE(glyphList[i].name, nullptr);
        if (i > 0) {
            // Strict order under strcmp is what a binary search needs, and it rules out duplicate
            // names as well. The null check above must come first because strcmp cannot take a
            // null pointer.
            ASSERT_LT(std::strcmp(glyphList[i - 1].name, glyphList[i].name), 0);
        }
        // Each comparison adds 0 or 1, which counts the entries that stand for two, three or four
        // characters.
        two += glyphList[i].count == 2;
        three += glyphList[i].count == 3;
        four += glyphList[i].count == 4;
    }
    EXPECT_EQ(two, 76);
    EXPECT_EQ(three, 4);
    EXPECT_EQ(four, 1);
    // An array declared longer than its list of rows is filled up with null pointers, which these
    // loops would catch.
    for (const auto& row : kStyleKeywords) ASSERT_NE(row.keyword, nullptr);
    for (const auto& row : kSupplementaryGlyphNames) ASSERT_NE(row.name, nullptr);
    for (const auto& row : kTexKeywords) ASSERT_NE(row.keyword, nullptr);
    int symbols = 0;
    // Null is allowed in this table, for codes without a glyph, so the filled places are counted
    // instead.
    for (const char* name : kSymbolEncoding) symbols += name != nullptr;
    EXPECT_EQ(symbols, 189);
}

TEST(FontNames, LatinCharsetLookups) {
    EXPECT_STREQ(GetWinAnsiGlyphName(0x80), "Euro");
    EXPECT_STREQ(GetWinAnsiGlyphName(0x95), "bullet");
    EXPECT_STREQ(GetWinAnsiGlyphName(160), "space");
    // A code without a glyph gives null, so the result has to be tested before it is compared as a
    // string.
    EXPECT_EQ(GetWinAnsiGlyphName(0x81), nullptr);
    EXPECT_STREQ(GetLatinGlyphName(1, 0xCA), "space");
    EXPECT_STREQ(GetLatinGlyphName(0, 0xAE), "fi");
    EXPECT_TRUE(IsLatinGlyphName("Aacute"));
    EXPECT_FALSE(IsLatinGlyphName("alpha"));
    EXPECT_EQ(FindGlyphListCode("Aacute"), 0xC1);
    // Not found is -1 here, whereas GlyphNameToUnicode gives -2 for an unknown name.
    EXPECT_EQ(FindGlyphListCode("zzz"), -1);
    EXPECT_STREQ(FindGlyphListName(0x41), "A");
    EXPECT_EQ(FindGlyphListName(0x10FFFF), nullptr);
    EXPECT_EQ(WinAnsiCodeOf(u'\u20AC'), 0x80);
    EXPECT_EQ(WinAnsiCodeOf(u'A'), 'A');
    EXPECT_EQ(WinAnsiCodeOf(u'\u0410'), -1);
    EXPECT_EQ(AfiiAlias("afii10017"), "Acyrillic");
    // A name without an alias comes back unchanged, so callers can pass any glyph name through.
    EXPECT_EQ(AfiiAlias("A"), "A");
    EXPECT_EQ(RepairCyrillicValue(0xC4), 0x410);
    EXPECT_EQ(RepairCyrillicValue('A'), 'A');
}

TEST(FontNames, PanoseSaysMonospacedOnlyForLatinTextOfProportionNine) {
    struct Case {
        std::uint8_t familyKind;
        std::uint8_t proportion;
        bool monospaced;
    };
    // Both numbers have to fit, family kind 2 and proportion 9; the other rows each break one of
    // the two conditions.
    const Case cases[] = {
        {2, 9, true},   // Latin text, monospaced (FreeMono, Courier New)
        {2, 3, false},  // Latin text, modern
        {2, 0, false},  // proportion not given
        {3, 9, false},  // Latin hand written: 9 means something else there
        {0, 9, false},  // no PANOSE
    };
    for (const Case& c : cases) {
        // The conversion to int makes the trace show numbers; a stream would print these byte
        // values as characters.
        SCOPED_TRACE(testing::Message() << int{c.familyKind} << "/" << int{c.proportion});
        EXPECT_EQ(PanoseSaysMonospaced(c.familyKind, c.proportion), c.monospaced);
    }
}
