// Paths filled with a tiling pattern. The output formats can repeat a picture over a
// shape, so such a shape carries the picture of one repetition of the pattern (drawn by
// the PDF library from the pattern itself) and the size of that repetition on the page;
// its fill colour becomes the picture's average colour, which is what formats without
// picture fills show. The picture starts at the shape's top-left corner, where the
// writers start laying it, so the repeats line up with the PDF's.
//
// A pattern whose repeats are turned against the page, or too fine or too large to lay
// as a picture, keeps only the average colour; one that cannot be drawn at all (it
// refers to itself, or is broken) keeps the light grey every pattern colour gets.

#include "engine/PDFDocument.h"

#include "engine/ClipStatistics.h"
#include "engine/ImageEncoding.h"
#include "foundation/Log.h"
#include "pdfmodel/objects/PDFShape.h"
#include "pdfmodel/objects/PDF_IMAGE_DATA.h"
#include "platform/imaging/CxImage.h"
#include "platform/pdfl/ASAtom.h"
#include "platform/pdfl/CosNumberArray.h"
#include "platform/pdfl/PDEColorSpace.h"
#include "platform/pdfl/PDEContent.h"
#include "platform/pdfl/PDPatternDraw.h"
#include "platform/pdfl/PdflError.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Pixels per point of a cell picture (144 dpi), and the largest side it gets: a larger
// cell is drawn at a lower resolution.
constexpr double kCellPixelsPerPoint = 2.0;
constexpr int kMaxCellPixels = 256;
// A picture shorter than this (points) on a side holds several repeats of the cell, at
// most kMaxRepeats a side; a finer pattern keeps its average colour.
constexpr double kMinPictureSide = 4.0;
constexpr int kMaxRepeats = 32;
// Cells larger than this (points, 50 inches) are no texture: average colour.
constexpr double kMaxCellSide = 3600.0;
// The average colour is taken from a drawing of this many pixels a side.
constexpr int kAverageCellPixels = 16;
// Pattern drawings per page at most; the fills after that keep the light grey.
constexpr int kMaxPatternDrawsPerPage = 64;
// Repeat vectors this close to an axis (sine of the angle) count as on it.
constexpr double kAxisTolerance = 1e-3;

using Matrix6 = std::array<double, 6>;

Matrix6 ToDoubles(const pdfl::ASFixedMatrix& m)
{
    return {pdfl::ASFixedToFloat(m.a), pdfl::ASFixedToFloat(m.b), pdfl::ASFixedToFloat(m.c),
            pdfl::ASFixedToFloat(m.d), pdfl::ASFixedToFloat(m.h), pdfl::ASFixedToFloat(m.v)};
}

// first, then second (row vectors, as PDF writes them).
Matrix6 Concat(const Matrix6& first, const Matrix6& second)
{
    return {first[0] * second[0] + first[1] * second[2],
            first[0] * second[1] + first[1] * second[3],
            first[2] * second[0] + first[3] * second[2],
            first[2] * second[1] + first[3] * second[3],
            first[4] * second[0] + first[5] * second[2] + second[4],
            first[4] * second[1] + first[5] * second[3] + second[5]};
}

bool AllFinite(const Matrix6& m)
{
    return std::all_of(m.begin(), m.end(), [](double v) { return std::isfinite(v); });
}

// Pixels of a picture side of `points` and its whole resolution (dots per inch): about
// kCellPixelsPerPoint pixels a point and at most kMaxCellPixels, with the resolution
// chosen so that pixels / resolution is closest to the side's length, since the picture
// is laid at its resolution and any error adds up from one repeat to the next.
int PicturePixels(double points, int& dpi)
{
    const double inches = points / 72.0;
    const int highest = std::max(1, static_cast<int>(std::min(kCellPixelsPerPoint * 72.0, kMaxCellPixels / inches)));
    double bestError = std::numeric_limits<double>::max();
    int bestPixels = 1;
    dpi = highest;
    for (int candidate = highest; candidate >= std::max(1, highest * 2 / 3); --candidate) {
        const double exact = inches * candidate;
        const int pixels = std::clamp(static_cast<int>(std::lround(exact)), 1, kMaxCellPixels);
        const double error = std::fabs(pixels / static_cast<double>(candidate) - inches) / inches;
        if (error < bestError - 1e-12) {
            bestError = error;
            bestPixels = pixels;
            dpi = candidate;
        }
    }
    return bestPixels;
}

