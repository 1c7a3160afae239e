// Page drawing and the image exports: pages into packed DIBs through the library's
// page drawing, and selected pages written as JPEG, TIFF (one file per page or one
// multi-page file), PNG, BMP or GIF files.

#include "engine/PDFDocument.h"

#include "foundation/Log.h"
#include "foundation/TextConversions.h"
#include "pdfmodel/objects/PDFColorCollector.h"
#include "platform/imaging/CxImage.h"
#include "platform/pdfl/ASAtom.h"
#include "platform/pdfl/PDPageDraw.h"
#include "platform/pdfl/PdflError.h"
#include "writers/OutputFile.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <utility>

namespace {

constexpr std::int64_t kOcrPixelLimit = 25'000'000;
constexpr std::array kLadderDpi{300, 200, 150, 96, 72};
constexpr int kMaxInches = 22;  // larger pictures get a resolution that keeps them at this size

struct ImageTypeInfo {
    const char16_t* extension;
    int kitType;
};
constexpr std::array<ImageTypeInfo, 5> kImageTypes{{
    {u".jpg", imaging::kTypeJpg},
    {u".tif", imaging::kTypeTif},
    {u".png", imaging::kTypePng},
    {u".bmp", imaging::kTypeBmp},
    {u".gif", imaging::kTypeGif},
}};

int DibWidth(const PackedDib& dib)
{
    return dib.IsValid() ? static_cast<int>(dib.bytes[4] | dib.bytes[5] << 8 | dib.bytes[6] << 16 | dib.bytes[7] << 24)
                         : 0;
}

int DibHeight(const PackedDib& dib)
{
    return dib.IsValid()
               ? static_cast<int>(dib.bytes[8] | dib.bytes[9] << 8 | dib.bytes[10] << 16 | dib.bytes[11] << 24)
               : 0;
}

// The kit's JPEG options from the export's options word.
std::uint32_t JpegKitOptions(std::uint32_t options)
{
    std::uint32_t kit = 0;
    if (options & 0x10)
        kit |= imaging::kJpegNoSubsampling;
    if (options & 0x20)
        kit |= imaging::kJpegOptimize;
    if (options & 0x40)
        kit |= imaging::kJpegGrayScale;
    if (options & 0x80)
        kit |= imaging::kJpegProgressive;
    return kit;
}

std::uint32_t TiffCompression(std::uint32_t options)
{
    if (options == 0)
        return imaging::kTiffCompressionNone;
    if (options == 1)
        return imaging::kTiffCompressionCcittG4;
    return imaging::kTiffCompressionLzw;
}

bool WriteWholeFile(const std::u16string& path, std::span<const std::uint8_t> bytes)
{
    std::optional<OutputFile> file = OutputFile::Create(std::filesystem::path(Utf16ToUtf8(path)));
    if (!file)
        return false;
    file->Write(bytes);
    return file->Commit();
}

} // namespace

