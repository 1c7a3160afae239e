// How a picture's record is chosen and shaped: the encoding (small sides uncompressed,
// PNG otherwise, GIF for MOBI, PNG again under transparency), the largest side kept, the
// transparent colour of a one-colour picture, the reductions of gray and black-and-white
// pictures, and how far the page pass enlarges small pictures.

#include "engine/PDFDocument.h"

#include "engine/ImageEncoding.h"
#include "engine/PdfLibrarySession.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFColorCollector.h"
#include "pdfmodel/objects/PDFImage.h"
#include "pdfmodel/objects/QuadGeometry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Stands for no transparent colour, both as the key handed in and as the key expected back; a
// masked picture has this key and is still transparent.
constexpr std::int32_t kNone = -1;

// Each kind but the last is painted pixel by pixel by Colour into a 24-bit DIB; kOneBitUniform
// takes its whole buffer from OneBitDib instead.
enum class Pixels { kColours, kOneColour, kNearlyOneColour, kGrays, kBlackWhite, kOneBitUniform };

// Stored blue, green, red of pixel (x, y) (y counted in stored rows).
void Colour(Pixels kind, int x, int y, std::uint8_t* p)
{
    // The cast keeps the sum modulo 256: pixel (10, 10) gives 370 + 110 + 100 = 580, stored as 68.
    const auto v = static_cast<std::uint8_t>(37 * x + 11 * y + x * y);
    switch (kind) {
    // Green is 80 above blue modulo 256, so the two never match: no pixel is gray, and none is
    // kRed, whose blue and green are both 0.
    case Pixels::kColours: p[0] = v, p[1] = static_cast<std::uint8_t>(v + 80), p[2] = static_cast<std::uint8_t>(3 * v); break;
    case Pixels::kOneColour: p[0] = 40, p[1] = 90, p[2] = 200; break;
    case Pixels::kNearlyOneColour: {
        // Pixels with an odd x + y hold (41, 91, 201) and the rest (40, 90, 200), so pixel (0, 0)
        // has exactly the colour of kOneColour.
        const std::uint8_t d = (x + y) % 2;  // channels one apart count as one colour
        p[0] = static_cast<std::uint8_t>(40 + d), p[1] = static_cast<std::uint8_t>(90 + d),
        p[2] = static_cast<std::uint8_t>(200 + d);
        break;
    }
    case Pixels::kGrays: p[0] = p[1] = p[2] = v; break;
    // Bit 0x40 of v decides: x = 1 in row 0 gives 37, black, and x = 2 gives 74, white, so both
    // values occur.
    case Pixels::kBlackWhite: p[0] = p[1] = p[2] = (v & 0x40) ? 255 : 0; break;
    case Pixels::kOneBitUniform: break;
    }
}

// A packed DIB of one bit a pixel, palette red (index 0) and white, every pixel index 0.
std::vector<std::uint8_t> OneBitDib(int width, int height)
{
    // DIB rows are padded to whole 32-bit words: 100 pixels need 13 bytes, and the stride is 131 /
    // 32 * 4 = 16.
    const int stride = (width + 31) / 32 * 4;
    // A 40-byte header, two 4-byte palette entries, then the rows: 48 + 1,600 bytes for 100 x 100.
    // The zero fill is what makes every pixel index 0 and marks the data uncompressed.
    std::vector<std::uint8_t> dib(40 + 8 + static_cast<std::size_t>(stride) * height, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(dib.data() + at, &v, 4); };
    put32(0, 40);
    put32(4, static_cast<std::uint32_t>(width));
    put32(8, static_cast<std::uint32_t>(height));
    // Planes and, below, bits per pixel are 16-bit little-endian fields; writing the low byte is
    // enough because the high one is already zero.
    dib[12] = 1;
    dib[14] = 1;
    put32(20, static_cast<std::uint32_t>(stride * height));
    put32(32, 2);
    // Palette entries are stored blue, green, red, reserved, so 0, 0, 255, 0 is red.
    const std::uint8_t palette[8] = {0, 0, 255, 0, 255, 255, 255, 0};
    std::memcpy(dib.data() + 40, palette, 8);
    return dib;
}

