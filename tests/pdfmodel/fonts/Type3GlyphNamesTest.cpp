// A Type 3 font's own word on its glyphs (ToUnicode, glyph names) against what their
// bitmaps are read as: the font's word wins, and recognition reads only the glyphs it says
// nothing about. The bitmaps here are read by a stand-in recogniser that answers what each
// procedure says it looks like, so every misreading is chosen by the case.

#include "FontFixtureReader.h"
#include "pdfmodel/fonts/GlyphRecognitionBridge.h"
#include "tests/support/ScopedTempFolder.h"
#include "pdfmodel/fonts/Type3ContentProbes.h"

#include "platform/pdfl/CosObj.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Each glyph procedure carries "%looks U+XXXX" (what its bitmap reads as) or "%blank" (a
// mask without ink). The mask's first two bytes hold the character for the recogniser;
// the other rows are ink.
class LooksProbes final : public Type3ContentProbes {
public:
    std::optional<Type3GlyphContent> Probe(const pdfl::CosObj& procedure, const pdfl::CosObj&) override {
        const std::string text = pdfl::CosStreamReadAll(procedure);
        Type3GlyphContent content;
        content.kind = ContentKind::ImagesOnly;
        content.bounds = pdfl::ASFixedRect{0, -2 * pdfl::kASFixedOne, 5 * pdfl::kASFixedOne, 8 * pdfl::kASFixedOne};
        content.maskWidth = 5;
        content.maskHeight = 10;
        content.maskBits.assign(10, 0xF8);
        if (text.find("%blank") != std::string::npos) {
            content.maskBits.assign(10, 0);
        } else if (const auto at = text.find("%looks U+"); at != std::string::npos) {
            const auto character = static_cast<char16_t>(std::stoi(text.substr(at + 9, 4), nullptr, 16));
            content.maskBits[0] = static_cast<uint8_t>(character >> 8);
            content.maskBits[1] = static_cast<uint8_t>(character & 0xFF);
        }
        return content;
    }
};

class LooksRecognizer : public GlyphRecognitionBridge {
public:
    bool RecognizeGlyph(const GlyphRequest& request, GlyphRecognitionResult& result) override {
        ++asked;
        const auto character = static_cast<char16_t>((request.bitmap[0] << 8) | request.bitmap[1]);
        if (character == 0) return false;
        result.candidates = {GlyphCandidate{character, 900, 0}};
        return true;
    }
    int asked = 0;
};

struct Glyph {
    int code;
    std::string name;
    char16_t looks;  // 0: a mask without ink
};

struct NamesCase {
    const char* name;
    std::vector<Glyph> glyphs;
    std::string toUnicode;  // bfchar lines, or empty for none
    std::u16string expected;
    int asked;  // glyphs handed to the recogniser
};

void PrintTo(const NamesCase& c, std::ostream* out) { *out << c.name; }

std::string Stream(int id, const std::string& data) {
    return std::to_string(id) + " 0 obj << /Length " + std::to_string(data.size()) + " >> stream\n" + data +
           "\nendstream endobj\n";
}

std::string Hex(int code) {
    static const char digits[] = "0123456789ABCDEF";
    return {digits[code >> 4], digits[code & 15]};
}

