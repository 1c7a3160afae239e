// Page drawing: compared with poppler's own pdftoppm on pages of the corpus (rotated,
// annotated, encrypted, scanned), and on hand-made pages for the matrix, the buffer
// layout, the update rectangle and the failures.

#include "platform/pdfl/PDDocWrite.h"
#include "platform/pdfl/PDPageDraw.h"
#include "platform/pdfl/PdflError.h"
#include "tests/platform/pdfl/PdflTestSupport.h"
#include "tests/support/RunCommand.h"
#include "tests/support/ScopedTempFolder.h"

#include <algorithm>
#include <barrier>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace pdfl::testing {
namespace {

// A width of 0 marks an image that could not be read.
struct Gray {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // one byte per pixel, rows top first, no padding
};

// A binary PGM or PPM as gray.
Gray ReadPnm(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    in >> magic >> w >> h >> maxval;
    // Exactly one whitespace byte separates the header from the pixels. It is taken with get,
    // since skipping whitespace could swallow first pixels whose values happen to be spaces or
    // line ends.
    in.get();
    Gray g;
    // The size is filled in only after all the pixels have been read, so a wrong format or a short
    // file gives the empty image, which the caller notices by its width.
    if (!in || (magic != "P5" && magic != "P6") || maxval != 255) return g;
    const int comps = magic == "P6" ? 3 : 1;
    std::vector<uint8_t> raw(size_t(w) * h * comps);
    in.read(reinterpret_cast<char*>(raw.data()), std::streamsize(raw.size()));
    if (!in) return g;
    g.width = w;
    g.height = h;
    g.pixels.resize(size_t(w) * h);
    // The weights add up to 100, so white stays 255, while pure red becomes 255 x 30 / 100 = 76.
    // ToGray uses the same weights and the same truncation, which keeps the two images comparable.
    for (size_t i = 0; i < g.pixels.size(); ++i) {
        g.pixels[i] = comps == 1 ? raw[i]
                                 : uint8_t((raw[3 * i] * 30 + raw[3 * i + 1] * 59 + raw[3 * i + 2] * 11) / 100);
    }
    return g;
}

Gray ToGray(const PDPageBitmap& b)
{
    Gray g{b.width, b.height, std::vector<uint8_t>(size_t(b.width) * b.height)};
    for (int y = 0; y < b.height; ++y) {
        // Rows in the bitmap are stride bytes apart and may end in padding; the gray copy is
        // packed, so its rows are width bytes apart.
        const uint8_t* row = b.pixels.data() + size_t(y) * b.stride;
        for (int x = 0; x < b.width; ++x) {
            const uint8_t* p = row + size_t(x) * b.components;
            g.pixels[size_t(y) * b.width + x] =
                b.components == 1 ? p[0] : uint8_t((p[0] * 30 + p[1] * 59 + p[2] * 11) / 100);
        }
    }
    return g;
}

// Mean absolute difference of the 8 x 8 block averages over the common area: tells a
// different drawing from anti-aliasing and rounding noise.
double BlockDifference(const Gray& a, const Gray& b)
{
    // The size is counted in whole blocks, and the pixels left over at the right and bottom edges
    // are ignored. Images too small for a single block count as 255, the largest difference
    // possible, so they fail the limit instead of passing with nothing compared.
    const int w = std::min(a.width, b.width) / 8, h = std::min(a.height, b.height) / 8;
    if (w == 0 || h == 0) return 255;
    double total = 0;
    for (int by = 0; by < h; ++by) {
        for (int bx = 0; bx < w; ++bx) {
            int sa = 0, sb = 0;
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    sa += a.pixels[size_t(by * 8 + y) * a.width + bx * 8 + x];
                    sb += b.pixels[size_t(by * 8 + y) * b.width + bx * 8 + x];
                }
            }
            // The sums are taken before the difference, so an edge that shifts within a block
            // cancels out. One black pixel against a white one adds 255 / 64, about 4, to the
            // total, which is then spread over all the blocks.
            total += std::abs(sa - sb) / 64.0;
        }
    }
    return total / (w * h);
}

