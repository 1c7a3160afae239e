// The dialogs of PDF creation driven as a user drives them: the PDF settings sheet and its
// three pages, the Save To PDF dialog (alone and in the preprocess client mode), and the
// settings sheet of the main window's creator tab, whose values persist in the profile.

#include "creator/PreprocessCommand.h"
#include "creator/PrinterClientCommand.h"
#include "creator/PrintPdfSettings.h"
#include "foundation/TextConversions.h"
#include "platform/registry/Registry.h"
#include "tests/ui/CreatorTestEnvironment.h"
#include "tests/ui/MainDialogTestSupport.h"
#include "ui/CCreatorSaveAsDlg.h"
#include "ui/CPrintPdfSettingsSheet.h"
#include "ui/CreatorWindows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTabWidget>

#include <fstream>

namespace {

// Looks a widget up by object name among all descendants, so children of a page or of an embedded
// file dialog can be reached from the top. A fatal ASSERT is not possible in a function that
// returns a value; a missing widget is recorded as a failure and null is returned.
template <typename T>
T* Child(QWidget* parent, const QString& name)
{
    T* child = parent->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name.toStdString();
    return child;
}

// Pending events are handled before returning, so the effects of showing the page are in place
// when the caller looks at its widgets.
void OpenPage(CPrintPdfSettingsSheet& sheet, int index)
{
    sheet.GetTabs()->setCurrentIndex(index);
    QApplication::processEvents();
}

// Fills the sheet from the profile, shows it and opens the page.
void ShowSheet(CPrintPdfSettingsSheet& sheet, PrintPdfSettings& profile, int page)
{
    // The second argument of Exchange gives the direction: false copies the profile into the
    // sheet, true copies the sheet into the profile. Filling comes before showing, so the page
    // opens with the profile's values.
    sheet.Exchange(profile, false);
    sheet.show();
    OpenPage(sheet, page);
}

// Replaces the whole text, using key events where it can so that the field reacts as it does to a
// user.
void TypeInto(QLineEdit* edit, const QString& text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    // The test keyboard knows only ASCII keys; other characters arrive as typed text.
    bool ascii = true;
    // One character outside ASCII sends the whole text through insert. "secret" is typed key by
    // key, while a Cyrillic password, whose first letter is U+043F, is inserted in one go.
    for (QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        QTest::keyClicks(edit, text);
    else
        edit->insert(text);
}

// The values a user can see in the profile, for comparing two profiles.
std::vector<std::string> Values(const PrintPdfSettings& p)
{
    // Passwords are compared as raw bytes, the description fields as UTF-8. Numbers become strings
    // so that everything fits one vector, and a failed comparison prints both profiles in the same
    // order. A setting missing from this list goes unnoticed by the round-trip tests.
    const PdfSecuritySettings& s = p.m_security;
    const PdfAdvancedSettings& a = p.m_advanced;
    std::vector<std::string> values = {Utf16ToUtf8(p.m_description.Title), Utf16ToUtf8(p.m_description.Author),
                                       Utf16ToUtf8(p.m_description.Subject), Utf16ToUtf8(p.m_description.Keywords),
                                       s.Passwd1, s.Passwd2};
    for (int v : {s.Commenting, s.ContentCopyingOrExtraction, s.DocumentAssembly, s.ModifyDoc, s.Printing, s.ReqPasswd1,
                  s.ReqPasswd2, s.FormFieldFillInOrSigning, s.EncryptLevel, a.AlternateEmfRendering,
                  a.DocumentCompression, a.ImagesCompression, a.JpegQuality, a.PageLayout, a.PageMode, a.PdfVersion})
        values.push_back(std::to_string(v));
    return values;
}

// Reads into a new object, so the result reflects what is stored and not what a test still holds
// in its own profile.
PrintPdfSettings StoredProfile()
{
    PrintPdfSettings stored;
    (void)stored.Exchange(false);
    return stored;
}

// Installs the Qt presenter for each test, so that messages appear as QMessageBox windows
// RecordBoxes can watch for, and removes it afterwards so later tests do not inherit it.
class CreatorDialogs : public ::testing::Test {
protected:
    void SetUp() override { QtMessageBoxPresenter::Install(); }
    void TearDown() override { ui::SetMessageBoxPresenter(nullptr); }

    // Answers every message box with OK, keeping its text.
    WhenShown* RecordBoxes()
    {
        // The caller owns the returned watcher and must destroy it before the fixture, because the
        // lambda writes to m_boxes through this. The tests do so by holding it in a local
        // unique_ptr.
        return WhenShown::Watch<QMessageBox>([this](QMessageBox* box) {
            m_boxes << box->text();
            box->accept();
        });
    }

    CreatorTestEnvironment m_env;
    QStringList m_boxes;
};

} // namespace

TEST_F(CreatorDialogs, PermissionBoxesShowWhatIsDisallowedAndRoundTrip)
{
    PrintPdfSettings profile;
    // The check boxes are the inverse of the settings: Printing 0 means disallowed and ticks
    // check234, while Commenting 1 leaves check150 clear. ReqPasswd2 is what enables these boxes;
    // the open password's field stays disabled because ReqPasswd1 is not set.
    profile.m_security.Printing = 0;
    profile.m_security.Commenting = 1;
    profile.m_security.ReqPasswd2 = 1;
    profile.m_security.Passwd2 = "owner";
    profile.m_security.EncryptLevel = 2;
    CPrintPdfSettingsSheet sheet;
    ShowSheet(sheet, profile, 1);
    EXPECT_TRUE(Child<QCheckBox>(&sheet, "check234")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(&sheet, "check150")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(&sheet, "check234")->isEnabled());
    EXPECT_FALSE(Child<QLineEdit>(&sheet, "edit105")->isEnabled());
    EXPECT_EQ(Child<QLineEdit>(&sheet, "edit111")->echoMode(), QLineEdit::Password);

    ASSERT_TRUE(sheet.PressOk());
    // Starts from defaults, so the values set above can match only if the sheet really hands them
    // over.
    PrintPdfSettings back;
    sheet.Exchange(back, true);
    EXPECT_EQ(Values(back), Values(profile));
}

TEST_F(CreatorDialogs, EncryptionLevelFollowsThePasswordBoxes)
{
    PrintPdfSettings profile;
    CPrintPdfSettingsSheet sheet;
    ShowSheet(sheet, profile, 1);
    auto* level = Child<QComboBox>(&sheet, "combo294");
    auto* open = Child<QCheckBox>(&sheet, "check116");
    EXPECT_EQ(level->currentText(), "None");
    ASSERT_EQ(level->count(), 4);

    // Ticking the box with the level at None raises it to entry 1. The steps below then run 1, 3
    // (chosen), 0 (unticked), 3 (ticked again): unticking shows None but the earlier choice is
    // remembered, rather than falling back to Low.
    open->click();
    EXPECT_EQ(level->currentText(), "Low (40-bit RC4) - Acrobat 3.0 and later");
    EXPECT_TRUE(Child<QLineEdit>(&sheet, "edit105")->isEnabled());
    level->setCurrentIndex(3);
    open->click();
    EXPECT_EQ(level->currentText(), "None");
    open->click();
    EXPECT_EQ(level->currentText(), "High (128-bit AES) - Acrobat 7.0 and later");

    // A level chosen while no box is ticked stays.
    open->click();
    level->setCurrentIndex(2);
    EXPECT_EQ(level->currentIndex(), 2);
}

TEST_F(CreatorDialogs, JpegQualityIsEditableOnlyForJpegImages)
{
    PrintPdfSettings profile;
    CPrintPdfSettingsSheet sheet;
    ShowSheet(sheet, profile, 2);
    auto* images = Child<QComboBox>(&sheet, "combo217");
    auto* quality = Child<QComboBox>(&sheet, "combo218");
    EXPECT_EQ(images->currentText(), "Flate");
    EXPECT_FALSE(quality->isEnabled());
    EXPECT_EQ(quality->currentText(), "80");
    EXPECT_EQ(quality->count(), 11);
    EXPECT_EQ(Child<QComboBox>(&sheet, "combo220")->currentText(), "Continuous");
    EXPECT_EQ(Child<QComboBox>(&sheet, "combo219")->currentText(), "v1.3 (Acrobat 4.xx)");

    // Entry 1 is the JPEG choice, and it must be selected before typing because the quality field
    // is disabled until then.
    images->setCurrentIndex(1);
    EXPECT_TRUE(quality->isEnabled());
    TypeInto(quality->lineEdit(), "65");
    Child<QComboBox>(&sheet, "combo221")->setCurrentIndex(3);
    Child<QCheckBox>(&sheet, "check235")->click();
    ASSERT_TRUE(sheet.PressOk());
    // Combo positions go into the profile unchanged, so entry 1 gives ImagesCompression 1 and
    // entry 3 gives PageMode 3. The quality is taken from the typed text instead: "65" becomes 65.
    sheet.Exchange(profile, true);
    EXPECT_EQ(profile.m_advanced.ImagesCompression, 1);
    EXPECT_EQ(profile.m_advanced.JpegQuality, 65);
    EXPECT_EQ(profile.m_advanced.PageMode, 3);
    EXPECT_EQ(profile.m_advanced.AlternateEmfRendering, 1);
}

TEST_F(CreatorDialogs, PagesNeverOpenedHandBackWhatTheyWereGiven)
{
    PrintPdfSettings profile;
    profile.m_description.Title = u"Quarterly";
    profile.m_security.ReqPasswd1 = 1;
    // The profile holds the password in its PDF byte form, one byte 0xE9 for the accented letter,
    // not the two bytes of UTF-8.
    profile.m_security.Passwd1 = "s\xE9same"; // PDFDocEncoding e-acute
    profile.m_security.EncryptLevel = 3;
    profile.m_security.ModifyDoc = 0;
    profile.m_advanced.JpegQuality = 35;
    profile.m_advanced.PageLayout = 2;
    CPrintPdfSettingsSheet sheet;
    // ShowSheet is avoided here because it opens a page. Leaving the security and advanced pages
    // unopened is the point: their values must survive OK without their widgets having been
    // visited.
    sheet.Exchange(profile, false);
    sheet.show();
    QApplication::processEvents();
    EXPECT_EQ(Child<QLineEdit>(&sheet, "edit222")->text(), "Quarterly");
    ASSERT_TRUE(sheet.PressOk());
    PrintPdfSettings back;
    sheet.Exchange(back, true);
    EXPECT_EQ(Values(back), Values(profile));

    // Opened, the password shows as typed and goes back as the same bytes.
    OpenPage(sheet, 1);
    // The byte 0xE9 has to be decoded to U+00E9 for display and encoded back to the same single
    // byte, which the comparison after the second OK checks.
    EXPECT_EQ(Child<QLineEdit>(&sheet, "edit105")->text(), QString::fromUtf8("s\xC3\xA9same"));
    ASSERT_TRUE(sheet.PressOk());
    sheet.Exchange(back, true);
    EXPECT_EQ(Values(back), Values(profile));
}

TEST_F(CreatorDialogs, InvalidSettingsAreRefusedWithTheirMessage)
{
    // Each row edits one page into an invalid state. The message is matched as a part of the box's
    // text, so a row can name just the telling words.
    struct Case {
        const char* what;
        int page;
        std::function<void(CPrintPdfSettingsSheet&)> edit;
        const char* message;
    };
    const Case cases[] = {
        {"open password required but empty", 1, [](auto& s) { Child<QCheckBox>(&s, "check116")->click(); },
         "You must supply a password to open document"},
        {"permissions password required but empty", 1, [](auto& s) { Child<QCheckBox>(&s, "check117")->click(); },
         "You must supply a password to access specific functions"},
        {"password a PDF cannot hold", 1,
         [](auto& s) {
             Child<QCheckBox>(&s, "check116")->click();
             // Cyrillic letters have no code in PDFDocEncoding, so this password is refused
             // although it is not empty.
             TypeInto(Child<QLineEdit>(&s, "edit105"), QString::fromUtf8("\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C"));
         },
         "Western European"},
        {"password without encryption", 1,
         [](auto& s) {
             Child<QCheckBox>(&s, "check116")->click();
             TypeInto(Child<QLineEdit>(&s, "edit105"), "secret");
             // The level must be reset last: ticking the box has just raised it from None to Low,
             // and without this step the password would be accepted.
             Child<QComboBox>(&s, "combo294")->setCurrentIndex(0);
         },
         "encryption level"},
        {"quality not a number", 2,
         [](auto& s) {
             // JPEG is selected first because the quality field takes no typing while another
             // compression is chosen.
             Child<QComboBox>(&s, "combo217")->setCurrentIndex(1);
             TypeInto(Child<QComboBox>(&s, "combo218")->lineEdit(), "high");
         },
         "integer between 0 and 100"},
        {"quality above 100", 2,
         [](auto& s) {
             Child<QComboBox>(&s, "combo217")->setCurrentIndex(1);
             TypeInto(Child<QComboBox>(&s, "combo218")->lineEdit(), "150");
         },
         "integer between 0 and 100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The list belongs to the fixture and would otherwise carry the previous row's message
        // into the size check below.
        m_boxes.clear();
        PrintPdfSettings profile;
        CPrintPdfSettingsSheet sheet;
        sheet.Exchange(profile, false);
        sheet.show();
        OpenPage(sheet, c.page);
        // Refusing shows the page of the value, so the case starts on the other page.
        OpenPage(sheet, 0);
        OpenPage(sheet, c.page);
        c.edit(sheet);
        // Leaves the edited page, so the final index check proves that the refusal itself brought
        // it back. For a quality case the index is 0 before OK and must be 2 after it.
        OpenPage(sheet, 0);
        // Created before the click, since the box may open while the click is still being handled
        // and needs someone to close it.
        std::unique_ptr<WhenShown> boxes(RecordBoxes());
        Child<QPushButton>(&sheet, "button1")->click();
        WaitUntil([&] { return !m_boxes.isEmpty(); }, 5000);
        ASSERT_EQ(m_boxes.size(), 1);
        EXPECT_TRUE(m_boxes.front().contains(c.message)) << m_boxes.front().toStdString();
        EXPECT_TRUE(sheet.isVisible());
        // Rejected is also the result of a dialog that has not finished, so together with the
        // visibility check this shows OK did not accept the sheet.
        EXPECT_EQ(sheet.result(), QDialog::Rejected);
        EXPECT_EQ(sheet.GetTabs()->currentIndex(), c.page);
    }
}

TEST_F(CreatorDialogs, SaveToPdfChoosesThePathAndTheSettings)
{
    const std::filesystem::path folder = m_env.Folder().Path() / "pdfs";
    std::filesystem::create_directories(folder);
    PrintPdfSettings profile;
    // The handler must be in place before ShowSaveToPdfDialog, which returns after the dialog is
    // closed. Failures inside it are still counted against this test.
    std::unique_ptr<WhenShown> dialog(WhenShown::Watch<CCreatorSaveAsDlg>([&](CCreatorSaveAsDlg* shown) {
        EXPECT_EQ(shown->windowTitle(), "Save To PDF");
        auto* name = Child<QLineEdit>(shown->GetFileDialog(), "fileNameEdit");
        EXPECT_EQ(name->text(), "Quarterly report.pdf");
        // Typed without an extension on purpose: the returned path must be "Minutes.pdf", so the
        // dialog has to add the suffix and keep the folder it was given.
        TypeInto(name, "Minutes");
        TypeInto(Child<QLineEdit>(shown, "edit222"), "Board minutes");
        Child<QDialogButtonBox>(shown->GetFileDialog(), "buttonBox")->button(QDialogButtonBox::Save)->click();
    }));
    const auto chosen = ShowSaveToPdfDialog(ToU16(folder / "Quarterly report.pdf"), profile);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(std::filesystem::path(Utf16ToUtf8(*chosen)), folder / "Minutes.pdf");
    // The title was typed into the sheet beside the file list, so accepting the file name must
    // also copy the sheet into the caller's profile.
    EXPECT_EQ(profile.m_description.Title, u"Board minutes");
    EXPECT_TRUE(std::filesystem::is_empty(folder)); // choosing writes nothing
}

TEST_F(CreatorDialogs, SaveToPdfStaysOpenOnInvalidSettingsAndCancelKeepsTheProfile)
{
    PrintPdfSettings profile;
    profile.m_description.Author = u"Ann";
    // Counts how often a dialog is shown. One attempt means the refused dialog itself stayed open
    // and was not replaced by another.
    int attempts = 0;
    std::unique_ptr<WhenShown> boxes(RecordBoxes());
    std::unique_ptr<WhenShown> dialog(WhenShown::Watch<CCreatorSaveAsDlg>([&](CCreatorSaveAsDlg* shown) {
        ++attempts;
        shown->GetSheet().GetTabs()->setCurrentIndex(1);
        QApplication::processEvents();
        // Requires an open password without giving one, which makes the Save below fail.
        Child<QCheckBox>(shown, "check116")->click();
        Child<QDialogButtonBox>(shown->GetFileDialog(), "buttonBox")->button(QDialogButtonBox::Save)->click();
        WaitUntil([&] { return !m_boxes.isEmpty(); }, 5000);
        EXPECT_TRUE(shown->isVisible());
        // Needed to end the blocking call, as the refused Save leaves the dialog open.
        Child<QDialogButtonBox>(shown->GetFileDialog(), "buttonBox")->button(QDialogButtonBox::Cancel)->click();
    }));
    const auto chosen = ShowSaveToPdfDialog(ToU16(m_env.Folder().Path() / "a.pdf"), profile);
    EXPECT_FALSE(chosen.has_value());
    EXPECT_EQ(attempts, 1);
    ASSERT_EQ(m_boxes.size(), 1);
    EXPECT_EQ(m_boxes.front(), "You must supply a password to open document");
    EXPECT_EQ(profile.m_description.Author, u"Ann");
    // The box was ticked in the sheet before Cancel, so 0 here shows the edit did not reach the
    // profile.
    EXPECT_EQ(profile.m_security.ReqPasswd1, 0);
}

TEST_F(CreatorDialogs, SaveToPdfKeepsItsLayoutWhenThePagesAreOpened)
{
    // The sheet beside the file list asks for as much room before a page is opened as
    // after: opening the Security page neither widens it nor squeezes the file list.
    CCreatorSaveAsDlg dialog(ToU16(m_env.Folder().Path() / "a.pdf"), nullptr);
    PrintPdfSettings profile;
    dialog.GetSheet().Exchange(profile, false);
    dialog.show();
    // Sizes are measured after the events of showing have been handled; before that the layout may
    // not have given the widgets their final widths.
    QApplication::processEvents();
    const int files = dialog.GetFileDialog()->width();
    const int sheet = dialog.GetSheet().width();
    const QSize wanted = dialog.GetSheet().sizeHint();
    // Page 0 comes last to check that going back to the first page changes nothing either.
    for (int page : {1, 2, 0}) {
        SCOPED_TRACE(page);
        OpenPage(dialog.GetSheet(), page);
        EXPECT_EQ(dialog.GetSheet().sizeHint(), wanted);
        EXPECT_EQ(dialog.GetFileDialog()->width(), files);
        EXPECT_EQ(dialog.GetSheet().width(), sheet);
    }
    dialog.reject();
}

TEST_F(CreatorDialogs, PreprocessModeAsksInTheSaveToPdfDialog)
{
    // Cancel and Save share one script and differ in the final button. Each pass makes its own
    // environment, with its own folder and job file, so the cancelled pass has nothing to hand on
    // to the saved one.
    for (bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "saved" : "cancelled");
        CreatorTestEnvironment env;
        const std::filesystem::path folder = env.Folder().Path() / "chosen";
        std::filesystem::create_directories(folder);
        {
            // Stores the output folder the dialog is to start in. The block destroys the key
            // helper before the command runs.
            CRegistryHelper key(u"Software\\Brenvik\\Folvane", HKEY_CURRENT_USER, true);
            std::u16string value = ToU16(folder);
            key.ExchangeString(u"CreatorOutputFolder", value);
        }
        const std::string job = (env.Folder().Path() / "job.ini").string();
        // The document name is a Windows path; the dialog must suggest "Plan.pdf", that is, drop
        // the folder and swap the extension.
        std::ofstream(job) << "[Document]\nName=C:\\Docs\\Plan.txt\n";
        PreprocessCommand command(Utf8ToUtf16(job));
        command.SetSaveToPdfDialog(ShowSaveToPdfDialog);
        std::unique_ptr<WhenShown> dialog(WhenShown::Watch<CCreatorSaveAsDlg>([&](CCreatorSaveAsDlg* shown) {
            EXPECT_EQ(Child<QLineEdit>(shown->GetFileDialog(), "fileNameEdit")->text(), "Plan.pdf");
            TypeInto(Child<QLineEdit>(shown, "edit223"), "Ann");
            auto* buttons = Child<QDialogButtonBox>(shown->GetFileDialog(), "buttonBox");
            buttons->button(accept ? QDialogButtonBox::Save : QDialogButtonBox::Cancel)->click();
        }));
        // Cancelling is not an error for the exit code, which is 0 both times. The answer travels
        // in the job file: "Cancel" and no path, or an empty result with the chosen path.
        EXPECT_EQ(command.Run(), 0);

        // Read again from disk, because the file is the command's output.
        PrintJobFile answered(Utf8ToUtf16(job));
        EXPECT_EQ(answered.GetPreprocessingResult(), accept ? u"" : u"Cancel");
        EXPECT_EQ(answered.GetPreprocessFile(), accept ? ToU16(folder / "Plan.pdf") : u"");
        // The author was typed in both passes, so an empty value after Cancel shows that the edit
        // was not stored.
        EXPECT_EQ(StoredProfile().m_description.Author, accept ? u"Ann" : u"");
        EXPECT_TRUE(std::filesystem::is_empty(folder)); // the back end writes the PDF later
    }
}

using CreatorTab = MainDialogFixture;

TEST_F(CreatorTab, PdfSettingsPersistInTheProfileOnlyWhenValid)
{
    Open();
    Click(181);
    // Control 277 is clicked twice below and opens the sheet each time; the counter makes the
    // first visit end in refusal and Cancel, the second in a valid OK.
    int round = 0;
    std::unique_ptr<WhenShown> boxes(Answer(QMessageBox::Ok));
    std::unique_ptr<WhenShown> sheet(WhenShown::Watch<CPrintPdfSettingsSheet>([&](CPrintPdfSettingsSheet* shown) {
        EXPECT_EQ(shown->windowTitle(), "Output PDF Settings");
        // The title is typed in both rounds, so the first also proves that valid edits are dropped
        // when the sheet is cancelled.
        TypeInto(Child<QLineEdit>(shown, "edit222"), "Quarterly");
        shown->GetTabs()->setCurrentIndex(1);
        QApplication::processEvents();
        Child<QCheckBox>(shown, "check116")->click();
        if (round++ == 0) {
            // No password: refused, and Cancel leaves the profile as it was.
            Child<QPushButton>(shown, "button1")->click();
            EXPECT_TRUE(shown->isVisible());
            Child<QPushButton>(shown, "button2")->click();
            return;
        }
        TypeInto(Child<QLineEdit>(shown, "edit105"), "s3cret");
        Child<QCheckBox>(shown, "check234")->click(); // printing needs no permissions box: stays disabled
        Child<QPushButton>(shown, "button1")->click();
    }));
    Click(277);
    EXPECT_EQ(m_boxes, QStringList{"You must supply a password to open document"});
    // Nothing may be stored yet, so the profile still equals a default one.
    EXPECT_EQ(Values(StoredProfile()), Values(PrintPdfSettings()));

    Click(277);
    const PrintPdfSettings stored = StoredProfile();
    EXPECT_EQ(stored.m_description.Title, u"Quarterly");
    EXPECT_EQ(stored.m_security.ReqPasswd1, 1);
    EXPECT_EQ(stored.m_security.Passwd1, "s3cret");
    // The test chose no level; ticking the open password box raised it from None to entry 1.
    EXPECT_EQ(stored.m_security.EncryptLevel, 1);
    // The click on check234 had no effect because the box is disabled without a permissions
    // password, so printing remains allowed.
    EXPECT_EQ(stored.m_security.Printing, 1);
    EXPECT_EQ(round, 2);
}

TEST_F(CreatorDialogs, PrinterClientModeTellsTheUserInTheSuccessDialog)
{
    const std::filesystem::path produced = m_env.Folder().Path() / "produced.pdf";
    // Makes a real PDF without pages for the command to work on; a fatal check, since the rest
    // needs this file.
    ASSERT_EQ(RunTool("qpdf", {"--empty", QString::fromStdString(produced.string())}).status, 0);
    const std::filesystem::path target = m_env.Folder().Path() / "Plan.pdf";
    const std::string job = (m_env.Folder().Path() / "job.ini").string();
    // File0 of both sections belongs together: the first names the PDF already produced, the
    // second the place the user chose for it.
    std::ofstream(job) << "[PDF]\nFile0=" << produced.string() << "\n[Preprocess]\nFile0=" << target.string() << "\n";
    QString told;
    QStringList listed;
    std::unique_ptr<WhenShown> success(WhenShown::Watch<CSuccessDlg>([&](CSuccessDlg* shown) {
        // Texts are copied out while the dialog is open, as the checks run after it has closed.
        told = Child<QLabel>(shown, "count174")->text();
        auto* list = Child<QListWidget>(shown, "list201");
        for (int i = 0; i < list->count(); ++i)
            listed << list->item(i)->text();
        Child<QPushButton>(shown, "button1")->click();
    }));
    PrinterClientCommand command(Utf8ToUtf16(job));
    command.SetSuccessNotice([](const std::u16string& path) { ShowPdfCreated(path, u"1 file was converted"); });
    EXPECT_EQ(command.Run(), 0);
    EXPECT_EQ(told, "1 file was converted");
    EXPECT_EQ(listed, QStringList{"Plan.pdf"});
    // The target present and the source gone show that the PDF was moved, not copied.
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_FALSE(std::filesystem::exists(produced));
}
