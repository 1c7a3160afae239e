/*
 * Shows conversion progress in a small window while the work runs on a second thread. The calling
 * thread runs a local event loop; the worker never touches the window itself but posts each report
 * to it, and posts the loop's end when the work returns or throws. The result and any exception
 * are plain locals, written by the worker and read only after the join, so they need no lock.
 */
#include "helper/ProgressWindow.h"
#include "foundation/CrashReportWriter.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QStyle>
#include <QThread>

#include <cstdlib>
#include <exception>
#include <memory>
#include <thread>

namespace {

bool Set(const char* name)
{
    // A variable that is set but empty counts as not set.
    const char* value = std::getenv(name);
    return value && *value;
}

} // namespace

ProgressWindow::ProgressWindow()
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QStringLiteral("Brenvik PDF Printer progress indicator"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(200, 60);
    m_icon = new QLabel(this);
    m_icon->setGeometry(6, 4, 16, 16);
    m_icon->setPixmap(style()->standardIcon(QStyle::SP_FileIcon).pixmap(16, 16));
    m_text = new QLabel(QStringLiteral("Converting..."), this);
    m_text->setGeometry(28, 5, 170, 20);
    m_bar = new QProgressBar(this);
    m_bar->setGeometry(6, 26, 182, 20);
    m_bar->setTextVisible(false);
    // An empty range makes Qt draw a busy bar, shown until the first report with a positive total.
    m_bar->setRange(0, 0);
    m_bar->setValue(0);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // QRect::right() is the last pixel inside, hence the + 1: for an area 1920 wide from 0, x
        // is 1919 + 1 - 202 = 1718.
        move(area.right() + 1 - 202, area.bottom() + 1 - 62);
    }
}

void ProgressWindow::SetProgress(int total, int page)
{
    m_bar->setRange(0, total > 0 ? total : 0);
    m_bar->setValue(page);
}

bool CanShowProgressWindow()
{
    return Set("QT_QPA_PLATFORM") || Set("DISPLAY") || Set("WAYLAND_DISPLAY");
}

bool RunWithProgressWindow(const std::function<bool(const ProgressCallback&)>& work,
                           const std::function<void(ProgressWindow&)>& shown)
{
    // Windows belong to the application's main thread: called elsewhere (a dialog's worker),
    // the work goes on without one.
    const QCoreApplication* application = QCoreApplication::instance();
    if (!CanShowProgressWindow() || (application && application->thread() != QThread::currentThread())) {
        return work([](int, int) {});
    }
    // Declared before the window so that it is destroyed after it: a widget must not outlive its
    // QApplication.
    std::unique_ptr<QApplication> ownApplication;
    if (!QApplication::instance()) {
        // A display that cannot be reached falls back to drawing nowhere, so a stale
        // setting never costs the conversion.
        static int argc = 3;
        // QApplication keeps referring to argc and argv for its whole life, so they are static.
        static char name[] = "folvane-helper";
        static char option[] = "-platform";
        static char platforms[] = "wayland;xcb;offscreen";
        static char xcbFirst[] = "xcb;offscreen";
        static char* argv[] = {name, option, Set("WAYLAND_DISPLAY") ? platforms : xcbFirst, nullptr};
        // The -platform option would override the environment variable, so it is hidden from Qt
        // here.
        if (Set("QT_QPA_PLATFORM")) argc = 1;
        ownApplication = std::make_unique<QApplication>(argc, argv);
    }
    ProgressWindow window;
    window.show();
    if (shown) {
        shown(window);
    }
    QEventLoop loop;
    bool result = false;
    std::exception_ptr failure;
    std::thread worker([&] {
        CrashReportWriter::ProtectThread();
        try {
            result = work([&](int total, int page) {
                // The window outlives the worker: it goes only after the join below.
                QMetaObject::invokeMethod(
                    &window, [&window, total, page] { window.SetProgress(total, page); }, Qt::QueuedConnection);
            });
        } catch (...) {
            // An exception leaving the thread's function would end the process; it is carried to
            // the caller's thread instead.
            failure = std::current_exception();
        }
        // Queued because a quit before exec() has started would be lost, leaving the loop running
        // for good.
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    // Reports still queued are shown before the window goes.
    QCoreApplication::processEvents();
    window.hide();
    if (failure) {
        std::rethrow_exception(failure);
    }
    return result;
}
