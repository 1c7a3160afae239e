// How a line's reading is laid against the glyphs drawn: only a character that lies on one
// glyph, alone, speaks for that glyph.

#include "pdfmodel/fonts/Type3LineReading.h"

#include <gtest/gtest.h>

#include <ostream>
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

}  // namespace
