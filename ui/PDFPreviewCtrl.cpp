/*
 * Shows one page of a PDF and lets the user page, zoom, scroll and mark a rectangle on it. Opening
 * and paging go through Refresh, which measures the page, rebuilds the zoom table and calls
 * UpdateLayout; that sets the sizes and scroll bars and asks the render thread for a picture.
 * Zooming enters at UpdateLayout, while scrolling only moves the page already drawn. Each request
 * carries a new m_ticket, and a picture is shown only while its ticket is the current one. Page
 * sizes are points in 16.16 fixed point; layout and scroll values are window pixels.
 */
#include "ui/PDFPreviewCtrl.h"
#include "engine/PasswordCallbackClass.h"

#include "foundation/TextConversions.h"
#include "platform/pdfl/PDPage.h"
#include "platform/pdfl/PdflError.h"
#include "ui/PreviewRenderThread.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace {

constexpr int kMargin = 17;
constexpr int kLine = 20;
constexpr int kPasswordTries = 3;
const QColor kGrey(128, 128, 128);

double ToDouble(pdfl::ASFixed value)
{
    return pdfl::ASFixedToFloat(value);
}

} // namespace

PDFPreviewCtrl::PDFPreviewCtrl(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("preview123"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    QPointer<PDFPreviewCtrl> self(this);
    m_renderer = std::make_unique<PreviewRenderThread>([self](int ticket, const QImage& picture, bool) {
        if (!self)
            return;
        // The picture is handed over by a queued call, so the ticket is compared on the widget's
        // own thread, where it is also changed.
        QMetaObject::invokeMethod(self.data(), [self, ticket, picture]() {
            if (!self || ticket != self->m_ticket)
                return; // an older page or zoom: a newer picture is on its way
            self->m_picture = picture;
            self->m_picture.setDevicePixelRatio(static_cast<double>(picture.width()) / std::max(1, self->m_pixelWidth));
            self->m_drawnTicket = ticket;
            self->update();
        }, Qt::QueuedConnection);
    });
}

PDFPreviewCtrl::~PDFPreviewCtrl()
{
    m_renderer.reset();
    Close();
}

// Runs while PDDocOpenEx is still opening the file, so it works on the document passed in and not
// on m_doc. The callback is asked up to three times; a cancel or an exception from the library
// ends the asking at once. After three refusals it is called once more with kGiveUp, as a notice
// whose answer is ignored.
bool PDFPreviewCtrl::Authorize(const pdfl::PDDoc& doc)
{
    if (!m_passwordCallback)
        return false;
    for (int attempt = 0; attempt < kPasswordTries; ++attempt) {
        // After a refusal the question says so and a remembered password is not offered again.
        std::u16string text(attempt > 0 ? PasswordCallbackClass::kTryAgain : std::u16string_view());
        if (!m_passwordCallback(&text, m_path, m_passwordClient))
            return false;
        std::string password = Utf16ToUtf8(text);
        try {
            if (pdfl::PDDocPermRequest(doc, pdfl::PDPermReqObjDoc, pdfl::PDPermReqOprOpen, password) ==
                pdfl::PDPermReqGranted) {
                m_password = std::move(password);
                return true;
            }
        } catch (const std::exception&) {
            return false;
        }
        std::fill(password.begin(), password.end(), '\0');
    }
    std::u16string error(PasswordCallbackClass::kGiveUp);
    m_passwordCallback(&error, m_path, m_passwordClient);
    return false;
}

// firstPage counts from 1 and m_page from 0: with 5 pages, 3 gives m_page 2, while 0 or 6 gives
// -1, which leaves the file open with no page shown and still returns true. m_path is set before
// the library call because Authorize passes it to the callback.
bool PDFPreviewCtrl::Open(const std::u16string& path, int firstPage)
{
    Close();
    m_path = path.substr(0, 1023);
    try {
        m_doc = pdfl::PDDocOpenEx(std::filesystem::path(m_path),
                                  [this](const pdfl::PDDoc& doc) { return Authorize(doc); }, true);
        m_pageCount = pdfl::PDDocGetNumPages(m_doc);
    } catch (const std::exception&) {
        // The file may have opened and only the page count failed, so a document already held is
        // closed.
        if (m_doc)
            pdfl::PDDocClose(m_doc);
        m_doc = {};
        m_path.clear();
        m_pageCount = -1;
        return false;
    }
    m_page = (firstPage >= 1 && firstPage <= m_pageCount) ? firstPage - 1 : -1;
    Refresh();
    return true;
}

void PDFPreviewCtrl::Close()
{
    m_path.clear();
    std::fill(m_password.begin(), m_password.end(), '\0');
    m_password.clear();
    if (m_doc)
        pdfl::PDDocClose(m_doc);
    m_doc = {};
    m_pageWidth = m_pageHeight = 0;
    m_virtualWidth = m_virtualHeight = m_pixelWidth = m_pixelHeight = 0;
    m_offsetX = m_offsetY = m_scrollX = m_scrollY = 0;
    m_page = m_pageCount = m_zoomIndex = -1;
    m_zooms.clear();
    // A picture still being drawn for the closed file now has an old ticket and is dropped when it
    // arrives.
    ++m_ticket;
    m_picture = {};
    update();
}

bool PDFPreviewCtrl::FirstPage()
{
    const int wanted = m_pageCount > 0 ? 0 : -1;
    if (wanted == m_page)
        return false;
    m_page = wanted;
    Refresh();
    return true;
}

bool PDFPreviewCtrl::LastPage()
{
    const int wanted = m_pageCount > 0 ? m_pageCount - 1 : -1;
    if (wanted == m_page)
        return false;
    m_page = wanted;
    Refresh();
    return true;
}

bool PDFPreviewCtrl::PreviousPage()
{
    if (m_pageCount <= 0) {
        m_page = -1;
        return false;
    }
    if (m_page < 1)
        return false;
    --m_page;
    Refresh();
    return true;
}

bool PDFPreviewCtrl::NextPage()
{
    if (m_pageCount <= 0) {
        m_page = -1;
        return false;
    }
    // From m_page -1 in an open file this goes on to page 0, while PreviousPage stays where it is.
    if (m_page >= m_pageCount - 1)
        return false;
    ++m_page;
    Refresh();
    return true;
}

bool PDFPreviewCtrl::PageMatrices(pdfl::ASFixedRect& cropBox, pdfl::ASFixedMatrix& flipped) const
{
    if (!m_doc || m_page < 0)
        return false;
    try {
        pdfl::PDPage page = pdfl::PDDocAcquirePage(m_doc, m_page);
        cropBox = pdfl::PDPageGetCropBox(page);
        flipped = pdfl::PDPageGetFlippedMatrix(page);
        pdfl::PDPageRelease(page);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The crop box goes through the flipped matrix, so the size is that of the page as shown: 612 by
// 792 points turned by 90 degrees measures 792 by 612. The flip can swap the edges, hence the
// absolute values.
bool PDFPreviewCtrl::MeasurePage()
{
    pdfl::ASFixedRect crop;
    pdfl::ASFixedMatrix flipped;
    if (!PageMatrices(crop, flipped))
        return false;
    const pdfl::ASFixedRect shown = pdfl::ASFixedMatrixTransformRect(flipped, crop);
    m_pageWidth = std::abs(shown.right - shown.left);
    m_pageHeight = std::abs(shown.top - shown.bottom);
    return m_pageWidth > 0 && m_pageHeight > 0;
}

// Keeps the table in rising order without duplicates, which ZoomIn and ZoomOut rely on when they
// step by index.
void PDFPreviewCtrl::AddZoom(ZOOM_DESC entry)
{
    for (size_t i = 0; i < m_zooms.size(); ++i) {
        if (m_zooms[i].zoom == entry.zoom)
            return; // the existing step keeps its flags
        if (m_zooms[i].zoom > entry.zoom) {
            m_zooms.insert(m_zooms.begin() + static_cast<std::ptrdiff_t>(i), entry);
            return;
        }
    }
    m_zooms.push_back(entry);
}

// Puts the two fit steps among the fixed ones and selects the smaller, at which the whole page is
// visible. For a 612 by 792 point page in a 300 by 360 window, 68 pixels come off both the width
// and the height, so fit-width is 232 / 612 = 0.379 and fit-height 292 / 792 = 0.369. Both land
// between 1/3 and 0.5, and m_zoomIndex becomes 5.
void PDFPreviewCtrl::BuildZoomTable()
{
    m_zooms.clear();
    for (double zoom : {0.01, 0.05, 0.125, 0.25, 1.0 / 3.0, 0.5, 2.0 / 3.0, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0})
        m_zooms.push_back({zoom, false, false});
    m_zoomIndex = 0;
    if (m_pageWidth <= 0 || m_pageHeight <= 0)
        return;
    // The window less the margin on every side, and less the margin pair once more.
    const QRect client = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    // The page size is 16.16 fixed point, so the factor 65536 cancels its scale and leaves pixels
    // per point.
    const double w = (client.width() - 2 * kMargin) * 65536.0 / m_pageWidth;
    const double h = (client.height() - 2 * kMargin) * 65536.0 / m_pageHeight;
    const double fitW = std::max(w, 0.001);
    const double fitH = std::max(h, 0.001);
    // At the smaller fit step both directions fit. At the larger one the page can run over in the
    // other direction, so that flag stays off and UpdateLayout may give it room to scroll.
    if (fitW <= fitH) {
        AddZoom({fitW, true, true});
        AddZoom({fitH, false, true});
    } else {
        AddZoom({fitW, true, false});
        AddZoom({fitH, true, true});
    }
    const double fit = std::min(fitW, fitH);
    for (size_t i = 0; i < m_zooms.size(); ++i)
        if (m_zooms[i].zoom == fit)
            m_zoomIndex = static_cast<int>(i);
}

void PDFPreviewCtrl::Refresh()
{
    if (MeasurePage()) {
        BuildZoomTable();
        UpdateLayout();
    } else {
        m_zooms.clear();
        m_zoomIndex = -1;
        m_pageWidth = m_pageHeight = 0;
        // No picture is asked for on this path, so the ticket moves on here to shut out one still
        // on its way.
        ++m_ticket;
    }
    update();
    if (m_onChanged)
        m_onChanged();
}

// Lays the page in a virtual area at least as large as the window and centres it there. At zoom
// 1.0 a page 612 points wide in a 300 pixel window needs 612 + 34 = 646 pixels, so the bar runs
// from 0 to 346 and the page starts at 17. A page 226 pixels wide leaves the area at 300 and
// starts at 37. The scroll position goes back to the top left.
void PDFPreviewCtrl::UpdateLayout()
{
    if (!m_doc || m_page < 0 || m_zoomIndex < 0 || m_zoomIndex >= static_cast<int>(m_zooms.size()))
        return;
    const ZOOM_DESC& zoom = m_zooms[static_cast<size_t>(m_zoomIndex)];
    m_pixelWidth = static_cast<int>(std::ceil(ToDouble(m_pageWidth) * zoom.zoom));
    m_pixelHeight = static_cast<int>(std::ceil(ToDouble(m_pageHeight) * zoom.zoom));
    m_virtualWidth = width();
    if (!zoom.fitsWidth && width() < m_pixelWidth + 2 * kMargin)
        m_virtualWidth = m_pixelWidth + 2 * kMargin;
    m_virtualHeight = height();
    if (!zoom.fitsHeight && height() < m_pixelHeight + 2 * kMargin)
        m_virtualHeight = m_pixelHeight + 2 * kMargin;
    m_offsetX = (m_virtualWidth - m_pixelWidth) / 2;
    m_offsetY = (m_virtualHeight - m_pixelHeight) / 2;
    m_scrollX = m_scrollY = 0;
    // setRange and setValue can emit valueChanged, whose handler would call Scroll in the middle
    // of this setup; the flag stops that.
    m_inScrollUpdate = true;
    const auto setUp = [](QScrollBar* bar, int client, int virtualSize) {
        if (!bar)
            return;
        bar->setRange(0, std::max(0, virtualSize - client));
        bar->setPageStep(std::max(1, client - kLine));
        bar->setSingleStep(kLine);
        bar->setValue(0);
        bar->setEnabled(client < virtualSize);
    };
    setUp(m_horizontal, width(), m_virtualWidth);
    setUp(m_vertical, height(), m_virtualHeight);
    m_inScrollUpdate = false;
    RequestPicture();
}

void PDFPreviewCtrl::RequestPicture()
{
    ++m_ticket;
    if (m_pixelWidth <= 0 || m_pixelHeight <= 0)
        return;
    PreviewDrawRequest request;
    request.path = m_path;
    request.password = m_password;
    request.pageIndex = m_page;
    // Drawn at the screen's own pixel density, so a scaled screen shows a sharp page.
    const double ratio = std::max(1.0, devicePixelRatioF());
    request.zoom = m_zooms[static_cast<size_t>(m_zoomIndex)].zoom * ratio;
    request.size = QSize(static_cast<int>(std::ceil(m_pixelWidth * ratio)), static_cast<int>(std::ceil(m_pixelHeight * ratio)));
    m_renderer->Request(std::move(request), m_ticket);
}

void PDFPreviewCtrl::ZoomIn()
{
    if (m_zoomIndex < 0 || m_zoomIndex + 1 >= static_cast<int>(m_zooms.size()))
        return;
    ++m_zoomIndex;
    UpdateLayout();
    update();
}

void PDFPreviewCtrl::ZoomOut()
{
    if (m_zoomIndex <= 0)
        return;
    --m_zoomIndex;
    UpdateLayout();
    update();
}

bool PDFPreviewCtrl::GetZoom(double& zoom) const
{
    if (m_zoomIndex < 0 || m_zoomIndex >= static_cast<int>(m_zooms.size()))
        return false;
    zoom = m_zooms[static_cast<size_t>(m_zoomIndex)].zoom;
    return true;
}

void PDFPreviewCtrl::SetPasswordCallback(PasswordCallback callback, void* client)
{
    m_passwordCallback = callback;
    m_passwordClient = client;
}

void PDFPreviewCtrl::SetScrollBarWindows(QScrollBar* horizontal, QScrollBar* vertical)
{
    m_horizontal = horizontal;
    m_vertical = vertical;
    for (QScrollBar* bar : {horizontal, vertical}) {
        if (!bar)
            continue;
        bar->setRange(0, 0);
        bar->setEnabled(false);
        connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
            if (m_inScrollUpdate)
                return;
            if (bar == m_horizontal)
                ScrollHorizontally(SB_THUMBTRACK, value);
            else
                ScrollVertically(SB_THUMBTRACK, value);
        });
    }
}

// Serves both directions: position is m_scrollX or m_scrollY by reference, and thumb counts only
// for SB_THUMBTRACK. A page step keeps 20 pixels in view, so a 300 pixel window moves by 280. The
// inner max keeps the upper limit from falling below 0, as std::clamp needs. Without a bar nothing
// moves.
void PDFPreviewCtrl::Scroll(QScrollBar* bar, int& position, int clientSize, int virtualSize, int code, int thumb)
{
    if (!bar)
        return;
    int wanted = position;
    switch (code) {
    case SB_LINEUP: wanted -= kLine; break;
    case SB_LINEDOWN: wanted += kLine; break;
    case SB_PAGEUP: wanted -= clientSize - kLine; break;
    case SB_PAGEDOWN: wanted += clientSize - kLine; break;
    case SB_THUMBTRACK: wanted = thumb; break;
    default: return;
    }
    position = std::clamp(wanted, 0, std::max(0, virtualSize - clientSize));
    m_inScrollUpdate = true;
    bar->setValue(position);
    m_inScrollUpdate = false;
    update();
}

void PDFPreviewCtrl::ScrollHorizontally(int code, int position)
{
    Scroll(m_horizontal, m_scrollX, width(), m_virtualWidth, code, position);
}

void PDFPreviewCtrl::ScrollVertically(int code, int position)
{
    Scroll(m_vertical, m_scrollY, height(), m_virtualHeight, code, position);
}

QRect PDFPreviewCtrl::GetPageRect() const
{
    return QRect(m_offsetX - m_scrollX, m_offsetY - m_scrollY, m_pixelWidth, m_pixelHeight);
}

void PDFPreviewCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The fit steps depend on the window's size, so the table is rebuilt; this also puts the zoom
    // back to the fitting step.
    if (m_doc && m_page >= 0)
        Refresh();
}

void PDFPreviewCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_doc || m_page < 0 || m_pageWidth <= 0 || m_pixelWidth <= 0) {
        painter.fillRect(rect(), kGrey);
        return;
    }
    const QRect page = GetPageRect();
    if (m_drawnTicket == m_ticket && !m_picture.isNull())
        painter.drawImage(page, m_picture);
    else
        painter.fillRect(page, Qt::white); // the picture is on its way
    // WA_OpaquePaintEvent means Qt clears nothing beforehand, so the grey has to cover all that
    // the page does not. With the page cut out of the clip, the grey, frame and shadow cannot
    // paint over the picture.
    QRegion around(rect());
    around -= QRegion(page);
    painter.setClipRegion(around);
    painter.fillRect(rect(), kGrey);
    const QRect frame = page.adjusted(-1, -1, 1, 1);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame.adjusted(0, 0, -1, -1));
    // The shadow: 2 pixels along the right and the bottom, set off by 4.
    const int right = frame.right() + 1;
    const int bottom = frame.bottom() + 1;
    painter.fillRect(QRect(QPoint(right, frame.top() + 4), QPoint(right + 1, bottom - 1)), Qt::black);
    painter.fillRect(QRect(QPoint(frame.left() + 4, bottom), QPoint(right + 1, bottom + 1)), Qt::black);
    painter.setClipping(false);
    if (m_tracker)
        m_tracker->Draw(painter);
}

