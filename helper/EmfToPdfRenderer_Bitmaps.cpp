// The EMF renderer's bitmaps: every blit record decoded into an image with its raster
// operation, mask, alpha or transparent colour; blits queued so that the strips of one
// picture become one image and a picture drawn as XOR, AND, XOR becomes one masked image;
// pattern brushes reduced to their average colour.

#include "helper/EmfToPdfRenderer.h"

#include "helper/HelperDebugLog.h"
#include "helper/EmfRecordFields.h"
#include "platform/imaging/CxImage.h"
#include "platform/pdfl/ASAtom.h"
#include "platform/pdfl/PDEColorSpace.h"
#include "platform/pdfl/PDEContentWrite.h"
#include "platform/pdfl/PdflError.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

using helper::EmfDcState;
using helper::EmfObject;
using helper::EmfPathSegment;
using helper::EmfTransform;
using helper::ReadI32;
using helper::ReadU16;
using helper::Inside;
using helper::ReadFloat;
using helper::ReadTransform;
using helper::ReadU32;

namespace {

// Record types PlayBitmapRecord acts on. All but the two brush records and EMR_PLGBLT also count
// as blits in IsBlit, which decides whether the queue may keep growing.
enum : uint32_t {
    EMR_BITBLT = 76, EMR_STRETCHBLT = 77, EMR_MASKBLT = 78, EMR_PLGBLT = 79, EMR_SETDIBITSTODEVICE = 80,
    EMR_STRETCHDIBITS = 81, EMR_CREATEMONOBRUSH = 93, EMR_CREATEDIBPATTERNBRUSHPT = 94, EMR_ALPHABLEND = 114,
    EMR_TRANSPARENTBLT = 116,
};
constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3;
// Besides being the plain copy, this is the operation given to joined and alpha-blended pictures:
// their masking already sits in the alpha channel, so DrawBlit must place them without any further
// colour keying or inversion.
constexpr uint32_t SRCCOPY = 0xCC0020;
// Largest side of a bitmap taken from a spool file, and the largest image made of blits.
constexpr int32_t kMaxBitmapSide = 1 << 16;
// One limit used three ways: for the colour bytes of a single decoded bitmap, for the total held
// in the blit queue, and for an image assembled from strips.
constexpr uint64_t kMaxBitmapBytes = pdfl::kMaxImageBytes;
// Pictures of fewer pixels are stored losslessly, larger ones as JPEG of this quality.
constexpr int64_t kLosslessPixels = 65536;
constexpr int kJpegQuality = 80;

// The raster operations (by the index byte of the ternary code) whose picture is drawn
// with its colours inverted.
constexpr std::array<uint8_t, 52> kInvertingRops = {
    0x01, 0x03, 0x06, 0x07, 0x08, 0x09, 0x0C, 0x0D, 0x0E, 0x11, 0x14, 0x15, 0x1F, 0x23, 0x31, 0x33, 0x39, 0x3B,
    0x3F, 0x41, 0x44, 0x45, 0x4F, 0x54, 0x57, 0x5D, 0x63, 0x69, 0x6F, 0x73, 0x77, 0x7D, 0x7F, 0x87, 0x8C, 0x8F,
    0x95, 0x99, 0x9C, 0x9F, 0xA9, 0xC3, 0xC4, 0xC6, 0xCE, 0xCF, 0xD5, 0xD7, 0xDC, 0xDD, 0xE1, 0xEF,
};

// Index bytes of the raster operations treated on their own.
constexpr uint8_t kRopBlackness = 0x00, kRopNotSrcErase = 0x11, kRopNotSrcCopy = 0x33, kRopSrcErase = 0x44,
                  kRopDstInvert = 0x55, kRopPatInvert = 0x5A, kRopSrcInvert = 0x66, kRopSrcAnd = 0x88,
                  kRopPatAnd = 0xA0, kRopNop = 0xAA, kRopMergePaint = 0xBB, kRopMergeCopy = 0xC0, kRopSrcCopy = 0xCC,
                  kRopSrcPaint = 0xEE, kRopPatCopy = 0xF0, kRopPatPaint = 0xFB, kRopWhiteness = 0xFF;

// Names only operations that can reach the default branch of DrawBlit. A null result makes the
// caller log the code in hexadecimal instead.
const char* RopName(uint8_t index)
{
    switch (index) {
    case kRopSrcAnd: return "SRCAND";
    case kRopSrcErase: return "SRCERASE";
    case kRopNotSrcErase: return "NOTSRCERASE";
    case kRopDstInvert: return "DSTINVERT";
    case kRopPatInvert: return "PATINVERT";
    case kRopSrcInvert: return "SRCINVERT";
    case kRopSrcPaint: return "SRCPAINT";
    case kRopMergePaint: return "MERGEPAINT";
    case kRopMergeCopy: return "MERGECOPY";
    case kRopPatPaint: return "PATPAINT";
    default: return nullptr;
    }
}

// Position of the lowest set bit and the width of a colour mask.
void MaskShape(uint32_t mask, int& shift, int& bits)
{
    // For example, 0x03E0 gives shift 5 and bits 5. An empty mask returns with both at zero before
    // the first loop, which would otherwise never meet a set bit.
    shift = 0;
    bits = 0;
    if (mask == 0) return;
    while (((mask >> shift) & 1) == 0) ++shift;
    while (shift + bits < 32 && ((mask >> (shift + bits)) & 1) != 0) ++bits;
}

// Scales a channel of any width to 0..255, so a full channel becomes 255. With mask 0x7C00 a
// stored 16 becomes 16 * 255 / 31 = 131. A missing mask gives 0.
uint8_t Channel(uint32_t pixel, uint32_t mask)
{
    int shift = 0, bits = 0;
    MaskShape(mask, shift, bits);
    if (bits == 0) return 0;
    const uint32_t value = (pixel & mask) >> shift;
    // A 32-bit mask gets its own case because shifting a 32-bit one by 32 is undefined.
    const uint32_t top = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    // The product is taken in 64 bits since a wide channel times 255 would overflow 32 bits.
    return static_cast<uint8_t>(static_cast<uint64_t>(value) * 255 / top);
}

// Palette indexes of a run-length encoded bitmap (4 or 8 bits), rows top first; pixels the
// runs skip keep index 0. The runs stop where the data ends.
std::vector<uint8_t> DecodeRle(std::span<const uint8_t> data, int32_t width, int32_t height, int bits)
{
    // Index 0 is also what remains when the data ends early, so a truncated bitmap still yields a
    // full-sized array.
    std::vector<uint8_t> indexes(static_cast<std::size_t>(width) * height, 0);
    int64_t x = 0, row = 0;  // row counted from the bottom
    // Writes one pixel and flips the bottom-up row to the top-first layout. Pixels beyond the
    // right edge are dropped, but x still advances, so an overlong run cannot spill into the next
    // row.
    auto put = [&](uint8_t index) {
        if (x < width && row < height) indexes[static_cast<std::size_t>((height - 1 - row) * width + x)] = index;
        ++x;
    };
    // Every command is at least two bytes, hence the test for at + 1. Leaving the loop once row
    // reaches height bounds the work however long the data is.
    std::size_t at = 0;
    while (at + 1 < data.size() && row < height) {
        const uint8_t count = data[at], value = data[at + 1];
        at += 2;
        // A repeated run. With 4 bits the value holds two indexes used in turn: count 5 with value
        // 0x12 gives 1, 2, 1, 2, 1.
        if (count > 0) {
            for (int i = 0; i < count; ++i) put(bits == 8 ? value : (i % 2 == 0 ? value >> 4 : value & 0x0F));
        } else if (value == 0) {
            // End of line: back to the left edge, one row up in the picture.
            x = 0, ++row;
        } else if (value == 1) {
            // End of bitmap; whatever follows is ignored.
            break;
        } else if (value == 2) {
            // A jump: the next two bytes move the position right and up without painting. Both are
            // unsigned, so row never goes back and cannot become negative.
            if (at + 1 >= data.size()) break;
            x += data[at], row += data[at + 1];
            at += 2;
        } else {
            // Values from 3 up announce that many literal pixels. At 4 bits, 5 pixels take (5 + 1)
            // / 2 = 3 bytes, and the rounding below then moves on by 4.
            const std::size_t bytes = bits == 8 ? value : (value + 1u) / 2;
            // Only the pixel bytes must be present. If the padding byte is missing after the last
            // run, the position passes the end and the loop stops.
            if (at + bytes > data.size()) break;
            for (int i = 0; i < value; ++i) {
                put(bits == 8 ? data[at + i] : (i % 2 == 0 ? data[at + i / 2] >> 4 : data[at + i / 2] & 0x0F));
            }
            at += (bytes + 1) / 2 * 2;  // runs of literal pixels end on a word boundary
        }
    }
    return indexes;
}

// A device-independent bitmap of a record (header at offBmi, pixels at offBits) in 24-bit
// colour, rows top first; the fourth byte of 32-bit pixels kept as alpha. False for a
// damaged, compressed or oversized bitmap. Every offset and size is checked against the
// record.
bool DecodeDib(std::span<const uint8_t> record, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits, uint32_t cbBits,
               EmfToPdfRenderer::Bitmap& out)
{
    // 40 bytes is the smallest header read here. Checking both ranges first lets the fixed header
    // reads and the later subspans go without checks of their own.
    if (cbBmi < 40 || !Inside(record, offBmi, cbBmi) || !Inside(record, offBits, cbBits)) return false;
    const auto bmi = record.subspan(offBmi, cbBmi);
    const uint32_t headerSize = ReadU32(bmi, 0);
    const int32_t width = ReadI32(bmi, 4);
    const int32_t rawHeight = ReadI32(bmi, 8);
    const uint16_t bitCount = ReadU16(bmi, 14);
    const uint32_t compression = ReadU32(bmi, 16);
    const uint32_t colorsUsed = ReadU32(bmi, 32);
    // The height is limited on both sides before it is negated, because negating INT32_MIN would
    // overflow. A negative height marks rows stored top first.
    if (headerSize < 40 || headerSize > cbBmi || width <= 0 || width > kMaxBitmapSide || rawHeight == 0 ||
        rawHeight < -kMaxBitmapSide || rawHeight > kMaxBitmapSide) {
        return false;
    }
    // Run-length data is accepted only at its matching depth, since DecodeRle takes the bit count
    // as the way to unpack the indexes.
    const bool rle = (compression == BI_RLE8 && bitCount == 8) || (compression == BI_RLE4 && bitCount == 4);
    if (!(compression == BI_RGB || rle || (compression == BI_BITFIELDS && (bitCount == 16 || bitCount == 32)))) {
        return false;
    }
    if (rle && rawHeight < 0) return false;  // run-length bitmaps are stored bottom up
    if (!(bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 || bitCount == 32)) {
        return false;
    }
    const int32_t height = rawHeight < 0 ? -rawHeight : rawHeight;
    // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 * 4 = 16
    // bytes. The arithmetic is 64-bit so that width times depth cannot wrap.
    const uint64_t stride = (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4;
    // This check covers every row pointer formed further down. Run-length data has no fixed row
    // size and is bounded inside DecodeRle instead.
    if (!rle && stride * static_cast<uint64_t>(height) > cbBits) return false;
    // Guards the allocation: run-length data can claim a huge picture with very few bytes. Up to
    // here `out` has not been touched, so a failed decode leaves the caller's bitmap as it was.
    if (static_cast<uint64_t>(width) * height * 3 > kMaxBitmapBytes) return false;
    // Colour masks of BI_BITFIELDS follow a 40-byte header (or lie inside a larger one).
    uint32_t redMask = 0x7C00, greenMask = 0x03E0, blueMask = 0x001F;
    // Default masks when the header brings none: five bits per channel at 16 bits, eight per
    // channel at 32.
    if (bitCount == 32) redMask = 0xFF0000, greenMask = 0xFF00, blueMask = 0xFF;
    std::size_t paletteAt = headerSize;
    if (compression == BI_BITFIELDS) {
        if (!Inside(bmi, 40, 12)) return false;
        redMask = ReadU32(bmi, 40);
        greenMask = ReadU32(bmi, 44);
        blueMask = ReadU32(bmi, 48);
        if (headerSize == 40) paletteAt = 52;
    }
    std::vector<std::array<uint8_t, 3>> palette;
    if (bitCount <= 8) {
        // The declared count is capped at what the depth can address, so 8 bits never give more
        // than 256 entries; zero means the full table.
        const uint32_t entries = colorsUsed ? std::min<uint32_t>(colorsUsed, 1u << bitCount) : 1u << bitCount;
        // Counts the whole four-byte entries that really lie in the header block, so a short
        // colour table gives a short palette rather than a read past its end.
        const uint64_t present = paletteAt < bmi.size() ? (bmi.size() - paletteAt) / 4 : 0;
        if (bitCount == 1 && colorsUsed == 0 && present < 2) {
            palette = {{0, 0, 0}, {255, 255, 255}};  // no colour table: black and white
        } else {
            for (uint32_t i = 0; i < std::min<uint64_t>(entries, present); ++i) {
                const std::size_t at = paletteAt + i * 4;
                // Entries are stored blue, green, red and a spare byte, and turned to red, green,
                // blue here.
                palette.push_back({bmi[at + 2], bmi[at + 1], bmi[at]});
            }
        }
    }
    const auto bits = record.subspan(offBits, cbBits);
    out.width = width;
    out.height = height;
    // Zero filling matters: pixels whose index lies beyond the palette are skipped below and stay
    // black.
    out.rgb.assign(static_cast<std::size_t>(width) * height * 3, 0);
    out.alpha.clear();
    // Many 32-bit bitmaps leave the fourth byte at zero throughout. Taken as alpha it would hide
    // the whole picture, so the channel is handed over only if some pixel has a non-zero value; an
    // empty alpha means opaque.
    bool anyAlpha = false;
    std::vector<uint8_t> alpha;
    if (bitCount == 32) alpha.assign(static_cast<std::size_t>(width) * height, 0);
    if (rle) {
        const std::vector<uint8_t> indexes = DecodeRle(bits, width, height, bitCount);
        for (std::size_t i = 0; i < indexes.size(); ++i) {
            if (indexes[i] < palette.size()) {
                std::copy(palette[indexes[i]].begin(), palette[indexes[i]].end(), out.rgb.begin() + static_cast<std::ptrdiff_t>(i * 3));
            }
        }
        return true;
    }
    for (int32_t row = 0; row < height; ++row) {
        // Maps the output row to the stored one: in a bottom-up bitmap 10 rows high, output row 0
        // is read from stored row 9.
        const int32_t stored = rawHeight < 0 ? row : height - 1 - row;
        const uint8_t* line = bits.data() + static_cast<std::size_t>(stored) * stride;
        uint8_t* target = out.rgb.data() + static_cast<std::size_t>(row) * width * 3;
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* px = target + static_cast<std::size_t>(x) * 3;
            if (bitCount == 24) {
                px[0] = line[x * 3 + 2], px[1] = line[x * 3 + 1], px[2] = line[x * 3];
            } else if (bitCount == 32) {
                const uint32_t v = ReadU32(std::span(line, stride), static_cast<std::size_t>(x) * 4);
                px[0] = Channel(v, redMask), px[1] = Channel(v, greenMask), px[2] = Channel(v, blueMask);
                // Alpha comes from the top eight bits whatever the colour masks are. Callers that
                // draw plain blits clear it again.
                const uint8_t a = static_cast<uint8_t>(v >> 24);
                alpha[static_cast<std::size_t>(row) * width + x] = a;
                anyAlpha = anyAlpha || a != 0;
            } else if (bitCount == 16) {
                const uint32_t v = ReadU16(std::span(line, stride), static_cast<std::size_t>(x) * 2);
                px[0] = Channel(v, redMask), px[1] = Channel(v, greenMask), px[2] = Channel(v, blueMask);
            } else {
                const uint64_t bit = static_cast<uint64_t>(x) * bitCount;
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 starts at bit 12:
                // byte 1, shift 8 - 4 - 4 = 0, the low half.
                const unsigned shift = 8 - bitCount - static_cast<unsigned>(bit % 8);
                const uint32_t index = (line[bit / 8] >> shift) & ((1u << bitCount) - 1);
                if (index < palette.size()) {
                    px[0] = palette[index][0], px[1] = palette[index][1], px[2] = palette[index][2];
                }
            }
        }
    }
    if (anyAlpha) out.alpha = std::move(alpha);
    return true;
}

// The raw bits of a 1-bit mask bitmap, one byte (0 or 1) per pixel, rows top first.
bool DecodeMaskBits(std::span<const uint8_t> record, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits, uint32_t cbBits,
                    int32_t& width, int32_t& height, std::vector<uint8_t>& bitsOut)
{
    if (cbBmi < 40 || !Inside(record, offBmi, cbBmi) || !Inside(record, offBits, cbBits)) return false;
    const auto bmi = record.subspan(offBmi, cbBmi);
    width = ReadI32(bmi, 4);
    const int32_t rawHeight = ReadI32(bmi, 8);
    // Same limits as DecodeDib, and again applied before the height is negated and the sizes are
    // multiplied.
    if (ReadU16(bmi, 14) != 1 || ReadU32(bmi, 16) != BI_RGB || width <= 0 || width > kMaxBitmapSide ||
        rawHeight == 0 || rawHeight < -kMaxBitmapSide || rawHeight > kMaxBitmapSide) {
        return false;
    }
    height = rawHeight < 0 ? -rawHeight : rawHeight;
    // One bit per pixel, padded to four bytes: 33 pixels need (33 + 31) / 32 * 4 = 8 bytes a row.
    const uint64_t stride = (static_cast<uint64_t>(width) + 31) / 32 * 4;
    if (stride * static_cast<uint64_t>(height) > cbBits) return false;
    bitsOut.assign(static_cast<std::size_t>(width) * height, 0);
    for (int32_t row = 0; row < height; ++row) {
        const int32_t stored = rawHeight < 0 ? row : height - 1 - row;
        const uint8_t* line = record.data() + offBits + static_cast<std::size_t>(stored) * stride;
        for (int32_t x = 0; x < width; ++x) {
            bitsOut[static_cast<std::size_t>(row) * width + x] = (line[x / 8] >> (7 - x % 8)) & 1;
        }
    }
    return true;
}

// Alpha counts too, so the queue limit follows what the pixel vectors really hold.
uint64_t BitmapBytes(const EmfToPdfRenderer::Bitmap& bitmap)
{
    return bitmap.rgb.size() + bitmap.alpha.size();
}

// Makes every pixel of the key colour transparent.
void ApplyKey(EmfToPdfRenderer::Bitmap& bitmap, uint32_t key)
{
    const std::size_t pixels = static_cast<std::size_t>(bitmap.width) * bitmap.height;
    // A bitmap without alpha starts fully opaque. Existing alpha is kept, and only the matching
    // pixels are set to zero.
    if (bitmap.alpha.empty()) bitmap.alpha.assign(pixels, 255);
    for (std::size_t i = 0; i < pixels; ++i) {
        const uint8_t* px = bitmap.rgb.data() + i * 3;
        if (px[0] == (key & 0xFF) && px[1] == ((key >> 8) & 0xFF) && px[2] == ((key >> 16) & 0xFF)) {
            bitmap.alpha[i] = 0;
        }
    }
}

// EMR_PLGBLT is left out on purpose of the queue: its parallelogram is drawn at once, so it must
// end a group of strips rather than extend it.
bool IsBlit(uint32_t type)
{
    return type == EMR_BITBLT || type == EMR_STRETCHBLT || type == EMR_MASKBLT || type == EMR_SETDIBITSTODEVICE ||
           type == EMR_STRETCHDIBITS || type == EMR_ALPHABLEND || type == EMR_TRANSPARENTBLT;
}

// Takes bits 16 to 23, so 0xCC0020 gives 0xCC. The top byte, which holds flags or the background
// operation of a MaskBlt, is cut off.
uint8_t RopIndex(uint32_t rop)
{
    return static_cast<uint8_t>(rop >> 16);
}

// Three blits of one rectangle, a picture XORed, a mask ANDed and the picture XORed again,
// are the picture drawn through the mask: one image whose soft mask comes from the mask
// (white leaves what is below, black shows the picture). False when the run is not such a
// triple; `drop` when the two pictures differ (what the triple draws cannot be told).
bool JoinMaskedTriple(std::vector<EmfToPdfRenderer::QueuedBlit>& run, bool& drop)
{
    drop = false;
    if (run.size() != 3 || RopIndex(run[0].rop) != kRopSrcInvert || RopIndex(run[1].rop) != kRopSrcAnd ||
        RopIndex(run[2].rop) != kRopSrcInvert) {
        return false;
    }
    const auto& first = run[0].bitmap;
    const auto& mask = run[1].bitmap;
    auto& third = run[2].bitmap;
    // Pictures that already carry alpha are refused, since the mask's alpha would overwrite
    // theirs. This also keeps the halves of a masked MaskBlt from being joined here.
    if (first.width == 0 || mask.width == 0 || third.width == 0 || !first.alpha.empty() || !third.alpha.empty()) {
        return false;
    }
    // Pixels are compared only for equal sizes. Returning true together with `drop` tells the
    // caller to discard all three blits.
    if (first.width == third.width && first.height == third.height && first.rgb != third.rgb) {
        drop = true;
        return true;
    }
    // The mask may be finer than the picture (printer drivers send it at four times the size):
    // each picture pixel takes the share of its block that is not white.
    const int32_t kx = std::max(1, mask.width / third.width), ky = std::max(1, mask.height / third.height);
    third.alpha.assign(static_cast<std::size_t>(third.width) * third.height, 0);
    for (int32_t y = 0; y < third.height; ++y) {
        for (int32_t x = 0; x < third.width; ++x) {
            int covered = 0, total = 0;
            for (int32_t by = 0; by < ky; ++by) {
                for (int32_t bx = 0; bx < kx; ++bx) {
                    const int32_t mx = x * kx + bx, my = y * ky + by;
                    // Picture pixels that no mask pixel reaches end with total 0 and become
                    // transparent, which also avoids a division by zero below.
                    if (mx >= mask.width || my >= mask.height) continue;
                    ++total;
                    if (mask.rgb[(static_cast<std::size_t>(my) * mask.width + mx) * 3] != 255) ++covered;
                }
            }
            // With 4 by 4 blocks and 4 of 16 mask pixels not white, alpha is 4 * 255 / 16 = 63,
            // which gives soft edges from a hard mask.
            third.alpha[static_cast<std::size_t>(y) * third.width + x] =
                static_cast<uint8_t>(total ? covered * 255 / total : 0);
        }
    }
    // The third blit is moved out before the run is cleared, because `third` refers to storage
    // inside the run. Its own destination and source rectangle are kept.
    EmfToPdfRenderer::QueuedBlit joined = std::move(run[2]);
    joined.rop = SRCCOPY;
    run.clear();
    run.push_back(std::move(joined));
    return true;
}

// Two blits of one rectangle, a mask ORed (white where the picture covers the page, black
// where the page shows, greys between) and the picture ANDed over it, are the picture with
// the mask as its alpha.
bool JoinMaskedPair(std::vector<EmfToPdfRenderer::QueuedBlit>& run)
{
    if (run.size() != 2 || RopIndex(run[0].rop) != kRopSrcPaint || RopIndex(run[1].rop) != kRopSrcAnd) return false;
    const auto& mask = run[0].bitmap;
    auto& picture = run[1].bitmap;
    // Mask and picture are matched pixel by pixel with no scaling, so both their sizes and their
    // source rectangles must agree. A picture with its own alpha is left alone.
    if (mask.width != picture.width || mask.height != picture.height || mask.width == 0 || !picture.alpha.empty() ||
        run[0].sourceX != run[1].sourceX || run[0].sourceY != run[1].sourceY ||
        run[0].sourceWidth != run[1].sourceWidth || run[0].sourceHeight != run[1].sourceHeight) {
        return false;
    }
    const std::size_t pixels = static_cast<std::size_t>(picture.width) * picture.height;
    picture.alpha.resize(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        const uint8_t* m = mask.rgb.data() + i * 3;
        // The weights add up to 100, so white gives exactly 255 and black 0, and a grey keeps its
        // value.
        picture.alpha[i] = static_cast<uint8_t>((m[0] * 30 + m[1] * 59 + m[2] * 11) / 100);
    }
    EmfToPdfRenderer::QueuedBlit joined = std::move(run[1]);
    joined.rop = SRCCOPY;
    run.clear();
    run.push_back(std::move(joined));
    return true;
}

} // namespace

