// Page drawing and the image exports: pages into packed DIBs through the library's
// page drawing, and selected pages written as JPEG, TIFF (one file per page or one
// multi-page file), PNG, BMP or GIF files.

#include "engine/PDFDocument.h"

#include "engine/HeapBuffers.h"
#include "foundation/Log.h"
#include "foundation/OrderedWork.h"
#include "foundation/TextConversions.h"
#include "pdfmodel/objects/PDFColorCollector.h"
#include "platform/imaging/CxImage.h"
#include "platform/pdfl/ASAtom.h"
#include "platform/pdfl/PDPageDraw.h"
#include "platform/pdfl/PdflError.h"
#include "writers/OutputFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr std::int64_t kOcrPixelLimit = 25'000'000;
constexpr std::array kLadderDpi{300, 200, 150, 96, 72};
constexpr int kMaxInches = 22;  // larger pictures get a resolution that keeps them at this size
constexpr unsigned kMaxDrawingThreads = 4;  // pages drawn and encoded at once by an export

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

// A page drawn as displayed at dpi (extra applied after the scaling): the device
// matrix, the pixel rectangle (edges rounded to whole pixels) and its size.
struct PageGeometry {
    pdfl::ASFixedMatrix matrix;
    pdfl::ASFixedRect dest;
    int width = 0;
    int height = 0;
};

PageGeometry Geometry(const pdfl::PDPage& page, const pdfl::ASFixedMatrix* extra, int dpi)
{
    PageGeometry geometry;
    const pdfl::ASFixedRect crop = pdfl::PDPageGetCropBox(page);
    // dpi / 72 in 16.16, truncated.
    const pdfl::ASFixed scale = static_cast<pdfl::ASFixed>((static_cast<std::int64_t>(dpi) << 16) / 72);
    geometry.matrix =
        pdfl::ASFixedMatrixConcat(pdfl::ASFixedMatrix{scale, 0, 0, scale, 0, 0}, pdfl::PDPageGetFlippedMatrix(page));
    if (extra)
        geometry.matrix = pdfl::ASFixedMatrixConcat(*extra, geometry.matrix);
    const pdfl::ASFixedRect dest = pdfl::ASFixedMatrixTransformRect(geometry.matrix, crop);
    // Whole pixels: the edges are rounded (truncating would lose the last column and
    // row whenever the 16.16 scale falls a little short, 849 x 1099 for a letter page
    // at 100 dpi).
    const auto whole = [](pdfl::ASFixed v) { return pdfl::ASInt32ToFixed(pdfl::ASFixedRoundToInt32(v)); };
    geometry.dest = {whole(dest.left), whole(dest.top), whole(dest.right), whole(dest.bottom)};
    geometry.width = pdfl::ASFixedTruncToInt32(geometry.dest.right) - pdfl::ASFixedTruncToInt32(geometry.dest.left);
    geometry.height = pdfl::ASFixedTruncToInt32(geometry.dest.top) - pdfl::ASFixedTruncToInt32(geometry.dest.bottom);
    return geometry;
}

// The resolution to record for a page drawn at dpi into width x height pixels by the
// pixel-limit ladder.
int LadderFileDpi(int width, int height, int dpi)
{
    const int larger = std::max(width, height);
    return larger > kMaxInches * dpi ? larger / kMaxInches : dpi;
}

// A page of an export that another thread can draw: what RenderExportPage's first
// attempt would draw, planned on the document's thread.
struct ExportPagePlan {
    pdfl::PDPageFileDrawing drawing;
    int width = 0;
    int height = 0;
    int fileDpi = 0;
};

std::optional<ExportPagePlan> PlanExportPage(const pdfl::PDDoc& doc, int pageIndex, int resolution, bool smoothing,
                                             bool gray, std::int64_t pixelLimit)
{
    pdfl::PDPage page;
    std::optional<ExportPagePlan> plan;
    try {
        page = pdfl::PDDocAcquirePage(doc, pageIndex);
        const pdfl::ASAtom space = pdfl::ASAtomFromString(gray ? "DeviceGray" : "DeviceRGB");
        const auto planAt = [&](const PageGeometry& g, int fileDpi) {
            std::optional<pdfl::PDPageFileDrawing> drawing = pdfl::PDPagePlanFileDrawing(
                page, pdfl::kPDPageDoLazyErase | pdfl::kPDPageUseAnnotFaces, g.matrix,
                smoothing ? pdfl::kPDPageSmoothAll : 0, space, 8, g.dest);
            if (drawing)
                plan = ExportPagePlan{std::move(*drawing), g.width, g.height, fileDpi};
        };
        if (pixelLimit <= 0) {
            const PageGeometry g = Geometry(page, nullptr, resolution);
            if (g.width >= 1 && g.height >= 1)
                planAt(g, resolution);
        } else {
            for (int dpi : kLadderDpi) {
                const PageGeometry g = Geometry(page, nullptr, dpi);
                if (g.width < 1 || g.height < 1)
                    break;
                if (static_cast<std::int64_t>(g.width) * g.height > pixelLimit)
                    continue;
                planAt(g, LadderFileDpi(g.width, g.height, dpi));
                break;
            }
        }
    } catch (const pdfl::PdflError&) {
        plan.reset();  // drawn (or refused) the ordinary way
    }
    if (page)
        pdfl::PDPageRelease(page);
    return plan;
}

