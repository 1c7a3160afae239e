#pragma once

#include <functional>
#include <string>

// How the windows open a produced file, its folder or a help page: the desktop's
// associated application through xdg-open, started with an argument vector. Tests
// replace it to see what would be opened.
using DesktopOpener = std::function<void(const std::u16string& path)>;

void SetDesktopOpener(DesktopOpener opener);
void OpenOnDesktop(const std::u16string& path);
