// Paths filled with tiling patterns: the shape carries the picture of one repeat and the
// repeat's size, the Word file shows the pattern when LibreOffice draws it, and patterns
// that cannot be laid as a picture (turned, too fine, huge, referring to themselves)
// fall back to a flat colour without harm.

#include "engine/PDFDocument.h"

#include "engine/ClipStatistics.h"
#include "engine/ImageEncoding.h"
#include "engine/PdfLibrarySession.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFShape.h"
#include "pdfmodel/objects/PDF_IMAGE_DATA.h"
#include "platform/imaging/CxImage.h"
#include "platform/office/OfficeConverter.h"
#include "platform/office/OfficeProcess.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/olestorage/RunProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::RunProgram;

constexpr int kTwipsPerPoint = 20;

fs::path TilingFixture() { return EngineFixture("patterns") / "tiling.pdf"; }

int Red(std::int32_t c) { return c & 0xFF; }
int Green(std::int32_t c) { return (c >> 8) & 0xFF; }
int Blue(std::int32_t c) { return (c >> 16) & 0xFF; }

void CollectShapes(PDFObjectDomain& domain, std::vector<PDFShape*>& out)
{
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* object = domain.GetObject(i);
        if (object == nullptr || object->IsDeleted())
            continue;
        if (object->GetType() == kPDFShape)
            out.push_back(static_cast<PDFShape*>(object));
        else if (object->GetType() == kPDFObjectDomain)
            CollectShapes(static_cast<PDFObjectDomain&>(*object), out);
    }
}

// The filled shape whose box starts at (x, y) twips, or null.
PDFShape* ShapeAt(const std::vector<PDFShape*>& shapes, int x, int y)
{
    for (PDFShape* shape : shapes) {
        TwipsRect box{};
        if (shape->IsFilled() && shape->GetBounds(&box, true) && std::abs(box.left - x) <= 20 &&
            std::abs(box.top - y) <= 20)
            return shape;
    }
    return nullptr;
}

// A page of 300 x 300 points filling one rectangle with each pattern given (objects 5 on,
// resource names /P0 on), each 40 points wide and 60 high, side by side along the top.
fs::path HostilePatternPdf(const fs::path& folder, const std::vector<std::string>& patterns)
{
    std::string content = "/Pattern cs\n";
    std::string names;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        content += "/P" + std::to_string(i) + " scn " + std::to_string(10 + 48 * i) + " 200 40 60 re f\n";
        names += "/P" + std::to_string(i) + " " + std::to_string(5 + i) + " 0 R ";
    }
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << /Pattern << " + names +
            ">> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream"};
    objects.insert(objects.end(), patterns.begin(), patterns.end());
    return WriteObjectsPdf(folder / "hostile-patterns.pdf", objects);
}

// A coloured tiling pattern of a red square on white; extra goes into its dictionary.
// With `other`, the pattern fills its square with pattern object `other`.
std::string RedSquarePattern(const std::string& step, const std::string& extra, int other = 0)
{
    const std::string content = other != 0 ? "/Pattern cs /Q scn 0 0 5 5 re f" : "1 0 0 rg 0 0 5 5 re f";
    const std::string resources =
        other != 0 ? "/Resources << /Pattern << /Q " + std::to_string(other) + " 0 R >> >>" : "";
    return "<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 " + step + " " + step +
           "] /XStep " + step + " /YStep " + step + " " + extra + " " + resources +
           " /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

// The horizontal resolution a PNG records (its pHYs chunk), 0 without one.
double PngPixelsPerMetre(const std::vector<std::uint8_t>& png)
{
    const std::string tag = "pHYs";
    const auto at = std::search(png.begin(), png.end(), tag.begin(), tag.end());
    if (at == png.end() || png.end() - at < 13 || at[12] != 1)
        return 0;
    return static_cast<double>(std::uint32_t{at[4]} << 24 | std::uint32_t{at[5]} << 16 | std::uint32_t{at[6]} << 8 |
                               std::uint32_t{at[7]});
}

class PatternFill : public ::testing::Test {
protected:
    std::vector<PDFShape*> Analyse(const fs::path& pdf)
    {
        std::vector<PDFShape*> shapes;
        if (!m_document.Open(ToU16(pdf)))
            return shapes;
        m_document.SetKind(kDocumentDoc);
        int width = 0, height = 0;
        PageMargins margins;
        if (m_document.AnalyzePage(0, width, height, PageMargins{}, margins))
            CollectShapes(m_document.GetPageDomain(), shapes);
        return shapes;
    }

    PdfLibrarySession m_session;
    PDFDocument m_document;
    ScopedTempFolder m_folder;
};

struct Gray {
    int width = 0;
    int height = 0;
    std::string pixels;  // RGB
};

// The page drawn by pdftoppm at 72 dpi (one pixel a point), RGB.
Gray Render(const fs::path& pdf, const fs::path& base)
{
    Gray out;
    const auto result = RunProgram({"pdftoppm", "-r", "72", "-f", "1", "-l", "1", "-singlefile", pdf.string(),
                                    base.string()});
    if (result.status != 0)
        return out;
    std::ifstream in(base.string() + ".ppm", std::ios::binary);
    std::string magic;
    int maximum = 0;
    in >> magic >> out.width >> out.height >> maximum;
    in.get();
    out.pixels.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return out;
}

} // namespace