// Bits per pixel a PNG's header gives (depth times samples a pixel; one for a palette).
int PngBitsPerPixel(const std::vector<std::uint8_t>& png)
{
    // The signature takes 8 bytes, the IHDR length and type 8, width and height 8, which puts the
    // depth at byte 24 and the colour type at 25. Shorter data gives 0, a depth no case expects.
    if (png.size() < 26)
        return 0;
    const int depth = png[24];
    switch (png[25]) {
    case 0: case 3: return depth;  // gray, palette
    case 2: return 3 * depth;      // colour
    case 4: return 2 * depth;      // gray and alpha
    case 6: return 4 * depth;      // colour and alpha
    default: return 0;
    }
}

// The cases fill this by position, so a field added or moved here shifts the values of every row
// in the table.
struct RecordCase {
    const char* name;
    int width, height;
    Pixels pixels;
    // Must agree with the buffer that pixels selects: 1 goes with kOneBitUniform, 24 with the
    // kinds painted by Colour.
    int bitsKind;
    std::int32_t key;
    bool mask;
    bool forcePng;
    DocumentKind kind;
    // Expected:
    int format;
    int recordWidth, recordHeight;
    std::int32_t keyAfter;
    int transparency;
    // The colour of a picture found to be of one colour, else -1. It is reported even when the key
    // is dropped.
    std::int32_t uniform;
    // Set for black and white as well as for grays; bpp tells the two apart, 1 against 8.
    int gray;
    int bpp;  // of the record's bytes (alpha included)
};

// MakeColor takes red first while Colour stores blue first, so the stored bytes 40, 90, 200 are
// written here in reverse.
const std::int32_t kBlue200 = imaging::MakeColor(200, 90, 40);
const std::int32_t kRed = imaging::MakeColor(255, 0, 0);
const std::int32_t kOther = imaging::MakeColor(1, 2, 3);

class ImageRecordRulesTest : public ::testing::Test {
protected:
    // Built before each test body and destroyed after it, so it outlives the documents and images
    // the bodies create.
    PdfLibrarySession m_session;
};

