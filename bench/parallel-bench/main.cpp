// parallel-bench [--workers N]... FILE.pdf...: for every file, pdftotext's wall and
// processor time, then EPUB and DOC through the engine with each number of page workers
// (default 1 and 8), each run best of two on a newly opened document. One line per file and run, with pages per
// second and the ratios to pdftotext, then one summary line per run. Outputs go to a
// private temporary folder, removed at the end.

#include "bench/BenchSupport.h"
#include "engine/PDFDocument.h"
#include "engine/PdfLibrarySession.h"
#include "foundation/TextConversions.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

struct Times {
    double wall = 0;
    double processor = 0;
};

// The best (least wall time) of two runs of `run`; processor time from `who`.
Times BestOfTwo(int who, const std::function<bool()>& run, bool& ok)
{
    Times best{1e30, 0};
    ok = true;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const double cpuBefore = bench::ProcessorSeconds(who);
        const auto start = std::chrono::steady_clock::now();
        ok = run() && ok;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = bench::ProcessorSeconds(who) - cpuBefore;
        if (wall < best.wall)
            best = {wall, cpu};
    }
    return best;
}

struct Total {
    long pages = 0;
    Times times;
};

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> workerCounts;
    std::vector<char*> files{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--workers") == 0 && i + 1 < argc)
            workerCounts.push_back(std::atoi(argv[++i]));
        else
            files.push_back(argv[i]);
    }
    if (workerCounts.empty())
        workerCounts = {1, 8};
    int status = 0;
    const auto run = bench::StartBenchRun(static_cast<int>(files.size()), files.data(), "parallel-bench", status);
    if (!run)
        return status;
    const std::filesystem::path& folder = run->folder;

    PdfLibrarySession session;
    const std::vector<PDFDocument::PageRange> allPages{{1, 0}};
    std::map<std::string, Total> totals;
    int failures = 0;
    for (const std::string& file : run->files) {
        PDFDocument document;
        if (!document.Open(Utf8ToUtf16(file))) {
            ++failures;
            std::printf("%s: cannot open\n", file.c_str());
            continue;
        }
        const int pages = document.GetPageCount();
        bool ok = true;
        const std::string text = (folder / "out.txt").string();
        const Times reference =
            BestOfTwo(RUSAGE_CHILDREN, [&] { return bench::RunProgram({"pdftotext", "-q", file, text}); }, ok);
        std::printf("%s: pages=%d pdftotext wall=%.3f cpu=%.3f pages_per_second=%.1f%s\n", file.c_str(), pages,
                    reference.wall, reference.processor, pages / std::max(reference.wall, 1e-6), ok ? "" : " failed");
        Total& pdftotext = totals["pdftotext"];
        pdftotext.pages += pages;
        pdftotext.times.wall += reference.wall;
        pdftotext.times.processor += reference.processor;
        document.Close();
        for (const char* format : {"epub", "doc"}) {
            for (const int workers : workerCounts) {
                const std::u16string target = Utf8ToUtf16((folder / (std::string("out.") + format)).string());
                const bool epub = std::strcmp(format, "epub") == 0;
                // Every run opens the file anew, as a conversion task does: nothing read by
                // an earlier run (fonts, pictures) is at hand.
                const auto convert = [&] {
                    PDFDocument fresh;
                    if (!fresh.Open(Utf8ToUtf16(file)))
                        return false;
                    fresh.SetPageWorkers(workers);
                    return epub ? fresh.ExportEpub(target, allPages) : fresh.ExportDoc(target, allPages);
                };
                const Times times = BestOfTwo(RUSAGE_SELF, convert, ok);
                failures += ok ? 0 : 1;
                std::printf("%s: %s workers=%d wall=%.3f cpu=%.3f pages_per_second=%.1f "
                            "speed_vs_pdftotext=%.2f cpu_vs_pdftotext=%.2f%s\n",
                            file.c_str(), format, workers, times.wall, times.processor,
                            pages / std::max(times.wall, 1e-6), reference.wall / std::max(times.wall, 1e-6),
                            times.processor / std::max(reference.processor, 1e-6), ok ? "" : " failed");
                Total& total = totals[std::string(format) + " workers=" + std::to_string(workers)];
                total.pages += pages;
                total.times.wall += times.wall;
                total.times.processor += times.processor;
            }
        }
    }
    const Total& reference = totals["pdftotext"];
    for (const auto& [label, total] : totals) {
        std::printf("total %s: pages=%ld wall=%.3f cpu=%.3f pages_per_second=%.1f speed_vs_pdftotext=%.2f "
                    "cpu_vs_pdftotext=%.2f\n",
                    label.c_str(), total.pages, total.times.wall, total.times.processor,
                    total.pages / std::max(total.times.wall, 1e-6), reference.times.wall / std::max(total.times.wall, 1e-6),
                    total.times.processor / std::max(reference.times.processor, 1e-6));
    }
    std::printf("peak_rss_kib=%ld\n", bench::PeakRssKib());
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return failures == 0 ? 0 : 1;
}
