// The picture exports (JPEG, TIFF, PNG, BMP, GIF) of PDFDocument, read back by
// ImageMagick's identify and libtiff's tiffinfo and compared with poppler's pdftoppm;
// and the JPEG and TIFF formats of the command-line converter.

#include "engine/PDFDocument.h"
#include "engine/PdfLibrarySession.h"
#include "pdfmodel/objects/PDFColorCollector.h"
#include "platform/imaging/CxImage.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TestResources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using PageRange = PDFDocument::PageRange;

// The single quotes keep a path with spaces one word on the command line, so the path itself must
// hold no single quote.
std::string Quote(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// A failed run comes back as text starting "identify failed: ", which matches no expected value,
// so callers compare the result without checking a status and the tool's message shows in the
// failure. The format is printed once for each picture in the file, which is why formats for
// multi-page TIFFs end in a semicolon.
std::string Identify(const std::filesystem::path& file, const char* format)
{
    const CommandResult r = RunCommand(std::string("identify -format '") + format + "' " + Quote(file));
    return r.status == 0 ? r.output : "identify failed: " + r.output;
}

// A file that can't be opened gives an empty vector, not an error, so two absent files would
// compare equal. Callers that compare bytes have to test for empty as well.
std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A one-page PDF of the given size in points, a black box near its top-left corner.
std::filesystem::path WritePage(const std::filesystem::path& folder, const char* name, int width, int height)
{
    // PDF measures y from the bottom of the page. At height 144 the box spans y 84 to 134, so its
    // top edge lies 10 points below the top of the page. The height must be at least 60 for the
    // box to stay on the page.
    const std::string content = "0 0 0 rg 10 " + std::to_string(height - 60) + " 50 50 re f";
    // The references 2 0 R, 3 0 R and 4 0 R rely on the order of these strings, the first being
    // object 1. Length counts the content alone, without the line breaks around it.
    return WriteObjectsPdf(folder / name,
                           {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " +
                                std::to_string(height) + "] /Contents 4 0 R /Resources << >> >>",
                            "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                                "\nendstream"});
}

class ImageExportTest : public ::testing::Test {
protected:
    // A skip raised in SetUp keeps the test body from running, so the tests use both tools without
    // checking again. pdftoppm is not part of this check; the test that runs it asserts its exit
    // status.
    void SetUp() override
    {
        if (!folvane::testing::HaveProgram("identify") || !folvane::testing::HaveProgram("tiffinfo"))
            FOLVANE_SKIP_UNLESS_REQUIRED("identify or tiffinfo not installed");
    }
    // False means either that there is no corpus folder or that the document did not open; the
    // tests treat both alike.
    bool OpenCorpus(const char* name)
    {
        const std::filesystem::path corpus = folvane::testing::CorpusDir();
        return !corpus.empty() && m_document.Open(ToU16(corpus / name));
    }
    // The slash at the end lets a test append a file name directly, and the paths that
    // ExportImages hands back are expected in this same form.
    std::u16string Folder() const { return ToU16(m_folder.Path()) + u"/"; }

    // Members are destroyed in reverse order, so the document goes first, then the folder, and the
    // library session ends last. Keep the session declared ahead of the document.
    PdfLibrarySession m_session;
    ScopedTempFolder m_folder;
    PDFDocument m_document;
};

TEST_F(ImageExportTest, JpegPagesAreNamedByPageAndLookLikePdftoppm)
{
    if (!OpenCorpus("tables/mtcars.pdf"))
        FOLVANE_SKIP_UNLESS_REQUIRED("corpus-dev not found");
    // At 72 dpi a point is a pixel, so the 612 x 792 point page gives a picture of 612 x 792
    // pixels.
    m_document.SetResolution(72);
    // The ranges are out of order on purpose of the check below: the path returned must be that of
    // page 2, the lowest page, although page 3 is listed first.
    const PageRange ranges[] = {{3, 3}, {2, 2}};
    std::u16string first;
    ASSERT_TRUE(m_document.ExportImages(Folder(), first, PDFDocument::kExportJpeg, ranges, 9, false, nullptr, false, 0));
    EXPECT_EQ(first, Folder() + u"mtcars_0002.jpg");
    const std::filesystem::path page2 = m_folder.Path() / "mtcars_0002.jpg";
    ASSERT_TRUE(std::filesystem::exists(m_folder.Path() / "mtcars_0003.jpg"));
    EXPECT_FALSE(std::filesystem::exists(m_folder.Path() / "mtcars_0001.jpg"));
    // A letter page at 72 dpi, quality 95, the resolution recorded.
    EXPECT_EQ(Identify(page2, "%w %h %x %Q"), "612 792 72 95");

    // The picture matches poppler's own drawing of the page (8 x 8 block averages).
    ASSERT_EQ(RunCommand("pdftoppm -r 72 -gray -singlefile -f 2 -l 2 " +
                         Quote(folvane::testing::CorpusDir() / "tables/mtcars.pdf") + " " +
                         Quote(m_folder.Path() / "ref"))
                  .status,
              0);
    imaging::CxImage ours;
    imaging::CxImage reference;
    ASSERT_TRUE(ours.Decode(ReadAll(page2), imaging::kTypeJpg));
    const std::vector<std::uint8_t> pgm = ReadAll(m_folder.Path() / "ref.pgm");
    // P5 header of pdftoppm: "P5\n612 792\n255\n".
    const std::string header = "P5\n612 792\n255\n";
    // The pixel offsets below count from the end of this header, 3 + 8 + 4 = 15 bytes, so any
    // other size or layout has to stop the test here.
    ASSERT_EQ(std::string(pgm.begin(), pgm.begin() + static_cast<long>(header.size())), header);
    double total = 0;
    int blocks = 0;
    // Only whole blocks are compared: 99 rows of 76, or 7,524 blocks. The last 4 of the 612
    // columns are left out, as 612 / 8 is 76.5.
    for (int by = 0; by + 8 <= 792; by += 8) {
        for (int bx = 0; bx + 8 <= 612; bx += 8) {
            int a = 0;
            int b = 0;
            for (int y = by; y < by + 8; ++y) {
                for (int x = bx; x < bx + 8; ++x) {
                    // Here y counts from the top as in the PGM, so y = 0 reads row 791 of the
                    // decoded picture.
                    a += imaging::Luminance(ours.GetPixelColor(x, 791 - y));  // bottom-up rows
                    b += pgm[header.size() + static_cast<size_t>(y) * 612 + x];
                }
            }
            // The sums are subtracted before the absolute value is taken, so edge smoothing that
            // differs from pixel to pixel but evens out within a block costs nothing. Dividing by
            // 64 turns the difference of sums into gray levels per pixel.
            total += std::abs(a - b) / 64.0;
            ++blocks;
        }
    }
    // This is a mean over the page, so a small local fault can pass: one full row of 76 blocks off
    // by 255 adds only 19,380 / 7,524, about 2.6.
    EXPECT_LT(total / blocks, 3.0);
}

struct JpegCase {
    // In the cases tested, the low hex digit n sets quality 10n + 5: 1 gives 15, 6 gives 65 and 9
    // gives 95. The higher digit carries other switches.
    unsigned options;
    const char* expected;  // identify: colour space, quality, interlace
};

class JpegOptionsTest : public ImageExportTest, public ::testing::WithParamInterface<JpegCase> {};

TEST_P(JpegOptionsTest, OptionsWordReachesTheFile)
{
    const std::filesystem::path pdf = WritePage(m_folder.Path(), "page.pdf", 144, 144);
    ASSERT_TRUE(m_document.Open(ToU16(pdf)));
    m_document.SetResolution(72);
    // Black on white: every picture of this page is gray, so the file is a gray JPEG.
    std::u16string first;
    // An end of 0 runs the range to the last page; the same range on the three-page mtcars.pdf
    // gives three pages.
    const PageRange all[] = {{1, 0}};
    ASSERT_TRUE(m_document.ExportImages(Folder(), first, PDFDocument::kExportJpeg, all, GetParam().options, false,
                                        nullptr, false, 0));
    // With no output path given, the name is the PDF's stem, an underscore and the page number
    // padded to four digits.
    EXPECT_EQ(Identify(m_folder.Path() / "page_0001.jpg", "%[colorspace] %Q %[interlace]"), GetParam().expected);
}

// 0x46 and 0x86 share quality 65 and differ only in the high digit, where 0x86 turns on the
// progressive form that identify reports as JPEG interlace. The gray effect of 0x40 can't show on
// a page that is gray already; the colour test below covers it with 0x47.
INSTANTIATE_TEST_SUITE_P(Options, JpegOptionsTest,
                         ::testing::Values(JpegCase{0x01, "Gray 15 None"},  // a gray page stays gray
                                           JpegCase{0x46, "Gray 65 None"},
                                           JpegCase{0x86, "Gray 65 JPEG"},
                                           JpegCase{0x39, "Gray 95 None"}));

TEST_F(ImageExportTest, ColourPagesKeepColourUnlessGrayIsAsked)
{
    if (!OpenCorpus("images/jpeg-photo.pdf"))
        FOLVANE_SKIP_UNLESS_REQUIRED("corpus-dev not found");
    m_document.SetResolution(36);
    const PageRange all[] = {{1, 0}};
    std::u16string first;
    ASSERT_TRUE(m_document.ExportImages(Folder(), first, PDFDocument::kExportJpeg, all, 0x17, false, nullptr, false, 0));
    // A sampling factor of 1x1 for each component means the colour channels are stored at full
    // resolution.
    EXPECT_EQ(Identify(first, "%[colorspace] %Q %[jpeg:sampling-factor]"), "sRGB 75 1x1,1x1,1x1");
    // The same page and type give the same file name, so this export replaces the file just
    // checked. The colour check has to come before it.
    ASSERT_TRUE(m_document.ExportImages(Folder(), first, PDFDocument::kExportJpeg, all, 0x47, false, nullptr, false, 0));
    EXPECT_EQ(Identify(first, "%[colorspace]"), "Gray");
}

TEST_F(ImageExportTest, TiffCompressionsAndOneFileWithEveryPage)
{
    if (!OpenCorpus("tables/mtcars.pdf"))
        FOLVANE_SKIP_UNLESS_REQUIRED("corpus-dev not found");
    m_document.SetResolution(100);
    const PageRange first2[] = {{1, 2}};
    struct Case {
        unsigned options;
        const char* compression;
        const char* bits;
    };
    // Each pass writes the same file names, so tiffinfo must read page 2 before the next pass.
    // Group 4 codes only black and white, hence 1 bit per sample for option 1, while the other two
    // keep 8.
    for (const Case& c : {Case{0, "None", "Bits/Sample: 8"}, Case{1, "CCITT Group 4", "Bits/Sample: 1"},
                          Case{2, "LZW", "Bits/Sample: 8"}}) {
        std::u16string first;
        ASSERT_TRUE(m_document.ExportImages(Folder(), first, PDFDocument::kExportTiff, first2, c.options, false, nullptr,
                                            false, 0));
        const CommandResult info = RunCommand("tiffinfo " + Quote(m_folder.Path() / "mtcars_0002.tif"));
        ASSERT_EQ(info.status, 0) << info.output;
        EXPECT_NE(info.output.find(std::string("Compression Scheme: ") + c.compression), std::string::npos)
            << info.output;
        EXPECT_NE(info.output.find(c.bits), std::string::npos) << info.output;
        EXPECT_NE(info.output.find("Resolution: 100, 100 pixels/inch"), std::string::npos) << info.output;
    }

    std::u16string path;
    const PageRange all[] = {{1, 0}};
    // The true flag asks for one file with every page, and its name then carries no page number.
    ASSERT_TRUE(m_document.ExportImages(Folder(), path, PDFDocument::kExportTiff, all, 1, true, nullptr, false, 0));
    EXPECT_EQ(path, Folder() + u"mtcars.tif");
    // 612 x 100 / 72 = 850 and 792 x 100 / 72 = 1100. The text repeats once per page.
    EXPECT_EQ(Identify(m_folder.Path() / "mtcars.tif", "%w %h %x %[tiff:photometric];"),
              "850 1100 100 min-is-black;850 1100 100 min-is-black;850 1100 100 min-is-black;");
    const CommandResult info = RunCommand("tiffinfo " + Quote(m_folder.Path() / "mtcars.tif"));
    // tiffinfo prints one such heading per directory, and a TIFF holds each page in its own
    // directory, so the count is the number of pages.
    size_t directories = 0;
    for (size_t at = info.output.find("TIFF Directory"); at != std::string::npos;
         at = info.output.find("TIFF Directory", at + 1))
        ++directories;
    EXPECT_EQ(directories, 3u);
}

TEST_F(ImageExportTest, PagesDrawnTogetherMatchPagesDrawnAlone)
{
    // Several pages are drawn and encoded on worker threads, a single page on the
    // calling thread: the files must be the same bytes. Files drawn the ordinary way
    // (encrypted) go through the same export.
    struct Case {
        const char* file;
        // The PDF's stem, from which the test rebuilds the exported file names.
        const char* base;
        int type;
        unsigned options;
        bool gray;
    };
    for (const Case& c : {Case{"prose/latex-2col.pdf", "latex-2col", PDFDocument::kExportJpeg, 7, false},
                          Case{"tables/mtcars.pdf", "mtcars", PDFDocument::kExportTiff, 2, false},
                          Case{"tables/mtcars.pdf", "mtcars", PDFDocument::kExportPng, 0, true},
                          Case{"encrypted/rc4-owner.pdf", "rc4-owner", PDFDocument::kExportJpeg, 5, false}}) {
        if (!OpenCorpus(c.file))
            FOLVANE_SKIP_UNLESS_REQUIRED("corpus-dev not found");
        SCOPED_TRACE(c.file);
        m_document.SetResolution(60);
        const char* extension = c.type == PDFDocument::kExportJpeg ? ".jpg" : c.type == PDFDocument::kExportTiff ? ".tif" : ".png";
        const int pageCount = m_document.GetPageCount();
        // Page p is kept at index p - 1.
        std::vector<std::vector<std::uint8_t>> alone;
        std::u16string first;
        for (int page = 1; page <= pageCount; ++page) {
            const PageRange one[] = {{page, page}};
            ASSERT_TRUE(m_document.ExportImages(Folder(), first, c.type, one, c.options, false, nullptr, c.gray, 0));
            char name[64];
            std::snprintf(name, sizeof name, "%s_%04d%s", c.base, page, extension);
            // The bytes are held in memory and the file is removed, so a page that the joint
            // export fails to write can't be mistaken for this one.
            alone.push_back(ReadAll(m_folder.Path() / name));
            std::filesystem::remove(m_folder.Path() / name);
        }
        const PageRange all[] = {{1, 0}};
        ASSERT_TRUE(m_document.ExportImages(Folder(), first, c.type, all, c.options, false, nullptr, c.gray, 0));
        for (int page = 1; page <= pageCount; ++page) {
            char name[64];
            std::snprintf(name, sizeof name, "%s_%04d%s", c.base, page, extension);
            const std::vector<std::uint8_t> together = ReadAll(m_folder.Path() / name);
            // Needed beside the comparison, since a page absent from both exports would read as
            // two equal empty vectors.
            EXPECT_FALSE(together.empty()) << name;
            EXPECT_TRUE(together == alone[static_cast<size_t>(page - 1)]) << name;
        }
        // Two cases export mtcars, so each starts with an empty folder. remove_all deletes the
        // folder itself too, and the next export needs it back.
        std::filesystem::remove_all(m_folder.Path());
        std::filesystem::create_directories(m_folder.Path());
    }
}

TEST_F(ImageExportTest, PixelLimitStepsDownTheResolutionLadder)
{
    // US Letter with the slide limit: 200 dpi would exceed 2,500,000 pixels, 150 fits.
    ASSERT_TRUE(m_document.Open(ToU16(WritePage(m_folder.Path(), "letter.pdf", 612, 792))));
    const PageRange all[] = {{1, 0}};
    const std::u16string slide = Folder() + u"slide.jpg";
    std::u16string first;
    // At 200 dpi the page is 1700 x 2200 = 3,740,000 pixels, over the limit; at 150 dpi it is 1275
    // x 1650 = 2,103,750.
    ASSERT_TRUE(m_document.ExportImages(Folder(), first, PDFDocument::kExportJpeg, all, 2, false, &slide, false,
                                        2'500'000));
    // An explicit output path is used as given, with no page number added.
    EXPECT_EQ(first, slide);
    EXPECT_EQ(Identify(m_folder.Path() / "slide.jpg", "%w %h %x"), "1275 1650 150");

    // A 1 x 30 inch banner for OCR at 300 dpi: taller than 22 inches, so its recorded
    // resolution is 9000 / 22.
    ASSERT_TRUE(m_document.Open(ToU16(WritePage(m_folder.Path(), "banner.pdf", 72, 2160))));
    const std::u16string ocr = Folder() + u"ocr.png";
    // 300 x 9000 is 2,700,000 pixels, well under this limit, so the pixels stay at 300 dpi and
    // only the recorded resolution changes.
    ASSERT_TRUE(m_document.ExportImages(Folder(), first, PDFDocument::kExportPng, all, 2, false, &ocr, true,
                                        25'000'000));
    // 9000 / 22 is about 409.09 dpi, or 161.06 pixels per centimetre. Multiplying by 2.54 and
    // rounding gives 409 again despite the whole units PNG stores.
    EXPECT_EQ(Identify(m_folder.Path() / "ocr.png", "%w %h %[fx:round(resolution.x*2.54)]"), "300 9000 409");  // PNG: per cm
}

TEST_F(ImageExportTest, FailuresLeaveNoUnfinishedFile)
{
    if (!OpenCorpus("tables/mtcars.pdf"))
        FOLVANE_SKIP_UNLESS_REQUIRED("corpus-dev not found");
    m_document.SetResolution(50);
    // Starting from a non-empty value shows that a failed export clears the path.
    std::u16string first = u"old";
    // The document has three pages, so this range selects none.
    const PageRange none[] = {{7, 9}};
    EXPECT_FALSE(m_document.ExportImages(Folder(), first, PDFDocument::kExportJpeg, none, 5, false, nullptr, false, 0));
    EXPECT_EQ(first, u"");
    const PageRange all[] = {{1, 0}};
    EXPECT_FALSE(m_document.ExportImages(Folder(), first, 7, all, 5, false, nullptr, false, 0));
    // The PDF lies outside this folder, so anything found here would have been left by the two
    // failed exports.
    EXPECT_TRUE(std::filesystem::is_empty(m_folder.Path()));

    // Stop after the second page: the first two files are complete, nothing else is there.
    m_document.SetProgressCallback([](void*, int done, int, bool) { return done < 2; }, nullptr);
    // The callback returns true at 1 page done and false at 2, so page 3 is not written. The call
    // reports failure even though two finished files remain.
    EXPECT_FALSE(m_document.ExportImages(Folder(), first, PDFDocument::kExportJpeg, all, 5, false, nullptr, false, 0));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path()))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives entries in no fixed order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"mtcars_0001.jpg", "mtcars_0002.jpg"}));
    // A stopped multi-page TIFF is not written at all.
    EXPECT_FALSE(m_document.ExportImages(Folder(), first, PDFDocument::kExportTiff, all, 2, true, nullptr, false, 0));
    // The stopping callback is still set here, so the joint TIFF is also cut off after two pages.
    // It must not be cleared before this check.
    EXPECT_FALSE(std::filesystem::exists(m_folder.Path() / "mtcars.tif"));
    // A folder that cannot take files.
    m_document.SetProgressCallback(nullptr, nullptr);
    // With the callback cleared, the missing folder is what makes this export fail; the export is
    // not expected to create it.
    EXPECT_FALSE(m_document.ExportImages(Folder() + u"missing/", first, PDFDocument::kExportPng, all, 0, false, nullptr,
                                         false, 0));
}