// One page showing the glyphs in order in a Type 3 font (object 4); qpdf rebuilds the
// cross-reference table.
std::string Type3Pdf(const NamesCase& c) {
    std::string procedures, differences, objects, shown;
    int id = 10;
    for (const Glyph& glyph : c.glyphs) {
        procedures += "/" + glyph.name + " " + std::to_string(id) + " 0 R ";
        differences += std::to_string(glyph.code) + " /" + glyph.name + " ";
        char looks[16];
        std::snprintf(looks, sizeof looks, "U+%04X", static_cast<unsigned>(glyph.looks));
        const std::string tag = glyph.looks != 0 ? "%looks " + std::string(looks) : "%blank";
        objects += Stream(id++, "6 0 0 -2 5 8 d1\n" + tag +
                                    "\nq 5 0 0 10 0 -2 cm BI /IM true /W 5 /H 10 ID\n0000000000\nEI Q");
        shown += Hex(glyph.code);
    }
    std::string font = "4 0 obj << /Type /Font /Subtype /Type3 /FontBBox [0 -2 6 8] /FontMatrix [0.1 0 0 0.1 0 0] "
                       "/CharProcs << " + procedures + ">> /Encoding << /Type /Encoding /Differences [" + differences +
                       "] >> /FirstChar 0 /LastChar 255 /Widths [";
    for (int code = 0; code < 256; ++code) font += "6 ";
    font += "] /Resources << >>";
    if (!c.toUnicode.empty()) {
        font += " /ToUnicode 5 0 R";
        objects += Stream(5, "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange "
                             "<00> <FF> endcodespacerange " + c.toUnicode +
                             " endcmap CMapName currentdict /CMap defineresource pop end end");
    }
    font += " >> endobj\n";
    const std::string content = "BT /F1 10 Tf 72 700 Td <" + shown + "> Tj ET";
    return "%PDF-1.7\n"
           "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
           "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
           "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
           "/Contents 9 0 R >> endobj\n" +
           font + objects + Stream(9, content) + "trailer << /Root 1 0 R >>\n%%EOF\n";
}

class Type3GlyphNames : public ::testing::TestWithParam<NamesCase> {};

TEST_P(Type3GlyphNames, TheFontsOwnCharactersWinOverItsBitmaps) {
    const NamesCase& c = GetParam();
    FontFixtureReader reader = FontFixtureReader::FromMemory(Type3Pdf(c));
    LooksProbes probes;
    LooksRecognizer recognizer;
    reader.Fonts().SetServices({&PinnedFontCatalogue(), &recognizer, &probes});
    reader.ReadText();
    ASSERT_EQ(reader.usedFonts.size(), 1u);
    const PDFFont* font = reader.usedFonts[0];
    ASSERT_TRUE(font->IsType3());
    std::u16string read;
    for (const Glyph& glyph : c.glyphs) {
        const int value = font->GetTableValue(glyph.code);
        read += value > 0 ? static_cast<char16_t>(value) : u'?';
    }
    EXPECT_EQ(read, c.expected);
    EXPECT_EQ(recognizer.asked, c.asked);
}

// "Typed" at its ASCII codes, its y and d drawn so that they read as u and a.
const std::vector<Glyph> kTyped{
    {84, "T", u'T'}, {121, "y", u'u'}, {112, "p", u'p'}, {101, "e", u'e'}, {100, "d", u'a'}};
// "Укрдї" in windows-1251, each glyph read as its letter.
const std::vector<Glyph> kCodePage{
    {0xD3, "", u'У'}, {0xEA, "", u'к'}, {0xF0, "", u'р'}, {0xE4, "", u'д'}, {0xBF, "", u'ї'}};