TEST_F(ImageRecordRulesTest, RecordsAreEncodedAndReducedByTheirSizeTransparencyAndPixels)
{
    // The sizes sit on the limits: one side of 32 is enough to stay a bitmap, 33 on both is not.
    // The last two rows share their pixels and differ in the key alone, which decides between PNG
    // and bitmap.
    const RecordCase cases[] = {
        {"32 x 500 stays a bitmap", 32, 500, Pixels::kColours, 24, kNone, false, false, kDocumentDoc,
         kImageDib, 32, 500, kNone, 0, -1, 0, 24},
        {"500 x 32 stays a bitmap", 500, 32, Pixels::kColours, 24, kNone, false, false, kDocumentDoc,
         kImageDib, 500, 32, kNone, 0, -1, 0, 24},
        {"33 x 33 is a PNG", 33, 33, Pixels::kColours, 24, kNone, false, false, kDocumentDoc,
         kImagePng, 33, 33, kNone, 0, -1, 0, 24},
        {"33 x 33 is a GIF for MOBI", 33, 33, Pixels::kColours, 24, kNone, false, false, kDocumentMobi,
         kImageGif, 33, 33, kNone, 0, -1, 0, 8},
        {"forced PNG however small", 10, 10, Pixels::kColours, 24, kNone, false, true, kDocumentDoc,
         kImagePng, 10, 10, kNone, 0, -1, 0, 24},
        {"a transparent colour makes a small picture a PNG", 10, 10, Pixels::kColours, 24, kRed, false, false,
         kDocumentDoc, kImagePng, 10, 10, kRed, 1, -1, 0, 32},  // the transparent colour is written as alpha
        {"a transparent colour makes a GIF for MOBI", 10, 10, Pixels::kColours, 24, kRed, false, false,
         kDocumentMobi, kImageGif, 10, 10, kRed, 1, -1, 0, 8},
        {"a mask makes a small picture a PNG", 20, 20, Pixels::kColours, 24, kNone, true, false, kDocumentDoc,
         kImagePng, 20, 20, kNone, 1, -1, 0, 32},
        {"a wide picture keeps 65,535 pixels", 70000, 10, Pixels::kColours, 24, kNone, false, false, kDocumentDoc,
         kImageDib, 65535, 10, kNone, 0, -1, 0, 24},
        {"a high picture keeps 65,535 rows", 10, 70000, Pixels::kColours, 24, kNone, false, false, kDocumentDoc,
         kImageDib, 10, 65535, kNone, 0, -1, 0, 24},
        {"one colour equal to the key keeps it", 40, 40, Pixels::kOneColour, 24, kBlue200, false, false,
         kDocumentDoc, kImagePng, 40, 40, kBlue200, 1, kBlue200, 0, 32},  // the transparent colour is written as alpha
        {"one colour other than the key drops it", 40, 40, Pixels::kOneColour, 24, kOther, false, false,
         kDocumentDoc, kImagePng, 40, 40, kNone, 0, kBlue200, 0, 24},
        // Pixel (0, 0) is the colour the picture takes when its colours count as one.
        {"colours one apart are one colour", 40, 40, Pixels::kNearlyOneColour, 24, kOther, false, false,
         kDocumentDoc, kImagePng, 40, 40, kNone, 0, kBlue200, 0, 24},
        {"black and white becomes one bit", 40, 40, Pixels::kBlackWhite, 24, kNone, false, false, kDocumentDoc,
         kImagePng, 40, 40, kNone, 0, -1, 1, 1},
        {"grays become 8-bit gray", 40, 40, Pixels::kGrays, 24, kNone, false, false, kDocumentDoc,
         kImagePng, 40, 40, kNone, 0, -1, 1, 8},
        // The transparent colour chose PNG before it was found unused and dropped.
        {"a one-bit picture of one index", 100, 100, Pixels::kOneBitUniform, 1, kOther, false, false,
         kDocumentDoc, kImagePng, 100, 100, kNone, 0, kRed, 0, 1},
        {"a one-bit kind stays a bitmap", 100, 100, Pixels::kOneBitUniform, 1, kNone, false, false,
         kDocumentDoc, kImageDib, 100, 100, kNone, 0, kRed, 0, 1},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes;
        if (c.pixels == Pixels::kOneBitUniform) {
            bytes = OneBitDib(c.width, c.height);
        } else {
            PackedDib dib = AllocateDib(c.width, c.height, 24);
            // Stops the test before the loops write through Row into a buffer that was not
            // allocated.
            ASSERT_TRUE(dib.IsValid());
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x)
                    Colour(c.pixels, x, y, dib.Row(y) + 3 * x);
            bytes = std::move(dib.bytes);
        }
        std::vector<std::uint8_t> mask;
        if (c.mask) {
            mask.resize(static_cast<std::size_t>(c.width) * c.height);
            for (std::size_t i = 0; i < mask.size(); ++i)
                mask[i] = static_cast<std::uint8_t>(i % 3 == 0 ? 0 : 255);
        }
        // A new document for each case keeps records built for earlier cases out of the result.
        PDFDocument document;
        // The kind has to be set before the record is built, as it decides between PNG and GIF.
        document.SetKind(c.kind);
        const PDF_IMAGE_DATA* record =
            document.BuildImageData(-1, std::move(bytes), c.width, c.height, c.bitsKind, c.key, std::move(mask),
                                    c.mask ? c.width : 0, c.mask ? c.height : 0, c.forcePng, 96);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->format, c.format);
        EXPECT_EQ(record->width, c.recordWidth);
        EXPECT_EQ(record->height, c.recordHeight);
        // Cast to signed so that a record without a key compares equal to kNone.
        EXPECT_EQ(static_cast<std::int32_t>(record->keyColor), c.keyAfter);
        EXPECT_EQ(record->hasTransparency, c.transparency);
        EXPECT_EQ(record->uniformColor, c.uniform);
        EXPECT_EQ(record->isGray, c.gray);
        PDFImage image;
        // Both flags are raised in every case, so a false IsOpaque can come only from the record's
        // transparency.
        image.opaque = 1;
        image.opaqueContext = 1;
        image.SetImageData(const_cast<PDF_IMAGE_DATA*>(record));
        EXPECT_EQ(image.IsOpaque(), c.transparency == 0);
        imaging::CxImage decoded;
        // Decoding checks the bytes against the record's fields: a picture cut from 70,000 to
        // 65,535 pixels must have been cut in its data too.
        ASSERT_TRUE(DecodeImageData(*record, decoded));
        EXPECT_EQ(decoded.GetWidth(), c.recordWidth);
        EXPECT_EQ(decoded.GetHeight(), c.recordHeight);
        // The decoder widens a PNG's palette to colour: a PNG's depth is read from its header.
        EXPECT_EQ(record->format == kImagePng ? PngBitsPerPixel(record->Bytes()) : decoded.GetBpp(), c.bpp);
        if (c.mask) {
            EXPECT_TRUE(decoded.HasAlpha());
        }
    }
}

