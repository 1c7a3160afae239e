// folvane-convert as a user meets it: the exit status tells a complete output from one
// written with losses, a failure and a stop by signal, and an interrupted conversion
// leaves the file that stood at the output path as it was, with no temporary file.

#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/LongPdf.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves it to the program to declare environ. It is handed to posix_spawn so that the
// converter inherits the environment of the test.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path Tool() { return fs::path(FOLVANE_BIN_DIR) / "folvane-convert"; }

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A started converter whose standard error goes to a file.
struct Converter {
    pid_t pid = -1;
    fs::path errors;

    Converter(const std::vector<std::string>& arguments, const fs::path& errorFile) : errors(errorFile)
    {
        std::vector<std::string> argv{Tool().string(), "--quiet"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> pointers;
        // Pointers are taken only once argv is complete, since a later insertion could move the
        // strings. The closing null marks the end of the list for posix_spawn.
        for (std::string& a : argv)
            pointers.push_back(a.data());
        pointers.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Truncated at each start, so several converters can use the same error file in turn
        // without seeing older messages.
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // posix_spawn returns its error number and leaves pid unspecified on failure, so pid is
        // put back to -1 for Wait to recognise.
        if (posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    // The exit status, or -signal when a signal ended the process.
    int Wait()
    {
        int status = 0;
        // -1000 lies outside both the exit statuses, 0 to 255, and the negated signal numbers, so
        // it cannot be mistaken for a real result.
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
            return -1000;
        // The process has been reaped and its number may be reused, so a second Wait gives -1000
        // instead of waiting for a stranger.
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    // Holds all the messages only after Wait has returned; before that it is what the converter
    // has written so far.
    std::string Errors() const { return ReadFile(errors); }
};

// Counts direct entries, hidden ones included, so a temporary file shows up whatever its name.
long Entries(const fs::path& folder)
{
    return std::distance(fs::directory_iterator(folder), fs::directory_iterator());
}

// Error files and inputs go to m_input, which leaves m_output to the converter's own files and
// keeps the count of its entries meaningful.
class ConvertTool : public ::testing::Test {
protected:
    ScopedConfigHome m_config;
    ScopedTempFolder m_input;
    ScopedTempFolder m_output;
};

} // namespace

TEST_F(ConvertTool, OutputWrittenWithLossesListsThemAndExitsWithThree)
{
    struct Case {
        const char* fixture;
        const char* format;
        const char* loss;
    };
    const Case cases[] = {
        {"unreadable-page.pdf", "rtf", "page 2 could not be read and was written empty"},
        {"unreadable-page.pdf", "epub", "page 2 could not be read and was written empty"},
        {"picture-only.pdf", "doc", "page 1 is a picture only; no text was recognised in it"},
        {"picture-only.pdf", "mobi", "page 1 is a picture only; no text was recognised in it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " to " + c.format);
        const fs::path output = m_output.Path() / (std::string("out.") + c.format);
        Converter converter({"--format", c.format, "-o", output.string(), EngineFixture(c.fixture).string()},
                            m_input.Path() / "errors.txt");
        // Losses do not withhold the output: the status is 3, the warning names the page, and the
        // file is there.
        EXPECT_EQ(converter.Wait(), 3);
        const std::string errors = converter.Errors();
        EXPECT_NE(errors.find(std::string("warning: ") + c.loss), std::string::npos) << errors;
        EXPECT_TRUE(fs::exists(output));
    }
    // A complete conversion says nothing of losses.
    const fs::path output = m_output.Path() / "complete.rtf";
    Converter complete({"--format", "rtf", "-o", output.string(), EngineFixture("two-pages.pdf").string()},
                       m_input.Path() / "errors.txt");
    EXPECT_EQ(complete.Wait(), 0);
    EXPECT_EQ(complete.Errors().find("warning"), std::string::npos) << complete.Errors();
}

TEST_F(ConvertTool, UsageNamesTheExitStatuses)
{
    // --format without its value is a usage error, which exits with 2 and prints the usage text to
    // standard error.
    Converter converter({"--format"}, m_input.Path() / "errors.txt");
    EXPECT_EQ(converter.Wait(), 2);
    EXPECT_NE(converter.Errors().find("3 written with losses"), std::string::npos) << converter.Errors();
}

TEST_F(ConvertTool, AnInterruptedConversionLeavesThePreviousTargetAndNoTemporaryFile)
{
    const fs::path pdf = m_input.Path() / "long.pdf";
    // Many pages, so that the conversion is still under way when the signal arrives.
    WriteLongPdf(pdf, 400);
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const fs::path target = m_output.Path() / "book.rtf";
        const std::string previous = "{\\rtf1 an earlier document}";
        std::ofstream(target, std::ios::binary) << previous;

        Converter converter({"--format", "rtf", "-o", target.string(), pdf.string()}, m_input.Path() / "errors.txt");
        // Must hold before the kill below, because kill with a pid of -1 signals every process the
        // user may reach.
        ASSERT_GT(converter.pid, 0);
        // The writer's temporary file beside the target shows the pages are being written.
        bool writing = false;
        // Waits at most 6000 times 5 ms, about 30 seconds. One entry is the earlier target, so a
        // second one means that writing has begun.
        for (int i = 0; i < 6000 && !writing; ++i) {
            writing = Entries(m_output.Path()) > 1;
            if (!writing)
                std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(writing) << converter.Errors();
        ::kill(converter.pid, signal);
        // A positive status shows that the tool handled the signal and exited by itself: 130 for
        // SIGINT (2) and 143 for SIGTERM (15). Had the signal killed it, Wait would give -2 or
        // -15.
        EXPECT_EQ(converter.Wait(), 128 + signal) << converter.Errors();
        EXPECT_EQ(ReadFile(target), previous);
        EXPECT_EQ(Entries(m_output.Path()), 1) << "a temporary file was left beside the target";
    }
}
