/*
 * Drives the main window as a user would: files are added, buttons clicked by control number, and
 * then the lists, messages and output files are checked. A conversion goes on after the click that
 * starts it, so a test first installs its box answers and task handler, then clicks, then waits
 * for idle before it looks at results. The fixture gathers message texts, opened paths and the
 * success dialog's contents, and they build up until a test clears them. Control 274 starts a
 * conversion, 195 stops it, and 176 and 192 are the file lists of the converter and creator tabs.
 */
#include "tests/ui/MainDialogTestSupport.h"

#include "ui/CBrenvikProgressBar.h"
#include "ui/CCustomComboBox.h"
#include "ui/CNiceListBox.h"
#include "ui/HelpPages.h"

#include <fstream>

#include <QInputDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

#include "engine/PasswordMemory.h"
#include "foundation/PathBuffer.h"
#include "foundation/TextConversions.h"
#include "tests/support/TestResources.h"
#include "ui/CBalloonMsgWnd.h"
#include "ui/QtPasswordPrompt.h"

namespace {

QString Q(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

std::filesystem::path CorpusFile(const char* name)
{
    // Without a corpus, CorpusDir is empty and this yields a relative path, so the tests that use
    // it check for an empty folder first.
    return folvane::testing::CorpusDir() / name;
}

// Chooses a format through the drawn combo: open the list, wait for it to grow, click the row.
void ChooseFormat(CBrenvikPdfConverterDlg& dialog, int format)
{
    OutputFormatComboCustom* combo = dialog.GetFormatCombo();
    combo->DropDown();
    // ASSERT returns from this helper alone; the calling test carries on after a failure here. The
    // wait is needed because the row's place is not final while the list is still growing.
    ASSERT_TRUE(WaitUntil([&]() { return combo->GetDropDown() && !combo->GetDropDown()->IsAnimating(); }));
    CCustomComboListBox* list = combo->GetDropDown()->GetList();
    // The format value serves as the row number, so the list has to show the formats in the order
    // of their values.
    const QRect row = list->visualItemRect(list->item(format));
    // Item views take mouse events on their viewport, and visualItemRect gives its answer in the
    // same coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    // The list closes once the choice is made, so after this wait the caller can read the new
    // format.
    ASSERT_TRUE(WaitUntil([&]() { return combo->GetDropDown() == nullptr; }));
}

} // namespace

using MainDialogTest = MainDialogFixture;

TEST_F(MainDialogTest, AddedFilesGoToTheirTabsAndBadFilesAreRefused)
{
    Open();
    EXPECT_EQ(m_dialog->GetCurrentTab(), MODE_FROM_PDF);
    EXPECT_EQ(m_dialog->GetStatusText(), QStringLiteral("Ready."));
    EXPECT_FALSE(m_dialog->GetButton(178)->isEnabled());

    // A document that is not a PDF goes to the creator tab, which becomes current.
    const auto text = m_inputs / "notes.txt";
    std::ofstream(text) << "plain text";
    m_dialog->AddFiles({ToU16(text)});
    EXPECT_EQ(m_dialog->GetCurrentTab(), MODE_TO_PDF);
    EXPECT_EQ(ListEntries(192), QStringList {"notes.txt"});

    // PDF files (any case of the extension) go to the converter tab with their page ranges;
    // a file that only claims to be a PDF gets the range of an unreadable count.
    const auto first = CopySample("first.pdf");
    const auto upper = CopySample("UPPER.PDF");
    const auto fake = m_inputs / "fake.pdf";
    std::ofstream(fake) << "not a PDF at all";
    // The extension alone picks the tab: the fake holds plain text like notes.txt, yet goes to the
    // converter list.
    m_dialog->AddFiles({ToU16(first), ToU16(upper), ToU16(fake)});
    EXPECT_EQ(m_dialog->GetCurrentTab(), MODE_FROM_PDF);
    EXPECT_EQ(ListEntries(176), (QStringList {"first.pdf", "UPPER.PDF", "fake.pdf"}));
    auto* list = m_dialog->GetItem<QListWidget>(176);
    PageRangeItem storage;
    EXPECT_EQ(CNiceListBox::GetItemData(list->item(0), storage)->pageRangeText, u"1-3");
    // The text is the first page, a dash and the last page. For the sample that is 1-3; with a
    // count of -1 it becomes 1--1.
    EXPECT_EQ(CNiceListBox::GetItemData(list->item(2), storage)->pageRangeText, u"1--1");
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_TRUE(m_dialog->GetButton(178)->isEnabled());
    EXPECT_EQ(m_dialog->GetModeFileList(MODE_FROM_PDF).inputFolder, ToU16(m_inputs));

    // A missing file and a folder named like a PDF are refused with the check's message.
    const auto folder = m_inputs / "folder.pdf";
    std::filesystem::create_directory(folder);
    {
        // The inner scope ends this watcher before the later steps, so it answers just the two
        // refusals.
        std::unique_ptr<WhenShown> answers(Answer(QMessageBox::Cancel));
        m_dialog->AddFiles({ToU16(m_inputs / "missing.pdf"), ToU16(folder)});
        EXPECT_EQ(answers->Count(), 2);
    }
    EXPECT_EQ(ListEntries(176).size(), 3);
    // The next line reads the second message, so the test must stop if it is not there. The
    // messages follow the order in which the files were passed.
    ASSERT_EQ(m_boxes.size(), 2);
    EXPECT_TRUE(m_boxes[1].startsWith(QStringLiteral("Could not open file ") + Q(folder) + " for reading."));

    // A mixed list fills both tabs and leaves the current one.
    m_dialog->AddFiles({ToU16(text), ToU16(first)});
    EXPECT_EQ(m_dialog->GetCurrentTab(), MODE_FROM_PDF);
    // The same text file and the same PDF are added a second time, and both lists grow: duplicates
    // are accepted.
    EXPECT_EQ(ListEntries(192).size(), 2);
    EXPECT_EQ(ListEntries(176).size(), 4);

    // Removing keeps the place; removing the last entry disables "Remove File".
    list->setCurrentRow(1);
    // The rows are first, UPPER, fake, first. Removing row 1 takes UPPER.PDF out, and row 1 is
    // then fake.pdf.
    Click(178);
    EXPECT_EQ(ListEntries(176), (QStringList {"first.pdf", "fake.pdf", "first.pdf"}));
    EXPECT_EQ(list->currentRow(), 1);
    // Row 2 is the last of three, so nothing moves up into its place and the selection steps back
    // to row 1.
    list->setCurrentRow(2);
    Click(178);
    EXPECT_EQ(list->currentRow(), 1);
    Click(178);
    Click(178);
    EXPECT_TRUE(ListEntries(176).isEmpty());
    EXPECT_FALSE(m_dialog->GetButton(178)->isEnabled());
    // The file list behind the window must shrink with the visible one, as the two are held
    // separately.
    EXPECT_TRUE(m_dialog->GetModeFileList(MODE_FROM_PDF).files.empty());
}

class ConversionTest : public MainDialogFixture {
protected:
    struct Case {
        int format;
        // Includes the dot, because it is appended directly to the file's stem.
        const char* extension;
    };

