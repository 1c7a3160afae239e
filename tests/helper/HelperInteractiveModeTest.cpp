// folvane-helper's interactive mode: no output path is set and no program waits, so the
// user picks the PDF's path and settings in the Save To PDF dialog; the PDF is written
// with those settings and the success dialog tells the user. Cancelling writes nothing.

#include "creator/PrintPdfSettings.h"
#include "foundation/CRegistryHelper.h"
#include "helper/CHelperApp.h"
#include "platform/printer/EmfPageRecorder.h"
#include "platform/ui/MessageBox.h"
#include "resources/StringTable.h"
#include "tests/helper/spool/SpoolFileBuilder.h"
#include "tests/support/RunCommand.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/CCreatorSaveAsDlg.h"
#include "ui/CPrintPdfSettingsSheet.h"
#include "ui/CSuccessDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <memory>
#include <vector>

namespace {

void TypeInto(QLineEdit* edit, const QString& text)
{
    // In a helper function ASSERT returns from the helper only. A missing field is recorded as a
    // failure and the calling test carries on.
    ASSERT_NE(edit, nullptr);
    // The field may already hold a proposed value, so it is emptied first. Simulated key presses
    // send the signals a user's typing would, which setting the text directly would not do in
    // full.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

class HelperInteractiveMode : public ::testing::Test {
protected:
    void SetUp() override
    {
        resources::SelectStringTable(resources::StringTableKind::Helper);
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so both
        // must outlive this function.
        static int argc = 1;
        static char name[] = "helper_tests";
        static char* argv[] = {name, nullptr};
        // The fixture's members are built before SetUp runs, so the offscreen platform is already
        // set when Qt reads it here.
        m_application = std::make_unique<QApplication>(argc, argv);
        std::filesystem::create_directories(m_out);
        // Opened for writing, with true as the last argument. ExchangeString then stores the
        // folder, where StoredOutputFolder reads the same value with false.
        CRegistryHelper key(u"Software\\Brenvik\\Folvane", HKEY_CURRENT_USER, true);
        std::u16string folder = m_out.u16string();
        key.ExchangeString(u"CreatorOutputFolder", folder);
    }
    void TearDown() override
    {
        // Qt is shut down here, while the environment variables and the temp folder still exist,
        // because the members are destroyed after TearDown.
        m_application.reset();
        resources::SelectStringTable(resources::StringTableKind::Folvane);
    }

    std::string WriteSpool()
    {
        helper::test::SpoolFileBuilder spool(u"photos.jpg");
        printer::EmfPageRecorder page(14800, 21000); // A5
        const std::vector<uint8_t> pixels = {0, 0, 255, 0, 255, 0, 0, 0}; // two pixels, rows of 8 bytes
        // A bitmap row is padded to a multiple of four bytes: two pixels of three bytes make 6, so
        // the row takes 8. The bytes run blue, green, red, which gives one red and one green
        // pixel.
        page.StretchDIBits(100, 200, 400, 200, 2, 1, pixels);
        spool.Record(12, page.Finish());
        const std::string path = (m_folder.Path() / "job.spl").string();
        spool.Write(path);
        return path;
    }

    static std::u16string StoredOutputFolder()
    {
        std::u16string folder;
        // Opens the key anew, so the value comes from the store and not from an object a test
        // still holds.
        CRegistryHelper key(u"Software\\Brenvik\\Folvane", HKEY_CURRENT_USER, false);
        key.ExchangeString(u"CreatorOutputFolder", folder);
        return folder;
    }

    // Declared first because the paths of the members below are derived from it.
    ScopedTempFolder m_folder;
    ScopedEnvironment m_config{"XDG_CONFIG_HOME", (m_folder.Path() / "config").string()};
    ScopedEnvironment m_runtime{"XDG_RUNTIME_DIR", m_folder.Path().string()};
    ScopedEnvironment m_temp{"TMPDIR", m_folder.Path().string()};
    ScopedEnvironment m_platform{"QT_QPA_PLATFORM", "offscreen"};
    std::filesystem::path m_out = m_folder.Path() / "out";
    std::filesystem::path m_chosen = m_folder.Path() / "chosen";
    std::unique_ptr<QApplication> m_application;
};

} // namespace

TEST_F(HelperInteractiveMode, TheChosenPathAndSettingsMakeThePdf)
{
    // This folder differs from the stored m_out, so the test can tell whether the user's choice
    // was followed and remembered.
    std::filesystem::create_directories(m_chosen);
    QString proposed;
    // The watchers must be in place before RunInteractiveMode starts, since that call returns only
    // after the dialogs have been answered.
    std::unique_ptr<WhenShown> saveAs(WhenShown::Watch<CCreatorSaveAsDlg>([&](CCreatorSaveAsDlg* shown) {
        // Read before anything is typed, so it holds the name the helper itself suggested.
        proposed = shown->GetFileDialog()->findChild<QLineEdit*>("fileNameEdit")->text();
        shown->GetFileDialog()->setDirectory(QString::fromStdString(m_chosen.string()));
        TypeInto(shown->GetFileDialog()->findChild<QLineEdit*>("fileNameEdit"), "Holiday");
        TypeInto(shown->findChild<QLineEdit*>("edit222"), "Holiday in May");
        shown->GetSheet().GetTabs()->setCurrentIndex(1);
        // Lets Qt finish showing the newly selected tab before its controls are clicked and typed
        // into.
        QApplication::processEvents();
        // The box comes before the password field, in the order a user would fill them in.
        shown->findChild<QCheckBox*>("check116")->click();
        TypeInto(shown->findChild<QLineEdit*>("edit105"), "s3cret");
        // The fourth entry of the list. The encryption check near the end expects AESv2 in the
        // finished PDF.
        shown->findChild<QComboBox*>("combo294")->setCurrentIndex(3);
        shown->GetFileDialog()->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Save)->click();
    }));
    QString told;
    std::unique_ptr<WhenShown> success(WhenShown::Watch<CSuccessDlg>([&](CSuccessDlg* shown) {
        // The text has to be copied now, because the click on the next line closes the dialog.
        told = shown->findChild<QLabel*>("count174")->text();
        shown->findChild<QPushButton*>("button1")->click();
    }));