PackedDib PDFDocument::RenderPageToBitmap(const pdfl::PDDoc& doc, int pageIndex, const pdfl::ASFixedMatrix* extra,
                                          int dpi, bool smoothing, bool gray, std::int64_t pixelLimit)
{
    if (!doc || pageIndex < 0 || dpi <= 0)
        return {};
    pdfl::PDPage page;
    try {
        page = pdfl::PDDocAcquirePage(doc, pageIndex);
        const pdfl::ASFixedRect crop = pdfl::PDPageGetCropBox(page);
        // dpi / 72 in 16.16, truncated.
        const pdfl::ASFixed scale = static_cast<pdfl::ASFixed>((static_cast<std::int64_t>(dpi) << 16) / 72);
        pdfl::ASFixedMatrix matrix =
            pdfl::ASFixedMatrixConcat(pdfl::ASFixedMatrix{scale, 0, 0, scale, 0, 0}, pdfl::PDPageGetFlippedMatrix(page));
        if (extra)
            matrix = pdfl::ASFixedMatrixConcat(*extra, matrix);
        pdfl::ASFixedRect dest = pdfl::ASFixedMatrixTransformRect(matrix, crop);
        // Whole pixels: the edges are rounded (truncating would lose the last column and
        // row whenever the 16.16 scale falls a little short, 849 x 1099 for a letter page
        // at 100 dpi).
        const auto whole = [](pdfl::ASFixed v) { return pdfl::ASInt32ToFixed(pdfl::ASFixedRoundToInt32(v)); };
        dest = {whole(dest.left), whole(dest.top), whole(dest.right), whole(dest.bottom)};
        const int width = pdfl::ASFixedTruncToInt32(dest.right) - pdfl::ASFixedTruncToInt32(dest.left);
        const int height = pdfl::ASFixedTruncToInt32(dest.top) - pdfl::ASFixedTruncToInt32(dest.bottom);
        if (width < 1 || height < 1) {
            pdfl::PDPageRelease(page);
            return {};
        }
        const pdfl::ASAtom space = pdfl::ASAtomFromString(gray ? "DeviceGray" : "DeviceRGB");
        const std::size_t size = pdfl::PDPageDrawContentsToMemory(page, pdfl::kPDPageDoLazyErase, matrix, nullptr, 0,
                                                                  space, 8, dest, nullptr, 0);
        if (pixelLimit > 0 && static_cast<std::int64_t>(width) * height > pixelLimit) {
            pdfl::PDPageRelease(page);
            return {};
        }
        PackedDib dib = AllocateDib(width, height, gray ? 8 : 24);
        if (!dib.IsValid() || static_cast<std::size_t>(dib.stride) * static_cast<std::size_t>(height) < size) {
            pdfl::PDPageRelease(page);
            return {};
        }
        std::uint8_t* pixels = dib.Row(0);
        std::fill(pixels, pixels + size, std::uint8_t{0xFF});
        pdfl::PDPageDrawContentsToMemory(page, pdfl::kPDPageDoLazyErase | pdfl::kPDPageUseAnnotFaces, matrix,
                                         nullptr, smoothing ? pdfl::kPDPageSmoothAll : 0, space, 8, dest, pixels,
                                         size);

        if (pixelLimit == kOcrPixelLimit && m_hasPageRegion) {
            // Only the chosen region of the page is recognised: the rest becomes paper.
            const pdfl::ASFixedPoint a = pdfl::ASFixedMatrixTransform(matrix, m_regionTopLeft);
            const pdfl::ASFixedPoint b = pdfl::ASFixedMatrixTransform(matrix, m_regionBottomRight);
            const int left = pdfl::ASFixedTruncToInt32(dest.left);
            const int top = pdfl::ASFixedTruncToInt32(dest.bottom);
            const int x0 = pdfl::ASFixedTruncToInt32(std::min(a.h, b.h)) - left;
            const int x1 = pdfl::ASFixedTruncToInt32(std::max(a.h, b.h)) - left;
            const int y0 = pdfl::ASFixedTruncToInt32(std::min(a.v, b.v)) - top;
            const int y1 = pdfl::ASFixedTruncToInt32(std::max(a.v, b.v)) - top;
            const int bytesPerPixel = gray ? 1 : 3;
            for (int y = 0; y < height; ++y) {
                std::uint8_t* row = dib.Row(y);
                for (int x = 0; x < width; ++x)
                    if (x < x0 || x > x1 || y < y0 || y > y1)
                        std::fill_n(row + x * bytesPerPixel, bytesPerPixel, std::uint8_t{0xFF});
            }
        }
        if (!gray) {
            // The library gives red, green, blue; the DIB holds blue, green, red.
            for (int y = 0; y < height; ++y) {
                std::uint8_t* p = dib.Row(y);
                for (int x = 0; x < width; ++x, p += 3)
                    std::swap(p[0], p[2]);
            }
        }
        pdfl::PDPageRelease(page);
        return dib;
    } catch (const pdfl::PdflError& error) {
        Log("[render] page %d could not be drawn: %s", pageIndex + 1, error.what());
        if (page)
            pdfl::PDPageRelease(page);
        return {};
    }
}

PackedDib PDFDocument::RenderExportPage(int pageIndex, bool gray, std::int64_t pixelLimit, int& fileDpi)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        pdfl::PDDoc copy;
        if (attempt == 1) {
            // A copy of the page that keeps everything draws where the page itself did not.
            copy = CreateSinglePageDoc(pageIndex, true, true, true, false);
            if (!copy)
                break;
        }
        const pdfl::PDDoc& doc = attempt == 0 ? m_doc : copy;
        const int index = attempt == 0 ? pageIndex : 0;
        PackedDib dib;
        if (pixelLimit <= 0) {
            fileDpi = m_resolution;
            dib = RenderPageToBitmap(doc, index, nullptr, m_resolution, m_smoothing, gray, 0);
        } else {
            for (int dpi : kLadderDpi) {
                dib = RenderPageToBitmap(doc, index, nullptr, dpi, m_smoothing, gray, pixelLimit);
                if (dib.IsValid()) {
                    const int larger = std::max(DibWidth(dib), DibHeight(dib));
                    fileDpi = larger > kMaxInches * dpi ? larger / kMaxInches : dpi;
                    break;
                }
            }
        }
        if (copy)
            pdfl::PDDocClose(copy);
        if (dib.IsValid())
            return dib;
    }
    return {};
}

