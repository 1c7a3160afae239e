// The page-drawing module: poppler-cpp's reader and page renderer, and poppler's own
// drawing device, behind the C interface of PageDrawingModule.h.

#include "platform/pagedrawing/PageDrawingModule.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

// poppler's own headers come with its private development files; without them pages are
// drawn through poppler-cpp alone.
#if __has_include(<SplashOutputDev.h>) && __has_include(<PDFDoc.h>)
#define FOLVANE_HAVE_POPPLER_CORE 1
#include <GfxState.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <SplashOutputDev.h>
#include <goo/GooString.h>
#include <splash/SplashBitmap.h>
#endif

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

struct FolvaneDrawDoc {
    std::unique_ptr<poppler::document> reader;
};

struct FolvaneDrawImage {
    poppler::image image;
};

#ifdef FOLVANE_HAVE_POPPLER_CORE
namespace {

// poppler reports every syntax problem of a page on stderr; the drawing is what counts.
void QuietCore(ErrorCategory, Goffset, const char*) {}

}  // namespace

struct FolvaneDrawDevice {
    // poppler's settings live as long as a reader needs them (counted by poppler).
    GlobalParamsIniter params{QuietCore};
    std::unique_ptr<PDFDoc> doc;
    std::unique_ptr<SplashOutputDev> device;
    unsigned hints = 0;
};
#else
struct FolvaneDrawDevice {};
#endif

