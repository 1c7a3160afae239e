// pdftools-bench [--repeat N] FILE.pdf...: merges all files into one, splits every file
// into one file per page and encrypts every file with AES 128-bit, once through
// folvane-pdftools and once through qpdf doing the same, alternating, in a private
// temporary folder (removed at the end). One line per operation and program, then the
// summary line of folvane-pdftools over all three operations. Pages count once per
// operation; peak_rss_kib is the largest child.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Runs a program with its standard output going to outPath (standard error discarded);
// true when it exited with 0.
bool Spawn(const std::vector<std::string>& args, const char* outPath)
{
    // The pointers lead into the strings of args, which outlive the call. The cast is there
    // because posix_spawnp takes non-const pointers, and the closing null marks the end of the
    // list.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // A name without a slash, such as qpdf, is looked up in PATH, while a path such as the one to
    // folvane-pdftools is used as it stands.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    // Destroyed before the result is checked, so the actions are released on both paths.
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    // Waiting also adds the child's processor time and peak memory to RUSAGE_CHILDREN, which
    // ChildCpuSeconds and the final summary read.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool RunQuiet(const std::vector<std::string>& args) { return Spawn(args, "/dev/null"); }

// Asks qpdf for the page count by sending its output to a file and reading the number back. Gives
// 0 when qpdf fails or prints no number; such a file is still run and timed but adds no pages.
int Pages(const std::string& file)
{
    const std::string out = (std::filesystem::temp_directory_path() / "pdftools-bench-npages").string();
    int n = 0;
    if (Spawn({"qpdf", "--show-npages", file}, out.c_str())) {
        if (FILE* f = std::fopen(out.c_str(), "r")) {
            if (std::fscanf(f, "%d", &n) != 1)
                n = 0;
            std::fclose(f);
        }
    }
    std::filesystem::remove(out);
    return n;
}

// Sums for one operation and one program over all rounds and files.
struct Tally {
    double seconds = 0;     // wall time
    double cpuSeconds = 0;  // user and system time of the program (the machine may be shared)
    long pages = 0;
    int failures = 0;
};

// Total over all children waited for so far, so a single run's share is the difference of two
// readings. Seconds and microseconds are joined: 1 s and 500000 us give 1.5.
double ChildCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs one command and adds its cost to the tally. Time is added even when the run fails but pages
// are not, so failures lower the pages per second. Runs must not overlap, since the processor time
// is a difference over all children.
template <class F>
void Time(Tally& tally, int pages, F&& run)
{
    const double cpu = ChildCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = run();
    tally.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    tally.cpuSeconds += ChildCpuSeconds() - cpu;
    if (ok)
        tally.pages += pages;
    else
        ++tally.failures;
}

void Line(const char* operation, const char* program, const Tally& t)
{
    // The rates fall back to 0 when no time was measured, which avoids a division by zero.
    std::printf("%-8s %-16s pages=%ld seconds=%.3f pages_per_second=%.1f cpu_seconds=%.3f pages_per_cpu_second=%.1f "
                "failures=%d\n",
                operation, program, t.pages, t.seconds, t.seconds > 0 ? t.pages / t.seconds : 0.0, t.cpuSeconds,
                t.cpuSeconds > 0 ? t.pages / t.cpuSeconds : 0.0, t.failures);
}

} // namespace