std::vector<Glyph> Renamed(std::vector<Glyph> glyphs, const std::string& prefix, bool numberCode) {
    for (std::size_t i = 0; i < glyphs.size(); ++i)
        glyphs[i].name = prefix + std::to_string(numberCode ? glyphs[i].code : static_cast<int>(i) + 1);
    return glyphs;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Type3GlyphNames,
    ::testing::Values(
        // Names of the glyph list: no glyph is read.
        NamesCase{"GlyphNames", kTyped, "", u"Typed", 0},
        // A map over names that say nothing.
        NamesCase{"ToUnicode", Renamed(kTyped, "x", false),
                  "5 beginbfchar <54> <0054> <79> <0079> <70> <0070> <65> <0065> <64> <0064> endbfchar", u"Typed", 0},
        // Only the glyphs neither names nor map give are read.
        NamesCase{"SomeNamed",
                  {{84, "T", u'T'}, {121, "y", u'u'}, {112, "p", u'p'}, {101, "e", u'e'}, {100, "x5", u'a'}},
                  "", u"Typea", 1},
        NamesCase{"MapCoversSome", Renamed(kTyped, "x", false), "2 beginbfchar <79> <0079> <64> <0064> endbfchar",
                  u"Typed", 3},
        // Names numbering the codes ("g121" at 121): most letters read as their codes, so
        // the codes are the characters, the two misread letters included.
        NamesCase{"NumberedNamesOfTheirCharacters", Renamed(kTyped, "g", true), "", u"Typed", 5},
        // The same numbering over a Cyrillic code page: no letter reads as its Latin-1
        // code, so the readings stay.
        NamesCase{"NumberedNamesOfACodePage", Renamed(kCodePage, "a", true), "", u"Укрдї", 5},
        // Names the code table reads as code numbers ("C65") are weighed the same way.
        NamesCase{"CodeNumbersOfTheirCharacters", Renamed(kTyped, "C", true), "", u"Typed", 5},
        NamesCase{"CodeNumbersOfACodePage", Renamed(kCodePage, "C", true), "", u"Укрдї", 5},
        // Too few letters to tell: the readings stay.
        NamesCase{"NumberedNamesFewLetters", Renamed({{84, "", u'T'}, {121, "", u'u'}, {49, "", u'1'}}, "g", true), "",
                  u"Tu1", 3},
        // Names that say nothing and no map: every glyph is read.
        NamesCase{"NothingNamed", Renamed(kTyped, "x", false), "", u"Tupea", 5},
        // A mask without ink is a space, whatever a recogniser would make of its blank.
        NamesCase{"BlankMask", {{84, "x1", u'T'}, {32, "x2", 0}, {101, "x3", u'e'}}, "", u"T e", 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The same recogniser, keeping its answers in a folder under a version.
class KeepingLooksRecognizer final : public LooksRecognizer {
public:
    KeepingLooksRecognizer(std::filesystem::path folder, std::string version)
        : m_keeping{std::move(folder), std::move(version)} {}
    GlyphAnswerKeeping AnswerKeeping() override { return m_keeping; }

private:
    GlyphAnswerKeeping m_keeping;
};

struct KeptReading {
    std::u16string read;
    int asked = 0;
};

KeptReading ReadKeeping(const NamesCase& c, const std::filesystem::path& folder, const std::string& version) {
    FontFixtureReader reader = FontFixtureReader::FromMemory(Type3Pdf(c));
    LooksProbes probes;
    KeepingLooksRecognizer recognizer(folder, version);
    reader.Fonts().SetServices({&PinnedFontCatalogue(), &recognizer, &probes});
    reader.ReadText();
    KeptReading kept;
    kept.asked = recognizer.asked;
    if (reader.usedFonts.size() == 1)
        for (const Glyph& glyph : c.glyphs)
            kept.read += static_cast<char16_t>(reader.usedFonts[0]->GetTableValue(glyph.code));
    return kept;
}

// A Type 3 font's bitmaps are read once: a later run reading the same font asks the
// recogniser nothing and reads the same characters; another recogniser version reads
// them again.
TEST(Type3GlyphAnswers, ALaterRunAsksNothingAboutTheSameBitmaps) {
    ScopedTempFolder folder;
    const NamesCase c{"Kept", {{84, "x1", u'T'}, {121, "x2", u'u'}, {49, "x3", u'1'}, {101, "x4", u'e'}}, "",
                      u"", 0};
    const KeptReading first = ReadKeeping(c, folder.Path(), "v1");
    ASSERT_EQ(first.asked, 4);
    const KeptReading second = ReadKeeping(c, folder.Path(), "v1");
    EXPECT_EQ(second.asked, 0);
    EXPECT_EQ(second.read, first.read);
    EXPECT_EQ(ReadKeeping(c, folder.Path(), "v2").asked, 4);
    // A font with one bitmap more is another set of bitmaps.
    NamesCase more = c;
    more.glyphs.push_back({100, "x5", u'a'});
    EXPECT_EQ(ReadKeeping(more, folder.Path(), "v1").asked, 5);
}

}  // namespace