    EXPECT_EQ(CHelperApp().RunInteractiveMode(u"photos.jpg", WriteSpool()), 0);
    // The document's own extension is replaced, not kept: photos.jpg becomes photos.pdf.
    EXPECT_EQ(proposed, "photos.pdf");
    EXPECT_EQ(told, "1 file was converted");
    // Only "Holiday" was typed, so the .pdf ending was added on the way.
    const std::string pdf = (m_chosen / "Holiday.pdf").string();
    EXPECT_EQ(RunCommand("qpdf --check --password=s3cret '" + pdf + "'").status, 0);
    EXPECT_NE(RunCommand("qpdf --check '" + pdf + "'").status, 0); // the open password is required
    const CommandResult info = RunCommand("pdfinfo -upw s3cret '" + pdf + "'");
    EXPECT_NE(info.output.find("Title:           Holiday in May"), std::string::npos) << info.output;
    EXPECT_NE(RunCommand("qpdf --show-encryption --password=s3cret '" + pdf + "'").output.find("AESv2"),
              std::string::npos);
    // The folder is remembered; the edited settings served this job only.
    EXPECT_EQ(StoredOutputFolder(), m_chosen.u16string());
    // A fresh object, filled from the stored settings, must still show an empty title and no
    // password demand.
    PrintPdfSettings stored;
    (void)stored.Exchange(false);
    EXPECT_EQ(stored.m_description.Title, u"");
    EXPECT_EQ(stored.m_security.ReqPasswd1, 0);
}

TEST_F(HelperInteractiveMode, CancellingWritesNothing)
{
    std::unique_ptr<WhenShown> saveAs(WhenShown::Watch<CCreatorSaveAsDlg>([&](CCreatorSaveAsDlg* shown) {
        // Only the Save dialog is watched here, as a cancelled job has no success to report.
        shown->GetFileDialog()->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
    }));
    const std::string spool = WriteSpool();
    // Cancelling has its own exit code, 4, distinct from the 0 of a finished job.
    EXPECT_EQ(CHelperApp().RunInteractiveMode(u"photos.jpg", spool), 4);
    // SetUp created this folder empty, so even a partly written PDF would show up here.
    EXPECT_TRUE(std::filesystem::is_empty(m_out));
    EXPECT_EQ(StoredOutputFolder(), m_out.u16string());
    EXPECT_TRUE(std::filesystem::exists(spool)); // the printer's spool file is the printer's to remove
}
