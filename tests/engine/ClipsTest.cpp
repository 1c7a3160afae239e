// Clips, shadings and the page region on pages made by Ghostscript: the analysed page
// holds what the PDF shows and nothing it hides (cropped pictures, cut shapes, text
// outside its clip gone), shadings keep their colours, and bad clips end in a defined
// result.

#include "engine/PDFDocument.h"

#include "engine/ClipStatistics.h"
#include "engine/ImageEncoding.h"
#include "engine/PdfLibrarySession.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFColorCollector.h"
#include "pdfmodel/objects/PDFImage.h"
#include "pdfmodel/objects/PDFShape.h"
#include "pdfmodel/objects/PDFTextRun.h"
#include "pdfmodel/objects/QuadGeometry.h"
#include "platform/office/OfficeConverter.h"
#include "platform/office/OfficeProcess.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/olestorage/RunProgram.h"
#include "tests/support/TestResources.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kTwipsPerPoint = 20;
constexpr int kPageHeight = 400;  // points, every fixture

std::filesystem::path ClipFixture(const char* name)
{
    return EngineFixture("clips") / name;
}

// Device twips of a point of the fixtures' PostScript (y up, 400 points high).
int X(double points) { return static_cast<int>(points * kTwipsPerPoint); }
int Y(double points) { return static_cast<int>((kPageHeight - points) * kTwipsPerPoint); }

int Red(std::int32_t c) { return c & 0xFF; }
int Green(std::int32_t c) { return (c >> 8) & 0xFF; }
int Blue(std::int32_t c) { return (c >> 16) & 0xFF; }

struct PageObjects {
    std::vector<PDFShape*> shapes;
    std::vector<PDFImage*> images;
    std::vector<PDFTextRun*> runs;

    std::u16string Text() const
    {
        std::u16string text;
        for (const PDFTextRun* run : runs)
            text += run->text;
        return text;
    }
};

void Collect(PDFObjectDomain& domain, PageObjects& out)
{
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* object = domain.GetObject(i);
        if (object == nullptr || object->IsDeleted())
            continue;
        switch (object->GetType()) {
        case kPDFShape: out.shapes.push_back(static_cast<PDFShape*>(object)); break;
        case kPDFImage: out.images.push_back(static_cast<PDFImage*>(object)); break;
        case kPDFTextRun: out.runs.push_back(static_cast<PDFTextRun*>(object)); break;
        case kPDFObjectDomain: Collect(static_cast<PDFObjectDomain&>(*object), out); break;
        default: break;
        }
    }
}

TwipsRect BoxOf(const PDFShape& shape)
{
    TwipsRect box{};
    EXPECT_TRUE(shape.GetBounds(&box, true));
    return box;
}

bool Near(int a, int b, int tolerance) { return std::abs(a - b) <= tolerance; }

class ClipsTest : public ::testing::Test {
protected:
    PageObjects Analyse(const std::filesystem::path& pdf, DocumentKind kind = kDocumentEpub)
    {
        PageObjects objects;
        if (!m_document.Open(ToU16(pdf)))
            return objects;
        m_document.SetKind(kind);
        int width = 0, height = 0;
        PageMargins margins;
        if (m_document.AnalyzePage(0, width, height, PageMargins{}, margins))
            Collect(m_document.GetPageDomain(), objects);
        return objects;
    }

    PdfLibrarySession m_session;
    PDFDocument m_document;
};

TEST_F(ClipsTest, PictureIsCroppedToItsClipRectangle)
{
    PageObjects page = Analyse(ClipFixture("clip-picture.pdf"));
    ASSERT_EQ(page.images.size(), 1u);
    PDFImage& image = *page.images[0];
    // The quad shrinks to the clip (50..150 x 50..250 points).
    const TwipsRect box = GetQuadRect(image.quad);
    EXPECT_TRUE(Near(box.left, X(50), 20)) << box.left;
    EXPECT_TRUE(Near(box.right, X(150), 20)) << box.right;
    EXPECT_TRUE(Near(box.top, Y(250), 20)) << box.top;
    EXPECT_TRUE(Near(box.bottom, Y(50), 20)) << box.bottom;
    // The record holds the left half of the pixels only: all red, half as wide as high.
    PDF_IMAGE_DATA* record = image.GetImageData();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->width * 2, record->height);
    imaging::CxImage bitmap;
    ASSERT_TRUE(DecodeImageData(*record, bitmap));
    for (int x : {0, bitmap.GetWidth() / 2, bitmap.GetWidth() - 1}) {
        const imaging::RGBQUAD c = bitmap.GetPixelColor(x, bitmap.GetHeight() / 2);
        EXPECT_EQ(c.red, 255) << x;
        EXPECT_EQ(c.blue, 0) << x;
    }
    EXPECT_GT(m_document.GetStatistics().Get(kStatClipImageCropped), 0);
}

