#pragma once

#include <memory>
#include <string>
#include <vector>

class CBrenvikPdfConverterDlg;
class QApplication;

// Runs the main window modally with the files named on the command line and returns
// the process's exit status: 0 after the window closed, 1 when no window can be shown
// (no display). Makes the Qt application when there is none yet.
int RunMainWindow(const std::vector<std::u16string>& files, const std::u16string& helpPath);

// True when a window system can be reached (a display, a Wayland socket or a chosen Qt
// platform such as "offscreen").
bool HasWindowSystem();

// The windowless batch mode's one window: while the object lives, a format whose option
// page is set to be shown before converting shows it (Cancel converts nothing). Makes the
// Qt application when there is none and a window system can be reached; without one
// the stored options go on unasked.
class BatchFormatPage {
public:
    BatchFormatPage();
    ~BatchFormatPage();
    BatchFormatPage(const BatchFormatPage&) = delete;
    BatchFormatPage& operator=(const BatchFormatPage&) = delete;

private:
    std::unique_ptr<QApplication> m_application;
    bool m_installed = false;
};

// For tests: told with the window once it is up, before it runs.
void SetMainWindowShownHook(void (*hook)(CBrenvikPdfConverterDlg&));