// Blits wait here until FlushBitmapStrips joins and draws them. If the newcomer would break the
// byte limit, the queue is drawn first and the newcomer starts a new one, which keeps the drawing
// order.
void EmfToPdfRenderer::QueueBlit(QueuedBlit blit)
{
    const uint64_t bytes = BitmapBytes(blit.bitmap);
    if (m_blitBytes + bytes > kMaxBitmapBytes) {
        FlushBitmapStrips(0, {});  // memory stays bounded; the strips before stay apart
    }
    m_blitBytes += bytes;
    m_blits.push_back(std::move(blit));
}

// Does nothing while blits keep coming, so a group can build up; any other record type draws the
// queue. Type 0 is no blit and therefore forces the flush.
void EmfToPdfRenderer::FlushBitmapStrips(uint32_t type, std::span<const uint8_t>)
{
    if (IsBlit(type) || m_blits.empty()) {
        return;
    }
    // The queue is taken over and the counter reset before anything is drawn, so the members
    // already describe an empty queue while the blits are processed.
    std::vector<QueuedBlit> queue = std::move(m_blits);
    m_blits.clear();
    m_blitBytes = 0;
    // Runs of one destination rectangle: masked triples.
    std::vector<QueuedBlit> list;
    // Only neighbours with the same destination rectangle form a run, because joining across
    // another blit would change what covers what.
    for (std::size_t i = 0; i < queue.size();) {
        std::size_t end = i + 1;
        while (end < queue.size() && queue[end].destX == queue[i].destX && queue[end].destY == queue[i].destY &&
               queue[end].destWidth == queue[i].destWidth && queue[end].destHeight == queue[i].destHeight) {
            ++end;
        }
        std::vector<QueuedBlit> run(std::make_move_iterator(queue.begin() + i), std::make_move_iterator(queue.begin() + end));
        bool drop = false;
        // The pair is tried first. A joined pair leaves one blit, which the triple test then
        // rejects by its count; runs of four or more pass through both unchanged.
        JoinMaskedPair(run);
        if (JoinMaskedTriple(run, drop) && drop) {
            HelperDebugLog("masked picture dropped: its two halves differ\n");
            run.clear();
        }
        for (QueuedBlit& blit : run) list.push_back(std::move(blit));
        i = end;
    }
    // Strips of one picture, each below the previous one: one image.
    for (std::size_t i = 0; i < list.size(); ++i) {
        QueuedBlit& first = list[i];
        // Strips can be joined only if each uses its entire bitmap. A partial source rectangle
        // would bring unwanted rows into the combined picture.
        auto whole = [](const QueuedBlit& b) {
            return b.bitmap.width > 0 && b.sourceX == 0 && b.sourceY == 0 && b.sourceWidth == b.bitmap.width &&
                   b.sourceHeight == b.bitmap.height;
        };
        if (!whole(first)) continue;
        std::size_t end = i + 1;
        int64_t height = first.bitmap.height, destHeight = first.destHeight;
        uint64_t bytes = BitmapBytes(first.bitmap);
        while (end < list.size()) {
            const QueuedBlit& next = list[end];
            // The next strip must begin exactly where the ones collected so far end: strips 100
            // high at 0, 100 and 200 join into one of 300. Alpha must be present in both or
            // neither, or the joined alpha would no longer line up with the pixels.
            if (!whole(next) || next.bitmap.width != first.bitmap.width || next.destX != first.destX ||
                next.destWidth != first.destWidth || next.destY != first.destY + destHeight || next.rop != first.rop ||
                next.keyColour != first.keyColour || next.bitmap.alpha.empty() != first.bitmap.alpha.empty() ||
                bytes + BitmapBytes(next.bitmap) > kMaxBitmapBytes) {
                break;
            }
            height += next.bitmap.height;
            destHeight += next.destHeight;
            bytes += BitmapBytes(next.bitmap);
            ++end;
        }
        if (end == i + 1) continue;
        for (std::size_t k = i + 1; k < end; ++k) {
            Bitmap& strip = list[k].bitmap;
            // Rows are stored top first and without padding, so appending the bytes of the lower
            // strip is all it takes to extend the picture.
            first.bitmap.rgb.insert(first.bitmap.rgb.end(), strip.rgb.begin(), strip.rgb.end());
            first.bitmap.alpha.insert(first.bitmap.alpha.end(), strip.alpha.begin(), strip.alpha.end());
            strip = Bitmap();
            // The absorbed blits stay in the list so that the indexes hold; their operation index
            // 0xAA makes DrawBlit return at once.
            list[k].rop = 0xAA0029;  // nothing left to draw
        }
        first.bitmap.height = static_cast<int32_t>(height);
        first.sourceHeight = static_cast<int32_t>(height);
        first.destHeight = static_cast<int32_t>(destHeight);
        // The loop's own increment then moves to the first blit after the group.
        i = end - 1;
    }
    for (QueuedBlit& blit : list) {
        DrawBlit(blit);
    }
}

