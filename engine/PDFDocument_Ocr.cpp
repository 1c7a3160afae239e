// Scanned documents through the OCR plug-in: the decision whether a document is a scan,
// the whole-document conversion the plug-in runs, and the page pictures it asks for.

#include "engine/PDFDocument.h"

#include "engine/OcrPlugin.h"
#include "foundation/CoreCount.h"
#include "foundation/Log.h"
#include "foundation/ProductVersion.h"
#include "foundation/TextConversions.h"
#include "platform/imaging/CxImage.h"
#include "platform/ocrplugin/OcrPluginInterface.h"
#include "platform/os/SpecialFolders.h"
#include "platform/pdfl/PDPageDraw.h"
#include "platform/pdfl/PdflError.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

namespace {

constexpr int kOcrNever = 2;
// Page pictures for recognition: the finest of these resolutions within the pixel limit.
constexpr int kOcrDpiLadder[] = {300, 200, 150, 96, 72};
constexpr double kOcrMaxPixels = 25'000'000;
// A scanner's own files name it in the Creator entry.
constexpr std::u16string_view kScannerCreator = u"Xerox WorkCentre";

// The plug-in's output kind for a document kind.
int32_t OcrOutputKind(int kind)
{
    switch (kind) {
    case kDocumentRtf: return BRENVIK_OCR_OUTPUT_RTF;
    case kDocumentText: return BRENVIK_OCR_OUTPUT_TEXT;
    case kDocumentExcel: return BRENVIK_OCR_OUTPUT_EXCEL;
    case kDocumentEpub: return BRENVIK_OCR_OUTPUT_EPUB;
    case kDocumentMobi: return BRENVIK_OCR_OUTPUT_MOBI;
    default: return BRENVIK_OCR_OUTPUT_DOC;
    }
}

int32_t OcrProgress(int32_t thousandths, void* document)
{
    if (document == nullptr) return 1;
    return static_cast<PDFDocument*>(document)->ReportProgress(std::clamp(thousandths, 0, 1000), 1000, true) ? 1 : 0;
}

// Page pictures go to a folder of their own, made for this conversion only, so no other
// user of the temporary folder can put a file where the plug-in will read one.
struct OcrPictureFolder {
    std::string path;
    OcrPictureFolder()
    {
        std::string pattern = os::GetTempFolder() + "/folvane-ocr-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~OcrPictureFolder()
    {
        std::error_code error;
        if (!path.empty()) std::filesystem::remove_all(path, error);
    }
    OcrPictureFolder(const OcrPictureFolder&) = delete;
    OcrPictureFolder& operator=(const OcrPictureFolder&) = delete;
};

struct OcrCallbackContext {
    PDFDocument* document = nullptr;
    const std::string* folder = nullptr;
};

int32_t OcrPageImage(void* context, char* path, int32_t capacity, int32_t index, int32_t gray)
{
    auto* c = static_cast<OcrCallbackContext*>(context);
    if (c == nullptr || c->document == nullptr || path == nullptr || capacity <= 0) return 0;
    std::string written;
    if (!c->document->WriteOcrPagePicture(index, gray != 0, *c->folder, written)) return 0;
    if (written.size() + 1 > static_cast<std::size_t>(capacity)) return 0;
    std::memcpy(path, written.c_str(), written.size() + 1);
    return 1;
}

// Progress callbacks reach the document through the callback context too.
int32_t OcrProgressThroughContext(int32_t thousandths, void* context)
{
    auto* c = static_cast<OcrCallbackContext*>(context);
    return OcrProgress(thousandths, c == nullptr ? nullptr : c->document);
}

// Where a page's OCR picture is drawn: the device matrix, its pixel area and resolution.
struct OcrPictureGeometry {
    pdfl::ASFixedMatrix device{};
    pdfl::ASFixedRect dest{};
    int width = 0;
    int height = 0;
    int dpi = 0;
};

// The page's crop box (within the region from topLeft to bottomRight when one is given) at
// the finest resolution of kOcrDpiLadder within kOcrMaxPixels; none for an empty area.
std::optional<OcrPictureGeometry> OcrGeometry(const pdfl::PDPage& page, const pdfl::ASFixedPoint* topLeft,
                                              const pdfl::ASFixedPoint* bottomRight)
{
    const pdfl::ASFixedMatrix flipped = pdfl::PDPageGetFlippedMatrix(page);
    const pdfl::ASFixedRect crop = pdfl::PDPageGetCropBox(page);
    // The area in points (y down), and within the page region when one is set.
    const pdfl::ASFixedRect pageArea = pdfl::ASFixedMatrixTransformRect(flipped, crop);
    double left = pdfl::ASFixedToFloat(std::min(pageArea.left, pageArea.right));
    double right = pdfl::ASFixedToFloat(std::max(pageArea.left, pageArea.right));
    double top = pdfl::ASFixedToFloat(std::min(pageArea.top, pageArea.bottom));
    double bottom = pdfl::ASFixedToFloat(std::max(pageArea.top, pageArea.bottom));
    if (topLeft && bottomRight) {
        const pdfl::ASFixedPoint a = pdfl::ASFixedMatrixTransform(flipped, *topLeft);
        const pdfl::ASFixedPoint b = pdfl::ASFixedMatrixTransform(flipped, *bottomRight);
        left = std::max(left, pdfl::ASFixedToFloat(std::min(a.h, b.h)));
        right = std::min(right, pdfl::ASFixedToFloat(std::max(a.h, b.h)));
        top = std::max(top, pdfl::ASFixedToFloat(std::min(a.v, b.v)));
        bottom = std::min(bottom, pdfl::ASFixedToFloat(std::max(a.v, b.v)));
    }
    if (right - left < 1 || bottom - top < 1) return std::nullopt;
    int dpi = 0;
    for (const int step : kOcrDpiLadder) {
        if ((right - left) * step / 72 * ((bottom - top) * step / 72) <= kOcrMaxPixels) {
            dpi = step;
            break;
        }
    }
    if (dpi == 0) return std::nullopt;
    const double scale = dpi / 72.0;
    OcrPictureGeometry g;
    g.dpi = dpi;
    // Points (y down) first, then scaled to pixels with the area's corner at 0, 0.
    g.device = pdfl::ASFixedMatrixConcat(pdfl::ASFixedMatrix{pdfl::ASFloatToFixed(scale), 0, 0,
                                                             pdfl::ASFloatToFixed(scale),
                                                             pdfl::ASFloatToFixed(-left * scale),
                                                             pdfl::ASFloatToFixed(-top * scale)},
                                         flipped);
    g.width = std::max(1, static_cast<int>(std::floor((right - left) * scale)));
    g.height = std::max(1, static_cast<int>(std::floor((bottom - top) * scale)));
    g.dest = pdfl::ASFixedRect{0, 0, pdfl::ASFloatToFixed(g.width), pdfl::ASFloatToFixed(g.height)};
    return g;
}

// Writes drawn pixels (rows top first, stride bytes apart; one byte a pixel when gray,
// else three in red-green-blue order, or blue-green-red when bgr) as a PNG file.
bool WriteOcrPicture(const std::uint8_t* pixels, std::size_t stride, int width, int height, bool gray, bool bgr,
                     int dpi, const std::string& path)
{
    imaging::CxImage picture;
    if (!picture.Create(width, height, gray ? 8 : 24)) return false;
    // The kit keeps rows bottom-up in blue-green-red order.
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* from = pixels + static_cast<std::size_t>(y) * stride;
        std::uint8_t* to = picture.Row(height - 1 - y);
        if (gray || bgr) {
            std::memcpy(to, from, static_cast<std::size_t>(width) * (gray ? 1 : 3));
        } else {
            for (int x = 0; x < width; ++x) {
                to[3 * x] = from[3 * x + 2];
                to[3 * x + 1] = from[3 * x + 1];
                to[3 * x + 2] = from[3 * x];
            }
        }
    }
    picture.SetXDPI(dpi);
    picture.SetYDPI(dpi);
    std::vector<std::uint8_t> png;
    if (!picture.Encode(png, imaging::kTypePng)) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return static_cast<bool>(out.flush());
}

}  // namespace