// One page of an export once drawn and encoded.
struct ExportPageResult {
    enum State { kNotTried, kNotDrawn, kFailed, kDone } state = kNotTried;
    std::string error;
    std::optional<OutputFile> file;            // the page's file, written, to commit (one file per page)
    std::unique_ptr<imaging::CxImage> image;  // the page (multi-page TIFF)
};

} // namespace

PackedDib PDFDocument::RenderPageToBitmap(const pdfl::PDDoc& doc, int pageIndex, const pdfl::ASFixedMatrix* extra,
                                          int dpi, bool smoothing, bool gray, std::int64_t pixelLimit)
{
    if (!doc || pageIndex < 0 || dpi <= 0)
        return {};
    pdfl::PDPage page;
    try {
        page = pdfl::PDDocAcquirePage(doc, pageIndex);
        const PageGeometry geometry = Geometry(page, extra, dpi);
        const pdfl::ASFixedMatrix& matrix = geometry.matrix;
        const pdfl::ASFixedRect& dest = geometry.dest;
        const int width = geometry.width;
        const int height = geometry.height;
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
        if (error.Code() == pdfl::kErrTooDeep)
            m_drawingRefused = true;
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
                    fileDpi = LadderFileDpi(DibWidth(dib), DibHeight(dib), dpi);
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

bool PDFDocument::PrepareExportImage(imaging::CxImage& image, const pdfl::PDPagePixels& page, int type,
                                     std::uint32_t options, int fileDpi)
{
    if (page.data == nullptr || page.width < 1 || page.height < 1 || (page.components != 1 && page.components != 3))
        return false;
    // The drawing's top row comes first; the bottom-up bitmap stores it last. A colour
    // drawing whose three components are equal everywhere is kept as one of them (their
    // luminance), tested and copied in the same pass; at the first row that is not gray
    // it is copied in colour instead.
    const auto width = static_cast<std::size_t>(page.width);
    const auto rowOf = [&](int y) { return page.data + page.stride * static_cast<std::size_t>(y); };
    const auto copyRows = [&](std::size_t rowBytes) {
        for (int y = 0; y < page.height; ++y)
            std::memcpy(image.Row(page.height - 1 - y), rowOf(y), rowBytes);
    };
    const bool colour = page.components == 3;
    bool gray = colour;
    unsigned between = 0;  // nonzero once a gray pixel is neither black nor white
    if (!image.Create(page.width, page.height, 8))
        return false;
    if (!colour)
        copyRows(width);
    for (int y = 0; gray && y < page.height; ++y) {
        const std::uint8_t* from = rowOf(y);
        std::uint8_t* to = image.Row(page.height - 1 - y);
        unsigned differences = 0;
        for (std::size_t x = 0; x < width; ++x, from += 3) {
            differences |= static_cast<unsigned>(from[0] ^ from[1]) | static_cast<unsigned>(from[1] ^ from[2]);
            between |= static_cast<std::uint8_t>(from[0] + 1) & 0xFEu;  // 0 and 255 become 1 and 0
            to[x] = from[0];
        }
        gray = differences == 0;
    }
    if (colour && !gray) {
        if (!image.Create(page.width, page.height, 24))
            return false;
        copyRows(3 * width);
    }
    const bool blackAndWhite = gray && between == 0;
    if (type == kExportTiff && options == 1) {
        if (!image.DecreaseBpp(1, true))
            return false;
    } else if (gray && blackAndWhite && type != kExportJpeg) {
        if (!image.DecreaseBpp(1, false))
            return false;
    }
    image.SetXDPI(fileDpi);
    image.SetYDPI(fileDpi);
    if (type == kExportJpeg)
        image.SetCodecOption(JpegKitOptions(options), imaging::kTypeJpg);
    if (type == kExportTiff)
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
    KeepPageBuffersInHeap();
    if (!ReportProgress(0, count, false))
        return false;
    std::u16string dir = folder;
    if (!dir.empty() && dir.back() != u'/')
        dir += u'/';
    const bool grayRendering = gray || (type == kExportTiff && options == 1);
    const ImageTypeInfo& info = kImageTypes[static_cast<std::size_t>(type)];
    const bool oneTiff = type == kExportTiff && multiPage;
    const std::int64_t limit = oneTiff ? 0 : pixelLimit;
    const int quality = 10 * static_cast<int>(options & 0x0F) + 5;

    const auto pathOf = [&](int pageIndex) {
        if (explicitPath)
            return *explicitPath;
        char number[16];
        std::snprintf(number, sizeof number, "_%04d", pageIndex + 1);
        return dir + m_baseName + Utf8ToUtf16(number) + info.extension;
    };
    // A drawn page made ready: encoded and written as its file (committed later, in page
    // order), or kept as a page of the TIFF.
    const auto finish = [&](const pdfl::PDPagePixels& page, int fileDpi, int pageIndex) {
        ExportPageResult result;
        auto image = std::make_unique<imaging::CxImage>();
        std::vector<std::uint8_t> bytes;
        if (!PrepareExportImage(*image, page, type, options, fileDpi) ||
            (!oneTiff && !image->Encode(bytes, info.kitType, quality))) {
            result.state = ExportPageResult::kFailed;
            result.error = image->GetLastError();
            return result;
        }
        result.state = ExportPageResult::kDone;
        if (oneTiff) {
            result.image = std::move(image);
        } else {
            result.file = OutputFile::Create(std::filesystem::path(Utf16ToUtf8(pathOf(pageIndex))));
            if (result.file) {
                result.file->Write(bytes);
                (void)result.file->Flush();
            }
        }
        return result;
    };
    // The page drawn on this thread, the ordinary way.
    const auto drawHere = [&](int pageIndex) {
        int fileDpi = m_resolution;
        PackedDib dib = RenderExportPage(pageIndex, grayRendering, limit, fileDpi);
        if (!dib.IsValid()) {
            ExportPageResult result;
            result.state = ExportPageResult::kNotDrawn;
            return result;
        }
        // The DIB's rows are the drawing's, top row first, colours blue first.
        pdfl::PDPagePixels page;
        page.data = dib.Row(0);
        page.width = DibWidth(dib);
        page.height = DibHeight(dib);
        page.components = grayRendering ? 1 : 3;
        page.stride = static_cast<std::size_t>(dib.stride);
        return finish(page, fileDpi, pageIndex);
    };

    // Pages that poppler can draw straight from the file are drawn and encoded by a few
    // threads, each with its own reader of the file (drawing a page takes far longer
    // than writing it); the files are still written here, in page order, so that Stop,
    // progress and the first failure act between pages as before. The others are drawn
    // here when their turn comes.
    const int threads = count > 1 ? static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u,
                                                                 kMaxDrawingThreads))
                                  : 1;
    std::vector<std::optional<ExportPagePlan>> plans(static_cast<std::size_t>(count));
    const bool regionOnly = limit == kOcrPixelLimit && m_hasPageRegion;  // drawn here (the region is whitened)
    if (threads > 1 && !regionOnly)
        for (int i = 0; i < count; ++i)
            plans[static_cast<std::size_t>(i)] = PlanExportPage(m_doc, pages[static_cast<std::size_t>(i)], m_resolution,
                                                                m_smoothing, grayRendering, limit);
    std::vector<pdfl::PDPageFileDrawer> drawers(static_cast<std::size_t>(threads));
    const auto work = [&](int worker, int i) noexcept {
        const std::optional<ExportPagePlan>& plan = plans[static_cast<std::size_t>(i)];
        if (!plan || threads == 1)
            return ExportPageResult{};
        try {
            const std::optional<pdfl::PDPagePixels> page = drawers[static_cast<std::size_t>(worker)].Draw(plan->drawing);
            if (!page)
                return ExportPageResult{};
            return finish(*page, plan->fileDpi, pages[static_cast<std::size_t>(i)]);
        } catch (...) {
            return ExportPageResult{};  // drawn again on the document's thread
        }
    };

    if (oneTiff) {
        const std::u16string path = explicitPath ? *explicitPath : dir + m_baseName + u".tif";
        if (!explicitPath)
            firstPath = path;
        imaging::MultiPageTiffWriter tiff(count);
        const auto take = [&](int i, ExportPageResult&& result) {
            const int pageIndex = pages[static_cast<std::size_t>(i)];
            if (result.state == ExportPageResult::kNotTried)
                result = drawHere(pageIndex);
            if (result.state != ExportPageResult::kDone || !tiff.AddPage(*result.image)) {
                Log("[export] page %d could not be added to the TIFF file: %s", pageIndex + 1,
                    result.state == ExportPageResult::kFailed ? result.error.c_str() : tiff.GetLastError().c_str());
                return false;
            }
            return ReportProgress(i + 1, count, false);
        };
        if (!ordered_work::RunOrdered<ExportPageResult>(count, threads, work, take))
            return false;
        std::vector<std::uint8_t> bytes;
        if (!tiff.Finish(bytes) || !WriteWholeFile(path, bytes)) {
            Log("[export] the TIFF file could not be written");
            return false;
        }
        return true;
    }

    const auto take = [&](int i, ExportPageResult&& result) {
        const int pageIndex = pages[static_cast<std::size_t>(i)];
        if (result.state == ExportPageResult::kNotTried)
            result = drawHere(pageIndex);
        if (i == 0)
            firstPath = pathOf(pageIndex);
        if (result.state == ExportPageResult::kNotDrawn)
            return false;
        if (result.state == ExportPageResult::kFailed) {
            Log("[export] page %d could not be encoded: %s", pageIndex + 1, result.error.c_str());
            return false;
        }
        if (!result.file || !result.file->Commit()) {
            Log("[export] the picture of page %d could not be written", pageIndex + 1);
            return false;
        }
        return ReportProgress(i + 1, count, false);
    };
    return ordered_work::RunOrdered<ExportPageResult>(count, threads, work, take);
}