// Paints the destination rectangle as a path under a temporary state. A colour of 0xFFFFFFFF means
// the current brush, which cannot clash with a real colour because those leave the top byte zero.
void EmfToPdfRenderer::FillDestination(const QueuedBlit& blit, uint32_t brushColour)
{
    // The whole state is copied and put back at the end, so the changed pen and brush do not reach
    // later records.
    EmfDcState saved = State();
    EmfDcState& state = State();
    state.pen = {5, 0, 0};  // the null pen: the rectangle has no outline
    if (brushColour != 0xFFFFFFFFu) state.brush = {0, brushColour};
    const double left = blit.destX, top = blit.destY;
    const double right = left + blit.destWidth, bottom = top + blit.destHeight;
    Paint({{pdfl::kPDEMoveTo, {left, top}}, {pdfl::kPDELineTo, {right, top}}, {pdfl::kPDELineTo, {right, bottom}},
           {pdfl::kPDELineTo, {left, bottom}}, {pdfl::kPDEClosePath, {}}},
          true, false);
    State() = std::move(saved);
}

// Turns the raster operation into a fill, an image or nothing. Operations that read the page have
// no direct counterpart here: they are logged and then approximated or left out.
void EmfToPdfRenderer::DrawBlit(QueuedBlit& blit)
{
    const uint8_t index = RopIndex(blit.rop);
    const bool hasBitmap = blit.bitmap.width > 0;
    switch (index) {
    case kRopNop: return;
    case kRopSrcCopy:
    case kRopNotSrcCopy: break;
    case kRopPatCopy: FillDestination(blit, 0xFFFFFFFFu); return;
    case kRopBlackness: FillDestination(blit, 0); return;
    case kRopWhiteness: FillDestination(blit, 0x00FFFFFF); return;
    case kRopPatAnd: {
        const int32_t rop2 = State().rop2;
        State().rop2 = 9;  // R2_MASKPEN: a pattern brush lies over what is below
        // The fill's bounds are the blit's destination: a translucent fill is recognised
        // by them lying inside a PATINVERT pair's rectangle.
        const std::array<int32_t, 4> bounds = m_elementBounds;
        // The bounds are inclusive, so a start of 100 with size 50 ends at 149. The sum is made in
        // 64 bits and clamped, since both values come straight from the record.
        const auto end = [](int32_t start, int32_t size) {
            return static_cast<int32_t>(std::clamp<int64_t>(int64_t {start} + size - 1, INT32_MIN, INT32_MAX));
        };
        m_elementBounds = {blit.destX, blit.destY, end(blit.destX, blit.destWidth), end(blit.destY, blit.destHeight)};
        FillDestination(blit, 0xFFFFFFFFu);
        // Both the bounds and the mix mode are put back, as FillDestination restores only the
        // state it found, which already had the changed mode.
        m_elementBounds = bounds;
        State().rop2 = rop2;
        return;
    }
    default: {
        const char* prefix = (blit.rop & 0x40000000u) ? "CAPTUREBLT | " : "";
        const char* mirror = (blit.rop & 0x80000000u) ? "NOMIRRORBITMAP | " : "";
        if (const char* name = RopName(index)) {
            HelperDebugLog("dwRop not supported: %s%s%s\n", prefix, mirror, name);
        } else {
            HelperDebugLog("dwRop not supported: %s%s0x%08X\n", prefix, mirror, blit.rop & 0xFFFFFFu);
        }
        // These two use no source picture, so there is nothing to place.
        if (index == kRopDstInvert || index == kRopPatInvert) return;
        if (!hasBitmap) return;
        // What combines with the page is approximated by what it leaves unchanged: an AND
        // keeps the page under white pixels, an OR or XOR under black ones.
        if (index == kRopSrcAnd) ApplyKey(blit.bitmap, 0x00FFFFFF);
        if (index == kRopSrcPaint || index == kRopSrcInvert) ApplyKey(blit.bitmap, 0);
        break;
    }
    }
    if (!hasBitmap) return;
    // Applies to every operation that gets this far, so NOTSRCCOPY becomes an inverted copy.
    const bool invert = std::find(kInvertingRops.begin(), kInvertingRops.end(), index) != kInvertingRops.end();
    PlaceImage(blit, invert);
}