// The page pictures of an OCR conversion drawn ahead on threads of their own, each with its
// own reader of the file (a 300 dpi page takes longer to draw and encode than the plug-in
// takes to read a page on each of its threads); the plug-in still takes them one by one.
class OcrPictureDrawing {
public:
    explicit OcrPictureDrawing(int threads)
    {
        for (int t = 0; t < threads; ++t) m_threads.emplace_back([this] { Work(); });
    }
    ~OcrPictureDrawing()
    {
        {
            const std::lock_guard guard(m_lock);
            m_closed = true;
        }
        m_wake.notify_all();
        for (std::thread& thread : m_threads) thread.join();
        // Pictures drawn but never taken (a stopped conversion) are not left behind.
        for (const auto& [index, result] : m_results)
            if (result.written) std::remove(result.path.c_str());
    }
    OcrPictureDrawing(const OcrPictureDrawing&) = delete;
    OcrPictureDrawing& operator=(const OcrPictureDrawing&) = delete;

    void Submit(int index, pdfl::PDPageFileDrawing drawing, bool gray, int dpi, std::string path)
    {
        {
            const std::lock_guard guard(m_lock);
            m_jobs.push_back({index, std::move(drawing), gray, dpi, std::move(path)});
            m_results[index];  // waited for from now on
        }
        m_wake.notify_one();
    }

