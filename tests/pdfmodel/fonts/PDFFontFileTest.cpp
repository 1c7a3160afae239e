#include "pdfmodel/fonts/PDFFontFile.h"
#include "pdfmodel/fonts/SfntNames.h"

#include "platform/fontprogram/FontFace.h"
#include "platform/fontprogram/FontLibrary.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

const std::filesystem::path kLiberation = "/usr/share/fonts/truetype/liberation2";
const std::filesystem::path kUrwType1 = "/usr/share/fonts/type1/urw-base35";

std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(PDFFontFile, LoadsTrueTypeMetricsAndMaps) {
    PDFFontFile file;
    ASSERT_TRUE(file.LoadFromFile(kLiberation / "LiberationSans-Regular.ttf", 0));
    EXPECT_EQ(file.GetFamilyName(), "Liberation Sans");
    EXPECT_EQ(file.GetPostScriptName(), "LiberationSans");
    EXPECT_EQ(file.GetFormatName(), "TrueType");
    EXPECT_EQ(file.GetUnitsPerEm(), 2048);
    EXPECT_EQ(file.GetWeight(), 400);
    EXPECT_EQ(file.GetWidthClass(), 5);
    EXPECT_FALSE(file.IsItalic());
    EXPECT_FALSE(file.IsFixedPitch());
    EXPECT_FALSE(file.HasStraightOutlines());
    EXPECT_EQ(file.GetSpaceWidth(), 277);
    EXPECT_GT(file.GetWinAscent(), 0);
    EXPECT_LT(file.GetWinDescent(), 0);
    EXPECT_GT(file.GetCapHeight(), 600);
    std::array<uint8_t, 10> panose{};
    EXPECT_TRUE(file.GetPanose(panose));
    EXPECT_TRUE(file.IsFile(kLiberation / "LiberationSans-Regular.ttf", 0));
    EXPECT_FALSE(file.IsFile(kLiberation / "LiberationSans-Regular.ttf", 1));

    GlyphBox box;
    EXPECT_NEAR(file.GetCharWidth('A', true, &box), 0.667, 0.001);
    EXPECT_GT(box.top, 600);
    EXPECT_EQ(box.bottom, 0);
    EXPECT_EQ(file.GetCodeWidth('A'), 666);
    int byName = file.GetWidthByGlyphName("A", nullptr, nullptr);
    EXPECT_EQ(byName, 666);
    EXPECT_STREQ(file.GetGlyphNameForCode('A'), "A");
    EXPECT_GE(file.CodeForGlyphName("A"), 0);
    EXPECT_EQ(file.CodeForGlyphName("nosuchglyph"), -2);
}

TEST(PDFFontFile, UnmappedCodeFallsBackToGlyphZeroUnlessStrict) {
    PDFFontFile file;
    ASSERT_TRUE(file.LoadFromFile(kLiberation / "LiberationSans-Regular.ttf", 0));
    EXPECT_EQ(file.GetCharWidth(0x4E00, true, nullptr), -1);
    GlyphBox box;
    double advance = file.GetCharWidth(0x4E00, false, &box);
    EXPECT_GT(advance, 0);
    EXPECT_EQ(static_cast<int>(advance * 1000.0), file.GetGlyphAdvance(0, nullptr));
    EXPECT_EQ(file.GetGlyphAdvance(-1, &box), 0);
    EXPECT_EQ(box, GlyphBox{});
    EXPECT_EQ(file.GetCharWidth(-5, false, nullptr), -1);
}

TEST(PDFFontFile, MonospacedProgramIsFixedPitch) {
    PDFFontFile file;
    ASSERT_TRUE(file.LoadFromFile(kUrwType1 / "NimbusMonoPS-Regular.t1", 0));
    EXPECT_TRUE(file.IsFixedPitch());
    PDFFontFile proportional;
    ASSERT_TRUE(proportional.LoadFromFile(kUrwType1 / "NimbusRoman-Regular.t1", 0));
    EXPECT_FALSE(proportional.IsFixedPitch());
}

TEST(PDFFontFile, ReadsType1WeightAndNames) {
    PDFFontFile file;
    ASSERT_TRUE(file.LoadFromFile(kUrwType1 / "NimbusSans-BoldItalic.t1", 0));
    EXPECT_EQ(file.GetWeight(), 700);
    EXPECT_TRUE(file.IsItalic());
    EXPECT_LT(file.GetItalicAngle(), 0);
    EXPECT_EQ(file.GetFamilyName(), "Nimbus Sans");
    EXPECT_EQ(file.GetPostScriptName(), "NimbusSans-BoldItalic");
    EXPECT_STREQ(file.GetGlyphNameForCode('A'), "A");
    EXPECT_GT(file.GetSpaceWidth(), 200);
}

TEST(PDFFontFile, RefusesDamagedPrograms) {
    PDFFontFile file;
    std::vector<uint8_t> garbage(4096, 0xEE);
    EXPECT_FALSE(file.LoadFromMemory(garbage));
    EXPECT_EQ(file.GetGlyphCount(), 0);
    EXPECT_EQ(file.GetCharWidth('A', false, nullptr), -1);
    EXPECT_EQ(file.GetGlyphName(3), nullptr);
    EXPECT_FALSE(file.LoadFromFile("/nonexistent.ttf", 0));
    // Cut programs either load what survives or fail; lookups stay in bounds.
    auto bytes = ReadAll(kLiberation / "LiberationSerif-Bold.ttf");
    for (std::size_t size : {bytes.size() / 2, bytes.size() / 10, std::size_t{200}}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        PDFFontFile damaged;
        if (damaged.LoadFromMemory(cut)) {
            (void)damaged.GetCharWidth('A', false, nullptr);
            (void)damaged.GetGlyphNameForCode('A');
        }
    }
}

