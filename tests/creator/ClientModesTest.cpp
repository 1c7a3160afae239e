/*
 * Runs the preprocess and printer client commands on job files written for each case and checks
 * the exit code, the job file and the files left on disk. The main program is played by a pipe
 * server, on its own thread where it has to answer, and the user by callbacks or recorded message
 * boxes. Each table case builds its own environment, so no case depends on another's files.
 */
#include "creator/PreprocessCommand.h"
#include "creator/PrinterClientCommand.h"
#include "creator/PrinterProtocol.h"

#include "foundation/TextConversions.h"
#include "platform/ipc/NamedPipe.h"
#include "platform/registry/Registry.h"
#include "platform/ui/MessageBox.h"
#include "tests/creator/CreatorTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A main program's print task in miniature: answers one client of the given identity.
class MainProgramStandIn {
public:
    // Plays one exchange: read the client's identity, answer with a single go byte, and send the
    // path only when that byte is not 0. The server member is built before the thread starts, so
    // the thread can use it at once.
    MainProgramStandIn(std::u16string identity, uint8_t go, std::u16string path)
        : m_server(printer_protocol::kPreprocessPipe)
    {
        m_thread = std::thread([this, identity = std::move(identity), go, path = std::move(path)] {
            if (!m_server.Connect({5s, nullptr}))
                return;
            seenIdentity = m_server.ReadString({5s, nullptr});
            // A client of another job is cut off without a go byte, so it can tell this from a
            // main program that said stop.
            if (seenIdentity != identity) {
                (void)m_server.Disconnect();
                return;
            }
            (void)m_server.Write({&go, 1});
            if (go)
                (void)m_server.WriteString(path);
        });
    }
    // Joining here keeps the server alive until the thread has finished with it, as members are
    // destroyed only after this body.
    ~MainProgramStandIn() { m_thread.join(); }

    std::u16string seenIdentity;

private:
    ipc::NamedPipeServer m_server;
    std::thread m_thread;
};

} // namespace

