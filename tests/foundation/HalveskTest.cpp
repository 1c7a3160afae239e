/*
 * Runs the real Halvesk program as a child process and checks its exit code and the report folder
 * it leaves behind. XDG_STATE_HOME points into the scratch folder, so the report lands there and
 * not in the user's own state folder.
 */
#include "platform/os/Process.h"
#include "tests/foundation/LogTestSupport.h"
#include "tests/support/ScopedTempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(Halvesk, CollectsTheAttachmentsOfAnErrorReport)
{
    ScopedTempFolder folder;
    ScopedEnvironment state("XDG_STATE_HOME", folder / "state");
    std::ofstream(folder / "Folvane.log") << "log";
    std::filesystem::create_directory(folder / "other");
    std::ofstream(folder / "other/Folvane.log") << "same name, other file";
    // The application name comes first and the attachments follow "/s". The missing file is noted
    // in report.txt without failing the run, and the second Folvane.log is stored as 1-Folvane.log
    // so that it does not overwrite the first.
    const std::string arguments[] = {"Folvane 6.3.0.495", "/s", folder / "Folvane.log", folder / "missing.txt",
                                     folder / "other/Folvane.log"};
    os::ChildProcess reporter = os::SpawnProcess(FOLVANE_BIN_DIR "/Halvesk", arguments);
    ASSERT_TRUE(reporter.IsStarted());
    EXPECT_EQ(reporter.Wait(30s), 0);

    std::vector<std::filesystem::path> reports;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path() / "state/brenvik/reports")) {
        reports.push_back(entry.path());
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(ReadBytes((reports[0] / "Folvane.log").string()), "log");
    EXPECT_EQ(ReadBytes((reports[0] / "1-Folvane.log").string()), "same name, other file");
    EXPECT_EQ(ReadBytes((reports[0] / "report.txt").string()),
              "Folvane 6.3.0.495: error report\nattached: " + (folder / "Folvane.log") + "\nmissing:  " +
                  (folder / "missing.txt") + "\nattached: " + (folder / "other/Folvane.log") + "\n");
}

TEST(Halvesk, RefusesToRunWithoutAnApplicationName)
{
    os::ChildProcess reporter = os::SpawnProcess(FOLVANE_BIN_DIR "/Halvesk", {});
    ASSERT_TRUE(reporter.IsStarted());
    // Without arguments the program has to end by itself, with a code other than success.
    EXPECT_EQ(reporter.Wait(30s), 2);
}
