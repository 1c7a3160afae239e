// Text in a face that lacks the weight, slant or width its logical font asks for: bold is
// imitated by stroking the outlines, italic by slanting the glyphs, and a LOGFONT width
// other than the face's own stretches the glyphs. The face is a regular one given as a font
// file in the temporary folder under the requested name, so nothing else can be matched.

#include "tests/helper/EmfPageFixture.h"

#include "helper/HelperFontFile.h"

#include <filesystem>

namespace {

using helper::test::EmfPageBuilder;
using helper::test::Ints;

constexpr const char16_t* kPlainFace = u"PlainFace";

std::string RegularFile() { return RunCommand("fc-match -f '%{file}' 'Liberation Sans:style=Regular'").output; }

// EXTCREATEFONTINDIRECTW payload: the handle and a LOGFONTW.
std::vector<uint8_t> Font(int32_t index, int32_t height, int32_t width, int32_t weight, bool italic,
                          std::u16string_view face = kPlainFace)
{
    std::vector<uint8_t> bytes = Ints({index, height, width, 0, 0, weight, italic ? 1 : 0, 0x02000000});
    std::vector<uint8_t> name;
    for (char16_t c : face) {
        name.push_back(static_cast<uint8_t>(c));
        name.push_back(static_cast<uint8_t>(c >> 8));
    }
    name.resize(64, 0);
    helper::test::Append(bytes, name);
    return bytes;
}

// EXTTEXTOUTW payload in the compatible graphics mode, without advances.
std::vector<uint8_t> Text(int32_t x, int32_t y, std::u16string_view text)
{
    std::vector<uint8_t> chars;
    for (char16_t c : text) {
        chars.push_back(static_cast<uint8_t>(c));
        chars.push_back(static_cast<uint8_t>(c >> 8));
    }
    chars.resize((chars.size() + 3) / 4 * 4, 0);
    std::vector<uint8_t> bytes =
        Ints({0, 0, 0, 0, 1, 0, 0, x, y, static_cast<int32_t>(text.size()), 76, 0, 0, 0, 0, 0, 0});
    helper::test::Append(bytes, chars);
    return bytes;
}

class EmfSyntheticStyleTest : public helper::test::EmfPageFixture {
protected:
    ScopedEnvironment m_temp {"TMPDIR", m_folder.Path().string()};

    void SetUp() override
    {
        const std::string file = RegularFile();
        ASSERT_FALSE(file.empty());
        std::filesystem::copy_file(file, m_folder.Path() / "PlainFace");
    }

    // Dark pixels (any channel below 128) in the box from (x0, y0) to (x1, y1).
    int Ink(int x0, int y0, int x1, int y1) const
    {
        int count = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const std::string p = Pixel(x, y);
                int r = 255, g = 255, b = 255;
                if (std::sscanf(p.c_str(), "%d %d %d", &r, &g, &b) == 3 && (r < 128 || g < 128 || b < 128)) ++count;
            }
        }
        return count;
    }

    // The leftmost dark column of the row y between x0 and x1, or -1.
    int FirstInk(int y, int x0, int x1) const
    {
        for (int x = x0; x < x1; ++x) {
            if (Ink(x, y, x + 1, y + 1) > 0) return x;
        }
        return -1;
    }
};

