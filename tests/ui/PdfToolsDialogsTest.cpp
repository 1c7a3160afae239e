// The eight PDF tools dialogs run from the main window's tools tab: each is filled in, its
// job runs on a worker with its progress window, and the output passes qpdf's check. Bad
// input gets the dialog's message and the dialog stays open.

#include "tests/ui/MainDialogTestSupport.h"

#include "engine/PasswordMemory.h"
#include "tests/support/TestResources.h"
#include "ui/CMergeFilesListCtrl.h"
#include "ui/CPdfToolsBaseDialog.h"
#include "ui/CPdfToolsProgressDlg.h"
#include "ui/DialogItems.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

namespace {

// The path's bytes are read as UTF-8, which is what fromStdString expects.
QString Q(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

std::filesystem::path PdfFixture(const char* name)
{
    return std::filesystem::path(FOLVANE_SOURCE_DIR) / "tests" / "fixtures" / "pdf" / name;
}

// ASSERT_NE leaves only this helper, not the test that called it: a missing item is recorded as a
// failure and the dialog goes on without the text. setText emits textChanged but not textEdited,
// so a dialog reacts to this call only through the former.
void SetText(QWidget* dialog, int id, const QString& text)
{
    auto* edit = FindItem<QLineEdit>(dialog, id);
    ASSERT_NE(edit, nullptr) << id;
    edit->setText(text);
}

// Works for push buttons, check boxes and radio buttons alike, since all are QAbstractButton. On a
// check box a press toggles, so the state before it matters.
void Press(QWidget* dialog, int id)
{
    auto* button = FindItem<QAbstractButton>(dialog, id);
    ASSERT_NE(button, nullptr) << id;
    button->click();
}

// Gives -1 when qpdf fails, which includes a file that needs a password it was not given. The
// tests use that value to show that an output is locked.
int PageCount(const std::filesystem::path& file, const QString& password = {})
{
    QStringList arguments {QStringLiteral("--show-npages")};
    if (!password.isEmpty())
        arguments << QStringLiteral("--password=") + password;
    arguments << Q(file);
    ToolResult result = RunTool(QStringLiteral("qpdf"), arguments);
    return result.status == 0 ? result.output.trimmed().toInt() : -1;
}

} // namespace

// Runs a tool dialog the way a user would, with the file choosers replaced by scripted answers. A
// test sets m_saveAnswers or m_chosenFiles, calls RunTool with a function that fills in the
// dialog, and then reads m_boxes, m_saveOffered and m_success.
class PdfToolsDialogsTest : public MainDialogFixture {
protected:
    void SetUp() override
    {
        MainDialogFixture::SetUp();
        using namespace folvane::testing;
        // Skipping here leaves SetUp before the window is opened, and the test's body does not
        // run.
        if (!HaveProgram("qpdf"))
            GTEST_SKIP() << "qpdf is missing";
        ChooserOverride chooser;
        // The lists are read through this at each call, so a test can change them after SetUp. An
        // empty list stands for a cancelled chooser.
        chooser.files = [this](bool, const std::u16string&) -> std::optional<std::vector<std::u16string>> {
            if (m_chosenFiles.empty())
                return std::nullopt;
            return m_chosenFiles;
        };
        // Each question is recorded with the name it offered and uses up one answer. With none
        // left it is cancelled, which is what ends a repeated question.
        chooser.save = [this](const std::u16string& initial) -> std::optional<std::u16string> {
            m_saveOffered.push_back(initial);
            if (m_saveAnswers.empty())
                return std::nullopt;
            std::u16string answer = m_saveAnswers.front();
            m_saveAnswers.erase(m_saveAnswers.begin());
            return answer;
        };
        SetChooserOverride(chooser);
        Open();
        m_dialog->ClickTab(MODE_PDF_TOOLS, false);
    }

