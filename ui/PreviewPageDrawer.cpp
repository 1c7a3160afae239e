#include "ui/PreviewPageDrawer.h"

#include "platform/pdfl/PDDoc.h"
#include "platform/pdfl/PDPageDraw.h"

#include <QPainter>

#include <filesystem>
#include <mutex>

namespace {

// The program's own drawer: the page through the PDF library, opened on the drawing
// thread with the password that opened it for the preview.
class LibraryPageDrawer : public PreviewPageDrawer {
public:
    bool DrawPage(const PreviewDrawRequest& request, QImage& picture) override
    {
        const std::string password = request.password;
        pdfl::PDDoc doc = pdfl::PDDocOpenEx(
            std::filesystem::path(QString::fromStdU16String(request.path).toStdString()),
            [&password](const pdfl::PDDoc& opened) {
                return pdfl::PDDocPermRequest(opened, pdfl::PDPermReqObjDoc, pdfl::PDPermReqOprOpen, password) ==
                       pdfl::PDPermReqGranted;
            });
        bool drawn = false;
        try {
            pdfl::PDPage page = pdfl::PDDocAcquirePage(doc, request.pageIndex);
            const pdfl::PDPageBitmap bitmap = pdfl::PDPageDrawToBitmap(
                page, request.zoom * 72.0, true, false, nullptr,
                static_cast<int64_t>(request.size.width()) * request.size.height() * 2 + 4096);
            pdfl::PDPageRelease(page);
            const QImage drawnPage(bitmap.pixels.data(), bitmap.width, bitmap.height,
                                   static_cast<qsizetype>(bitmap.stride), QImage::Format_RGB888);
            QPainter painter(&picture);
            painter.drawImage(QPoint(0, 0), drawnPage);
            drawn = true;
        } catch (...) {
            drawn = false;
        }
        pdfl::PDDocClose(doc);
        return drawn;
    }
};

std::mutex& DrawerLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<PreviewPageDrawer>& DrawerSlot()
{
    static std::shared_ptr<PreviewPageDrawer> drawer;
    return drawer;
}

} // namespace

std::shared_ptr<PreviewPageDrawer> GetPreviewPageDrawer()
{
    std::lock_guard guard(DrawerLock());
    if (!DrawerSlot())
        DrawerSlot() = std::make_shared<LibraryPageDrawer>();
    return DrawerSlot();
}

void SetPreviewPageDrawer(std::shared_ptr<PreviewPageDrawer> drawer)
{
    std::lock_guard guard(DrawerLock());
    DrawerSlot() = std::move(drawer);
}
