/*
 * Checks child processes, and next to them GUID strings, locale separators, error texts, machine
 * information and opening a file with its application. The process tests start real programs and
 * judge them by exit code and by the text they write into a temporary folder. Where a child runs
 * on its own, the test polls with a time limit instead of relying on a fixed delay. Environment
 * variables are changed through ScopedEnvironment objects local to the test.
 */
#include "platform/os/Process.h"

#include "platform/os/Locale.h"
#include "platform/os/Random.h"
#include "platform/os/SystemError.h"
#include "platform/os/SystemInfo.h"
#include "tests/support/ScopedTempFolder.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

TEST(Process, PassesArgumentsWithoutAShell)
{
    ScopedTempFolder folder;
    const std::string out = folder / "out.txt";
    // Shell characters in an argument stay plain text.
    const std::string arguments[] = {"-c", "printf '%s|' \"$@\" > \"$0\"", out, "a b", "$(touch x)", "; rm -rf /"};
    // After -c and the script, sh takes the next argument as $0, here the output path, and the
    // last three as "$@". printf repeats its format for each of them, so every argument ends in a
    // bar and a wrongly split "a b" would show as "a|b|".
    os::ChildProcess child = os::SpawnProcess("/bin/sh", arguments);
    ASSERT_TRUE(child.IsStarted());
    EXPECT_EQ(child.Wait(10s), 0);
    std::stringstream text;
    text << std::ifstream(out).rdbuf();
    EXPECT_EQ(text.str(), "a b|$(touch x)|; rm -rf /|");
}

TEST(Process, ReportsExitCodeAndMissingProgram)
{
    const std::string arguments[] = {"-c", "exit 7"};
    // The name has no slash, so the program must be found through PATH.
    os::ChildProcess child = os::SpawnProcess("sh", arguments);
    ASSERT_TRUE(child.IsStarted());
    EXPECT_EQ(child.Wait(10s), 7);
    // A program that cannot be run shows up as a child that was not started, not as an exit code
    // to wait for.
    EXPECT_FALSE(os::SpawnProcess("/nonexistent/program", {}).IsStarted());
}

TEST(Process, WaitTimesOutWhileTheChildRuns)
{
    const std::string arguments[] = {"5"};
    os::ChildProcess child = os::SpawnProcess("sleep", arguments);
    ASSERT_TRUE(child.IsStarted());
    // A wait that times out gives no value and leaves the child uncollected, so its pid stays
    // valid for the kill and for the second Wait.
    EXPECT_EQ(child.Wait(50ms), std::nullopt);
    ::kill(child.GetPid(), SIGTERM);
    // Death by a signal is reported the way shells do it, as 128 plus the signal number: 128 + 15
    // = 143 for SIGTERM.
    EXPECT_EQ(child.Wait(10s), 128 + SIGTERM);
}

