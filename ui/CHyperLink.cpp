/*
 * Draws its text as a link and handles the mouse itself instead of leaving either to QLabel. The
 * mouse events set the hover and pressed flags and ask for a repaint, and paintEvent picks the
 * colours from them. Releasing the left button opens the address, if there is one and opening is
 * switched on, and then calls the click handler.
 */
#include "ui/CHyperLink.h"

#include "ui/DesktopOpener.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include <algorithm>


CHyperLink::CHyperLink(QWidget* parent) : QLabel(parent)
{
    // Colours of the design were given as 0x00BBGGRR: blue normal, red hover, purple pressed.
    m_background = QApplication::palette().color(QPalette::Button);
    m_font = QFont(QStringLiteral("Liberation Sans"));
    m_font.setStyleHint(QFont::SansSerif);
    m_font.setPixelSize(14);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

// Without a value a click opens nothing but still reaches the handler.
void CHyperLink::SetURL(std::optional<QString> url)
{
    m_url = std::move(url);
    setToolTip(m_url.value_or(QString()));
}

void CHyperLink::SetColours(QColor normal, QColor hover, QColor pressed, QColor background)
{
    m_normal = normal;
    m_hoverColour = hover;
    m_pressedColour = pressed;
    m_background = background;
    update();
}

void CHyperLink::SetFont(const QString& face, int height, int weight, bool underline)
{
    m_font = QFont(face);
    m_font.setStyleHint(QFont::SansSerif, QFont::PreferAntialias);
    m_font.setPixelSize(height);
    // Integer division drops the weight to a multiple of ten before it is limited to 100 to 900:
    // 455 becomes 450, and 0 becomes 100.
    m_font.setWeight(static_cast<QFont::Weight>(std::clamp(weight / 10 * 10, 100, 900)));
    m_font.setUnderline(underline);
    m_sizeToText = true;
    // A layout sizes the label by its own font: give it the drawn font's whole height,
    // descenders and underline included, so neither is cut off.
    const QFontMetrics metrics(m_font);
    setMinimumSize(metrics.horizontalAdvance(ShownText()) + 2, std::max(18, metrics.height() + 2));
    update();
}

QString CHyperLink::ShownText() const
{
    // Text given through SetText wins, even when it is empty; otherwise the label's own text is
    // used.
    return m_text ? *m_text : text();
}

void CHyperLink::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(m_font);
    const QString shown = ShownText();
    const QFontMetrics metrics(m_font);
    // Fits the widget to the text once after construction or a font change. Clearing the flag
    // keeps later paints from overriding a size set by a layout.
    if (m_sizeToText) {
        const int textHeight = metrics.height();
        // The height follows the same rule as in SetFont: a font height of 14 gives 18, and 20
        // gives 22.
        resize(metrics.horizontalAdvance(shown) + 2, textHeight < 16 ? 18 : textHeight + 2);
        m_sizeToText = false;
    }
    QColor textColour;
    QColor underline;
    if (!isEnabled()) {
        textColour = underline = palette().color(QPalette::Disabled, QPalette::WindowText);
    } else if (m_hover && !m_pressed) {
        textColour = underline = m_hoverColour;
    } else if (m_hover && m_pressed) {
        textColour = underline = m_pressedColour;
    } else {
        textColour = m_normal;
        underline = m_alwaysUnderline ? m_normal : m_background;
    }
    painter.setPen(textColour);
    const int textWidth = metrics.horizontalAdvance(shown);
    const int top = (height() - metrics.height()) / 2;
    // drawText takes the baseline, so the ascent is added to the top of the vertically centred
    // text.
    painter.drawText(QPoint(1, top + metrics.ascent()), shown);
    if (m_hover || m_alwaysUnderline) {
        painter.setPen(underline);
        // The font's own underline place, inside the descent and so inside the label.
        const int y = std::min(top + metrics.ascent() + std::max(1, metrics.underlinePos()), height() - 1);
        painter.drawLine(1, y, 1 + textWidth, y);
    }
}

void CHyperLink::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    m_hover = true;
    // Reads the button state on entry, so a pointer that arrives with the left button held shows
    // the pressed colour at once.
    m_pressed = QApplication::mouseButtons() & Qt::LeftButton;
    update();
}

void CHyperLink::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    m_hover = false;
    m_pressed = false;
    update();
}

void CHyperLink::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
    }
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    update();
    if (!isEnabled())
        return;
    if (m_url && m_openOnClick)
        OpenOnDesktop(m_url->toStdU16String());
    if (m_onClicked)
        m_onClicked();
}
