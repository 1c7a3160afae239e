// EMF lines, shapes, paths, pens, brushes, text, mapping modes and the save stack drawn into a
// PDF page, checked pixel by pixel in poppler's rendering.

#include "creator/PrintPdfSettings.h"
#include "helper/EmfToPdfRenderer.h"
#include "helper/spool/EmfSpoolReader.h"
#include "platform/pdfl/PdflSession.h"
#include "tests/helper/spool/SpoolFileBuilder.h"
#include "tests/support/RunCommand.h"
#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

using helper::test::EmfPageBuilder;
using helper::test::SpoolFileBuilder;

std::vector<uint8_t> Ints(std::initializer_list<int32_t> values)
{
    std::vector<uint8_t> bytes;
    for (int32_t v : values) {
        helper::test::AppendU32(bytes, static_cast<uint32_t>(v));
    }
    return bytes;
}

// POLYLINE16 / POLYGON16 payload: bounds, count, 16-bit points.
std::vector<uint8_t> Points16(std::initializer_list<int16_t> xy)
{
    std::vector<uint8_t> bytes = Ints({0, 0, 0, 0, static_cast<int32_t>(xy.size() / 2)});
    for (int16_t v : xy) {
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
    return bytes;
}

constexpr int32_t kNullPen = static_cast<int32_t>(0x80000008u);
constexpr int32_t kNullBrush = static_cast<int32_t>(0x80000005u);

class EmfShapesTest : public ::testing::Test {
protected:
    ScopedTempFolder m_folder;
    ScopedEnvironment m_cache {"XDG_CACHE_HOME", m_folder.Path().string()};
    std::string m_pdf = (m_folder.Path() / "shapes.pdf").string();

    bool Draw(const EmfPageBuilder& page)
    {
        const std::string spool = (m_folder.Path() / "job.spl").string();
        SpoolFileBuilder(u"shapes").Page(page).Write(spool);
        pdfl::PdflSession session;
        EmfToPdfRenderer renderer {PrintPdfSettings()};
        return helper::ConvertSpoolFile(spool, m_pdf, renderer);
    }

    // The page's pixel at (x, y) points from the top left, rendered at 72 dpi.
    std::string Pixel(int x, int y) const
    {
        return RunCommand("pdftoppm -r 72 -f 1 -l 1 -x " + std::to_string(x) + " -y " + std::to_string(y) +
                          " -W 1 -H 1 '" + m_pdf + "' | tail -c 3 | od -An -tu1")
            .output;
    }
};

TEST_F(EmfShapesTest, ShapesPensBrushesMappingAndPaths)
{
    // One device pixel is one point: the frame is A4 and the header names no millimetres.
    EmfPageBuilder page(21000, 29700);
    page.Record(39, Ints({1, 0, 0x000000FF, 0}))  // red solid brush
        .Record(37, Ints({1}))
        .Record(37, Ints({kNullPen}))
        .Record(43, Ints({100, 100, 200, 200}))  // red square
        .Record(38, Ints({2, 0, 10, 0, 0x00FF0000}))  // blue pen, 10 wide
        .Record(37, Ints({2}))
        .Record(37, Ints({kNullBrush}))
        .Record(87, Points16({300, 150, 500, 150}))  // blue line
        .Record(33)  // save
        .Record(17, Ints({8}))  // MM_ANISOTROPIC at twice the size
        .Record(9, Ints({100, 100}))
        .Record(11, Ints({200, 200}))
        .Record(39, Ints({3, 0, 0x0000FF00, 0}))
        .Record(37, Ints({3}))
        .Record(37, Ints({kNullPen}))
        .Record(42, Ints({50, 200, 100, 250}))  // green ellipse at (100..200, 400..500)
        .Record(34, Ints({-1}))  // restore: one point a unit again, blue pen, no brush
        .Record(59)  // a path bracket
        .Record(27, Ints({300, 400}))
        .Record(54, Ints({400, 400}))
        .Record(54, Ints({400, 500}))
        .Record(61)
        .Record(60)
        .Record(39, Ints({4, 0, 0, 0}))
        .Record(37, Ints({4}))
        .Record(62, Ints({0, 0, 0, 0}))  // filled black
        .Record(86, Ints({0, 0, 0, 0, 1000}))  // a polygon whose points are missing
        .Record(37, Ints({99}))  // an object never made
        .Record(14, Ints({0, 0, 20}));
    ASSERT_TRUE(Draw(page));
    ASSERT_EQ(RunCommand("qpdf --check '" + m_pdf + "'").status, 0);
    const std::pair<std::array<int, 2>, const char*> expected[] = {
        {{150, 150}, " 255   0   0\n"},  // square
        {{250, 150}, " 255 255 255\n"},
        {{400, 150}, "   0   0 255\n"},  // line
        {{400, 170}, " 255 255 255\n"},
        {{150, 450}, "   0 255   0\n"},  // ellipse
        {{105, 405}, " 255 255 255\n"},  // outside the ellipse, inside its box
        {{390, 420}, "   0   0   0\n"},  // triangle
        {{310, 490}, " 255 255 255\n"},
    };
    for (const auto& [at, colour] : expected) {
        EXPECT_EQ(Pixel(at[0], at[1]), colour) << at[0] << "," << at[1];
    }
}

TEST_F(EmfShapesTest, CountsThatLieAndEndlessSavesStayBounded)
{
    EmfPageBuilder page(21000, 29700);
    for (int i = 0; i < 5000; ++i) {
        page.Record(33);
    }
    page.Record(34, Ints({-100000}))
        .Record(91, Ints({0, 0, 0, 0, 2, 3, 2, 5, 0, 0, 0, 0}))  // polypolygon: counts exceed the points
        .Record(35, Ints({0x7F800000, 0, 0, 0x7F800000, 0, 0}))  // an infinite world transform
        .Record(43, Ints({10, 10, 20, 20}));
    EXPECT_TRUE(Draw(page));
    EXPECT_EQ(RunCommand("qpdf --check '" + m_pdf + "'").status, 0);
}

} // namespace