TEST(Random, GuidsHaveRegistryFormAndDiffer)
{
    std::set<std::string> seen;
    // "{XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX}", upper-case digits, Y one of 8, 9, A, B.
    const std::string form = "{hhhhhhhh-hhhh-4hhh-Yhhh-hhhhhhhhhhhh}";
    for (int i = 0; i < 100; ++i) {
        std::string guid = os::MakeGuidString();
        // Stops the test on a wrong length, because the loop below indexes guid by the positions
        // of form.
        ASSERT_EQ(guid.size(), form.size());
        for (size_t k = 0; k < form.size(); ++k) {
            const char c = guid[k];
            const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
            // An h stands for a hex digit and Y for the variant digit; braces, dashes and the 4
            // must match literally.
            const bool ok = form[k] == 'h' ? hex : form[k] == 'Y' ? std::string("89AB").find(c) != std::string::npos
                                                                  : c == form[k];
            EXPECT_TRUE(ok) << guid << " at " << k;
        }
        seen.insert(guid);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(Locale, CLocaleUsesAPointAndNoGrouping)
{
    // LC_ALL overrides LC_NUMERIC and LANG, so the result does not depend on the machine's own
    // settings.
    ScopedEnvironment all("LC_ALL", "C");
    EXPECT_EQ(os::GetLocaleDecimalSeparator(), ".");
    EXPECT_EQ(os::GetLocaleThousandsSeparator(), "");
}

TEST(SystemError, GivesEnglishTextsAndNothingForUnknownNumbers)
{
    EXPECT_EQ(os::GetErrorText(ENOENT), "No such file or directory");
    // The C library's strerror would give a text such as "Unknown error 987654" here; GetErrorText
    // must give an empty string.
    EXPECT_EQ(os::GetErrorText(987654), "");
}

TEST(SystemInfo, DescribesThisMachine)
{
    EXPECT_FALSE(os::GetOsVersion().kernelName.empty());
    EXPECT_GE(os::GetProcessorInfo().processorCount, 1);
    const os::MemoryInfo memory = os::GetMemoryInfo();
    EXPECT_GT(memory.totalPhysical, 0u);
    EXPECT_LE(memory.availablePhysical, memory.totalPhysical);
    EXPECT_GT(memory.processResident, 0u);
    EXPECT_FALSE(os::GetUserName().empty());
}

TEST(Process, OptionsSetEnvironmentOutputAndProcessGroup)
{
    ScopedTempFolder folder;
    ScopedEnvironment old("FOLVANE_TEST_VALUE", "old");
    os::SpawnOptions options;
    // The first entry must replace the inherited value "old", not stand beside it; the second is a
    // new variable whose value holds a space.
    options.environment = {"FOLVANE_TEST_VALUE=new", "FOLVANE_TEST_OTHER=x y"};
    options.newProcessGroup = true;
    options.outputFile = folder / "out.txt";
    // Field 5 of /proc/PID/stat is the process group. $$ stays the pid of the main shell even
    // inside $( ), so the line shows the group and then the pid of the child itself.
    const std::string arguments[] = {"-c", "echo \"$FOLVANE_TEST_VALUE|$FOLVANE_TEST_OTHER|$(cut -d' ' -f5 /proc/$$/stat)|$$\"; "
                                           "echo err >&2"};
    os::ChildProcess child = os::SpawnProcess("/bin/sh", arguments, options);
    ASSERT_TRUE(child.IsStarted());
    const int pid = child.GetPid();
    EXPECT_EQ(child.Wait(10s), 0);
    std::stringstream text;
    text << std::ifstream(folder / "out.txt").rdbuf();
    std::string expectedGroup = std::to_string(pid);
    // The leader of a new process group has a group number equal to its pid, so both numbers must
    // be the child's pid. The last line shows that standard error goes to the same file.
    EXPECT_EQ(text.str(), "new|x y|" + expectedGroup + "|" + expectedGroup + "\nerr\n");
}

namespace {

// The children of this process that have ended and were not collected (state Z).
std::vector<int> DefunctChildren()
{
    std::vector<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string line;
        // Entries of /proc that are no processes have no stat file inside, and a process may end
        // during the walk; both are passed over.
        if (!std::getline(in, line))
            continue;
        // pid (name) state ppid ...: the name may hold spaces, so read after its ')'.
        const size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        int parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid() && state == 'Z')
            found.push_back(std::atoi(entry.path().filename().c_str()));
    }
    return found;
}

} // namespace

// Opening a file leaves no defunct opener behind once the opener has ended.
TEST(Process, OpeningAFileLeavesNoDefunctChild)
{
    ScopedTempFolder folder;
    const std::filesystem::path opened = folder.Path() / "opened.txt";
    {
        // The inner block closes the script before it is run; Linux refuses to execute a file that
        // is still open for writing.
        std::ofstream opener(folder.Path() / "xdg-open");
        opener << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened.string() << "'\n";
    }
    std::filesystem::permissions(folder.Path() / "xdg-open", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    // The folder comes first in PATH, so the script is found before any installed xdg-open.
    ScopedEnvironment searchPath("PATH", folder.Path().string() + ":" + (path ? path : ""));
    ASSERT_TRUE(os::OpenWithAssociatedApplication("/some/file.pdf"));
    for (int i = 0; i < 500 && !std::filesystem::exists(opened); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(std::filesystem::exists(opened));
    // The opener has written its file and ends: within a moment nothing of it is left.
    std::vector<int> defunct = DefunctChildren();
    // Collecting the ended opener may come a little later than its output, so up to 300 rounds of
    // 10 ms, about 3 seconds, are allowed.
    for (int i = 0; i < 300 && !defunct.empty(); ++i) {
        std::this_thread::sleep_for(10ms);
        defunct = DefunctChildren();
    }
    EXPECT_TRUE(defunct.empty()) << defunct.size() << " defunct children";
    std::stringstream text;
    text << std::ifstream(opened).rdbuf();
    EXPECT_EQ(text.str(), "/some/file.pdf");
}
