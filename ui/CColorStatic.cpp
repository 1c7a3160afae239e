/*
 * Paints one packed colour as a framed swatch, and converts between that packed integer, with red
 * in the lowest byte, and QColor.
 */
#include "ui/CColorStatic.h"

#include <QPainter>

QColor ColorFromRef(int colorRef)
{
    // 0x00FF8000 gives red 0, green 128 and blue 255.
    return QColor(colorRef & 0xFF, (colorRef >> 8) & 0xFF, (colorRef >> 16) & 0xFF);
}

int RefFromColor(const QColor& color)
{
    return color.red() | (color.green() << 8) | (color.blue() << 16);
}

CColorStatic::CColorStatic(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(48, 22);
}

void CColorStatic::SetColor(int colorRef)
{
    m_color = colorRef;
    update();
}

void CColorStatic::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(Qt::black);
    painter.setBrush(ColorFromRef(m_color));
    // The outline reaches one pixel past the given size; without the shrink its right and bottom
    // lines would be clipped.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
