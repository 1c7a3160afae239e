#pragma once
// What the bench programs share: their peak memory, a private work folder and the one
// summary line every bench ends with.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace bench {

// Peak resident memory in KiB of this process (RUSAGE_SELF) or of its ended children.
inline long PeakRssKib(int who = RUSAGE_SELF)
{
    rusage usage {};
    getrusage(who, &usage);
    return usage.ru_maxrss;
}

// Processor time (user + system) in seconds of this process, all its threads
// (RUSAGE_SELF), or of its ended children (RUSAGE_CHILDREN).
inline double ProcessorSeconds(int who = RUSAGE_SELF)
{
    rusage usage {};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A new private folder in the temporary folder; nothing (after saying so) when none can be made.
inline std::optional<std::filesystem::path> MakeWorkFolder(const std::string& program)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (program + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "%s: no temporary folder\n", program.c_str());
        return std::nullopt;
    }
    return std::filesystem::path(pattern);
}

// The PDF files named on the command line and a private work folder for their outputs.
struct BenchRun {
    std::vector<std::string> files;
    std::filesystem::path folder;
};

// Nothing (after the usage line, exit status 2, or the reason, status 1) when no file is
// named or no folder can be made.
inline std::optional<BenchRun> StartBenchRun(int argc, char** argv, const std::string& program, int& status)
{
    BenchRun run{std::vector<std::string>(argv + 1, argv + argc), {}};
    if (run.files.empty()) {
        std::fprintf(stderr, "usage: %s FILE.pdf...\n", program.c_str());
        status = 2;
        return std::nullopt;
    }
    const auto folder = MakeWorkFolder(program);
    if (!folder) {
        status = 1;
        return std::nullopt;
    }
    run.folder = *folder;
    return run;
}

// "pages=N seconds=S pages_per_second=P peak_rss_kib=R", after an optional label.
inline void PrintSummary(long pages, double seconds, long peakRssKib, const char* label = "")
{
    std::printf("%spages=%ld seconds=%.3f pages_per_second=%.1f peak_rss_kib=%ld\n", label, pages, seconds,
                seconds > 0 ? pages / seconds : 0.0, peakRssKib);
}

// Runs a program found on PATH with the arguments (standard output and error kept);
// true when it exited with 0.
inline bool RunProgram(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (arguments.empty() || posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace bench
