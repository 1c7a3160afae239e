/*
 * Runs lists of PDF print tasks against a scripted Python program that plays the conversion side,
 * and checks what each side saw. A test builds a list through the fixture and runs it; the task
 * calls the injected printer, which starts the program with the job's identity and a mode that
 * selects its behaviour. Progress comes back through the receiver, errors and questions through
 * the captured message boxes, and the program's own account through its output. That output is
 * collected after Run, since the programs are started during it. The stop flag is shared by all
 * tests, so the fixture clears it at both ends.
 */
#include "creator/PrintPdfTaskList.h"

#include "creator/PrintFileTypes.h"
#include "engine/Receiver.h"
#include "engine/StopFlag.h"
#include "foundation/TextConversions.h"
#include "platform/ui/MessageBox.h"
#include "tests/creator/CreatorTestSupport.h"
#include "tests/platform/olestorage/RunProgram.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <fstream>
#include <future>
#include <mutex>

using namespace std::chrono_literals;

namespace {

// Keeps the progress reports for comparison after the run. SetProgress locks because it may be
// called from a thread other than the test's; the tests read the fields without the lock once Run
// has returned.
class RecordingReceiver : public Receiver {
public:
    int Receive(int, Sender*) override { return 0; }
    void SetProgress(int page, int total, bool) override
    {
        std::lock_guard lock(m_mutex);
        pages.emplace_back(page, total);
        // Raising the flag inside the report puts the stop at a known page: with stopAtPage = 1 it
        // is set while page 1 is being reported. The default of -1 matches no page number, so the
        // run is left alone.
        if (stopAtPage == page)
            GetStopFlag() = true;
    }
    void OnPrintListDone(PrintPdfTaskList*) override { ++listsDone; }

    std::vector<std::pair<int, int>> pages;
    int stopAtPage = -1;
    int listsDone = 0;

private:
    std::mutex m_mutex;
};

// Clears the flag before the test as well as after it, so a stop raised in one test cannot end the
// tasks of the next, even when an assertion leaves the test early.
struct StopFlagReset {
    StopFlagReset() { GetStopFlag() = false; }
    ~StopFlagReset() { GetStopFlag() = false; }
};

// Starts the independent conversion program in place of the virtual printer.
class PeerPrinter {
public:
    PeerPrinter(std::string folder, std::vector<std::string> modes) : m_folder(std::move(folder)), m_modes(std::move(modes))
    {
    }
    // The returned callable holds this object's address, so the peer must outlive the run of the
    // list. Each call takes the next mode, whichever task makes it; more calls than modes make
    // at() throw.
    ImageJobPrinter Printer(bool wrongIdentityFirst = false)
    {
        return [this, wrongIdentityFirst](const std::vector<std::u16string>& images, const std::u16string& jobName,
                                         const std::u16string& identity) {
            jobNames.push_back(jobName);
            imageCounts.push_back(images.size());
            std::string mode = m_modes.at(m_next++);
            // The stranger gets a fixed identity that differs from the job's and uses up no mode.
            // Being pushed first, its output is at index 0 and that of the job's own program at
            // index 1.
            if (wrongIdentityFirst)
                m_runs.push_back(Start("{00000000-0000-4000-8000-000000000000}", "ok"));
            m_runs.push_back(Start(Utf16ToUtf8(identity), mode));
            // The task asks this callable whether the program has ended. A constant false leaves
            // it to learn of the end from the connection or from its time limits.
            return [] { return false; };
        };
    }
    // Waits for every started program to exit and returns the outputs in starting order. get()
    // empties the futures, so this can be called once per peer; some tests call it just for the
    // wait.
    std::vector<std::string> Outputs()
    {
        std::vector<std::string> outputs;
        for (auto& run : m_runs)
            outputs.push_back(run.get().output);
        return outputs;
    }

