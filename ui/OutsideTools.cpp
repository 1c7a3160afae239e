/*
 * Loads the PDF tool plug-in at construction and links the five button ids to the tools they open.
 * ToolOfButton and UpdateButtons read the same id table, and RunTool hands the loaded library to a
 * modal dialog. A test path has to be set before an OutsideTools is made, since only the
 * constructor reads it, while the dialog hook is looked up on each run.
 */
#include "ui/OutsideTools.h"

#include "ui/CDialogWithBackground.h"
#include "ui/COutsideToolDialog.h"
#include "ui/CPngButton.h"

#include <array>
#include <functional>
#include <utility>

namespace {

struct ButtonTool {
    int id;
    OutsideTool tool;
};

constexpr std::array<ButtonTool, 5> kButtons = {{{315, OutsideTool::Watermark},
                                                 {316, OutsideTool::Bookmark},
                                                 {319, OutsideTool::Stamp},
                                                 {332, OutsideTool::Attachment},
                                                 {331, OutsideTool::Signature}}};

// A function-local static is built on first use, so it is ready whatever order the program's
// globals are set up in.
std::string& LibraryPathForTest()
{
    static std::string path;
    return path;
}

std::function<void(COutsideToolDialog&)>& DialogHook()
{
    static std::function<void(COutsideToolDialog&)> hook;
    return hook;
}

} // namespace

OutsideTools::OutsideTools()
    : m_library(PDFToolLibrary::LoadIfPresent(LibraryPathForTest().empty() ? PDFToolLibrary::DefaultPath()
                                                                           : LibraryPathForTest()))
{
}

OutsideTools::~OutsideTools() = default;

std::optional<OutsideTool> OutsideTools::ToolOfButton(int id)
{
    for (const ButtonTool& button : kButtons)
        if (button.id == id)
            return button.tool;
    return std::nullopt;
}

void OutsideTools::UpdateButtons(CDialogWithBackground& window) const
{
    if (IsAvailable())
        return;
    for (const ButtonTool& button : kButtons)
        if (CPngButton* control = window.GetButton(button.id))
            control->setVisible(false);
}

void OutsideTools::RunTool(OutsideTool tool, QWidget* owner, std::u16string& folder)
{
    if (!m_library)
        return;
    COutsideToolDialog dialog(tool, *m_library, folder, owner);
    if (DialogHook())
        DialogHook()(dialog);
    // exec returns once the dialog has closed, and the folder is then taken over whichever way it
    // was closed.
    dialog.exec();
    folder = dialog.GetSourceFolder();
}

void OutsideTools::SetLibraryPathForTest(std::string path) { LibraryPathForTest() = std::move(path); }

void OutsideTools::SetDialogHookForTest(std::function<void(COutsideToolDialog&)> hook) { DialogHook() = std::move(hook); }