TEST_F(ClipsTest, CropRefinesTheResolutionUntilTheEdgesFit)
{
    // 3 x 2 pixels (top row red, green, blue; bottom row white) shown 3000 x 1000 twips,
    // clipped to its top-left quarter: half of 3 pixels is no pixel edge, so the picture is
    // taken at 6 pixels across and cropped to 3 (red, red, green), 1 row high.
    PackedDib dib = AllocateDib(3, 2, 24);
    ASSERT_TRUE(dib.IsValid());
    const std::uint8_t top[9] = {0, 0, 255, 0, 255, 0, 255, 0, 0};  // stored blue, green, red
    std::copy(std::begin(top), std::end(top), dib.Row(1));
    std::fill(dib.Row(0), dib.Row(0) + 9, 255);
    PDF_IMAGE_DATA* record = m_document.BuildImageData(-1, std::move(dib.bytes), 3, 2, 24, -1, {}, 0, 0, true, 0);
    ASSERT_NE(record, nullptr);
    PDFImage image;
    image.SetImageData(record);
    image.matrix = pdfl::ASFixedMatrix{150 << 16, 0, 0, 50 << 16, 0, 0};
    image.quad = Quad{TwipsPoint{0, 1000}, TwipsPoint{3000, 1000}, TwipsPoint{3000, 0}, TwipsPoint{0, 0}};
    m_document.CropImageToRect(&image, 0, 0, 3000, 1000, 0, 0, 1500, 500);
    PDF_IMAGE_DATA* cropped = image.GetImageData();
    ASSERT_NE(cropped, record);
    EXPECT_EQ(cropped->width, 3);
    EXPECT_EQ(cropped->height, 1);
    imaging::CxImage bitmap;
    ASSERT_TRUE(DecodeImageData(*cropped, bitmap));
    EXPECT_EQ(bitmap.GetPixelColor(0, 0).red, 255);
    EXPECT_EQ(bitmap.GetPixelColor(1, 0).red, 255);
    EXPECT_EQ(bitmap.GetPixelColor(2, 0).green, 255);
    EXPECT_EQ(bitmap.GetPixelColor(2, 0).red, 0);
    const TwipsRect box = GetQuadRect(image.quad);
    EXPECT_EQ(box, (TwipsRect{0, 0, 1500, 500}));

    // A picture turned by a quarter is never cropped.
    PDFImage turned;
    turned.SetImageData(record);
    turned.matrix = pdfl::ASFixedMatrix{0, 150 << 16, -(50 << 16), 0, 0, 0};
    turned.quad = Quad{TwipsPoint{1000, 3000}, TwipsPoint{1000, 0}, TwipsPoint{0, 0}, TwipsPoint{0, 3000}};
    m_document.CropImageToRect(&turned, 0, 0, 1000, 3000, 0, 0, 500, 1500);
    EXPECT_EQ(turned.GetImageData(), record);
}

TEST_F(ClipsTest, FlatPictureClippedByCircleBecomesCircle)
{
    PageObjects page = Analyse(ClipFixture("clip-picture.pdf"));
    const PDFShape* green = nullptr;
    for (const PDFShape* shape : page.shapes)
        if (shape->IsFilled() && Green(shape->fillColor) == 255 && Red(shape->fillColor) == 0)
            green = shape;
    ASSERT_NE(green, nullptr);
    const TwipsRect box = BoxOf(*green);
    EXPECT_TRUE(Near(box.left, X(275), 40)) << box.left;
    EXPECT_TRUE(Near(box.right, X(375), 40)) << box.right;
    EXPECT_TRUE(Near(box.top, Y(150), 40)) << box.top;
    EXPECT_TRUE(Near(box.bottom, Y(50), 40)) << box.bottom;
}

