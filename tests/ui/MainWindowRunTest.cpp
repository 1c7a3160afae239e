/*
 * Starts the program with a PDF path as its argument and checks the conversion that follows, then
 * checks the window menu and the title strip. The first test calls InitInstance, which returns
 * after the window has closed, so watchers and a timer set up beforehand must answer the dialogs
 * and click the close button. The second test takes its window from the shared fixture and calls
 * it directly. The hooks are process-wide, so the first test clears them once InitInstance is
 * back.
 */
#include "tests/ui/MainDialogTestSupport.h"

#include "ui/CAboutDlg.h"
#include "ui/CBookDetailsDlg.h"
#include "ui/CBrenvikPdfConverterApp.h"
#include "ui/MainWindowRun.h"

#include <QMenu>

namespace {

// Filled by the shown hook and read by the closing timer, because InitInstance gives the test no
// other hold on its window.
CBrenvikPdfConverterDlg* g_shown = nullptr;

} // namespace

TEST(MainWindowRun, AFileOnTheCommandLineOpensTheWindowAndIsConvertedAtIdle)
{
    ScopedConfigHome home;
    ScopedTempFolder folder;
    const auto input = folder.Path() / "from the shell.pdf";
    std::filesystem::copy_file(SamplePdf(), input);
    {
        // Folder and format have to be stored before the app starts, since the test cannot reach
        // the settings between start-up and the conversion.
        CRegistryHelper key(ConversionSettings::kRegistryKey, HKEY_CURRENT_USER, true);
        std::u16string output = ToU16(folder.Path());
        key.ExchangeString(u"ConverterOutputFolder", output);
        int mobi = OF_MOBI;
        key.ExchangeInt(u"Output Format", mobi);
    }
    std::vector<std::u16string> opened;
    SetDesktopOpener([&](const std::u16string& path) { opened.push_back(path); });
    SetMainWindowShownHook([](CBrenvikPdfConverterDlg& dialog) { g_shown = &dialog; });
    QStringList successFiles;
    // The success dialog ends the conversion; after it the window is closed as a user would.
    std::unique_ptr<WhenShown> success(WhenShown::Watch<CSuccessDlg>([&](CSuccessDlg* dialog) {
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("list201"));
        for (int i = 0; i < list->count(); ++i)
            successFiles << list->item(i)->text();
        dialog->accept();
        // Queued instead of clicked here, so that the success dialog can finish closing before the
        // window is told to close.
        QTimer::singleShot(50, []() { g_shown->GetButton(322)->click(); });
    }));
    std::unique_ptr<WhenShown> details(WhenShown::Watch<CBookDetailsDlg>([](CBookDetailsDlg* dialog) { dialog->accept(); }));
    // No message box is expected on this path; rejecting a stray one lets the run end with a
    // failure instead of hanging.
    std::unique_ptr<WhenShown> hints(WhenShown::Watch<QMessageBox>([](QMessageBox* box) {
        ADD_FAILURE() << box->text().toStdString();
        box->reject();
    }));
    CBrenvikPdfConverterApp app;
    const std::string path = input.string();
    EXPECT_EQ(app.InitInstance(std::vector<const char*> {path.c_str()}), 0);
    SetMainWindowShownHook(nullptr);
    SetDesktopOpener(nullptr);
    EXPECT_EQ(successFiles, QStringList {"from the shell.mobi"});
    EXPECT_GT(std::filesystem::file_size(folder.Path() / "from the shell.mobi"), 0u);
    // The window's settings were saved when it closed.
    CRegistryHelper key(ConversionSettings::kRegistryKey, HKEY_CURRENT_USER, false);
    std::u16string inputFolder;
    EXPECT_TRUE(key.ExchangeString(u"ConverterInputFolder", inputFolder));
    EXPECT_EQ(inputFolder, ToU16(folder.Path()));
}

using WindowMenuTest = MainDialogFixture;

TEST_F(WindowMenuTest, TheWindowMenuOffersAboutAndTheTitleStripIsTheCaption)
{
    Open();
    QMenu menu;
    m_dialog->AddSysMenuItemsForTest(menu);
    ASSERT_FALSE(menu.actions().isEmpty());
    EXPECT_EQ(menu.actions().last()->text(), QStringLiteral("&About Folvane..."));
    EXPECT_EQ(menu.actions().last()->data().toInt(), CBrenvikPdfConverterDlg::kIdAbout);
    bool aboutShown = false;
    // The watcher must exist before OnSysCommand, which shows the dialog and sees it closed before
    // it returns.
    std::unique_ptr<WhenShown> about(WhenShown::Watch<CAboutDlg>([&](CAboutDlg* dialog) {
        aboutShown = true;
        dialog->accept();
    }));
    m_dialog->OnSysCommand(CBrenvikPdfConverterDlg::kIdAbout);
    EXPECT_TRUE(aboutShown);
    EXPECT_TRUE(m_dialog->IsCaptionPointForTest(QPoint(400, 30)));
    EXPECT_FALSE(m_dialog->IsCaptionPointForTest(QPoint(400, 200)));
    EXPECT_FALSE(m_dialog->IsCaptionPointForTest(QPoint(730, 10))); // the close button keeps its clicks
}