    // Waits for the index-th picture: its path once written; none when it was not
    // submitted or could not be drawn here (the document's thread then draws it).
    std::optional<std::string> Take(int index)
    {
        std::unique_lock guard(m_lock);
        const auto found = m_results.find(index);
        if (found == m_results.end()) return std::nullopt;
        m_done.wait(guard, [&] { return found->second.finished; });
        const bool written = found->second.written;
        std::string path = std::move(found->second.path);
        m_results.erase(found);
        if (!written) return std::nullopt;
        return path;
    }

private:
    struct Job {
        int index;
        pdfl::PDPageFileDrawing drawing;
        bool gray;
        int dpi;
        std::string path;
    };
    struct Result {
        bool finished = false;
        bool written = false;
        std::string path;
    };

    void Work()
    {
        pdfl::PDPageFileDrawer drawer;
        for (;;) {
            Job job;
            {
                std::unique_lock guard(m_lock);
                m_wake.wait(guard, [&] { return m_closed || !m_jobs.empty(); });
                if (m_closed) return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            bool written = false;
            try {
                if (const std::optional<pdfl::PDPagePixels> pixels = drawer.Draw(job.drawing))
                    written = WriteOcrPicture(pixels->data, pixels->stride, pixels->width, pixels->height, job.gray,
                                              true, job.dpi, job.path);
            } catch (...) {
                written = false;  // drawn again on the document's thread
            }
            {
                const std::lock_guard guard(m_lock);
                Result& result = m_results[job.index];
                result.finished = true;
                result.written = written;
                result.path = job.path;
            }
            m_done.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<Job> m_jobs;
    std::map<int, Result> m_results;
    bool m_closed = false;
    std::vector<std::thread> m_threads;
};

bool PDFDocument::IsScannedDocument() const
{
    if (m_creator && m_creator->starts_with(kScannerCreator) && m_scan.regions == 0) return true;
    if (m_scan.emptyPages >= m_scan.pagesToConvert) return false;
    return m_scan.emptyPages + m_scan.fullPageImagePages == m_scan.pagesToConvert;
}

bool PDFDocument::IsGrayScannedDocument() const
{
    if (m_creator && m_creator->starts_with(kScannerCreator) && m_scan.regions == 0) return true;
    if (m_scan.emptyPages >= m_scan.pagesToConvert) return false;
    return m_scan.emptyPages + m_scan.grayFullPageImagePages == m_scan.pagesToConvert;
}

bool PDFDocument::ConvertWithOcrPlugin(const std::u16string& output, const std::vector<int>& pages, bool gray,
                                       const std::u16string& creator, int* words)
{
    if (ocrSetting == kOcrNever || pages.empty()) return false;
    std::u16string workFolder;
    std::u16string library;
    if (!GetOcrPluginPaths(workFolder, library, 0)) return false;
    OcrPlugin* plugin = SharedOcrPlugin(OcrPluginPaths{Utf16ToUtf8(workFolder), Utf16ToUtf8(library)});
    if (plugin == nullptr) return false;
    OcrPictureFolder pictures;
    if (pictures.path.empty()) {
        Log("[ocr] no folder for the page pictures");
        return false;
    }

    const std::string outputPath = Utf16ToUtf8(output);
    const std::string inputPath = Utf16ToUtf8(m_path);
    const std::string work = Utf16ToUtf8(workFolder);
    const std::string author = m_author ? Utf16ToUtf8(*m_author) : std::string();
    const std::string title = m_title ? Utf16ToUtf8(*m_title) : std::string();
    const std::string creatorText = Utf16ToUtf8(creator);
    OcrCallbackContext context{this, &pictures.path};

    BrenvikOcrDocumentRequest request{};
    request.outputPath = outputPath.c_str();
    request.inputPath = inputPath.c_str();
    request.workFolder = work.c_str();
    request.pageCount = static_cast<int32_t>(pages.size());
    request.outputKind = OcrOutputKind(documentKind);
    request.document = &context;
    request.progress = OcrProgressThroughContext;
    request.pageImage = OcrPageImage;
    request.autoRotate = options.autoRotate ? 1 : 0;
    request.gray = gray ? 1 : 0;
    request.images = options.images ? 1 : 0;
    request.wideText = textMode == 1 ? 1 : 0;
    request.writerOptions = writerOptions | (options.images ? 0 : 0x02);
    request.author = m_author ? author.c_str() : nullptr;
    request.title = m_title ? title.c_str() : nullptr;
    request.creator = creatorText.c_str();
    request.webSite = nullptr;

    m_ocrPages = &pages;
    m_ocrPicturesPlanned.assign(pages.size(), false);
    const int drawingThreads = static_cast<int>(std::clamp<std::size_t>(
        std::max(1u, std::thread::hardware_concurrency()), 1, pages.size()));
    if (drawingThreads > 1) m_ocrDrawing = std::make_shared<OcrPictureDrawing>(drawingThreads);
    const int32_t result = plugin->ConvertDocument(request);
    m_ocrDrawing.reset();
    m_ocrPages = nullptr;
    if (result != BRENVIK_OCR_DONE) {
        Log("[ocr] the OCR plug-in did not convert %s (result %d)", inputPath.c_str(), static_cast<int>(result));
        return false;
    }
    Log("[ocr] %s: %d of %d pages recognised, %d words, mean confidence %d", inputPath.c_str(),
        static_cast<int>(request.pagesRecognised), static_cast<int>(request.pageCount),
        static_cast<int>(request.wordsRecognised), static_cast<int>(request.meanConfidence));
    if (words != nullptr) *words = request.wordsRecognised;
    return true;
}

std::string PDFDocument::OcrPicturePath(int pageIndex, const std::string& folder) const
{
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "_%04d.png", pageIndex + 1);
    const std::string name = Utf16ToUtf8(m_baseName.empty() ? std::u16string(u"page") : m_baseName) + suffix;
    return (std::filesystem::path(folder) / name).string();
}

void PDFDocument::DrawOcrPicturesAhead(int index, bool gray, const std::string& folder)
{
    // As many pictures ahead as there are threads to draw them; the plug-in asks for the
    // pages in order.
    const int ahead = CoreCount();
    const int last = std::min(static_cast<int>(m_ocrPages->size()), index + ahead);
    for (int i = index; i < last; ++i) {
        if (m_ocrPicturesPlanned[static_cast<std::size_t>(i)]) continue;
        m_ocrPicturesPlanned[static_cast<std::size_t>(i)] = true;
        const int pageIndex = (*m_ocrPages)[static_cast<std::size_t>(i)];
        pdfl::PDPage page;
        try {
            page = pdfl::PDDocAcquirePage(m_doc, pageIndex);
            const auto g = OcrGeometry(page, m_hasPageRegion ? &m_regionTopLeft : nullptr,
                                       m_hasPageRegion ? &m_regionBottomRight : nullptr);
            const pdfl::ASAtom space = pdfl::ASAtomFromString(gray ? "DeviceGray" : "DeviceRGB");
            std::optional<pdfl::PDPageFileDrawing> drawing;
            if (g)
                drawing = pdfl::PDPagePlanFileDrawing(page, pdfl::kPDPageDoLazyErase | pdfl::kPDPageUseAnnotFaces,
                                                      g->device, pdfl::kPDPageSmoothAll, space, 8, g->dest);
            if (drawing) m_ocrDrawing->Submit(i, std::move(*drawing), gray, g->dpi, OcrPicturePath(pageIndex, folder));
        } catch (const pdfl::PdflError&) {
            // drawn (or refused) the ordinary way when its turn comes
        }
        if (page) pdfl::PDPageRelease(page);
    }
}

bool PDFDocument::WriteOcrPagePicture(int index, bool gray, const std::string& folder, std::string& path)
{
    if (m_ocrPages == nullptr || index < 0 || static_cast<std::size_t>(index) >= m_ocrPages->size() || !m_doc)
        return false;
    const int pageIndex = (*m_ocrPages)[static_cast<std::size_t>(index)];
    SuppressProgress();
    m_smoothing = true;
    m_resolution = 300;
    if (m_ocrDrawing) {
        DrawOcrPicturesAhead(index, gray, folder);
        if (std::optional<std::string> drawn = m_ocrDrawing->Take(index)) {
            path = std::move(*drawn);
            ResumeProgress();
            return true;
        }
    }
    bool written = false;
    try {
        pdfl::PDPage page = pdfl::PDDocAcquirePage(m_doc, pageIndex);
        if (const auto g = OcrGeometry(page, m_hasPageRegion ? &m_regionTopLeft : nullptr,
                                       m_hasPageRegion ? &m_regionBottomRight : nullptr)) {
            const pdfl::ASAtom space = pdfl::ASAtomFromString(gray ? "DeviceGray" : "DeviceRGB");
            const std::size_t size = pdfl::PDPageDrawContentsToMemory(page, pdfl::kPDPageDoLazyErase, g->device,
                                                                      nullptr, 0, space, 8, g->dest, nullptr, 0);
            std::vector<std::uint8_t> pixels(size, 0xFF);
            pdfl::PDPageDrawContentsToMemory(page, pdfl::kPDPageDoLazyErase | pdfl::kPDPageUseAnnotFaces, g->device,
                                             nullptr, pdfl::kPDPageSmoothAll, space, 8, g->dest, pixels.data(),
                                             pixels.size());
            const int components = gray ? 1 : 3;
            const std::size_t stride = (static_cast<std::size_t>(g->width) * components + 3) & ~std::size_t(3);
            path = OcrPicturePath(pageIndex, folder);
            written = pixels.size() >= stride * static_cast<std::size_t>(g->height) &&
                      WriteOcrPicture(pixels.data(), stride, g->width, g->height, gray, false, g->dpi, path);
        }
        pdfl::PDPageRelease(page);
    } catch (const pdfl::PdflError& error) {
        Log("[ocr] page %d could not be drawn: %s", pageIndex + 1, error.what());
        written = false;
    }
    ResumeProgress();
    return written;
}