// The bitmap as a 24-bit kit image and its average colour (0x00BBGGRR).
bool ToImage(const pdfl::PDPageBitmap& bitmap, imaging::CxImage& image, std::int32_t& average)
{
    if (!image.Create(bitmap.width, bitmap.height, 24))
        return false;
    std::uint64_t sum[3] = {0, 0, 0};
    for (int y = 0; y < bitmap.height; ++y) {
        const std::uint8_t* row = bitmap.pixels.data() + static_cast<std::size_t>(y) * bitmap.stride;
        for (int x = 0; x < bitmap.width; ++x) {
            const std::uint8_t* p = row + static_cast<std::size_t>(x) * 3;
            sum[0] += p[0];
            sum[1] += p[1];
            sum[2] += p[2];
            image.SetPixelColor(x, bitmap.height - 1 - y, imaging::RGBQUAD{p[2], p[1], p[0], 0});
        }
    }
    const std::uint64_t n = static_cast<std::uint64_t>(bitmap.width) * static_cast<std::uint64_t>(bitmap.height);
    average = imaging::MakeColor(static_cast<std::uint8_t>(sum[0] / n), static_cast<std::uint8_t>(sum[1] / n),
                                 static_cast<std::uint8_t>(sum[2] / n));
    return true;
}

} // namespace