TEST_F(ClipsTest, TextOutsideItsClipIsRemovedAndCutTextKeptWhole)
{
    PageObjects page = Analyse(ClipFixture("text-clips.pdf"));
    const std::u16string text = page.Text();
    EXPECT_NE(text.find(u"Inside"), std::u16string::npos);
    // Each character is a run of its own: the ones wholly outside the clip go, the one
    // the clip's edge cuts stays whole.
    EXPECT_NE(text.find(u"Halfw"), std::u16string::npos);
    EXPECT_EQ(text.find(u"Halfwa"), std::u16string::npos);
    EXPECT_EQ(text.find(u"Outside"), std::u16string::npos);
}

TEST_F(ClipsTest, TextUsedAsClipOverFilledRectangleBecomesTextInItsColour)
{
    PageObjects page = Analyse(ClipFixture("text-clips.pdf"));
    std::u16string clipped;
    for (const PDFTextRun* run : page.runs)
        if (Blue(run->textColor) == 255 && Red(run->textColor) == 0)
            clipped += run->text;
    EXPECT_NE(clipped.find(u"CLIPPED"), std::u16string::npos);
    for (const PDFShape* shape : page.shapes)
        EXPECT_FALSE(shape->IsFilled() && Blue(shape->fillColor) == 255) << "the rectangle behind the text clip is gone";
}

TEST_F(ClipsTest, ShapesAreCutByTheirClips)
{
    PageObjects page = Analyse(ClipFixture("clip-vector.pdf"));
    const PDFShape* red = nullptr;
    const PDFShape* green = nullptr;
    const PDFShape* blue = nullptr;
    for (const PDFShape* shape : page.shapes) {
        if (!shape->IsFilled())
            continue;
        if (Red(shape->fillColor) == 255 && Green(shape->fillColor) == 0)
            red = shape;
        else if (Green(shape->fillColor) > 100 && Red(shape->fillColor) == 0)
            green = shape;
        else if (Blue(shape->fillColor) == 255)
            blue = shape;
    }
    // The red rectangle became the circle (40..160 x 240..360 points).
    ASSERT_NE(red, nullptr);
    TwipsRect box = BoxOf(*red);
    EXPECT_TRUE(Near(box.left, X(40), 40) && Near(box.right, X(160), 40)) << box.left << " " << box.right;
    EXPECT_TRUE(Near(box.top, Y(360), 40) && Near(box.bottom, Y(240), 40)) << box.top << " " << box.bottom;
    // The stroked line is a filled polygon in the stroke colour from 200 to 380 points.
    ASSERT_NE(green, nullptr);
    box = BoxOf(*green);
    EXPECT_TRUE(Near(box.left, X(200), 20) && Near(box.right, X(380), 20)) << box.left << " " << box.right;
    EXPECT_FALSE(green->IsStroked());
    // The triangle stays below 100 points.
    ASSERT_NE(blue, nullptr);
    box = BoxOf(*blue);
    EXPECT_TRUE(Near(box.top, Y(100), 20) && Near(box.bottom, Y(20), 20)) << box.top << " " << box.bottom;
}

TEST_F(ClipsTest, ShadingsKeepTheirColours)
{
    PageObjects page = Analyse(ClipFixture("shadings.pdf"));
    const ConversionStatistics& statistics = m_document.GetStatistics();
    EXPECT_GE(statistics.Get(kStatShadingPattern), 4);
    // The horizontal axial shading: a gradient strip of 256 pixels over 20..220 points.
    const PDFImage* strip = nullptr;
    for (const PDFImage* image : page.images) {
        const TwipsRect box = GetQuadRect(image->quad);
        if (Near(box.left, X(20), 40) && Near(box.right, X(220), 40))
            strip = image;
    }
    ASSERT_NE(strip, nullptr);
    ASSERT_NE(strip->GetImageData(), nullptr);
    EXPECT_GE(strip->GetImageData()->width, 256);
    // The radial shading: one shape in its average colour (red to yellow: red, some green).
    bool radial = false;
    for (const PDFShape* shape : page.shapes) {
        const TwipsRect box = BoxOf(*shape);
        if (shape->IsFilled() && Red(shape->fillColor) == 255 && Green(shape->fillColor) > 60 &&
            Green(shape->fillColor) < 200 && Blue(shape->fillColor) == 0 && Near(box.left, X(250), 60))
            radial = true;
    }
    EXPECT_TRUE(radial);
    // The circle filled with a vertical blue-to-green shading: a picture on the circle's box.
    bool circle = false;
    for (const PDFImage* image : page.images) {
        const TwipsRect box = GetQuadRect(image->quad);
        if (Near(box.left, X(40), 60) && Near(box.right, X(200), 60) && Near(box.top, Y(220), 60))
            circle = true;
    }
    EXPECT_TRUE(circle);
    // The 45-degree shading: a mid-grey square.
    bool grey = false;
    for (const PDFShape* shape : page.shapes) {
        const int r = Red(shape->fillColor);
        if (shape->IsFilled() && r > 100 && r < 160 && r == Green(shape->fillColor) && r == Blue(shape->fillColor))
            grey = true;
    }
    EXPECT_TRUE(grey);
}

