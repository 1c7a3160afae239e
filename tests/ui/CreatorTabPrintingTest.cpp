// The creator tab prints documents and images into PDF files through the real roads:
// LibreOffice for a text file, the virtual printer and folvane-helper for images.

#include "tests/ui/CreatorTestEnvironment.h"
#include "tests/ui/MainDialogTestSupport.h"
#include "ui/CPrintPdfSettingsSheet.h"
#include "ui/PrintImagesSettingsDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QTabWidget>

#include <fstream>

namespace {

// The environment values are members, so they are set before the test body runs and restored when
// the fixture goes. They can use m_folder in their initialisers because the base class is built
// before them.
class CreatorTabPrinting : public MainDialogFixture {
protected:
    // The pipes and spool files of this test, and the helper of this build.
    EnvironmentValue m_runtime{"XDG_RUNTIME_DIR", m_folder.Path().string()};
    EnvironmentValue m_temp{"TMPDIR", m_folder.Path().string()};
    EnvironmentValue m_helper{"FOLVANE_PRINTER_HELPER", std::string(FOLVANE_BIN_DIR) + "/folvane-helper"};

    // This only writes the stored setting. A dialog that already exists does not learn of it until
    // its settings are exchanged again.
    void SetCreatorOutputFolder()
    {
        CRegistryHelper key(ConversionSettings::kRegistryKey, HKEY_CURRENT_USER, true);
        std::u16string folder = ToU16(m_outputs);
        key.ExchangeString(u"CreatorOutputFolder", folder);
    }

    // The size in pixels decides the page size the tests look for later. The save is checked with
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    std::u16string WriteImage(const std::string& name, int width, int height, Qt::GlobalColor colour)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour);
        const std::filesystem::path path = m_inputs / name;
        EXPECT_TRUE(image.save(QString::fromStdString(path.string())));
        return ToU16(path);
    }

    // The order matters: the folder is stored first, then the dialog loads its settings with
    // false, and only then is it opened.
    void OpenWithOutputFolder()
    {
        SetCreatorOutputFolder();
        m_dialog->ExchangeSettings(false);
        Open();
    }

    // qpdf ends with status 0 only when it finds neither errors nor warnings, so comparing the
    // status with 0 is a strict test of the file's structure.
    static ToolResult Check(const std::filesystem::path& pdf)
    {
        return RunTool("qpdf", {"--check", QString::fromStdString(pdf.string())});
    }
};

} // namespace

TEST_F(CreatorTabPrinting, ATextFileAndAnImageBecomePdfFiles)
{
    const std::filesystem::path text = m_inputs / "notes.txt";
    std::ofstream(text) << "Minutes of the garden committee\nThe hedge is trimmed in May.\n";
    const std::u16string image = WriteImage("dot.png", 96, 48, Qt::red);
    OpenWithOutputFolder();
    m_dialog->AddFiles({ToU16(text), image});
    EXPECT_EQ(m_dialog->GetCurrentTab(), MODE_TO_PDF);
    EXPECT_EQ(ListEntries(192), (QStringList{"notes.txt", "dot.png"}));

    Click(274);
    // The click returns while the work is still going on, so the busy state can be seen here and
    // the results must wait for WaitForIdle.
    EXPECT_TRUE(m_dialog->IsBusy()); // an image and a document together are never merged
    // This is an ASSERT because everything below reads the finished files and the success dialog's
    // texts.
    ASSERT_TRUE(WaitForIdle());
    EXPECT_TRUE(m_success.shown);
    EXPECT_EQ(m_success.files, (QStringList{"notes.pdf", "dot.pdf"}));
    EXPECT_EQ(m_success.countText, "2 files converted");
    // Converted files leave the list; the tests for a refused file and for Stop check the
    // opposite, that such files stay.
    EXPECT_TRUE(ListEntries(192).isEmpty());
    EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join("\n").toStdString();

    const ToolResult textCheck = Check(m_outputs / "notes.pdf");
    EXPECT_EQ(textCheck.status, 0) << textCheck.output.toStdString();
    // The dash makes pdftotext write to standard output, which is where the text searched below
    // comes from. Finding the sentence shows that the page holds real text and not a picture of
    // it.
    const ToolResult words =
        RunTool("pdftotext", {QString::fromStdString((m_outputs / "notes.pdf").string()), QStringLiteral("-")});
    EXPECT_TRUE(words.output.contains("The hedge is trimmed in May.")) << words.output.toStdString();

    const ToolResult imageCheck = Check(m_outputs / "dot.pdf");
    EXPECT_EQ(imageCheck.status, 0) << imageCheck.output.toStdString();
    const ToolResult info = RunTool("pdfinfo", {QString::fromStdString((m_outputs / "dot.pdf").string())});
    // The newline in the pattern keeps a count such as 10 from passing as 1.
    EXPECT_TRUE(info.output.contains(QRegularExpression("Pages:\\s+1\\n"))) << info.output.toStdString();
    // A point is 1/72 inch, so 96 px at 96 dpi is one inch or 72 pts, and 48 px is half an inch or
    // 36 pts.
    EXPECT_TRUE(info.output.contains("72 x 36 pts")) << info.output.toStdString(); // 96 x 48 px at 96 dpi
}