TEST_F(PatternFill, ShapesCarryThePictureOfOneRepeatAndItsStep)
{
    const std::vector<PDFShape*> shapes = Analyse(TilingFixture());
    // The coloured 20-point cell fills 40,160 - 260,260; the page is 300 points high.
    PDFShape* checker = ShapeAt(shapes, 40 * kTwipsPerPoint, 40 * kTwipsPerPoint);
    ASSERT_NE(checker, nullptr);
    ASSERT_NE(checker->GetFillImage(), nullptr);
    EXPECT_EQ(checker->fillTileWidth, 20 * kTwipsPerPoint);
    EXPECT_EQ(checker->fillTileHeight, 20 * kTwipsPerPoint);
    const PDF_IMAGE_DATA& picture = *checker->GetFillImage();
    EXPECT_EQ(picture.format, kImagePng);
    imaging::CxImage cell;
    ASSERT_TRUE(DecodeImageData(picture, cell));
    ASSERT_GE(cell.GetWidth(), 20);
    ASSERT_EQ(cell.GetWidth(), cell.GetHeight());
    // One repeat at its own size: 20 points at the picture's resolution.
    const double pixelsPerMetre = PngPixelsPerMetre(picture.Bytes());
    ASSERT_GT(pixelsPerMetre, 0);
    EXPECT_NEAR(cell.GetWidth() / (pixelsPerMetre * 0.0254) * 72.0, 20.0, 0.05);
    // The shape's top-left corner starts a cell: blue lower left, yellow elsewhere
    // (kit rows count from the bottom).
    const int n = cell.GetWidth();
    const imaging::RGBQUAD lowerLeft = cell.GetPixelColor(n / 4, n / 4);
    const imaging::RGBQUAD upperRight = cell.GetPixelColor(3 * n / 4, 3 * n / 4);
    const imaging::RGBQUAD upperLeft = cell.GetPixelColor(n / 4, 3 * n / 4);
    EXPECT_TRUE(lowerLeft.blue > 200 && lowerLeft.red < 50 && lowerLeft.green < 50);
    EXPECT_TRUE(upperRight.red > 200 && upperRight.green > 200 && upperRight.blue < 50);
    EXPECT_TRUE(upperLeft.red > 200 && upperLeft.green > 200 && upperLeft.blue < 50);
    // The fill colour is the cell's average: three quarters yellow, one blue.
    EXPECT_NEAR(Red(checker->fillColor), 191, 8);
    EXPECT_NEAR(Green(checker->fillColor), 191, 8);
    EXPECT_NEAR(Blue(checker->fillColor), 64, 8);

    // The uncoloured 12-point cell takes the fill's green.
    PDFShape* stripes = ShapeAt(shapes, 40 * kTwipsPerPoint, 160 * kTwipsPerPoint);
    ASSERT_NE(stripes, nullptr);
    ASSERT_NE(stripes->GetFillImage(), nullptr);
    EXPECT_EQ(stripes->fillTileWidth, 12 * kTwipsPerPoint);
    EXPECT_EQ(stripes->fillTileHeight, 12 * kTwipsPerPoint);
    imaging::CxImage bar;
    ASSERT_TRUE(DecodeImageData(*stripes->GetFillImage(), bar));
    int green = 0, white = 0;
    for (int y = 0; y < bar.GetHeight(); ++y)
        for (int x = 0; x < bar.GetWidth(); ++x) {
            const imaging::RGBQUAD c = bar.GetPixelColor(x, y);
            green += c.red < 30 && c.green > 130 && c.green < 170 && c.blue < 30;
            white += c.red > 240 && c.green > 240 && c.blue > 240;
        }
    const int total = bar.GetWidth() * bar.GetHeight();
    EXPECT_GT(green, total / 4);
    EXPECT_GT(white, total / 4);
    EXPECT_LT(Red(stripes->fillColor), 200);
    EXPECT_GT(Green(stripes->fillColor), Red(stripes->fillColor));
    EXPECT_EQ(m_document.GetStatistics().Get(kStatTilingPattern), 2);
}