    // Runs the tool of `button`: `fill` fills in the dialog, then OK is pressed until the
    // dialog closes or `attempts` presses were made (each refusal is recorded).
    void RunTool(int button, std::function<void(CPdfToolsBaseDialog&)> fill, int attempts = 1)
    {
        // The handler keeps its own copies of fill and attempts, as it stays set on the window
        // after this function has returned.
        m_dialog->SetToolDialogHandler([this, fill, attempts](CPdfToolsBaseDialog& tool) {
            // A zero timer puts the work off to the event loop, so the dialog is filled in once it
            // is up and not inside the handler. With the dialog as context, the timer's call is
            // dropped if the dialog is destroyed first.
            QTimer::singleShot(0, &tool, [this, &tool, fill, attempts]() {
                fill(tool);
                // The watcher has to exist before OK is pressed: a modal box would hold up the
                // click until somebody accepts it. Boxes are accepted and their texts kept for the
                // test.
                std::unique_ptr<WhenShown> boxes(WhenShown::Watch<QMessageBox>([this](QMessageBox* box) {
                    m_boxes << box->text();
                    box->accept();
                }));
                // A closed dialog ends the loop early, so OK is not pressed on it again.
                for (int i = 0; i < attempts && tool.isVisible(); ++i)
                    Press(&tool, 1);
                // A dialog that refused its input would stay open, so it is closed here to let the
                // window carry on.
                if (tool.isVisible())
                    tool.reject();
            });
        });
        // The tests read the recorded boxes right after this returns, and their fill functions
        // refer to locals of the test.
        Click(button);
    }

    // Also true at once when no job was ever started, so the tests check the success window or the
    // output as well.
    bool WaitForTool()
    {
        return WaitUntil([this]() { return !m_dialog->IsPdfToolsJobRunning(); }, 60000);
    }

