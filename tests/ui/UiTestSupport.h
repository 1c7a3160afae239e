#pragma once
// Helpers of the window tests: one Qt application for the whole test binary (offscreen
// unless a platform was chosen), waiting for a condition while the event loop runs, and
// finding the windows the program opened.

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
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

// Runs `action` once a visible top-level window of type T appears (checked from the
// event loop, so it also fires inside a modal dialog's own loop). Keeps watching until
// it fired once or the object is destroyed.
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
    bool Fired() const { return m_fired; }

protected:
    void timerEvent(QTimerEvent*) override
    {
        if (!m_fired && m_check())
            m_fired = true;
    }

private:
    std::function<bool()> m_check;
    bool m_fired = false;
};