TEST_F(PatternFill, LibreOfficeShowsThePatternOfTheWordFile)
{
    const fs::path doc = m_folder.Path() / "tiling.doc";
    const auto made = RunProgram({std::string(FOLVANE_BIN_DIR) + "/folvane-convert", "--format", "doc", "--quiet",
                                  "-o", doc.string(), TilingFixture().string()});
    ASSERT_EQ(made.status, 0) << made.output;
    // LibreOffice in its own process group, killed whole when it takes too long.
    const std::vector<std::string> arguments = {"--headless", "--norestore", "--nolockcheck",
                                                "-env:UserInstallation=file://" + (m_folder.Path() / "lo-profile").string(),
                                                "--convert-to", "pdf", "--outdir", m_folder.Path().string(), doc.string()};
    const office::RunOutcome converted =
        office::RunInOwnProcessGroup(office::FindOfficeProgram().value_or("/usr/bin/soffice"), arguments,
                                     (m_folder.Path() / "office.log").string(), std::chrono::minutes(3), nullptr);
    ASSERT_EQ(converted.result, office::RunResult::Exited);
    ASSERT_EQ(converted.exitCode, 0);

    const Gray source = Render(TilingFixture(), m_folder.Path() / "source");
    const Gray ours = Render(m_folder.Path() / "tiling.pdf", m_folder.Path() / "ours");
    ASSERT_GT(source.width, 0);
    ASSERT_GT(ours.width, 0);
    // Both filled regions, a few points inside their edges (the Word page is as large as
    // the PDF page): the same colours in the same shares, each channel's mean and spread
    // alike. Where the repeats start differs by reader, so pixels are not compared one
    // by one.
    struct Region {
        int left, top, right, bottom;
    };
    struct Spread {
        double mean[3] = {0, 0, 0};
        double deviation[3] = {0, 0, 0};
    };
    auto spread = [](const Gray& image, const Region& r) {
        Spread out;
        double sum[3] = {0, 0, 0}, squares[3] = {0, 0, 0};
        long count = 0;
        for (int y = r.top + 3; y < std::min(r.bottom - 3, image.height); ++y)
            for (int x = r.left + 3; x < std::min(r.right - 3, image.width); ++x, ++count)
                for (int channel = 0; channel < 3; ++channel) {
                    const double v = static_cast<unsigned char>(
                        image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3 + channel]);
                    sum[channel] += v;
                    squares[channel] += v * v;
                }
        for (int channel = 0; count > 0 && channel < 3; ++channel) {
            out.mean[channel] = sum[channel] / count;
            out.deviation[channel] =
                std::sqrt(std::max(0.0, squares[channel] / count - out.mean[channel] * out.mean[channel]));
        }
        return out;
    };
    for (const Region r : {Region{40, 40, 260, 140}, Region{40, 160, 260, 260}}) {
        const Spread want = spread(source, r);
        const Spread got = spread(ours, r);
        for (int channel = 0; channel < 3; ++channel) {
            EXPECT_NEAR(got.mean[channel], want.mean[channel], 16) << "region at " << r.top << ", channel " << channel;
            EXPECT_NEAR(got.deviation[channel], want.deviation[channel], 0.2 * want.deviation[channel] + 4)
                << "region at " << r.top << ", channel " << channel;
        }
    }
}

TEST_F(PatternFill, HostilePatternsFallBackToAFlatColour)
{
    const std::string selfContent = "/Pattern cs /Q scn 0 0 5 5 re f";
    const fs::path pdf = HostilePatternPdf(
        m_folder.Path(),
        {// Refers to itself through its own resources.
         "<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
         "/Resources << /Pattern << /Q 5 0 R >> >> /Length " + std::to_string(selfContent.size()) +
             " >>\nstream\n" + selfContent + "\nendstream",
         // A cell of ten million points.
         RedSquarePattern("10000000", ""),
         // Turned by 45 degrees.
         RedSquarePattern("10", "/Matrix [0.7071 0.7071 -0.7071 0.7071 0 0]"),
         // A thousandth of a point.
         RedSquarePattern("0.001", ""),
         // Two patterns drawing each other.
         RedSquarePattern("10", "", 10), RedSquarePattern("10", "", 9)});
    const std::vector<PDFShape*> shapes = Analyse(pdf);
    ConversionStatistics& statistics = m_document.GetStatistics();
    EXPECT_EQ(statistics.Get(kStatTilingPattern), 0);
    EXPECT_EQ(statistics.Get(kStatTilingPatternFailed), 3);
    EXPECT_EQ(statistics.Get(kStatTilingPatternFlat), 3);
    for (int i = 0; i < 6; ++i) {
        PDFShape* shape = ShapeAt(shapes, (10 + 48 * i) * kTwipsPerPoint, 40 * kTwipsPerPoint);
        ASSERT_NE(shape, nullptr) << i;
        EXPECT_EQ(shape->GetFillImage(), nullptr) << i;
        if (i == 0 || i >= 4)
            EXPECT_EQ(shape->fillColor, 0xE0E0E0);  // the colour every pattern has unread
        else if (i == 1)
            EXPECT_EQ(shape->fillColor, 0xFFFFFF) << i;  // the red square is lost in the cell
        else
            EXPECT_GT(Red(shape->fillColor), Blue(shape->fillColor)) << i;  // some red in it
    }
    // The whole file converts.
    const auto made = RunProgram({std::string(FOLVANE_BIN_DIR) + "/folvane-convert", "--format", "doc", "--quiet",
                                  "-o", (m_folder.Path() / "hostile.doc").string(), pdf.string()});
    EXPECT_EQ(made.status, 0) << made.output;
}
