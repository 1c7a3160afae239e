/*
 * Shows a speech-bubble message window, one at a time. The Show functions close the current
 * balloon, create a new one and remember it in a shared guarded pointer. The constructor measures
 * the text, sizes the window and places it so that the pointer's tip meets the target. Painting
 * and the cross position both derive from Body(), so the layout follows the chosen side. A click
 * anywhere closes the balloon, and closing deletes it.
 */
#include "ui/CBalloonMsgWnd.h"

#include "ui/SkinArt.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>

namespace {

constexpr int kWidth = 300;
constexpr int kPointer = 12;
constexpr int kMargin = 10;

// The QPointer turns null by itself when the balloon is deleted, so a balloon closed by a click
// leaves no dangling pointer behind.
QPointer<CBalloonMsgWnd>& CurrentBalloon()
{
    static QPointer<CBalloonMsgWnd> balloon;
    return balloon;
}

QFont BalloonFont(bool bold)
{
    return skin::UiFont(13, bold);
}

} // namespace

// Without a position the side falls back to Below and the tip goes to the mouse cursor, whatever
// side was asked for.
CBalloonMsgWnd::CBalloonMsgWnd(QString title, QString text, std::optional<QPoint> position, int icon, QWidget* parent,
                               Side side)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint), m_title(std::move(title)), m_text(std::move(text)),
      m_position(position), m_icon(icon), m_side(position ? side : Side::Below)
{
    setObjectName(QStringLiteral("balloon"));
    // The balloon owns itself: close() also schedules its deletion, so callers must not delete it
    // or keep a raw pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    // Showing the balloon must not take the keyboard focus from the window the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Leaves the area outside the painted outline see-through; otherwise the window's rectangle
    // would show around the pointer.
    setAttribute(Qt::WA_TranslucentBackground);
    const QFontMetrics titleMetrics(BalloonFont(true));
    const QFontMetrics textMetrics(BalloonFont(false));
    const int textWidth = kWidth - 2 * kMargin;
    const QRect textBox = textMetrics.boundingRect(QRect(0, 0, textWidth, 1000), Qt::TextWordWrap, m_text);
    // Margin, title, a gap of 6, text, margin. With a title 16 high and text 32 high that is 10 +
    // 16 + 6 + 32 + 10 = 74. The gap must match the one in paintEvent.
    const int bodyHeight = kMargin + titleMetrics.height() + 6 + textBox.height() + kMargin;
    const QPoint tip = position.value_or(QCursor::pos());
    if (m_side == Side::Left) {
        // The pointer's tip sits on the position, the balloon stands to its left.
        resize(kWidth + kPointer, bodyHeight);
        // The window is 312 wide, so a tip at x = 1000 puts its left edge at 688, and it is
        // centred vertically on the tip.
        move(tip.x() - width(), tip.y() - bodyHeight / 2);
    } else {
        // The pointer's tip sits on the position, the balloon hangs below it.
        resize(kWidth, kPointer + bodyHeight);
        // The 30 is the tip's x in paintEvent; change both together or the pointer misses its
        // target.
        move(tip.x() - 30, tip.y());
    }
}

// The bubble without its pointer. The half-pixel inset centres the 1-pixel outline on whole pixels
// and keeps it inside the window. For Left, a width of 312 gives a body from 0.5 to 299.5.
QRectF CBalloonMsgWnd::Body() const
{
    if (m_side == Side::Left)
        return QRectF(0.5, 0.5, width() - kPointer - 1, height() - 1);
    return QRectF(0.5, kPointer + 0.5, width() - 1, height() - kPointer - 1);
}

QRect CBalloonMsgWnd::CloseCross() const
{
    const QRectF body = Body();
    return QRect(static_cast<int>(body.right()) - kMargin - 14, static_cast<int>(body.top()) + kMargin - 2, 14, 14);
}

void CBalloonMsgWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body = Body();
    QPainterPath shape;
    shape.addRoundedRect(body, 8, 8);
    QPainterPath pointer;
    if (m_side == Side::Left) {
        const qreal middle = height() / 2.0;
        // The pointer's base starts 1 pixel inside the body so that the two shapes overlap and
        // united() yields one outline with no line between them.
        pointer.moveTo(body.right() - 1, middle - 8);
        pointer.lineTo(width() - 0.5, middle);
        pointer.lineTo(body.right() - 1, middle + 8);
    } else {
        pointer.moveTo(22, kPointer + 1);
        pointer.lineTo(30, 0.5);
        pointer.lineTo(40, kPointer + 1);
    }
    shape = shape.united(pointer);
    painter.setPen(QPen(QColor(0x76, 0x76, 0x76), 1));
    painter.setBrush(QColor(0xff, 0xff, 0xe8));
    painter.drawPath(shape);

    int x = kMargin;
    const int y = static_cast<int>(body.top()) + kMargin;
    if (m_icon == kInformation) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x23, 0x58, 0x8f));
        painter.drawEllipse(QRectF(x, y, 16, 16));
        painter.setPen(Qt::white);
        painter.setFont(BalloonFont(true));
        painter.drawText(QRectF(x, y, 16, 16), Qt::AlignCenter, QStringLiteral("i"));
        // Moves just the title, which then starts at 32; the text below keeps the plain margin.
        x += 22;
    }
    painter.setPen(Qt::black);
    painter.setFont(BalloonFont(true));
    const QFontMetrics titleMetrics(painter.font());
    const int right = static_cast<int>(body.right());
    // The extra 18 keeps the title clear of the 14-pixel close cross.
    painter.drawText(QRect(x, y, right - x - kMargin - 18, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     m_title);
    painter.setFont(BalloonFont(false));
    painter.drawText(QRect(kMargin, y + titleMetrics.height() + 6, right - 2 * kMargin, height()),
                     Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, m_text);
    // The close cross.
    const QRect cross = CloseCross().adjusted(3, 3, -3, -3);
    painter.setPen(QPen(QColor(0x55, 0x55, 0x55), 1.5));
    painter.drawLine(cross.topLeft(), cross.bottomRight());
    painter.drawLine(cross.topRight(), cross.bottomLeft());
}

void CBalloonMsgWnd::mousePressEvent(QMouseEvent*)
{
    // The press position is not checked, so the cross is a visual hint and not a separate button.
    close();
}

namespace {

void ShowBalloonOnSide(const QString& title, const QString& text, std::optional<QPoint> position, int icon,
                       CBalloonMsgWnd::Side side)
{
    // Must come before the new balloon is stored, since CloseBalloon closes whatever the shared
    // pointer holds and then clears it.
    CloseBalloon();
    auto* balloon = new CBalloonMsgWnd(title, text, position, icon, QApplication::activeWindow(), side);
    CurrentBalloon() = balloon;
    balloon->show();
}

} // namespace

void ShowBalloon(const QString& title, const QString& text, std::optional<QPoint> position, int icon)
{
    ShowBalloonOnSide(title, text, position, icon, CBalloonMsgWnd::Side::Below);
}

void ShowBalloonAtWindow(const QString& title, const QString& text, const QWidget* window, int icon)
{
    std::optional<QPoint> position;
    if (window)
        position = window->mapToGlobal(QPoint(0, window->height() / 2));
    ShowBalloonOnSide(title, text, position, icon, CBalloonMsgWnd::Side::Left);
}

void CloseBalloon()
{
    if (CBalloonMsgWnd* balloon = CurrentBalloon())
        balloon->close();
    // Deletion after close() is deferred, so the pointer is cleared by hand; GetCurrentBalloon
    // then returns null at once.
    CurrentBalloon() = nullptr;
}

CBalloonMsgWnd* GetCurrentBalloon()
{
    return CurrentBalloon();
}
