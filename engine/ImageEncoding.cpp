/*
 * Carries pictures between the document's records and the imaging kit's bitmaps, in both
 * directions, through one mapping of format codes. Decoding takes the cheapest source at hand:
 * pixels still held for a PNG, then those of a deferred encoding, and the encoded bytes last.
 * Between decoding and encoding a caller may turn the bitmap upright, and a changed bitmap can be
 * wrapped in a new record. The functions share no state; those that can fail return a bool and
 * fill a reference argument.
 */
#include "engine/ImageEncoding.h"

#include <cstdlib>

using imaging::CxImage;
using imaging::RGBQUAD;

int ImageFormatToCxImageType(int format)
{
    switch (format) {
    case kImageDib: return imaging::kTypeBmp;
    case kImageJpeg: return imaging::kTypeJpg;
    case kImagePng: return imaging::kTypePng;
    case kImageGif: return imaging::kTypeGif;
    default: return imaging::kTypeUnknown;
    }
}

bool EncodeImage(const CxImage& image, int format, std::vector<std::uint8_t>& out)
{
    out.clear();
    if (format == kImageDib) {
        out = image.GetDib();
        return !out.empty();
    }
    const int type = ImageFormatToCxImageType(format);
    if (type == imaging::kTypeUnknown)
        return false;
    if (!image.Encode(out, type, 85)) {
        // A failed encoder may leave part of its output behind, and callers are promised an empty
        // vector on false.
        out.clear();
        return false;
    }
    out.shrink_to_fit();
    return !out.empty();
}

bool TurnUpright(CxImage& image, bool mirrored, int quarter)
{
    // The flip must come first: after a quarter turn it would mirror the picture along its other
    // axis.
    if (mirrored)
        image.Flip();
    switch (quarter) {
    case 0: return true;
    case 1: return image.RotateLeft();
    case 2: image.Rotate180(); return true;
    default: return image.RotateRight();
    }
}

bool DecodeImageData(const PDF_IMAGE_DATA& record, CxImage& image)
{
    if (record.pixels != nullptr && record.format == kImagePng) {
        // The pixels the PNG was made from, as its decoder gives them: a colour map's
        // indexes (a gray or black-and-white page) come back as 24-bit colour, and no
        // resolution or encoder option is read back.
        image = *record.pixels;
        image.SetXDPI(96);
        image.SetYDPI(96);
        for (const int type : {imaging::kTypeJpg, imaging::kTypePng, imaging::kTypeTif})
            image.SetCodecOption(0, type);
        return image.IncreaseBpp(24);
    }
    // A picture whose bytes wait to be encoded is made from what they would encode.
    if (record.DeferredPixels(image))
        return true;
    const std::vector<std::uint8_t>& bytes = record.Bytes();
    if (bytes.empty())
        return false;
    // The kit takes ownership of the buffer, so it is given a copy and the record keeps its bytes.
    if (record.format == kImageDib)
        return image.AdoptDib(std::vector<std::uint8_t>(bytes));
    const int type = ImageFormatToCxImageType(record.format);
    return type != imaging::kTypeUnknown && image.Decode(bytes, type);
}

int CountDistinctColors(const CxImage& image)
{
    if (!image.IsValid())
        return 0;
    // Holds the first colour seen of each group, and later ones are compared with that alone, so
    // the order matters: grays 10, 11, 12 count as 2, but 11, 10, 12 as 1.
    RGBQUAD colours[2];
    int count = 0;
    auto same = [](RGBQUAD a, RGBQUAD b) {
        return std::abs(a.red - b.red) <= 1 && std::abs(a.green - b.green) <= 1 && std::abs(a.blue - b.blue) <= 1;
    };
    // A pixel equal to the one before it is known already, so runs of one colour are
    // skipped without the nearness test (a rendered page is mostly such runs).
    RGBQUAD previous{};
    bool havePrevious = false;
    const bool direct = image.GetBpp() == 24;
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = image.Row(y);
        for (int x = 0; x < width; ++x) {
            if (direct && havePrevious) {
                // Stored pixels are in blue, green, red order.
                const std::uint8_t* p = row + 3 * static_cast<std::size_t>(x);
                while (x < width && p[0] == previous.blue && p[1] == previous.green && p[2] == previous.red) {
                    ++x;
                    p += 3;
                }
                // The run reached the end of the row, and the read below would be of a pixel
                // beyond it.
                if (x == width)
                    break;
            }
            const RGBQUAD c = direct ? RGBQUAD{row[3 * x], row[3 * x + 1], row[3 * x + 2], 0} : image.GetPixelColor(x, y);
            if (havePrevious && c == previous)
                continue;
            bool known = false;
            for (int i = 0; i < count && !known; ++i)
                known = same(colours[i], c);
            if (!known) {
                // A third colour settles the answer, so the rest of the image is not scanned.
                if (count == 2)
                    return -1;
                colours[count++] = c;
            }
            // Updated for known colours too, so that a run of a near shade is skipped as quickly
            // as one of a held colour.
            previous = c;
            havePrevious = true;
        }
    }
    return count;
}

std::int32_t SwapRedBlue(std::int32_t color)
{
    // Worked on unsigned so that the shifts are plain bit moves. 0x00112233 becomes 0x00332211,
    // the top byte stays in place, and -1 remains -1.
    const auto c = static_cast<std::uint32_t>(color);
    return static_cast<std::int32_t>((c & 0xFF00FF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16));
}

std::unique_ptr<PDF_IMAGE_DATA> ReworkedImageData(const PDF_IMAGE_DATA& record, std::vector<std::uint8_t>&& bytes,
                                                  const CxImage& bitmap)
{
    auto copy = std::make_unique<PDF_IMAGE_DATA>(record);
    copy->objectKey = -1;
    copy->useCount = 0;
    // The held pixels belong to the old bytes; left in place, they would be what DecodeImageData
    // returns for a PNG record instead of the new picture.
    copy->pixels.reset();
    copy->SetBytes(std::move(bytes));
    // The size comes from the bitmap, since a crop or turn may have changed it from the copied
    // record's.
    copy->width = bitmap.GetWidth();
    copy->height = bitmap.GetHeight();
    return copy;
}