    std::vector<std::u16string> jobNames;
    std::vector<size_t> imageCounts;

private:
    std::future<testsupport::ProgramResult> Start(const std::string& identity, const std::string& mode)
    {
        std::vector<std::string> args = {"/usr/bin/python3", FOLVANE_SOURCE_DIR "/tests/creator/helper_peer.py",
                                         m_folder, identity, mode};
        // The async policy matters: a deferred call would start the program at get(), after Run
        // had already waited for it in vain. The arguments are captured by copy because they must
        // outlive this function.
        return std::async(std::launch::async, [args] { return testsupport::RunProgram(args); });
    }

    std::string m_folder;
    std::vector<std::string> m_modes;
    size_t m_next = 0;
    std::vector<std::future<testsupport::ProgramResult>> m_runs;
};

// Limits long enough for a Python start, yet short enough that a hang fails within seconds. Tests
// that measure a time-out change the one limit they are about.
PrinterWaits ShortWaits()
{
    PrinterWaits waits;
    waits.helperStart = 10s;
    waits.identity = 5s;
    waits.page = 5s;
    waits.stopAnswer = 5s;
    waits.finish = 5s;
    waits.stopGrace = 5s;
    return waits;
}

// Tests declare the fixture before their lists, so the receiver whose address the lists hold is
// destroyed after them. The environment comes first among the members and thus goes last.
struct PrintFixture {
    CreatorTestEnvironment env;
    StopFlagReset stopReset;
    ui::ScopedMessageBoxAnswers answers;
    RecordingReceiver receiver;

    // The folder the program is told to use; the tests also look here for pipe and stop-signal
    // files left behind.
    std::string IpcFolder() const { return env.Folder() / "brenvik"; }
    std::u16string Out(const std::string& name) const { return Utf8ToUtf16(env.Folder() / name); }

    // Names are relative to the test folder, which is also the output folder: "photo one.png"
    // becomes "photo one.pdf" beside it. No image files are created here, as the scripted printer
    // just counts the paths it gets.
    PrintPdfTaskList ImageList(std::vector<std::string> names, PeerPrinter& peer, bool wrongIdentityFirst = false)
    {
        std::vector<std::u16string> inputs;
        for (const std::string& name : names)
            inputs.push_back(Out(name));
        PrintPdfTaskList list(inputs, Utf8ToUtf16(env.Folder().Path().string()), &receiver);
        for (PrintPdfTask& task : list.GetTasks()) {
            task.SetImageJobPrinter(peer.Printer(wrongIdentityFirst));
            task.SetPrinterWaits(ShortWaits());
        }
        return list;
    }
};

// A missing or too short file leaves zeros in the buffer, so the comparison fails without a
// separate check. The view needs its explicit length because the four bytes have no terminator.
bool StartsWithPdf(const std::u16string& path)
{
    std::ifstream in(Utf16ToUtf8(path), std::ios::binary);
    char head[4] = {};
    in.read(head, 4);
    return std::string_view(head, 4) == "%PDF";
}

} // namespace

// Besides plain matches, the cases fix the rules at the edges: letter case is ignored (.DOCX,
// .JPeG), a dot in a folder name is no extension (/a.docx/noext), and .odt belongs to none of the
// four groups.
TEST(PrintFileTypes, ChoosesTheRoadByExtension)
{
    struct Case {
        const char16_t* path;
        bool word, excel, image, printTo;
    };
    const Case cases[] = {
        {u"/a/Report.DOCX", true, false, false, false}, {u"/a/page.htm", true, false, false, false},
        {u"/a/book.xlsm", false, true, false, false},   {u"/a/photo.JPeG", false, false, true, false},
        {u"/a/Slides.PPT", false, false, false, true},  {u"/a/notes.odt", false, false, false, false},
        {u"/a/run.sh", false, false, false, false},     {u"/a.docx/noext", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.path));
        EXPECT_EQ(IsWordFileType(c.path), c.word);
        EXPECT_EQ(IsExcelFileType(c.path), c.excel);
        EXPECT_EQ(IsImageFileType(c.path), c.image);
        EXPECT_EQ(IsPrintToFileType(c.path), c.printTo);
    }
}