bool PDFDocument::ReadTilingPatternFill(const pdfl::PDEPath& path, const pdfl::ASFixedMatrix& currentMatrix,
                                        PDFShape& shape)
{
    if (!path || !path->gstate || !shape.IsFilled())
        return false;
    const pdfl::PDEColorSpec& fill = path->gstate->fillColorSpec;
    if (!fill.space || pdfl::ASAtomGetString(pdfl::PDEColorSpaceGetName(fill.space)) != "Pattern" ||
        !fill.value.pattern)
        return false;
    const pdfl::CosObj pattern = pdfl::PDEPatternGetCosObj(fill.value.pattern);
    if (pdfl::CosObjGetType(pattern) != pdfl::CosStream)
        return false;
    const pdfl::CosObj dict = pdfl::CosStreamDict(pattern);
    const pdfl::CosObj patternType = pdfl::CosDictGetKeyString(dict, "PatternType");
    if (pdfl::CosObjGetType(patternType) != pdfl::CosInteger || pdfl::CosIntegerValue(patternType) != 1)
        return false;

    auto failed = [&](const char* why) {
        GetStatistics().Increment(kStatTilingPatternFailed);
        Log("[patterns] tiling pattern %d not drawn: %s", pdfl::CosObjGetID(pattern), why);
        return false;
    };
    if (m_patternDraws >= kMaxPatternDrawsPerPage)
        return failed("too many pattern fills on the page");

    const double xStep = pdfl::CosDictNumber(dict, "XStep", 0);
    const double yStep = pdfl::CosDictNumber(dict, "YStep", 0);
    if (!std::isfinite(xStep) || !std::isfinite(yStep) || xStep == 0 || yStep == 0)
        return failed("no repeat step");
    Matrix6 patternMatrix{1, 0, 0, 1, 0, 0};
    if (const auto m = pdfl::CosDictNumberArray(dict, "Matrix", 6); m && m->size() == 6)
        std::copy(m->begin(), m->end(), patternMatrix.begin());
    // Pattern space to the walk's space (points, y up).
    const Matrix6 toWalk = Concat(patternMatrix, ToDoubles(currentMatrix));
    if (!AllFinite(toWalk))
        return failed("unusable matrix");

    // The two repeat vectors on the page.
    const double ux = toWalk[0] * xStep, uy = toWalk[1] * xStep;
    const double vx = toWalk[2] * yStep, vy = toWalk[3] * yStep;
    const double uLength = std::hypot(ux, uy), vLength = std::hypot(vx, vy);
    if (!(uLength > 0) || !(vLength > 0) || !std::isfinite(uLength) || !std::isfinite(vLength))
        return failed("empty repeat");
    double cellWidth = 0, cellHeight = 0;
    if (std::fabs(uy) <= kAxisTolerance * uLength && std::fabs(vx) <= kAxisTolerance * vLength) {
        cellWidth = std::fabs(ux);
        cellHeight = std::fabs(vy);
    } else if (std::fabs(ux) <= kAxisTolerance * uLength && std::fabs(vy) <= kAxisTolerance * vLength) {
        cellWidth = std::fabs(vx);
        cellHeight = std::fabs(uy);
    }
    const int repeatsX = cellWidth > 0 ? static_cast<int>(std::ceil(kMinPictureSide / cellWidth)) : 0;
    const int repeatsY = cellHeight > 0 ? static_cast<int>(std::ceil(kMinPictureSide / cellHeight)) : 0;
    const bool tiled = cellWidth > 0 && cellHeight > 0 && cellWidth <= kMaxCellSide && cellHeight <= kMaxCellSide &&
                       repeatsX <= kMaxRepeats && repeatsY <= kMaxRepeats;

    pdfl::PDEColorSpace space = fill.space;
    const pdfl::CosObj spaceObject = pdfl::PDEColorSpaceGetCosObj(space);
    ++m_patternDraws;
    pdfl::PDPageBitmap bitmap;
    TwipsRect box{};
    int xDpi = 0, yDpi = 0;
    try {
        if (tiled) {
            const double pictureWidth = cellWidth * std::max(repeatsX, 1);
            const double pictureHeight = cellHeight * std::max(repeatsY, 1);
            const int width = PicturePixels(pictureWidth, xDpi);
            const int height = PicturePixels(pictureHeight, yDpi);
            // The shape's top-left corner in the walk's space starts the picture.
            double left = std::numeric_limits<double>::max(), top = std::numeric_limits<double>::lowest();
            for (const PATH_SEGMENT& segment : shape.Segments())
                for (int i = 0; i < segment.pointCount; ++i) {
                    left = std::min(left, pdfl::ASFixedToFloat(segment.pdfPoints[i].h));
                    top = std::max(top, pdfl::ASFixedToFloat(segment.pdfPoints[i].v));
                }
            if (left == std::numeric_limits<double>::max())
                left = top = 0;
            const double sx = width / pictureWidth, sy = height / pictureHeight;
            const Matrix6 toPixels{sx, 0, 0, -sy, -left * sx, top * sy};
            bitmap = pdfl::PDPatternDrawCell(pattern, spaceObject, fill.value.color, Concat(toWalk, toPixels), width,
                                             height);
            box.right = static_cast<std::int32_t>(std::lround(pictureWidth * 20 * m_pageScale));
            box.bottom = static_cast<std::int32_t>(std::lround(pictureHeight * 20 * m_pageScale));
        } else {
            // One repeat, upright, only for its colour.
            const double n = kAverageCellPixels;
            const Matrix6 cellToPixels{n / std::fabs(xStep), 0, 0, n / std::fabs(yStep), 0, 0};
            const Matrix6 flip{1, 0, 0, -1, 0, n};
            bitmap = pdfl::PDPatternDrawCell(pattern, spaceObject, fill.value.color,
                                             Concat(cellToPixels, flip), kAverageCellPixels, kAverageCellPixels);
        }
    } catch (const pdfl::PdflError& error) {
        return failed(error.what());
    }

    imaging::CxImage image;
    std::int32_t average = 0;
    if (!ToImage(bitmap, image, average))
        return failed("no memory for the picture");
    // The picture's resolution gives its size on the page: one repeat.
    image.SetXDPI(xDpi);
    image.SetYDPI(yDpi);
    shape.fillColor = average;
    if (!tiled || box.right < 1 || box.bottom < 1) {
        GetStatistics().Increment(kStatTilingPatternFlat);
        return true;
    }
    std::vector<std::uint8_t> png;
    image.SetCodecOption(RecordPngOptions(), imaging::kTypePng);
    if (!EncodeImage(image, kImagePng, png))
        return failed("picture not encoded");
    PDF_IMAGE_DATA* record = AddEncodedImageData(std::move(png), image.GetWidth(), image.GetHeight(), -1, false);
    if (record == nullptr)
        return failed("picture not kept");
    AddRefImageData(record);
    shape.SetFillImage(record);
    shape.fillTileWidth = box.right;
    shape.fillTileHeight = box.bottom;
    GetStatistics().Increment(kStatTilingPattern);
    return true;
}