TEST_F(ImageExportTest, EmptyAreaDrawsNothing)
{
    // A degenerate page box reads as US Letter, so an empty area comes from a matrix
    // that squashes the page to no width.
    ASSERT_TRUE(m_document.Open(ToU16(EngineFixture("zero-size-page.pdf"))));
    // With a and c zero, x' = a·x + c·y + h is 0 for every point, while d = 1 keeps the height.
    // The page's area is therefore empty in one direction only.
    const pdfl::ASFixedMatrix squash{0, 0, 0, pdfl::kASFixedOne, 0, 0};
    EXPECT_FALSE(m_document.RenderPageToBitmap(m_document.GetPDDoc(), 0, &squash, 72, true, false, 0).IsValid());
    // The same page without a matrix does draw, which shows that the matrix caused the failure
    // above. The page index here counts from 0, unlike PageRange, so -1 below is out of range.
    EXPECT_TRUE(m_document.RenderPageToBitmap(m_document.GetPDDoc(), 0, nullptr, 72, true, false, 0).IsValid());
    EXPECT_FALSE(m_document.RenderPageToBitmap(m_document.GetPDDoc(), -1, nullptr, 72, true, false, 0).IsValid());
}

TEST_F(ImageExportTest, PngBmpGifAndTheirContent)
{
    ASSERT_TRUE(m_document.Open(ToU16(WritePage(m_folder.Path(), "page.pdf", 144, 144))));
    m_document.SetResolution(72);
    const PageRange all[] = {{1, 0}};
    // BMP3 is ImageMagick's name for the Windows version 3 bitmap format.
    for (auto [type, format] : {std::pair{PDFDocument::kExportPng, "PNG"}, std::pair{PDFDocument::kExportBmp, "BMP3"},
                                std::pair{PDFDocument::kExportGif, "GIF"}}) {
        std::u16string first;
        // At 72 dpi the box covers pixels 10 to 59 from the left and top, so (20, 20) is black and
        // (100, 100) white. A picture stored upside down would put the box at rows 84 to 133 and
        // leave (20, 20) white.
        ASSERT_TRUE(m_document.ExportImages(Folder(), first, type, all, 0, false, nullptr, false, 0));
        // Black box at the top left of a white page, stored upright.
        EXPECT_EQ(Identify(first, "%m %w %h %[fx:int(255*p{20,20}.intensity)] %[fx:int(255*p{100,100}.intensity)]"),
                  std::string(format) + " 144 144 0 255");
    }
}