// Crops the bitmap to its source rectangle, works out where that part lies on the page and adds it
// as one image element. Problems are logged and the picture left out, so the rest of the page goes
// on.
void EmfToPdfRenderer::PlaceImage(const QueuedBlit& blit, bool invert)
{
    if (!m_content) return;
    const Bitmap& bitmap = blit.bitmap;
    // The source rectangle inside the bitmap; the destination shrinks with what lies outside.
    const int64_t sx0 = std::clamp<int64_t>(blit.sourceX, 0, bitmap.width);
    const int64_t sy0 = std::clamp<int64_t>(blit.sourceY, 0, bitmap.height);
    const int64_t sx1 = std::clamp<int64_t>(static_cast<int64_t>(blit.sourceX) + blit.sourceWidth, sx0, bitmap.width);
    const int64_t sy1 = std::clamp<int64_t>(static_cast<int64_t>(blit.sourceY) + blit.sourceHeight, sy0, bitmap.height);
    const int64_t width = sx1 - sx0, height = sy1 - sy0;
    if (width <= 0 || height <= 0 || blit.sourceWidth <= 0 || blit.sourceHeight <= 0) return;
    // Corners of the destination in logical units: top left, top right, bottom left.
    std::array<double, 6> corners = blit.corners;
    if (!blit.parallelogram) {
        // Shares of the source rectangle that survived the crop. With sourceX -10, sourceWidth 100
        // and a bitmap 50 wide they are 0.1 and 0.6; a destination 200 wide at 0 then runs from 20
        // to 120.
        const double fx0 = static_cast<double>(sx0 - blit.sourceX) / blit.sourceWidth;
        const double fx1 = static_cast<double>(sx1 - blit.sourceX) / blit.sourceWidth;
        const double fy0 = static_cast<double>(sy0 - blit.sourceY) / blit.sourceHeight;
        const double fy1 = static_cast<double>(sy1 - blit.sourceY) / blit.sourceHeight;
        // A negative destination size puts left beyond right, and the matrix then mirrors the
        // picture without a special case.
        const double left = blit.destX + blit.destWidth * fx0, right = blit.destX + blit.destWidth * fx1;
        const double top = blit.destY + blit.destHeight * fy0, bottom = blit.destY + blit.destHeight * fy1;
        corners = {left, top, right, top, left, bottom};
    }
    double tlx, tly, trx, try_, blx, bly;
    ToPoints(corners[0], corners[1], tlx, tly);
    ToPoints(corners[2], corners[3], trx, try_);
    ToPoints(corners[4], corners[5], blx, bly);
    // Corners that are not finite or far away are rejected before they are turned into fixed-point
    // numbers.
    for (double v : {tlx, tly, trx, try_, blx, bly}) {
        if (!std::isfinite(v) || std::fabs(v) > 30000) {
            HelperDebugLog("bitmap skipped: its place is not on any page\n");
            return;
        }
    }
    // The unit square's bottom edge is the image's last row: the bottom-left corner.
    pdfl::ASFixedMatrix placement;
    // The unit square's origin goes to the bottom left corner, (1, 0) adds the top edge's
    // direction and (0, 1) reaches the top left. Three corners are enough, so turned and sheared
    // pictures work as well.
    placement.a = pdfl::ASFloatToFixed(trx - tlx);
    placement.b = pdfl::ASFloatToFixed(try_ - tly);
    placement.c = pdfl::ASFloatToFixed(tlx - blx);
    placement.d = pdfl::ASFloatToFixed(tly - bly);
    placement.h = pdfl::ASFloatToFixed(blx);
    placement.v = pdfl::ASFloatToFixed(bly);
    std::vector<uint8_t> samples(static_cast<std::size_t>(width * height * 3));
    std::vector<uint8_t> mask;
    if (!bitmap.alpha.empty()) mask.resize(static_cast<std::size_t>(width * height));
    for (int64_t y = 0; y < height; ++y) {
        const std::size_t from = static_cast<std::size_t>(((sy0 + y) * bitmap.width + sx0) * 3);
        std::memcpy(samples.data() + y * width * 3, bitmap.rgb.data() + from, static_cast<std::size_t>(width * 3));
        if (!mask.empty()) {
            std::memcpy(mask.data() + y * width, bitmap.alpha.data() + (sy0 + y) * bitmap.width + sx0,
                        static_cast<std::size_t>(width));
        }
    }
    // Only the colours are inverted; the mask keeps its meaning.
    if (invert) {
        for (uint8_t& byte : samples) byte = static_cast<uint8_t>(~byte);
    }
    pdfl::PDEImageAttrs attrs;
    attrs.flags = pdfl::kPDEImageExternal;
    attrs.width = static_cast<int32_t>(width);
    attrs.height = static_cast<int32_t>(height);
    attrs.bitsPerComponent = 8;
    try {
        const auto rgb = pdfl::PDEColorSpaceCreateFromName(pdfl::ASAtomFromString("DeviceRGB"));
        pdfl::PDEImage image;
        // 255 by 256 pixels, 65280 in all, stay lossless, while 256 by 256 already go to JPEG.
        if (width * height < kLosslessPixels) {
            image = pdfl::PDEImageCreate(m_doc, attrs, placement, rgb, samples);
        } else {
            imaging::CxImage picture;
            std::vector<uint8_t> jpeg;
            if (!picture.Create(static_cast<int>(width), static_cast<int>(height), 24)) {
                HelperDebugLog("bitmap skipped: %s\n", picture.GetLastError().c_str());
                return;
            }
            for (int64_t y = 0; y < height; ++y) {
                // The kit keeps rows bottom first in blue, green, red order.
                uint8_t* row = picture.Row(static_cast<int>(height - 1 - y));
                const uint8_t* source = samples.data() + y * width * 3;
                for (int64_t x = 0; x < width; ++x) {
                    row[x * 3] = source[x * 3 + 2];
                    row[x * 3 + 1] = source[x * 3 + 1];
                    row[x * 3 + 2] = source[x * 3];
                }
            }
            if (!picture.Encode(jpeg, imaging::kTypeJpg, kJpegQuality)) {
                HelperDebugLog("bitmap skipped: %s\n", picture.GetLastError().c_str());
                return;
            }
            image = pdfl::PDEImageCreateEncoded(m_doc, attrs, placement, rgb, std::string(jpeg.begin(), jpeg.end()),
                                                pdfl::ASAtomFromString("DCTDecode"));
        }
        if (!mask.empty()) {
            // The mask has the picture's size and matrix, so both line up. It is stored from raw
            // samples even when the colours are JPEG, which keeps its edges exact.
            pdfl::PDEImageAttrs maskAttrs = attrs;
            const auto gray = pdfl::PDEColorSpaceCreateFromName(pdfl::ASAtomFromString("DeviceGray"));
            pdfl::PDEImageSetSMask(image, pdfl::PDEImageCreate(m_doc, maskAttrs, placement, gray, mask));
        }
        if (const pdfl::PDEClip clip = CurrentClip()) {
            pdfl::PDEElementSetClip(image, clip);
        }
        // Appending at the end means later calls paint over earlier ones, so the order of DrawBlit
        // calls is the stacking order.
        pdfl::PDEContentAddElem(*m_content, pdfl::kPDEAfterLast, image);
    } catch (const pdfl::PdflError& error) {
        HelperDebugLog("bitmap not placed: %s\n", error.what());
    }
}

