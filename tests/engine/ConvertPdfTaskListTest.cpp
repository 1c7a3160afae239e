/*
 * Runs lists of PDF conversions against scripted message box answers and a recording receiver,
 * then checks which questions were asked, which tasks were announced and how the list ended. Most
 * inputs do not exist, so a task that got its turn shows itself by a "Could not open file" box and
 * no full conversion is needed. The constructor of a list fixes the output paths, and Run asks,
 * announces and reports. Answers must be in place before Run, since they are used up in the order
 * the boxes appear. The stop flag is shared state outside the fixture, which therefore clears it
 * around each test.
 */
#include "engine/ConvertPdfTaskList.h"

#include "engine/PdfLibrarySession.h"
#include "engine/Receiver.h"
#include "engine/StopFlag.h"
#include "platform/ui/MessageBox.h"
#include "tests/engine/EngineTestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace {

// Records what a list tells its receiver; onAnnounce runs when a task starts.
class RecordingReceiver : public Receiver {
public:
    // Notices from senders that are not a ConvertTask are ignored. The hook runs inside the call,
    // so whatever it changes, such as the stop flag or a file on disk, is in place before the
    // sender goes on.
    int Receive(int, Sender* sender) override
    {
        if (auto* task = dynamic_cast<ConvertTask*>(sender)) {
            announced.push_back(task->GetInputPath());
            if (onAnnounce)
                onAnnounce(*task);
        }
        return 0;
    }
    void OnConversionListDone(ConvertPdfTaskList*) override { ++doneCount; }

    std::vector<std::u16string> announced;
    std::function<void(ConvertTask&)> onAnnounce;
    // A count rather than a flag, so that a notice sent twice fails the tests as surely as one
    // never sent.
    int doneCount = 0;
};

// The stream is a temporary that dies at the end of the statement, so the bytes are flushed and
// the file closed before the caller goes on. An existing file is replaced.
void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so comparing it with non-empty text also
// catches a missing file.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

bool StartsWith(const std::u16string& text, std::u16string_view prefix)
{
    // compare clamps the length to the end of text, so a text shorter than the prefix is simply
    // unequal and does not throw.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Holds a write lock on a file the way an office program holding it open does.
class FileLock {
public:
    // A write lock needs a descriptor open for writing. The file is not created here, so it must
    // exist first; otherwise m_fd is -1 and the expectation on fcntl fails.
    explicit FileLock(const std::filesystem::path& path) : m_fd(::open(path.c_str(), O_RDWR | O_CLOEXEC))
    {
        // Start and length stay zero, which with SEEK_SET covers the whole file however long it
        // grows. Open file description locks also require l_pid to be zero.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        // The lock belongs to this open file description, not to the process. A lock owned by the
        // process would not stand in the way of the list, which runs in the same process.
        EXPECT_EQ(::fcntl(m_fd, F_OFD_SETLK, &lock), 0);
    }
    ~FileLock() { Release(); }
    void Release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // With -1 stored, the destructor does nothing after an explicit Release and cannot close a
        // descriptor number that has since been reused.
        m_fd = -1;
    }

private:
    int m_fd;
};

ConversionSettings DocSettings()
{
    ConversionSettings settings;
    settings.m_outputFormat = OF_DOC;
    return settings;
}

class ConvertPdfTaskListTest : public ::testing::Test {
protected:
    void SetUp() override { GetStopFlag() = false; }
    void TearDown() override { GetStopFlag() = false; }

    // Only builds a path in the input folder and creates nothing, so a task given this path fails
    // to open its input.
    std::u16string Missing(const char* name) const { return ToU16(m_inputs.Path() / name); }
    std::u16string OutputFolder() const { return ToU16(m_outputs.Path()); }
    std::filesystem::path Output(const char* name) const { return m_outputs.Path() / name; }

    PdfLibrarySession m_session;
    ScopedTempFolder m_inputs;
    ScopedTempFolder m_outputs;
    RecordingReceiver m_receiver;
};

} // namespace

TEST_F(ConvertPdfTaskListTest, NamesOutputsAfterInputsInTheOutputFolder)
{
    WriteFile(Output("b.doc"), "old");
    // The inputs need not exist, because the paths are worked out from the names alone: "b.PDF"
    // loses its extension despite the capitals, and "c", which has none, just gains ".doc". One
    // range for three inputs leaves the other ranges empty.
    ConvertPdfTaskList list({u"/x/a.pdf", u"/y/b.PDF", u"c"}, {u"1-2"}, OutputFolder(), false, DocSettings(),
                            &m_receiver);
    ASSERT_EQ(list.GetTasks().size(), 3u);
    EXPECT_EQ(list.GetTasks()[0].GetOutputPath(), ToU16(Output("a.doc")));
    EXPECT_EQ(list.GetTasks()[1].GetOutputPath(), ToU16(Output("b.doc")));
    EXPECT_EQ(list.GetTasks()[2].GetOutputPath(), ToU16(Output("c.doc")));
    EXPECT_EQ(list.GetTasks()[0].GetRangeText(), u"1-2");
    EXPECT_EQ(list.GetTasks()[1].GetRangeText(), u"");

    // With the flag set, the b.doc written above is avoided: b.pdf becomes b(1).doc, where the
    // first list kept b.doc.
    ConvertPdfTaskList unique({u"/y/b.pdf"}, {}, OutputFolder(), true, DocSettings(), &m_receiver);
    EXPECT_EQ(unique.GetTasks()[0].GetOutputPath(), ToU16(Output("b(1).doc")));
}