// The factor is shownPoints / pixels, held to 16; when the enlarged side would pass 2,048 the
// picture keeps its size instead of taking a smaller factor.
struct UpscaleCase {
    const char* name;
    int pixels;         // a square picture's side
    int shownPoints;    // its side on the page
    bool rendered;
    int expectedSide;   // the record's side after the pass
};

TEST_F(ImageRecordRulesTest, SmallPicturesAreEnlargedToAPixelPerPointWithinTheLimits)
{
    const UpscaleCase cases[] = {
        {"10 pixels shown 100 points: factor 10", 10, 100, false, 100},
        {"10 pixels shown 1,000 points: factor 16 at most", 10, 1000, false, 160},
        {"200 pixels needing factor 11 would pass 2,048: left", 200, 2200, false, 200},
        {"a drawn region is never enlarged", 10, 100, true, 10},
        {"a picture with a pixel a point already: left", 50, 50, false, 50},
    };
    for (const UpscaleCase& c : cases) {
        SCOPED_TRACE(c.name);
        PDFDocument document;
        document.SetKind(kDocumentDoc);
        PackedDib dib = AllocateDib(c.pixels, c.pixels, 24);
        for (int y = 0; y < c.pixels; ++y)
            for (int x = 0; x < c.pixels; ++x)
                Colour(Pixels::kColours, x, y, dib.Row(y) + 3 * x);
        PDF_IMAGE_DATA* record =
            document.BuildImageData(-1, std::move(dib.bytes), c.pixels, c.pixels, 24, kNone, {}, 0, 0, true, 96);
        ASSERT_NE(record, nullptr);
        auto image = std::make_unique<PDFImage>();
        // Kept because ownership moves to the page domain below, while the test still has to look
        // at the image after the pass.
        PDFImage* shown = image.get();
        image->SetImageData(record);
        image->rendered = c.rendered ? 1 : 0;
        // Matrix entries are 16.16 fixed point, so 100 points become 6,553,600; shownPoints must
        // stay below 32,768 to fit.
        image->matrix = pdfl::ASFixedMatrix{c.shownPoints << 16, 0, 0, c.shownPoints << 16, 0, 0};
        // The quad is in twips, 20 to a point: 100 points make a side of 2,000. Matrix and quad
        // have to describe the same size.
        const int side = c.shownPoints * 20;
        image->quad = Quad{TwipsPoint{0, side}, TwipsPoint{side, side}, TwipsPoint{side, 0}, TwipsPoint{0, 0}};
        image->UpdateBounds();
        ASSERT_TRUE(document.GetPageDomain().AddObject(std::move(image)));
        document.NormalizeImage();
        // The record is fetched again through the image, since the pass may give it another one;
        // the earlier pointer is not used past this point.
        const PDF_IMAGE_DATA* after = shown->GetImageData();
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(after->width, c.expectedSide);
        EXPECT_EQ(after->height, c.expectedSide);
        imaging::CxImage decoded;
        // Shows that the pixels themselves were enlarged, not just the width and height fields.
        ASSERT_TRUE(DecodeImageData(*after, decoded));
        EXPECT_EQ(decoded.GetWidth(), c.expectedSide);
    }
}

} // namespace