struct Box {
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

bool WordBox(const std::string& boxes, const std::string& word, Box& box)
{
    const auto at = boxes.find(">" + word + "<");
    if (at == std::string::npos) return false;
    const auto start = boxes.rfind("<word", at);
    return std::sscanf(boxes.c_str() + start, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &box.xMin,
                       &box.yMin, &box.xMax, &box.yMax) == 4;
}

TEST_F(EmfSyntheticStyleTest, BoldAndItalicMissingFromTheFaceAreImitated)
{
    EmfPageBuilder page(21000, 29700);
    page.Record(18, Ints({1}))   // transparent background
        .Record(22, Ints({24}))  // TA_BASELINE
        .Record(82, Font(5, -40, 0, 400, false))
        .Record(37, Ints({5}))
        .Record(84, Text(100, 200, u"lllll"))
        .Record(82, Font(6, -40, 0, 700, false))
        .Record(37, Ints({6}))
        .Record(84, Text(100, 300, u"lllll"))
        .Record(82, Font(7, -40, 0, 400, true))
        .Record(37, Ints({7}))
        .Record(84, Text(100, 400, u"lllll"))
        .Record(14, Ints({0, 0, 20}));
    ASSERT_TRUE(Draw(page));
    ASSERT_EQ(RunCommand("qpdf --check '" + m_pdf + "'").status, 0);
    EXPECT_NE(Log().find("Temp File Found: PlainFace"), std::string::npos) << Log();
    // One face only, embedded: the bold and the slant are drawn, not another face.
    const std::string fonts = RunCommand("pdffonts '" + m_pdf + "'").output;
    EXPECT_NE(fonts.find("LiberationSans "), std::string::npos) << fonts;
    EXPECT_EQ(fonts.find("Bold"), std::string::npos) << fonts;
    EXPECT_EQ(fonts.find("Italic"), std::string::npos) << fonts;
    const std::string content = RunCommand("qpdf --qdf --object-streams=disable '" + m_pdf + "' -").output;
    EXPECT_NE(content.find(" 2 Tr"), std::string::npos);  // filled and stroked
    EXPECT_NE(content.find("0.8 w"), std::string::npos);  // 2 % of the 40-point em
    EXPECT_NE(RunCommand("pdftotext '" + m_pdf + "' -").output.find("lllll"), std::string::npos);
    ASSERT_TRUE(Render());
    const int plain = Ink(95, 165, 160, 205), bold = Ink(95, 265, 160, 305);
    EXPECT_GT(plain, 100);
    EXPECT_GT(bold, plain * 5 / 4) << plain << " " << bold;
    // Upright stems start at the same column at their top and foot; slanted ones lean right
    // by tan 12 degrees of the height (about 6 points over 29).
    const int plainTop = FirstInk(173, 95, 160), plainFoot = FirstInk(198, 95, 160);
    const int slantTop = FirstInk(373, 95, 180), slantFoot = FirstInk(398, 95, 180);
    ASSERT_GE(plainTop, 0);
    ASSERT_GE(slantTop, 0);
    EXPECT_NEAR(plainTop, plainFoot, 1);
    EXPECT_NEAR(slantTop - slantFoot, 25 * 0.2126, 1.5) << slantTop << " " << slantFoot;
}

TEST_F(EmfSyntheticStyleTest, AFaceWithTheWeightAndSlantIsDrawnPlain)
{
    // "Arial" bold italic finds the bold italic stand-in face: nothing is imitated.
    EmfPageBuilder page(21000, 29700);
    page.Record(18, Ints({1}))
        .Record(22, Ints({24}))
        .Record(82, Font(5, -40, 0, 700, true, u"Arial"))
        .Record(37, Ints({5}))
        .Record(84, Text(100, 200, u"lllll"))
        .Record(14, Ints({0, 0, 20}));
    ASSERT_TRUE(Draw(page));
    const std::string fonts = RunCommand("pdffonts '" + m_pdf + "'").output;
    EXPECT_NE(fonts.find("BoldItalic"), std::string::npos) << fonts;
    const std::string content = RunCommand("qpdf --qdf --object-streams=disable '" + m_pdf + "' -").output;
    EXPECT_EQ(content.find(" 2 Tr"), std::string::npos);
    EXPECT_NE(content.find(" 0 Tr"), std::string::npos);
}

TEST_F(EmfSyntheticStyleTest, LogFontWidthStretchesTheGlyphs)
{
    helper::PDFFontFile file;
    ASSERT_TRUE(file.LoadFromFile(RegularFile(), 0));
    const int32_t natural = static_cast<int32_t>(std::lround(file.GetAverageWidth(1000) * 40 / 1000.0));
    ASSERT_GT(natural, 0);
    EmfPageBuilder page(21000, 29700);
    page.Record(18, Ints({1}))
        .Record(22, Ints({24}))
        .Record(82, Font(5, -40, 0, 400, false))
        .Record(37, Ints({5}))
        .Record(84, Text(100, 200, u"Wide"))
        .Record(82, Font(6, -40, natural * 2, 400, false))  // twice the face's own width
        .Record(37, Ints({6}))
        .Record(84, Text(100, 300, u"Wider"))
        .Record(82, Font(7, -40, natural, 400, false))      // the face's own width: unchanged
        .Record(37, Ints({7}))
        .Record(84, Text(100, 400, u"Same"))
        .Record(14, Ints({0, 0, 20}));
    ASSERT_TRUE(Draw(page));
    const std::string boxes = RunCommand("pdftotext -bbox '" + m_pdf + "' -").output;
    Box plain, wide, same;
    ASSERT_TRUE(WordBox(boxes, "Wide", plain)) << boxes;
    ASSERT_TRUE(WordBox(boxes, "Wider", wide)) << boxes;
    ASSERT_TRUE(WordBox(boxes, "Same", same)) << boxes;
    EXPECT_NEAR(wide.xMin, 100, 1);
    EXPECT_NEAR(plain.yMax - plain.yMin, wide.yMax - wide.yMin, 1);  // as high as before
    // "Wider" is "Wide" and an "r": the stretched "Wide" alone covers about twice the width,
    // and the stretched glyphs carry about twice the ink.
    const double rWidth = 40 * file.GetGlyphAdvance(file.GetGlyphForCode('r'));
    EXPECT_NEAR(wide.xMax - wide.xMin, 2 * (plain.xMax - plain.xMin) + 2 * rWidth, 3);
    ASSERT_TRUE(Render());
    EXPECT_GT(Ink(95, 265, 520, 305), 2 * Ink(95, 165, 520, 205));
    EXPECT_NEAR(same.xMax - same.xMin, 40 * (file.GetGlyphAdvance(file.GetGlyphForCode('S')) +
                                             file.GetGlyphAdvance(file.GetGlyphForCode('a')) +
                                             file.GetGlyphAdvance(file.GetGlyphForCode('m')) +
                                             file.GetGlyphAdvance(file.GetGlyphForCode('e'))), 2);
}

} // namespace

