// image-bench [--repeat N] FILE.pdf...: every page of the files as JPEG at 150 dpi (quality
// 75), once by pdftoppm -jpeg -r 150 and once by the engine's JPEG export, N rounds
// (default 1), into a private temporary folder removed at the end. pdftoppm goes first
// in each round so that its peak memory is not inflated by ours. One line per file and
// program, pdftoppm's totals, then our summary line; after each, the processor time
// (user + system, all threads) and its pages per processor second. Run it under
// `taskset -c N` to compare both on one core.

#include "bench/BenchSupport.h"
#include "engine/PDFDocument.h"
#include "engine/PdfLibrarySession.h"
#include "foundation/TextConversions.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr unsigned kQuality75 = 7;  // quality step 7: 10 x 7 + 5

double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void EmptyFolder(const std::filesystem::path& folder)
{
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder, ignored);
}

} // namespace

int main(int argc, char** argv)
{
    int repeat = 1;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else
            files.push_back(argument);
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: image-bench [--repeat N] FILE.pdf...\n");
        return 2;
    }
    const auto workFolder = bench::MakeWorkFolder("image-bench");
    if (!workFolder)
        return 1;
    const std::filesystem::path theirs = *workFolder / "pdftoppm";
    const std::filesystem::path ours = *workFolder / "ours";

    PdfLibrarySession session;
    const std::vector<PDFDocument::PageRange> allPages{{1, 0}};
    long pages = 0;
    int failures = 0;
    double otherSeconds = 0;
    double ourSeconds = 0;
    double otherCpu = 0;
    double ourCpu = 0;
    for (int round = 0; round < repeat; ++round) {
        for (const std::string& file : files) {
            EmptyFolder(theirs);
            double cpu = bench::ProcessorSeconds(RUSAGE_CHILDREN);
            auto start = std::chrono::steady_clock::now();
            const bool done = bench::RunProgram({"pdftoppm", "-q", "-jpeg", "-r", "150", file, (theirs / "page").string()});
            const double other = Since(start);
            otherSeconds += other;
            otherCpu += bench::ProcessorSeconds(RUSAGE_CHILDREN) - cpu;

            EmptyFolder(ours);
            cpu = bench::ProcessorSeconds();
            start = std::chrono::steady_clock::now();
            PDFDocument document;
            int count = 0;
            bool exported = false;
            if (document.Open(Utf8ToUtf16(file))) {
                count = document.GetPageCount();
                document.SetResolution(150);
                std::u16string first;
                exported = document.ExportImages(Utf8ToUtf16(ours.string()), first, PDFDocument::kExportJpeg,
                                                 allPages, kQuality75, false, nullptr, false, 0);
            }
            const double mine = Since(start);
            ourSeconds += mine;
            ourCpu += bench::ProcessorSeconds() - cpu;
            if (exported)
                pages += count;
            else
                ++failures;
            std::printf("%s: pages=%d pdftoppm %s seconds=%.3f; ours %s seconds=%.3f\n", file.c_str(), count,
                        done ? "ok" : "failed", other, exported ? "ok" : "failed", mine);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(*workFolder, ignored);
    const auto printCpu = [&](double seconds) {
        std::printf("  cpu_seconds=%.3f pages_per_cpu_second=%.1f\n", seconds, seconds > 0 ? pages / seconds : 0.0);
    };
    bench::PrintSummary(pages, otherSeconds, bench::PeakRssKib(RUSAGE_CHILDREN), "pdftoppm: ");
    printCpu(otherCpu);
    if (failures > 0)
        std::printf("failures=%d\n", failures);
    bench::PrintSummary(pages, ourSeconds, bench::PeakRssKib());
    printCpu(ourCpu);
    return failures == 0 ? 0 : 1;
}
