/*
 * A frameless dialog that does by itself what a title bar would do. A mouse press is first tested
 * against the caption strip: a left press hands the move to the window system, a right press opens
 * a menu whose chosen id goes to OnSysCommand. Subclasses extend the menu through AddSysMenuItems
 * and handle their ids by overriding OnSysCommand. Separately, a static helper turns a picture
 * into a window region by its key colour.
 */
#include "ui/BorderlessDialog.h"

#include <QMenu>
#include <QMouseEvent>
#include <QWindow>

BorderlessDialog::BorderlessDialog(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
}

QRegion BorderlessDialog::RegionFromBitmap(const QImage& image, QRgb key)
{
    // Rows from top to bottom; every run of non-key pixels is one rectangle of the region.
    // Coordinates are logical: a picture of a higher pixel ratio is read at its own scale.
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    const qreal ratio = image.devicePixelRatio();
    // At ratio 2, a picture 200 pixels wide gives 100 logical columns, and column 3 reads pixel 6.
    const int logicalWidth = static_cast<int>(pixels.width() / ratio);
    const int logicalHeight = static_cast<int>(pixels.height() / ratio);
    QRegion region;
    for (int y = 0; y < logicalHeight; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(static_cast<int>(y * ratio)));
        int x = 0;
        while (x < logicalWidth) {
            // Alpha is forced to 0xFF on both sides, so just the RGB parts are compared.
            auto opaque = [&](int at) { return (row[static_cast<int>(at * ratio)] | 0xFF000000u) != (key | 0xFF000000u); };
            while (x < logicalWidth && !opaque(x))
                ++x;
            const int start = x;
            while (x < logicalWidth && opaque(x))
                ++x;
            // No run is left when the row ends in key pixels; x then equals start.
            if (x > start)
                region += QRect(start, y, x - start, 1);
        }
    }
    return region;
}

bool BorderlessDialog::IsCaptionPoint(QPoint point) const
{
    // A negative height, the default, means no limit: the whole background drags. With 30, rows 0
    // to 29 count.
    if (m_captionHeight >= 0 && point.y() >= m_captionHeight)
        return false;
    // Only the window's own background; controls in the strip keep their clicks.
    QWidget* child = childAt(point);
    return !child;
}

void BorderlessDialog::mousePressEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (!IsCaptionPoint(point)) {
        QDialog::mousePressEvent(event);
        return;
    }
    if (event->button() == Qt::LeftButton) {
        if (QWindow* handle = windowHandle())
            handle->startSystemMove();
        return;
    }
    if (event->button() == Qt::RightButton) {
        QMenu menu(this);
        menu.setObjectName(QStringLiteral("systemMenu"));
        QAction* minimise = menu.addAction(QStringLiteral("Mi&nimize"));
        minimise->setData(kScMinimize);
        QAction* close = menu.addAction(QStringLiteral("&Close"));
        close->setData(kScClose);
        AddSysMenuItems(menu);
        // exec returns null when the menu is dismissed without a choice.
        if (QAction* chosen = menu.exec(event->globalPosition().toPoint()))
            OnSysCommand(chosen->data().toInt());
    }
}

void BorderlessDialog::AddSysMenuItems(QMenu&) {}

void BorderlessDialog::OnSysCommand(int id)
{
    if (id == kScMinimize)
        showMinimized();
    else if (id == kScClose)
        reject();
}