TEST_F(ConvertPdfTaskListTest, ConvertsOnlyTheOutputsTheUserAgreedToReplace)
{
    WriteFile(Output("a.doc"), "old a");
    WriteFile(Output("b.doc"), "old b");
    // Yes is for a.doc and No for b.doc. Both questions come before any task runs, so the failure
    // notice for a.pdf is the third box.
    ui::ScopedMessageBoxAnswers answers({ui::IDYES, ui::IDNO});
    ConvertPdfTaskList list({Missing("a.pdf"), Missing("b.pdf")}, {}, OutputFolder(), false, DocSettings(),
                            &m_receiver);
    list.Run();

    std::vector<ui::MessageBoxRequest> boxes = answers.Requests();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_TRUE(StartsWith(boxes[0].text, ToU16(Output("a.doc")) + u" already exists."));
    // The second button, No, is the default, so a bare Enter keeps the old file.
    EXPECT_EQ(boxes[0].type & ui::MB_DEFMASK, ui::MB_DEFBUTTON2);
    EXPECT_TRUE(StartsWith(boxes[1].text, ToU16(Output("b.doc")) + u" already exists."));
    EXPECT_EQ(boxes[2].text, u"Could not open file " + Missing("a.pdf"));
    EXPECT_EQ(m_receiver.announced, std::vector<std::u16string>{Missing("a.pdf")});
    EXPECT_EQ(ReadFile(Output("b.doc")), "old b");
    EXPECT_FALSE(list.GetTasks()[0].IsDone());
    EXPECT_FALSE(list.GetTasks()[1].IsDone());
    // One task failed and one was declined, yet the list sends a single done notice.
    EXPECT_EQ(m_receiver.doneCount, 1);
}

TEST_F(ConvertPdfTaskListTest, AsksAgainWhileTheOutputIsLockedUntilCancel)
{
    WriteFile(Output("a.doc"), "old");
    FileLock lock(Output("a.doc"));
    // Yes agrees to replace the file, Retry meets the lock again, and Cancel gives the task up
    // before it is announced.
    ui::ScopedMessageBoxAnswers answers({ui::IDYES, ui::IDRETRY, ui::IDCANCEL});
    ConvertPdfTaskList list({Missing("a.pdf")}, {}, OutputFolder(), false, DocSettings(), &m_receiver);
    list.Run();

    std::vector<ui::MessageBoxRequest> boxes = answers.Requests();
    ASSERT_EQ(boxes.size(), 3u);
    const std::u16string locked = ToU16(Output("a.doc")) +
                                  u" cannot be overwritten because it is open in another application (is it "
                                  u"Microsoft Word?). Close this application and click Retry.";
    EXPECT_EQ(boxes[1].text, locked);
    EXPECT_EQ(boxes[1].type & ui::MB_TYPEMASK, ui::MB_RETRYCANCEL);
    EXPECT_EQ(boxes[2].text, locked);
    EXPECT_TRUE(m_receiver.announced.empty());
    EXPECT_EQ(m_receiver.doneCount, 1);
}

TEST_F(ConvertPdfTaskListTest, RunsTheTaskOnceTheLockIsGone)
{
    WriteFile(Output("a.xls"), "old");
    FileLock lock(Output("a.xls"));

    // Answers Yes, then releases the lock and answers Retry, as a user closing Excel.
    class ReleasingPresenter : public ui::MessageBoxPresenter {
    public:
        explicit ReleasingPresenter(FileLock& lock) : m_lock(lock) {}
        // Chooses the answer by the set of buttons and not by the text, so the wording is checked
        // only after the run.
        int Show(const ui::MessageBoxRequest& request) override
        {
            texts.push_back(request.text);
            if ((request.type & ui::MB_TYPEMASK) == ui::MB_YESNO)
                return ui::IDYES;
            if ((request.type & ui::MB_TYPEMASK) == ui::MB_RETRYCANCEL) {
                // Released before Retry is returned, so that the next attempt finds the file free.
                m_lock.Release();
                return ui::IDRETRY;
            }
            return ui::IDOK;
        }
        std::vector<std::u16string> texts;

    private:
        FileLock& m_lock;
    };
    auto presenter = std::make_shared<ReleasingPresenter>(lock);
    ui::SetMessageBoxPresenter(presenter);
    ConversionSettings settings;
    settings.m_outputFormat = OF_XLS;
    ConvertPdfTaskList list({Missing("a.pdf")}, {}, OutputFolder(), false, settings, &m_receiver);
    list.Run();
    // Taken out before the test ends, because the presenter refers to the local lock. The shared
    // pointer held here keeps the texts readable.
    ui::SetMessageBoxPresenter(nullptr);

    ASSERT_EQ(presenter->texts.size(), 3u);
    EXPECT_NE(presenter->texts[1].find(u"(is it Microsoft Excel?)"), std::u16string::npos);
    EXPECT_EQ(presenter->texts[2], u"Could not open file " + Missing("a.pdf"));
    EXPECT_EQ(m_receiver.announced.size(), 1u);
}