    std::vector<std::u16string> m_saveAnswers;
    std::vector<std::u16string> m_saveOffered;
};

TEST_F(PdfToolsDialogsTest, EveryToolRunsItsJobAndWritesAFileThatPassesTheCheck)
{
    const auto a = CopySample("a.pdf");
    const auto b = CopySample("b.pdf");
    // One tool run: the button that opens the dialog, the input, the page count expected of the
    // output and the password needed to open it, empty if none.
    struct Case {
        const char* name;
        int button;
        std::function<void(CPdfToolsBaseDialog&)> fill;
        int pages;
        QString password;
    };
    // Both samples have 3 pages. Removing page 2 leaves 2, and inserting or merging the two files
    // gives 3 + 3 = 6.
    const std::vector<Case> cases = {
        {"remove", 287, [&](CPdfToolsBaseDialog& d) { SetText(&d, 210, Q(a)); SetText(&d, 288, "2"); }, 2, {}},
        {"extract", 286,
         [&](CPdfToolsBaseDialog& d) {
             SetText(&d, 210, Q(a));
             // Only the start of the range is typed. Its end stays at the last page, 3, so pages 2
             // to 3 are extracted.
             SetText(&d, 129, "2");
         },
         2, {}},
        {"insert", 285,
         [&](CPdfToolsBaseDialog& d) {
             SetText(&d, 210, Q(a));
             SetText(&d, 211, Q(b));
             Press(&d, 134); // at the end
         },
         6, {}},
        {"merge", 282,
         [&](CPdfToolsBaseDialog& d) {
             // The files are offered just for this press; cleared again, any further chooser would
             // be cancelled.
             m_chosenFiles = {ToU16(a), ToU16(b)};
             Press(&d, 280);
             m_chosenFiles.clear();
         },
         6, {}},
        {"passwords", 284,
         [&](CPdfToolsBaseDialog& d) {
             SetText(&d, 210, Q(a));
             // Pressed before the typing, because the password fields are disabled until this box
             // is on.
             Press(&d, 116);
             SetText(&d, 105, "open1");
             SetText(&d, 107, "open1");
         },
         3, "open1"},
        {"permissions", 339,
         [&](CPdfToolsBaseDialog& d) {
             SetText(&d, 210, Q(a));
             Press(&d, 117);
             Press(&d, 234); // no printing
             // This password guards the permissions and not the opening, so the case expects the
             // output to open without one.
             SetText(&d, 111, "owner1");
             SetText(&d, 120, "owner1");
         },
         3, {}},
        {"encrypt", 340,
         [&](CPdfToolsBaseDialog& d) {
             SetText(&d, 210, Q(a));
             // The level is chosen before the box is pressed; pressing it keeps a level that is
             // already set.
             FindItem<QComboBox>(&d, 294)->setCurrentIndex(3);
             Press(&d, 116);
             SetText(&d, 105, "enc");
             SetText(&d, 107, "enc");
         },
         3, "enc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto output = m_outputs / (std::string(c.name) + ".pdf");
        // Exactly one answer, so a second question about the output would be cancelled and no
        // success would follow.
        m_saveAnswers = {ToU16(output)};
        // Cleared for each tool, or the wait below would be met by the window of the one before.
        m_success = {};
        RunTool(c.button, c.fill);
        ASSERT_TRUE(WaitForTool());
        // Waited for separately, since the end of the job does not yet mean that the success
        // window has been shown.
        ASSERT_TRUE(WaitUntil([&]() { return m_success.shown; }, 10000)) << m_boxes.join("|").toStdString();
        EXPECT_EQ(m_success.files, QStringList {QString::fromStdString(output.filename().string())});
        QStringList check {QStringLiteral("--check")};
        if (!c.password.isEmpty())
            check << QStringLiteral("--password=") + c.password;
        check << Q(output);
        // The leading colons pick the support function that runs a program; inside the fixture the
        // plain name means the member that runs a dialog.
        ToolResult checked = ::RunTool(QStringLiteral("qpdf"), check);
        EXPECT_EQ(checked.status, 0) << checked.output.toStdString();
        EXPECT_EQ(PageCount(output, c.password), c.pages);
        // The page count cannot show a permission, so qpdf's description of the encryption is
        // searched for the refused printing.
        if (c.button == 339) {
            ToolResult encryption = ::RunTool(QStringLiteral("qpdf"), {QStringLiteral("--show-encryption"), Q(output)});
            EXPECT_TRUE(encryption.output.contains(QStringLiteral("print low resolution: not allowed")))
                << encryption.output.toStdString();
        }
        if (!c.password.isEmpty()) {
            EXPECT_EQ(PageCount(output), -1) << "opens without its password";
        }
    }
    // The boxes are not cleared between the tools, so this covers all of them.
    EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join("|").toStdString();
    // The extract dialog offered the source's name with the pages.
    EXPECT_NE(std::find(m_saveOffered.begin(), m_saveOffered.end(), ToU16(m_inputs / "a 2-3.pdf")), m_saveOffered.end());
}

TEST_F(PdfToolsDialogsTest, SplitWritesOneFilePerPageNextToTheSource)
{
    const auto a = CopySample("a.pdf");
    RunTool(283, [&](CPdfToolsBaseDialog& d) {
        SetText(&d, 210, Q(a));
        Press(&d, 114); // files of N pages
        SetText(&d, 290, "1");
    });
    ASSERT_TRUE(WaitForTool());
    ASSERT_TRUE(WaitUntil([&]() { return m_success.shown; }, 10000));
    // Three pages at one page per file make three files. No save answer is scripted, and the files
    // are looked for in the folder of the source.
    EXPECT_EQ(m_success.files.size(), 3);
    for (const QString& file : m_success.files) {
        const auto path = m_inputs / file.toStdString();
        EXPECT_EQ(PageCount(path), 1) << file.toStdString();
        EXPECT_EQ(::RunTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), Q(path)}).status, 0);
    }
}

