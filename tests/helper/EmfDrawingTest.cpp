// Arcs, chords, pies, widened and flattened paths, clipping, blits with their raster
// operations and masks, and the smaller records, drawn into a PDF page and checked pixel by
// pixel in poppler's rendering (one point a pixel; logical units are points here).

#include "tests/helper/EmfPageFixture.h"

#include "platform/fontprogram/FontFace.h"
#include "platform/fontprogram/FontLibrary.h"

#include <random>
#include <set>

namespace {

using helper::test::Append;
using helper::test::Dib1;
using helper::test::Dib24;
using helper::test::DibHeaderSize;
using helper::test::EmfPageBuilder;
using helper::test::FloatBits;
using helper::test::Identity;
using helper::test::Ints;

// The high bit marks a stock object, one that exists without a create record: 0x80000008 is the
// null pen and 0x80000005 the null brush.
constexpr int32_t kNullPen = static_cast<int32_t>(0x80000008u);
constexpr int32_t kNullBrush = static_cast<int32_t>(0x80000005u);
// Colours in pen, brush and pixel records have red in the low byte, while Dib24 takes 0xRRGGBB.
// The same number therefore means two colours: 0x0000FF is red in a brush and blue in a bitmap.
constexpr uint32_t kRed = 0x000000FF, kGreen = 0x0000FF00, kBlue = 0x00FF0000;
// Bits 16 to 23 of each code are a truth table over brush, source and page: 0xCC is the source,
// 0x33 the inverted source, 0xF0 the brush, 0x55 the inverted page.
constexpr int32_t kSrcCopy = 0xCC0020, kNotSrcCopy = 0x330008, kPatCopy = 0xF00021, kDstInvert = 0x550009,
                  kSrcInvert = 0x660046, kSrcAnd = 0x8800C6;

// The part of a blit record after its header up to the bitmap offsets, then the offsets and
// the bitmap; `fixed` is that part's length with the record header.
std::vector<uint8_t> WithBitmap(std::vector<uint8_t> head, const std::vector<uint8_t>& dib, std::vector<uint8_t> tail = {})
{
    // Offsets count from the first byte of the record, so the 8 bytes of type and size in front of
    // the payload belong to the sum, as do the four 32-bit fields written below. BitBlt's head is
    // 44 + 24 + 8 = 76 bytes, so its bitmap starts at 8 + 76 + 16 = 100.
    const uint32_t fixed = static_cast<uint32_t>(8 + head.size() + 16 + tail.size());
    const uint32_t header = dib.empty() ? 0 : DibHeaderSize(dib);
    // An empty bitmap makes all four fields zero, which is how a record says that its operation
    // reads no source.
    Append(head, Ints({dib.empty() ? 0 : static_cast<int32_t>(fixed), static_cast<int32_t>(header),
                       dib.empty() ? 0 : static_cast<int32_t>(fixed + header),
                       static_cast<int32_t>(dib.size() - header)}));
    // The tail was counted in `fixed`, so it has to stand between the offsets and the bitmap; in
    // the other order both offsets would point at the wrong bytes.
    Append(head, tail);
    Append(head, dib);
    return head;
}

std::vector<uint8_t> BitBlt(int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t rop, const std::vector<uint8_t>& dib)
{
    // The bounds are the destination, as GDI records them.
    std::vector<uint8_t> head = Ints({x, y, x + cx - 1, y + cy - 1, x, y, cx, cy, rop, 0, 0});
    Append(head, Identity());
    Append(head, Ints({0, 0}));
    return WithBitmap(head, dib);
}

// EMR_STRETCHBLT, EMR_ALPHABLEND and EMR_TRANSPARENTBLT share this layout.
std::vector<uint8_t> StretchBlt(int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t operation, int32_t cxSrc, int32_t cySrc,
                                const std::vector<uint8_t>& dib, std::vector<uint8_t> xform = Identity())
{
    // `operation` means something else for each record: a raster operation for 77, a blend
    // function for 114 (128 << 16 is a constant alpha of 128 out of 255) and the transparent
    // colour for 116. The bounds stay zero here, unlike in BitBlt.
    std::vector<uint8_t> head = Ints({0, 0, 0, 0, x, y, cx, cy, operation, 0, 0});
    Append(head, xform);
    Append(head, Ints({0, 0}));
    // This layout has the source size behind the offsets, so it is passed as the tail. Its 8 bytes
    // move the bitmap from 100, as in BitBlt, to 108.
    std::vector<uint8_t> record = WithBitmap(head, dib, Ints({cxSrc, cySrc}));
    return record;
}

std::vector<uint8_t> StretchDIBits(int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t width, int32_t height,
                                   const std::vector<uint8_t>& dib, int32_t rop = kSrcCopy)
{
    const uint32_t header = DibHeaderSize(dib);
    // The 18 numbers take 72 bytes, which with the 8-byte record header gives the offset 80; a
    // field added or removed changes it. The drawn size cx, cy comes last, after the raster
    // operation.
    std::vector<uint8_t> record = Ints({0, 0, 0, 0, x, y, 0, 0, width, height, 80, static_cast<int32_t>(header),
                                        static_cast<int32_t>(80 + header), static_cast<int32_t>(dib.size() - header), 0,
                                        rop, cx, cy});
    Append(record, dib);
    return record;
}

std::vector<uint8_t> MaskBlt(int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t rop, const std::vector<uint8_t>& dib,
                             const std::vector<uint8_t>& mask)
{
    // The record header, 11 numbers, the transform and 13 more numbers come first: 8 + 44 + 24 +
    // 52 = 128. The mask follows the bitmap directly, so its offsets depend on the bitmap's whole
    // size.
    const int32_t offBmi = 128;
    const int32_t header = static_cast<int32_t>(DibHeaderSize(dib));
    const int32_t offMask = offBmi + static_cast<int32_t>(dib.size());
    const int32_t maskHeader = static_cast<int32_t>(DibHeaderSize(mask));
    // The top byte of `rop` is the operation where the mask bit is clear, the next byte the one
    // where it is set. In 0xAACC0020 these are 0xAA, keep the page, and 0xCC, copy the source.
    std::vector<uint8_t> record = Ints({0, 0, 0, 0, x, y, cx, cy, static_cast<int32_t>(rop), 0, 0});
    Append(record, Identity());
    Append(record, Ints({0, 0, offBmi, header, offBmi + header, static_cast<int32_t>(dib.size()) - header, 0, 0, 0,
                         offMask, maskHeader, offMask + maskHeader, static_cast<int32_t>(mask.size()) - maskHeader}));
    Append(record, dib);
    Append(record, mask);
    return record;
}

// EMR_EXTSELECTCLIPRGN payload with the rectangles (left, top, right, bottom each).
std::vector<uint8_t> Region(int32_t mode, std::initializer_list<std::array<int32_t, 4>> rects)
{
    const int32_t count = static_cast<int32_t>(rects.size());
    // The size counts a 32-byte region header and 16 bytes for each rectangle, so two rectangles
    // give 64. Without rectangles it is zero and no region data follows; with mode 5, copy, that
    // asks for the clip to be reset.
    std::vector<uint8_t> bytes = Ints({count ? 32 + 16 * count : 0, mode});
    if (count) Append(bytes, Ints({32, 1, count, 16 * count, 0, 0, 0, 0}));
    for (const auto& r : rects) Append(bytes, Ints({r[0], r[1], r[2], r[3]}));
    return bytes;
}

// Each test builds a page of numbered records ending with record 14, the end of the metafile. Draw
// turns the page into the PDF at m_pdf, and Render has to run after it and before a pixel is read.
class EmfDrawingTest : public helper::test::EmfPageFixture {
protected:
    // A brush of the colour made as object `index` and selected, with the null pen.
    static void Fill(EmfPageBuilder& page, int32_t index, uint32_t colour)
    {
        // Record 39 creates the brush and 37 selects it. With the null pen no outline is drawn, so
        // pixels near an edge show the fill alone. The tests give each call on one page an index
        // of its own.
        page.Record(39, Ints({index, 0, static_cast<int32_t>(colour), 0})).Record(37, Ints({index})).Record(37, Ints({kNullPen}));
    }
};

TEST_F(EmfDrawingTest, ArcsChordsPiesAndRoundedRectangles)
{
    EmfPageBuilder page(21000, 29700);
    Fill(page, 1, kRed);
    // After the bounding box come the start point and the end point, joined counterclockwise
    // unless record 57 says otherwise. The pie goes from the right of its centre (200, 200) to the
    // top, which is the upper right quarter; the later clockwise arc with the same kind of points
    // covers the other three quarters.
    page.Record(47, Ints({100, 100, 300, 300, 300, 200, 200, 100}))   // pie: the upper right quarter
        .Record(46, Ints({350, 100, 550, 300, 550, 200, 350, 200}))   // chord: the upper half
        .Record(44, Ints({100, 350, 300, 550, 100, 100}))              // rounded rectangle
        .Record(38, Ints({2, 0, 6, 0, 0}))                             // black pen, 6 wide
        .Record(37, Ints({2}))
        .Record(37, Ints({kNullBrush}))
        .Record(27, Ints({530, 450}))
        .Record(41, Ints({450, 450, 80, FloatBits(0), FloatBits(90)}))  // a quarter circle upwards
        .Record(57, Ints({2}))                                           // clockwise
        .Record(45, Ints({100, 600, 300, 800, 300, 700, 200, 600}))     // three quarters of a circle
        .Record(41, Ints({450, 700, -5, 0, 0}))                         // negative radius: nothing
        .Record(14, Ints({0, 0, 20}));
    ASSERT_TRUE(Draw(page));
    ASSERT_EQ(RunCommand("qpdf --check '" + m_pdf + "'").status, 0);
    ASSERT_TRUE(Render());
    // The white probes show where a shape must stop. The rounded corner has radius 50 around (150,
    // 400), and (102, 352) is about 68 away from there. The points (393, 506) and (270, 629) lie
    // on the full circles but in the parts that are not swept.
    ExpectPixels({
        {250, 150, "255 0 0"}, {150, 150, "255 255 255"}, {250, 250, "255 255 255"}, {150, 250, "255 255 255"},  // pie
        {450, 150, "255 0 0"}, {450, 250, "255 255 255"},                                                       // chord
        {102, 352, "255 255 255"}, {200, 450, "255 0 0"}, {102, 450, "255 0 0"}, {200, 352, "255 0 0"},         // corners
        {506, 393, "0 0 0"}, {393, 506, "255 255 255"}, {450, 450, "255 255 255"},                               // angle arc
        {199, 797, "0 0 0"}, {102, 699, "0 0 0"}, {270, 629, "255 255 255"},                                     // arc
    });
    // The arc with radius -5 draws nothing, so the log is the one place where its refusal shows.
    EXPECT_NE(Log().find("AngleArc failed!"), std::string::npos);
}

TEST_F(EmfDrawingTest, WidenedPathsFollowCapsAndJoinsAndFlattenedCurvesStillFill)
{
    EmfPageBuilder page(21000, 29700);
    // Draws one figure as the filled outline of its own stroke. The wide pen has to be selected
    // before record 66, since widening takes its width, caps and joins from it; the path is then
    // replaced by that outline, and record 62 fills it with the red brush.
    auto widened = [&](int32_t index, int32_t style, std::vector<uint8_t> figure, uint32_t figureType) {
        page.Record(95, Ints({index, 0, 0, 0, 0, style, 20, 0, 0, 0, 0}))  // geometric pen, 20 wide
            .Record(37, Ints({index}))
            .Record(59)
            .Record(figureType, std::move(figure))
            .Record(60)
            .Record(66)                   // widen
            .Record(37, Ints({1}))        // red brush
            .Record(62, Ints({0, 0, 0, 0}));
    };
    // Fill mode 2 is winding: where parts of a widened outline overlap in the same direction they
    // stay filled, while the alternate mode would leave holes there.
    page.Record(39, Ints({1, 0, static_cast<int32_t>(kRed), 0})).Record(19, Ints({2}));
    widened(2, 0x10200, Ints({0, 0, 0, 0, 2, 100, 100, 300, 100}), 4);  // flat caps
    widened(3, 0x10100, Ints({0, 0, 0, 0, 2, 100, 200, 300, 200}), 4);  // square caps
    widened(4, 0x10000, Ints({0, 0, 0, 0, 2, 100, 300, 300, 300}), 4);  // round caps
    widened(5, 0x12000, Ints({400, 250, 500, 350}), 43);                 // mitered rectangle: a frame
    // The flattened ellipse is filled with the brush still selected from the last widened figure.
    // Flattening must leave a closed shape behind, or (450, 150) would stay white.
    page.Record(37, Ints({kNullPen}))
        .Record(59)
        .Record(42, Ints({400, 100, 500, 200}))
        .Record(60)
        .Record(65)  // flatten
        .Record(62, Ints({0, 0, 0, 0}))
        .Record(14, Ints({0, 0, 20}));
    ASSERT_TRUE(Draw(page));
    ASSERT_TRUE(Render());
    // A pen 20 wide reaches 10 to each side. The flat line therefore ends at x 100 and leaves (96,
    // 100) white, while the square one runs on to 90 and covers (94, 200). The round cap reaches
    // (93, 300), but (91, 291) is about 12.7 from its end point and stays white. The mitered frame
    // has its outer corner at (390, 240), so (392, 242) is red and (385, 235) is not.
    ExpectPixels({
        {200, 92, "255 0 0"}, {200, 107, "255 0 0"}, {200, 113, "255 255 255"}, {96, 100, "255 255 255"},
        {303, 100, "255 255 255"},
        {94, 200, "255 0 0"}, {305, 200, "255 0 0"}, {312, 200, "255 255 255"},
        {93, 300, "255 0 0"}, {91, 291, "255 255 255"}, {306, 300, "255 0 0"},
        {450, 300, "255 255 255"}, {450, 252, "255 0 0"}, {392, 242, "255 0 0"}, {385, 235, "255 255 255"},
        {450, 150, "255 0 0"}, {402, 102, "255 255 255"},
    });
    // Both path operations also report themselves in the log, which shows that the records were
    // handled and not skipped.
    const std::string log = Log();
    EXPECT_NE(log.find("FlattenPath: "), std::string::npos) << log;
    EXPECT_NE(log.find("WidenPath: "), std::string::npos) << log;
}

TEST_F(EmfDrawingTest, ClipRectanglesRegionsPathsAndTheSaveStack)
{
    EmfPageBuilder page(21000, 29700);
    // The two clip rectangles have only the square from 150 to 200 in common. The red rectangle
    // drawn next is much larger, so whatever shows of it is the work of the clip.
    page.Record(33)
        .Record(30, Ints({100, 100, 200, 200}))
        .Record(30, Ints({150, 150, 250, 250}));  // only the overlap shows
    Fill(page, 1, kRed);
    // Restoring -1 returns to the latest save. The blue rectangle after it lies wholly outside the
    // old clip and would be invisible if the clip had stayed.
    page.Record(43, Ints({50, 50, 300, 300}))
        .Record(34, Ints({-1}));  // the clip goes with the state
    Fill(page, 2, kBlue);
    page.Record(43, Ints({350, 50, 450, 150}))
        .Record(33)
        .Record(29, Ints({100, 400, 200, 500}));  // everything but this
    Fill(page, 3, kGreen);
    // After the green rectangle a new state is saved and given a region of two separate
    // rectangles. The union would fill the gap between them, but it is left out, so the gap at
    // (375, 375) stays white. Record 28 then turns the clip into the meta region, which the empty
    // copy region after it does not reset.
    page.Record(43, Ints({50, 350, 250, 550}))
        .Record(34, Ints({-1}))
        .Record(33)
        .Record(75, Region(5, {{300, 350, 350, 400}, {400, 350, 450, 400}}))  // two rectangles
        .Record(75, Region(2, {{350, 350, 400, 400}}))                        // a union: not emulated
        .Record(28)                                                            // they become the meta region
        .Record(75, Region(5, {}));                                            // which this cannot remove
    Fill(page, 4, 0);
    // The black rectangle spans both region rectangles and the gap, so it shows all three at once.
    // The next state clips to a path instead: the triangle is recorded between 59 and 60, and
    // record 67 makes it the clip, with mode 5 replacing what was there.
    page.Record(43, Ints({280, 330, 470, 420}))
        .Record(34, Ints({-1}))
        .Record(33)
        .Record(59)
        .Record(3, Ints({0, 0, 0, 0, 3, 100, 600, 300, 600, 200, 780}))
        .Record(60)
        .Record(67, Ints({5}));  // the triangle clips
    Fill(page, 5, kRed);
    page.Record(43, Ints({50, 550, 350, 800}))
        .Record(34, Ints({-1}))
        .Record(14, Ints({0, 0, 20}));
    ASSERT_TRUE(Draw(page));
    ASSERT_EQ(RunCommand("qpdf --check '" + m_pdf + "'").status, 0);
    ASSERT_TRUE(Render());
    ExpectPixels({
        {175, 175, "255 0 0"}, {125, 125, "255 255 255"}, {225, 225, "255 255 255"}, {152, 197, "255 0 0"},
        {400, 100, "0 0 255"},
        {150, 450, "255 255 255"}, {75, 375, "0 255 0"}, {225, 525, "0 255 0"},
        {325, 375, "0 0 0"}, {375, 375, "255 255 255"}, {425, 375, "0 0 0"}, {290, 340, "255 255 255"},
        {200, 650, "255 0 0"}, {110, 770, "255 255 255"}, {200, 790, "255 255 255"},
    });
}

TEST_F(EmfDrawingTest, BlitsFollowTheirRasterOperationsMasksAndAlpha)
{
    auto red = [](int32_t, int32_t) { return 0xFF0000u; };
    EmfPageBuilder page(21000, 29700);
    // Grounds for the transparent pictures.
    Fill(page, 1, kRed);
    // The red squares lie exactly under the transparent, the masked and the XORed picture. On
    // white paper a see-through part could not be told from a white one.
    page.Record(43, Ints({250, 100, 270, 120}))
        .Record(43, Ints({100, 200, 120, 220}))
        .Record(43, Ints({400, 400, 420, 420}));
    page.Record(37, Ints({1}))
        .Record(76, BitBlt(100, 100, 20, 20, kNotSrcCopy, Dib24(20, 20, red)));  // inverted: cyan
    Fill(page, 2, kGreen);
    // The expected pixels follow from the operations. The masked picture covers x below 10, so
    // green lies left and the red ground right. In the triple, page XOR blue, AND mask, XOR blue
    // gives blue where the mask is 0 and the old page where it is all ones: blue on the left, red
    // on the right. The two small bitmaps store their rows in opposite order but must both show
    // red on top.
    page.Record(76, BitBlt(150, 100, 20, 20, kPatCopy, {}))                    // the brush, no outline
        .Record(76, BitBlt(200, 100, 20, 20, kDstInvert, {}))                  // nothing
        .Record(116, StretchBlt(250, 100, 20, 20, 0x00FFFFFF, 20, 20, Dib24(20, 20, [](int32_t x, int32_t y) {
                                    // A blue square of 10 by 10 pixels within a white border.
                                    // White is the transparent colour of this record, so the red
                                    // ground shows at (252, 102) and blue at (260, 110).
                                    return x >= 5 && x < 15 && y >= 5 && y < 15 ? 0x0000FFu : 0xFFFFFFu;
                                })))
        .Record(114, StretchBlt(300, 100, 20, 20, 128 << 16, 20, 20, Dib24(20, 20, [](int32_t, int32_t) { return 0u; })))
        // MaskBlt: the source where the mask's bit is set, the page elsewhere.
        .Record(78, MaskBlt(100, 200, 20, 20, 0xAACC0020u, Dib24(20, 20, [](int32_t, int32_t) { return 0x00FF00u; }),
                            Dib1(20, 20, [](int32_t x, int32_t) { return x < 10; })))
        // A picture XORed, a mask four times finer ANDed, the picture XORed again: one masked image.
        .Record(77, StretchBlt(400, 400, 20, 20, kSrcInvert, 10, 10, Dib24(10, 10, [](int32_t, int32_t) { return 0x0000FFu; })))
        .Record(77, StretchBlt(400, 400, 20, 20, kSrcAnd, 40, 40,
                               Dib24(40, 40, [](int32_t x, int32_t) { return x < 20 ? 0u : 0xFFFFFFu; })))
        .Record(77, StretchBlt(400, 400, 20, 20, kSrcInvert, 10, 10, Dib24(10, 10, [](int32_t, int32_t) { return 0x0000FFu; })))
        // Top-down and bottom-up rows both stand upright.
        .Record(81, StretchDIBits(100, 300, 20, 20, 2, 2, Dib24(2, 2, [](int32_t, int32_t y) { return y == 0 ? 0xFF0000u : 0x0000FFu; }, true)))
        .Record(81, StretchDIBits(150, 300, 20, 20, 2, 2, Dib24(2, 2, [](int32_t, int32_t y) { return y == 0 ? 0xFF0000u : 0x0000FFu; })))
        // A turned source: nothing.
        .Record(77, StretchBlt(200, 300, 20, 20, kSrcCopy, 20, 20, Dib24(20, 20, red),
                               Ints({0, FloatBits(1), FloatBits(-1), 0, 0, 0})))
        .Record(14, Ints({0, 0, 20}));
    ASSERT_TRUE(Draw(page));
    ASSERT_EQ(RunCommand("qpdf --check '" + m_pdf + "'").status, 0);
    ASSERT_TRUE(Render());
    ExpectPixels({
        {110, 110, "0 255 255"},
        {160, 110, "0 255 0"},
        {210, 110, "255 255 255"},
        {252, 102, "255 0 0"}, {260, 110, "0 0 255"},
        {105, 210, "0 255 0"}, {115, 210, "255 0 0"},
        {405, 410, "0 0 255"}, {415, 410, "255 0 0"},
        {110, 302, "255 0 0"}, {110, 317, "0 0 255"}, {160, 302, "255 0 0"}, {160, 317, "0 0 255"},
        {210, 310, "255 255 255"},
    });
    // Alpha 128 of 255 leaves about 127 of the white paper. The range around it allows for
    // rounding in the PDF's opacity value and in the renderer.
    const std::string half = Pixel(310, 110);
    const int grey = std::atoi(half.c_str());
    EXPECT_GT(grey, 115) << half;  // black at half opacity over white
    EXPECT_LT(grey, 140) << half;
    const std::string log = Log();
    // The unsupported operation leaves the page as it was, so only this message tells it from a
    // record that was lost.
    EXPECT_NE(log.find("dwRop not supported: DSTINVERT"), std::string::npos) << log;
    // The masked triple is one image with a soft mask.
    const std::string images = RunCommand("pdfimages -list '" + m_pdf + "'").output;
    EXPECT_NE(images.find("smask"), std::string::npos) << images;
}

TEST_F(EmfDrawingTest, StripsJoinIntoOneImageAndLargePicturesBecomeJpeg)
{
    EmfPageBuilder page(21000, 29700);
    // Ten strips of 1000 by 20 pixels, each directly below the one before and drawn 20 points
    // high. Joined they make one picture of 1000 by 200. The colours alternate so that a strip in
    // the wrong place would show.
    for (int i = 0; i < 10; ++i) {
        const uint32_t colour = i % 2 ? 0x0000FFu : 0xFF0000u;
        page.Record(81, StretchDIBits(100, 100 + 20 * i, 400, 20, 1000, 20,
                                      Dib24(1000, 20, [colour](int32_t, int32_t) { return colour; })));
    }
    // These two have the same size and height on the page but neither touch nor share a raster
    // operation, so they must stay apart. At 200 by 100 pixels they are also expected to stay out
    // of JPEG.
    page.Record(81, StretchDIBits(100, 400, 100, 50, 200, 100, Dib24(200, 100, [](int32_t, int32_t) { return 0x00FF00u; })))
        .Record(81, StretchDIBits(300, 400, 100, 50, 200, 100, Dib24(200, 100, [](int32_t, int32_t) { return 0x00FF00u; }),
                                  kNotSrcCopy))  // another raster operation: a picture of its own
        .Record(14, Ints({0, 0, 20}));
    ASSERT_TRUE(Draw(page));
    const std::string images = RunCommand("pdfimages -list '" + m_pdf + "'").output;
    EXPECT_NE(images.find(" 1000   200  rgb     3   8  jpeg"), std::string::npos) << images;
    EXPECT_NE(images.find("  200   100  rgb     3   8  image"), std::string::npos) << images;
    // The listing has two heading lines and one line for each image: the joined strips and the two
    // small pictures. A mask would be listed too and raise the count.
    EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 2 + 3) << images;  // no mask
    ASSERT_TRUE(Render());
    // JPEG changes colours slightly, so only the start of the red channel is compared: "25"
    // accepts 250 to 255.
    EXPECT_EQ(Pixel(300, 110).substr(0, 2), "25") << Pixel(300, 110);  // the first strip, red, at the top
    EXPECT_EQ(Pixel(300, 130).substr(0, 1), "0") << Pixel(300, 130);   // the second, blue
}

} // namespace

