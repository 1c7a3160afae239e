/*
 * Draws pages of one PDF through a device the page-drawing module keeps open from call to call.
 * Open fetches the module's function table, then a device for the file, and gives null if either
 * is missing. Draw checks the request, turns it into the module's hint bits and returns a view of
 * the device's own pixels without copying them.
 */
#include "platform/pdfl/internal/FileDrawDevice.h"

#include "platform/pdfl/internal/PageDrawingLibrary.h"

namespace pdfl::detail {

struct FileDrawDevice::Impl {
    const FolvanePageDrawingApi* api = nullptr;
    FolvaneDrawDevice* device = nullptr;

    ~Impl()
    {
        // Open sets api before device, so a device that is not null can rely on api; a failed open
        // has nothing to close.
        if (device != nullptr) api->closeDevice(device);
    }
};

std::unique_ptr<FileDrawDevice> FileDrawDevice::Open(const std::filesystem::path& file)
{
    auto impl = std::make_unique<Impl>();
    impl->api = PageDrawing();
    if (impl->api == nullptr) return nullptr;
    impl->device = impl->api->openDevice(file.c_str());
    if (impl->device == nullptr) return nullptr;
    return std::unique_ptr<FileDrawDevice>(new FileDrawDevice(std::move(impl)));
}

std::optional<PDPagePixels> FileDrawDevice::Draw(const PDPageFileDrawing& drawing)
{
    if (drawing.width < 1 || drawing.height < 1 || (drawing.components != 1 && drawing.components != 3))
        return std::nullopt;
    unsigned hints = drawing.components == 1 ? FOLVANE_DRAW_GRAY : 0u;
    if ((drawing.smoothFlags & kPDPageSmoothText) != 0) hints |= FOLVANE_DRAW_SMOOTH_TEXT;
    if ((drawing.smoothFlags & kPDPageSmoothLineArt) != 0) hints |= FOLVANE_DRAW_SMOOTH_LINES;
    FolvaneDrawPixels drawn{};
    if (m_impl->api->deviceDraw(m_impl->device, drawing.pageIndex, drawing.scale, drawing.x0, drawing.y0,
                                drawing.width, drawing.height, hints, &drawn) == 0)
        return std::nullopt;
    PDPagePixels pixels;
    pixels.data = drawn.data;
    pixels.width = drawn.width;
    pixels.height = drawn.height;
    // The request's count holds here because one component was asked for through the gray hint
    // above.
    pixels.components = drawing.components;
    pixels.stride = drawn.stride;
    return pixels;
}

FileDrawDevice::FileDrawDevice(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

FileDrawDevice::~FileDrawDevice() = default;

}  // namespace pdfl::detail
