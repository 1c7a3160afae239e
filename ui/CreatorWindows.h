#pragma once
// The windows of PDF creation outside the main window: the Save To PDF dialog and the
// success notice of one created PDF, as the printer's client modes and the printer helper
// show them. A CreatorWindows object brings up the Qt application (when the process has
// none and a window system can be reached) and the message boxes for its lifetime.

#include <memory>
#include <optional>
#include <string>

class PrintPdfSettings;
class QApplication;

class CreatorWindows {
public:
    explicit CreatorWindows(const char* programName);
    ~CreatorWindows();
    CreatorWindows(const CreatorWindows&) = delete;
    CreatorWindows& operator=(const CreatorWindows&) = delete;

    // False without a window system: nothing can be shown.
    bool Available() const { return m_available; }

private:
    std::unique_ptr<QApplication> m_application;
    bool m_available = false;
};

// Asks for the PDF's path and settings, starting at defaultPath, with the profile in the
// sheet; the chosen path (the profile then holds the edited values), or nothing when the
// user cancelled (the profile is unchanged).
std::optional<std::u16string> ShowSaveToPdfDialog(const std::u16string& defaultPath, PrintPdfSettings& profile);

// The success dialog for one created PDF, modal until the user closes it.
void ShowPdfCreated(const std::u16string& path, const std::u16string& countText);

