/*
 * Sets up Qt and the message box presenter for the creator's windows, and offers two modal dialogs
 * as plain functions. The CreatorWindows object should outlive their use, because its destructor
 * removes the presenter.
 */
#include "ui/CreatorWindows.h"

#include "creator/PrintPdfSettings.h"
#include "platform/ui/MessageBox.h"
#include "ui/CCreatorSaveAsDlg.h"
#include "ui/CPrintPdfSettingsSheet.h"
#include "ui/CSuccessDlg.h"
#include "ui/MainWindowRun.h"
#include "ui/QtMessageBoxPresenter.h"
#include "ui/ScreenKeeper.h"

#include <QApplication>

CreatorWindows::CreatorWindows(const char* programName)
{
    if (!QApplication::instance()) {
        // Constructing QApplication without a display would end the process, so this check comes
        // first.
        if (!HasWindowSystem())
            return;
        // Only the program's name goes in, so no argument is taken for a Qt switch.
        static int argc = 1;
        // QApplication refers to argc and argv for its whole life, hence the static storage.
        static std::string name;
        name = programName;
        static char* argv[] = {name.data(), nullptr};
        m_application = std::make_unique<QApplication>(argc, argv);
    }
    ScreenKeeper::Install(*qApp);
    ui::SetMessageBoxPresenter(std::make_shared<QtMessageBoxPresenter>());
    m_available = true;
}

CreatorWindows::~CreatorWindows()
{
    if (m_available)
        ui::SetMessageBoxPresenter(nullptr);
}

// The profile is written only after the dialog was accepted; on Cancel it keeps its values and
// nothing is returned.
std::optional<std::u16string> ShowSaveToPdfDialog(const std::u16string& defaultPath, PrintPdfSettings& profile)
{
    CCreatorSaveAsDlg dialog(defaultPath, nullptr);
    dialog.SetForceForeground();
    dialog.GetSheet().Exchange(profile, false);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    dialog.GetSheet().Exchange(profile, true);
    return dialog.GetPathName();
}

void ShowPdfCreated(const std::u16string& path, const std::u16string& countText)
{
    CSuccessDlg success(false, nullptr);
    success.AddFile(path);
    success.SetCountText(countText);
    success.exec();
}
