// Pictures of the HTML export: each image record written once as a file beside the
// page, upright, cropped to the page, and placed by an IMG element.

#include "engine/PDFDocument.h"

#include "engine/ImageEncoding.h"
#include "foundation/Log.h"
#include "foundation/TextConversions.h"
#include "pdfmodel/objects/PDFImage.h"
#include "writers/html/HTMLWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr int kDegree = 0x10000;  // 16.16 degrees

// The coordinates are widened to double before subtracting, so far-apart corners cannot overflow
// an int.
double Distance(TwipsPoint a, TwipsPoint b) { return std::hypot(double(a.x) - b.x, double(a.y) - b.y); }

// Keeps columns left..right-1 and rows top..bottom-1, counted from the top-left.
bool CropBitmap(imaging::CxImage& image, int left, int top, int right, int bottom)
{
    const int width = right - left;
    const int height = bottom - top;
    // The row copies below address memory straight from these bounds, so an empty rectangle or one
    // reaching past the bitmap is refused first.
    if (width <= 0 || height <= 0 || left < 0 || top < 0 || right > image.GetWidth() || bottom > image.GetHeight())
        return false;
    // The copy counts three bytes a pixel, so a palette image is widened first. This changes the
    // caller's image even when a later step fails.
    if (image.GetBpp() < 24 && !image.IncreaseBpp(24))
        return false;
    imaging::CxImage cropped;
    if (!cropped.Create(width, height, 24))
        return false;
    // Rows are stored bottom-up.
    for (int row = 0; row < height; ++row)
        std::memcpy(cropped.Row(height - 1 - row), image.Row(image.GetHeight() - 1 - (top + row)) + left * 3,
                    static_cast<std::size_t>(width) * 3);
    // Alpha is kept apart from the colour rows and needs its own copy, with the same bottom-up
    // mapping: with an image 100 high, top 10 and a crop 20 high, row 0 goes from stored row 89 to
    // stored row 19.
    if (image.HasAlpha()) {
        cropped.AlphaCreate();
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                cropped.AlphaSet(column, height - 1 - row,
                                 image.AlphaGet(left + column, image.GetHeight() - 1 - (top + row)));
    }
    cropped.SetTransColor(image.GetTransColor());
    image = std::move(cropped);
    return true;
}

} // namespace