TEST_F(ClipsTest, ClipSwitchOffKeepsEverything)
{
    m_document.options.applyClips = false;
    PageObjects page = Analyse(ClipFixture("text-clips.pdf"));
    EXPECT_NE(page.Text().find(u"Outside"), std::u16string::npos);
}

TEST_F(ClipsTest, PageRegionKeepsOnlyWhatLiesInside)
{
    // The upper half of clip-vector.pdf (the red circle); corners given in either order.
    for (const auto& [a, b] : {std::pair{pdfl::ASFixedPoint{0, 400 << 16}, pdfl::ASFixedPoint{400 << 16, 200 << 16}},
                               std::pair{pdfl::ASFixedPoint{400 << 16, 200 << 16}, pdfl::ASFixedPoint{0, 400 << 16}}}) {
        PDFDocument document;
        ASSERT_TRUE(document.Open(ToU16(ClipFixture("clip-vector.pdf"))));
        document.SetKind(kDocumentEpub);
        document.SetPageRegion(true, a, b);
        int width = 0, height = 0;
        PageMargins margins;
        ASSERT_TRUE(document.AnalyzePage(0, width, height, PageMargins{}, margins));
        PageObjects page;
        Collect(document.GetPageDomain(), page);
        ASSERT_FALSE(page.shapes.empty());
        for (const PDFShape* shape : page.shapes)
            EXPECT_LE(BoxOf(*shape).bottom, Y(200)) << "a shape below the region stayed";
    }
}

TEST_F(ClipsTest, BadClipsEndInADefinedResult)
{
    // A form drawing itself, degenerate and far-away clips, thousands of clip changes
    // and clips piling up: the page is read, what those clips hide is gone.
    PageObjects page = Analyse(ClipFixture("bad-clips.pdf"));
    const ConversionStatistics& statistics = m_document.GetStatistics();
    EXPECT_GT(statistics.Get(kStatClipBuilt), 3000);
    for (const PDFShape* shape : page.shapes) {
        const TwipsRect box = BoxOf(*shape);
        const bool red = Red(shape->fillColor) == 255 && Green(shape->fillColor) == 0 && Blue(shape->fillColor) == 0;
        const bool green = Green(shape->fillColor) == 255 && Red(shape->fillColor) == 0;
        EXPECT_FALSE(shape->IsFilled() && (red || green) && box.bottom > Y(60))
            << "a square under a clip that shows nothing stayed: " << box.left << "," << box.top << " " << box.right << "," << box.bottom << " colour " << shape->fillColor;
    }
    // The function-based and the mesh shading are drawn in their average colours.
    EXPECT_EQ(statistics.Get(kStatShadingFunction), 1);
    EXPECT_EQ(statistics.Get(kStatShadingMesh), 1);
    bool triangle = false;
    for (const PDFShape* shape : page.shapes) {
        const TwipsRect box = BoxOf(*shape);
        if (shape->IsFilled() && Red(shape->fillColor) == 255 && Green(shape->fillColor) == 0 &&
            Near(box.left, X(50), 40) && Near(box.right, X(100), 40))
            triangle = true;
    }
    EXPECT_TRUE(triangle);
}

} // namespace

namespace {

// The circle of clip-circle-picture.pdf: centre (200, 200), radius 80 points.
constexpr double kCircleX = 200, kCircleY = 200, kCircleRadius = 80;

double FromCircleCentre(double xTwips, double yTwips)
{
    return std::hypot(xTwips / kTwipsPerPoint - kCircleX, (kPageHeight - yTwips / kTwipsPerPoint) - kCircleY);
}

// Where the centre of stored pixel (x, row) of a picture lands on the page (twips).
void PixelCentre(const Quad& quad, const imaging::CxImage& bitmap, int x, int row, double* px, double* py)
{
    const double u = (x + 0.5) / bitmap.GetWidth(), v = (row + 0.5) / bitmap.GetHeight();
    *px = quad[0].x + u * (quad[1].x - quad[0].x) + v * (quad[3].x - quad[0].x);
    *py = quad[0].y + u * (quad[1].y - quad[0].y) + v * (quad[3].y - quad[0].y);
}

} // namespace