double Ink(const Gray& g)  // mean darkness, 0 = white page
{
    double s = 0;
    // A white page gives 0 and a black one 255. A black square over an eighth of the page gives
    // about 32.
    for (uint8_t v : g.pixels) s += 255 - v;
    return g.pixels.empty() ? 0 : s / g.pixels.size();
}

struct CorpusPage {
    const char* file;
    int page;  // 1-based
    const char* password;
};

class PDPageDrawCorpusTest : public PdflTest, public ::testing::WithParamInterface<CorpusPage> {};

TEST_P(PDPageDrawCorpusTest, LooksLikePdftoppm)
{
    const CorpusPage c = GetParam();
    const std::filesystem::path corpus = CorpusDir();
    if (corpus.empty()) FOLVANE_SKIP_UNLESS_REQUIRED("corpus-dev not found");
    if (!folvane::testing::HaveProgram("pdftoppm")) FOLVANE_SKIP_UNLESS_REQUIRED("pdftoppm not installed");
    const std::filesystem::path file = corpus / c.file;
    ScopedTempFolder tmp;
    const std::string pw = c.password ? std::string(" -upw ") + c.password : std::string();
    // With -singlefile the output name gets no page number, so the result is ref.pgm whatever page
    // is drawn.
    const CommandResult r = RunCommand("pdftoppm -r 40 -gray -singlefile -f " + std::to_string(c.page) + " -l " +
                                       std::to_string(c.page) + pw + " '" + file.string() + "' '" + (tmp / "ref") +
                                       "'");
    ASSERT_EQ(r.status, 0) << r.output;
    const Gray reference = ReadPnm(tmp / "ref.pgm");
    ASSERT_GT(reference.width, 0);

    // Without a password the callback refuses, so a page listed with none has to open without
    // asking.
    PDAuthProcEx auth = [&](const PDDoc& d) {
        return c.password && PDDocPermRequest(d, PDPermReqObjDoc, PDPermReqOprOpen, c.password) == PDPermReqGranted;
    };
    PDDoc doc = PDDocOpenEx(file, auth);
    // The list and pdftoppm count pages from 1, this call from 0.
    PDPage page = PDDocAcquirePage(doc, c.page - 1);
    // The colour drawing is reduced to gray and held against the same gray reference, so wrong
    // colours show only as far as they change the brightness.
    for (bool gray : {true, false}) {
        const PDPageBitmap bitmap = PDPageDrawToBitmap(page, 40, true, gray);
        EXPECT_NEAR(bitmap.width, reference.width, 1);
        EXPECT_NEAR(bitmap.height, reference.height, 1);
        const Gray ours = ToGray(bitmap);
        EXPECT_LT(BlockDifference(ours, reference), 3.0) << c.file << " page " << c.page << " gray " << gray;
        // The block limit alone could pass a blank drawing: on a sparse page with a mean ink of 2,
        // white paper differs from the reference by 2 at most, which is under 3.
        EXPECT_GT(Ink(ours), Ink(reference) / 2);  // something was drawn
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, PDPageDrawCorpusTest,
                         ::testing::Values(CorpusPage{"prose/latex-2col.pdf", 1, nullptr},
                                           CorpusPage{"fonts/std14-reportlab.pdf", 3, nullptr},
                                           CorpusPage{"tables/nics-2015-11.pdf", 1, nullptr},
                                           CorpusPage{"scanned/epson-rotate.pdf", 2, nullptr},
                                           CorpusPage{"forms/markup-annots.pdf", 1, nullptr},
                                           CorpusPage{"images/jpeg-photo.pdf", 1, nullptr},
                                           CorpusPage{"encrypted/aes128.pdf", 1, "sup"}));

// The drawing of many pages on other threads (one drawer kept across pages and files,
// its fonts and bitmap reused) gives exactly the pixels of the ordinary drawing call, in
// gray and in colour (blue first), whatever page it drew before.
using PDPageFileDrawerTest = PdflTest;

TEST_F(PDPageFileDrawerTest, DrawsLikeTheDrawingCallPageAfterPage)
{
    const std::filesystem::path corpus = CorpusDir();
    if (corpus.empty()) FOLVANE_SKIP_UNLESS_REQUIRED("corpus-dev not found");
    PDPageFileDrawer drawer;
    // The first page comes back after page 6 and the files change in between, so anything the
    // drawer keeps from an earlier page would show as a difference. The same drawer then goes on
    // from colour to gray.
    const std::pair<const char*, int> pages[] = {{"prose/latex-2col.pdf", 0}, {"prose/latex-2col.pdf", 5},
                                                 {"prose/latex-2col.pdf", 0}, {"forms/markup-annots.pdf", 0},
                                                 {"images/jpeg-photo.pdf", 0}};
    for (bool gray : {false, true}) {
        for (const auto& [name, index] : pages) {
            SCOPED_TRACE(std::string(name) + " page " + std::to_string(index + 1) + (gray ? " gray" : " colour"));
            PDDoc doc = PDDocOpenEx(corpus / name);
            PDPage page = PDDocAcquirePage(doc, index);
            // User space has 72 units to the inch, so this draws at 50 pixels per inch: a page 612
            // points wide becomes 425 pixels.
            const ASFixed scale = ASFloatToFixed(50 / 72.0);
            const ASFixedMatrix m =
                ASFixedMatrixConcat(ASFixedMatrix{scale, 0, 0, scale, 0, 0}, PDPageGetFlippedMatrix(page));
            const ASFixedRect dest = ASFixedMatrixTransformRect(m, PDPageGetCropBox(page));
            const ASAtom space = ASAtomFromString(gray ? "DeviceGray" : "DeviceRGB");
            const uint32_t flags = kPDPageDoLazyErase | kPDPageUseAnnotFaces;
            // With no buffer the call only returns the number of bytes needed. The second call
            // takes the same arguments, so that size fits.
            const size_t size = PDPageDrawContentsToMemory(page, flags, m, nullptr, kPDPageSmoothAll, space, 8, dest,
                                                           nullptr, 0);
            std::vector<uint8_t> expected(size, 0xFF);
            PDPageDrawContentsToMemory(page, flags, m, nullptr, kPDPageSmoothAll, space, 8, dest, expected.data(),
                                       size);
            // The plan is made from the page here; the drawer is then given the plan alone.
            const std::optional<PDPageFileDrawing> plan =
                PDPagePlanFileDrawing(page, flags, m, kPDPageSmoothAll, space, 8, dest);
            ASSERT_TRUE(plan.has_value());
            const std::optional<PDPagePixels> drawn = drawer.Draw(*plan);
            ASSERT_TRUE(drawn.has_value());
            ASSERT_EQ(drawn->width, plan->width);
            ASSERT_EQ(drawn->height, plan->height);
            const size_t rowBytes = size_t(plan->width) * plan->components;
            // Rows are counted and checked once, so a wrong page gives one failure with its extent
            // instead of one for each row.
            int differentRows = 0;
            for (int y = 0; y < plan->height; ++y) {
                const uint8_t* a = expected.data() + size_t(y) * plan->stride;
                std::vector<uint8_t> b(drawn->data + size_t(y) * drawn->stride,
                                       drawn->data + size_t(y) * drawn->stride + rowBytes);
                // The drawer puts blue first and the expected buffer red first, so the outer bytes
                // of each pixel are swapped in the copied row. Gray has one byte per pixel and
                // skips the loop. Only rowBytes are compared, so padding and different strides do
                // not matter.
                for (size_t x = 0; !gray && x < rowBytes; x += 3) std::swap(b[x], b[x + 2]);
                if (!std::equal(b.begin(), b.end(), a)) ++differentRows;
            }
            EXPECT_EQ(differentRows, 0);
            PDPageRelease(page);
            PDDocClose(doc);
        }
    }
}

// A 200 x 100 pt page: black square in the lower-left corner (user space 0..50).
std::string CornerPdf(std::string_view pageExtra = {})
{
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R /Resources << >> " +
            std::string(pageExtra) + " >>",
        Stream("", "0 0 0 rg 0 0 50 50 re f"),
    };
    return BuildPdf(objects);
}