// The command-line converter: JPEG files beside the output, the output path being the
// first of them; one multi-page TIFF.
TEST_F(ImageExportTest, ConverterWritesJpegAndTiff)
{
    const std::filesystem::path corpus = folvane::testing::CorpusDir();
    if (corpus.empty())
        FOLVANE_SKIP_UNLESS_REQUIRED("corpus-dev not found");
    const std::string tool = (std::filesystem::path(FOLVANE_BIN_DIR) / "folvane-convert").string();
    const std::string input = Quote(corpus / "tables/mtcars.pdf");
    // The resolution setting is not a dpi value: 0 gives 72 dpi, as the width of 612 shows. The
    // name after -o is a pattern for JPEG, since the files written carry page numbers.
    CommandResult r = RunCommand(tool + " --format jpeg --set 'Jpeg Resolution=0' --pages 2-3 -o " +
                                 Quote(m_folder.Path() / "mtcars.jpg") + " " + input);
    ASSERT_EQ(r.status, 0) << r.output;
    // The tool has to print the path of the first file really written, not the one given after -o.
    EXPECT_NE(r.output.find("mtcars_0002.jpg"), std::string::npos) << r.output;
    EXPECT_EQ(Identify(m_folder.Path() / "mtcars_0003.jpg", "%w %h %x"), "612 792 72");
    r = RunCommand(tool + " --format tiff --set 'Tiff Resolution=0' --set 'Multi-Page TIFF=1' --set 'Tiff Level=1' -o " +
                   Quote(m_folder.Path() / "mtcars.tif") + " " + input);
    ASSERT_EQ(r.status, 0) << r.output;
    // %z is the bit depth. Level 1 gives 1-bit pages, as option 1 does in the TIFF test above, and
    // the three repeats are the three pages.
    EXPECT_EQ(Identify(m_folder.Path() / "mtcars.tif", "%w %z;"), "612 1;612 1;612 1;");
}

} // namespace