// Turns a window point into page coordinates by inverting the page-to-window matrix. The bounds
// test works in the virtual area and leaves out the far edges: an unscrolled page 226 wide at
// offset 37 takes x from 37 to 262. The matrix works in window coordinates, so there the scroll
// position is taken off the offset instead.
bool PDFPreviewCtrl::ClientToPage(QPoint point, pdfl::ASFixedPoint& out) const
{
    const int x = point.x() + m_scrollX;
    const int y = point.y() + m_scrollY;
    if (x < m_offsetX || x >= m_offsetX + m_pixelWidth || y < m_offsetY || y >= m_offsetY + m_pixelHeight)
        return false;
    double zoom = 0;
    pdfl::ASFixedRect crop;
    pdfl::ASFixedMatrix flipped;
    if (!GetZoom(zoom) || !PageMatrices(crop, flipped))
        return false;
    pdfl::ASFixedMatrix device;
    device.a = pdfl::ASFloatToFixed(zoom);
    device.d = device.a;
    device.h = pdfl::ASInt32ToFixed(m_offsetX - m_scrollX);
    device.v = pdfl::ASInt32ToFixed(m_offsetY - m_scrollY);
    const pdfl::ASFixedMatrix full = pdfl::ASFixedMatrixConcat(device, flipped);
    pdfl::ASFixedMatrix inverse;
    if (!pdfl::ASFixedMatrixInvert(&inverse, &full))
        return false;
    out = pdfl::ASFixedMatrixTransform(inverse, {pdfl::ASInt32ToFixed(point.x()), pdfl::ASInt32ToFixed(point.y())});
    return true;
}