    // Chooses the format in the combo, adds a sample and a nine-page corpus document with
    // "Add File", converts, and checks the success dialog, the window and the outputs.
    void ConvertThroughTheWindow(const Case c)
    {
        Open();
        ChooseFormat(*m_dialog, c.format);
        EXPECT_EQ(m_dialog->GetSettings().m_outputFormat, c.format);
        // The second file is a real document of nine pages from the development corpus.
        const auto second = m_inputs / "second.pdf";
        std::filesystem::copy_file(CorpusFile("prose/cairo-doc.pdf"), second,
                                   std::filesystem::copy_options::overwrite_existing);
        // The space in the first name checks that it comes through unchanged to the output name
        // and the checking tools.
        m_chosenFiles = {ToU16(CopySample("report one.pdf")), ToU16(second)};
        Click(177); // Add File, through the chooser
        EXPECT_EQ(ListEntries(176), (QStringList {"report one.pdf", "second.pdf"}));
        // Has the success dialog's folder choice used, which accounts for the single opened path
        // checked below.
        m_openFolderInSuccess = true;
        Click(274);
        // The window must already be busy when the click returns, before a file has been finished.
        EXPECT_TRUE(m_dialog->IsBusy());
        EXPECT_TRUE(m_dialog->GetButton(195)->isVisible());
        EXPECT_FALSE(m_dialog->GetButton(274)->isVisible());
        ASSERT_TRUE(WaitForIdle());

        EXPECT_TRUE(m_success.shown);
        EXPECT_EQ(m_success.countText, QStringLiteral("2 files converted"));
        EXPECT_EQ(m_success.files, (QStringList {QStringLiteral("report one") + c.extension,
                                                 QStringLiteral("second") + c.extension}));
        ASSERT_EQ(m_opened.size(), 1u);
        EXPECT_EQ(m_opened[0], ToU16(m_outputs));
        // Converted files leave the list; compare the tests below, where files that were refused
        // or failed to be written stay.
        EXPECT_TRUE(ListEntries(176).isEmpty());
        EXPECT_EQ(m_dialog->GetStatusText(), QStringLiteral("Ready."));
        EXPECT_TRUE(m_dialog->GetButton(274)->isVisible());
        EXPECT_FALSE(m_dialog->GetButton(195)->isVisible());
        EXPECT_EQ(m_dialog->GetProgressBar()->GetFillWidth(), 0);

        // The outputs are opened with independent tools, because a file can exist and still be
        // broken. Any format other than OF_DOC goes to epubcheck, so a new format needs a branch
        // of its own.
        for (const char* name : {"report one", "second"}) {
            const auto output = m_outputs / (std::string(name) + c.extension);
            ASSERT_TRUE(std::filesystem::exists(output)) << name;
            if (c.format == OF_DOC) {
                ToolResult antiword = RunTool(QStringLiteral("antiword"), {Q(output)});
                EXPECT_EQ(antiword.status, 0) << antiword.output.toStdString();
                EXPECT_FALSE(antiword.output.trimmed().isEmpty());
            } else {
                ToolResult epubcheck = RunTool(QStringLiteral("java"),
                                               {QStringLiteral("-jar"), QStringLiteral("/usr/bin/epubcheck"), Q(output)});
                EXPECT_EQ(epubcheck.status, 0) << epubcheck.output.toStdString();
            }
        }
    }
};

TEST_F(ConversionTest, ConvertsToDocAndShowsTheSuccessDialog)
{
    using namespace folvane::testing;
    // The check stands in the test body and not in the shared method, because the skip macro
    // returns only from the function it is written in.
    if (!HaveProgram("antiword") || CorpusDir().empty())
        FOLVANE_SKIP_UNLESS_REQUIRED("antiword or the corpus is missing");
    ConvertThroughTheWindow({OF_DOC, ".doc"});
}

TEST_F(ConversionTest, ConvertsToEpubAndShowsTheSuccessDialog)
{
    using namespace folvane::testing;
    if (!HaveProgram("java") || CorpusDir().empty())
        FOLVANE_SKIP_UNLESS_REQUIRED("java for epubcheck or the corpus is missing");
    ConvertThroughTheWindow({OF_EPUB, ".epub"});
}

// Presses Stop at the start of a chosen task and checks that finished files count and leave the
// list, while the interrupted one and those after it stay.
TEST_F(MainDialogTest, StopEndsTheListAndKeepsTheFilesThatWereNotConverted)
{
    struct Case {
        int stopAt; // the task whose start presses Stop
        const char* count;
        QStringList left;
    };
    // Stopping at task 0 converts nothing and keeps three files. Stopping at task 1 comes after
    // a.pdf is done, so one file counts and b.pdf and c.pdf remain.
    const Case cases[] = {
        {0, "0 files converted", {"a.pdf", "b.pdf", "c.pdf"}},
        {1, "1 file converted", {"b.pdf", "c.pdf"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stopAt);
        // The end of the loop body tears the dialog down, so the second round has to build a new
        // one before it can open it.
        if (!m_dialog)
            SetUp();
        Open();
        m_dialog->AddFiles({ToU16(CopySample("a.pdf")), ToU16(CopySample("b.pdf")), ToU16(CopySample("c.pdf"))});
        std::vector<QString> statusAtStart;
        // The handler refers to locals of this round; the wait for idle below keeps them alive for
        // as long as tasks can start.
        m_dialog->SetTaskStartedHandler([this, &statusAtStart, &c](int index) {
            statusAtStart.push_back(m_dialog->GetStatusText());
            if (index == c.stopAt)
                Click(195); // Stop, while this file starts
        });
        // No box should appear. If one does, this closes it, so the test fails on the count and
        // does not hang.
        std::unique_ptr<WhenShown> unexpected(Answer(QMessageBox::Ok, QStringLiteral("no box expected")));
        Click(274);
        ASSERT_TRUE(WaitForIdle());
        EXPECT_EQ(unexpected->Count(), 0) << "a stop shows no error";
        // Counting from zero, a stop at task 1 means tasks 0 and 1 were started and task 2 was
        // not.
        ASSERT_EQ(statusAtStart.size(), static_cast<size_t>(c.stopAt + 1)) << "no task starts after Stop";
        EXPECT_EQ(statusAtStart[0], QStringLiteral("Converting file \"a.pdf\"..."));
        // Stopped before any file was made, no success is told of.
        EXPECT_EQ(m_success.shown, c.stopAt > 0);
        if (c.stopAt > 0) {
            EXPECT_EQ(m_success.countText, QString::fromUtf8(c.count));
            EXPECT_TRUE(m_success.openFileEnabled);
        }
        EXPECT_EQ(ListEntries(176), c.left);
        // The flag belongs to the process, so if it stayed set it would also stop the next round.
        EXPECT_FALSE(GetStopFlag().load());
        EXPECT_FALSE(std::filesystem::exists(m_outputs / "c.epub"));
        TearDown();
        // TearDown does not reset this record, and a shown flag from one round would hide a
        // missing dialog in the next.
        m_success = {};
    }
}

TEST_F(MainDialogTest, OverwriteQuestionsAreAskedInTheWindowWhileTheWorkerWaits)
{
    Open();
    ChooseFormat(*m_dialog, OF_RTF);
    const auto keep = m_outputs / "keep.rtf";
    const auto replace = m_outputs / "replace.rtf";
    // Both outputs exist before the run, so each file leads to a question.
    std::ofstream(keep) << "old";
    std::ofstream(replace) << "old";
    m_dialog->AddFiles({ToU16(CopySample("keep.pdf")), ToU16(CopySample("replace.pdf"))});
    // The usual helper gives one fixed answer. Here the answer depends on the file named in the
    // box, so the watcher is written out and has to record the texts itself.
    std::unique_ptr<WhenShown> answers(WhenShown::Watch<QMessageBox>([this](QMessageBox* box) {
        m_boxes << box->text();
        box->button(box->text().contains(QStringLiteral("keep.rtf")) ? QMessageBox::No : QMessageBox::Yes)->click();
    }));
    Click(274);
    ASSERT_TRUE(WaitForIdle());
    ASSERT_EQ(m_boxes.size(), 2);
    EXPECT_EQ(m_boxes[0], Q(keep) + QStringLiteral(" already exists.\nDo you want to replace it?"));
    EXPECT_EQ(m_success.countText, QStringLiteral("1 file converted"));
    EXPECT_EQ(m_success.files, QStringList {"replace.rtf"});
    std::ifstream kept(keep);
    // The answer No must leave the old contents byte for byte.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "old");
    // The old file had three bytes, so a size above 100 shows that it was really replaced.
    EXPECT_GT(std::filesystem::file_size(replace), 100u);
    // The refused file stays listed with its default range.
    EXPECT_EQ(ListEntries(176), QStringList {"keep.pdf"});
}

TEST_F(MainDialogTest, AFileListedTwiceIsAskedAboutBeforeItsSecondOutputReplacesTheFirst)
{
    Open();
    ChooseFormat(*m_dialog, OF_RTF);
    const auto twice = CopySample("twice.pdf");
    // Both entries lead to the same output, twice.rtf, which does not exist at the start. The
    // first conversion makes it and the second finds it there, so one question is expected.
    m_dialog->AddFiles({ToU16(twice), ToU16(twice)});
    EXPECT_EQ(ListEntries(176).size(), 2);
    std::unique_ptr<WhenShown> answers(Answer(QMessageBox::No, QStringLiteral("already exists")));
    Click(274);
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(answers->Count(), 1);
    EXPECT_EQ(m_success.countText, QStringLiteral("1 file converted"));
    // The entry whose question was answered No is the one that remains.
    EXPECT_EQ(ListEntries(176), QStringList {"twice.pdf"});
}

TEST_F(MainDialogTest, ClosingDuringAConversionAsksStopsAndThenCloses)
{
    Open();
    m_dialog->AddFiles({ToU16(CopySample("a.pdf")), ToU16(CopySample("b.pdf"))});
    // The close is posted to the event loop and not called from inside the handler. It is tied to
    // task 0, so a later task does not ask again.
    m_dialog->SetTaskStartedHandler([this](int index) {
        if (index == 0)
            QTimer::singleShot(0, m_dialog.get(), [this]() { m_dialog->close(); });
    });
    std::unique_ptr<WhenShown> answers(Answer(QMessageBox::Yes, QStringLiteral("Do you really want to quit?")));
    Click(274);
    // Waits for the window to disappear and not for idle, since closing ends the run without a
    // success dialog.
    ASSERT_TRUE(WaitUntil([this]() { return !m_dialog->isVisible(); }, 120000));
    EXPECT_EQ(answers->Count(), 1);
    EXPECT_TRUE(m_dialog->IsClosing());
    EXPECT_EQ(m_dialog->result(), QDialog::Rejected);
    EXPECT_FALSE(m_success.shown);
    // The job may outlast its window, so the test waits for it before the fixture takes the dialog
    // apart.
    EXPECT_TRUE(WaitUntil([this]() { return !m_dialog->IsJobRunning(); }));
}

TEST_F(MainDialogTest, ClosingWhileIdleAndAnsweringNoWhileBusy)
{
    Open();
    m_dialog->AddFiles({ToU16(CopySample("a.pdf"))});
    m_dialog->SetTaskStartedHandler([this](int) {
        // "No" keeps the window and the conversion going.
        std::unique_ptr<WhenShown> no(Answer(QMessageBox::No, QStringLiteral("Do you really want to quit?")));
        // The question is modal: the call returns after it has been answered, so the count can be
        // read on the next line.
        m_dialog->OnCancel();
        EXPECT_EQ(no->Count(), 1);
    });
    Click(274);
    ASSERT_TRUE(WaitForIdle());
    EXPECT_TRUE(m_dialog->isVisible());
    EXPECT_EQ(m_success.countText, QStringLiteral("1 file converted"));
    Click(322); // Close, while idle: no question
    EXPECT_FALSE(m_dialog->isVisible());
}

TEST_F(MainDialogTest, FilesThatVanishedOrCannotBeWrittenAreReportedAndKept)
{
    Open();
    const auto gone = CopySample("gone.pdf");
    const auto stays = CopySample("stays.pdf");
    m_dialog->AddFiles({ToU16(gone), ToU16(stays)});
    // Removed after it was added, because AddFiles refuses a file that is already missing. This
    // way the failure comes up during the conversion.
    std::filesystem::remove(gone);
    // An output folder nobody can write to (not even root).
    m_dialog->GetModeFileList(MODE_FROM_PDF).outputFolder = u"/proc";
    std::unique_ptr<WhenShown> answers(Answer(QMessageBox::Ok));
    Click(274);
    ASSERT_TRUE(WaitForIdle());
    // A lower bound is enough here: the vanished file comes first, and the number of boxes for the
    // failed write is left open.
    ASSERT_GE(m_boxes.size(), 2);
    EXPECT_TRUE(m_boxes[0].contains(QStringLiteral("No such file or directory"))) << m_boxes[0].toStdString();
    // A run in which each file failed still shows its count, unlike one that was stopped before
    // its first file.
    EXPECT_EQ(m_success.countText, QStringLiteral("0 files converted"));
    // The vanished file has left the list; the one that could not be written stays.
    EXPECT_EQ(ListEntries(176), QStringList {"stays.pdf"});
}

TEST_F(MainDialogTest, AMissingOutputFolderIsOfferedForCreationOrReplacedByTheDocumentsFolder)
{
    Open();
    // The folder is only named here and not created, so that the window has to offer it.
    const auto made = m_outputs / "made";
    // GetModeFileList returns a reference, so this changes the window's own setting without going
    // through the folder chooser.
    m_dialog->GetModeFileList(MODE_FROM_PDF).outputFolder = ToU16(made);
    m_dialog->AddFiles({ToU16(CopySample("a.pdf"))});
    {
        std::unique_ptr<WhenShown> yes(Answer(QMessageBox::Yes, QStringLiteral("does not exist")));
        Click(274);
        ASSERT_TRUE(WaitForIdle());
    }
    EXPECT_TRUE(std::filesystem::is_directory(made));
    EXPECT_EQ(m_success.countText, QStringLiteral("1 file converted"));

    // A folder two levels down cannot be made in one step: back to the documents folder.
    m_dialog->GetModeFileList(MODE_FROM_PDF).outputFolder = ToU16(m_outputs / "x" / "y");
    m_dialog->AddFiles({ToU16(CopySample("b.pdf"))});
    // Cleared so that the indexes below count from this run. The first message is the offer to
    // create the folder, the second reports the failure.
    m_boxes.clear();
    std::unique_ptr<WhenShown> yes(Answer(QMessageBox::Yes));
    // Only the folder's messages matter here: stop before anything is converted.
    m_dialog->SetTaskStartedHandler([this](int) { GetStopFlag() = true; });
    Click(274);
    ASSERT_TRUE(WaitForIdle());
    ASSERT_GE(m_boxes.size(), 2);
    EXPECT_EQ(m_boxes[1], QStringLiteral("Could not create the folder. Reverting to default output folder."));
    // The setting itself must change, so that the next run does not meet the missing folder again.
    EXPECT_EQ(m_dialog->GetModeFileList(MODE_FROM_PDF).outputFolder, PathBuffer().SetMyDocuments().ToWString());
}

TEST_F(MainDialogTest, FilesNamedOnTheCommandLineAreConvertedAtIdleWithTheStoredFormat)
{
    {
        // The fixture has already built the dialog, so a value stored now has no effect until
        // ExchangeSettings(false) reads the store again.
        CRegistryHelper key(ConversionSettings::kRegistryKey, HKEY_CURRENT_USER, true);
        int rtf = OF_RTF;
        key.ExchangeInt(u"Output Format", rtf);
    }
    m_dialog->ExchangeSettings(false);
    // Nothing is clicked after this: the files handed to Open have to start the conversion by
    // themselves.
    Open({ToU16(CopySample("command line.pdf"))});
    // The success dialog is awaited first. The window may still be idle at this point, and a wait
    // for idle alone could end before the conversion has begun.
    ASSERT_TRUE(WaitUntil([this]() { return m_success.shown; }, 120000));
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(m_success.files, QStringList {"command line.rtf"});
    // Checked this late so that the part that needs no outside tool also runs where unrtf is
    // missing.
    if (!folvane::testing::HaveProgram("unrtf"))
        FOLVANE_SKIP_UNLESS_REQUIRED("unrtf is missing");
    ToolResult unrtf = RunTool(QStringLiteral("unrtf"), {QStringLiteral("--text"), Q(m_outputs / "command line.rtf")});
    EXPECT_EQ(unrtf.status, 0) << unrtf.output.toStdString();
}

TEST_F(MainDialogTest, DroppedFilesAreAddedAndTheOutputFolderIsChosen)
{
    Open();
    const auto dropped = CopySample("dropped.pdf");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(Q(dropped))});
    QDragEnterEvent enter(QPoint(100, 150), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers before it returns and does not take ownership, so the events and their
    // data can live on the stack.
    QApplication::sendEvent(m_dialog.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(100, 150), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_dialog.get(), &drop);
    EXPECT_EQ(ListEntries(176), QStringList {"dropped.pdf"});

    const auto chosen = m_folder.Path() / "chosen";
    std::filesystem::create_directory(chosen);
    m_chosenFolder = ToU16(chosen);
    Click(271);
    EXPECT_EQ(m_dialog->GetModeFileList(MODE_FROM_PDF).outputFolder, ToU16(chosen));
    // The tool tip must show the full path of the chosen folder.
    EXPECT_EQ(m_dialog->GetItem<QLabel>(109)->toolTip(), Q(chosen));
    // Cancelling the chooser keeps the folder.
    m_chosenFolder.reset();
    Click(271);
    EXPECT_EQ(m_dialog->GetModeFileList(MODE_FROM_PDF).outputFolder, ToU16(chosen));
}

TEST_F(MainDialogTest, SettingsAndHintFlagsAreSavedWhenTheWindowCloses)
{
    Open();
    ChooseFormat(*m_dialog, OF_MOBI);
    m_dialog->GetModeFileList(MODE_TO_PDF).outputFolder = u"/creator/out";
    // True writes the settings to the store. The second dialog reads them with false, and shares
    // nothing else with the first, so what it shows was really saved.
    m_dialog->ExchangeSettings(true);
    CBrenvikPdfConverterDlg again;
    again.ExchangeSettings(false);
    EXPECT_EQ(again.GetSettings().m_outputFormat, OF_MOBI);
    EXPECT_EQ(again.GetModeFileList(MODE_TO_PDF).outputFolder, u"/creator/out");
    // The two tabs keep separate output folders: changing the creator's must not touch the
    // converter's.
    EXPECT_EQ(again.GetModeFileList(MODE_FROM_PDF).outputFolder, ToU16(m_outputs));
    EXPECT_FALSE(again.GetShowAddFilesHint());
}

TEST_F(MainDialogTest, PageRangesAreEditedInPlaceAndBadRangesAreDropped)
{
    Open();
    m_dialog->AddFiles({ToU16(CopySample("ranges.pdf"))});
    auto* list = m_dialog->GetItem<CNiceListBoxWithPageRanges>(176);
    const QRect cell = list->RangeCell();
    ASSERT_FALSE(cell.isEmpty());
    // The range column starts at 83% of the row's width, rounded down: a row 250 pixels wide gives
    // 207.
    EXPECT_EQ(cell.left(), list->visualItemRect(list->item(0)).width() * 83 / 100);
    struct Case {
        const char* typed;
        const char16_t* kept;
    };
    // The cases build on each other. "letters" is refused, so the 2-3 kept by the case before it
    // stays, and then 1-3 replaces it.
    for (const Case c : {Case {"2-3", u"2-3"}, Case {"letters", u"2-3"}, Case {"1-3", u"1-3"}}) {
        SCOPED_TRACE(c.typed);
        // A single click on the range cell opens the editor, which is visible as soon as the click
        // returns.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        QLineEdit* edit = list->GetEditor();
        ASSERT_TRUE(edit->isVisible());
        edit->setText(QString::fromUtf8(c.typed));
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_FALSE(edit->isVisible());
        PageRangeItem storage;
        EXPECT_EQ(CNiceListBox::GetItemData(list->item(0), storage)->pageRangeText, c.kept);
    }
}

// Either Enter key keeps a typed range and Escape drops it; the window does not take the
// key for itself (no conversion starts).
TEST_F(MainDialogTest, EnterKeepsAnEditedRangeAndEscapeDropsIt)
{
    Open();
    m_dialog->AddFiles({ToU16(CopySample("keys.pdf"))});
    auto* list = m_dialog->GetItem<CNiceListBoxWithPageRanges>(176);
    struct Case {
        Qt::Key key;
        const char* typed;
        const char16_t* kept;
    };
    // Key_Enter is the one on the number pad, Key_Return the main one. The last case types 3 and
    // presses Escape, so the 1-2 from the case before must remain.
    for (const Case c : {Case {Qt::Key_Enter, "2", u"2"}, Case {Qt::Key_Return, "1-2", u"1-2"}, Case {Qt::Key_Escape, "3", u"1-2"}}) {
        SCOPED_TRACE(c.typed);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->RangeCell().center());
        QLineEdit* edit = list->GetEditor();
        ASSERT_TRUE(edit->isVisible());
        edit->setText(QString::fromUtf8(c.typed));
        QTest::keyClick(edit, c.key);
        EXPECT_FALSE(edit->isVisible());
        PageRangeItem storage;
        EXPECT_EQ(CNiceListBox::GetItemData(list->item(0), storage)->pageRangeText, c.kept);
        // In a dialog, Enter can press the default button and Escape can close the window, so both
        // effects are ruled out after each key.
        EXPECT_FALSE(m_dialog->IsJobRunning());
        EXPECT_TRUE(m_dialog->isVisible());
    }
}

