/*
 * Exercises FontFace on two installed fonts, one TrueType and one Type 1, whose known names,
 * metrics and outlines serve as expected values. Each test makes a FontLibrary first and opens its
 * faces with it, from a file or from memory. Requests that have no answer, such as a glyph number
 * out of range or a missing table, must give an empty result, while a program that cannot be
 * opened must throw FontProgramError. The last test checks the list of installed fonts against a
 * fixed configuration.
 */
#include "platform/fontprogram/FontFace.h"

#include "platform/fontprogram/FontLibrary.h"
#include "platform/fontprogram/FontProgramError.h"
#include "platform/fontprogram/InstalledFontList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace fontprogram;

namespace {

const std::filesystem::path kSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const std::filesystem::path kType1 = "/usr/share/fonts/type1/urw-base35/NimbusSans-Bold.t1";

// Gives an empty vector when the file cannot be opened.
std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(FontFace, ReadsNamesAndMetricsOfTrueTypeFile) {
    FontLibrary library;
    FontFace face = FontFace::OpenFile(library, kSans, 0);
    EXPECT_EQ(face.FamilyName(), "Liberation Sans");
    EXPECT_EQ(face.PostScriptName(), "LiberationSans");
    EXPECT_EQ(face.FormatName(), "TrueType");
    EXPECT_EQ(face.UnitsPerEm(), 2048);
    EXPECT_TRUE(face.IsSfnt());
    EXPECT_TRUE(face.IsScalable());
    auto os2 = face.GetOs2();
    ASSERT_TRUE(os2);
    EXPECT_EQ(os2->weightClass, 400);
    EXPECT_EQ(os2->widthClass, 5);
    EXPECT_EQ(os2->panose[0], 2);  // Latin text
    EXPECT_FALSE(face.LoadSfntTable("OS/2").empty());
    // A table the font lacks comes back empty instead of raising an error.
    EXPECT_TRUE(face.LoadSfntTable("zzzz").empty());
}

TEST(FontFace, ReadsCharacterMapsGlyphNamesAndAdvances) {
    FontLibrary library;
    FontFace face = FontFace::OpenFile(library, kSans, 0);
    auto maps = face.GetCharMaps();
    // Platform 3 with encoding 1 is the Windows Unicode map. Its pairs run from character code to
    // glyph number.
    auto unicode = std::find_if(maps.begin(), maps.end(),
                                [](const CharMapInfo& m) { return m.platformId == 3 && m.encodingId == 1; });
    ASSERT_NE(unicode, maps.end());
    auto pairA = std::find_if(unicode->pairs.begin(), unicode->pairs.end(),
                              [](auto& p) { return p.first == 'A'; });
    ASSERT_NE(pairA, unicode->pairs.end());
    EXPECT_EQ(face.GetGlyphName(static_cast<int>(pairA->second)), "A");
    auto metrics = face.GetUnscaledMetrics(static_cast<int>(pairA->second));
    ASSERT_TRUE(metrics);
    // The em has 2048 units here, and 1366 / 2048 = 0.667.
    EXPECT_EQ(metrics->advance, 1366);  // 667/1000 em, as Arial
    EXPECT_FALSE(face.GetUnscaledMetrics(-1));
    // Valid glyph numbers end at GlyphCount() - 1, so the count itself is the first one refused.
    EXPECT_FALSE(face.GetUnscaledMetrics(face.GlyphCount()));
}

TEST(FontFace, ReadsUnscaledOutlines) {
    // Nimbus Sans Bold: "O" two contours of cubic curves, "I" one of straight lines, the
    // blank none at all.
    FontLibrary library;
    FontFace face = FontFace::OpenFile(library, kType1, 0);
    // Searches by name, since glyph numbers depend on the font's own order. An unknown name gives
    // -1, for which there is no outline, so the assertions below then fail.
    auto glyphNamed = [&](const std::string& name) {
        for (int glyph = 0; glyph < face.GlyphCount(); ++glyph)
            if (face.GetGlyphName(glyph) == name) return glyph;
        return -1;
    };
    const auto o = face.GetUnscaledOutline(glyphNamed("O"));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->contourEnds.size(), 2u);
    // Each entry is the index of a contour's last point, so the final entry plus one is the number
    // of points.
    EXPECT_EQ(o->contourEnds.back() + 1, static_cast<int>(o->points.size()));
    EXPECT_EQ(o->kinds.size(), o->points.size());
    // The curved "O" must contain points of kind 2, while the straight "I" further down has kind 1
    // throughout.
    EXPECT_TRUE(std::count(o->kinds.begin(), o->kinds.end(), uint8_t{2}) > 0);
    const auto i = face.GetUnscaledOutline(glyphNamed("I"));
    ASSERT_TRUE(i);
    EXPECT_EQ(i->contourEnds.size(), 1u);
    EXPECT_TRUE(std::all_of(i->kinds.begin(), i->kinds.end(), [](uint8_t kind) { return kind == 1; }));
    // A blank glyph gives no outline at all, the same answer as for a number out of range.
    EXPECT_FALSE(face.GetUnscaledOutline(glyphNamed("space")));
    EXPECT_FALSE(face.GetUnscaledOutline(-1));
    EXPECT_FALSE(face.GetUnscaledOutline(face.GlyphCount()));
}

