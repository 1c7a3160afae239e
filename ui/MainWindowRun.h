#pragma once

#include <string>
#include <vector>

class CBrenvikPdfConverterDlg;

// Runs the main window modally with the files named on the command line and returns
// the process's exit status: 0 after the window closed, 1 when no window can be shown
// (no display). Makes the Qt application when there is none yet.
int RunMainWindow(const std::vector<std::u16string>& files, const std::u16string& helpPath);

// True when a window system can be reached (a display, a Wayland socket or a chosen Qt
// platform such as "offscreen").
bool HasWindowSystem();

// For tests: told with the window once it is up, before it runs.
void SetMainWindowShownHook(void (*hook)(CBrenvikPdfConverterDlg&));
