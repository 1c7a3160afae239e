#include "platform/pdfl/PDEContent.h"

#include "platform/pdfl/PdflError.h"
#include "tests/platform/pdfl/PdflTestSupport.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

extern char** environ;

namespace pdfl::testing {
namespace {

// Runs a tool with an argument vector; its standard output goes to the file out.
bool RunTool(const std::vector<std::string>& args, const std::string& out)
{
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Samples as poppler's pdfimages writes them for the first image of page 1: PBM for 1-bit
// images (1 = black), PPM for colour and PGM for gray, header stripped.
std::string PdfimagesSamples(const std::filesystem::path& pdf)
{
    // Per process: the cases of this suite run side by side.
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("pdfl-pdfimages-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string out = (dir / "img").string();
    if (!RunTool({"pdfimages", "-q", "-f", "1", "-l", "1", pdf.string(), out}, (dir / "log").string())) return {};
    for (const char* ext : {".pbm", ".pgm", ".ppm"}) {
        if (!std::filesystem::exists(out + "-000" + ext)) continue;
        std::string data = ReadFile(out + "-000" + ext);
        // Header: magic, width height, [maxval], each ended by white space.
        size_t pos = 0;
        const int fields = std::string_view(ext) == ".pbm" ? 3 : 4;
        for (int i = 0; i < fields; ++i) {
            while (pos < data.size() && std::isspace(static_cast<unsigned char>(data[pos]))) ++pos;
            while (pos < data.size() && !std::isspace(static_cast<unsigned char>(data[pos]))) ++pos;
        }
        return data.substr(pos + 1);
    }
    return {};
}

// The first image of page 1 of a file.
PDEImage FirstImage(PDDoc& doc, const std::filesystem::path& file)
{
    doc = PDDocOpenEx(file);
    const auto images = ElementsOfType(ContentOf(doc), kPDEImage);
    return images.empty() ? nullptr : PDEElementAsImage(images.front());
}

// 1-bit images decode to the samples poppler's pdfimages gives (PBM marks black with 1,
// DeviceGray with 0; the padding bits of a row's last byte carry nothing).
void ExpectBilevelLikePoppler(const std::filesystem::path& file)
{
    SCOPED_TRACE(file.string());
    PDDoc doc;
    const PDEImage image = FirstImage(doc, file);
    ASSERT_TRUE(image);
    EXPECT_EQ(PDEImageGetAttrs(image).bitsPerComponent, 1);
    const auto ours = PDEImageGetData(image);
    const std::string reference = PdfimagesSamples(file);
    ASSERT_EQ(ours.size(), reference.size());
    const size_t rowBytes = (static_cast<size_t>(PDEImageGetAttrs(image).width) + 7) / 8;
    const int padding = static_cast<int>(rowBytes * 8 - static_cast<size_t>(PDEImageGetAttrs(image).width));
    const auto lastMask = static_cast<uint8_t>(0xFF << padding);
    size_t differing = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        const uint8_t mask = i % rowBytes == rowBytes - 1 ? lastMask : 0xFF;
        differing += ((ours[i] ^ static_cast<uint8_t>(~reference[i])) & mask) != 0;
    }
    EXPECT_EQ(differing, 0u);
}

// Colour images decode to pdfimages' samples within a rounding of the decoders.
void ExpectColourLikePoppler(const std::filesystem::path& file)
{
    SCOPED_TRACE(file.string());
    PDDoc doc;
    const PDEImage image = FirstImage(doc, file);
    ASSERT_TRUE(image);
    EXPECT_EQ(PDEColorSpaceGetNumComps(PDEImageGetColorSpace(image)), 3);
    const auto ours = PDEImageGetData(image);
    const std::string reference = PdfimagesSamples(file);
    ASSERT_EQ(ours.size(), reference.size());
    double diff = 0;
    for (size_t i = 0; i < ours.size(); ++i) diff += std::abs(int(ours[i]) - int(uint8_t(reference[i])));
    EXPECT_LT(diff / static_cast<double>(ours.size()), 1.0);
}

// An Indexed image keeps its indexes: qpdf's own decoding of the stream is the reference.
void ExpectIndexesLikeQpdf(const std::filesystem::path& file)
{
    SCOPED_TRACE(file.string());
    PDDoc doc;
    const PDEImage image = FirstImage(doc, file);
    ASSERT_TRUE(image);
    EXPECT_TRUE(PDEImageGetAttrs(image).flags & kPDEImageIsIndexed);
    EXPECT_EQ(PDEColorSpaceGetBaseNumComps(PDEImageGetColorSpace(image)), 3);
    const std::string out = ::testing::TempDir() + "/pdfl-indexed-" + std::to_string(::getpid()) + ".bin";
    ASSERT_TRUE(RunTool({"qpdf", "--show-object=" + std::to_string(CosObjGetID(PDEImageGetCosObj(image))),
                         "--filtered-stream-data", file.string()}, out));
    const std::string reference = ReadFile(out);
    const auto ours = PDEImageGetData(image);
    EXPECT_EQ(std::string(ours.begin(), ours.end()), reference);
}

// Soft masks come as images of their own, their data as long as they say.
void ExpectSoftMasks(const std::filesystem::path& file)
{
    SCOPED_TRACE(file.string());
    PDDoc doc = PDDocOpenEx(file);
    int masked = 0;
    for (const PDEElement& e : ElementsOfType(ContentOf(doc), kPDEImage)) {
        const PDEImage image = PDEElementAsImage(e);
        if (!PDEImageHasSMask(image)) continue;
        ++masked;
        const PDEImage smask = PDEImageGetSMask(image);
        ASSERT_TRUE(smask);
        EXPECT_EQ(PDEImageGetData(smask).size(), PDEImageGetDataLen(smask));
        EXPECT_EQ(PDEImageGetData(image).size(), PDEImageGetDataLen(image));
    }
    EXPECT_GT(masked, 0);
}

std::filesystem::path ImageFixture(const char* name) { return PdfFixture(std::string("images/") + name); }

// The small committed fixtures: the filters the tests need, on any machine.
class PDEImageFixtures : public PdflTest {};

TEST_F(PDEImageFixtures, DecodeLikeTheIndependentReaders)
{
    ExpectBilevelLikePoppler(ImageFixture("ccitt-g4.pdf"));
    ExpectColourLikePoppler(ImageFixture("jpeg-rgb.pdf"));
    ExpectIndexesLikeQpdf(ImageFixture("flate-indexed.pdf"));
    ExpectSoftMasks(ImageFixture("smask.pdf"));
}

// libtiff, loaded for a fax picture, is let go when the last document closes, and a
// later document loads it again for its own.
TEST_F(PDEImageFixtures, FaxDecoderIsLetGoWithTheLastDocument)
{
    const auto tiffMapped = [] {
        void* handle = ::dlopen("libtiff.so.6", RTLD_NOW | RTLD_NOLOAD);
        if (handle != nullptr) ::dlclose(handle);
        return handle != nullptr;
    };
    const auto decode = [] {
        PDDoc doc;
        const PDEImage image = FirstImage(doc, ImageFixture("ccitt-g4.pdf"));
        if (!image) return std::vector<uint8_t>();
        const auto data = PDEImageGetData(image);
        return std::vector<uint8_t>(data.begin(), data.end());
    };
    PDDoc other = PDDocOpenEx(ImageFixture("jpeg-rgb.pdf"));
    const std::vector<uint8_t> first = decode();
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(tiffMapped());  // another document is still open
    other = PDDoc();
    EXPECT_FALSE(tiffMapped());
    EXPECT_EQ(decode(), first);
    EXPECT_FALSE(tiffMapped());
}

// JPEG 2000 data carrying its own opacity (OpenJPEG's encoder marks it in the channel
// definitions): the opacity is never read as a fourth colour, and premultiplied colour is
// divided back. Left half opaque (255, 128, 0), right half (64, 32, 0) at opacity 128.
TEST_F(PDEImageFixtures, JpegTwoThousandOpacityComesApartFromTheColour)
{
    struct Case {
        const char* file;
        uint8_t rightRed;  // colour of the translucent half as handed out
    };
    for (const Case c : {Case{"jpx-alpha.pdf", 64}, Case{"jpx-premultiplied.pdf", 128}}) {
        SCOPED_TRACE(c.file);
        PDDoc doc;
        const PDEImage image = FirstImage(doc, ImageFixture(c.file));
        ASSERT_TRUE(image);
        EXPECT_TRUE(PDEImageGetAttrs(image).flags & kPDEImageHasJpxAlpha);
        EXPECT_FALSE(PDEImageHasSMask(image));
        ASSERT_EQ(PDEColorSpaceGetNumComps(PDEImageGetColorSpace(image)), 3);
        const auto colour = PDEImageGetData(image);
        const auto alpha = PDEImageGetJpxAlpha(image);
        ASSERT_EQ(colour.size(), 32u * 16 * 3);
        ASSERT_EQ(alpha.size(), 32u * 16);
        for (const size_t pixel : {size_t(0), size_t(5 * 32 + 15), size_t(5 * 32 + 16), size_t(16 * 32 - 1)}) {
            const bool left = pixel % 32 < 16;
            EXPECT_EQ(alpha[pixel], left ? 255 : 128) << pixel;
            EXPECT_EQ(colour[3 * pixel], left ? 255 : c.rightRed) << pixel;
            EXPECT_EQ(colour[3 * pixel + 1], left ? 128 : c.rightRed / 2) << pixel;
            EXPECT_EQ(colour[3 * pixel + 2], 0) << pixel;
        }
    }
    // An image without the key has no opacity to give.
    PDDoc doc;
    const PDEImage plain = FirstImage(doc, ImageFixture("jpeg-rgb.pdf"));
    ASSERT_TRUE(plain);
    EXPECT_TRUE(PDEImageGetJpxAlpha(plain).empty());
}

// The developer corpus adds field files: JBIG2 with shared globals, CCITT with
// end-of-line codes, a scanner's page, a photograph, JPEG 2000.
class PDEImageTest : public PdflTest {
protected:
    void SetUp() override
    {
        m_corpus = CorpusDir();
        if (m_corpus.empty()) FOLVANE_SKIP_UNLESS_REQUIRED("no developer corpus beside the source tree");
    }
    std::filesystem::path m_corpus;
};

TEST_F(PDEImageTest, DecodesBilevelFiltersLikePoppler)
{
    for (const char* file : {"images/jbig2-globals.pdf", "images/ccitt.pdf", "scanned/epson-rotate.pdf"})
        ExpectBilevelLikePoppler(m_corpus / file);
}

TEST_F(PDEImageTest, DecodesJpegAndJpeg2000LikePoppler)
{
    for (const char* file : {"images/jpeg-photo.pdf", "images/jpx.pdf"})
        ExpectColourLikePoppler(m_corpus / file);
}

TEST_F(PDEImageTest, IndexedImagesKeepTheirIndexes) { ExpectIndexesLikeQpdf(m_corpus / "images/flate-indexed.pdf"); }

TEST_F(PDEImageTest, SoftMasksComeAsImages) { ExpectSoftMasks(m_corpus / "scanned/vicksburg-ocr.pdf"); }

TEST(PDEImageAttributes, ImagesThatDoNotMatchTheirDataAreRefused)
{
    PdflSession session;
    PDDoc doc = PDDocOpenEx(PdfFixture("broken/image-bad-size.pdf"));
    const PDEContent content = ContentOf(doc);
    // The 10^8 x 10^8 image is left out; the one with too little data raises when read.
    const auto images = ElementsOfType(content, kPDEImage);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_GT(content->skipped, 0);
    try {
        PDEImageGetData(PDEElementAsImage(images[0]));
        FAIL() << "no error raised";
    } catch (const PdflError& e) {
        EXPECT_EQ(e.Code(), kErrBadImage);
    }
    EXPECT_EQ(PDEImageGetDataLen(PDEElementAsImage(images[0])), 100u * 100);
}

// A JBIG2 stream whose page information declares a page far beyond the image's 8 x 8 is
// refused from its header: the decoder never allocates and fills the 8 MB page.
TEST_F(PdflTest, JbigTwoPageBeyondTheImageIsRefusedBeforeDecoding)
{
    // Page information (segment 0, type 48): 8192 x 8192 pixels; then end of page.
    const std::string jbig2 = std::string("\0\0\0\0\x30\0\x01\0\0\0\x13", 11) +
                              std::string("\0\0\x20\0\0\0\x20\0\0\0\0\0\0\0\0\0\0\0\0", 19) +
                              std::string("\0\0\0\x01\x31\0\x01\0\0\0\0", 11);
    PDDoc doc = PDDocOpenFromMemory(OnePagePdf("q 8 0 0 8 0 0 cm /Im1 Do Q", "<< /XObject << /Im1 5 0 R >> >>",
                                               {Stream("/Type /XObject /Subtype /Image /Width 8 /Height 8 "
                                                       "/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode",
                                                       jbig2)}));
    const auto images = ElementsOfType(ContentOf(doc), kPDEImage);
    ASSERT_EQ(images.size(), 1u);
    try {
        PDEImageGetData(PDEElementAsImage(images[0]));
        FAIL() << "no error raised";
    } catch (const PdflError& e) {
        EXPECT_EQ(e.Code(), kErrBadImage);
        EXPECT_NE(std::string(e.what()).find("larger than the image"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace pdfl::testing