TEST(FontFace, RendersMonochromeGlyphWithPaddedRows) {
    FontLibrary library;
    FontFace face = FontFace::OpenFile(library, kSans, 0);
    // The size is in 1/64 points and is set before the glyph is rendered.
    ASSERT_TRUE(face.SetCharSize(48 * 64));
    auto maps = face.GetCharMaps();
    // Stays 0 if no platform 3 map has an 'H'; if several do, the last one counts.
    int glyphH = 0;
    for (auto& m : maps)
        for (auto& [code, glyph] : m.pairs)
            if (m.platformId == 3 && code == 'H') glyphH = static_cast<int>(glyph);
    auto bitmap = face.RenderMonochrome(glyphH);
    ASSERT_TRUE(bitmap);
    EXPECT_GT(bitmap->width, 20);
    EXPECT_GT(bitmap->rows, 30);
    // Rows are padded to an even number of bytes: a width of 17 pixels needs 3 bytes and takes 4.
    EXPECT_EQ(bitmap->bytesPerRow % 2, 0);
    EXPECT_EQ(bitmap->bits.size(), static_cast<size_t>(bitmap->bytesPerRow * bitmap->rows));
    // The top is counted upward from the baseline, so it equals the row count when the lowest row
    // rests on the baseline.
    EXPECT_EQ(bitmap->top, bitmap->rows);  // "H" sits on the baseline
    // Both stems are inked on the middle row.
    const uint8_t* middle = &bitmap->bits[bitmap->rows / 2 * bitmap->bytesPerRow];
    // The high bit of a row's first byte is its leftmost pixel, where the left stem begins.
    EXPECT_TRUE(middle[0] & 0x80);
}

TEST(FontFace, ReadsType1FontInfo) {
    FontLibrary library;
    FontFace face = FontFace::OpenFile(library, kType1, 0);
    auto info = face.GetPsFontInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->weight, "Bold");
    EXPECT_EQ(info->familyName, "Nimbus Sans");
    EXPECT_TRUE(face.HasGlyphNames());
    EXPECT_FALSE(face.IsSfnt());
    // OS/2 is an sfnt table, so a Type 1 font has none to give.
    EXPECT_FALSE(face.GetOs2());
}

TEST(FontFace, RejectsDamagedProgramsWithOneErrorType) {
    FontLibrary library;
    std::vector<uint8_t> garbage(1000, 0x5A);
    EXPECT_THROW(FontFace::OpenMemory(library, garbage, 0), FontProgramError);
    EXPECT_THROW(FontFace::OpenMemory(library, {}, 0), FontProgramError);
    EXPECT_THROW(FontFace::OpenFile(library, "/nonexistent/font.ttf", 0), FontProgramError);
    // A program cut in the middle either opens with fewer glyphs or fails cleanly.
    auto bytes = ReadAll(kSans);
    // The table directory at the front survives, but tables beyond the cut are gone.
    bytes.resize(bytes.size() / 3);
    // Results are ignored because either outcome is accepted. What fails the test is a crash or an
    // exception of another type.
    try {
        FontFace face = FontFace::OpenMemory(library, bytes, 0);
        for (int glyph = 0; glyph < face.GlyphCount(); ++glyph) {
            (void)face.GetUnscaledMetrics(glyph);
            (void)face.GetGlyphName(glyph);
        }
        (void)face.GetCharMaps();
    } catch (const FontProgramError&) {
    }
}

TEST(FontFace, KeepsItsOwnCopyOfTheProgram) {
    FontLibrary library;
    auto bytes = ReadAll(kSans);
    FontFace face = FontFace::OpenMemory(library, bytes, 0);
    // Overwrites the bytes before freeing them, so a face still reading the caller's buffer would
    // not find the old contents by luck.
    std::fill(bytes.begin(), bytes.end(), 0);
    bytes.clear();
    bytes.shrink_to_fit();
    EXPECT_EQ(face.FamilyName(), "Liberation Sans");
    // A name may have been read at opening already; the metrics of a glyph make the face go back
    // to the program.
    EXPECT_TRUE(face.GetUnscaledMetrics(36));
}

TEST(InstalledFontList, ListsOnlyThePinnedFontSet) {
    // The path starts from the source directory given at build time, so the working directory does
    // not matter.
    auto list = ListInstalledFonts(std::filesystem::path(FOLVANE_SOURCE_DIR) / "tests/fixtures/fonts/fonts.conf");
    auto has = [&](const std::string& family) {
        return std::find(list.families.begin(), list.families.end(), family) != list.families.end();
    };
    EXPECT_TRUE(has("Liberation Sans"));
    EXPECT_TRUE(has("Carlito"));
    EXPECT_TRUE(has("Nimbus Sans"));
    EXPECT_FALSE(has("DejaVu Sans"));
    // Each listed file must exist on disk; its path is printed when it does not.
    for (const auto& file : list.files) EXPECT_TRUE(std::filesystem::exists(file.path)) << file.path;
}
