#include "pdfmodel/fonts/PDFFontFile.h"
#include "pdfmodel/fonts/SfntNames.h"

#include "FontFixtureReader.h"

#include "platform/fontprogram/FontFace.h"
#include "platform/fontprogram/FontLibrary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <unistd.h>
#include <iterator>
#include <thread>
#include <vector>

namespace {

const std::filesystem::path kLiberation = "/usr/share/fonts/truetype/liberation2";
const std::filesystem::path kUrwType1 = "/usr/share/fonts/type1/urw-base35";

std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every glyph of LAZY, a program that reads its metrics by block, measures as in WHOLE,
// read at once: RAREFIRST blocks from the end are asked for first, then the characters
// CHARS (and their codes, with CODES), then every glyph in order.
void ExpectMeasuresAsWhole(const PDFFontFile& lazy, const PDFFontFile& whole, int rareFirst, std::u16string_view chars,
                           bool codes)
{
    ASSERT_EQ(lazy.GetGlyphCount(), whole.GetGlyphCount());
    EXPECT_EQ(lazy.IsFixedPitch(), whole.IsFixedPitch());
    EXPECT_EQ(lazy.GetSpaceWidth(), whole.GetSpaceWidth());
    const int last = lazy.GetGlyphCount() - 1;
    for (int block = 0; block < rareFirst && last - block * 64 >= 0; ++block) {
        const int glyph = last - block * 64;
        EXPECT_EQ(lazy.GetGlyphAdvance(glyph, nullptr), whole.GetGlyphAdvance(glyph, nullptr)) << glyph;
    }
    for (const char16_t c : chars) {
        GlyphBox box, wholeBox;
        EXPECT_EQ(lazy.GetCharWidth(c, false, &box), whole.GetCharWidth(c, false, &wholeBox));
        EXPECT_EQ(box, wholeBox);
        if (codes) {
            EXPECT_EQ(lazy.GetCodeWidth(c), whole.GetCodeWidth(c));
        }
    }
    for (int glyph = 0; glyph <= last; ++glyph) {
        GlyphBox box, wholeBox;
        ASSERT_EQ(lazy.GetGlyphAdvance(glyph, &box), whole.GetGlyphAdvance(glyph, &wholeBox)) << glyph;
        ASSERT_EQ(box, wholeBox) << glyph;
    }
}


// The TrueType program with a table added under TAG (the directory grows by one entry,
// so every table moves 16 bytes on).
std::vector<uint8_t> WithSfntTable(std::vector<uint8_t> font, const char (&tag)[5], const std::vector<uint8_t>& table)
{
    auto u16 = [&](std::size_t at) { return std::size_t(font[at] << 8 | font[at + 1]); };
    auto put32 = [](std::vector<uint8_t>& out, std::size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    };
    const std::size_t count = u16(4);
    const std::size_t directoryEnd = 12 + 16 * count;
    std::vector<uint8_t> out(font.begin(), font.begin() + 12);
    out[4] = static_cast<uint8_t>((count + 1) >> 8);
    out[5] = static_cast<uint8_t>(count + 1);
    std::size_t end = font.size() + 16;
    end += (4 - end % 4) % 4;
    bool placed = false;
    for (std::size_t i = 0; i <= count; ++i) {
        const std::size_t at = 12 + 16 * i;
        if (!placed && (i == count || std::memcmp(&font[at], tag, 4) > 0)) {
            out.insert(out.end(), tag, tag + 4);
            out.resize(out.size() + 12);
            put32(out, out.size() - 8, static_cast<uint32_t>(end));
            put32(out, out.size() - 4, static_cast<uint32_t>(table.size()));
            placed = true;
        }
        if (i == count) break;
        out.insert(out.end(), font.begin() + at, font.begin() + at + 16);
        const uint32_t offset = uint32_t(u16(at + 8) << 16 | u16(at + 10));
        put32(out, out.size() - 8, offset + 16);
    }
    out.insert(out.end(), font.begin() + directoryEnd, font.end());
    out.resize(end, 0);
    out.insert(out.end(), table.begin(), table.end());
    return out;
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

// The VDMX table gives ascent and descent by pixel height; one whose offsets run past its
// end gives none and is never read beyond.
TEST(PDFFontFile, VdmxLookupStaysInTheTable) {
    const auto liberation = ReadAll(kLiberation / "LiberationSans-Regular.ttf");
    // version 1, 1 record, 1 ratio (1:0:0), group at 12: 1 entry, sizes 12 to 12, then
    // height 12 with yMax 11 and yMin -3.
    const std::vector<uint8_t> good = {0, 1, 0, 1, 0, 1, 1, 0, 0, 0, 0, 12, 0, 1, 12, 12, 0, 12, 0, 11, 0xFF, 0xFD};
    PDFFontFile file;
    ASSERT_TRUE(file.LoadFromMemory(WithSfntTable(liberation, "VDMX", good)));
    int ascent = 0, descent = 0;
    EXPECT_TRUE(file.VdmxLookup(12, &ascent, &descent));
    EXPECT_EQ(ascent, 11);
    EXPECT_EQ(descent, -3);
    EXPECT_FALSE(file.VdmxLookup(13, &ascent, &descent));
    for (const std::vector<uint8_t>& damaged : {std::vector<uint8_t>{0, 1, 0, 1, 0, 1},
                                                std::vector<uint8_t>{0, 1, 0, 1, 0xFF, 0xFF, 1, 0, 0, 0},
                                                std::vector<uint8_t>{0, 1, 0, 1, 0, 1, 1, 0, 0, 0, 0xFF, 0xF0}}) {
        PDFFontFile hostile;
        ASSERT_TRUE(hostile.LoadFromMemory(WithSfntTable(liberation, "VDMX", damaged)));
        EXPECT_FALSE(hostile.VdmxLookup(12, &ascent, &descent));
    }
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

// The metrics table holds blocks only around the glyphs set; a glyph never set, beside a
// set one or in a block never touched, reads as zero advance and an empty box, and so
// does any glyph past the size or after Clear.
TEST(PDFFontFile, GlyphMetricsTableKeepsSetGlyphsOnly) {
    GlyphMetricsTable table;
    EXPECT_TRUE(table.Empty());
    EXPECT_EQ(table.Advance(0), 0.0);
    table.Assign(1000);
    EXPECT_EQ(table.Size(), 1000u);
    table.Set(3, 0.5, {10, 700, 490, -20});
    table.Set(999, 1.25, {-5, 800, 1200, -300});
    table.Set(1000, 2.0, {1, 1, 1, 1});  // past the size: ignored
    table.Set(64, 0.0, GlyphBox{});      // set, with nothing to say
    const struct {
        std::size_t glyph;
        double advance;
        GlyphBox box;
    } cases[] = {
        {3, 0.5, {10, 700, 490, -20}},
        {4, 0.0, {}},      // beside a set glyph
        {63, 0.0, {}},     // the last of the first block
        {64, 0.0, {}},     // set to zero
        {500, 0.0, {}},    // a block never touched
        {999, 1.25, {-5, 800, 1200, -300}},
        {1000, 0.0, {}},   // past the size
    };
    for (const auto& c : cases) {
        EXPECT_EQ(table.Advance(c.glyph), c.advance) << c.glyph;
        EXPECT_EQ(table.Box(c.glyph), c.box) << c.glyph;
    }
    table.Assign(10);  // a new table: nothing set
    EXPECT_EQ(table.Advance(3), 0.0);
    table.Set(3, 0.75, {1, 2, 3, 4});
    table.Clear();
    EXPECT_TRUE(table.Empty());
    EXPECT_EQ(table.Advance(3), 0.0);
    EXPECT_EQ(table.Box(3), GlyphBox{});
}

// Glyph numbers that do not fit the table's 16-bit blocks move the whole table to
// 32-bit values; every value set before and after keeps its glyph.
TEST(PDFFontFile, CodeGlyphTableKeepsGlyphNumbersOfAnySize) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::size_t, int>> sets;
    };
    const std::vector<Case> cases = {
        {"16-bit edges", {{0, 0}, {1, 65533}, {0x300, -1}, {0x10FFFF, 65532}}},
        {"wide after narrow", {{0x41, 36}, {0x20AC, 65533}, {0x42, 65534}, {0x1F600, 7}, {0x43, -1}}},
        {"wide first", {{0x10000, 1 << 20}, {0x41, 36}, {0x44, -7}}},
        {"wide in a fresh block", {{0x41, 36}, {0x5000, 100000}}},
    };
    for (const Case& c : cases) {
        CodeGlyphTable table;
        table.Assign(0x110000);
        for (const auto& [code, glyph] : c.sets) table.Set(code, glyph);
        for (const auto& [code, glyph] : c.sets) {
            EXPECT_EQ(table.Get(code), glyph) << c.what << " " << code;
            EXPECT_EQ(table.FirstCodeOf(glyph), static_cast<int>(code)) << c.what << " " << code;
        }
        EXPECT_EQ(table.Get(0x45), CodeGlyphTable::kNone) << c.what;
        EXPECT_EQ(table.Get(0x6000), CodeGlyphTable::kNone) << c.what;
        EXPECT_EQ(table.FirstCodeOf(123456), CodeGlyphTable::kNone) << c.what;
    }
}

// Maps with the same pairs keep one list; a map that grows afterwards gets its own
// again and the other keeps what it had.
TEST(PDFFontFile, CharMapsWithTheSamePairsShareThem) {
    PDFFontCharMap unicode, windows, other;
    for (auto* map : {&unicode, &windows})
        for (uint32_t code : {0x20u, 0x41u, 0x3A9u, 0x20ACu}) map->AddPair(code, static_cast<int>(code % 97));
    other.AddPair(0x41, 5);
    windows.SharePairsWith(unicode);
    other.SharePairsWith(unicode);
    EXPECT_EQ(&windows.GetPairs(), &unicode.GetPairs());
    EXPECT_NE(&other.GetPairs(), &unicode.GetPairs());
    windows.AddPair(0xFB01, 9);
    EXPECT_NE(&windows.GetPairs(), &unicode.GetPairs());
    EXPECT_EQ(unicode.GetPairs().size(), 4u);
    EXPECT_EQ(windows.GetPairs().size(), 5u);
    EXPECT_EQ(unicode.GlyphForCode(0xFB01), -1);
    EXPECT_EQ(windows.GlyphForCode(0xFB01), 9);
    EXPECT_EQ(unicode.GlyphForCode(0x3A9), static_cast<int>(0x3A9 % 97));
    EXPECT_EQ(other.GlyphForCode(0x41), 5);
}

// An installed file's Unicode maps under two platforms end up as one list of pairs.
TEST(PDFFontFile, InstalledFileKeepsItsRepeatedMapOnce) {
    PDFFontFile file;
    ASSERT_TRUE(file.LoadFromFile(kLiberation / "LiberationSans-Regular.ttf", 0));
    const auto& maps = file.GetCharMaps();
    const PDFFontCharMap* first = nullptr;
    const PDFFontCharMap* second = nullptr;
    for (const auto& map : maps) {
        if (map->GetPlatformId() == 0 && map->GetEncodingId() == 3) first = map.get();
        if (map->GetPlatformId() == 3 && map->GetEncodingId() == 1) second = map.get();
    }
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_GT(first->GetPairs().size(), 2000u);
    EXPECT_EQ(&first->GetPairs(), &second->GetPairs());
    EXPECT_EQ(file.GlyphForUnicode(0x20AC), second->GlyphForCode(0x20AC));
}

// Names packed in shared blocks stay where they were put while more are added (a
// program hands out pointers to them), an empty name is still a name, and a name
// longer than a block gets a block of its own.
TEST(PDFFontFile, GlyphNameTableKeepsNamesInPlace) {
    GlyphNameTable table;
    EXPECT_TRUE(table.Empty());
    table.Assign(3000);
    EXPECT_EQ(table.Size(), 3000u);
    std::vector<const char*> first(3000);
    for (std::size_t glyph = 0; glyph < 3000; glyph += 2) {
        table.Set(glyph, "uni" + std::to_string(glyph) + ".alt");
        first[glyph] = table.Get(glyph);
    }
    const std::string longName(5000, 'x');
    table.Set(1, longName);
    table.Set(3, "");
    table.Set(3000, "past");  // past the size: ignored
    for (std::size_t glyph = 0; glyph < 3000; glyph += 2) {
        ASSERT_EQ(table.Get(glyph), first[glyph]);
        EXPECT_EQ(table.View(glyph), "uni" + std::to_string(glyph) + ".alt");
    }
    EXPECT_EQ(table.View(1), longName);
    EXPECT_TRUE(table.Has(3));
    EXPECT_STREQ(table.Get(3), "");
    EXPECT_FALSE(table.Has(5));
    EXPECT_EQ(table.Get(5), nullptr);
    table.Set(4, "four");
    EXPECT_EQ(table.View(4), "four");
    EXPECT_EQ(table.View(2), "uni2.alt");

    GlyphNameTable moved = std::move(table);
    EXPECT_TRUE(table.Empty());
    EXPECT_EQ(moved.Get(2), first[2]);
    moved.Assign(2);
    EXPECT_FALSE(moved.Has(0));
    moved.Clear();
    EXPECT_TRUE(moved.Empty());
}

// Every glyph of an installed file keeps FreeType's name for it.
TEST(PDFFontFile, KeepsEveryGlyphNameOfAnInstalledFile) {
    const auto path = kLiberation / "LiberationSerif-Italic.ttf";
    PDFFontFile file;
    ASSERT_TRUE(file.LoadFromFile(path, 0));
    fontprogram::FontLibrary library;
    const std::vector<uint8_t> bytes = ReadAll(path);
    const fontprogram::FontFace face = fontprogram::FontFace::OpenMemory(library, bytes, 0);
    ASSERT_EQ(file.GetGlyphCount(), face.GlyphCount());
    int named = 0;
    for (int glyph = 0; glyph < face.GlyphCount(); ++glyph) {
        const std::string expected = face.GetGlyphName(glyph);
        const char* name = file.GetGlyphName(glyph);
        if (expected.empty()) {
            EXPECT_EQ(name, nullptr) << glyph;
            continue;
        }
        ASSERT_NE(name, nullptr) << glyph;
        EXPECT_EQ(name, expected.substr(0, 255)) << glyph;
        ++named;
    }
    EXPECT_GT(named, 2000);
    EXPECT_EQ(file.CodeForGlyphName("a"), 'a');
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

// The glyph of a code below 256 is looked up once at load; every code must measure as the
// symbol map, then the Unicode map, say (a fallback to glyph 0 unless strict).
TEST(PDFFontFile, CharWidthOfEveryCodeFollowsTheMaps) {
    const std::filesystem::path programs[] = {
        kLiberation / "LiberationSans-Regular.ttf",
        "/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf",
        "/usr/share/fonts/opentype/urw-base35/D050000L.otf",
        kUrwType1 / "NimbusMonoPS-Regular.t1",
    };
    for (const auto& path : programs) {
        SCOPED_TRACE(path.string());
        PDFFontFile file;
        ASSERT_TRUE(file.LoadFromFile(path, 0));
        for (int64_t code = -1; code < 0x180; ++code) {
            SCOPED_TRACE(code);
            int glyph = -3;
            if (code >= 0 && code <= 255) glyph = file.GlyphForSymbolCode(static_cast<int>(code));
            if (glyph < 0) glyph = file.GlyphForUnicode(code);
            for (const bool strict : {false, true}) {
                double expected = -1;
                GlyphBox expectedBox;
                int shown = glyph;
                if (shown >= -1 && (shown < 0 || shown >= file.GetGlyphCount()))
                    shown = strict || file.GetGlyphCount() == 0 ? -2 : 0;
                if (shown >= 0) expected = file.GetGlyphAdvance(shown, &expectedBox) / 1000.0;
                GlyphBox box;
                const double width = file.GetCharWidth(code, strict, &box);
                if (expected < 0) {
                    EXPECT_EQ(width, -1);
                } else {
                    EXPECT_NEAR(width, expected, 0.001);
                    EXPECT_EQ(box, expectedBox);
                }
            }
            // The found look-up measures as the lenient one and finds what the strict one measures.
            bool found = !(glyph >= 0 && glyph < file.GetGlyphCount());
            EXPECT_EQ(file.GetCharWidthFound(code, &found), file.GetCharWidth(code, false, nullptr));
            EXPECT_EQ(found, glyph >= 0 && glyph < file.GetGlyphCount());
        }
    }
}

// An installed file reads the metrics of common glyphs when loaded and the rest by block on
// the first request for one (every block left at once after a few): every glyph must
// measure as in a program read whole, whichever glyphs are asked first, in whatever order.
TEST(PDFFontFile, InstalledFileMeasuresEveryGlyphAsAProgramReadWhole) {
    const std::filesystem::path programs[] = {
        kLiberation / "LiberationSans-Regular.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        kUrwType1 / "NimbusMonoPS-Regular.t1",
    };
    for (const auto& path : programs) {
        SCOPED_TRACE(path.string());
        const std::vector<uint8_t> bytes = ReadAll(path);
        PDFFontFile whole;
        ASSERT_TRUE(whole.LoadFromMemory(bytes));
        for (const int rareFirst : {0, 1, 12}) {  // blocks asked from the end before the rest
            SCOPED_TRACE(rareFirst);
            PDFFontFile installed;
            ASSERT_TRUE(installed.LoadFromFile(path, 0));
            ExpectMeasuresAsWhole(installed, whole, rareFirst, u"Aa \u00E9\u2019\u2014\uFB01", true);
        }
    }
}

// An embedded program keeps its bytes, so like an installed file it reads at load only
// the glyphs of common text (a full CFF font, whose glyphs each run a charstring, not even
// those), and the others from those bytes when first asked for: a CJK program of tens of
// thousands of glyphs then costs what a page shows of it.
TEST(PDFFontFile, EmbeddedProgramMeasuresEveryGlyphAsAProgramReadWhole) {
    EnsurePdflSession();
    const std::filesystem::path programs[] = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf",
    };
    for (const auto& path : programs) {
        SCOPED_TRACE(path.string());
        const std::vector<uint8_t> bytes = ReadAll(path);
        ASSERT_FALSE(bytes.empty());
        PDFFontFile whole;
        ASSERT_TRUE(whole.LoadFromMemory(bytes));
        pdfl::PDDoc doc = pdfl::PDDocOpenFromMemory(
            PdfWithFont("4 0 obj << /Type /Font /Subtype /TrueType /BaseFont /Embedded /Program 5 0 R >> endobj\n" +
                        StreamObject(5, "", std::string(bytes.begin(), bytes.end()))),
            "embedded");
        pdfl::PDPage page = pdfl::PDDocAcquirePage(doc, 0);
        const pdfl::CosObj font =
            pdfl::CosDictGetKeyString(pdfl::CosDictGetKeyString(pdfl::PDPageGetCosResources(page), "Font"), "F1");
        const pdfl::CosObj stream = pdfl::CosDictGetKeyString(font, "Program");
        // Block reads past the limit of one-by-one reads read the rest at once.
        for (const int rareFirst : {0, 1, 12, 70}) {
            SCOPED_TRACE(rareFirst);
            PDFFontFile embedded;
            ASSERT_TRUE(embedded.LoadFromStream(stream, -1, false, kEncodingNone));
            ExpectMeasuresAsWhole(embedded, whole, rareFirst, u"Aa \u00E9\u2019\u0416\u05D0", false);
        }
        pdfl::PDPageRelease(page);
        pdfl::PDDocClose(doc);
    }
}

// Installed faces are shared by the conversion threads: threads asking for glyphs of the
// same blocks and of others, each in its own order, all read what a program read whole has.
TEST(PDFFontFile, InstalledFileMeasuresAlikeOnEveryThread) {
    const std::filesystem::path path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    PDFFontFile whole;
    ASSERT_TRUE(whole.LoadFromMemory(ReadAll(path)));
    PDFFontFile installed;
    ASSERT_TRUE(installed.LoadFromFile(path, 0));
    const int count = installed.GetGlyphCount();
    std::vector<std::vector<int>> seen(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < count; ++i) {
                const int glyph = t % 2 == 0 ? (i * 97 + t * 1000) % count : count - 1 - i;
                seen[static_cast<std::size_t>(t)].push_back(installed.GetGlyphAdvance(glyph, nullptr));
            }
        });
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < count; ++i) {
            const int glyph = t % 2 == 0 ? (i * 97 + t * 1000) % count : count - 1 - i;
            ASSERT_EQ(seen[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)], whole.GetGlyphAdvance(glyph, nullptr))
                << t << " " << glyph;
        }
}

// A file replaced after its load is not read again for the glyphs left: they have no
// metrics (as a glyph FreeType cannot read), and the glyphs read at load keep theirs.
TEST(PDFFontFile, InstalledFileReplacedAfterLoadLeavesOtherGlyphsEmpty) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("folvane-replaced-font-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto path = folder / "face.ttf";
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", path);
    PDFFontFile installed;
    ASSERT_TRUE(installed.LoadFromFile(path, 0));
    const double a = installed.GetCharWidth('A', true, nullptr);
    std::filesystem::copy_file(kLiberation / "LiberationSans-Regular.ttf", path,
                               std::filesystem::copy_options::overwrite_existing);
    const int georgian = installed.GlyphForUnicode(0x10D0);  // outside the ranges read at load
    ASSERT_GT(georgian, 0);
    GlyphBox box{1, 2, 3, 4};
    EXPECT_EQ(installed.GetGlyphAdvance(georgian, &box), 0);
    EXPECT_EQ(box, GlyphBox{});
    EXPECT_EQ(installed.GetCharWidth('A', true, nullptr), a);
    EXPECT_GT(a, 0);
    std::filesystem::remove_all(folder);
}