TEST_F(MainDialogTest, TabsPlaceTheirControlsAndHideConvertWhileBusy)
{
    Open();
    struct Case {
        int tab;
        std::vector<int> shown;
        std::vector<int> hidden;
    };
    // Some controls belong to more than one tab: 274 and 177 are shown on the first two, 123 on
    // the first and the last. A control in the hidden list must really be taken away when the tab
    // changes.
    const Case cases[] = {
        {MODE_FROM_PDF, {176, 196, 109, 203, 172, 274, 177, 178, 123}, {192, 118, 283, 186, 195}},
        {MODE_TO_PDF, {192, 118, 274, 177, 186, 188, 179}, {176, 196, 109, 123, 283}},
        {MODE_PDF_TOOLS, {283, 282, 284, 332, 123}, {176, 192, 274, 195, 177, 203}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab);
        // Picks the tab's button from its number, which relies on the first two tab constants
        // being 0 and 1.
        Click(c.tab == 0 ? 180 : c.tab == 1 ? 181 : 281);
        EXPECT_EQ(m_dialog->GetCurrentTab(), c.tab);
        for (int id : c.shown)
            EXPECT_TRUE(m_dialog->GetDlgItem(id)->isVisible()) << id;
        for (int id : c.hidden)
            EXPECT_FALSE(m_dialog->GetDlgItem(id)->isVisible()) << id;
    }
    Click(180);
    // Sets the busy look without a job, so the buttons can be checked without converting a file.
    m_dialog->SetBusy(true);
    EXPECT_TRUE(m_dialog->GetButton(195)->isVisible());
    EXPECT_FALSE(m_dialog->GetButton(274)->isVisible());
    // The tools tab has neither button, busy or not. Going back must bring Stop and not Convert,
    // so the busy state has to be looked at on each change of tab.
    Click(281);
    EXPECT_FALSE(m_dialog->GetButton(195)->isVisible());
    EXPECT_FALSE(m_dialog->GetButton(274)->isVisible());
    Click(180);
    EXPECT_TRUE(m_dialog->GetButton(195)->isVisible());
    m_dialog->SetBusy(false);
    EXPECT_TRUE(m_dialog->GetButton(274)->isVisible());
    // The window's shape leaves out the rounded corners.
    EXPECT_FALSE(m_dialog->mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(m_dialog->mask().contains(QPoint(400, 250)));
}

// The Help button, the how-to links and the file-manager card each hand the opener a help
// page of ours that exists, and F1 opens the help of the window it is pressed in.
TEST_F(MainDialogTest, HelpButtonLinksAndCardsOpenHelpPagesThatExist)
{
    m_dialog->SetHelpPath(HelpPagePath(kHelpContents));
    Open();
    // Five clicks lead to four opened pages: 181 only changes to the tab on which the next three
    // controls are visible.
    Click(170);
    Click(181);
    Click(179);
    Click(186);
    Click(188);
    const std::vector<std::u16string_view> pages = {u"index.html", u"topdf.html", u"topdf.html", u"rightclick.html"};
    // The loop indexes both lists by the same number, so a missing page must stop the test here.
    ASSERT_EQ(m_opened.size(), pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(Utf16ToUtf8(m_opened[i]));
        EXPECT_TRUE(m_opened[i].ends_with(u"/help/" + std::u16string(pages[i])));
        EXPECT_TRUE(std::filesystem::is_regular_file(Utf16ToUtf8(m_opened[i])));
    }
    // The file-manager page tells of the entry that the installation puts in place.
    std::ifstream card(Utf16ToUtf8(m_opened[3]));
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(card)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Open With"), std::string::npos);
    EXPECT_NE(text.find("folvane.desktop"), std::string::npos);
}

TEST_F(MainDialogTest, PasswordsAreAskedInAWindowAndTheConversionUsesThem)
{
    // The prompt and the remembered passwords outlive this dialog, so both are set at the start
    // and reset at the end. A password left by an earlier test would keep the question from being
    // asked.
    SetPasswordPrompt(AskPasswordInWindow);
    ForgetPasswords();
    Open();
    ChooseFormat(*m_dialog, OF_RTF);
    const auto locked = m_inputs / "locked.pdf";
    std::filesystem::copy_file(EngineFixture("user-and-owner.pdf"), locked);
    QStringList prompts;
    std::unique_ptr<WhenShown> answers(WhenShown::Watch<QInputDialog>([&](QInputDialog* dialog) {
        prompts << dialog->labelText();
        EXPECT_EQ(dialog->textEchoMode(), QLineEdit::Password);
        dialog->setTextValue(QStringLiteral("user"));
        dialog->accept();
    }));
    // The prompt is answered while this call runs, so the texts can be checked right after it.
    m_dialog->AddFiles({ToU16(locked)});
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_EQ(prompts[0], QStringLiteral("File \"locked.pdf\" is password protected."));
    PageRangeItem storage;
    // The true page count shows that the password was used already when the file was added; an
    // unreadable file would get 1--1.
    EXPECT_EQ(CNiceListBox::GetItemData(m_dialog->GetItem<QListWidget>(176)->item(0), storage)->pageRangeText, u"1-2");
    Click(274);
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(m_success.files, QStringList {"locked.rtf"});
    // Adding the file, its preview and its conversion asked once.
    EXPECT_EQ(prompts.size(), 1);
    SetPasswordPrompt(nullptr);
    ForgetPasswords();
}

TEST_F(MainDialogTest, TheTwoHintsAreShownOncePerUser)
{
    {
        CRegistryHelper key(ConversionSettings::kRegistryKey, HKEY_CURRENT_USER, true);
        bool yes = true;
        key.ExchangeBool(u"ShowAddFilesTooltipBalloon", yes);
        key.ExchangeBool(u"ShowConvertTooltipBalloon", yes);
    }
    // The dialog was built before the flags were stored, so it has to read them again before it
    // opens.
    m_dialog->ExchangeSettings(false);
    Open();
    // Step 1 points at "Add File" while the list is empty.
    ASSERT_TRUE(WaitUntil([]() { return GetCurrentBalloon() != nullptr; }));
    EXPECT_EQ(GetCurrentBalloon()->GetTitle(), QStringLiteral("Step 1: Select files to convert"));
    const QWidget* add = m_dialog->GetButton(177);
    // The balloon's tip belongs at the middle of the button's left edge, compared in screen
    // coordinates.
    EXPECT_EQ(*GetCurrentBalloon()->GetPosition(), add->mapToGlobal(QPoint(0, add->height() / 2)));
    // It points at the button from the side and covers none of the buttons it explains.
    const auto covers = [this](int id) {
        const QWidget* button = m_dialog->GetButton(id);
        // The balloon is a window of its own, so the button's rectangle is moved to screen
        // coordinates before the two are compared.
        return GetCurrentBalloon()->frameGeometry().intersects(QRect(button->mapToGlobal(QPoint(0, 0)), button->size()));
    };
    for (int id : {177, 178, 277, 274})
        EXPECT_FALSE(covers(id)) << id;
    // The flag is cleared when the hint appears, not when it is closed, so the hint is not due
    // again.
    EXPECT_FALSE(m_dialog->GetShowAddFilesHint());
    // Step 2 follows files added with "Add File" and points at Convert.
    m_chosenFiles = {ToU16(CopySample("hint.pdf"))};
    Click(177);
    // The second hint must be up as soon as the click returns; there is no wait as there was for
    // the first.
    ASSERT_NE(GetCurrentBalloon(), nullptr);
    EXPECT_EQ(GetCurrentBalloon()->GetTitle(), QStringLiteral("Step 2: Start converting"));
    EXPECT_FALSE(covers(274));
    EXPECT_FALSE(m_dialog->GetShowConvertHint());
    CloseBalloon();
    m_dialog->ExchangeSettings(true);
    // A new dialog that reads the store stands for the user's next start: both hints must stay
    // off.
    CBrenvikPdfConverterDlg again;
    again.ExchangeSettings(false);
    EXPECT_FALSE(again.GetShowAddFilesHint());
    EXPECT_FALSE(again.GetShowConvertHint());
}