TEST_F(CreatorTabPrinting, SeveralImagesMergeIntoOnePictureBook)
{
    const std::u16string first = WriteImage("one.png", 96, 96, Qt::blue);
    const std::u16string second = WriteImage("two.png", 192, 96, Qt::green);
    OpenWithOutputFolder();
    m_dialog->AddFiles({first, second});
    // Counts the merge questions over both clicks, so that one watcher can give two different
    // answers: the first is cancelled, the second accepted.
    int questions = 0;
    std::unique_ptr<WhenShown> merge(WhenShown::Watch<PrintImagesSettingsDlg>([&](PrintImagesSettingsDlg* shown) {
        EXPECT_EQ(shown->windowTitle(), "Merge Images");
        if (questions++ == 0) {
            shown->reject(); // Cancel: nothing starts
            return;
        }
        shown->findChild<QCheckBox*>("check3007")->click();
        shown->findChild<QPushButton*>("button1")->click();
    }));
    QString proposed;
    std::unique_ptr<WhenShown> save(WhenShown::Watch<QFileDialog>(
        [&](QFileDialog* shown) {
            // The name is read while the dialog is still open, then accepted unchanged, so the
            // file that results shows what becomes of the proposal itself.
            proposed = shown->findChild<QLineEdit*>("fileNameEdit")->text();
            shown->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Save)->click();
        },
        QStringLiteral("pictureBookDialog")));

    Click(274);
    // After the cancelled question neither the window nor a job may be active, and the question
    // must have come exactly once; the second click then starts from a clean state.
    EXPECT_FALSE(m_dialog->IsBusy());
    EXPECT_FALSE(m_dialog->IsJobRunning());
    EXPECT_EQ(questions, 1);

    Click(274);
    ASSERT_TRUE(WaitForIdle());
    // The proposal has no extension, yet the finished file is expected with .pdf, so the ending is
    // added after the dialog.
    EXPECT_EQ(proposed, "Picture Book");
    EXPECT_EQ(m_success.files, QStringList{"Picture Book.pdf"});
    const std::filesystem::path book = m_outputs / "Picture Book.pdf";
    EXPECT_EQ(Check(book).status, 0);
    // Without a page range pdfinfo gives just one size; with -f 1 -l 2 it prints a line for each
    // page, which the check of the second page needs.
    const ToolResult info = RunTool("pdfinfo", {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                QStringLiteral("2"), QString::fromStdString(book.string())});
    EXPECT_TRUE(info.output.contains(QRegularExpression("Pages:\\s+2\\n"))) << info.output.toStdString();
    // The second image is 192 x 96 px, which at 96 dpi makes 144 x 72 pts. Finding that size on
    // page 2 shows that the images keep their order and that each page takes the size of its own
    // image.
    EXPECT_TRUE(info.output.contains(QRegularExpression("Page\\s+2 size:\\s+144 x 72 pts"))) << info.output.toStdString();
}

