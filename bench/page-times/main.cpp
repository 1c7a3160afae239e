// page-times FILE.pdf...: converts every page of each file on its own to EPUB and to DOC
// (in a private temporary folder, removed at the end) and prints the slowest pages by
// processor time, the median page's time, and every page that takes more than ten times
// the median. The document is opened once per file, so a page's time is its own reading,
// layout and writing. The last line is the bench summary.

#include "bench/BenchSupport.h"
#include "engine/PDFDocument.h"
#include "engine/PdfLibrarySession.h"
#include "foundation/TextConversions.h"
#include "foundation/ThreadProcessorTime.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct PageTime {
    std::string file;
    int page = 0;
    double seconds = 0;
};

constexpr std::size_t kSlowestShown = 15;
constexpr double kOutlierFactor = 10.0;

}  // namespace

int main(int argc, char** argv)
{
    int status = 0;
    const auto run = bench::StartBenchRun(argc, argv, "page-times", status);
    if (!run) {
        return status;
    }
    PdfLibrarySession session;
    const auto start = std::chrono::steady_clock::now();
    std::vector<PageTime> times;
    int failures = 0;
    for (const std::string& file : run->files) {
        PDFDocument document;
        if (!document.Open(Utf8ToUtf16(file))) {
            ++failures;
            std::printf("%s: cannot open\n", file.c_str());
            continue;
        }
        const int count = document.GetPageCount();
        for (int page = 1; page <= count; ++page) {
            const std::vector<PDFDocument::PageRange> one{{page, page}};
            const double before = ThreadProcessorSeconds();
            const bool epub = document.ExportEpub(Utf8ToUtf16((run->folder / "out.epub").string()), one);
            const bool doc = document.ExportDoc(Utf8ToUtf16((run->folder / "out.doc").string()), one);
            times.push_back({file, page, ThreadProcessorSeconds() - before});
            failures += (epub ? 0 : 1) + (doc ? 0 : 1);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::error_code error;
    std::filesystem::remove_all(run->folder, error);
    if (times.empty()) {
        return 1;
    }
    std::vector<PageTime> sorted = times;
    std::sort(sorted.begin(), sorted.end(), [](const PageTime& a, const PageTime& b) { return a.seconds > b.seconds; });
    std::vector<double> values;
    for (const PageTime& t : times) {
        values.push_back(t.seconds);
    }
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    const double median = values[values.size() / 2];
    std::printf("median page: %.4f s (EPUB and DOC)\n", median);
    for (std::size_t i = 0; i < sorted.size() && i < kSlowestShown; ++i) {
        const PageTime& t = sorted[i];
        std::printf("%s page %d: %.4f s (%.1f x median)%s\n", t.file.c_str(), t.page, t.seconds,
                    median > 0 ? t.seconds / median : 0.0, t.seconds > kOutlierFactor * median ? " over ten times" : "");
    }
    long over = 0;
    for (const PageTime& t : times) {
        over += t.seconds > kOutlierFactor * median ? 1 : 0;
    }
    std::printf("pages over ten times the median: %ld of %zu\n", over, times.size());
    bench::PrintSummary(static_cast<long>(times.size()) * 2, seconds, bench::PeakRssKib());
    return failures == 0 ? 0 : 1;
}
