// The printer helper answers only what this build can serve; anything else is refused
// with a non-zero status, never a silent success.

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

TEST(HelperArguments, OnlyTheVersionQuestionSucceeds)
{
    EXPECT_EQ(RunHelper({"--version"}), 0);
    const std::vector<std::vector<std::string>> refused = {
        {}, {"job.emf"}, {"--version", "extra"}, {"-p", "Folvane PDF", "spool.spl"}};
    for (const auto& arguments : refused) {
        SCOPED_TRACE(arguments.empty() ? std::string("(none)") : arguments.front());
        EXPECT_EQ(RunHelper(arguments), 2);
    }
}