// The table keeps only the blocks of codes it was given: codes far apart, codes past
// its size, and the first code of a glyph across blocks.
TEST(PDFFontFile, CodeGlyphTableKeepsSparseCodes) {
    CodeGlyphTable table;
    EXPECT_TRUE(table.Empty());
    EXPECT_EQ(table.Get(0), CodeGlyphTable::kNone);
    table.Assign(0x110000);
    EXPECT_EQ(table.Size(), 0x110000u);
    table.Set(0x41, 36);
    table.Set(0x1F600, 7);
    table.Set(0x10FFFF, 36);
    table.Set(0x110000, 9);  // past the size: ignored
    table.Set(0x300, CodeGlyphTable::kNone);
    EXPECT_EQ(table.Get(0x41), 36);
    EXPECT_EQ(table.Get(0x42), CodeGlyphTable::kNone);
    EXPECT_EQ(table.Get(0x1F600), 7);
    EXPECT_EQ(table.Get(0x10FFFF), 36);
    EXPECT_EQ(table.Get(0x110000), CodeGlyphTable::kNone);
    EXPECT_EQ(table.FirstCodeOf(36), 0x41);
    EXPECT_EQ(table.FirstCodeOf(7), 0x1F600);
    EXPECT_EQ(table.FirstCodeOf(8), CodeGlyphTable::kNone);
    EXPECT_EQ(table.FirstCodeOf(CodeGlyphTable::kNone), 0);
    table.Clear();
    EXPECT_EQ(table.Get(0x41), CodeGlyphTable::kNone);
}

TEST(PDFFontFile, SymbolMapUsesLowByteTable) {
    PDFFontCharMap map;
    map.SetPlatformEncoding(3, 0);
    EXPECT_TRUE(map.IsSymbol());  // an empty symbol map counts
    for (uint32_t code = 0xF020; code <= 0xF07E; ++code) ASSERT_TRUE(map.AddPair(code, static_cast<int>(code - 0xF000)));
    EXPECT_TRUE(map.IsSymbol());
    EXPECT_FALSE(map.IsUnicode() && !map.IsSymbol());
    CodeGlyphTable table;
    table.Assign(256);
    map.FillCodeToGlyph(table, true);
    EXPECT_EQ(table.Get(0x41), 0x41);
    EXPECT_EQ(table.Get(0x10), -2);
    EXPECT_EQ(map.GlyphForCode(0xF041), 0x41);
    EXPECT_EQ(map.GlyphForCode(0x41), -1);
    EXPECT_EQ(map.CodeForGlyph(0x41), 0xF041);
    EXPECT_EQ(map.CodeForGlyph(9999), -2);
    EXPECT_EQ(map.GetMaxCode(), 0xF07E);
    EXPECT_TRUE(map.AddPair(0x41, 3));
    EXPECT_FALSE(map.IsSymbol());
}

// Lookups answer the first pair of a code, in and out of the directly indexed ranges and
// in maps that are not in code order.
TEST(PDFFontFile, CharMapLookupGivesFirstPairOfCode) {
    struct Case {
        uint32_t code;
        int expected;
    };
    PDFFontCharMap map;
    map.SetPlatformEncoding(3, 1);
    for (const auto& [code, glyph] : std::vector<std::pair<uint32_t, int>>{
             {0x20, 1}, {0x41, 2}, {0xFF, 3}, {0x100, 4}, {0xF041, 5}, {0x4E00, 6}, {0x41, 7}, {0xF041, 8}, {0x4E00, 9}})
        ASSERT_TRUE(map.AddPair(code, glyph));
    const Case cases[] = {{0x20, 1}, {0x41, 2}, {0xFF, 3}, {0x100, 4}, {0xF041, 5}, {0x4E00, 6},
                          {0x42, -1}, {0xF042, -1}, {0x4E01, -1}, {0x10FFFF, -1}};
    for (const Case& c : cases) EXPECT_EQ(map.GlyphForCode(c.code), c.expected) << std::hex << c.code;
}

TEST(PDFFontFile, StandardGlyphOrderNeedsSevenCodes) {
    PDFFontCharMap map;
    map.SetPlatformEncoding(3, 0);
    for (uint32_t c = 0xF030; c <= 0xF039; ++c) map.AddPair(c, 19 + static_cast<int>(c - 0xF030));
    EXPECT_TRUE(map.HasStandardGlyphOrder());
    map.AddPair(0xF041, 99);
    EXPECT_FALSE(map.HasStandardGlyphOrder());
}

TEST(PDFFontFile, ReadsNameTableEntries) {
    fontprogram::FontLibrary library;
    auto face = fontprogram::FontFace::OpenFile(library, kLiberation / "LiberationSerif-Italic.ttf", 0);
    EXPECT_EQ(ReadSfntFamilyName(face).value_or(""), "Liberation Serif");
    EXPECT_EQ(ReadSfntStyleName(face).value_or(""), "Italic");
    EXPECT_EQ(ReadSfntFullName(face).value_or(""), "Liberation Serif Italic");
}

TEST(PDFFontFile, ParsesNumberedGlyphNames) {
    int hex = 0, dec = 0;
    EXPECT_TRUE(ParseGNumberName("G41", &hex, &dec));
    EXPECT_EQ(hex, 0x41);
    EXPECT_EQ(dec, 41);
    EXPECT_TRUE(ParseGNumberName("G1f.alt", &hex, &dec));
    EXPECT_EQ(hex, 0x1F);
    EXPECT_EQ(dec, -1);
    EXPECT_FALSE(ParseGNumberName("G", &hex, &dec));
    EXPECT_FALSE(ParseGNumberName("Gx1", &hex, &dec));
    EXPECT_FALSE(ParseGNumberName("A12", &hex, &dec));
}