// Gives the first component only, which is the whole value for gray. The position is not checked,
// so callers assert the size first.
uint8_t At(const PDPageBitmap& b, int x, int y) { return b.pixels[size_t(y) * b.stride + size_t(x) * b.components]; }

// The drawing library makes the colour profiles every page's drawing shares on the first
// page drawn in the process. Threads that drew their first pages at the same moment each
// made them, and one freed what another had kept: a double free (or profiles leaked) when
// the corpus was exported to TIFF and JPEG on several threads. A fresh copy of this program
// has eight threads draw a small page together, many times over; under the sanitizers
// such a free, or a leak, fails it.
TEST_F(PDPageFileDrawerTest, FirstPagesDrawnTogetherOnSeveralThreads)
{
    constexpr int kThreads = 8;
    // The same test plays two parts: with this variable set it is the child that draws, otherwise
    // it is the parent that starts the children. The return at the end of this branch keeps a
    // child from starting children of its own.
    if (std::getenv("FOLVANE_FIRST_DRAWING_PROBE") != nullptr) {
        ScopedTempFolder tmp;
        const std::string path = tmp / "corner.pdf";
        std::ofstream(path, std::ios::binary) << CornerPdf();
        PDDoc doc = PDDocOpenEx(path);
        PDPage page = PDDocAcquirePage(doc, 0);
        const ASFixedMatrix m = PDPageGetFlippedMatrix(page);
        const std::optional<PDPageFileDrawing> plan =
            PDPagePlanFileDrawing(page, kPDPageDoLazyErase | kPDPageUseAnnotFaces, m, kPDPageSmoothAll,
                                  ASAtomFromString("DeviceRGB"), 8, ASFixedMatrixTransformRect(m, PDPageGetCropBox(page)));
        ASSERT_TRUE(plan.has_value());
        std::barrier together(kThreads);
        // Each thread writes only its own element. With bool the vector would pack several results
        // into one byte, and those writes would collide.
        std::vector<int> drawn(kThreads, 0);
        std::vector<std::thread> threads;
        // The index is captured by value, since the loop changes it while the threads start; the
        // rest is shared by reference and lives until the joins below.
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                PDPageFileDrawer drawer;
                // The drawers are made before the wait, so the eight threads leave the barrier
                // together and go straight to their first drawing.
                together.arrive_and_wait();
                drawn[static_cast<size_t>(i)] = drawer.Draw(*plan).has_value();
            });
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(std::count(drawn.begin(), drawn.end(), 1), kThreads);
        PDPageRelease(page);
        PDDocClose(doc);
        return;
    }
    // The path is read here because within the command /proc/self would mean the process that
    // looks it up, not this program. readlink writes no terminating zero, so the returned length
    // bounds the string.
    char self[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    // One copy in ten or so met the fault: sixteen find it most times.
    for (int run = 0; run < 16; ++run) {
        const CommandResult child = RunCommand(
            "FOLVANE_FIRST_DRAWING_PROBE=1 '" + std::string(self, static_cast<size_t>(length)) +
            "' --gtest_filter=PDPageFileDrawerTest.FirstPagesDrawnTogetherOnSeveralThreads");
        ASSERT_EQ(child.status, 0) << child.output;
    }
}