TEST_F(ClipsTest, PictureUnderACircleShowsNothingOutsideItInEveryOutput)
{
    // (Word draws the circle filled with the picture: WordDrawsTheCircleFilledWithThePicture.)
    for (const DocumentKind kind : {kDocumentEpub, kDocumentMobi, kDocumentHtml, kDocumentRtf}) {
        SCOPED_TRACE(kind);
        m_document.Close();
        PageObjects page = Analyse(ClipFixture("clip-circle-picture.pdf"), kind);
        ASSERT_EQ(page.images.size(), 1u);
        const PDFImage& image = *page.images[0];
        const PDF_IMAGE_DATA* record = image.GetImageData();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->format, kind == kDocumentMobi ? kImageGif : kImagePng);
        EXPECT_EQ(record->hasTransparency, 1);
        imaging::CxImage bitmap;
        ASSERT_TRUE(DecodeImageData(*record, bitmap));
        // Cropped to the circle's box, every pixel whose centre lies outside the circle is
        // clear and every one well inside shows.
        const double pixel = std::max(200.0 / bitmap.GetWidth(), 200.0 / bitmap.GetHeight());
        int outside = 0, inside = 0;
        for (int row = 0; row < bitmap.GetHeight(); ++row)
            for (int x = 0; x < bitmap.GetWidth(); ++x) {
                double px = 0, py = 0;
                PixelCentre(image.quad, bitmap, x, row, &px, &py);
                const double distance = FromCircleCentre(px, py);
                if (distance > kCircleRadius + 1) {
                    ++outside;
                    EXPECT_TRUE(bitmap.IsTransparent(x, row)) << x << "," << row;
                } else if (distance < kCircleRadius - pixel) {
                    ++inside;
                    EXPECT_FALSE(bitmap.IsTransparent(x, row)) << x << "," << row;
                }
            }
        EXPECT_GT(outside, 0);
        EXPECT_GT(inside, outside);
        EXPECT_EQ(m_document.GetStatistics().Get(kStatClipImageMasked), 1);
    }
}

namespace {

struct Rendered {
    int width = 0;
    int height = 0;
    std::string rgb;
    const unsigned char* At(int x, int y) const
    {
        return reinterpret_cast<const unsigned char*>(rgb.data()) + 3 * (static_cast<std::size_t>(y) * width + x);
    }
};

// Page 1 drawn by pdftoppm at one pixel a point.
Rendered RenderPage(const std::filesystem::path& pdf, const std::filesystem::path& base)
{
    Rendered out;
    const auto result = testsupport::RunProgram({"pdftoppm", "-r", "72", "-f", "1", "-l", "1", "-singlefile", pdf.string(),
                                    base.string()});
    if (result.status != 0)
        return out;
    std::ifstream in(base.string() + ".ppm", std::ios::binary);
    std::string magic;
    int maximum = 0;
    in >> magic >> out.width >> out.height >> maximum;
    in.get();
    out.rgb.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return out;
}

bool Coloured(const unsigned char* p)
{
    return (p[0] > 150 && p[1] < 100 && p[2] < 100) || (p[2] > 150 && p[0] < 100 && p[1] < 100);
}

class ClipConversionTest : public ::testing::Test {
protected:
    std::filesystem::path Convert(const char* format)
    {
        const std::filesystem::path out = m_folder.Path() / (std::string("circle.") + format);
        const auto made = testsupport::RunProgram({std::string(FOLVANE_BIN_DIR) + "/folvane-convert", "--format", format, "--quiet",
                                      "-o", out.string(), ClipFixture("clip-circle-picture.pdf").string()});
        EXPECT_EQ(made.status, 0) << made.output;
        return out;
    }

    ScopedTempFolder m_folder;
};

} // namespace

