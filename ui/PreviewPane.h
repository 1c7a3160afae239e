#pragma once

#include <QWidget>

class DatalogicsPreviewCtrlWrapper;
class QLabel;
class QScrollBar;
class QToolButton;

// A preview with its scroll bars and its viewer row (first, previous, next, last page,
// zoom out, zoom in, the page label "%d/%d" and the zoom label "%d%%"). The first preview
// of a dialog uses the items 123, 205, 206, 130, 132, 135, 138, 147, 140, 155, 151; the
// second 193, 208, 215, 182, 183, 185, 187, 191, 189, 157, 153.
class PreviewPane : public QWidget {
public:
    explicit PreviewPane(bool second, QWidget* parent = nullptr);

    DatalogicsPreviewCtrlWrapper* GetPreview() const { return m_preview; }
    // Rewrites the two labels.
    void UpdateLabels();
    // For a narrow screen: the zoom buttons and label on a row of their own under the page
    // buttons, and a narrower least preview.
    void SetCompact();

private:
    QToolButton* MakeButton(int id, int icon);

    class QGridLayout* m_grid = nullptr;
    class QHBoxLayout* m_row = nullptr;
    QToolButton* m_zoomOut = nullptr;
    QToolButton* m_zoomIn = nullptr;
    bool m_compact = false;

    DatalogicsPreviewCtrlWrapper* m_preview;
    QLabel* m_pageLabel;
    QLabel* m_zoomLabel;
};