using PDPageDrawTest = PdflTest;

TEST_F(PDPageDrawTest, PageAsDisplayedTopRowFirst)
{
    PDDoc doc = PDDocOpenFromMemory(CornerPdf());
    // At 72 pixels per inch a pixel is one unit of user space. Row 90 from the top is about 10
    // units above the bottom edge, within the square's 0..50.
    const PDPageBitmap b = PDPageDrawToBitmap(PDDocAcquirePage(doc, 0), 72, false, true);
    ASSERT_EQ(b.width, 200);
    ASSERT_EQ(b.height, 100);
    EXPECT_EQ(b.stride, 200u);
    EXPECT_EQ(At(b, 10, 90), 0);     // the square is at the bottom left
    EXPECT_EQ(At(b, 10, 10), 255);
    EXPECT_EQ(At(b, 190, 90), 255);
}

TEST_F(PDPageDrawTest, RotatedPageAndExtraMatrix)
{
    // /Rotate 90 shows the page turned clockwise: the square lands at the top left.
    PDDoc rotated = PDDocOpenFromMemory(CornerPdf("/Rotate 90"));
    // The quarter turn swaps the sides: 200 x 100 becomes 100 x 200.
    const PDPageBitmap r = PDPageDrawToBitmap(PDDocAcquirePage(rotated, 0), 72, false, true);
    ASSERT_EQ(r.width, 100);
    ASSERT_EQ(r.height, 200);
    EXPECT_EQ(At(r, 10, 10), 0);
    EXPECT_EQ(At(r, 90, 190), 255);

    // A mirroring extra matrix (device pixels): x -> -x moves the square to the right.
    PDDoc doc = PDDocOpenFromMemory(CornerPdf());
    // Mirroring takes the page to x from -200 to 0. The bitmap starts at the left edge of the
    // moved page, so page x 10 lands near pixel 190 and not outside the picture.
    const ASFixedMatrix mirror{-kASFixedOne, 0, 0, kASFixedOne, 0, 0};
    const PDPageBitmap m = PDPageDrawToBitmap(PDDocAcquirePage(doc, 0), 72, false, true, &mirror);
    ASSERT_EQ(m.width, 200);
    EXPECT_EQ(At(m, 190, 90), 0);
    EXPECT_EQ(At(m, 10, 90), 255);

    // 45 degrees: the area grows to the rotated page's bounds and stays drawn.
    const ASFixed k = ASFloatToFixed(std::sqrt(0.5));
    // The turned page spans (200 + 100) x 0.707, about 212 pixels, in both directions.
    const ASFixedMatrix turn{k, k, -k, k, 0, 0};
    const PDPageBitmap t = PDPageDrawToBitmap(PDDocAcquirePage(doc, 0), 72, true, false, &turn);
    EXPECT_NEAR(t.width, 212, 1);
    EXPECT_NEAR(t.height, 212, 1);
    // The square alone gives about 14: 2500 black pixels x 255 / (212 x 212). The limit of 5
    // leaves room for smoothed edges and still fails when the square is missing.
    EXPECT_GT(Ink(ToGray(t)), 5.0);
}

