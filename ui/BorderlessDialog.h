#pragma once

#include <QDialog>

// A dialog without a window frame: the strip above the caption height drags the window,
// and a right click there opens the window menu (the program's stand-in for the system
// menu). The window's shape comes from a picture whose key-colour pixels are outside.
class BorderlessDialog : public QDialog {
public:
    explicit BorderlessDialog(QWidget* parent = nullptr);

    void SetCaptionHeight(int pixels) { m_captionHeight = pixels; }
    int GetCaptionHeight() const { return m_captionHeight; }

    // The region of the picture's pixels that are not the key colour.
    static QRegion RegionFromBitmap(const QImage& image, QRgb key);

    // The window-menu commands (minimise, close, about ...); the base knows minimise and close.
    virtual void OnSysCommand(int id);
    // Adds items to the window menu before it opens.
    virtual void AddSysMenuItems(class QMenu& menu);

    static constexpr int kScMinimize = 0xF020;
    static constexpr int kScClose = 0xF060;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool IsCaptionPoint(QPoint point) const;

private:
    int m_captionHeight = -1;
};