TEST(PrintPdfTaskList, ServesTheJobToTheConversionProgram)
{
    PrintFixture f;
    PeerPrinter peer(f.IpcFolder(), {"ok"});
    PrintPdfTaskList list = f.ImageList({"photo one.png"}, peer);
    list.Run();
    auto outputs = peer.Outputs();
    // The whole output is compared, so an extra or missing message fails too. The go byte 01 lets
    // the program proceed; a stopped task sends 00 instead.
    EXPECT_EQ(outputs[0], "go=01\npath=" + (f.env.Folder() / "photo one.pdf") + "\nfinished\n");
    EXPECT_TRUE(list.GetTasks()[0].IsDone());
    EXPECT_TRUE(StartsWithPdf(f.Out("photo one.pdf")));
    EXPECT_EQ(f.receiver.pages, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    EXPECT_EQ(f.receiver.listsDone, 1);
    EXPECT_EQ(peer.jobNames, std::vector<std::u16string>{u"photo one"});
    EXPECT_TRUE(f.answers.Requests().empty());
    // The pipes are gone with the task.
    EXPECT_FALSE(std::filesystem::exists(f.IpcFolder() + "/Brenvik PDF Printer Preprocess"));
}

TEST(PrintPdfTaskList, PictureBookIsOneJobNamedAfterTheOutput)
{
    PrintFixture f;
    PeerPrinter peer(f.IpcFolder(), {"ok"});
    // Three pictures and an explicit output make a single task. The job is therefore named
    // "Holiday" after the output and not "a" after the first picture, and the printer is called
    // once with three images.
    PrintPdfTask book({f.Out("a.png"), f.Out("b.tif"), f.Out("c.jpg")}, f.Out("Holiday.pdf"), &f.receiver);
    book.SetImageJobPrinter(peer.Printer());
    book.SetPrinterWaits(ShortWaits());
    PrintPdfTaskList list(book);
    list.Run();
    peer.Outputs();
    EXPECT_TRUE(list.GetTasks()[0].IsDone());
    EXPECT_EQ(peer.jobNames, std::vector<std::u16string>{u"Holiday"});
    EXPECT_EQ(peer.imageCounts, std::vector<size_t>{3});
    EXPECT_TRUE(list.GetTasks()[0].WantsMarquee());
}

TEST(PrintPdfTaskList, ForeignJobNeverReceivesTheOutputPath)
{
    PrintFixture f;
    PeerPrinter peer(f.IpcFolder(), {"ok"});
    PrintPdfTaskList list = f.ImageList({"mine.png"}, peer, true);
    // One task, but two programs: the task has to go on waiting after it turned the stranger away,
    // or the second program would find nobody to serve it.
    list.Run();
    auto outputs = peer.Outputs();
    ASSERT_EQ(outputs.size(), 2u);
    // The stranger is dropped without an answer; our own job is served.
    EXPECT_EQ(outputs[0].find("path="), std::string::npos) << outputs[0];
    EXPECT_NE(outputs[1].find("finished"), std::string::npos) << outputs[1];
    EXPECT_TRUE(list.GetTasks()[0].IsDone());
}

TEST(PrintPdfTaskList, StopBeforeTheConversionEndsQuietlyAndTheListGoesOn)
{
    PrintFixture f;
    PeerPrinter peer(f.IpcFolder(), {"stopbefore", "stopbefore"});
    PrintPdfTaskList list = f.ImageList({"a.png", "b.png"}, peer);
    // Must follow the fixture, whose constructor clears the flag. Nothing here lowers it again, so
    // both tasks meet it before their pages start.
    GetStopFlag() = true;
    list.Run();
    auto outputs = peer.Outputs();
    ASSERT_EQ(outputs.size(), 2u); // the second task still ran
    for (const std::string& output : outputs)
        EXPECT_EQ(output, "go=00\nthen=EOF\n");
    EXPECT_FALSE(list.GetTasks()[0].IsDone());
    EXPECT_FALSE(list.GetTasks()[1].IsDone());
    EXPECT_TRUE(f.answers.Requests().empty()); // no error box
    EXPECT_EQ(f.receiver.listsDone, 1);
}

TEST(PrintPdfTaskList, StopDuringPagesWaitsForTheStopSignalAndEndsTheList)
{
    PrintFixture f;
    PeerPrinter peer(f.IpcFolder(), {"stopduring", "ok"});
    // The stop arrives with page 1 of the first job. Unlike a stop before the conversion, this one
    // also ends the list, so the "ok" mode meant for the second task stays unused.
    f.receiver.stopAtPage = 1;
    PrintPdfTaskList list = f.ImageList({"a.png", "b.png"}, peer);
    // The stop answer may take up to 5 s under ShortWaits, so finishing in under 4 s shows that
    // the wait did not run out.
    auto start = std::chrono::steady_clock::now();
    list.Run();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s); // answered by the signal, not the time-out
    auto outputs = peer.Outputs();
    ASSERT_EQ(outputs.size(), 1u); // the list ended
    EXPECT_NE(outputs[0].find("stop signalled"), std::string::npos) << outputs[0];
    EXPECT_FALSE(list.GetTasks()[0].IsDone());
    EXPECT_TRUE(f.answers.Requests().empty());
    EXPECT_EQ(f.receiver.listsDone, 1);
    EXPECT_FALSE(std::filesystem::exists(f.IpcFolder() + "/Folvane Helper Stop Signal.evt"));
}

