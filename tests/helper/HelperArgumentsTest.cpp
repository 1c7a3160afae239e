// The printer helper answers only what it can serve; anything else is refused with a
// non-zero status, never a silent success.

#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

int RunHelper(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), std::string(FOLVANE_BIN_DIR) + "/folvane-helper");
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(HelperArguments, VersionAndUsage)
{
    EXPECT_EQ(RunHelper({"--version"}), 0);
    const std::vector<std::vector<std::string>> refused = {{}, {"job.emf"}, {"--version", "extra"}};
    for (const auto& arguments : refused) {
        SCOPED_TRACE(arguments.empty() ? std::string("(none)") : arguments.front());
        EXPECT_EQ(RunHelper(arguments), 2);
    }
}

TEST(HelperArguments, AJobNoOutputModeCanServeIsRefused)
{
    // No output path in the profile, no main program on the pipes and no display to ask
    // the user on.
    ScopedTempFolder folder;
    ScopedEnvironment display("DISPLAY", "");
    ScopedEnvironment wayland("WAYLAND_DISPLAY", "");
    ScopedEnvironment platform("QT_QPA_PLATFORM", "");
    ScopedEnvironment config("XDG_CONFIG_HOME", folder.Path().string());
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", folder.Path().string());
    EXPECT_EQ(RunHelper({(folder.Path() / "spool.spl").string(), "job"}), 3);
}
