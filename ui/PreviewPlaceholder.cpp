/*
 * Paints a ruled white sheet on a grey ground with the document's file name below it. LoadDocument
 * stores only the path and asks for a repaint; paintEvent works out the layout afresh from that
 * path and the widget's current size.
 */
#include "ui/PreviewPlaceholder.h"

#include <QFileInfo>
#include <QPainter>

PreviewPlaceholder::PreviewPlaceholder(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("preview123"));
}

void PreviewPlaceholder::LoadDocument(const QString& path)
{
    m_path = path;
    update();
}

void PreviewPlaceholder::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(0xd9, 0xdf, 0xe7));
    // A sheet of A4 proportions, centred.
    const qreal height = this->height() - 40.0;
    // The tighter of height and width decides: in a 270 by 296 widget 256 / 1.414 gives 181
    // against 240, so the sheet is 181 wide and ends at y 270, which leaves room for the name.
    const qreal width = std::min(height / 1.414, this->width() - 30.0);
    const QRectF sheet((this->width() - width) / 2, 14, width, width * 1.414);
    painter.setPen(QPen(QColor(0xa9, 0xb6, 0xc6), 1));
    painter.setBrush(Qt::white);
    painter.drawRect(sheet);
    painter.setPen(QColor(0xdd, 0xe3, 0xea));
    for (qreal y = sheet.top() + 24; y < sheet.bottom() - 20; y += 12)
        painter.drawLine(QPointF(sheet.left() + 18, y), QPointF(sheet.right() - 18, y));
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(QColor(0x4a, 0x55, 0x63));
    const QString name = QFileInfo(m_path).fileName();
    painter.drawText(QRectF(4, sheet.bottom() + 4, this->width() - 8, 18), Qt::AlignCenter,
                     painter.fontMetrics().elidedText(name, Qt::ElideMiddle, this->width() - 8));
}
