// The printer helper's fonts: the catalogue's name and style rules, the font-file reader,
// and the matcher's choices seen in real PDFs (pdffonts, pdftotext).

#include "creator/HyperlinkFile.h"
#include "creator/PrintPdfSettings.h"
#include "helper/CHelperApp.h"
#include "helper/EmfToPdfRenderer.h"
#include "helper/HelperFontCatalogue.h"
#include "helper/HelperFontFile.h"
#include "helper/HelperFontMatcher.h"
#include "helper/spool/EmfSpoolReader.h"
#include "pdfmodel/fonts/FontNames.h"
#include "platform/pdfl/PdflSession.h"
#include "tests/helper/EmfTextRecords.h"
#include "tests/support/RunCommand.h"
#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using helper::CFontEnumerator;
using helper::PDFFontFile;
using helper::test::EmfPageBuilder;
using helper::test::FontRecord;
using helper::test::Ints32;
using helper::test::SpoolFileBuilder;
using helper::test::TextRecord;

// The installed catalogue, built once for the whole test program.
const CFontEnumerator& Installed()
{
    // A function-local static is built on first use and lives until the program ends, so the
    // returned reference stays valid for each test in this program, whatever order they run in.
    static CFontEnumerator catalogue;
    catalogue.EnumerateFonts();
    return catalogue;
}

// Scans the catalogue for an exact PostScript name and returns the first hit's path. A face that
// is not installed gives an empty string, which the callers notice when their load or emptiness
// check fails.
std::string FileOf(const std::string& postScriptName)
{
    for (const auto& font : Installed().GetFonts()) {
        if (font.postScriptName == postScriptName) return font.path;
    }
    return {};
}

TEST(HelperFontCatalogueTest, StylesFromPostScriptNames)
{
    // Expected results, with weights on the 100 to 1000 scale and 5 as the normal width.
    // "Frutiger-BdCnO" packs three styles into one suffix: Bd gives 700, Cn gives width 3 and O
    // gives italic.
    struct Case {
        const char* name;
        int32_t weight;
        int32_t width;
        bool italic;
    } const cases[] = {
        {"ABCDEF+Helvetica-BoldOblique", 700, 5, true},
        {"Arial-BoldMT", 700, 5, false},
        {"TeX-Foo-LightCondensed", 300, 3, false},
        {"Minion,BoldItalic", 700, 5, true},
        {"Frutiger-BdCnO", 700, 3, true},
        {"Garamond-B", 700, 5, false},
        {"LiberationSans", 400, 5, false},
        {"Univers-ExtraBlack", 1000, 5, false},
    };
    for (const auto& c : cases) {
        // The parser is handed the plain style as a starting point. "LiberationSans" has no style
        // part, so these values must come back unchanged.
        int32_t weight = 400, width = 5;
        bool italic = false;
        CFontEnumerator::ParseStyleFromName(c.name, weight, width, italic);
        EXPECT_EQ(weight, c.weight) << c.name;
        EXPECT_EQ(width, c.width) << c.name;
        EXPECT_EQ(italic, c.italic) << c.name;
    }
    // Raw names with their bare forms. Subset prefixes go even when doubled, as in
    // "XYZ+ABCDEF+Courier", and so do a trailing MT, an encoding suffix such as Identity-H and a
    // numeric tail, while the style suffix "-Bold" stays.
    const std::pair<const char*, const char*> names[] = {
        {"ABCDEF+Arial-BoldMT", "Arial-Bold"}, {"pdf-TimesNewRoman~12", "TimesNewRoman"},
        {"XYZ+ABCDEF+Courier", "Courier"},     {"GothicIdentity-H", "Gothic"},
        {"_Symbol+3", "Symbol"},
    };
    for (const auto& [raw, normal] : names) {
        // NormalizeFontName rewrites its argument in place, so each row works on its own copy.
        std::string name = raw;
        NormalizeFontName(name, true);
        EXPECT_EQ(name, normal) << raw;
    }
}