namespace {

using helper::test::Ints;

std::vector<uint8_t> Utf16Padded(std::u16string_view text)
{
    std::vector<uint8_t> bytes;
    for (char16_t c : text) {
        // Low byte first, the order of UTF-16 text in a metafile.
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    // Rounded up to a multiple of four, as fields after the text must be aligned: "Arial" has 10
    // bytes and becomes 12.
    bytes.resize((bytes.size() + 3) / 4 * 4, 0);
    return bytes;
}

// EXTCREATEFONTINDIRECTW payload: index, LOGFONTW with height, escapement, underline and
// strike-out, face "Arial".
std::vector<uint8_t> Font(int32_t index, int32_t height, int32_t escapement, bool lines = false, int32_t orientation = -1)
{
    // Angles are in tenths of a degree, and a negative orientation means the same as the
    // escapement. The number after the weight 400 packs four bytes, italic, underline, strike-out
    // and character set from the lowest up, so 0x00010100 sets the middle two.
    std::vector<uint8_t> bytes = Ints({index, height, 0, escapement, orientation < 0 ? escapement : orientation, 400,
                                       lines ? 0x00010100 : 0, 0});
    std::vector<uint8_t> face = Utf16Padded(u"Arial");
    // The face name is a fixed array of 32 UTF-16 units, so it is filled up with zeros to 64
    // bytes.
    face.resize(64, 0);
    helper::test::Append(bytes, face);
    return bytes;
}

// EXTTEXTOUTW payload in the graphics mode, with advances when given.
std::vector<uint8_t> Text(int32_t mode, int32_t x, int32_t y, std::u16string_view text, std::vector<int32_t> advances = {})
{
    const int32_t count = static_cast<int32_t>(text.size());
    const std::vector<uint8_t> chars = Utf16Padded(text);
    // The text starts at 76, after the 8-byte record header and 17 numbers, and the advances
    // follow it. "AB" takes 4 bytes, so its advances are at 80; zero says that there are none.
    const int32_t offDx = advances.empty() ? 0 : 76 + static_cast<int32_t>(chars.size());
    std::vector<uint8_t> bytes = Ints({0, 0, 0, 0, mode, 0, 0, x, y, count, 76, 0, 0, 0, 0, 0, offDx});
    helper::test::Append(bytes, chars);
    for (int32_t a : advances) helper::test::AppendU32(bytes, static_cast<uint32_t>(a));
    return bytes;
}

struct Box {
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

// The box of the first word of that text in pdftotext's -bbox output.
bool WordBox(const std::string& boxes, const std::string& word, Box& box)
{
    // The angle brackets make this a match of the whole word, so looking for "B" does not stop
    // inside a longer word.
    const auto at = boxes.find(">" + word + "<");
    if (at == std::string::npos) return false;
    // The coordinates are attributes of the tag before the word, so the search goes backwards to
    // its start.
    const std::string line = boxes.substr(boxes.rfind("<word", at), at - boxes.rfind("<word", at));
    return std::sscanf(line.c_str(), "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &box.xMin, &box.yMin,
                       &box.xMax, &box.yMax) == 4;
}

TEST_F(EmfDrawingTest, TextTurnsWithItsEscapementAndWorldTransformAndCarriesItsLines)
{
    EmfPageBuilder page(21000, 29700);
    // The small text record has one byte for each character here, as 0x200 in its options 0x300
    // says; 0x100 says that no rectangle follows. Three zero bytes pad the five letters to a
    // multiple of four.
    std::vector<uint8_t> small = Ints({300, 700, 5, 0x300, 1, 0, 0});
    helper::test::Append(small, {'S', 'm', 'a', 'l', 'l', 0, 0, 0});
    // The first world transform maps (x, y) to (500 - y, 100 + x), so text written at the origin
    // starts at (500, 100) and runs down the page. The identity set after it is needed for the
    // records that follow, which would be turned as well. The text mode is 2 for advanced and 1
    // for compatible; the font with orientation 900 is used in both to show the difference.
    page.Record(18, Ints({1}))       // transparent background
        .Record(22, Ints({24}))      // TA_BASELINE
        .Record(82, Font(5, -30, 900))
        .Record(37, Ints({5}))
        .Record(84, Text(1, 100, 400, u"Upward"))
        .Record(82, Font(6, -30, 0, true))
        .Record(37, Ints({6}))
        .Record(84, Text(1, 100, 600, u"Under"))
        .Record(82, Font(7, -30, 0))
        .Record(37, Ints({7}))
        .Record(84, Text(1, 300, 600, u"AB", {100, 20}))
        .Record(108, small)
        .Record(35, Ints({0, helper::test::FloatBits(1), helper::test::FloatBits(-1), 0, helper::test::FloatBits(500),
                          helper::test::FloatBits(100)}))
        .Record(84, Text(2, 0, 0, u"Turned"))
        .Record(35, Ints({helper::test::FloatBits(1), 0, 0, helper::test::FloatBits(1), 0, 0}))
        .Record(82, Font(8, -40, 0, false, 900))  // a level baseline with glyphs turned upright
        .Record(37, Ints({8}))
        .Record(84, Text(2, 100, 750, u"II"))
        .Record(84, Text(1, 300, 750, u"II"))     // the compatible mode turns nothing
        .Record(37, Ints({static_cast<int32_t>(0x8000000Du)}))  // the stock SYSTEM_FONT
        .Record(84, Text(1, 400, 750, u"Stock"))
        .Record(14, Ints({0, 0, 20}));
    ASSERT_TRUE(Draw(page));
    ASSERT_EQ(RunCommand("qpdf --check '" + m_pdf + "'").status, 0);
    const std::string text = RunCommand("pdftotext '" + m_pdf + "' -").output;
    for (const char* word : {"Upward", "Under", "Small", "Turned", "Stock"}) {
        EXPECT_NE(text.find(word), std::string::npos) << word << " in " << text;
    }
    const std::string boxes = RunCommand("pdftotext -bbox '" + m_pdf + "' -").output;
    Box box;
    ASSERT_TRUE(WordBox(boxes, "Upward", box)) << boxes;
    // Turned by 90 degrees the word is about as wide as its font is high and much taller, which a
    // level word of this length is not.
    EXPECT_LT(box.xMax - box.xMin, 40);  // runs up the page from its reference point
    EXPECT_NEAR(box.yMax, 400, 3);
    EXPECT_LT(box.yMin, 330);
    // The advance of 100 leaves a gap so wide that "B" is listed as a word of its own.
    ASSERT_TRUE(WordBox(boxes, "B", box)) << boxes;
    EXPECT_NEAR(box.xMin, 400, 3);  // after the first character's advance of 100
    ASSERT_TRUE(WordBox(boxes, "Turned", box)) << boxes;
    EXPECT_GT(box.yMax - box.yMin, box.xMax - box.xMin);  // runs down the page
    // With a font height of 30 the two distances are about 0.21 and 0.91 of it, the descent and
    // the ascent.
    EXPECT_NEAR(box.xMin, 500 - 6.4, 2);  // turned a quarter clockwise: the descent left of the
    EXPECT_NEAR(box.xMax, 500 + 27.2, 2);  // baseline at x 500, the tops facing right
    ASSERT_TRUE(Render());
    // The underline lies just below the baseline at 600 and the strike-out above it, with white
    // under both. The turned letters stand left of their reference point, so (85, 745) is black,
    // while the same spot beside the compatible text, (285, 745), is white.
    ExpectPixels({{110, 603, "0 0 0"}, {120, 591, "0 0 0"}, {110, 607, "255 255 255"},
                  {85, 745, "0 0 0"}, {285, 745, "255 255 255"}, {305, 730, "0 0 0"}});
}

} // namespace

namespace {

TEST_F(EmfDrawingTest, EveryRecordTypeIsDrawnOrLoggedAsUnsupported)
{
    EmfPageBuilder page(21000, 29700);
    for (uint32_t type = 1; type <= 125; ++type) {
        // Zeros make every count, size and offset in the payload zero, so the records are also a
        // check of empty input.
        page.Record(type, std::vector<uint8_t>(200, 0));
    }
    ASSERT_TRUE(Draw(page));
    EXPECT_EQ(RunCommand("qpdf --check '" + m_pdf + "'").status, 0);
    const std::string log = Log();
    std::set<uint32_t> unsupported = {16, 23, 48, 49, 50, 51, 52, 53, 69, 70, 71, 72, 73, 74, 115, 117, 118};
    for (uint32_t type = 100; type <= 107; ++type) unsupported.insert(type);
    for (uint32_t type = 109; type <= 113; ++type) unsupported.insert(type);
    for (uint32_t type = 120; type <= 125; ++type) unsupported.insert(type);
    for (uint32_t type = 1; type <= 125; ++type) {
        char line[32];
        std::snprintf(line, sizeof line, "EMF unsupported(%04u)", type);  // the record's index is its type
        // The comparison works both ways: a type in the list must be logged, and one outside it
        // must not be. A newly supported record therefore has to leave the list.
        EXPECT_EQ(log.find(line) != std::string::npos, unsupported.count(type) == 1) << type << "\n" << log;
    }
    EXPECT_NE(log.find("EMR_GDICOMMENT"), std::string::npos);
}

// A page holding one record of most kinds, for the damaged-input replay below.
EmfPageBuilder RichPage()
{
    // Gives every pixel of an 8 by 8 picture a different colour, since x * 40 stays below 7000.
    auto colour = [](int32_t x, int32_t y) { return static_cast<uint32_t>(x * 40 + y * 7000); };
    EmfPageBuilder page(21000, 29700, 2480, 3508);
    // Mapping mode 8 lets the two extents set the scale, here 2000 to 1000. The records after it
    // mix counts, offsets, object numbers and nested states, so one changed byte can upset a later
    // record as well as its own.
    page.Record(17, Ints({8}))
        .Record(9, Ints({1000, 1000}))
        .Record(11, Ints({2000, 2000}))
        .Record(39, Ints({1, 2, 0x0000FF, 3}))
        .Record(37, Ints({1}))
        .Record(95, Ints({2, 0, 0, 0, 0, 0x11201, 20, 0, 0xFF0000, 0, 0}))
        .Record(37, Ints({2}))
        .Record(33)
        .Record(30, Ints({10, 10, 600, 600}))
        .Record(29, Ints({50, 50, 60, 60}))
        .Record(75, Region(1, {{0, 0, 900, 900}, {950, 0, 1000, 50}}))
        .Record(26, Ints({5, 5}))
        .Record(47, Ints({100, 100, 300, 300, 300, 200, 200, 100}))
        .Record(44, Ints({100, 350, 300, 550, 50, 50}))
        .Record(59)
        .Record(27, Ints({10, 10}))
        .Record(55, Ints({100, 100, 200, 200, 150, 100, 100, 150}))
        .Record(56, Ints({0, 0, 0, 0, 4, 10, 10, 20, 20, 30, 10, 40, 40, 0x02040206}))
        .Record(60)
        .Record(66)
        .Record(63, Ints({0, 0, 0, 0}))
        .Record(34, Ints({-1}))
        .Record(93, WithBitmap(Ints({4, 0}), Dib1(8, 8, [](int32_t x, int32_t y) { return (x + y) % 2 == 0; })))
        .Record(76, BitBlt(10, 10, 8, 8, kSrcCopy, Dib24(8, 8, colour)))
        .Record(77, StretchBlt(20, 10, 16, 16, kSrcInvert, 8, 8, Dib24(8, 8, colour)))
        .Record(78, MaskBlt(40, 10, 8, 8, 0xAACC0020u, Dib24(8, 8, colour), Dib1(8, 8, [](int32_t x, int32_t) { return x < 4; })))
        .Record(114, StretchBlt(60, 10, 8, 8, 128 << 16 | 1 << 24, 8, 8,
                                Ints({40, 2, 2, 1 | (32 << 16), 0, 0, 0, 0, 0, 0, static_cast<int32_t>(0x80FF0000u), 0x40FF0000, 0, 0x11223344})))
        .Record(81, StretchDIBits(80, 10, 8, 8, 8, 8, Dib24(8, 8, colour)))
        .Record(82, Font(3, -20, 450, true))
        .Record(37, Ints({3}))
        .Record(84, Text(2, 100, 700, u"Damaged?", {10, 10, 10, 10, 10, 10, 10, 10}))
        .Record(14, Ints({0, 0, 20}));
    return page;
}

TEST_F(EmfDrawingTest, DamagedRecordsNeverCrashOrHang)
{
    // The undamaged page must draw first; otherwise the rounds below would exercise an early exit
    // and nothing more.
    ASSERT_TRUE(Draw(RichPage()));
    const std::vector<uint8_t> good = RichPage().Bytes();
    // The fixed seed gives the same damage on each run, so a crash can be repeated.
    std::mt19937 random(23);
    for (int round = 0; round < 60; ++round) {
        std::vector<uint8_t> bytes = good;
        const int changes = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < changes; ++i) {
            // Record fields rather than the header, which only decides whether a page exists.
            const std::size_t at = 108 + random() % (bytes.size() - 108);
            // Besides random bytes there are three likely troublemakers: 0xFF makes large or
            // negative numbers, the flipped top bit changes a sign, and 0 empties a count or an
            // offset.
            switch (random() % 4) {
            case 0: bytes[at] = static_cast<uint8_t>(random()); break;
            case 1: bytes[at] = 0xFF; break;
            case 2: bytes[at] ^= 0x80; break;
            default: bytes[at] = 0; break;
            }
        }
        // About one page in five is also cut short, possibly in the middle of a record. At least
        // 108 bytes remain, which the copy below relies on when it skips the header.
        if (random() % 5 == 0) bytes.resize(108 + random() % (bytes.size() - 108));
        EmfPageBuilder page(21000, 29700);
        // The builder supplies an intact header of its own, so only the damaged records are handed
        // over.
        page.Raw(std::vector<uint8_t>(bytes.begin() + 108, bytes.end()));
        Draw(page);  // either result is fine: what counts is an end without a crash or a hang
    }
    SUCCEED();
}

} // namespace

namespace {

TEST_F(EmfDrawingTest, HatchedBrushesDashedPensAndPixels)
{
    EmfPageBuilder page(21000, 29700);
    // The same hatch is filled twice, first with its gaps in the background colour and then, in
    // mode 1, with the gaps left open. The last pen has style 7, which reads its dash lengths from
    // the record: a count of 2, then 20 and 20, so black runs from 100 to 120 and again from 140.
    page.Record(39, Ints({1, 2, static_cast<int32_t>(kBlue), 0}))  // horizontal blue hatch
        .Record(37, Ints({1}))
        .Record(37, Ints({kNullPen}))
        .Record(25, Ints({static_cast<int32_t>(kGreen)}))         // over a green background
        .Record(43, Ints({100, 100, 200, 200}))
        .Record(18, Ints({1}))                                     // transparent: no background
        .Record(43, Ints({250, 100, 350, 200}))
        .Record(95, Ints({2, 0, 0, 0, 0, 0x10201, 10, 0, 0, 0, 0}))  // dashed, flat caps, 10 wide
        .Record(37, Ints({2}))
        .Record(4, Ints({0, 0, 0, 0, 2, 100, 300, 400, 300}))
        .Record(15, Ints({450, 300, static_cast<int32_t>(kRed)}))  // one red pixel
        .Record(95, Ints({3, 0, 0, 0, 0, 0x10207, 4, 0, 0, 0, 2, 20, 20}))  // its own dashes: 20 on, 20 off
        .Record(37, Ints({3}))
        .Record(4, Ints({0, 0, 0, 0, 2, 100, 400, 300, 400}))
        .Record(14, Ints({0, 0, 20}));
    ASSERT_TRUE(Draw(page));
    ASSERT_TRUE(Render());
    // The hatch lines lie 8 points apart; between them the background shows (or not).
    int blue = 0, green = 0, white = 0;
    for (int y = 105; y < 195; ++y) {
        const std::string p = Pixel(150, y);
        // Only pure colours are counted. A row where a line edge is blended counts for none of
        // them, so the limits below are loose.
        blue += p == "0 0 255";
        green += p == "0 255 0";
        white += Pixel(300, y) == "255 255 255";
    }
    EXPECT_GT(blue, 5);
    EXPECT_GT(green, 50);
    EXPECT_GT(white, 50);
    // If all 90 rows were white, the second hatch would not have been drawn at all.
    EXPECT_LT(white, 90);
    // Dashes of 30 points with 10-point gaps along the line.
    ExpectPixels({{115, 300, "0 0 0"}, {135, 300, "255 255 255"}, {155, 300, "0 0 0"}, {450, 300, "255 0 0"},
                  {110, 400, "0 0 0"}, {130, 400, "255 255 255"}, {150, 400, "0 0 0"}});
}

} // namespace

namespace {

// The three channels of a pixel "r g b".
std::array<int, 3> Channels(const std::string& pixel)
{
    // A channel that cannot be read keeps -1. The colours asked for in these tests are 127 or
    // more, so such a pixel fails the comparison.
    std::array<int, 3> c {-1, -1, -1};
    std::sscanf(pixel.c_str(), "%d %d %d", &c[0], &c[1], &c[2]);
    return c;
}

void ExpectNear(const std::string& pixel, std::array<int, 3> wanted)
{
    const auto got = Channels(pixel);
    // The tolerance covers rounding on the way through opacity values, such as 127 against 128.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], wanted[i], 12) << pixel;
}

TEST_F(EmfDrawingTest, PatternBrushesParallelogramsAndPerPixelAlpha)
{
    // Half of the pixels have the given colour and half are white. With red the average is 255, (0
    // + 255) / 2, (0 + 255) / 2, that is about 255, 127, 127.
    auto checker = [](uint32_t on) {
        return Dib24(8, 8, [on](int32_t x, int32_t y) { return (x + y) % 2 ? on : 0xFFFFFFu; });
    };
    // Three points set the parallelogram: where the source's upper left, upper right and lower
    // left corners go. The source's x axis runs from (100, 300) down to (100, 340) and its y axis
    // left to (60, 300), so its red left half ends up on top.
    std::vector<uint8_t> plg = Ints({0, 0, 0, 0, 100, 300, 100, 340, 60, 300, 0, 0, 20, 20});
    Append(plg, Identity());
    Append(plg, Ints({0, 0}));
    // The seven zeros are the mask's position, usage, offsets and sizes: there is no mask.
    plg = WithBitmap(plg, Dib24(20, 20, [](int32_t x, int32_t) { return x < 10 ? 0xFF0000u : 0x0000FFu; }),
                     Ints({0, 0, 0, 0, 0, 0, 0}));
    // A bitmap of two pixels with 32 bits each. In the first, 0x80800000, alpha is 128 and red is
    // already multiplied by it; dividing gives 128 * 255 / 128 = 255, full red at half opacity.
    // The second pixel is wholly transparent, so the right half of the picture stays white.
    std::vector<uint8_t> alpha = Ints({40, 2, 1, 1 | (32 << 16), 0, 0, 0, 0, 0, 0, static_cast<int32_t>(0x80800000u), 0});
    EmfPageBuilder page(21000, 29700);
    // The two red XOR blits cancel each other where nothing comes between them, so (205, 105) is
    // white again. Where the pattern is black, the AND leaves 0 and the second XOR turns that into
    // red; where it is white, the page returns to white. Half of each gives the expected pink.
    // Record 20 with 13 then sets plain copying again for the rest of the page.
    page.Record(94, WithBitmap(Ints({1, 0}), checker(0xFF0000u)))  // red and white: pink on average
        .Record(37, Ints({1}))
        .Record(37, Ints({kNullPen}))
        .Record(43, Ints({100, 100, 150, 150}))
        .Record(39, Ints({2, 0, static_cast<int32_t>(kRed), 0}))
        .Record(37, Ints({2}))
        .Record(76, BitBlt(200, 100, 100, 100, 0x5A0049, {}))  // PATINVERT with the red brush
        .Record(94, WithBitmap(Ints({3, 0}), checker(0)))      // half black
        .Record(37, Ints({3}))
        .Record(20, Ints({9}))                                 // R2_MASKPEN
        .Record(3, Ints({210, 110, 290, 190, 4, 210, 110, 290, 110, 290, 190, 210, 190}))
        .Record(39, Ints({4, 0, static_cast<int32_t>(kRed), 0}))
        .Record(37, Ints({4}))
        .Record(76, BitBlt(200, 100, 100, 100, 0x5A0049, {}))  // and again: the memory ends
        .Record(20, Ints({13}))
        .Record(79, plg)                                       // turned a quarter
        .Record(114, StretchBlt(400, 300, 40, 20, 255 << 16 | 1 << 24, 2, 1, alpha))
        .Record(38, Ints({5, 0, 10, 0, 0}))                    // a round-joined pen
        .Record(37, Ints({5}))
        .Record(37, Ints({kNullBrush}))
        .Record(43, Ints({100, 500, 200, 600}))                // still has square corners
        .Record(14, Ints({0, 0, 20}));
    ASSERT_TRUE(Draw(page));
    ASSERT_EQ(RunCommand("qpdf --check '" + m_pdf + "'").status, 0);
    ASSERT_TRUE(Render());
    ExpectNear(Pixel(125, 125), {255, 127, 127});  // the pattern's average colour
    ExpectNear(Pixel(250, 150), {255, 127, 127});  // red at the pattern's opacity
    ExpectPixels({{205, 105, "255 255 255"}, {80, 310, "255 0 0"}, {80, 330, "0 0 255"}, {110, 310, "255 255 255"},
                  {96, 496, "0 0 0"}, {430, 310, "255 255 255"}});
    ExpectNear(Pixel(410, 310), {255, 127, 127});  // half-transparent red, its colour divided back
}

TEST_F(EmfDrawingTest, OnlyFillsInsideThePatInvertRectangleTakeItsColour)
{
    // Between the two PATINVERT blits over (200,100)-(299,199), a half-black pattern under
    // R2_MASKPEN is red where its bounds lie inside that rectangle (a polygon, a PATAND
    // blit) and stays black at the pattern's opacity where they do not.
    auto halfBlack = Dib24(8, 8, [](int32_t x, int32_t y) { return (x + y) % 2 ? 0u : 0xFFFFFFu; });
    EmfPageBuilder page(21000, 29700);
    // The bounds decide, not the part that overlaps: the third polygon starts inside at x 250 but
    // ends at 350, beyond the rectangle's last column 299, so it counts as outside.
    page.Record(37, Ints({kNullPen}))
        .Record(39, Ints({2, 0, static_cast<int32_t>(kRed), 0}))
        .Record(37, Ints({2}))
        .Record(76, BitBlt(200, 100, 100, 100, 0x5A0049, {}))
        .Record(94, WithBitmap(Ints({3, 0}), halfBlack))
        .Record(37, Ints({3}))
        .Record(20, Ints({9}))
        .Record(3, Ints({210, 110, 240, 190, 4, 210, 110, 240, 110, 240, 190, 210, 190}))  // inside
        .Record(3, Ints({400, 110, 480, 190, 4, 400, 110, 480, 110, 480, 190, 400, 190}))  // outside
        .Record(3, Ints({250, 150, 350, 190, 4, 250, 150, 350, 150, 350, 190, 250, 190}))  // across the edge
        .Record(76, BitBlt(250, 110, 40, 30, 0xA000C9, {}))                                 // PATAND inside
        .Record(37, Ints({2}))
        .Record(76, BitBlt(200, 100, 100, 100, 0x5A0049, {}))
        .Record(14, Ints({0, 0, 20}));
    ASSERT_TRUE(Draw(page));
    ASSERT_TRUE(Render());
    ExpectNear(Pixel(225, 150), {255, 127, 127});
    ExpectNear(Pixel(270, 125), {255, 127, 127});
    ExpectNear(Pixel(440, 150), {127, 127, 127});
    // Probed to the right of the rectangle, in the part of the crossing polygon that no XOR blit
    // touches: black at half opacity over white.
    ExpectNear(Pixel(320, 170), {127, 127, 127});
}

} // namespace

namespace {

TEST_F(EmfDrawingTest, ClipsPathsAndSavesStayBoundedOnHostilePages)
{
    EmfPageBuilder page(21000, 29700);
    // The corners move between 0 and 49, so the common area of all these clips is never empty and
    // still holds the rectangle drawn at the end.
    for (int i = 0; i < 5000; ++i) {
        page.Record(30, Ints({i % 50, i % 50, 500, 500}));  // far more clip rectangles than any page
    }
    std::vector<uint8_t> polyline = Ints({0, 0, 0, 0, 1000});
    for (int i = 0; i < 1000; ++i) Append(polyline, Ints({i, i}));
    page.Record(59);
    for (int i = 0; i < 1100; ++i) page.Record(4, polyline);  // a path of 1.1 million segments
    page.Record(60);
    // These saves have no matching restore and are made with the long clip list in force; the log
    // must show that skipping has set in.
    for (int i = 0; i < 10; ++i) page.Record(33);
    page.Record(43, Ints({100, 100, 200, 200})).Record(14, Ints({0, 0, 20}));
    // Going past a limit drops the record or the figure concerned, but the page itself must still
    // be produced.
    ASSERT_TRUE(Draw(page));
    EXPECT_EQ(RunCommand("qpdf --check '" + m_pdf + "'").status, 0);
    std::error_code error;
    // If the size cannot be read, this overload returns the largest possible number, so a PDF that
    // is not there fails the check too.
    EXPECT_LT(std::filesystem::file_size(m_pdf, error), 1u << 20);
    const std::string log = Log();
    EXPECT_NE(log.find("clip path of 5 segments left out"), std::string::npos);
    EXPECT_NE(log.find("figure left out of the path"), std::string::npos);
    EXPECT_NE(log.find("EMR_SAVEDC skipped"), std::string::npos);
}

} // namespace

namespace {

TEST_F(EmfDrawingTest, GlyphIndexTextDrawsTheFacesGlyphsAndStaysSearchable)
{
    // The glyph numbers of "Hi" in the face that stands for Arial here.
    const std::string file = RunCommand("fc-match -f '%{file}' 'Liberation Sans'").output;
    // Declared before the face, so that it is destroyed after it.
    fontprogram::FontLibrary library;
    const auto face = fontprogram::FontFace::OpenFile(library, file, 0);
    std::u16string glyphs;
    // The loop over the literal also reaches its closing zero, which is not a character to look
    // up.
    for (char16_t c : u"Hi") {
        if (c == 0) break;
        for (const auto& map : face.GetCharMaps()) {
            // Only the first map of platform 3, Windows, is read; going on to a second one would
            // add each glyph again.
            if (map.platformId != 3) continue;
            for (const auto& [code, glyph] : map.pairs) {
                if (code == c) glyphs += static_cast<char16_t>(glyph);
            }
            break;
        }
    }
    // A font without such a map gives no glyphs, and the record built below would then test
    // nothing.
    ASSERT_EQ(glyphs.size(), 2u) << file;
    std::vector<uint8_t> record = Text(1, 100, 300, glyphs);
    // The options field is at byte 52 of the record, and the payload begins after the 8-byte
    // header, so it is byte 44 here. The flag makes the 16-bit units count as glyph numbers
    // instead of characters.
    record[52 - 8] = 0x10;  // ETO_GLYPH_INDEX
    EmfPageBuilder page(21000, 29700);
    page.Record(18, Ints({1})).Record(22, Ints({24})).Record(82, Font(5, -40, 0)).Record(37, Ints({5})).Record(84, record)
        .Record(14, Ints({0, 0, 20}));
    ASSERT_TRUE(Draw(page));
    const std::string text = RunCommand("pdftotext '" + m_pdf + "' -").output;
    // The record holds no letters, so they can be found only if the glyph numbers were mapped back
    // to text.
    EXPECT_NE(text.find("Hi"), std::string::npos) << text;
}

} // namespace

namespace {

// EMR_STRETCHDIBITS of a bitmap given as its header (with colour table or masks) and bits.
std::vector<uint8_t> StretchDIBitsRaw(int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t width, int32_t height,
                                      const std::vector<uint8_t>& header, const std::vector<uint8_t>& bits)
{
    const int32_t cbBmi = static_cast<int32_t>(header.size());
    // The header size is passed in as it is, because a colour table or channel masks may follow
    // the 40 fixed bytes. An indexed picture here has 40 + 16 = 56, so its pixels start at 136.
    std::vector<uint8_t> record = Ints({0, 0, 0, 0, x, y, 0, 0, width, height, 80, cbBmi, 80 + cbBmi,
                                        static_cast<int32_t>(bits.size()), 0, kSrcCopy, cx, cy});
    Append(record, header);
    Append(record, bits);
    return record;
}

TEST_F(EmfDrawingTest, BitmapsOfEveryDepthAndRunLengthEncoding)
{
    // Each picture is 4 x 2 pixels: red, green, blue, white on top, the reverse below.
    const std::vector<uint8_t> palette = Ints({0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF});
    auto header = [&](int bits, int compression, int colours) {
        // The height 2 is positive, so rows are stored from the bottom up and the lower one comes
        // first in the data below. One number holds the plane count 1 and, in its upper half, the
        // bits per pixel.
        std::vector<uint8_t> h = Ints({40, 4, 2, 1 | (bits << 16), compression, 0, 0, 0, colours, 0});
        return h;
    };
    std::vector<uint8_t> h8 = header(8, 0, 4), h4 = header(4, 0, 4), rle8 = header(8, 1, 4), rle4 = header(4, 2, 4);
    // The colour table has to follow the header directly; its length is the colour count, 4, given
    // there.
    for (auto* h : {&h8, &h4, &rle8, &rle4}) Append(*h, palette);
    // Compression 3 means that three masks for red, green and blue follow the header instead of a
    // colour table.
    std::vector<uint8_t> h32 = header(32, 3, 0);
    Append(h32, Ints({0xFF0000, 0xFF00, 0xFF}));
    EmfPageBuilder page(21000, 29700);
    // The same picture in six encodings. Rows are padded to 4 bytes, as in 0x32, 0x10, 0, 0 for
    // the colours 3, 2, 1, 0. The 16-bit pixels have 5 bits a channel, so 0x7C00 is red. In the
    // run-length forms a pair is a count and a colour, 0, 0 ends a row and 0, 1 the picture; 0, 4
    // announces four pixels given one by one.
    page.Record(81, StretchDIBitsRaw(100, 100, 40, 20, 4, 2, h8, {3, 2, 1, 0, 0, 1, 2, 3}))
        .Record(81, StretchDIBitsRaw(150, 100, 40, 20, 4, 2, h4, {0x32, 0x10, 0, 0, 0x01, 0x23, 0, 0}))
        .Record(81, StretchDIBitsRaw(200, 100, 40, 20, 4, 2, header(16, 0, 0),
                                     {0xFF, 0x7F, 0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C, 0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0x7F}))
        .Record(81, StretchDIBitsRaw(250, 100, 40, 20, 4, 2, h32,
                                     Ints({0xFFFFFF, 0xFF, 0xFF00, 0xFF0000, 0xFF0000, 0xFF00, 0xFF, 0xFFFFFF})))
        .Record(81, StretchDIBitsRaw(300, 100, 40, 20, 4, 2, rle8, {1, 3, 1, 2, 1, 1, 1, 0, 0, 0, 1, 0, 1, 1, 1, 2, 1, 3, 0, 1}))
        .Record(81, StretchDIBitsRaw(350, 100, 40, 20, 4, 2, rle4, {0, 4, 0x32, 0x10, 0, 0, 0, 4, 0x01, 0x23, 0, 1}))
        .Record(14, Ints({0, 0, 20}));
    ASSERT_TRUE(Draw(page));
    ASSERT_TRUE(Render());
    // Each source pixel is drawn 10 points wide and high, so the probes at 5, 15, 25 and 35 hit
    // the middle of one.
    for (int x0 : {100, 150, 200, 250, 300, 350}) {
        ExpectPixels({{x0 + 5, 105, "255 0 0"}, {x0 + 15, 105, "0 255 0"}, {x0 + 25, 105, "0 0 255"},
                      {x0 + 35, 105, "255 255 255"}, {x0 + 5, 115, "255 255 255"}, {x0 + 35, 115, "255 0 0"}});
    }
}

} // namespace
