#pragma once
// Calls from a worker thread into the UI thread, the Qt form of the window messages
// between jobs and the main window: "send" runs the call on the UI thread and waits for
// its result (the worker blocks, so everything the call reads stays alive), "post"
// queues it and returns at once. Called on the UI thread itself, both run the call
// directly, so nothing ever waits for itself.

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <type_traits>
#include <utility>

// True on the thread that runs the application's event loop (or when there is no
// application object yet: then the caller is the only thread that could show windows).
inline bool IsUiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// Runs `call` on the UI thread in the context of `receiver` and returns its result.
template <typename Call>
auto SendToUiThread(QObject* receiver, Call&& call) -> std::invoke_result_t<Call&>
{
    using Result = std::invoke_result_t<Call&>;
    if (IsUiThread() || QThread::currentThread() == receiver->thread()) {
        return call();
    }
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(receiver, [&call]() { call(); }, Qt::BlockingQueuedConnection);
    } else {
        Result result {};
        QMetaObject::invokeMethod(receiver, [&call, &result]() { result = call(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}

// Queues `call` for the UI thread; it runs only while `receiver` still exists.
template <typename Call>
void PostToUiThread(QObject* receiver, Call call)
{
    QMetaObject::invokeMethod(receiver, std::move(call), Qt::QueuedConnection);
}