bool PDFDocument::WriteImageFile(const std::u16string& path, const std::uint8_t* bytes, std::size_t count)
{
    std::FILE* file = std::fopen(Utf16ToUtf8(path).c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(bytes, 1, count, file) == count;
    // The file is closed first, even after a short write. Buffered bytes may only reach the disk
    // at the close, so its result counts as well.
    return std::fclose(file) == 0 && written;
}

void PDFDocument::WriteHtmlImage(HTMLWriter& writer, PDFImage& image, const std::u16string& folder, int pageWidth,
                                 int pageHeight)
{
    PDF_IMAGE_DATA* record = image.GetImageData();
    if (record == nullptr || record->Bytes().empty())
        return;
    int angle = 0;
    int mirrored = 0;
    GetQuadGeometry(&image.matrix, &angle, nullptr, nullptr, &mirrored);
    // Rounds to the nearest quarter: 100 degrees gives 145 / 90 = 1, and 350 degrees gives 395 /
    // 90 = 4, which wraps to 0.
    const int quarter = (angle + 45 * kDegree) / (90 * kDegree) % 4;
    // Only an exact multiple of 90 degrees has its pixels turned or cropped; a slightly tilted
    // picture is placed by its centre and side lengths alone.
    const bool exactQuarter = angle % (90 * kDegree) == 0;
    const bool sideways = (angle > 45 * kDegree && angle < 135 * kDegree) ||
                          (angle > 225 * kDegree && angle < 315 * kDegree);
    const Quad& q = image.quad;
    const double across = Distance(q[0], q[1]);
    const double along = Distance(q[0], q[3]);
    // Besides dropping degenerate pictures, this keeps the rounded box at least 1 wide and high,
    // so the divisions by its size below cannot be by zero.
    if (across < 1 || along < 1)
        return;
    const double centreX = (double(q[0].x) + q[1].x + q[2].x + q[3].x) / 4;
    const double centreY = (double(q[0].y) + q[1].y + q[2].y + q[3].y) / 4;
    // On a sideways picture the edge from corner 0 to corner 1 runs down the page: across 2000 and
    // along 1000 at 90 degrees make a box 1000 wide and 2000 high.
    const double boxWidth = sideways ? along : across;
    const double boxHeight = sideways ? across : along;
    int left = static_cast<int>(std::lround(centreX - boxWidth / 2));
    int top = static_cast<int>(std::lround(centreY - boxHeight / 2));
    // Added to the rounded left edge, so the width does not vary with where the picture lies.
    int right = left + static_cast<int>(std::lround(boxWidth));
    int bottom = top + static_cast<int>(std::lround(boxHeight));

    // A DIB is written as PNG; everything else keeps its own encoding.
    const int format = record->format == kImageDib ? kImagePng : record->format;
    const std::string name = ImageFileName(record, format, "");
    if (name.empty())
        return;
    int pixelWidth = sideways ? record->height : record->width;
    int pixelHeight = sideways ? record->width : record->height;
    const bool turn = exactQuarter && quarter != 0;
    const bool outside = left < 0 || top < 0 || right > pageWidth || bottom > pageHeight;
    // A box wholly off the page is not cropped, as no pixels would remain.
    const bool crop = exactQuarter && outside && right > 0 && bottom > 0 && left < pageWidth && top < pageHeight;
    if (!record->fileWritten) {
        std::vector<std::uint8_t> reencoded;
        const std::vector<std::uint8_t>* bytes = &record->Bytes();
        // When the pixels can stay as they are, the record's own bytes are written and a JPEG
        // loses nothing to a second compression.
        if (mirrored || turn || crop || record->format == kImageDib) {
            imaging::CxImage bitmap;
            bool ok = DecodeImageData(*record, bitmap);
            if (ok)
                ok = TurnUpright(bitmap, mirrored, turn ? quarter : 0);
            // Cropping follows the turn, because the cuts are measured along the page's axes. With
            // left -100, right 400 and 1000 pixels across, cutLeft is 1000 * 100 / 500 = 200.
            if (ok && crop) {
                // Pixels cut in proportion to the part of the box outside the page.
                const double w = bitmap.GetWidth();
                const double h = bitmap.GetHeight();
                const int cutLeft = left < 0 ? static_cast<int>(w * -left / (right - left)) : 0;
                const int cutTop = top < 0 ? static_cast<int>(h * -top / (bottom - top)) : 0;
                const int cutRight = right > pageWidth ? static_cast<int>(w * (right - pageWidth) / (right - left)) : 0;
                const int cutBottom =
                    bottom > pageHeight ? static_cast<int>(h * (bottom - pageHeight) / (bottom - top)) : 0;
                ok = CropBitmap(bitmap, cutLeft, cutTop, bitmap.GetWidth() - cutRight, bitmap.GetHeight() - cutBottom);
            }
            // If any step failed, bytes still points at the record's own data, which is written
            // unchanged. A DIB has no such fallback, since its file is named and typed as PNG.
            if (ok && EncodeImage(bitmap, format, reencoded)) {
                bytes = &reencoded;
                pixelWidth = bitmap.GetWidth();
                pixelHeight = bitmap.GetHeight();
            } else if (record->format == kImageDib) {
                Log("[convert] a picture could not be made into a file, left out of the page");
                return;
            }
        }
        if (!WriteImageFile(folder + Utf8ToUtf16(name), bytes->data(), bytes->size())) {
            Log("[convert] the picture file %s could not be written, left out of the page", name.c_str());
            return;
        }
        // Set only after a successful write, so a failed one is tried again at the picture's next
        // placement.
        record->fileWritten = 1;
    }
    // Clips the box to match the cut pixels: -100..400 becomes 0..400. It stands outside the
    // writing branch, so a placement that finds the file already written is clipped too.
    if (crop) {
        left = std::max(left, 0);
        top = std::max(top, 0);
        right = std::min(right, pageWidth);
        bottom = std::min(bottom, pageHeight);
    }
    // The offset is added last because the crop tests above compare with the page's own bounds.
    writer.WriteImage(left, top + m_htmlVerticalOffset, right - left, bottom - top, pixelWidth, pixelHeight, name);
}
