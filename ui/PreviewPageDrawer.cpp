#include "ui/PreviewPageDrawer.h"

#include <mutex>

namespace {

// The program's own drawer. The PDF library stand-in has no page drawing yet, so the page
// stays white (the preview still shows its size, frame and navigation).
class LibraryPageDrawer : public PreviewPageDrawer {
public:
    bool DrawPage(const PreviewDrawRequest&, QImage&) override { return false; }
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