namespace {

std::vector<uint8_t> Utf16(std::u16string_view text)
{
    std::vector<uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return bytes;
}

// EXTCREATEFONTINDIRECTW payload: the object index and a LOGFONTW.
std::vector<uint8_t> Font(int32_t index, int32_t height, int32_t weight, std::u16string_view face)
{
    std::vector<uint8_t> bytes = Ints({index, height, 0, 0, 0, weight, 0, 0});
    std::vector<uint8_t> name = Utf16(face);
    name.resize(64, 0);
    bytes.insert(bytes.end(), name.begin(), name.end());
    return bytes;
}

// EXTTEXTOUTW payload: the text at (x, y) with each character's advance (none: the face's
// own advances).
std::vector<uint8_t> TextOut(int32_t x, int32_t y, std::u16string_view text, int32_t advance)
{
    const int32_t count = static_cast<int32_t>(text.size());
    const int32_t offString = 76;
    const int32_t offDx = advance > 0 ? offString + ((count * 2 + 3) / 4) * 4 : 0;
    std::vector<uint8_t> bytes = Ints({0, 0, 0, 0, 1, 0, 0, x, y, count, offString, 0, 0, 0, 0, 0, offDx});
    std::vector<uint8_t> chars = Utf16(text);
    chars.resize(static_cast<std::size_t>((count * 2 + 3) / 4 * 4), 0);
    bytes.insert(bytes.end(), chars.begin(), chars.end());
    for (int32_t i = 0; advance > 0 && i < count; ++i) {
        helper::test::AppendU32(bytes, static_cast<uint32_t>(advance));
    }
    return bytes;
}

TEST_F(EmfShapesTest, TextIsPlacedInAMatchedEmbeddedFontAndStaysSearchable)
{
    EmfPageBuilder page(21000, 29700);
    page.Record(82, Font(5, -24, 700, u"Arial"))
        .Record(37, Ints({5}))
        .Record(24, Ints({0x000000FF}))  // red text
        .Record(22, Ints({24}))          // TA_BASELINE
        .Record(84, TextOut(100, 300, u"Hello Folvane", 0))
        .Record(22, Ints({0}))           // TA_TOP
        .Record(84, TextOut(100, 400, u"Grüße", 0))
        .Record(84, Ints({0, 0, 0, 0, 1, 0, 0, 100, 500, 40000, 76}));  // more characters than the record
    ASSERT_TRUE(Draw(page));
    ASSERT_EQ(RunCommand("qpdf --check '" + m_pdf + "'").status, 0);
    const std::string text = RunCommand("pdftotext '" + m_pdf + "' -").output;
    EXPECT_NE(text.find("Hello Folvane"), std::string::npos) << text;
    EXPECT_NE(text.find("Grüße"), std::string::npos) << text;
    const std::string fonts = RunCommand("pdffonts '" + m_pdf + "'").output;
    EXPECT_NE(fonts.find("Bold"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("yes yes yes"), std::string::npos) << fonts;  // embedded, subset, Unicode map
    // The first line sits on its baseline at 300 points, starting at 100.
    const std::string boxes = RunCommand("pdftotext -bbox '" + m_pdf + "' -").output;
    const auto at = boxes.find(">Hello<");
    ASSERT_NE(at, std::string::npos) << boxes;
    const std::string word = boxes.substr(boxes.rfind("<word", at), at - boxes.rfind("<word", at));
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    ASSERT_EQ(std::sscanf(word.c_str(), "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &xMin, &yMin, &xMax, &yMax), 4)
        << word;
    EXPECT_NEAR(xMin, 100, 2);
    EXPECT_GT(yMax, 300);
    EXPECT_LT(yMin, 300);
    EXPECT_LT(yMax, 310);
    EXPECT_EQ(Pixel(103, 295), " 255   0   0\n");  // red ink in the H's stem
}

} // namespace