namespace {

// A symbol font maps the single-byte codes of its text through its 0xF000 page: "A" and "B"
// in the hand-made SymbolBox face are a square and a bar.
TEST_F(EmfSyntheticStyleTest, SymbolFontCodesFindTheirGlyphs)
{
    std::filesystem::copy_file(std::filesystem::path(FOLVANE_SOURCE_DIR) / "tests/helper/fixtures/symbol/symbol-box.ttf",
                               m_folder.Path() / "SymbolBox");
    std::vector<uint8_t> font = Font(5, -100, 0, 400, false, u"SymbolBox");
    font[4 + 23] = 2;  // SYMBOL_CHARSET
    EmfPageBuilder page(21000, 29700);
    page.Record(18, Ints({1}))
        .Record(22, Ints({24}))
        .Record(82, font)
        .Record(37, Ints({5}))
        .Record(84, Text(100, 300, u"AB"))
        .Record(14, Ints({0, 0, 20}));
    ASSERT_TRUE(Draw(page));
    ASSERT_EQ(RunCommand("qpdf --check '" + m_pdf + "'").status, 0);
    EXPECT_NE(Log().find("Temp File Found: SymbolBox"), std::string::npos) << Log();
    ASSERT_TRUE(Render());
    // The square spans 10..70 points right of the reference point and 60 up; the bar follows
    // at the square's advance of 80.
    ExpectPixels({{140, 270, "0 0 0"}, {165, 250, "0 0 0"}, {200, 280, "0 0 0"}, {178, 280, "255 255 255"},
                  {140, 225, "255 255 255"}});
}

} // namespace