TEST_F(ConvertPdfTaskListTest, AsksForAnOutputThatAppearedWhileEarlierTasksRan)
{
    std::filesystem::create_directories(m_inputs.Path() / "one");
    std::filesystem::create_directories(m_inputs.Path() / "two");
    const std::u16string first = ToU16(m_inputs.Path() / "one" / "same.pdf");
    const std::u16string second = ToU16(m_inputs.Path() / "two" / "same.pdf");
    // The first task "writes" the output the second one will also want.
    m_receiver.onAnnounce = [&](ConvertTask& task) {
        if (task.GetInputPath() == first)
            WriteFile(Output("same.doc"), "first");
    };
    // No output exists at the start, so nothing is asked up front. The first OK closes the failure
    // box of the first task, Yes answers the question that comes up between the tasks, and the
    // last OK closes the second failure box.
    ui::ScopedMessageBoxAnswers answers({ui::IDOK, ui::IDYES, ui::IDOK});
    ConvertPdfTaskList list({first, second}, {}, OutputFolder(), false, DocSettings(), &m_receiver);
    list.Run();

    std::vector<ui::MessageBoxRequest> boxes = answers.Requests();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, u"Could not open file " + first);
    EXPECT_TRUE(StartsWith(boxes[1].text, ToU16(Output("same.doc")) + u" already exists."));
    EXPECT_EQ(boxes[2].text, u"Could not open file " + second);
    EXPECT_EQ(m_receiver.announced, (std::vector<std::u16string>{first, second}));
}

TEST_F(ConvertPdfTaskListTest, StopDuringTheSecondTaskEndsTheListWithoutAMessage)
{
    // A readable PDF, so the lack of a second box comes from the stop and not from an input that
    // failed quietly.
    const std::u16string pdf = ToU16(EngineFixture("two-pages.pdf"));
    m_receiver.onAnnounce = [&](ConvertTask& task) {
        if (task.GetInputPath() == pdf)
            GetStopFlag() = true;
    };
    ui::ScopedMessageBoxAnswers answers;
    ConvertPdfTaskList list({Missing("first.pdf"), pdf, Missing("third.pdf")}, {}, OutputFolder(), false,
                            DocSettings(), &m_receiver);
    list.Run();

    std::vector<ui::MessageBoxRequest> boxes = answers.Requests();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Could not open file " + Missing("first.pdf"));
    EXPECT_EQ(m_receiver.announced, (std::vector<std::u16string>{Missing("first.pdf"), pdf}));
    // A stopped list still sends its done notice, once.
    EXPECT_EQ(m_receiver.doneCount, 1);
    EXPECT_FALSE(std::filesystem::exists(Output("third.doc")));
}

TEST_F(ConvertPdfTaskListTest, ReportsEachFailedTaskAndGoesOn)
{
    ui::ScopedMessageBoxAnswers answers;
    WriteFile(m_inputs.Path() / "broken.pdf", "%PDF-1.4\nnot really\n");
    ConvertPdfTaskList list({ToU16(EngineFixture("truncated.pdf")), ToU16(m_inputs.Path() / "broken.pdf"),
                             Missing("gone.pdf")},
                            {}, OutputFolder(), false, DocSettings(), &m_receiver);
    list.Run();

    std::vector<ui::MessageBoxRequest> boxes = answers.Requests();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(m_receiver.announced.size(), 3u);
    EXPECT_EQ(boxes[2].text, u"Could not open file " + Missing("gone.pdf"));
    for (const ConvertPdfTask& task : list.GetTasks())
        EXPECT_FALSE(task.IsDone());
}

TEST_F(ConvertPdfTaskListTest, WorkerThreadOwnsItsCopyAndSendsTheDoneNotice)
{
    ui::ScopedMessageBoxAnswers answers;
    ConvertPdfTaskList list({Missing("a.pdf")}, {}, OutputFolder(), false, DocSettings(), &m_receiver);
    // The thread works on a copy of the list that still points to the same receiver. The receiver
    // has no lock, so its count may be read only after the join.
    std::thread worker = list.CloneAndStart();
    worker.join();
    EXPECT_EQ(m_receiver.doneCount, 1);
    EXPECT_EQ(answers.Requests().size(), 1u);
    EXPECT_FALSE(list.GetTasks()[0].IsDone());
}