TEST_F(PDPageDrawTest, RgbOrderAndRowPadding)
{
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 5 3] /Contents 4 0 R /Resources << >> >>",
        Stream("", "1 0 0 rg 0 0 5 3 re f"),
    };
    PDDoc doc = PDDocOpenFromMemory(BuildPdf(objects));
    PDPage page = PDDocAcquirePage(doc, 0);
    const ASFixedMatrix m = PDPageGetFlippedMatrix(page);
    const ASFixedRect dest = ASFixedMatrixTransformRect(m, PDPageGetCropBox(page));
    const ASAtom rgb = ASAtomFromString("DeviceRGB");
    const size_t size = PDPageDrawContentsToMemory(page, kPDPageDoLazyErase, m, nullptr, 0, rgb, 8, dest, nullptr, 0);
    EXPECT_EQ(size, 16u * 3);  // 5 pixels x 3 bytes padded to 16, 3 rows
    // The fill value is neither 0 nor 255, so a byte that is never drawn cannot pass for red or
    // for an empty component.
    std::vector<uint8_t> buf(size, 0x55);
    PDPageDrawContentsToMemory(page, kPDPageDoLazyErase, m, nullptr, 0, rgb, 8, dest, buf.data(), buf.size());
    EXPECT_EQ(buf[0], 255);  // R
    EXPECT_EQ(buf[1], 0);
    EXPECT_EQ(buf[2], 0);
    // The red byte of the last pixel in the second row: 16 bytes for the first row, then 4 pixels
    // of 3 bytes. It would miss if the rows were packed at 15 bytes.
    EXPECT_EQ(buf[16 + 12], 255);
    // Gray rows are padded to a multiple of 4 as well: 5 bytes become 8.
    EXPECT_EQ(PDPageDrawContentsToMemory(page, 0, m, nullptr, 0, ASAtomFromString("DeviceGray"), 8, dest, nullptr, 0),
              8u * 3);
}

