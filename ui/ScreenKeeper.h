#pragma once
// Keeps every window of the program on its screen. A dialog laid out for its contents can
// be larger than a small screen or a large scale leaves room for (1366x768 at 100%,
// 1600x1000 at 200%): before it is first shown it is shrunk towards its smallest size and
// moved so that it lies within the screen's free area, title bar and buttons included.

#include <QObject>

class QApplication;
class QWidget;

class ScreenKeeper : public QObject {
public:
    // Watches the application's windows from now on; once per application is enough.
    static void Install(QApplication& application);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ScreenKeeper(QObject* parent) : QObject(parent) {}
};

// The room a window has on its screen (the screen's free area, less a margin for the
// window manager's frame); empty when the window has no screen.
QRect RoomOnScreen(const QWidget& window);

// Shrinks the window to the room on its screen (not below its smallest layout) and moves
// it inside.
void KeepWithinScreen(QWidget& window);