// Returns false only for a record too short for its fixed fields. A blit with an unusable bitmap
// is logged, skipped and still returns true, and `handled` turns false for record types not dealt
// with here.
bool EmfToPdfRenderer::PlayBitmapRecord(uint32_t type, std::span<const uint8_t> record, bool& handled)
{
    handled = true;
    auto source = [&](std::size_t offBmi, Bitmap& bitmap) {
        // offBmi, cbBmi, offBits, cbBits; no header means a blit without a picture.
        const uint32_t cbBmi = ReadU32(record, offBmi + 4);
        // Succeeds with an empty bitmap, since a pure fill such as PATCOPY carries no picture.
        // Cases that do need one test the width afterwards.
        if (cbBmi == 0) return true;
        return DecodeDib(record, ReadU32(record, offBmi), cbBmi, ReadU32(record, offBmi + 8),
                         ReadU32(record, offBmi + 12), bitmap);
    };
    // Only scaling and shifting can be expressed as a source rectangle. The test also rejects
    // values that are not finite, so sourceRect can convert its results to integers.
    auto rotated = [](const EmfTransform& t) { return t.m12 != 0 || t.m21 != 0 || !std::isfinite(t.m11 + t.m22 + t.dx + t.dy); };
    auto sourceRect = [](QueuedBlit& blit, const EmfTransform& t, int32_t x, int32_t y, int32_t cx, int32_t cy) {
        // The source rectangle through the source transform (logical to source pixels).
        const double x0 = t.m11 * x + t.dx, y0 = t.m22 * y + t.dy;
        // The far corner is added in double, where origin plus size cannot overflow. With m11 = 2,
        // x = 10 and cx = 50 the rectangle starts at 20 and is 100 wide.
        const double x1 = t.m11 * (static_cast<double>(x) + cx) + t.dx, y1 = t.m22 * (static_cast<double>(y) + cy) + t.dy;
        auto round = [](double v) { return static_cast<int32_t>(std::clamp(std::trunc(v + 0.5), -2.0e9, 2.0e9)); };
        blit.sourceX = round(x0);
        blit.sourceY = round(y0);
        blit.sourceWidth = round(x1 - x0);
        blit.sourceHeight = round(y1 - y0);
    };
    auto destRect = [](QueuedBlit& blit, int32_t x, int32_t y, int32_t cx, int32_t cy) {
        blit.destX = x, blit.destY = y, blit.destWidth = cx, blit.destHeight = cy;
    };
    switch (type) {
    case EMR_BITBLT:
    case EMR_STRETCHBLT:
    case EMR_ALPHABLEND:
    case EMR_TRANSPARENTBLT: {
        // bounds, destination, rop (or blend function, or key colour), source origin, source
        // transform, background, usage, source bitmap; the stretching records end with the
        // source size.
        const bool stretching = type != EMR_BITBLT;
        if (!Inside(record, 0, stretching ? 108 : 100)) return false;
        QueuedBlit blit;
        destRect(blit, ReadI32(record, 24), ReadI32(record, 28), ReadI32(record, 32), ReadI32(record, 36));
        const uint32_t operation = ReadU32(record, 40);
        const EmfTransform xform = ReadTransform(record, 52);
        // Each such inversion with a plain solid brush flips the flag, so the first of a pair
        // opens it and the second closes it. The rectangle comes from the record's bounds, not
        // from its destination.
        if (type == EMR_BITBLT && operation == 0x005A0049u && State().brush.style == 0 && !State().brush.pattern) {
            m_patInvertActive = !m_patInvertActive;
            m_patInvertColour = State().brush.colour;
            m_patInvertRect = {ReadI32(record, 8), ReadI32(record, 12), ReadI32(record, 16), ReadI32(record, 20)};
        }
        if (!source(84, blit.bitmap)) {
            HelperDebugLog("EMF blit %u skipped: damaged or unsupported bitmap\n", type);
            return true;
        }
        if (rotated(xform)) {
            HelperDebugLog("EMF blit %u skipped: its source is turned or sheared\n", type);
            return true;
        }
        // A BitBlt does not scale and has no source size of its own, so the destination's size is
        // used.
        const int32_t cxSrc = stretching ? ReadI32(record, 100) : blit.destWidth;
        const int32_t cySrc = stretching ? ReadI32(record, 104) : blit.destHeight;
        sourceRect(blit, xform, ReadI32(record, 44), ReadI32(record, 48), cxSrc, cySrc);
        // For the other two types this field holds a blend function or a colour, not a raster
        // operation, so they are drawn as plain copies with alpha.
        blit.rop = type == EMR_BITBLT || type == EMR_STRETCHBLT ? operation : SRCCOPY;
        if (type == EMR_TRANSPARENTBLT && blit.bitmap.width > 0) {
            // Kept in the blit as well because strips are joined only when their key colours
            // agree.
            blit.keyColour = operation & 0x00FFFFFF;
            ApplyKey(blit.bitmap, operation & 0x00FFFFFF);
        }
        if (type == EMR_ALPHABLEND) {
            const uint8_t op = record[40], constant = record[42], format = record[43];
            // A zero constant makes the picture invisible, and other blend operations than 0 are
            // not drawn; both count as handled.
            if (op != 0 || constant == 0 || blit.bitmap.width == 0) return true;
            Bitmap& b = blit.bitmap;
            const std::size_t pixels = static_cast<std::size_t>(b.width) * b.height;
            if (format == 1 && !b.alpha.empty()) {
                // Per-pixel alpha; the colours were multiplied by it and are divided back.
                for (std::size_t i = 0; i < pixels; ++i) {
                    const uint8_t a = b.alpha[i];
                    if (a != 0 && a != 255) {
                        // The soft mask will apply alpha again, so the colours must be stored
                        // unmultiplied: 64 at alpha 128 becomes 64 * 255 / 128 = 127. The cap
                        // catches colours larger than their alpha.
                        for (int c = 0; c < 3; ++c) b.rgb[i * 3 + c] = static_cast<uint8_t>(std::min(255, b.rgb[i * 3 + c] * 255 / a));
                    }
                    // Both alphas combine: 128 with a constant of 128 gives 64.
                    b.alpha[i] = static_cast<uint8_t>(a * constant / 255);
                }
            } else if (constant != 255) {
                // One strength for the whole picture, replacing any fourth byte found while
                // decoding.
                b.alpha.assign(pixels, constant);
            } else {
                b.alpha.clear();
            }
        } else if (type != EMR_TRANSPARENTBLT) {
            blit.bitmap.alpha.clear();  // the fourth byte of a plain blit is not alpha
        }
        QueueBlit(std::move(blit));
        return true;
    }
    case EMR_STRETCHDIBITS:
    case EMR_SETDIBITSTODEVICE: {
        // bounds, destination origin, source rectangle, bitmap, usage, then the rop and the
        // destination size (stretching) or the scan lines (unscaled).
        if (!Inside(record, 0, 76)) return false;
        const bool stretching = type == EMR_STRETCHDIBITS;
        if (stretching && !Inside(record, 0, 80)) return false;
        QueuedBlit blit;
        if (!source(48, blit.bitmap) || blit.bitmap.width == 0) {
            HelperDebugLog("EMF blit %u skipped: damaged or unsupported bitmap\n", type);
            return true;
        }
        blit.bitmap.alpha.clear();
        // These records carry no source transform, so the rectangle is already in bitmap pixels.
        blit.sourceX = ReadI32(record, 32);
        blit.sourceY = ReadI32(record, 36);
        blit.sourceWidth = ReadI32(record, 40);
        blit.sourceHeight = ReadI32(record, 44);
        // SetDIBitsToDevice does not scale: its source size serves as the destination size too.
        destRect(blit, ReadI32(record, 24), ReadI32(record, 28), stretching ? ReadI32(record, 72) : blit.sourceWidth,
                 stretching ? ReadI32(record, 76) : blit.sourceHeight);
        blit.rop = stretching ? ReadU32(record, 68) : SRCCOPY;
        QueueBlit(std::move(blit));
        return true;
    }
    case EMR_MASKBLT:
    case EMR_PLGBLT: {
        const bool plg = type == EMR_PLGBLT;
        // The lengths cover the last mask field read below, at maskAt + 24: 112 + 28 = 140 and 100
        // + 28 = 128.
        if (!Inside(record, 0, plg ? 140 : 128)) return false;
        QueuedBlit blit;
        const std::size_t sourceAt = plg ? 96 : 84;
        const EmfTransform xform = ReadTransform(record, plg ? 64 : 52);
        if (!source(sourceAt, blit.bitmap) || blit.bitmap.width == 0 || rotated(xform)) {
            HelperDebugLog("EMF blit %u skipped: damaged, turned or unsupported bitmap\n", type);
            return true;
        }
        blit.bitmap.alpha.clear();
        int32_t cxSrc = 0, cySrc = 0;
        if (plg) {
            cxSrc = ReadI32(record, 56);
            cySrc = ReadI32(record, 60);
            sourceRect(blit, xform, ReadI32(record, 48), ReadI32(record, 52), cxSrc, cySrc);
            blit.parallelogram = true;
            // Three points in the order PlaceImage expects: top left, top right, bottom left. The
            // destination rectangle set next does not position the picture, because the corners
            // take precedence.
            for (int i = 0; i < 6; ++i) blit.corners[static_cast<std::size_t>(i)] = ReadI32(record, 24 + i * 4);
            destRect(blit, ReadI32(record, 24), ReadI32(record, 28), cxSrc, cySrc);
            blit.rop = SRCCOPY;
        } else {
            destRect(blit, ReadI32(record, 24), ReadI32(record, 28), ReadI32(record, 32), ReadI32(record, 36));
            // A MaskBlt has no source size either, so the destination's is taken through the
            // transform.
            sourceRect(blit, xform, ReadI32(record, 44), ReadI32(record, 48), blit.destWidth, blit.destHeight);
            blit.rop = ReadU32(record, 40);
        }
        // The mask: where its bit is set the foreground operation applies, elsewhere the
        // background one (the high byte of a MaskBlt's operation).
        const std::size_t maskAt = plg ? 112 : 100;
        const int32_t maskX = ReadI32(record, maskAt), maskY = ReadI32(record, maskAt + 4);
        const uint32_t cbMask = ReadU32(record, maskAt + 16);
        std::vector<uint8_t> bits;
        int32_t maskWidth = 0, maskHeight = 0;
        const bool masked = cbMask != 0;
        if (masked && !DecodeMaskBits(record, ReadU32(record, maskAt + 12), cbMask, ReadU32(record, maskAt + 20),
                                      ReadU32(record, maskAt + 24), maskWidth, maskHeight, bits)) {
            HelperDebugLog("EMF blit %u skipped: damaged mask\n", type);
            return true;
        }
        // Gives the bitmap an alpha that shows only the pixels belonging to one of the two
        // operations. Pixels outside the mask count as not set and so go to the background.
        auto samples = [&](bool foreground) {
            Bitmap& b = blit.bitmap;
            b.alpha.assign(static_cast<std::size_t>(b.width) * b.height, 0);
            for (int32_t y = 0; y < b.height; ++y) {
                for (int32_t x = 0; x < b.width; ++x) {
                    // The mask lines up with the source rectangle's corner.
                    const int64_t mx = static_cast<int64_t>(x) - blit.sourceX + maskX;
                    const int64_t my = static_cast<int64_t>(y) - blit.sourceY + maskY;
                    const bool set = mx >= 0 && my >= 0 && mx < maskWidth && my < maskHeight &&
                                     bits[static_cast<std::size_t>(my * maskWidth + mx)] != 0;
                    b.alpha[static_cast<std::size_t>(y) * b.width + x] = set == foreground ? 255 : 0;
                }
            }
        };
        if (plg) {
            if (masked) samples(true);
            // Earlier blits are drawn first, or they would end up on top of this one. Queuing it
            // instead would not do, as the joining code compares rectangles and knows nothing of
            // corners.
            FlushBitmapStrips(0, {});
            DrawBlit(blit);  // at once: the parallelogram is this record's own
            return true;
        }
        if (!masked) {
            QueueBlit(std::move(blit));
            return true;
        }
        QueuedBlit background = blit;
        // For 0xAACC0020 this yields 0xAA0000, the operation that leaves the page alone, and the
        // background part is then not queued at all.
        background.rop = (blit.rop >> 8) & 0xFF0000u;  // the background operation's index byte
        samples(true);
        // Removes the background byte, whose upper bits DrawBlit would otherwise log as flags.
        blit.rop &= 0xFFFFFFu;
        // The lambda always writes to blit.bitmap, so the background's copy is swapped in for its
        // turn and swapped back. The two alphas are complementary: each pixel is drawn by exactly
        // one of the blits.
        std::swap(background.bitmap, blit.bitmap);
        samples(false);
        std::swap(background.bitmap, blit.bitmap);
        if (RopIndex(background.rop) != kRopNop) QueueBlit(std::move(background));
        QueueBlit(std::move(blit));
        return true;
    }
    case EMR_CREATEMONOBRUSH:
    case EMR_CREATEDIBPATTERNBRUSHPT: {
        // object index, usage, bitmap
        if (!Inside(record, 0, 32)) return false;
        Bitmap pattern;
        // On failure the pattern keeps no pixels, so the averages below fall to 0 and the brush
        // becomes fully opaque black.
        if (!DecodeDib(record, ReadU32(record, 16), ReadU32(record, 20), ReadU32(record, 24), ReadU32(record, 28), pattern)) {
            HelperDebugLog("EMF pattern brush %u made solid black: damaged bitmap\n", ReadU32(record, 8));
        }
        // The pattern's average colour; its darkness is how much it covers when laid over.
        uint64_t sums[3] = {0, 0, 0};
        const std::size_t pixels = static_cast<std::size_t>(pattern.width) * pattern.height;
        for (std::size_t i = 0; i < pixels; ++i) {
            for (int c = 0; c < 3; ++c) sums[c] += pattern.rgb[i * 3 + c];
        }
        const uint32_t red = pixels ? static_cast<uint32_t>(sums[0] / pixels) : 0;
        const uint32_t green = pixels ? static_cast<uint32_t>(sums[1] / pixels) : 0;
        const uint32_t blue = pixels ? static_cast<uint32_t>(sums[2] / pixels) : 0;
        const uint32_t luminance = (30 * red + 59 * green + 11 * blue) / 100;
        EmfObject object;
        object.kind = EmfObject::Kind::Brush;
        object.brush.style = type == EMR_CREATEMONOBRUSH ? 9 : 6;
        object.brush.colour = red | green << 8 | blue << 16;
        object.brush.pattern = true;
        // A pattern that is half black and half white averages 127, giving an opacity of 128 /
        // 255, about 0.5. Pure white gives 0 and pure black 1.
        object.brush.opacity = (255.0 - luminance) / 255.0;
        // Stored under the index the record names, replacing any object that was there.
        m_objects[ReadU32(record, 8)] = object;
        return true;
    }
    default:
        handled = false;
        return true;
    }
}
