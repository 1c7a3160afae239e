// Pictures read from PDF pages: every image kind of the fixtures made by Ghostscript,
// by hand (then qpdf) and by the producers of the field corpus is compared, a few
// pixels each, with the page as pdftoppm renders it; shared records, joined strips,
// damaged streams and bounded memory.

#include "engine/PDFDocument.h"

#include "engine/EngineStatistics.h"
#include "engine/ImageEncoding.h"
#include "engine/PdfLibrarySession.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFColorCollector.h"
#include "pdfmodel/objects/PDFImage.h"
#include "platform/os/Process.h"
#include "platform/pdfl/PDPage.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/TestResources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

constexpr int kRenderDpi = 144;  // one pixel per 10 twips

// Mean colour of the pixels x0..x1, y0..y1 (both included) as pixel(x, y) gives them.
template <class Pixel>
imaging::RGBQUAD MeanOver(int x0, int x1, int y0, int y1, Pixel pixel)
{
    long sum[3] = {0, 0, 0};
    long count = 0;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const imaging::RGBQUAD c = pixel(x, y);
            sum[0] += c.red;
            sum[1] += c.green;
            sum[2] += c.blue;
            ++count;
        }
    }
    if (count == 0)
        return imaging::RGBQUAD{};
    return imaging::RGBQUAD{static_cast<std::uint8_t>(sum[2] / count), static_cast<std::uint8_t>(sum[1] / count),
                            static_cast<std::uint8_t>(sum[0] / count), 0};
}

struct Rendering {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // RGB, rows from the top

    imaging::RGBQUAD At(int x, int y) const
    {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        const std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3;
        return imaging::RGBQUAD{p[2], p[1], p[0], 0};
    }
};

// Mean colour of a picture around (u, v) (from the top-left, 0..1) over 8 % of each
// side; left-out pixels count as the white page.
imaging::RGBQUAD MeanColour(const imaging::CxImage& bitmap, double u, double v)
{
    const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
    const int x0 = static_cast<int>((u - 0.04) * w), x1 = std::max(x0, static_cast<int>((u + 0.04) * w));
    const int y0 = static_cast<int>((1 - v - 0.04) * h), y1 = std::max(y0, static_cast<int>((1 - v + 0.04) * h));
    return MeanOver(std::max(0, x0), std::min(w - 1, x1), std::max(0, y0), std::min(h - 1, y1), [&](int x, int y) {
        return bitmap.IsTransparent(x, y) ? imaging::RGBQUAD{255, 255, 255, 0} : bitmap.GetPixelColor(x, y);
    });
}

bool RunTool(const std::string& program, const std::vector<std::string>& arguments)
{
    os::ChildProcess child = os::SpawnProcess(program, arguments);
    if (!child.IsStarted())
        return false;
    const std::optional<int> status = child.Wait(std::chrono::seconds(120));
    return status && *status == 0;
}

// Page `page` (1-based) as pdftoppm draws it, with the same CMYK profile as the library.
Rendering Render(const std::filesystem::path& pdf, int page, const std::filesystem::path& folder)
{
    Rendering out;
    const std::string base = (folder / ("page" + std::to_string(page))).string();
    const std::vector<std::string> arguments{"-r", std::to_string(kRenderDpi), "-f", std::to_string(page), "-l",
                                             std::to_string(page), "-singlefile", "-defaultcmykprofile",
                                             "/usr/share/color/icc/ghostscript/default_cmyk.icc", pdf.string(), base};
    if (!RunTool("pdftoppm", arguments))
        return out;
    std::ifstream in(base + ".ppm", std::ios::binary);
    std::string magic;
    int maximum = 0;
    in >> magic >> out.width >> out.height >> maximum;
    in.get();
    if (magic != "P6" || maximum != 255)
        return Rendering{};
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    in.read(reinterpret_cast<char*>(out.pixels.data()), static_cast<std::streamsize>(out.pixels.size()));
    return out;
}

void CollectImages(PDFObjectDomain& domain, std::vector<PDFImage*>& images)
{
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* object = domain.GetObject(i);
        if (object == nullptr || object->IsDeleted())
            continue;
        if (object->GetType() == kPDFImage)
            images.push_back(static_cast<PDFImage*>(object));
        else if (object->GetType() == kPDFObjectDomain)
            CollectImages(static_cast<PDFObjectDomain&>(*object), images);
    }
}

