#pragma once
// The small window that shows which page of a print job the helper is converting, when no
// main program listens for the progress: always on top above the bottom-right corner of the
// screen's work area, never taking the focus, with an icon, "Converting..." and a bar.
// Windows live on the main thread, so while it is shown the conversion runs on a worker
// thread and reports its pages to the window through queued calls. Without a display the
// helper shows nothing and converts on its own thread.

#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;

class ProgressWindow : public QWidget {
public:
    ProgressWindow();
    // Page `page` of `total` is being converted.
    void SetProgress(int total, int page);
    QProgressBar* GetBar() const { return m_bar; }
    QLabel* GetText() const { return m_text; }

private:
    QLabel* m_icon = nullptr;
    QLabel* m_text = nullptr;
    QProgressBar* m_bar = nullptr;
};

// Reports page `page` of `total`.
using ProgressCallback = std::function<void(int total, int page)>;

// Whether a window can be shown: a display, or a Qt platform chosen for this process.
bool CanShowProgressWindow();

// Runs work on a worker thread while the progress window shows what it reports; the work's
// result. Without a display, or when called on another thread than the application's main
// thread, the work runs here and its reports go nowhere. shown, when
// given, is called with the window once it is shown (on this thread).
bool RunWithProgressWindow(const std::function<bool(const ProgressCallback&)>& work,
                           const std::function<void(ProgressWindow&)>& shown = {});