TEST(HelperFontCatalogueTest, FacesByNameWeightAndSlant)
{
    struct Case {
        const char* name;
        int32_t weight;
        bool italic;
        const char* postScriptName;
    } const cases[] = {
        {"Liberation Sans", 700, false, "LiberationSans-Bold"},      // family name
        {"LiberationSans", 700, false, "LiberationSans-Bold"},       // PostScript name with a style suffix
        {"LiberationSerif-Italic", 0, true, "LiberationSerif-Italic"},  // exact PostScript name
        {"Liberation Serif", 400, true, "LiberationSerif-Italic"},
        {"Liberation Mono", 500, false, "LiberationMono"},           // nearest weight in the second sweep
        {"DejaVu Sans", 700, true, "DejaVuSans-BoldOblique"},
        {"DejaVu Sans Condensed", 400, false, "DejaVuSansCondensed"},  // listed as "DejaVu Sans"
    };
    for (const auto& c : cases) {
        const auto found = Installed().MatchFont(c.name, c.weight, 0, c.italic);
        // The result is dereferenced on the next line, so a miss has to end the test here.
        ASSERT_TRUE(found) << c.name;
        EXPECT_EQ(found->postScriptName, c.postScriptName) << c.name;
    }
    // An unknown name gives no result instead of a substitute. Replacing missing faces is the
    // matcher's task, tested further down through real PDFs.
    EXPECT_FALSE(Installed().MatchFont("No Such Face", 400, 0, false));
    // This repeats the lookup of the first row above, which already passed its assertion, so the
    // result can be dereferenced without another check.
    const auto bold = Installed().MatchFont("Liberation Sans", 700, 0, false);
    EXPECT_EQ(bold->weight, 700);
    EXPECT_EQ(bold->unitsPerEm, 2048);
    EXPECT_GT(bold->winAscent, 0);
    // Descent is kept as a signed height above the baseline, so it is negative. The file reader
    // and the VDMX metrics use the same sign.
    EXPECT_LT(bold->winDescent, 0);
    EXPECT_NE(bold->codePageRange[0] & 1u, 0u);  // Latin 1
}

TEST(HelperFontCatalogueTest, FilesOfUnlistedFamiliesAndRasterFontsAreLeftOut)
{
    ScopedTempFolder folder;
    const std::string sans = FileOf("LiberationSans");
    ASSERT_FALSE(sans.empty());
    const auto raster = folder.Path() / "SANS.FON";
    // The copy holds a valid TrueType font of a listed family. If it is left out, that can only be
    // because of its .FON name, not its contents.
    std::filesystem::copy_file(sans, raster);
    CFontEnumerator unlisted;
    // The second argument is the list of accepted families. The file itself is readable, but its
    // family is not on the list, so nothing is added.
    unlisted.EnumerateFonts({sans}, {"Another Family"});
    EXPECT_TRUE(unlisted.GetFonts().empty());
    CFontEnumerator listed;
    // Three paths go in and one font comes out: the .FON copy and the missing file are passed over
    // without spoiling the good entry.
    listed.EnumerateFonts({sans, raster, folder.Path() / "missing.ttf"}, {"Liberation Sans"});
    ASSERT_EQ(listed.GetFonts().size(), 1u);
    EXPECT_EQ(listed.GetFonts()[0].familyNameNoBlanks, "LiberationSans");
}