int Difference(imaging::RGBQUAD a, imaging::RGBQUAD b)
{
    return std::max({std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
}

std::filesystem::path Corpus(const char* name)
{
    return folvane::testing::CorpusDir() / name;
}

class ImageReaderTest : public ::testing::Test {
protected:
    bool Analyse(const std::filesystem::path& pdf, int pageIndex, DocumentKind kind = kDocumentEpub)
    {
        if (!m_document.IsOpen() && !m_document.Open(ToU16(pdf)))
            return false;
        m_document.SetKind(kind);
        int width = 0, height = 0;
        PageMargins margins;
        return m_document.AnalyzePage(pageIndex, width, height, PageMargins{}, margins);
    }

    std::vector<PDFImage*> Images()
    {
        std::vector<PDFImage*> images;
        CollectImages(m_document.GetPageDomain(), images);
        return images;
    }

    PdfLibrarySession m_session;
    ScopedTempFolder m_folder;
    PDFDocument m_document;
};

struct ColourCase {
    const char* file;  // under tests/fixtures/engine, or "corpus:" + a corpus path
    int page;          // 1-based
    int pictures;      // pictures expected on the analysed page
    int tolerance;     // largest channel difference from pdftoppm
};

class ImageColours : public ImageReaderTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(ImageColours, PicturesMatchTheRenderedPage)
{
    const ColourCase& c = GetParam();
    const std::string name = c.file;
    const bool corpus = name.rfind("corpus:", 0) == 0;
    const std::filesystem::path pdf = corpus ? Corpus(name.c_str() + 7) : EngineFixture(c.file);
    if (corpus && !std::filesystem::exists(pdf))
        GTEST_SKIP() << "field corpus not beside the sources";
    ASSERT_TRUE(Analyse(pdf, c.page - 1));
    const Rendering page = Render(pdf, c.page, m_folder.Path());
    ASSERT_GT(page.width, 0) << "pdftoppm failed";
    const std::vector<PDFImage*> images = Images();
    EXPECT_EQ(static_cast<int>(images.size()), c.pictures);
    int compared = 0;
    for (PDFImage* image : images) {
        int angle = 0, mirrored = 0;
        ASSERT_TRUE(m_document.GetQuadGeometry(&image->matrix, &angle, nullptr, nullptr, &mirrored));
        EXPECT_EQ(angle, 0) << "pictures are turned upright";
        EXPECT_EQ(mirrored, 0);
        imaging::CxImage bitmap;
        ASSERT_TRUE(DecodeImageData(*image->GetImageData(), bitmap));
        const TwipsRect box = GetQuadRect(image->quad);
        // Mean colours of small windows around four points, ours against the page's.
        for (double u : {0.3, 0.7}) {
            for (double v : {0.3, 0.7}) {
                const imaging::RGBQUAD ours = MeanColour(bitmap, u, v);
                const double rx = (box.left + u * (box.right - box.left)) * kRenderDpi / 1440;
                const double ry = (box.top + v * (box.bottom - box.top)) * kRenderDpi / 1440;
                const double rw = 0.04 * (box.right - box.left) * kRenderDpi / 1440;
                const double rh = 0.04 * (box.bottom - box.top) * kRenderDpi / 1440;
                const imaging::RGBQUAD expected =
                    MeanOver(static_cast<int>(rx - rw), std::max(static_cast<int>(rx - rw), static_cast<int>(rx + rw)),
                             static_cast<int>(ry - rh), std::max(static_cast<int>(ry - rh), static_cast<int>(ry + rh)),
                             [&](int x, int y) { return page.At(x, y); });
                EXPECT_LE(Difference(ours, expected), c.tolerance)
                    << c.file << " picture at " << box.left << "," << box.top << " point " << u << "," << v
                    << ": ours " << int(ours.red) << "," << int(ours.green) << "," << int(ours.blue) << " page "
                    << int(expected.red) << "," << int(expected.green) << "," << int(expected.blue);
                ++compared;
            }
        }
    }
    if (c.pictures > 0) {
        EXPECT_GT(compared, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ImageColours,
    ::testing::Values(
        // Ghostscript inline images: gray 1/2 bits, RGB 4 bits, CMYK, Indexed, stencil,
        // Separation and a quarter turn.
        ColourCase{"images-gs.pdf", 1, 8, 40},
        // Hand-written XObjects: soft mask, colour key, finer stencil mask, 16 bits, Lab,
        // Adobe CMYK JPEG, a logo twice, three strips joined into one, a mirrored picture;
        // the damaged stream is left out.
        ColourCase{"images-xobjects.pdf", 1, 10, 40},
        ColourCase{"corpus:images/jpeg-photo.pdf", 1, 1, 40},   // DCT photograph (img2pdf)
        ColourCase{"corpus:images/jpx.pdf", 1, 1, 40},          // JPEG 2000 (img2pdf)
        // JBIG2 with globals (OCRmyPDF): a searchable scan, so its text layer stands in
        // for the page picture (the decoding itself is held to poppler's in the library)
        ColourCase{"corpus:images/jbig2-globals.pdf", 1, 0, 40},
        ColourCase{"corpus:images/ccitt.pdf", 1, 1, 40},        // CCITT fax
        ColourCase{"corpus:images/flate-indexed.pdf", 1, 1, 40}),  // Indexed over ICC (img2pdf)
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(ImageReaderTest, AnXObjectDrawnTwiceSharesOneRecord)
{
    ASSERT_TRUE(m_document.Open(ToU16(EngineFixture("images-xobjects.pdf"))));
    pdfl::PDPage page = pdfl::PDDocAcquirePage(m_document.GetPDDoc(), 0);
    pdfl::PDEContent content = pdfl::PDPageAcquirePDEContent(page);
    m_document.ReadContent(content, pdfl::kASFixedIdentity, pdfl::kASFixedOne, pdfl::kASFixedOne, nullptr, true, 1);
    pdfl::PDPageReleasePDEContent(content);
    pdfl::PDPageRelease(page);
    std::vector<PDFImage*> logos;
    for (PDFImage* image : Images())
        if (image->GetImageData()->width == 4 && image->GetImageData()->height == 4)
            logos.push_back(image);
    ASSERT_EQ(logos.size(), 2u);
    EXPECT_EQ(logos[0]->GetImageData(), logos[1]->GetImageData());
    EXPECT_EQ(logos[0]->GetImageData()->useCount, 2);
    EXPECT_GE(m_document.GetStatistics().Get(kStatImageShared), 1);
    // The soft-masked picture drawn twice too, once mirrored: one record.
    EXPECT_GE(m_document.GetStatistics().Get(kStatImageShared), 2);
    // The damaged stream was counted and skipped; the walk went on.
    EXPECT_EQ(m_document.GetStatistics().Get(kStatImageFailed), 1);
}

// A colour picture under a finer opacity mask is written from its small rows; the record
// has the bytes and facts of the picture widened to the mask's size by the nearest pixel
// and given the mask as alpha: colours, grays, one colour, the same size, odd sizes, masks
// of only 0 and 255 (kept at a bit a pixel). The bytes are made when first asked for.
struct OverMaskCase {
    const char* name;
    int width, height;          // the picture
    int maskWidth, maskHeight;  // its mask
    int colours;                // 0 many, 1 gray, 2 one colour
    int dpi;
    bool twoValued;             // mask values 0 and 255 only
};

TEST_F(ImageReaderTest, AColourPictureUnderAFinerMaskIsTheWidenedPicture)
{
    // (No two cases share a picture size: records of built pixels of one size are told
    // apart by their bytes, which makes them.)
    const OverMaskCase cases[] = {
        {"colours", 7, 5, 30, 21, 0, 0, false},
        {"grays", 9, 4, 27, 17, 1, 300, false},
        {"one colour", 1, 1, 40, 35, 2, 0, false},
        {"same size", 12, 8, 12, 8, 0, 72, false},
        {"wider only", 5, 6, 23, 6, 0, 0, false},
        {"large", 450, 675, 1200, 1800, 0, 0, false},
        {"text mask, rows not whole bytes", 7, 5, 29, 19, 0, 0, true},
        {"large text mask", 450, 675, 1800, 2700, 0, 300, true},
    };
    ASSERT_TRUE(m_document.Open(ToU16(EngineFixture("images-xobjects.pdf"))));
    for (const OverMaskCase& c : cases) {
        SCOPED_TRACE(c.name);
        PackedDib dib = AllocateDib(c.width, c.height, 24);
        ASSERT_TRUE(dib.IsValid());
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                std::uint8_t* p = dib.Row(y) + 3 * x;
                const auto v = static_cast<std::uint8_t>(37 * x + 11 * y);
                p[0] = c.colours == 2 ? 40 : v;
                p[1] = c.colours == 2 ? 90 : c.colours == 1 ? v : static_cast<std::uint8_t>(v + 80);
                p[2] = c.colours == 2 ? 200 : c.colours == 1 ? v : static_cast<std::uint8_t>(3 * v);
            }
        std::vector<std::uint8_t> mask(static_cast<std::size_t>(c.maskWidth) * c.maskHeight);
        for (std::size_t i = 0; i < mask.size(); ++i)
            mask[i] = c.twoValued ? static_cast<std::uint8_t>((i * 7919) % 7 < 2 ? 255 : 0)
                                  : static_cast<std::uint8_t>((i * 7919) % 5 == 0 ? 0 : (i % 3) * 120 + 15);

        // The widening way, step by step.
        imaging::CxImage widened;
        ASSERT_TRUE(widened.AdoptDib(std::vector<std::uint8_t>(dib.bytes)));
        ASSERT_TRUE(widened.Resample(c.maskWidth, c.maskHeight, imaging::ResampleMode::kNearest));
        widened.AlphaCreate();
        for (int y = 0; y < c.maskHeight; ++y)
            std::copy_n(mask.begin() + static_cast<std::ptrdiff_t>(y) * c.maskWidth, c.maskWidth, widened.AlphaRow(y));
        widened.SetXDPI(c.dpi > 0 ? c.dpi : 96);
        widened.SetYDPI(c.dpi > 0 ? c.dpi : 96);
        std::vector<std::uint8_t> expected;
        ASSERT_TRUE(EncodeImage(widened, kImagePng, expected));
        const std::vector<std::uint8_t> dibBytes = dib.bytes;

        const PDF_IMAGE_DATA* record = m_document.BuildImageData(-1, std::move(dib.bytes), c.width, c.height, 24, -1,
                                                                 std::vector<std::uint8_t>(mask), c.maskWidth,
                                                                 c.maskHeight, false, c.dpi);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(record->BytesDeferred());
        const std::size_t colourBytes = static_cast<std::size_t>((3 * c.width + 3) / 4 * 4) * c.height;
        const std::size_t maskBytes = c.twoValued ? static_cast<std::size_t>((c.maskWidth + 7) / 8) * c.maskHeight
                                                  : mask.size();
        // The picture and mask wait compressed, never taking more than as they are.
        EXPECT_LE(record->HeldBytes(), colourBytes + maskBytes);
        EXPECT_EQ(record->format, kImagePng);
        EXPECT_EQ(record->width, c.maskWidth);
        EXPECT_EQ(record->height, c.maskHeight);
        EXPECT_EQ(record->hasTransparency, 1);
        EXPECT_EQ(record->keyColor, 0xFFFFFFFFu);
        EXPECT_EQ(record->isGray, c.colours == 1 ? 1 : 0);
        EXPECT_EQ(record->uniformColor, c.colours == 2 ? imaging::MakeColor(200, 90, 40) : -1);
        EXPECT_TRUE(record->Bytes() == expected);
        EXPECT_FALSE(record->BytesDeferred());

        // A book's record is compressed whole, as its other pictures are; its pixels,
        // made without compressing, are the ones its bytes decode to.
        PDFDocument book;
        book.SetKind(kDocumentEpub);
        const PDF_IMAGE_DATA* booked = book.BuildImageData(-1, std::vector<std::uint8_t>(dibBytes), c.width, c.height,
                                                           24, -1, std::vector<std::uint8_t>(mask), c.maskWidth,
                                                           c.maskHeight, false, c.dpi);
        ASSERT_NE(booked, nullptr);
        imaging::CxImage pixels;
        ASSERT_TRUE(booked->DeferredPixels(pixels));
        EXPECT_TRUE(booked->BytesDeferred());
        widened.SetCodecOption(imaging::kPngWholeDeflate, imaging::kTypePng);
        std::vector<std::uint8_t> whole;
        ASSERT_TRUE(EncodeImage(widened, kImagePng, whole));
        EXPECT_TRUE(booked->Bytes() == whole);
        imaging::CxImage decoded;
        ASSERT_TRUE(decoded.Decode(booked->Bytes(), imaging::kTypePng));
        ASSERT_EQ(pixels.GetWidth(), decoded.GetWidth());
        ASSERT_EQ(pixels.GetHeight(), decoded.GetHeight());
        ASSERT_EQ(pixels.GetBpp(), decoded.GetBpp());
        ASSERT_TRUE(pixels.HasAlpha() && decoded.HasAlpha());
        EXPECT_EQ(pixels.GetXDPI(), decoded.GetXDPI());
        for (int y = 0; y < c.maskHeight; ++y) {
            ASSERT_EQ(0, std::memcmp(pixels.Row(y), decoded.Row(y), static_cast<std::size_t>(3 * c.maskWidth))) << y;
            ASSERT_EQ(0, std::memcmp(pixels.AlphaRow(y), decoded.AlphaRow(y), static_cast<std::size_t>(c.maskWidth)))
                << y;
        }
        EXPECT_FALSE(booked->DeferredPixels(pixels));
    }
}

// The book's and the Word document's pictures kept as PNG are compressed whole by
// libdeflate: other bytes than the RTF's (libpng's), but the same size, bit depth,
// colour type, resolution and pixels, for colours, grays, one colour, black and white
// and a transparent colour.
struct RecordPngCase {
    const char* name;
    int colours;  // 0 many, 1 gray, 2 one colour, 3 black and white
    std::int32_t key;
};

TEST_F(ImageReaderTest, TheBooksAndWordDocumentsPngPicturesHoldLibpngsPixels)
{
    const RecordPngCase cases[] = {
        {"colours", 0, -1}, {"grays", 1, -1}, {"one colour", 2, -1}, {"black and white", 3, -1},
        {"transparent colour", 0, imaging::MakeColor(200, 90, 40)},
    };
    constexpr int kWidth = 61, kHeight = 47;
    for (const RecordPngCase& c : cases) {
        const auto build = [&](DocumentKind kind) {
            PackedDib dib = AllocateDib(kWidth, kHeight, 24);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    std::uint8_t* p = dib.Row(y) + 3 * x;
                    const auto v = static_cast<std::uint8_t>(37 * x + 11 * y + x * y);
                    const bool marked = c.key != -1 && (x * 7 + y * 3) % 11 == 0;
                    p[0] = c.colours == 3 ? (v & 0x40 ? 255 : 0) : c.colours == 2 || marked ? 40 : v;
                    p[1] = c.colours == 3 ? p[0] : c.colours == 2 || marked ? 90 : c.colours == 1 ? v : static_cast<std::uint8_t>(v + 80);
                    p[2] = c.colours == 3 ? p[0] : c.colours == 2 || marked ? 200 : c.colours == 1 ? v : static_cast<std::uint8_t>(3 * v);
                }
            PDFDocument document;
            document.SetKind(kind);
            const PDF_IMAGE_DATA* record = document.BuildImageData(-1, std::move(dib.bytes), kWidth, kHeight, 24, c.key,
                                                                   {}, 0, 0, true, 150);
            return record != nullptr ? record->Bytes() : std::vector<std::uint8_t>{};
        };
        const std::vector<std::uint8_t> byLibpng = build(kDocumentRtf);
        imaging::CxImage expected;
        ASSERT_TRUE(expected.Decode(byLibpng, imaging::kTypePng)) << c.name;
        constexpr std::size_t kLayout = 8 + 8 + 13 + 4 + 8 + 9;  // signature, header chunk, pHYs head and body
        for (const DocumentKind kind : {kDocumentDoc, kDocumentEpub}) {
            const std::vector<std::uint8_t> made = build(kind);
            ASSERT_GT(made.size(), kLayout) << c.name;
            EXPECT_NE(made, byLibpng) << c.name;
            EXPECT_TRUE(std::equal(made.begin(), made.begin() + kLayout, byLibpng.begin())) << c.name;
            imaging::CxImage decoded;
            ASSERT_TRUE(decoded.Decode(made, imaging::kTypePng)) << c.name;
            ASSERT_EQ(decoded.GetBpp(), expected.GetBpp()) << c.name;
            ASSERT_EQ(decoded.HasAlpha(), expected.HasAlpha()) << c.name;
            for (int y = 0; y < kHeight; ++y) {
                ASSERT_EQ(0, std::memcmp(decoded.Row(y), expected.Row(y), static_cast<std::size_t>(decoded.GetStride())))
                    << c.name << " row " << y;
                if (decoded.HasAlpha()) {
                    ASSERT_EQ(0, std::memcmp(decoded.AlphaRow(y), expected.AlphaRow(y), kWidth)) << c.name << " row " << y;
                }
            }
        }
    }
}

// Exporting a scan's page to EPUB and then to DOC builds its pictures once: the second
// reading of the page takes the records kept by their image objects, with the bytes,
// facts and counters of a fresh document's build and new ids.
TEST_F(ImageReaderTest, ASecondExportTakesThePicturesKeptByTheirObjects)
{
    const std::filesystem::path pdf = Corpus("scanned/vicksburg-ocr.pdf");
    if (!std::filesystem::exists(pdf))
        GTEST_SKIP() << "field corpus not beside the sources";
    // The page's pictures as read (the analysis puts the scan's text layer in their place).
    const auto readPictures = [](PDFDocument& document, DocumentKind kind) {
        document.ResetPage();
        document.SetKind(kind);
        pdfl::PDPage page = pdfl::PDDocAcquirePage(document.GetPDDoc(), 0);
        pdfl::PDEContent content = pdfl::PDPageAcquirePDEContent(page);
        document.ReadContent(content, pdfl::kASFixedIdentity, pdfl::kASFixedOne, pdfl::kASFixedOne, nullptr, true, 1);
        pdfl::PDPageReleasePDEContent(content);
        pdfl::PDPageRelease(page);
        std::vector<PDFImage*> images;
        CollectImages(document.GetPageDomain(), images);
        return images;
    };
    PDFDocument fresh;
    ASSERT_TRUE(fresh.Open(ToU16(pdf)));
    const std::vector<PDFImage*> expected = readPictures(fresh, kDocumentDoc);
    ASSERT_GE(expected.size(), 2u);

    ASSERT_TRUE(m_document.Open(ToU16(pdf)));
    (void)readPictures(m_document, kDocumentEpub);
    const std::vector<PDFImage*> again = readPictures(m_document, kDocumentDoc);
    ASSERT_EQ(again.size(), expected.size());
    for (std::size_t i = 0; i < again.size(); ++i) {
        const PDF_IMAGE_DATA& a = *again[i]->GetImageData();
        const PDF_IMAGE_DATA& b = *expected[i]->GetImageData();
        EXPECT_TRUE(a.Bytes() == b.Bytes()) << "picture " << i;
        EXPECT_EQ(a.objectKey, b.objectKey);
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.height, b.height);
        EXPECT_EQ(a.format, b.format);
        EXPECT_EQ(a.keyColor, b.keyColor);
        EXPECT_EQ(a.uniformColor, b.uniformColor);
        EXPECT_EQ(a.isGray, b.isGray);
        EXPECT_EQ(a.hasTransparency, b.hasTransparency);
        EXPECT_GT(a.id, b.id);  // the first reading took the first ids
    }
    // The counters the builds raised are raised again.
    for (const int counter : {kStatImageRead, kStatImageReduced, kStatImageMaskResized, kStatImageFailed})
        EXPECT_EQ(m_document.GetStatistics().Get(counter), 2 * fresh.GetStatistics().Get(counter)) << counter;
}

// A searchable scan's page whose pictures give way to its text layer: the picture under
// the text mask is never compressed, for EPUB or DOC, since neither writes it. Asked for
// all the same, its bytes are those of a document that writes them.
TEST_F(ImageReaderTest, AScanGivingWayToItsTextLayerIsNeverCompressed)
{
    const std::filesystem::path pdf = Corpus("scanned/vicksburg-ocr.pdf");
    if (!std::filesystem::exists(pdf))
        GTEST_SKIP() << "field corpus not beside the sources";
    // The masked picture's object: the page's picture whose record has a mask.
    PDFDocument reader;
    ASSERT_TRUE(reader.Open(ToU16(pdf)));
    reader.SetKind(kDocumentEpub);
    pdfl::PDPage page = pdfl::PDDocAcquirePage(reader.GetPDDoc(), 0);
    pdfl::PDEContent content = pdfl::PDPageAcquirePDEContent(page);
    reader.ReadContent(content, pdfl::kASFixedIdentity, pdfl::kASFixedOne, pdfl::kASFixedOne, nullptr, true, 1);
    pdfl::PDPageReleasePDEContent(content);
    pdfl::PDPageRelease(page);
    std::vector<PDFImage*> read;
    CollectImages(reader.GetPageDomain(), read);
    const PDF_IMAGE_DATA* masked = nullptr;
    for (const PDFImage* image : read)
        if (image->GetImageData()->hasTransparency)
            masked = image->GetImageData();
    ASSERT_NE(masked, nullptr);
    EXPECT_TRUE(masked->BytesDeferred());
    // Its picture and mask wait compressed: less than a quarter of the mask's bits alone.
    EXPECT_LT(masked->HeldBytes(), static_cast<std::size_t>(masked->width) * masked->height / 8 / 4);

    for (const DocumentKind kind : {kDocumentEpub, kDocumentDoc}) {
        SCOPED_TRACE(kind);
        PDFDocument document;
        ASSERT_TRUE(document.Open(ToU16(pdf)));
        document.SetKind(kind);
        int width = 0, height = 0;
        PageMargins margins;
        ASSERT_TRUE(document.AnalyzePage(0, width, height, PageMargins{}, margins));
        EXPECT_GE(document.GetStatistics().Get(kStatImageScanLayer), 1);
        std::vector<PDFImage*> shown;
        CollectImages(document.GetPageDomain(), shown);
        for (const PDFImage* image : shown)
            EXPECT_NE(image->GetImageData()->objectKey, masked->objectKey);
        const PDF_IMAGE_DATA* record = document.FindImageData(masked->objectKey);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(record->BytesDeferred());
        EXPECT_TRUE(record->Bytes() == masked->Bytes());
    }
}

TEST_F(ImageReaderTest, AJpegTwoThousandPictureKeepsTheOpacityInItsData)
{
    // Left half opaque orange, right half dark orange at half opacity, from the data itself.
    ASSERT_TRUE(Analyse(std::filesystem::path(FOLVANE_SOURCE_DIR) / "tests/fixtures/pdf/images/jpx-alpha.pdf", 0));
    const std::vector<PDFImage*> images = Images();
    ASSERT_EQ(images.size(), 1u);
    imaging::CxImage bitmap;
    ASSERT_TRUE(DecodeImageData(*images[0]->GetImageData(), bitmap));
    ASSERT_TRUE(bitmap.HasAlpha());
    const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
    EXPECT_EQ(bitmap.AlphaGet(w / 4, h / 2), 255);
    EXPECT_NEAR(bitmap.AlphaGet(3 * w / 4, h / 2), 128, 2);
    const imaging::RGBQUAD left = bitmap.GetPixelColor(w / 4, h / 2);
    EXPECT_NEAR(left.red, 255, 2);
    EXPECT_NEAR(left.green, 128, 2);
    EXPECT_NEAR(left.blue, 0, 2);
}

TEST_F(ImageReaderTest, APlainJpegPhotographKeepsItsBytes)
{
    const std::filesystem::path pdf = Corpus("images/jpeg-photo.pdf");
    if (!std::filesystem::exists(pdf))
        GTEST_SKIP() << "field corpus not beside the sources";
    ASSERT_TRUE(Analyse(pdf, 0, kDocumentDoc));
    const std::vector<PDFImage*> images = Images();
    ASSERT_EQ(images.size(), 1u);
    const PDF_IMAGE_DATA& record = *images[0]->GetImageData();
    EXPECT_EQ(record.format, kImageJpeg);
    EXPECT_EQ(record.width, 1000);
    EXPECT_EQ(record.height, 1520);
    ASSERT_GT(record.Bytes().size(), 4u);
    EXPECT_EQ(record.Bytes()[0], 0xFF);
    EXPECT_EQ(record.Bytes()[1], 0xD8);
    // The Adobe CMYK JPEG with its inverting Decode array is not handed over as it is.
    PDFDocument other;
    ASSERT_TRUE(other.Open(ToU16(EngineFixture("images-xobjects.pdf"))));
    int width = 0, height = 0;
    PageMargins margins;
    ASSERT_TRUE(other.AnalyzePage(0, width, height, PageMargins{}, margins));
    std::vector<PDFImage*> pictures;
    CollectImages(other.GetPageDomain(), pictures);
    ASSERT_FALSE(pictures.empty());
    for (PDFImage* image : pictures)
        EXPECT_NE(image->GetImageData()->format, kImageJpeg);
}

TEST_F(ImageReaderTest, StripsOfOnePictureAreJoined)
{
    ASSERT_TRUE(Analyse(EngineFixture("images-xobjects.pdf"), 0));
    int joined = 0;
    for (PDFImage* image : Images()) {
        const PDF_IMAGE_DATA& record = *image->GetImageData();
        if (image->synthetic) {
            ++joined;
            const TwipsRect box = GetQuadRect(image->quad);
            EXPECT_EQ(box.right - box.left, 120 * 20);  // three strips of 40 points
            EXPECT_EQ(box.bottom - box.top, 20 * 20);
            EXPECT_EQ(record.width, 3 * record.height * 2);  // 12 x 2 pixels, scaled alike
        }
    }
    EXPECT_EQ(joined, 1);
    EXPECT_EQ(m_document.GetStatistics().Get(kStatImageTilesMerged), 1);
}

TEST_F(ImageReaderTest, ThousandSmallPicturesAndOneHugeStayBounded)
{
    // A page of 1,000 distinct 2 x 2 images and a second page of one 20,000 x 20,000
    // one-bit scan; each picture kept, the scan thinned out to at most 4,096 pixels a side.
    std::ostringstream content;
    std::string resources;
    std::ostringstream objects;
    const int first = 10;
    for (int i = 0; i < 1000; ++i) {
        content << "q 10 0 0 10 " << (i % 40) * 15 << " " << (i / 40) * 15 << " cm /I" << i << " Do Q\n";
        resources += "/I" + std::to_string(i) + " " + std::to_string(first + i) + " 0 R ";
        const std::string pixels{static_cast<char>(i % 256), static_cast<char>(i / 256), 0, 0, 0, 0,
                                 static_cast<char>(255), static_cast<char>(255), static_cast<char>(255), 1, 2, 3};
        objects << first + i << " 0 obj << /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                << "/BitsPerComponent 8 /Length 12 >> stream\n"
                << pixels << "\nendstream endobj\n";
    }
    // The scan: alternating rows of black and white, deflated.
    const int side = 20000;
    std::string scan;
    for (int y = 0; y < side; ++y)
        scan.append(static_cast<std::size_t>(side / 8), (y / 100) % 2 ? '\xff' : '\x00');
    const std::filesystem::path raw = m_folder.Path() / "raw.bin";
    std::ofstream(raw, std::ios::binary) << scan;
    scan.clear();
    const std::filesystem::path packed = m_folder.Path() / "raw.bin.z";
    ASSERT_TRUE(RunTool("python3", {"-c", "import sys,zlib;open(sys.argv[2],'wb').write(zlib.compress(open(sys.argv[1],'rb').read(),9))",
                                    raw.string(), packed.string()}));
    std::ifstream in(packed, std::ios::binary);
    const std::string deflated{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string page1 = content.str();
    const std::string page2 = "q 500 0 0 500 50 50 cm /Scan Do Q\n";
    const std::filesystem::path pdf = m_folder.Path() / "many.pdf";
    {
        std::ofstream out(pdf, std::ios::binary);
        out << "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
            << "2 0 obj << /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >> endobj\n"
            << "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources << /XObject << "
            << resources << ">> >> >> endobj\n"
            << "4 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R /Resources << /XObject << "
            << "/Scan 7 0 R >> >> >> endobj\n"
            << "5 0 obj << /Length " << page1.size() << " >> stream\n" << page1 << "\nendstream endobj\n"
            << "6 0 obj << /Length " << page2.size() << " >> stream\n" << page2 << "\nendstream endobj\n"
            << "7 0 obj << /Type /XObject /Subtype /Image /Width " << side << " /Height " << side
            << " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /FlateDecode /Length " << deflated.size()
            << " >> stream\n" << deflated << "\nendstream endobj\n"
            << objects.str() << "trailer << /Root 1 0 R /Size " << first + 1000 << " >>\n%%EOF\n";
    }
    ASSERT_TRUE(Analyse(pdf, 0, kDocumentDoc));
    EXPECT_EQ(Images().size(), 1000u);
    EXPECT_EQ(m_document.GetImageDataCount(), 1000u);
    ASSERT_TRUE(Analyse(pdf, 1, kDocumentDoc));
    const std::vector<PDFImage*> scans = Images();
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_LE(scans[0]->GetImageData()->width, 4096);
    EXPECT_GE(scans[0]->GetImageData()->width, 2048);
    EXPECT_EQ(m_document.GetStatistics().Get(kStatImageReduced), 1);
}

} // namespace

TEST(CountDistinctColors, CountsUpToTwoColoursWithinOneStepAndStopsAtTheThird)
{
    // Rows of 24-bit pixels; colours one step apart in every channel count as one.
    struct Case {
        const char* name;
        std::vector<imaging::RGBQUAD> pixels;  // one row of width 5
        int expected;
    };
    const imaging::RGBQUAD white{255, 255, 255, 0}, black{0, 0, 0, 0}, near{254, 255, 254, 0}, red{0, 0, 200, 0};
    const std::vector<Case> cases{
        {"uniform", {white, white, white, white, white}, 1},
        {"within one step", {white, near, white, near, white}, 1},
        {"two", {white, white, black, black, white}, 2},
        {"third at the row's end", {white, black, white, black, red}, -1},
        {"third at the start", {red, white, white, black, black}, -1},
    };
    for (const Case& c : cases) {
        imaging::CxImage image;
        ASSERT_TRUE(image.Create(5, 2, 24));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 5; ++x)
                image.SetPixelColor(x, y, c.pixels[static_cast<std::size_t>(x)]);
        EXPECT_EQ(CountDistinctColors(image), c.expected) << c.name;
    }
}
