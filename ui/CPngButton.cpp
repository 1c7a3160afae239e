/*
 * Paints a skinned button by copying one ready-made pixmap, chosen by the current tab and the
 * button's state. The tab number is read through a pointer, so each paint and size query sees its
 * latest value; the int must outlive the button and stay a valid index into the per-tab arrays.
 */
#include "ui/CPngButton.h"

#include <QPainter>
#include <QPen>

CPngButton::CPngButton(int id, const int* currentTab, QWidget* parent)
    : CHoverButton(parent), m_id(id), m_currentTab(currentTab)
{
    setObjectName(QStringLiteral("button%1").arg(id));
    // Qt then skips erasing the widget before a paint, which relies on the pictures already
    // containing the tab's background.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CPngButton::SetTab(int tab, QRect rect, std::array<QPixmap, 4> images)
{
    m_rects[static_cast<size_t>(tab)] = rect;
    m_images[static_cast<size_t>(tab)] = std::move(images);
}

QSize CPngButton::sizeHint() const
{
    return m_rects[static_cast<size_t>(*m_currentTab)].size();
}

void CPngButton::paintEvent(QPaintEvent*)
{
    const auto& images = m_images[static_cast<size_t>(*m_currentTab)];
    Image which = kNormal;
    // Pressed wins over disabled, and disabled over hover.
    if (isDown() || m_tabButtonOf == *m_currentTab)
        which = kPressed;
    else if (!isEnabled())
        which = kDisabled;
    else if (IsHover())
        which = kHover;
    const QPixmap& image = images[which];
    if (image.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, image);
    if (hasFocus()) {
        // The keyboard's place: a dotted frame inside the button's picture, in a colour
        // that shows on the light skin and on the dark primary buttons alike.
        painter.setRenderHint(QPainter::Antialiasing, false);
        QPen pen(QColor(0xf5, 0xa6, 0x23), 2, Qt::DotLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(2, 2, -3, -3));
    }
}
