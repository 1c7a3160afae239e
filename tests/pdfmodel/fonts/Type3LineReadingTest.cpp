// How a line's reading is laid against the glyphs drawn: only a character that lies on one
// glyph, alone, speaks for that glyph.

#include "pdfmodel/fonts/Type3LineReading.h"

#include "FontFixtureReader.h"

#include "platform/pdfl/PDDoc.h"
#include "platform/pdfl/PDPage.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct AlignCase {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> glyphs;
    std::vector<LineSymbol> symbols;
    std::vector<int> owners;
};

void PrintTo(const AlignCase& c, std::ostream* out) { *out << c.name; }

class AlignSymbols : public ::testing::TestWithParam<AlignCase> {};

TEST_P(AlignSymbols, OnlyOneToOneReadingsCount)
{
    EXPECT_EQ(AlignSymbolsToGlyphs(GetParam().glyphs, GetParam().symbols), GetParam().owners);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AlignSymbols,
    ::testing::Values(
        // Each glyph read as one character (boxes of ink sit a little inside the glyphs').
        AlignCase{"OneEach", {{0, 9}, {12, 20}, {24, 30}},
                  {{u'а', 1, 8, 90}, {u'б', 13, 19, 90}, {u'в', 24, 29, 90}}, {0, 1, 2}},
        // Two glyphs read as one character (r n read as m): neither glyph is told anything.
        AlignCase{"MergedGlyphs", {{0, 9}, {10, 19}, {22, 30}},
                  {{u'm', 0, 19, 80}, {u'a', 22, 30, 80}}, {-1, -1, 1}},
        // One glyph read as two characters: the glyph is left to its own reading.
        AlignCase{"SplitGlyph", {{0, 19}, {22, 30}},
                  {{u'r', 0, 8, 70}, {u'n', 10, 19, 70}, {u'o', 22, 30, 70}}, {-1, 2}},
        // A glyph the line reading skipped, and a speck read between glyphs.
        AlignCase{"SkippedGlyph", {{0, 9}, {12, 20}, {40, 50}},
                  {{u'x', 0, 9, 60}, {u'y', 12, 20, 60}}, {0, 1, -1}},
        AlignCase{"NoSymbols", {{0, 9}}, {}, {-1}}),
    [](const auto& info) { return std::string(info.param.name); });

struct WordCase {
    const char* name;
    std::vector<LineSymbol> symbols;  // read characters 8 pixels wide, 2 apart within a word
    std::size_t index;
    char16_t expected;
};

void PrintTo(const WordCase& c, std::ostream* out) { *out << c.name; }

class DigitInAWord : public ::testing::TestWithParam<WordCase> {};