TEST(PrintPdfTaskList, BrokenConversionProgramEndsTheTaskWithAnError)
{
    struct Case {
        const char* mode;
        const char* message;
    };
    const Case cases[] = {
        {"gone", "ended without finishing the PDF"},
        {"short", "damaged progress report"},
        {"nopdf", "did not write the PDF file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Built anew for each case, so the single expected message box belongs to that case alone
        // and is not added to those of earlier ones.
        PrintFixture f;
        PeerPrinter peer(f.IpcFolder(), {c.mode, "ok"});
        PrintPdfTaskList list = f.ImageList({"a.png", "b.png"}, peer);
        list.Run();
        peer.Outputs();
        EXPECT_FALSE(list.GetTasks()[0].IsDone());
        EXPECT_TRUE(list.GetTasks()[1].IsDone()); // the next task still runs
        auto requests = f.answers.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_NE(Utf16ToUtf8(requests[0].text).find(c.message), std::string::npos) << Utf16ToUtf8(requests[0].text);
    }
}

TEST(PrintPdfTaskList, ProgramThatNeverComesTimesOut)
{
    PrintFixture f;
    PrintPdfTaskList list({f.Out("a.png")}, Utf8ToUtf16(f.env.Folder().Path().string()), &f.receiver);
    PrinterWaits waits = ShortWaits();
    waits.helperStart = 300ms;
    // Starts nothing and says the program is still running, so only the 300 ms start limit can end
    // the wait.
    list.GetTasks()[0].SetImageJobPrinter([](auto&&...) { return [] { return false; }; });
    list.GetTasks()[0].SetPrinterWaits(waits);
    list.Run();
    ASSERT_EQ(f.answers.Requests().size(), 1u);
    EXPECT_NE(Utf16ToUtf8(f.answers.Requests()[0].text).find("did not start"), std::string::npos);

    // A program that ended without coming is noticed long before the time-out.
    PrintPdfTaskList ended({f.Out("b.png")}, Utf8ToUtf16(f.env.Folder().Path().string()), &f.receiver);
    ended.GetTasks()[0].SetImageJobPrinter([](auto&&...) { return [] { return true; }; });
    ended.GetTasks()[0].SetPrinterWaits(ShortWaits());
    // The start limit is still 10 s here. Ending in under 3 s means the task asked the callable
    // and acted on its answer. The message boxes add up over both lists, hence index 1 below.
    auto start = std::chrono::steady_clock::now();
    ended.Run();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    ASSERT_EQ(f.answers.Requests().size(), 2u);
    EXPECT_NE(Utf16ToUtf8(f.answers.Requests()[1].text).find("ended without converting"), std::string::npos);
}

TEST(PrintPdfTaskList, OtherFileTypesOpenInTheirEditorButProgramsNever)
{
    PrintFixture f;
    const std::string script = f.env.Folder() / "notes.sh";
    std::ofstream(script) << "#!/bin/sh\ntouch '" << (f.env.Folder() / "ran") << "'\n";
    // With the execute permission set, launching the script by mistake would leave the "ran" file
    // that is checked for at the end.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const std::string launcher = f.env.Folder() / "notes.desktop";
    std::ofstream(launcher) << "[Desktop Entry]\nExec=touch ran\n";
    const std::string notes = f.env.Folder() / "notes.abw";
    std::ofstream(notes) << "some notes";
    PrintPdfTaskList list({Utf8ToUtf16(script), Utf8ToUtf16(launcher), Utf8ToUtf16(notes)},
                          Utf8ToUtf16(f.env.Folder().Path().string()), &f.receiver);
    std::vector<std::string> opened;
    // Replaces the real editor start with a record of the path. It reports success, yet the task
    // does not count as done, because no PDF has come of it.
    for (PrintPdfTask& task : list.GetTasks())
        task.SetEditorOpener([&opened](const std::string& path) { return opened.push_back(path), true; });
    list.Run();
    auto requests = f.answers.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(Utf16ToUtf8(requests[0].text), "Not a supported file type");
    EXPECT_EQ(Utf16ToUtf8(requests[1].text), "Not a supported file type");
    EXPECT_EQ(Utf16ToUtf8(requests[2].text),
              "Folvane will open this document in its default editor. Please print the document to Brenvik PDF Printer");
    // The two refused files must not even reach the opener; a message box alone would not prove
    // that.
    EXPECT_EQ(opened, std::vector<std::string>{notes});
    EXPECT_FALSE(std::filesystem::exists(f.env.Folder() / "ran"));
    EXPECT_FALSE(list.GetTasks()[2].IsDone());  // the user prints it from the editor
}

TEST(PrintPdfTaskList, StopAfterTheLastPageEndsAtOnceWithThePdf)
{
    // The program has looked for the stop for the last time when the user stops: it
    // finishes the PDF, and the task ends with it instead of waiting for a signal.
    PrintFixture f;
    PeerPrinter peer(f.IpcFolder(), {"ok"});
    // The job has three pages, so the flag goes up in the report of the last one.
    f.receiver.stopAtPage = 3;
    PrintPdfTaskList list = f.ImageList({"a.png"}, peer);
    PrinterWaits waits = ShortWaits();
    // Replaces the 5 s set by ImageList. With 60 s, a task that sat out the limit would be far
    // beyond the 20 s allowed below, while a slow machine still passes.
    waits.stopAnswer = 60s;
    list.GetTasks()[0].SetPrinterWaits(waits);
    const auto start = std::chrono::steady_clock::now();
    list.Run();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);  // far below the stop's time-out
    EXPECT_NE(peer.Outputs()[0].find("finished"), std::string::npos);
    EXPECT_TRUE(list.GetTasks()[0].IsDone());
    EXPECT_TRUE(StartsWithPdf(f.Out("a.pdf")));
    EXPECT_TRUE(f.answers.Requests().empty());
}

TEST(PrintPdfTaskList, SecondTaskOfTheSameNameIsAskedAfterTheFirstRan)
{
    PrintFixture f;
    PeerPrinter peer(f.IpcFolder(), {"ok", "ok"});
    // Both inputs map to a.pdf in the output folder, since the subfolder is not carried over. That
    // file does not exist until the first task has run, so a check made up front would miss the
    // clash.
    PrintPdfTaskList list = f.ImageList({"a.png", "sub/a.jpg"}, peer);
    list.Run(); // the scripted answers decline: the second is asked and refused
    peer.Outputs();
    EXPECT_TRUE(list.GetTasks()[0].IsDone());
    EXPECT_FALSE(list.GetTasks()[1].IsDone());
    auto requests = f.answers.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(Utf16ToUtf8(requests[0].text).find("already exists"), std::string::npos);
}
