#pragma once

#include "platform/pdfl/ASFixed.h"
#include "platform/pdfl/PDDoc.h"
#include "ui/CBrenvikRectTracker.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class PreviewRenderThread;
class QScrollBar;

// One zoom step: pixels per point, and whether it is the step that fits the page's width
// or height into the window.
struct ZOOM_DESC {
    double zoom = 1.0;
    bool fitsWidth = false;
    bool fitsHeight = false;
};

// One page of a PDF file inside a dialog: drawn (on a thread of its own) at a zoom from a
// fixed table plus the fit-width and fit-height steps, centred on grey with a frame and a
// shadow, scrolled with two scroll bars of the dialog, paged, and, in selection mode,
// with a rectangle the user draws whose corners it reports in page coordinates.
class PDFPreviewCtrl : public QWidget {
public:
    // The password question: fills `text` and returns false to cancel. Asked with the text
    // "ERROR" once after three wrong answers.
    using PasswordCallback = bool (*)(std::u16string* text, const std::u16string& path, void* client);

    // Scroll codes of the two scroll calls.
    enum ScrollCode { SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3, SB_THUMBTRACK = 5 };

    explicit PDFPreviewCtrl(QWidget* parent = nullptr);
    ~PDFPreviewCtrl() override;

    bool Open(const std::u16string& path, int firstPage);
    void Close();

    bool FirstPage();
    bool LastPage();
    bool PreviousPage();
    bool NextPage();
    int GetCurrentPage() const { return m_page; }
    int GetPageCount() const { return m_pageCount; }

    void ZoomIn();
    void ZoomOut();
    bool GetZoom(double& zoom) const;
    const std::vector<ZOOM_DESC>& GetZoomTable() const { return m_zooms; }

    void SetPasswordCallback(PasswordCallback callback, void* client);
    void SetScrollBarWindows(QScrollBar* horizontal, QScrollBar* vertical);
    void ScrollHorizontally(int code, int position);
    void ScrollVertically(int code, int position);
    QPoint GetScrollPosition() const { return {m_scrollX, m_scrollY}; }
    QRect GetPageRect() const;

    void SetSelectionMode(bool on);
    bool GetSelectionMode() const { return m_selectionMode; }
    bool GetSelection(pdfl::ASFixedPoint& topLeft, pdfl::ASFixedPoint& bottomRight) const;

    // The picture of the page is drawn and shown (tests wait for it).
    bool IsPageDrawn() const { return m_drawnTicket == m_ticket && m_page >= 0; }
    const QImage& GetPagePicture() const { return m_picture; }

    QSize sizeHint() const override { return {300, 360}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Refresh();
    bool MeasurePage();
    void BuildZoomTable();
    void AddZoom(ZOOM_DESC entry);
    void UpdateLayout();
    void RequestPicture();
    void Scroll(QScrollBar* bar, int& position, int clientSize, int virtualSize, int code, int thumb);
    bool ClientToPage(QPoint point, pdfl::ASFixedPoint& out) const;
    bool PageMatrices(pdfl::ASFixedRect& cropBox, pdfl::ASFixedMatrix& flipped) const;
    bool Authorize(const pdfl::PDDoc& doc);
    void UpdateCursor(QPoint point);

    pdfl::PDDoc m_doc;
    int m_page = -1;
    int m_pageCount = -1;
    int m_zoomIndex = -1;
    QPointer<QScrollBar> m_horizontal;
    QPointer<QScrollBar> m_vertical;
    PasswordCallback m_passwordCallback = nullptr;
    void* m_passwordClient = nullptr;
    std::vector<ZOOM_DESC> m_zooms;
    std::u16string m_path;
    std::string m_password; // the one that opened the file, for the drawing thread
    pdfl::ASFixed m_pageWidth = 0;
    pdfl::ASFixed m_pageHeight = 0;
    int m_virtualWidth = 0;
    int m_virtualHeight = 0;
    int m_pixelWidth = 0;
    int m_pixelHeight = 0;
    int m_offsetX = 0;
    int m_offsetY = 0;
    int m_scrollX = 0;
    int m_scrollY = 0;
    bool m_inScrollUpdate = false;

    std::unique_ptr<CBrenvikRectTracker> m_tracker;
    bool m_selectionMode = false;
    bool m_rubberBand = false;
    pdfl::ASFixedPoint m_selectionTopLeft;
    pdfl::ASFixedPoint m_selectionBottomRight;
    bool m_selectionValid = false;

    std::unique_ptr<PreviewRenderThread> m_renderer;
    int m_ticket = 0;
    int m_drawnTicket = -1;
    QImage m_picture;
};