// The word gap is 5 pixels: symbols 2 apart are one word, 12 apart two.
TEST_P(DigitInAWord, VotesForTheLetterItIsDrawnLike)
{
    EXPECT_EQ(CharacterInItsWord(GetParam().symbols, GetParam().index, 5), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DigitInAWord,
    ::testing::Values(
        // "повн1стю": a Cyrillic small і.
        WordCase{"InsideCyrillic", {{u'н', 0, 8, 90}, {u'1', 10, 18, 60}, {u'с', 20, 28, 90}}, 1, u'і'},
        // "1н" at the start of a word, "ІН" in capitals.
        WordCase{"StartOfAWord", {{u'1', 0, 8, 60}, {u'н', 10, 18, 90}}, 0, u'і'},
        WordCase{"Capitals", {{u'1', 0, 8, 60}, {u'Н', 10, 18, 90}}, 0, u'І'},
        WordCase{"LatinWord", {{u'a', 0, 8, 90}, {u'1', 10, 18, 60}, {u'e', 20, 28, 90}}, 1, u'l'},
        // A number, a number glued to a letter, a digit standing alone, a digit between
        // words of two scripts, a digit without a look-alike: the digit stays.
        WordCase{"Number", {{u'1', 0, 8, 90}, {u'9', 10, 18, 90}}, 0, u'1'},
        WordCase{"Glued", {{u'с', 0, 8, 90}, {u'1', 10, 18, 90}, {u'9', 20, 28, 90}}, 1, u'1'},
        WordCase{"Alone", {{u'н', 0, 8, 90}, {u'1', 20, 28, 90}, {u'с', 40, 48, 90}}, 1, u'1'},
        WordCase{"MixedScripts", {{u'н', 0, 8, 90}, {u'1', 10, 18, 60}, {u'e', 20, 28, 90}}, 1, u'1'},
        WordCase{"NoLookAlike", {{u'н', 0, 8, 90}, {u'7', 10, 18, 60}}, 1, u'7'},
        // A letter keeps its own reading.
        WordCase{"Letter", {{u'н', 0, 8, 90}}, 0, u'н'}),
    [](const auto& info) { return std::string(info.param.name); });

// Records the size of every line picture it is handed and reads none.
class LineCounter final : public GlyphRecognitionBridge {
public:
    bool RecognizeGlyph(const GlyphRequest&, GlyphRecognitionResult&) override { return false; }
    bool RecognizeLine(const LineRequest& request, LineRecognitionResult&) override
    {
        pictures.push_back(static_cast<int64_t>(request.width) * request.height);
        return false;
    }
    std::vector<int64_t> pictures;
};

// A page of `lines` lines of four glyphs each in a Type 3 font (object 4) whose glyphs are
// 5 x 10 masks drawn one pixel a point (8 points, glyph space an eighth); qpdf rebuilds the cross-reference table.
std::string ManyLinesPdf(int lines)
{
    std::string content;
    for (int line = 0; line < lines; ++line)
        content += "BT /F1 8 Tf 72 " + std::to_string(760 - 12 * line) + " Td (aaaa) Tj ET\n";
    const std::string procedure = "6 0 0 -2 5 8 d1 q 5 0 0 10 0 -2 cm BI /IM true /W 5 /H 10 ID\n0000000000\nEI Q";
    return "%PDF-1.7\n"
           "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
           "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
           "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
           "/Contents 9 0 R >> endobj\n"
           "4 0 obj << /Type /Font /Subtype /Type3 /FontBBox [0 -2 6 8] /FontMatrix [0.125 0 0 0.125 0 0] "
           "/CharProcs << /a 5 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 "
           "/LastChar 97 /Widths [6] /Resources << >> >> endobj\n"
           "5 0 obj << /Length " + std::to_string(procedure.size()) + " >> stream\n" + procedure +
           "\nendstream endobj\n"
           "9 0 obj << /Length " + std::to_string(content.size()) + " >> stream\n" + content +
           "endstream endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
}

struct LimitCase {
    const char* name;
    int lines;               // lines on the page
    Type3LineLimits limits;
    int expectedLines;       // lines handed to the recogniser
    bool cut;
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class Type3LineBounds : public ::testing::TestWithParam<LimitCase> {};

// Each line's picture is 24 x 11 pixels (four glyphs 6 points apart, one pixel a point).
constexpr int64_t kLinePixels = 24 * 11;

TEST_P(Type3LineBounds, CountedWorkCutsTheSameLinesEveryTime)
{
    const LimitCase& c = GetParam();
    EnsurePdflSession();
    pdfl::PDDoc document = pdfl::PDDocOpenFromMemory(ManyLinesPdf(c.lines));
    pdfl::PDPage page = pdfl::PDDocAcquirePage(document, 0);
    auto masks = std::make_unique<std::array<std::optional<Type3GlyphMask>, 256>>();
    (*masks)['a'] = Type3GlyphMask{std::vector<uint8_t>(10, 0xF8), 5, 10,
                                   {0, -2 * pdfl::kASFixedOne, 5 * pdfl::kASFixedOne, 8 * pdfl::kASFixedOne}};
    const pdfl::ASFixedMatrix fontMatrix{pdfl::kASFixedOne / 8, 0, 0, pdfl::kASFixedOne / 8, 0, 0};
    std::vector<int64_t> firstPictures;
    for (int run = 0; run < 2; ++run) {
        LineCounter recognizer;
        const Type3LineReadings readings = ReadType3GlyphsInLines(page, 4, fontMatrix, *masks, recognizer, c.limits);
        EXPECT_EQ(readings.linesRead, c.expectedLines);
        EXPECT_EQ(readings.cut, c.cut);
        EXPECT_EQ(readings.pixelsRead, c.expectedLines * kLinePixels);
        ASSERT_EQ(recognizer.pictures.size(), static_cast<std::size_t>(c.expectedLines));
        for (const int64_t pixels : recognizer.pictures)
            EXPECT_EQ(pixels, kLinePixels);
        if (run == 0)
            firstPictures = recognizer.pictures;
        else
            EXPECT_EQ(recognizer.pictures, firstPictures);
    }
    pdfl::PDPageRelease(page);
    pdfl::PDDocClose(document);
}

Type3LineLimits Limits(int maxLines, int64_t maxPixels)
{
    Type3LineLimits limits;
    limits.maxLines = maxLines;
    limits.maxPixels = maxPixels;
    return limits;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Type3LineBounds,
    ::testing::Values(
        // Within the default bounds every line is read.
        LimitCase{"AllLinesRead", 20, Type3LineLimits{}, 20, false},
        // The line count cuts first.
        LimitCase{"LineCountCuts", 60, Type3LineLimits{}, 48, true},
        // The pixel bound stops before the line that would pass it: 3 lines fit in 1000.
        LimitCase{"PixelBoundCuts", 20, Limits(48, 1000), 3, true},
        LimitCase{"PixelBoundExactlyMet", 20, Limits(48, 4 * kLinePixels), 4, true},
        // A bound below one line reads nothing.
        LimitCase{"NoLineFits", 20, Limits(48, kLinePixels - 1), 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
