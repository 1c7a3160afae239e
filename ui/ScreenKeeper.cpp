#include "ui/ScreenKeeper.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

// Room left for the frame the window manager draws around a window (title bar and
// borders), which Qt's geometry does not count.
constexpr int kFrameWidth = 16;
constexpr int kFrameHeight = 40;

} // namespace

void ScreenKeeper::Install(QApplication& application)
{
    static const QString kName = QStringLiteral("folvaneScreenKeeper");
    if (application.findChild<QObject*>(kName, Qt::FindDirectChildrenOnly))
        return;
    auto* keeper = new ScreenKeeper(&application);
    keeper->setObjectName(kName);
    application.installEventFilter(keeper);
}

bool ScreenKeeper::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        // Only a window's first showing: a window the user moved or sized stays as it is.
        // Pop-ups and tool tips are placed by their owners.
        const Qt::WindowType type = widget->windowType();
        if (widget->isWindow() && type != Qt::Popup && type != Qt::ToolTip &&
            !widget->property("folvaneKeptOnScreen").toBool()) {
            widget->setProperty("folvaneKeptOnScreen", true);
            KeepWithinScreen(*widget);
        }
    }
    return QObject::eventFilter(watched, event);
}

QRect RoomOnScreen(const QWidget& window)
{
    const QWidget* parent = window.parentWidget();
    const QScreen* screen = parent && parent->screen() ? parent->screen() : window.screen();
    if (!screen)
        return {};
    const QRect free = screen->availableGeometry();
    return free.adjusted(0, 0, -std::min(kFrameWidth, free.width() / 4), -std::min(kFrameHeight, free.height() / 4));
}

void KeepWithinScreen(QWidget& window)
{
    const QRect room = RoomOnScreen(window);
    if (room.isEmpty())
        return;
    const QSize least = window.minimumSizeHint().expandedTo(window.minimumSize());
    const QSize wanted = window.size().boundedTo(room.size()).expandedTo(least).boundedTo(window.maximumSize());
    if (wanted != window.size())
        window.resize(wanted);
    // Inside the room where it fits; its top-left corner stays in sight where it does not.
    QRect placed(window.pos(), window.size());
    placed.moveRight(std::min(placed.right(), room.right()));
    placed.moveBottom(std::min(placed.bottom(), room.bottom()));
    placed.moveLeft(std::max(placed.left(), room.left()));
    placed.moveTop(std::max(placed.top(), room.top()));
    if (placed.topLeft() != window.pos())
        window.move(placed.topLeft());
}