TEST_F(PDPageDrawTest, UpdateRectangleLeavesTheRestAlone)
{
    PDDoc doc = PDDocOpenFromMemory(CornerPdf());
    PDPage page = PDDocAcquirePage(doc, 0);
    const ASFixedMatrix m = PDPageGetFlippedMatrix(page);
    const ASFixedRect dest = ASFixedMatrixTransformRect(m, PDPageGetCropBox(page));
    const ASAtom gray = ASAtomFromString("DeviceGray");
    // At 200 bytes a row needs no padding, so y * 200 + x finds a pixel directly. The gray fill
    // stands for what the buffer held before the call.
    std::vector<uint8_t> buf(200 * 100, 0x7F);
    // The members run left, top, right, bottom, and y points up, so the top is the larger value.
    // The matrix and dest are in device space, while this rectangle is in the page's own units.
    const ASFixedRect left{0, ASInt32ToFixed(100), ASInt32ToFixed(100), 0};  // user space, left half
    PDPageDrawContentsToMemory(page, 0, m, &left, 0, gray, 8, dest, buf.data(), buf.size());
    EXPECT_EQ(buf[90 * 200 + 10], 0);     // the square, inside
    EXPECT_EQ(buf[10 * 200 + 90], 255);   // paper, inside
    EXPECT_EQ(buf[10 * 200 + 150], 0x7F); // outside: untouched
}

TEST_F(PDPageDrawTest, PageOfADocumentMadeInMemory)
{
    PDDoc src = PDDocOpenFromMemory(CornerPdf());
    PDDoc doc = PDDocCreate();
    PDDocInsertPages(doc, PDLastPage, src, 0, 1, 0);
    // 36 pixels per inch halves the page to 100 x 50, and the square covers the lowest 25 rows,
    // which include row 45.
    const PDPageBitmap b = PDPageDrawToBitmap(PDDocAcquirePage(doc, 0), 36, false, true);
    ASSERT_EQ(b.width, 100);
    EXPECT_EQ(At(b, 5, 45), 0);
}