int main(int argc, char** argv)
{
    int repeat = 3;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A value that is not a number reads as 0 and is raised to 1, so there is at least one
        // round.
        if (a == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else
            files.push_back(a);
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: pdftools-bench [--repeat N] FILE.pdf...\n");
        return 2;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "pdftools-bench-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr)
        return 1;
    const std::filesystem::path folder = pattern;
    const std::string tool = std::string(FOLVANE_BIN_DIR) + "/folvane-pdftools";

    // Parallel to files: pages[i] belongs to files[i]. The total is what one merge of all files
    // handles.
    std::vector<int> pages;
    int total = 0;
    for (const std::string& f : files) {
        pages.push_back(Pages(f));
        total += pages.back();
    }
    // The index into this list is also the index into ours and theirs: 0 merge, 1 split, 2
    // encrypt.
    const char* operations[] = {"merge", "split", "encrypt"};
    Tally ours[3], theirs[3];
    // Within a round both programs do the same job right after each other, so a change in the
    // machine's load touches both alike.
    for (int round = 0; round < repeat; ++round) {
        // merge
        {
            std::vector<std::string> a{tool, "merge", "-o", (folder / "merged.pdf").string()};
            a.insert(a.end(), files.begin(), files.end());
            // Every output is new, as for qpdf (replacing a file waits for the disk).
            std::filesystem::remove(folder / "merged.pdf");
            std::filesystem::remove(folder / "merged-qpdf.pdf");
            Time(ours[0], total, [&] { return RunQuiet(a); });
            std::vector<std::string> q{"qpdf", "--empty", "--pages"};
            q.insert(q.end(), files.begin(), files.end());
            q.insert(q.end(), {"--", (folder / "merged-qpdf.pdf").string()});
            Time(theirs[0], total, [&] { return RunQuiet(q); });
        }
        for (size_t i = 0; i < files.size(); ++i) {
            const std::filesystem::path ourDir = folder / "split", qDir = folder / "split-qpdf";
            // Old output is cleared and the folders are made outside Time, so neither program is
            // charged for it.
            std::filesystem::remove_all(ourDir);
            std::filesystem::remove_all(qDir);
            std::filesystem::create_directories(ourDir);
            std::filesystem::create_directories(qDir);
            Time(ours[1], pages[i], [&] { return RunQuiet({tool, "split", "--every", "1", "--outdir", ourDir.string(), files[i]}); });
            // qpdf puts the page number in place of %d, giving one file per page as the other
            // program does.
            Time(theirs[1], pages[i], [&] { return RunQuiet({"qpdf", "--split-pages=1", files[i], (qDir / "page-%d.pdf").string()}); });
            std::filesystem::remove(folder / "enc.pdf");
            std::filesystem::remove(folder / "enc-qpdf.pdf");
            Time(ours[2], pages[i], [&] {
                return RunQuiet({tool, "encrypt", "--level", "3", "--user-password", "bench", "-o", (folder / "enc.pdf").string(), files[i]});
            });
            // The same job for qpdf: the same user password, a 128-bit key and AES.
            Time(theirs[2], pages[i], [&] {
                return RunQuiet({"qpdf", "--encrypt", "bench", "", "128", "--use-aes=y", "--", files[i], (folder / "enc-qpdf.pdf").string()});
            });
        }
    }
    Tally sum;
    for (int i = 0; i < 3; ++i) {
        Line(operations[i], "folvane-pdftools", ours[i]);
        Line(operations[i], "qpdf", theirs[i]);
        // Time of qpdf divided by ours, so above 1 means folvane-pdftools was faster: 2 s against
        // 3 s gives 1.50. It is 0 when either time is missing.
        auto relative = [](double a, double b) { return a > 0 && b > 0 ? b / a : 0.0; };
        std::printf("%-8s speed relative to qpdf: wall %.2f, cpu %.2f\n", operations[i],
                    relative(ours[i].seconds, theirs[i].seconds), relative(ours[i].cpuSeconds, theirs[i].cpuSeconds));
        // Only our own tallies go into the summary. One file of 10 pages with 3 rounds gives 30
        // pages for each operation and 90 in all.
        sum.pages += ours[i].pages;
        sum.seconds += ours[i].seconds;
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    rusage usage{};
    // The peak is the largest of all children waited for, so the qpdf runs, page counting
    // included, take part in it as well.
    getrusage(RUSAGE_CHILDREN, &usage);
    std::printf("pages=%ld seconds=%.3f pages_per_second=%.1f peak_rss_kib=%ld\n", sum.pages, sum.seconds,
                sum.seconds > 0 ? sum.pages / sum.seconds : 0.0, usage.ru_maxrss);
    return 0;
}
