// text-bench FILE.pdf...: runs pdftotext on the files (output thrown away), then exports
// every file as plain text through the engine, one line per file and tool, then
// pdftotext's figures and finally our summary line. pdftotext goes first so that its
// peak memory is not inflated by ours (a child's peak counts what it shared at spawn). Both write into a private temporary
// folder that is removed at the end.

#include "bench/BenchSupport.h"
#include "engine/PDFDocument.h"
#include "engine/PdfLibrarySession.h"
#include "foundation/TextConversions.h"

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

double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool RunPdftotext(const std::string& pdf, const std::string& out)
{
    std::vector<std::string> arguments{"pdftotext", "-enc", "UTF-8", pdf, out};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, "pdftotext", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    int status = 0;
    const auto run = bench::StartBenchRun(argc, argv, "text-bench", status);
    if (!run) {
        return status;
    }
    const std::vector<std::string>& files = run->files;
    const std::filesystem::path& folder = run->folder;
    const std::string target = (folder / "out.txt").string();

    const auto otherStart = std::chrono::steady_clock::now();
    for (const std::string& file : files) {
        const auto fileStart = std::chrono::steady_clock::now();
        const bool done = RunPdftotext(file, (folder / "pdftotext.txt").string());
        std::printf("pdftotext %s: %s seconds=%.3f\n", file.c_str(), done ? "ok" : "failed", Since(fileStart));
    }
    const double otherSeconds = Since(otherStart);
    const long otherPeak = bench::PeakRssKib(RUSAGE_CHILDREN);

    PdfLibrarySession session;
    const std::vector<PDFDocument::PageRange> allPages{{1, 0}};
    long pages = 0;
    int failures = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& file : files) {
        PDFDocument document;
        if (!document.Open(Utf8ToUtf16(file))) {
            ++failures;
            std::printf("%s: cannot open\n", file.c_str());
            continue;
        }
        document.SetTextOptions(2, true, true, 0, 0);
        const auto fileStart = std::chrono::steady_clock::now();
        const bool written = document.ExportText(Utf8ToUtf16(target), allPages);
        const int count = document.GetPageCount();
        pages += written ? count : 0;
        failures += written ? 0 : 1;
        std::printf("%s: pages=%d txt=%s seconds=%.3f\n", file.c_str(), count, written ? "ok" : "failed",
                    Since(fileStart));
    }
    const double seconds = Since(start);

    std::error_code error;
    std::filesystem::remove_all(folder, error);
    bench::PrintSummary(pages, otherSeconds, otherPeak, "pdftotext: ");
    bench::PrintSummary(pages, seconds, bench::PeakRssKib());
    return failures == 0 ? 0 : 1;
}
