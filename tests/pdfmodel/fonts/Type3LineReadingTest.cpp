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

}  // namespace
