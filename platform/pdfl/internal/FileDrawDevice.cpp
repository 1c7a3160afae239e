#include "platform/pdfl/internal/FileDrawDevice.h"

// poppler's own headers come with its private development files; without them pages are
// drawn through poppler-cpp alone.
#if __has_include(<SplashOutputDev.h>) && __has_include(<PDFDoc.h>)
#define FOLVANE_HAVE_POPPLER_CORE 1
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <SplashOutputDev.h>
#include <goo/GooString.h>
#include <splash/SplashBitmap.h>
#endif

namespace pdfl::detail {

#ifdef FOLVANE_HAVE_POPPLER_CORE

namespace {

// poppler reports every syntax problem of a page on stderr; the drawing is what counts.
void Quiet(ErrorCategory, Goffset, const char*) {}

}  // namespace

struct FileDrawDevice::Impl {
    // poppler's settings live as long as a reader needs them (counted by poppler).
    GlobalParamsIniter params{Quiet};
    std::unique_ptr<PDFDoc> doc;
    std::unique_ptr<SplashOutputDev> device;
    uint32_t smoothFlags = 0;
    int32_t components = 0;
};

std::unique_ptr<FileDrawDevice> FileDrawDevice::Open(const std::filesystem::path& file)
{
    auto impl = std::make_unique<Impl>();
    impl->doc = std::make_unique<PDFDoc>(std::make_unique<GooString>(file.string()));
    if (!impl->doc->isOk()) return nullptr;
    return std::unique_ptr<FileDrawDevice>(new FileDrawDevice(std::move(impl)));
}

std::optional<PDPagePixels> FileDrawDevice::Draw(const PDPageFileDrawing& drawing)
{
    Impl& d = *m_impl;
    if (drawing.pageIndex < 0 || drawing.pageIndex >= d.doc->getNumPages() || drawing.width < 1 ||
        drawing.height < 1 || (drawing.components != 1 && drawing.components != 3))
        return std::nullopt;
    if (!d.device || d.smoothFlags != drawing.smoothFlags || d.components != drawing.components) {
        // The settings of poppler-cpp's page renderer as PDPageDraw.cpp sets them: rows
        // padded to 4 bytes, top row first, white paper, default thin lines, no hinting.
        SplashColor paper;
        paper[0] = paper[1] = paper[2] = 0xFF;
        d.device = std::make_unique<SplashOutputDev>(drawing.components == 1 ? splashModeMono8 : splashModeBGR8, 4,
                                                     false, paper, true, splashThinLineDefault);
        d.device->setFontAntialias((drawing.smoothFlags & kPDPageSmoothText) != 0);
        d.device->setVectorAntialias((drawing.smoothFlags & kPDPageSmoothLineArt) != 0);
        d.device->setFreeTypeHinting(false, false);
        d.device->startDoc(d.doc.get());
        d.smoothFlags = drawing.smoothFlags;
        d.components = drawing.components;
    }
    const double dpi = 72.0 * drawing.scale;
    d.doc->displayPageSlice(d.device.get(), drawing.pageIndex + 1, dpi, dpi, 0, false, true, false, drawing.x0,
                            drawing.y0, drawing.width, drawing.height);
    SplashBitmap* bitmap = d.device->getBitmap();
    if (bitmap == nullptr || bitmap->getWidth() != drawing.width || bitmap->getHeight() != drawing.height ||
        bitmap->getRowSize() < drawing.width * drawing.components || bitmap->getDataPtr() == nullptr)
        return std::nullopt;
    PDPagePixels pixels;
    pixels.data = bitmap->getDataPtr();
    pixels.width = drawing.width;
    pixels.height = drawing.height;
    pixels.components = drawing.components;
    pixels.stride = static_cast<size_t>(bitmap->getRowSize());
    return pixels;
}

#else

struct FileDrawDevice::Impl {};

std::unique_ptr<FileDrawDevice> FileDrawDevice::Open(const std::filesystem::path&) { return nullptr; }

std::optional<PDPagePixels> FileDrawDevice::Draw(const PDPageFileDrawing&) { return std::nullopt; }

#endif

FileDrawDevice::FileDrawDevice(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

FileDrawDevice::~FileDrawDevice() = default;

}  // namespace pdfl::detail