TEST(HelperFontFileTest, MetricsWidthsAndCharacterMaps)
{
    PDFFontFile file;
    // The second argument is the index of the face within the file, and 0 is the first or only
    // one.
    ASSERT_TRUE(file.LoadFromFile(FileOf("LiberationSans"), 0));
    EXPECT_EQ(file.GetFormatName(), "TrueType");
    EXPECT_EQ(file.GetPostScriptName(), "LiberationSans");
    EXPECT_EQ(file.GetUnitsPerEm(), 2048);
    EXPECT_EQ(file.GetWeight(), 400);
    EXPECT_GT(file.GetWinAscent(), 0);
    EXPECT_LT(file.GetWinDescent(), 0);
    EXPECT_EQ(file.GetItalicAngle(), 0);
    const int32_t glyph = file.GetGlyphForCode('A');
    ASSERT_GT(glyph, 0);
    // Advances are fractions of the em, not font units: 1366 / 2048 is about 0.667.
    EXPECT_NEAR(file.GetGlyphAdvance(glyph), 1366.0 / 2048, 1e-9);  // Arial's A
    // A failed lookup returns a negative code that tells the reason: -2 for a negative character
    // code, -1 for a code the font has no glyph for, and -3, at the end of this test, when no font
    // is loaded.
    EXPECT_EQ(file.GetGlyphForCode(-5), -2);
    EXPECT_EQ(file.GetGlyphForCode(0x10FFFF), -1);
    // Glyph index 1048576 lies beyond the 65536 glyphs a TrueType font can hold. The answer is a
    // zero advance, so callers get a harmless width.
    EXPECT_EQ(file.GetGlyphAdvance(1 << 20), 0);
    EXPECT_GT(file.GetAverageWidth(1000), 0);
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    // The box uses the font's upward y axis, so top is above the baseline and positive, and bottom
    // is below it and negative.
    file.GetBBox(left, top, right, bottom);
    EXPECT_GT(top, 0);
    EXPECT_LT(bottom, 0);
    PDFFontFile italic;
    ASSERT_TRUE(italic.LoadFromFile(FileOf("LiberationSerif-Italic"), 0));
    // The angle is counted counter-clockwise from the vertical, so a face leaning to the right has
    // a negative one.
    EXPECT_LT(italic.GetItalicAngle(), 0);

    ScopedTempFolder folder;
    const auto garbage = folder.Path() / "garbage.ttf";
    std::FILE* out = std::fopen(garbage.c_str(), "wb");
    std::fputs("not a font at all", out);
    std::fclose(out);
    PDFFontFile bad;
    EXPECT_FALSE(bad.LoadFromFile(garbage.string(), 0));
    EXPECT_FALSE(bad.LoadFromFile((folder.Path() / "missing.ttf").string(), 0));
    // LiberationSans is a single font and not a collection, so only index 0 exists.
    EXPECT_FALSE(bad.LoadFromFile(FileOf("LiberationSans"), 3));  // no such face
    // After three failed loads the object holds no font, and a lookup reports that with -3 instead
    // of failing in some other way.
    EXPECT_EQ(bad.GetGlyphForCode('A'), -3);
}