TEST_F(PdfToolsDialogsTest, BadInputGetsTheDialogsMessageAndNothingRuns)
{
    const auto a = CopySample("a.pdf");
    struct Case {
        const char* name;
        int button;
        std::function<void(CPdfToolsBaseDialog&)> fill;
        QString message;
    };
    // Each case has one fault and the message it must bring. In "remove all" and "extract all" the
    // range is left as the dialog fills it in, which covers the whole file.
    const std::vector<Case> cases = {
        {"no source", 287, [](CPdfToolsBaseDialog&) {}, "Please select a PDF file."},
        {"remove all", 287, [&](CPdfToolsBaseDialog& d) { SetText(&d, 210, Q(a)); },
         "There is no point in removing all the pages from the PDF.\nIt would be the same as deleting the file."},
        {"remove unparsable", 287, [&](CPdfToolsBaseDialog& d) { SetText(&d, 210, Q(a)); SetText(&d, 288, "1-x"); },
         "Range is invalid."},
        {"extract all", 286, [&](CPdfToolsBaseDialog& d) { SetText(&d, 210, Q(a)); },
         "There is no point in extracting all the pages from the file.\nIt would be the same as copying the file."},
        {"extract beyond", 286, [&](CPdfToolsBaseDialog& d) { SetText(&d, 210, Q(a)); SetText(&d, 131, "9"); },
         "Range is invalid."},
        {"extract range", 286,
         [&](CPdfToolsBaseDialog& d) {
             SetText(&d, 210, Q(a));
             Press(&d, 113);
             // The range runs backwards and ends in a comma.
             SetText(&d, 288, "3-1,");
         },
         "Range is invalid."},
        {"insert after", 285,
         [&](CPdfToolsBaseDialog& d) {
             SetText(&d, 210, Q(a));
             SetText(&d, 211, Q(a));
             Press(&d, 213);
             // Pages count from 1, so there is no page 0 to insert after.
             SetText(&d, 137, "0");
         },
         "Range is invalid."},
        {"merge one", 282,
         [&](CPdfToolsBaseDialog& d) {
             m_chosenFiles = {ToU16(a)};
             Press(&d, 280);
             m_chosenFiles.clear();
         },
         "You have to select at least 2 files to merge."},
        {"split folder", 283,
         [&](CPdfToolsBaseDialog& d) {
             SetText(&d, 210, Q(a));
             Press(&d, 266);
             SetText(&d, 211, "/nonexistent/folder");
         },
         "Destination folder must be a valid directory."},
        {"split per file", 283,
         [&](CPdfToolsBaseDialog& d) {
             SetText(&d, 210, Q(a));
             Press(&d, 114);
             // The sample has 3 pages, one fewer than asked for per file.
             SetText(&d, 290, "4");
         },
         "Pages per file must be in range."},
        {"passwords mismatch", 284,
         [&](CPdfToolsBaseDialog& d) {
             // Both pairs of passwords differ, yet a single message is expected: the first fault
             // found ends the check.
             SetText(&d, 210, Q(a));
             Press(&d, 116);
             Press(&d, 117);
             SetText(&d, 105, "x");
             SetText(&d, 107, "y");
             SetText(&d, 111, "p");
             SetText(&d, 120, "q");
         },
         "The passwords you typed do not match. Please retype the new password in both boxes."},
        {"permissions empty", 339,
         [&](CPdfToolsBaseDialog& d) {
             SetText(&d, 210, Q(a));
             Press(&d, 117);
         },
         "Please enter a password for accessing specific functions."},
        {"encrypt empty", 340,
         [&](CPdfToolsBaseDialog& d) {
             SetText(&d, 210, Q(a));
             Press(&d, 116);
         },
         "Please enter a password for opening the document."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from empty lists ties the box counted below to this case alone.
        m_boxes.clear();
        m_saveAnswers.clear();
        RunTool(c.button, c.fill);
        EXPECT_FALSE(m_dialog->IsPdfToolsJobRunning());
        // OK is pressed once, so one box means one refusal, with no second message after it.
        ASSERT_EQ(m_boxes.size(), 1) << m_boxes.join("|").toStdString();
        EXPECT_EQ(m_boxes[0], c.message);
    }
    EXPECT_FALSE(m_success.shown);
    // Holds for all the cases together: bad input is refused before the output's name is asked
    // for.
    EXPECT_TRUE(m_saveOffered.empty());
}

TEST_F(PdfToolsDialogsTest, LevelAndPasswordGroupsFollowEachOtherAndTheSourceCannotBeTheOutput)
{
    const auto a = CopySample("a.pdf");
    m_saveAnswers = {ToU16(a)}; // the source itself: refused, then the question is cancelled
    RunTool(340, [&](CPdfToolsBaseDialog& d) {
        auto* level = FindItem<QComboBox>(&d, 294);
        auto* require = FindItem<QCheckBox>(&d, 116);
        EXPECT_EQ(level->currentIndex(), 0);
        EXPECT_FALSE(FindItem<QLineEdit>(&d, 105)->isEnabled());
        require->click();
        // Asking for a password makes no sense at level 0, so the box moves the list to the first
        // real level.
        EXPECT_EQ(level->currentIndex(), 1);
        EXPECT_TRUE(FindItem<QLineEdit>(&d, 105)->isEnabled());
        level->setCurrentIndex(0);
        EXPECT_FALSE(require->isChecked());
        // Choosing a level does not switch the box on by itself; the click that follows does.
        level->setCurrentIndex(2);
        require->click(); // on: the level chosen stays
        EXPECT_EQ(level->currentIndex(), 2);
        require->click(); // off: "None"
        EXPECT_EQ(level->currentIndex(), 0);
        require->click(); // on again: the last real level
        // The level comes back as 2 and not as 1, so the dialog remembers the last one chosen and
        // does not restart from the first.
        EXPECT_EQ(level->currentIndex(), 2);
        EXPECT_TRUE(require->isChecked());
        SetText(&d, 210, Q(a));
        SetText(&d, 105, "s");
        SetText(&d, 107, "s");
    });
    ASSERT_EQ(m_boxes.size(), 1) << m_boxes.join("|").toStdString();
    EXPECT_EQ(m_boxes[0], QStringLiteral("Can't overwrite a.pdf because it is the original file. Please select another name."));
    // The first answer was the source and was refused, so the name was asked for again. By then no
    // answer was left, which cancelled the dialog.
    ASSERT_EQ(m_saveOffered.size(), 2u);
    EXPECT_EQ(m_saveOffered[0], ToU16(m_inputs / "a-password.pdf"));
    EXPECT_FALSE(m_dialog->IsPdfToolsJobRunning());
    // The source still opens without a password and has its pages, so nothing was written over it.
    EXPECT_EQ(PageCount(a), 3);
}

TEST_F(PdfToolsDialogsTest, AnEncryptedSourceAsksItsPasswordAndStopEndsTheJobWithoutOutput)
{
    const auto locked = m_inputs / "locked.pdf";
    std::filesystem::copy_file(PdfFixture("enc-rc4-user.pdf"), locked);
    // Remembered passwords outlast a single dialog; one left from earlier would keep the prompt
    // from being called.
    ForgetPasswords();
    // The preview asks first (and remembers the answer); the job asks no more.
    int asked = 0;
    SetPasswordPrompt([&](std::u16string_view) -> std::optional<std::u16string> {
        ++asked;
        return u"reader";
    });
    const auto output = m_outputs / "unlocked-copy.pdf";
    m_saveAnswers = {ToU16(output)};
    RunTool(286, [&](CPdfToolsBaseDialog& d) {
        SetText(&d, 210, Q(locked));
        Press(&d, 113);
        SetText(&d, 288, "1");
    });
    ASSERT_TRUE(WaitForTool());
    ASSERT_TRUE(WaitUntil([&]() { return m_success.shown; }, 10000)) << m_boxes.join("|").toStdString();
    // At least one, as the exact number of questions is left open here.
    EXPECT_GE(asked, 1);
    EXPECT_EQ(::RunTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), QStringLiteral("--password=reader"), Q(output)}).status, 0);

    // Stop pressed while the job waits for a password: the job ends, writes nothing and
    // says nothing.
    ForgetPasswords();
    // Reset, because the first half of the test has just set it and the last checks need it clear.
    m_success = {};
    const auto stopped = m_outputs / "stopped.pdf";
    m_saveAnswers = {ToU16(stopped)};
    bool inPrompt = false;
    SetPasswordPrompt([&](std::u16string_view) -> std::optional<std::u16string> {
        // The same prompt serves the preview and the job. Only the job has a progress window, so
        // finding one tells which of them is asking, and Stop is pressed only then.
        if (auto* progress = FindTopLevel<CPdfToolsProgressDlg>()) {
            inPrompt = true;
            FindItem<QPushButton>(progress, 195)->click();
        }
        // The right password is still given, so the job ends because of Stop and not because of a
        // refused answer.
        return u"reader";
    });
    RunTool(286, [&](CPdfToolsBaseDialog& d) {
        SetText(&d, 210, Q(locked));
        Press(&d, 113);
        SetText(&d, 288, "1");
        ForgetPasswords(); // the preview's answer is forgotten: the job asks again
    });
    ASSERT_TRUE(WaitForTool());
    // The prompt refers to locals of this test and has to be removed before they go out of scope.
    SetPasswordPrompt(nullptr);
    EXPECT_TRUE(inPrompt) << m_boxes.join("|").toStdString();
    EXPECT_FALSE(std::filesystem::exists(stopped));
    EXPECT_FALSE(m_success.shown);
    // The job was stopped through its progress window, and the flag shared with conversions must
    // not show it.
    EXPECT_FALSE(GetStopFlag().load());
    ForgetPasswords();
}

