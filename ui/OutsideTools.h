#pragma once
// The five outside PDF tools of the PDF tools tab (watermark, bookmark, stamp, attachment,
// signature): the plug-in that carries them out, loaded once with the main window, and
// the buttons that open their dialogs. Without the plug-in the buttons stay hidden.

#include "engine/PDFToolLibrary.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class CDialogWithBackground;
class COutsideToolDialog;
class QWidget;
enum class OutsideTool;

class OutsideTools {
public:
    // Loads the plug-in when it is there (from the program folder, or the path set for tests).
    OutsideTools();
    ~OutsideTools();

    bool IsAvailable() const { return m_library != nullptr; }
    PDFToolLibrary* GetLibrary() const { return m_library.get(); }

    // The tool a main-window button opens, if it is one of the five.
    static std::optional<OutsideTool> ToolOfButton(int id);
    // Hides the five buttons when the plug-in is missing (called after every tab switch).
    void UpdateButtons(CDialogWithBackground& window) const;
    // Opens the tool's dialog, modal over `owner`; the source folder chosen there is kept
    // in `folder` for the next tool.
    void RunTool(OutsideTool tool, QWidget* owner, std::u16string& folder);

    // Tests: where the next OutsideTools looks for the plug-in (empty: the program folder),
    // and a hook that sees each dialog just before it runs.
    static void SetLibraryPathForTest(std::string path);
    static void SetDialogHookForTest(std::function<void(COutsideToolDialog&)> hook);

private:
    std::unique_ptr<PDFToolLibrary> m_library;
};