TEST_F(CreatorTabPrinting, AFileOfNoKnownTypeIsRefusedAndStaysListed)
{
    const std::filesystem::path script = m_inputs / "setup.sh";
    std::ofstream(script) << "#!/bin/sh\necho hello\n";
    // A program is refused; a file of another unknown type would open in its editor.
    std::filesystem::permissions(script, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    OpenWithOutputFolder();
    m_dialog->AddFiles({ToU16(script)});
    // The answer has to be set up before the click and kept in a variable, since the box appears
    // while the job runs.
    std::unique_ptr<WhenShown> boxes(Answer(QMessageBox::Ok));
    Click(274);
    // A refusal does not hang the job: it still comes to its end and reports a count of 0, with
    // the file left in the list.
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(m_boxes, QStringList{"Not a supported file type"});
    EXPECT_EQ(ListEntries(192), QStringList{"setup.sh"});
    EXPECT_EQ(m_success.countText, "0 files converted");
    EXPECT_FALSE(std::filesystem::exists(m_outputs / "setup.pdf"));
}

TEST_F(CreatorTabPrinting, StopLeavesNoPdfAndKeepsTheFilesListed)
{
    const std::filesystem::path text = m_inputs / "notes.txt";
    std::ofstream(text) << "Stopped before it was printed.\n";
    const std::u16string image = WriteImage("dot.png", 96, 48, Qt::red);
    OpenWithOutputFolder();
    m_dialog->AddFiles({ToU16(text), image});
    // Stop is pressed as the first task starts: no task of the list makes its PDF, and
    // stopping is no error.
    m_dialog->SetTaskStartedHandler([this](int index) {
        // Only the first start presses Stop. If the second task were to start all the same,
        // nothing would stop it again, and dot.pdf would make the last check fail.
        if (index == 0)
            Click(195);
    });
    // The handler is in place before this click, so that it cannot miss the start of the first
    // task.
    Click(274);
    ASSERT_TRUE(WaitForIdle());
    EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join("\n").toStdString();
    EXPECT_EQ(m_success.files, QStringList{});
    EXPECT_EQ(ListEntries(192), (QStringList{"notes.txt", "dot.png"}));
    EXPECT_FALSE(std::filesystem::exists(m_outputs / "notes.pdf"));
    EXPECT_FALSE(std::filesystem::exists(m_outputs / "dot.pdf"));
}

TEST_F(CreatorTabPrinting, SettingsChosenInTheSheetGoIntoThePrintedPdf)
{
    const std::u16string image = WriteImage("dot.png", 96, 48, Qt::red);
    OpenWithOutputFolder();
    m_dialog->AddFiles({image});
    // The watcher is set before the click that opens the sheet. It works the controls as a user
    // would, with key presses and clicks, and closes the sheet with button1 so that the values are
    // taken over.
    std::unique_ptr<WhenShown> sheet(WhenShown::Watch<CPrintPdfSettingsSheet>([](CPrintPdfSettingsSheet* shown) {
        auto* title = shown->findChild<QLineEdit*>("edit222");
        title->setFocus();
        QTest::keyClicks(title, "Red dot");
        // The second page is brought to the front first, because a field on a hidden page does not
        // get the keyboard focus until it is shown.
        shown->GetTabs()->setCurrentIndex(1);
        QApplication::processEvents();
        shown->findChild<QCheckBox*>("check117")->click();
        shown->findChild<QLineEdit*>("edit111")->setFocus();
        QTest::keyClicks(shown->findChild<QLineEdit*>("edit111"), "owner-pw");
        shown->findChild<QCheckBox*>("check234")->click(); // disallow printing
        shown->findChild<QPushButton*>("button1")->click();
    }));
    Click(277);
    // The print starts only after the sheet has been dealt with, so the job runs with the values
    // just entered.
    Click(274);
    ASSERT_TRUE(WaitForIdle());
    const std::filesystem::path pdf = m_outputs / "dot.pdf";
    ASSERT_EQ(m_success.files, QStringList{"dot.pdf"});
    // No password is passed here, so this check also shows that the file opens without one; the
    // password typed in the sheet is tried at the end.
    EXPECT_EQ(Check(pdf).status, 0);
    const QString file = QString::fromStdString(pdf.string());
    const ToolResult info = RunTool("pdfinfo", {file});
    EXPECT_TRUE(info.output.contains(QRegularExpression("Title:\\s+Red dot\\n"))) << info.output.toStdString();
    // qpdf lists the permissions one per line here, which shows whether the ticked box reached the
    // file.
    const ToolResult encryption = RunTool("qpdf", {"--show-encryption", file});
    EXPECT_TRUE(encryption.output.contains("print low resolution: not allowed")) << encryption.output.toStdString();
    EXPECT_EQ(RunTool("qpdf", {"--check", "--password=owner-pw", file}).status, 0);
}