// Stop on a tools job's progress window stops that job only: the flag a conversion running
// beside it reads stays clear.
TEST(PdfToolsProgress, StopSetsTheJobsOwnFlagAndLeavesTheConversionsAlone)
{
    // The function returns a reference to a shared flag; it is cleared so that an earlier test
    // cannot decide the result.
    GetStopFlag() = false;
    // Built directly, with no job behind it, so only the button and the two flags are involved.
    CPdfToolsProgressDlg progress(QStringLiteral("Merge"), nullptr);
    progress.show();
    FindItem<QPushButton>(&progress, 195)->click();
    EXPECT_TRUE(progress.IsStopped());
    EXPECT_TRUE(progress.GetJobStopFlag().load());
    EXPECT_FALSE(GetStopFlag().load());
    progress.hide();
}

// With no file, or a file that does not open, the page fields hold no range (never "1-0"
// or "1--1"); a damaged file keeps its typed path, and OK names it in the message.
TEST_F(PdfToolsDialogsTest, EmptyAndUnreadableSourcesGiveNoRangeAndKeepThePath)
{
    const auto damaged = m_inputs / "damaged.pdf";
    // The stream is a temporary that closes at the end of this statement, so the whole file is on
    // disk before a dialog reads it. The header looks like a PDF, but nothing that follows can be
    // parsed.
    std::ofstream(damaged) << "%PDF-1.4\nthis is no PDF body\n";
    for (int button : {286, 287, 283}) {
        SCOPED_TRACE(button);
        m_boxes.clear();
        QStringList empty;
        QStringList unreadable;
        QString kept;
        // The order matters: the first pass sees the dialog before any source is named, the second
        // after the damaged file has been entered.
        RunTool(button, [&](CPdfToolsBaseDialog& d) {
            // Items 210 and 211 hold paths and are left out; the rest are the fields that could
            // show a range.
            for (QLineEdit* edit : d.findChildren<QLineEdit*>())
                if (edit != FindItem<QLineEdit>(&d, 210) && edit != FindItem<QLineEdit>(&d, 211))
                    empty << edit->text();
            SetText(&d, 210, Q(damaged));
            for (QLineEdit* edit : d.findChildren<QLineEdit*>())
                if (edit != FindItem<QLineEdit>(&d, 210) && edit != FindItem<QLineEdit>(&d, 211))
                    unreadable << edit->text();
            kept = FindItem<QLineEdit>(&d, 210)->text();
        });
        // A lone "1" is allowed as a starting value. Something like "1-0", made from a page count
        // of zero, fails.
        for (const QStringList& texts : {empty, unreadable})
            for (const QString& text : texts)
                EXPECT_TRUE(text.isEmpty() || text == QStringLiteral("1")) << text.toStdString();
        EXPECT_EQ(kept, Q(damaged));
        // OK is pressed once and gives this one message, with the full path in it.
        EXPECT_EQ(m_boxes, QStringList {QStringLiteral("Could not open file ") + Q(damaged)});
    }
}