namespace {

void Quiet()
{
    static std::once_flag once;
    std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

// poppler makes its colour profiles (shared by every page it draws) on the first page drawn
// in the process, without a lock: pages drawn at once on several threads, as the picture
// exports draw them, could each make them, and one freed the profile another had kept (a
// double free, and profiles leaked, exporting pages to TIFF and JPEG). They are made
// here, once, before any page is drawn.
#ifdef FOLVANE_HAVE_POPPLER_CORE
void MakeColourProfiles() noexcept
{
    static std::once_flag once;
    try {
        std::call_once(once, [] {
            const PDFRectangle box(0, 0, 1, 1);
            const GfxState state(72.0, 72.0, &box, 0, false);
        });
    } catch (...) {
        // Out of memory: the next drawing tries again.
    }
}

template <typename Draw> int FirstDrawingAlone(Draw draw)
{
    MakeColourProfiles();
    return draw();
}
#else
// Without poppler's own headers the profiles cannot be made apart: the first drawings run
// one at a time until one has drawn a page, which made them.
template <typename Draw> int FirstDrawingAlone(Draw draw)
{
    static std::mutex lock;
    static std::atomic<bool> made{false};
    if (made.load(std::memory_order_acquire))
        return draw();
    const std::lock_guard guard(lock);
    const int result = draw();
    if (result == 1)
        made.store(true, std::memory_order_release);
    return result;
}
#endif

FolvaneDrawDoc* Adopt(poppler::document* reader)
{
    std::unique_ptr<poppler::document> owned(reader);
    if (!owned || owned->is_locked()) return nullptr;
    return new FolvaneDrawDoc{std::move(owned)};
}

FolvaneDrawDoc* OpenFile(const char* path)
{
    try {
        Quiet();
        return Adopt(poppler::document::load_from_file(path));
    } catch (...) {
        return nullptr;
    }
}

FolvaneDrawDoc* OpenBytes(const char* data, int size)
{
    try {
        Quiet();
        return Adopt(poppler::document::load_from_raw_data(data, size));
    } catch (...) {
        return nullptr;
    }
}

int PageCount(const FolvaneDrawDoc* doc) { return doc != nullptr ? doc->reader->pages() : 0; }

void CloseDoc(FolvaneDrawDoc* doc) { delete doc; }

int RenderPage(FolvaneDrawDoc* doc, int index, double dpi, int x, int y, int width, int height, unsigned hints,
               FolvaneDrawImage** image)
{
    *image = nullptr;
    try {
        if (doc == nullptr || index < 0 || index >= doc->reader->pages()) return -1;
        std::unique_ptr<poppler::page> page(doc->reader->create_page(index));
        if (!page) return -1;
        poppler::page_renderer renderer;
        renderer.set_render_hint(poppler::page_renderer::antialiasing, (hints & FOLVANE_DRAW_SMOOTH_LINES) != 0);
        renderer.set_render_hint(poppler::page_renderer::text_antialiasing, (hints & FOLVANE_DRAW_SMOOTH_TEXT) != 0);
        renderer.set_render_hint(poppler::page_renderer::text_hinting, false);
        renderer.set_paper_color(0xFFFFFFFF);
        renderer.set_image_format((hints & FOLVANE_DRAW_GRAY) != 0 ? poppler::image::format_gray8
                                                                    : poppler::image::format_bgr24);
        auto drawn = std::make_unique<FolvaneDrawImage>();
        drawn->image = renderer.render_page(page.get(), dpi, dpi, x, y, width, height);
        if (!drawn->image.is_valid()) return 0;
        *image = drawn.release();
        return 1;
    } catch (...) {
        return 0;
    }
}

FolvaneDrawPixels ImagePixels(const FolvaneDrawImage* image)
{
    FolvaneDrawPixels pixels{};
    if (image == nullptr) return pixels;
    pixels.data = reinterpret_cast<const unsigned char*>(image->image.const_data());
    pixels.width = image->image.width();
    pixels.height = image->image.height();
    pixels.stride = static_cast<size_t>(image->image.bytes_per_row());
    return pixels;
}

int Render(FolvaneDrawDoc* doc, int index, double dpi, int x, int y, int width, int height, unsigned hints,
           FolvaneDrawImage** image)
{
    return FirstDrawingAlone([&] { return RenderPage(doc, index, dpi, x, y, width, height, hints, image); });
}

void FreeImage(FolvaneDrawImage* image) { delete image; }

#ifdef FOLVANE_HAVE_POPPLER_CORE

FolvaneDrawDevice* OpenDevice(const char* path)
{
    try {
        Quiet();
        auto device = std::make_unique<FolvaneDrawDevice>();
        device->doc = std::make_unique<PDFDoc>(std::make_unique<GooString>(path));
        if (!device->doc->isOk()) return nullptr;
        return device.release();
    } catch (...) {
        return nullptr;
    }
}

int DeviceDraw(FolvaneDrawDevice* d, int index, double scale, int x, int y, int width, int height, unsigned hints,
               FolvaneDrawPixels* pixels)
{
    try {
        MakeColourProfiles();
        const int components = (hints & FOLVANE_DRAW_GRAY) != 0 ? 1 : 3;
        if (d == nullptr || index < 0 || index >= d->doc->getNumPages() || width < 1 || height < 1) return 0;
        if (!d->device || d->hints != hints) {
            // The settings of poppler-cpp's page renderer as Render sets them: rows padded
            // to 4 bytes, top row first, white paper, default thin lines, no hinting.
            SplashColor paper;
            paper[0] = paper[1] = paper[2] = 0xFF;
            d->device = std::make_unique<SplashOutputDev>(components == 1 ? splashModeMono8 : splashModeBGR8, 4, false,
                                                          paper, true, splashThinLineDefault);
            d->device->setFontAntialias((hints & FOLVANE_DRAW_SMOOTH_TEXT) != 0);
            d->device->setVectorAntialias((hints & FOLVANE_DRAW_SMOOTH_LINES) != 0);
            d->device->setFreeTypeHinting(false, false);
            d->device->startDoc(d->doc.get());
            d->hints = hints;
        }
        const double dpi = 72.0 * scale;
        d->doc->displayPageSlice(d->device.get(), index + 1, dpi, dpi, 0, false, true, false, x, y, width, height);
        SplashBitmap* bitmap = d->device->getBitmap();
        if (bitmap == nullptr || bitmap->getWidth() != width || bitmap->getHeight() != height ||
            bitmap->getRowSize() < width * components || bitmap->getDataPtr() == nullptr)
            return 0;
        pixels->data = bitmap->getDataPtr();
        pixels->width = width;
        pixels->height = height;
        pixels->stride = static_cast<size_t>(bitmap->getRowSize());
        return 1;
    } catch (...) {
        return 0;
    }
}

#else

FolvaneDrawDevice* OpenDevice(const char*) { return nullptr; }

int DeviceDraw(FolvaneDrawDevice*, int, double, int, int, int, int, unsigned, FolvaneDrawPixels*) { return 0; }

#endif

void CloseDevice(FolvaneDrawDevice* device) { delete device; }

constexpr FolvanePageDrawingApi kApi = {
    FOLVANE_PAGE_DRAWING_VERSION,
    OpenFile,
    OpenBytes,
    PageCount,
    CloseDoc,
    Render,
    ImagePixels,
    FreeImage,
    OpenDevice,
    DeviceDraw,
    CloseDevice,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const FolvanePageDrawingApi* FolvanePageDrawingEntry(void)
{
    return &kApi;
}