TEST_F(ClipConversionTest, TheBooksPictureIsClearOutsideTheCircle)
{
    if (!folvane::testing::HaveProgram("unzip")) {
        if (folvane::testing::ToolsRequired())
            FAIL() << "unzip is missing";
        GTEST_SKIP() << "unzip is missing";
    }
    const std::filesystem::path epub = Convert("epub");
    const std::filesystem::path unpacked = m_folder.Path() / "book";
    ASSERT_EQ(testsupport::RunProgram({"unzip", "-q", "-o", epub.string(), "-d", unpacked.string()}).status, 0);
    int pictures = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(unpacked)) {
        if (entry.path().extension() != ".png")
            continue;
        ++pictures;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        imaging::CxImage bitmap;
        ASSERT_TRUE(bitmap.Decode(bytes, imaging::kTypePng));
        const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
        // The picture is the circle's box: its corners lie outside the circle, its middle inside.
        for (const auto& [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}, {w / 8, h / 8}})
            EXPECT_TRUE(bitmap.IsTransparent(x, y)) << x << "," << y;
        EXPECT_FALSE(bitmap.IsTransparent(w / 2, h / 2));
    }
    EXPECT_EQ(pictures, 1);
}

TEST_F(ClipConversionTest, LibreOfficeShowsTheWordPictureOnlyInsideTheCircle)
{
    const std::optional<std::string> office = office::FindOfficeProgram();
    if (!office || !folvane::testing::HaveProgram("pdftoppm")) {
        if (folvane::testing::ToolsRequired())
            FAIL() << "LibreOffice or pdftoppm is missing";
        GTEST_SKIP() << "LibreOffice or pdftoppm is missing";
    }
    const std::filesystem::path doc = Convert("doc");
    const std::vector<std::string> arguments = {"--headless", "--norestore", "--nolockcheck",
                                                "-env:UserInstallation=file://" + (m_folder.Path() / "lo-profile").string(),
                                                "--convert-to", "pdf", "--outdir", m_folder.Path().string(), doc.string()};
    const office::RunOutcome converted = office::RunInOwnProcessGroup(
        *office, arguments, (m_folder.Path() / "office.log").string(), std::chrono::minutes(3), nullptr);
    ASSERT_EQ(converted.result, office::RunResult::Exited);
    ASSERT_EQ(converted.exitCode, 0);
    const Rendered page = RenderPage(m_folder.Path() / "circle.pdf", m_folder.Path() / "page");
    ASSERT_GE(page.width, 300);
    ASSERT_GE(page.height, 300);
    // Within the picture's box (100..300 points each way), nothing coloured more than two
    // points outside the circle, and the picture's colours well inside it.
    int inside = 0, insideColoured = 0;
    for (int y = 100; y < 300; ++y)
        for (int x = 100; x < 300; ++x) {
            const double distance = std::hypot(x + 0.5 - kCircleX, y + 0.5 - (kPageHeight - kCircleY));
            if (distance > kCircleRadius + 2)
                EXPECT_FALSE(Coloured(page.At(x, y))) << x << "," << y;
            else if (distance < kCircleRadius - 4) {
                ++inside;
                insideColoured += Coloured(page.At(x, y));
            }
        }
    EXPECT_GT(insideColoured, inside * 9 / 10);
}

// Word draws the circle itself, filled with the picture: the page holds the outline with
// the picture as its fill and no picture of its own.
TEST_F(ClipsTest, WordDrawsTheCircleFilledWithThePicture)
{
    PageObjects page = Analyse(ClipFixture("clip-circle-picture.pdf"), kDocumentDoc);
    EXPECT_TRUE(page.images.empty());
    ASSERT_EQ(page.shapes.size(), 1u);
    const PDFShape& shape = *page.shapes[0];
    EXPECT_TRUE(shape.IsFilled());
    EXPECT_FALSE(shape.IsStroked());
    EXPECT_FALSE(shape.IsEmptyPath());
    const PDF_IMAGE_DATA* fill = shape.GetFillImage();
    ASSERT_NE(fill, nullptr);
    EXPECT_FALSE(fill->Bytes().empty());
    // The outline is the circle's box (120..280 points each way).
    const TwipsRect box = BoxOf(shape);
    EXPECT_TRUE(Near(box.left, X(kCircleX - kCircleRadius), 40) && Near(box.right, X(kCircleX + kCircleRadius), 40))
        << box.left << " " << box.right;
    EXPECT_TRUE(Near(box.top, Y(kCircleY + kCircleRadius), 40) && Near(box.bottom, Y(kCircleY - kCircleRadius), 40))
        << box.top << " " << box.bottom;
    EXPECT_EQ(m_document.GetStatistics().Get(kStatClipImageToShape), 1);
    EXPECT_EQ(m_document.GetStatistics().Get(kStatClipImageMasked), 0);
}