TEST(PreprocessCommand, AnswersTheJobFileAsATableOfCases)
{
    enum class Main { None, Go, Stop, OtherJob };
    struct Case {
        const char* what;
        Main main;
        bool dialogAccepts;
        const char16_t* result;
        const char16_t* file0;
        int byMainApp;
    };
    const Case cases[] = {
        {"main program answers", Main::Go, false, u"", u"/out/Report one.pdf", 1},
        {"main program stopped", Main::Stop, false, u"Cancel", u"", 0},
        {"main program serves another job: user asked", Main::OtherJob, true, u"", u"/chosen/Mine.pdf", 0},
        {"no main program, user accepts", Main::None, true, u"", u"/chosen/Mine.pdf", 0},
        {"no main program, user cancels", Main::None, false, u"Cancel", u"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CreatorTestEnvironment env;
        ScopedEnvironment identity(printer_protocol::kJobIdentityVariable, "job-7");
        const std::string job = env.Folder() / "job.ini";
        std::ofstream(job) << "[Document]\nName=Microsoft Word - Mine_1_.doc\n";

        std::unique_ptr<MainProgramStandIn> main;
        if (c.main != Main::None)
            main = std::make_unique<MainProgramStandIn>(c.main == Main::OtherJob ? u"job-8" : u"job-7",
                                                        c.main == Main::Go ? 1 : 0, u"/out/Report one.pdf");
        std::u16string offered;
        PreprocessCommand command(Utf8ToUtf16(job));
        command.SetSaveToPdfDialog([&](const std::u16string& defaultPath, PrintPdfSettings& profile) {
            offered = defaultPath;
            // The title is edited even when the dialog is then cancelled, so the check of the
            // stored settings below can show that a cancelled edit is not kept.
            profile.m_description.Title = u"edited";
            return c.dialogAccepts ? std::optional<std::u16string>(u"/chosen/Mine.pdf") : std::nullopt;
        });
        EXPECT_EQ(command.Run(), 0);
        main.reset();

        PrintJobFile answered(Utf8ToUtf16(job));
        EXPECT_EQ(answered.GetPreprocessingResult(), c.result);
        EXPECT_EQ(answered.GetPreprocessFile(), c.file0);
        EXPECT_EQ(answered.GetByMainApp(), c.byMainApp);
        if (c.main == Main::Go) {
            // Looks at the raw text too, because the path contains a space and the quotes around
            // it would not show in the parsed value.
            EXPECT_NE(ReadText(job).find("File0=\"/out/Report one.pdf\""), std::string::npos);
        }
        if (c.main == Main::None || c.main == Main::OtherJob) {
            // From "Microsoft Word - Mine_1_.doc" the offered name loses the application prefix
            // and the extension, and "_1_" turns into "(1)".
            EXPECT_EQ(std::filesystem::path(Utf16ToUtf8(offered)).filename(), "Mine(1).pdf");
            PrintPdfSettings stored;
            (void)stored.Exchange(false);
            EXPECT_EQ(stored.m_description.Title, c.dialogAccepts ? u"edited" : u"");
            auto folderKey = registry::Key::Open(registry::RootKey::CurrentUser, u"Software\\Brenvik\\Folvane");
            // The output folder is remembered only when the user accepted a path.
            EXPECT_EQ(folderKey.has_value() && folderKey->QueryValue(u"CreatorOutputFolder").has_value(),
                      c.dialogAccepts);
        }
    }
}

// Neither a dialog nor a main program is set up here. Cancelling is then a normal outcome, with
// exit code 0, whereas the job files refused further down give 1.
TEST(PreprocessCommand, WithoutWindowSystemTheJobIsCancelled)
{
    CreatorTestEnvironment env;
    const std::string job = env.Folder() / "job.ini";
    std::ofstream(job) << "[Document]\nName=Book1\n";
    PreprocessCommand command(Utf8ToUtf16(job));
    EXPECT_EQ(command.Run(), 0);
    EXPECT_EQ(PrintJobFile(Utf8ToUtf16(job)).GetPreprocessingResult(), u"Cancel");
    // 2 << 20 is 2,097,152 characters, a size at which the command is expected to refuse the job
    // file.
    std::ofstream(env.Folder() / "huge.ini") << std::string(2 << 20, 'x');
    EXPECT_EQ(PreprocessCommand(Utf8ToUtf16(env.Folder() / "huge.ini")).Run(), 1);
    // A job file others may change is not taken: it steers where files are moved.
    std::filesystem::permissions(job, std::filesystem::perms::others_write, std::filesystem::perm_options::add);
    // The same file was accepted above, so the added write permission is the only reason left for
    // both commands to refuse it.
    EXPECT_EQ(PreprocessCommand(Utf8ToUtf16(job)).Run(), 1);
    EXPECT_EQ(PrinterClientCommand(Utf8ToUtf16(job)).Run(), 1);
    EXPECT_EQ(PreprocessCommand(Utf8ToUtf16(env.Folder() / "missing.ini")).Run(), 1);
}

TEST(PrinterClientCommand, MovesOnlyAProducedPdfAsATableOfCases)
{
    enum class Source { Pdf, NotPdf, Link, Missing };
    struct Case {
        const char* what;
        Source source;
        const char* target; // below the test folder; "" = absolute foreign path given as is
        int byMainApp;
        int exitCode;
        bool moved;
    };
    const Case cases[] = {
        {"direct: moved, user told", Source::Pdf, "out/My File.pdf", 0, 0, true},
        {"for the main program: moved, signalled", Source::Pdf, "out/main.pdf", 1, 0, true},
        {"not a PDF", Source::NotPdf, "out/x.pdf", 0, 1, false},
        {"source is a link to a secret", Source::Link, "out/x.pdf", 0, 1, false},
        {"source missing", Source::Missing, "out/x.pdf", 1, 1, false},
        {"target not a PDF name", Source::Pdf, "out/.bashrc", 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CreatorTestEnvironment env;
        ui::ScopedMessageBoxAnswers answers;
        std::filesystem::create_directories(env.Folder() / "out");
        const std::string source = env.Folder() / "spooled.pdf";
        const std::string secret = env.Folder() / "secret.txt";
        // Begins like a PDF on purpose: in the link case a look at the content alone would let it
        // through, so the link itself has to be the reason for refusal.
        std::ofstream(secret) << "%PDF not really, a secret";
        switch (c.source) {
        case Source::Pdf: std::ofstream(source) << "%PDF-1.4 produced"; break;
        case Source::NotPdf: std::ofstream(source) << "#!/bin/sh"; break;
        case Source::Link: std::filesystem::create_symlink(secret, source); break;
        case Source::Missing: break;
        }
        const std::string target = env.Folder() / c.target;
        PrintJobFile job(Utf8ToUtf16(env.Folder() / "job.ini"));
        ASSERT_TRUE(job.SetPdfFile(Utf8ToUtf16(source)));
        ASSERT_TRUE(job.SetPreprocessFile(Utf8ToUtf16(target)));
        if (c.byMainApp) {
            ASSERT_TRUE(job.SetByMainApp(1));
        }

        std::unique_ptr<ipc::NamedPipeServer> mainProgram;
        // The pipe has to be there before the command runs, or the finished signal would have
        // nothing to reach.
        if (c.byMainApp)
            mainProgram = std::make_unique<ipc::NamedPipeServer>(printer_protocol::kPrinterClientPipe);
        std::vector<std::u16string> told;
        PrinterClientCommand command(job.GetPath());
        command.SetSuccessNotice([&](const std::u16string& path) { told.push_back(path); });
        EXPECT_EQ(command.Run(), c.exitCode);
        EXPECT_EQ(std::filesystem::exists(target), c.moved);
        if (c.moved) {
            EXPECT_EQ(ReadText(target), "%PDF-1.4 produced");
        }
        EXPECT_EQ(ReadText(secret), "%PDF not really, a secret");
        // The user gets the success notice only when no main program is waiting for the result.
        EXPECT_EQ(told.size(), c.moved && !c.byMainApp ? 1u : 0u);
        if (mainProgram) {
            // Expected after a failure as well: the missing source case has a main program and
            // must still signal it.
            EXPECT_TRUE(mainProgram->Connect({1s, nullptr})); // the finished signal came
        }
        // A failure shows exactly one box, and only when no main program is there to report it.
        EXPECT_EQ(answers.Requests().size(), !c.moved && !c.byMainApp ? 1u : 0u);
    }
}
