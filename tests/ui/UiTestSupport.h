#pragma once
// Helpers of the window tests: one Qt application for the whole test binary (offscreen
// unless a platform was chosen), waiting for a condition while the event loop runs, and
// finding the windows the program opened.

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

// Processes events until `condition` holds or the time runs out; the result of the last check.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return condition();
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return true;
}

// The visible top-level window of type T (and object name, when given), or null.
template <typename T>
T* FindTopLevel(const QString& objectName = {})
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* typed = dynamic_cast<T*>(widget);
        if (typed && widget->isVisible() && (objectName.isEmpty() || widget->objectName() == objectName))
            return typed;
    }
    return nullptr;
}

// Runs `action` for every visible top-level window of type T that appears (checked from
// the event loop, so it also fires inside a modal dialog's own loop) until the watcher
// is destroyed. The action must close the window.
class WhenShown : public QObject {
public:
    template <typename T>
    static WhenShown* Watch(std::function<void(T*)> action, QString objectName = {})
    {
        auto* watcher = new WhenShown;
        watcher->m_check = [action, objectName]() {
            if (T* window = FindTopLevel<T>(objectName)) {
                action(window);
                return true;
            }
            return false;
        };
        watcher->startTimer(20);
        return watcher;
    }
    int Count() const { return m_count; }

protected:
    void timerEvent(QTimerEvent*) override
    {
        if (m_busy)
            return;
        m_busy = true; // the action may run a nested event loop
        if (m_check())
            ++m_count;
        m_busy = false;
    }

private:
    std::function<bool()> m_check;
    int m_count = 0;
    bool m_busy = false;
};