void PDFPreviewCtrl::SetSelectionMode(bool on)
{
    m_selectionMode = on;
    // The pointer may already be over the page, so the cursor is set now and not at the next move.
    UpdateCursor(mapFromGlobal(QCursor::pos()));
}

bool PDFPreviewCtrl::GetSelection(pdfl::ASFixedPoint& topLeft, pdfl::ASFixedPoint& bottomRight) const
{
    if (!m_selectionValid)
        return false;
    topLeft = m_selectionTopLeft;
    bottomRight = m_selectionBottomRight;
    return true;
}

void PDFPreviewCtrl::UpdateCursor(QPoint point)
{
    if (!m_selectionMode) {
        unsetCursor();
        return;
    }
    const int hit = m_tracker ? m_tracker->HitTestHandles(point) : CBrenvikRectTracker::kHitNothing;
    setCursor(hit == CBrenvikRectTracker::kHitNothing ? Qt::CrossCursor : CBrenvikRectTracker::CursorFor(hit));
}

// A press on a handle of the present rectangle reshapes it; a press elsewhere starts a new one.
// m_rubberBand tells mouseReleaseEvent which of the two is ending, as only a new rectangle can
// turn out to be a mere click.
void PDFPreviewCtrl::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    if (!m_selectionMode || event->button() != Qt::LeftButton)
        return;
    const QPoint point = event->position().toPoint();
    const int hit = m_tracker ? m_tracker->HitTestHandles(point) : CBrenvikRectTracker::kHitNothing;
    if (hit != CBrenvikRectTracker::kHitNothing) {
        m_tracker->BeginTrack(hit, point);
        m_rubberBand = false;
        return;
    }
    m_tracker = std::make_unique<CBrenvikRectTracker>();
    m_tracker->m_rect = QRect(point, point);
    m_tracker->BeginTrack(2, point);
    m_rubberBand = true;
}