// The font program with one more SFNT table (checksums are not checked by the reader).
std::vector<uint8_t> WithTable(const std::string& path, const char* tag, std::vector<uint8_t> table)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> font {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // SFNT numbers are big-endian. This reads from the original font, while put32 writes the same
    // byte order into the vector it is given.
    const auto u16 = [&](std::size_t at) { return static_cast<uint32_t>((font[at] << 8) | font[at + 1]); };
    const auto put32 = [](std::vector<uint8_t>& out, std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    // The table count is the 16-bit number at offset 4 of the 12-byte header. The directory
    // follows, with 16 bytes for each table: tag, checksum, offset and length.
    const uint32_t tables = u16(4);
    std::vector<uint8_t> out(font.begin(), font.begin() + 12);
    out[4] = static_cast<uint8_t>((tables + 1) >> 8);
    out[5] = static_cast<uint8_t>(tables + 1);
    out.insert(out.end(), font.begin() + 12, font.begin() + 12 + tables * 16);
    // Room for the new directory entry, zero-filled. Its checksum field stays zero, and the other
    // three fields are filled in below.
    out.resize(out.size() + 16);
    for (uint32_t i = 0; i < tables; ++i) {  // every table moves 16 bytes on
        // The offset field sits 8 bytes into a directory entry.
        const std::size_t at = 12 + i * 16 + 8;
        // Offsets count from the start of the file, and the longer directory pushes all table data
        // down by one entry: a table at 300 is found at 316 afterwards.
        const uint32_t offset = (u16(at) << 16 | u16(at + 2)) + 16;
        put32(out, at, offset);
    }
    out.insert(out.end(), font.begin() + 12 + tables * 16, font.end());
    while (out.size() % 4) out.push_back(0);
    // The new entry comes right after the old ones. With 15 tables it starts at 12 + 15 * 16 =
    // 252.
    const std::size_t entry = 12 + tables * 16;
    std::copy(tag, tag + 4, out.begin() + static_cast<std::ptrdiff_t>(entry));
    // The current end of the file, already padded to a multiple of four, is where the new table
    // will start. The offset must therefore be taken before the table is appended.
    put32(out, entry + 8, static_cast<uint32_t>(out.size()));
    put32(out, entry + 12, static_cast<uint32_t>(table.size()));
    out.insert(out.end(), table.begin(), table.end());
    return out;
}

TEST(HelperFontFileTest, DeviceMetricsFromTheVdmxTable)
{
    // One 1:1 ratio; pixel heights 10 to 12 with their yMax and yMin.
    const std::vector<uint8_t> vdmx = {0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 0, 12,
                                       0, 3, 10, 12, 0, 10, 0, 9, 0xFF, 0xFD, 0, 11, 0, 10, 0xFF, 0xFD,
                                       0, 12, 0, 11, 0xFF, 0xFD};
    PDFFontFile file;
    // The 12 header bytes name one group at offset 12. The group says 3 entries, sizes 10 to 12,
    // and each entry is a pixel height, a yMax and a yMin, where 0xFFFD is -3.
    ASSERT_TRUE(file.LoadFromMemory(WithTable(FileOf("LiberationSans"), "VDMX", vdmx)));
    // A negative height asks for a character height and is looked up directly. A positive one is a
    // cell height and must equal yMax - yMin: 13 is 10 + 3, which is the entry for 11 pixels. The
    // smallest cell in the table is 9 + 3 = 12, so 11 finds nothing and gives 0.
    struct Case {
        int32_t height;
        int32_t result;
        int32_t ascent;
        int32_t descent;
    } const cases[] = {
        {-11, 11, 10, -3},  // a character height of 11 pixels
        {-20, 20, 99, 99},  // beyond the table: the height, the metrics untouched
        {13, 11, 10, -3},   // a cell height matching an entry
        {12, 10, 9, -3},
        {14, 12, 11, -3},
        {11, 0, 99, 99},    // smaller than every entry
    };
    for (const auto& c : cases) {
        // 99 occurs nowhere in the table, so it shows whether the call left the metrics alone.
        int32_t ascent = 99, descent = 99;
        // The descent comes before the ascent in the argument list. Both are plain int32_t
        // references, so the compiler would not notice a swap.
        EXPECT_EQ(file.GetVdmxMetrics(c.height, descent, ascent), c.result) << c.height;
        EXPECT_EQ(ascent, c.ascent) << c.height;
        EXPECT_EQ(descent, c.descent) << c.height;
    }
    // A group that claims more entries than the table holds is read as far as it goes.
    std::vector<uint8_t> lying = vdmx;
    // This is the high byte of the group's entry count, which turns 3 into 0x7F03, or 32515
    // entries in a table of 34 bytes.
    lying[12] = 0x7F;
    ASSERT_TRUE(file.LoadFromMemory(WithTable(FileOf("LiberationSans"), "VDMX", lying)));
    int32_t ascent = 0, descent = 0;
    // No entry has a cell height of 1000, so the search cannot stop early at a match and has to
    // meet the end of the data.
    EXPECT_EQ(file.GetVdmxMetrics(1000, descent, ascent), 0);
    // A group offset beyond the table.
    std::vector<uint8_t> beyond = vdmx;
    // The low byte of the group offset: 200 instead of 12, well past the 34 bytes of the table.
    beyond[11] = 200;
    ASSERT_TRUE(file.LoadFromMemory(WithTable(FileOf("LiberationSans"), "VDMX", beyond)));
    EXPECT_EQ(file.GetVdmxMetrics(-11, descent, ascent), 0);
    // No table at all.
    ASSERT_TRUE(file.LoadFromFile(FileOf("LiberationSans"), 0));
    // Loading again replaces the previous font and its VDMX data. Without the table the result is
    // 0.
    EXPECT_EQ(file.GetVdmxMetrics(-11, descent, ascent), 0);
}

TEST(HelperFontFileTest, TextTakesItsAscentAndDescentFromTheVdmxTable)
{
    // The only installed face is Liberation Sans with a VDMX record for 24 pixels: ascent
    // 30, descent 10 instead of the outline's 21.7 and 5.1. A link run of 24-pixel text
    // has its box from those heights.
    const std::vector<uint8_t> vdmx = {0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 0, 12,
                                       0, 1, 24, 24, 0, 24, 0, 30, 0xFF, 0xF6};
    // The group holds a single entry for 24 pixels with yMax 30 and yMin 0xFFF6, which is -10. The
    // source font is looked up before FONTCONFIG_FILE is redirected below, while the system's own
    // fonts can still be found.
    const std::vector<uint8_t> font = WithTable(FileOf("LiberationSans"), "VDMX", vdmx);
    ScopedTempFolder folder;
    const std::filesystem::path fonts = folder.Path() / "fonts";
    std::filesystem::create_directories(fonts);
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before the conversion looks for fonts.
    std::ofstream(fonts / "LiberationSans-Regular.ttf", std::ios::binary)
        .write(reinterpret_cast<const char*>(font.data()), static_cast<std::streamsize>(font.size()));
    const std::filesystem::path config = folder.Path() / "fonts.conf";
    // The configuration lists just the one folder, so no system font can answer for the patched
    // face.
    std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << fonts.string() << "</dir><cachedir>"
                          << (folder.Path() / "fccache").string() << "</cachedir></fontconfig>\n";
    ScopedEnvironment fontconfig {"FONTCONFIG_FILE", config.string()};
    ScopedEnvironment cache {"XDG_CACHE_HOME", folder.Path().string()};
    ScopedEnvironment runtime {"XDG_RUNTIME_DIR", folder.Path().string()};

    HyperlinkRecord web;
    web.address = "https://example.org/";
    // The same colour is set for the text run below. That match is what turns the run into a link.
    web.markerColor = 0x00010203;
    const std::string side = (folder.Path() / "job.tmp").string();
    ASSERT_TRUE(WriteHyperlinkFile(side, {web}));
    EmfPageBuilder page(21000, 29700);
    // The height of -24 asks for 24-pixel characters, which is the one size the VDMX table covers.
    // Record 82 creates the font as object 5 and record 37 selects it.
    page.Record(82, FontRecord(5, {.height = -24, .face = u"Liberation Sans"}))
        .Record(37, Ints32({5}))
        .Record(22, Ints32({24}))  // TA_BASELINE
        .Record(24, Ints32({0x00010203}))
        .Record(84, TextRecord(100, 300, u"Hello", 14));
    const std::string spool = (folder.Path() / "job.spl").string();
    SpoolFileBuilder(u"vdmx").Page(page).Write(spool);
    const std::string pdf = (folder.Path() / "vdmx.pdf").string();
    ASSERT_TRUE(ConvertSpoolFileToPdf(spool, pdf, PrintPdfSettings(), &side, nullptr));
    const std::string links =
        RunCommand("python3 '" FOLVANE_SOURCE_DIR "/tests/support/link_annotations.py' '" + pdf + "'").output;
    double left = 0, bottom = 0, right = 0, top = 0;
    // All four numbers must parse, or the comparisons below would run on the zeros set above.
    ASSERT_EQ(std::sscanf(links.c_str(), "page 1 link [%lf %lf %lf %lf]", &left, &bottom, &right, &top), 4) << links;
    // The page is 297 mm high, and 297 / 25.4 * 72 gives 841.89 points. PDF counts y upwards, so
    // the baseline at 300 from the top lies at 541.89 and the box reaches from 531.89 to 571.89.
    const double pageHeight = 841.89;
    EXPECT_NEAR(top, pageHeight - 300 + 30, 0.1);
    EXPECT_NEAR(bottom, pageHeight - 300 - 10, 0.1);
    EXPECT_NEAR(left, 100, 0.1);
    // Five characters with an advance of 14 each: 100 + 70.
    EXPECT_NEAR(right, 170, 0.1);
}

TEST(HelperFontMatcherTest, CharacterSetsAndFamilies)
{
    // The masks are single bits in the layout of the catalogue's codePageRange: bit 0 for Latin 1,
    // bit 2 for Cyrillic and bit 31 for symbol fonts.
    EXPECT_EQ(helper::CodePageMaskOfCharset(0), 1u);
    EXPECT_EQ(helper::CodePageMaskOfCharset(204), 4u);   // Cyrillic
    EXPECT_EQ(helper::CodePageMaskOfCharset(2), 0x80000000u);
    EXPECT_EQ(helper::CodePageMaskOfCharset(1), 0u);     // the default set has none
    const auto serif = Installed().MatchFont("Liberation Serif", 400, 0, false);
    const auto sans = Installed().MatchFont("Liberation Sans", 400, 0, false);
    // The high four bits hold the family and the low two the pitch: FF_ROMAN is 0x10 and variable
    // pitch is 2.
    EXPECT_EQ(helper::PitchAndFamilyOf(false, serif), 0x12);  // FF_ROMAN, variable pitch
    EXPECT_EQ(helper::PitchAndFamilyOf(false, sans), 0x22);   // FF_SWISS
    // The fixed-pitch flag outweighs the face: the same sans face that gave 0x22 now counts as
    // FF_MODERN.
    EXPECT_EQ(helper::PitchAndFamilyOf(true, sans), 0x31);    // FF_MODERN, fixed pitch
}

class HelperFontMatchingTest : public ::testing::Test {
protected:
    // Must stay the first member: the others take their paths from it when they are initialised,
    // in order of declaration.
    ScopedTempFolder m_folder;
    ScopedEnvironment m_cache {"XDG_CACHE_HOME", m_folder.Path().string()};
    // The last test of this fixture relies on the temp folder being m_folder, because it places
    // its font file there.
    ScopedEnvironment m_temp {"TMPDIR", m_folder.Path().string()};
    std::string m_pdf = (m_folder.Path() / "fonts.pdf").string();

    // One line of text in each font, one line per font, 40 points apart.
    bool Print(const std::vector<helper::test::LogFontFields>& fonts, std::u16string_view text = u"Folvane")
    {
        EmfPageBuilder page(21000, 29700);
        page.Record(22, Ints32({24}));  // TA_BASELINE
        int32_t y = 100;
        int32_t index = 1;
        for (const auto& font : fonts) {
            // Each font gets its own object index and is selected just before its line is drawn,
            // so the lines stand on baselines 100, 140, 180 and so on.
            page.Record(82, FontRecord(index, font)).Record(37, Ints32({index})).Record(84, TextRecord(72, y, text, 0));
            y += 40;
            ++index;
        }
        const std::string spool = (m_folder.Path() / "job.spl").string();
        SpoolFileBuilder(u"fonts").Page(page).Write(spool);
        // Declared before the renderer, so the session exists while the renderer works and is
        // destroyed after it.
        pdfl::PdflSession session;
        EmfToPdfRenderer renderer {PrintPdfSettings()};
        return helper::ConvertSpoolFile(spool, m_pdf, renderer);
    }
    // Reads the PDF of the latest Print call, so it is of use only after Print has succeeded.
    std::string Fonts() const { return RunCommand("pdffonts '" + m_pdf + "'").output; }
};

TEST_F(HelperFontMatchingTest, WindowsFacesComeOutInTheirStandInsEmbeddedAsSubsetsWithUnicodeMaps)
{
    // Six lines ask for only four faces. Bold Helvetica, "Arial Bold" and the larger Helvetica all
    // end in LiberationSans-Bold, and the other three lines take one face each.
    ASSERT_TRUE(Print({{.weight = 700, .face = u"Helvetica"},
                       {.weight = 400, .italic = true, .face = u"Times New Roman"},
                       {.weight = 400, .face = u"Courier"},
                       {.weight = 700, .face = u"Arial Bold"},
                       {.weight = 400, .face = u"TimesNewRoman"},  // as PDF font names write it
                       {.height = -30, .weight = 700, .face = u"Helvetica"}}));  // from the cache
    ASSERT_EQ(RunCommand("qpdf --check '" + m_pdf + "'").status, 0);
    const std::string fonts = Fonts();
    // The plus sign ends the subset prefix and the blank ends the name, so "+LiberationSerif " is
    // not satisfied by the row of LiberationSerif-Italic.
    for (const char* face : {"+LiberationSans-Bold ", "+LiberationSerif-Italic ", "+LiberationMono ", "+LiberationSerif "}) {
        EXPECT_NE(fonts.find(face), std::string::npos) << face << "\n" << fonts;
    }
    EXPECT_EQ(fonts.find("LiberationSans "), std::string::npos) << fonts;  // "Arial Bold" is Arial's bold face
    // Four fonts, each once: embedded, subset and with its Unicode map.
    std::size_t lines = 0;
    for (std::size_t at = fonts.find("Identity-H"); at != std::string::npos; at = fonts.find("Identity-H", at + 1)) {
        ++lines;
        // In a pdffonts row the columns for embedded, subset and Unicode map follow the encoding,
        // so the first "yes" after Identity-H starts all three.
        EXPECT_EQ(fonts.substr(fonts.find("yes", at), 11), "yes yes yes");
    }
    EXPECT_EQ(lines, 4u) << fonts;
    const std::string text = RunCommand("pdftotext '" + m_pdf + "' -").output;
    std::size_t words = 0;
    for (std::size_t at = text.find("Folvane"); at != std::string::npos; at = text.find("Folvane", at + 1)) ++words;
    // One word for each line printed, including those that share a font.
    EXPECT_EQ(words, 6u) << text;
}

TEST_F(HelperFontMatchingTest, UnknownFacesFallToTheirFamilysPreferredFace)
{
    // 0x12 asks for a roman family and leads to the serif face, 0x31 asks for fixed pitch and
    // leads to the mono face, and no hint at all ends in the sans face. The text is Cyrillic, so
    // the chosen faces must also have its glyphs.
    ASSERT_TRUE(Print({{.weight = 400, .pitchAndFamily = 0x12, .face = u"Unknown Roman"},
                       {.weight = 400, .pitchAndFamily = 0x31, .face = u"Unknown Typewriter"},
                       {.weight = 400, .face = u"Unknown"},
                       {.weight = 400, .charSet = 204, .face = u"Unknown Cyrillic"}},
                      u"Текст"));
    const std::string fonts = Fonts();
    for (const char* face : {"+LiberationSerif ", "+LiberationMono ", "+LiberationSans "}) {
        EXPECT_NE(fonts.find(face), std::string::npos) << face << "\n" << fonts;
    }
    EXPECT_NE(RunCommand("pdftotext '" + m_pdf + "' -").output.find("Текст"), std::string::npos);
}

TEST_F(HelperFontMatchingTest, AFontFileNamedLikeTheFaceInTheTempFolderComesFirst)
{
    // The copy bears the bare face name without an extension. DejaVu Serif is not one of the
    // fallback faces seen above, so finding it in the PDF shows that this file was used.
    std::filesystem::copy_file(FileOf("DejaVuSerif"), m_folder.Path() / "House Face");
    ASSERT_TRUE(Print({{.face = u"House Face"}, {.face = u"../House Face"}}));
    const std::string fonts = Fonts();
    EXPECT_NE(fonts.find("+DejaVuSerif "), std::string::npos) << fonts;
    // A face name that leaves the folder is not a file name: the installed faces answer.
    EXPECT_NE(fonts.find("+LiberationSans "), std::string::npos) << fonts;
}

} // namespace
