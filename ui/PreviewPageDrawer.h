#pragma once
// Drawing one page of a PDF file into a picture for the preview. The preview asks on a
// thread of its own (PreviewRenderThread), so a slow page never holds up the window.
// The installed drawer does the work; tests install one of their own.

#include <QImage>

#include <memory>
#include <string>

struct PreviewDrawRequest {
    std::u16string path;
    std::string password;  // the one that opened the file for the preview; empty for none
    int pageIndex = 0;     // zero-based
    double zoom = 1.0;     // pixels per point
    QSize size;            // the page at that zoom, rotation applied, in pixels
};

class PreviewPageDrawer {
public:
    virtual ~PreviewPageDrawer() = default;
    // Draws the page's contents scaled by the zoom into `picture` (already of the request's
    // size and white); false when the page cannot be drawn.
    virtual bool DrawPage(const PreviewDrawRequest& request, QImage& picture) = 0;
};

// The drawer every preview uses; never null.
std::shared_ptr<PreviewPageDrawer> GetPreviewPageDrawer();
// Installs a drawer; null goes back to the program's own.
void SetPreviewPageDrawer(std::shared_ptr<PreviewPageDrawer> drawer);