void PDFPreviewCtrl::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (m_tracker && m_tracker->IsTracking()) {
        m_tracker->TrackTo(point);
        update();
        return;
    }
    UpdateCursor(point);
}

void PDFPreviewCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    if (!m_tracker || !m_tracker->IsTracking())
        return;
    m_tracker->TrackTo(event->position().toPoint());
    m_tracker->EndTrack();
    const QRect r = m_tracker->m_rect;
    // A QRect made from the same point twice is 1 pixel wide and high, so a size of 1 means no
    // drag in that direction.
    if (m_rubberBand && (r.width() <= 1 || r.height() <= 1)) {
        // A click without dragging: the empty tracker stays, the last selection stands.
        m_tracker->m_rect = QRect();
        return;
    }
    pdfl::ASFixedPoint topLeft;
    pdfl::ASFixedPoint bottomRight;
    const bool first = ClientToPage(r.topLeft(), topLeft);
    const bool second = ClientToPage(r.bottomRight(), bottomRight);
    // Both corners have to lie on the page; if one is off it, GetSelection reports none, even when
    // an earlier selection was valid.
    m_selectionValid = first && second;
    if (m_selectionValid) {
        m_selectionTopLeft = topLeft;
        m_selectionBottomRight = bottomRight;
    }
    update();
}