TEST_F(PDPageDrawTest, Failures)
{
    PDDoc doc = PDDocOpenFromMemory(CornerPdf());
    PDPage page = PDDocAcquirePage(doc, 0);
    const ASFixedMatrix m = PDPageGetFlippedMatrix(page);
    const ASFixedRect dest = ASFixedMatrixTransformRect(m, PDPageGetCropBox(page));
    const ASAtom gray = ASAtomFromString("DeviceGray");
    // Runs one call and turns its error into a value. A call that raises nothing gives kErrNone,
    // so a failure that does not come shows up as a mismatch.
    auto code = [](auto&& f) {
        try {
            f();
        } catch (const PdflError& e) {
            return e.Code();
        }
        return kErrNone;
    };
    EXPECT_EQ(code([&] { PDPageDrawContentsToMemory(PDPage(), 0, m, nullptr, 0, gray, 8, dest, nullptr, 0); }),
              kErrBadParameter);
    // Only the size is asked for here, so the colour space is refused before any buffer is
    // involved; the depth of 16 bits below is handled alike.
    EXPECT_EQ(code([&] {
                  PDPageDrawContentsToMemory(page, 0, m, nullptr, 0, ASAtomFromString("DeviceCMYK"), 8, dest, nullptr, 0);
              }),
              kErrUnsupported);
    EXPECT_EQ(code([&] { PDPageDrawContentsToMemory(page, 0, m, nullptr, 0, gray, 16, dest, nullptr, 0); }),
              kErrUnsupported);
    std::vector<uint8_t> small(100);
    // The drawing needs 200 x 100 = 20000 bytes and is offered 100. The given size is checked, and
    // nothing is written past the end.
    EXPECT_EQ(code([&] { PDPageDrawContentsToMemory(page, 0, m, nullptr, 0, gray, 8, dest, small.data(), small.size()); }),
              kErrBadParameter);
    // Left and right are both 0, so the area has a height but no width.
    const ASFixedRect empty{0, 0, 0, ASInt32ToFixed(10)};
    EXPECT_EQ(code([&] { PDPageDrawContentsToMemory(page, 0, m, nullptr, 0, gray, 8, empty, nullptr, 0); }),
              kErrBadParameter);
    // 30000 is close to the largest whole number a 16.16 fixed value holds, 32767. In colour the
    // area needs 90000 x 30000 bytes, about 2.7 billion, and is refused even though only the size
    // is asked for.
    const ASFixedRect huge{0, ASInt32ToFixed(30000), ASInt32ToFixed(30000), 0};
    const ASFixedMatrix big{ASInt32ToFixed(150), 0, 0, ASInt32ToFixed(150), 0, 0};
    const ASAtom rgb = ASAtomFromString("DeviceRGB");
    EXPECT_EQ(code([&] { PDPageDrawContentsToMemory(page, 0, big, nullptr, 0, rgb, 8, huge, nullptr, 0); }),
              kErrNoMemory);
    // The last argument sets a limit of 1000, far under the 20000 pixels this page has at 72 per
    // inch.
    EXPECT_EQ(code([&] { PDPageDrawToBitmap(page, 72, false, true, nullptr, 1000); }), kErrNoMemory);
    // This matrix takes the whole page to one point and has no inverse. The buffer has the right
    // size, so the matrix is the only reason left for the refusal.
    const ASFixedMatrix singular{0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> buf(200 * 100);
    EXPECT_EQ(code([&] { PDPageDrawContentsToMemory(page, 0, singular, nullptr, 0, gray, 8, dest, buf.data(), buf.size()); }),
              kErrBadParameter);
}

TEST_F(PDPageDrawTest, DamagedContentStillDraws)
{
    PDDoc doc = PDDocOpenFromMemory(OnePagePdf("0 0 0 rg 10 10 50 50 re f ( unbalanced BT Tj ] }} 5 0 0 rg"));
    const PDPageBitmap b = PDPageDrawToBitmap(PDDocAcquirePage(doc, 0), 72, false, true);
    // The content breaks off in an unclosed string, so no pixel is promised. What counts is that
    // the call returns a page of the usual size and does not throw.
    EXPECT_EQ(b.width, 200);
}

// Forms numbered from first: each draws the next fanout times under the name /N, the
// last one a black square over user space 0..50.
std::vector<std::string> FormChain(int first, int levels, int fanout)
{
    std::vector<std::string> forms;
    for (int i = 0; i < levels; ++i) {
        const bool last = i + 1 == levels;
        std::string content = "0 0 0 rg 0 0 50 50 re f";
        std::string resources = "<< >>";
        if (!last) {
            content.clear();
            for (int k = 0; k < fanout; ++k) content += "/N Do ";
            // Form i is object first + i, so the next one is first + i + 1. The list must
            // therefore be placed in the document so that its first entry really gets that number.
            resources = "<< /XObject << /N " + std::to_string(first + i + 1) + " 0 R >> >>";
        }
        forms.push_back(Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources " + resources, content));
    }
    return forms;
}

// Content whose forms expand to more operators than any page runs is refused before it
// reaches poppler, wherever the forms hide; forms drawn a few times over, or inside
// themselves, still draw.
TEST_F(PDPageDrawTest, FormFanOutIsRefusedBeforeDrawing)
{
    const std::string forms = "<< /XObject << /F0 5 0 R >> >>";
    std::vector<std::string> cycle = FormChain(5, 1, 1);
    // The form names itself, object 5, and calls itself before it paints the square. The square
    // must still appear, so the inner call has to end without stopping the rest of the form.
    cycle[0] = Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /XObject << /Me 5 0 R >> >>",
                      "/Me Do 0 0 0 rg 0 0 50 50 re f");
    // The chain starts at 6 because the tiling pattern is put in front of it as object 5. The
    // page's own content only fills a rectangle with the pattern, so the forms are reached through
    // the pattern's resources.
    std::vector<std::string> pattern = FormChain(6, 8, 16);
    pattern.insert(pattern.begin(),
                   Stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 200 200] /XStep 200 /YStep 200 "
                          "/Resources << /XObject << /N 6 0 R >> >>",
                          "/N Do"));
    // Here the page's content is a single square, and the forms hang from the appearance of a
    // stamp annotation, so checking the page's content alone would not find them.
    std::vector<std::string> annot = FormChain(6, 8, 16);
    annot.insert(annot.begin(), "<< /Type /Annot /Subtype /Stamp /Rect [0 0 200 200] /AP << /N 6 0 R >> >>");
    struct Case {
        const char* what;
        std::string pdf;
        ASErrorCode code;
    };
    const Case cases[] = {
        {"forms drawn a few times over", OnePagePdf("/F0 Do", forms, FormChain(5, 4, 4)), kErrNone},
        {"a form drawn inside itself", OnePagePdf("/F0 Do", forms, cycle), kErrNone},
        {"16 ^ 8 forms", OnePagePdf("/F0 Do", forms, FormChain(5, 9, 16)), kErrTooDeep},
        {"16 ^ 8 forms in a pattern", OnePagePdf("/Pattern cs /P0 scn 0 0 200 200 re f", "<< /Pattern << /P0 5 0 R >> >>", pattern),
         kErrTooDeep},
        {"16 ^ 8 forms in an appearance", OnePagePdf("0 0 0 rg 0 0 50 50 re f", "<< >>", annot, "/Annots [5 0 R]"),
         kErrTooDeep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PDDoc doc = PDDocOpenFromMemory(c.pdf);
        PDPage page = PDDocAcquirePage(doc, 0);
        ASErrorCode code = kErrNone;
        // Declared outside the try so that it can be examined afterwards. After a refusal it is
        // still empty, which is why the pixel below is read only when no error came.
        PDPageBitmap b;
        try {
            b = PDPageDrawToBitmap(page, 72, false, true);
        } catch (const PdflError& e) {
            code = e.Code();
        }
        EXPECT_EQ(code, c.code);
        if (code == kErrNone) {
            // Row 195 lies near the bottom of the page, within the square over user space 0..50
            // that the innermost form paints.
            EXPECT_EQ(At(b, 5, 195), 0);
        }
        PDPageRelease(page);
        PDDocClose(doc);
    }

    // The file's own reader (and the drawing on other threads) refuses it as well.
    PDDoc doc = PDDocOpenEx(PdfFixture("broken/form-fanout.pdf"));
    // This document comes from a file on disk, while the cases above were opened from memory.
    PDPage page = PDDocAcquirePage(doc, 0);
    ASErrorCode code = kErrNone;
    try {
        PDPageDrawToBitmap(page, 72, false, true);
    } catch (const PdflError& e) {
        code = e.Code();
    }
    EXPECT_EQ(code, kErrTooDeep);
    const ASFixedMatrix m = PDPageGetFlippedMatrix(page);
    const ASFixedRect dest = ASFixedMatrixTransformRect(m, PDPageGetCropBox(page));
    // Planning reports the refusal by returning no plan, where the drawing call throws. Without a
    // plan there is nothing to hand to a drawer on another thread.
    EXPECT_FALSE(PDPagePlanFileDrawing(page, kPDPageDoLazyErase | kPDPageUseAnnotFaces, m, 0,
                                       ASAtomFromString("DeviceGray"), 8, dest)
                     .has_value());
    PDPageRelease(page);
    PDDocClose(doc);
}

}  // namespace
}  // namespace pdfl::testing