bool PDFDocument::PrepareExportImage(imaging::CxImage& image, PackedDib&& dib, int type, std::uint32_t options,
                                     int fileDpi)
{
    const bool renderedInColour = dib.bytes.size() > 14 && (dib.bytes[14] | dib.bytes[15] << 8) == 24;
    bool gray = false;
    bool blackAndWhite = false;
    if (renderedInColour) {
        const int width = DibWidth(dib);
        const int height = DibHeight(dib);
        const std::span<const std::uint8_t> pixels(dib.bytes.data() + dib.pixelOffset,
                                                   static_cast<std::size_t>(dib.stride) * height);
        gray = IsGrayBitmap(pixels, width, height, &blackAndWhite);
    }
    if (!image.AdoptDib(std::move(dib.bytes)))
        return false;
    if (type == kImageTiff && options == 1) {
        if (!image.DecreaseBpp(1, true))
            return false;
    } else if (gray) {
        if (blackAndWhite && type != kImageJpeg) {
            if (!image.DecreaseBpp(1, false))
                return false;
        } else if (!image.GrayScale()) {
            return false;
        }
    }
    // The drawing's top row came first; the bottom-up bitmap stores it last.
    image.Flip();
    image.SetXDPI(fileDpi);
    image.SetYDPI(fileDpi);
    if (type == kImageJpeg)
        image.SetCodecOption(JpegKitOptions(options), imaging::kTypeJpg);
    if (type == kImageTiff)
        image.SetCodecOption(TiffCompression(options), imaging::kTypeTif);
    return true;
}

bool PDFDocument::ExportImages(const std::u16string& folder, std::u16string& firstPath, int type,
                               std::span<const PageRange> ranges, std::uint32_t options, bool multiPage,
                               const std::u16string* explicitPath, bool gray, std::int64_t pixelLimit)
{
    firstPath.clear();
    if (!m_doc || m_pageCount <= 0 || type < 0 || type >= static_cast<int>(kImageTypes.size()))
        return false;
    const std::vector<int> pages = GetSelectedPages(ranges);
    if (pages.empty())
        return false;
    const int count = static_cast<int>(pages.size());
    if (!ReportProgress(0, count, false))
        return false;
    std::u16string dir = folder;
    if (!dir.empty() && dir.back() != u'/')
        dir += u'/';
    const bool grayRendering = gray || (type == kImageTiff && options == 1);
    const ImageTypeInfo& info = kImageTypes[static_cast<std::size_t>(type)];

    if (type == kImageTiff && multiPage) {
        const std::u16string path = explicitPath ? *explicitPath : dir + m_baseName + u".tif";
        if (!explicitPath)
            firstPath = path;
        imaging::MultiPageTiffWriter tiff(count);
        for (int i = 0; i < count; ++i) {
            int fileDpi = m_resolution;
            PackedDib dib = RenderExportPage(pages[static_cast<std::size_t>(i)], grayRendering, 0, fileDpi);
            imaging::CxImage image;
            if (!dib.IsValid() || !PrepareExportImage(image, std::move(dib), type, options, fileDpi) ||
                !tiff.AddPage(image)) {
                Log("[export] page %d could not be added to the TIFF file: %s", pages[static_cast<std::size_t>(i)] + 1,
                    tiff.GetLastError().c_str());
                return false;
            }
            if (!ReportProgress(i + 1, count, false))
                return false;
        }
        std::vector<std::uint8_t> bytes;
        if (!tiff.Finish(bytes) || !WriteWholeFile(path, bytes)) {
            Log("[export] the TIFF file could not be written");
            return false;
        }
        return true;
    }

    for (int i = 0; i < count; ++i) {
        const int pageIndex = pages[static_cast<std::size_t>(i)];
        int fileDpi = m_resolution;
        PackedDib dib = RenderExportPage(pageIndex, grayRendering, pixelLimit, fileDpi);
        std::u16string path;
        if (explicitPath) {
            path = *explicitPath;
        } else {
            char number[16];
            std::snprintf(number, sizeof number, "_%04d", pageIndex + 1);
            path = dir + m_baseName + Utf8ToUtf16(number) + info.extension;
        }
        if (i == 0)
            firstPath = path;
        if (!dib.IsValid())
            return false;
        imaging::CxImage image;
        std::vector<std::uint8_t> bytes;
        const int quality = 10 * static_cast<int>(options & 0x0F) + 5;
        if (!PrepareExportImage(image, std::move(dib), type, options, fileDpi) ||
            !image.Encode(bytes, info.kitType, quality)) {
            Log("[export] page %d could not be encoded: %s", pageIndex + 1, image.GetLastError().c_str());
            return false;
        }
        if (!WriteWholeFile(path, bytes)) {
            Log("[export] the picture of page %d could not be written", pageIndex + 1);
            return false;
        }
        if (!ReportProgress(i + 1, count, false))
            return false;
    }
    return true;
}
