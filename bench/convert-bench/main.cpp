// convert-bench FILE.pdf...: converts every file to EPUB and to DOC in a private
// temporary folder (removed at the end), one line per file, then the summary line.
// Pages count once per output format.

#include "bench/BenchSupport.h"
#include "engine/PDFDocument.h"
#include "engine/PdfLibrarySession.h"
#include "foundation/TextConversions.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// Exits with 0 when each file opened and both of its exports succeeded, with 1 after a failure,
// and with the status set by StartBenchRun (2 or 1) when the run can't start.
int main(int argc, char** argv)
{
    int status = 0;
    const auto run = bench::StartBenchRun(argc, argv, "convert-bench", status);
    if (!run) {
        return status;
    }
    const std::vector<std::string>& files = run->files;
    const std::filesystem::path& folder = run->folder;

    PdfLibrarySession session;
    const std::vector<PDFDocument::PageRange> allPages{{1, 0}};
    const auto start = std::chrono::steady_clock::now();
    long pages = 0;
    int failures = 0;
    for (const std::string& file : files) {
        PDFDocument document;
        // A file that can't be opened counts as one failure and adds no pages; the run goes on
        // with the next file.
        if (!document.Open(Utf8ToUtf16(file))) {
            ++failures;
            std::printf("%s: cannot open\n", file.c_str());
            continue;
        }
        const int count = document.GetPageCount();
        // The output names are the same for each file, so results don't pile up under separate
        // names during a long run.
        const bool epub = document.ExportEpub(Utf8ToUtf16((folder / "out.epub").string()), allPages);
        const bool doc = document.ExportDoc(Utf8ToUtf16((folder / "out.doc").string()), allPages);
        // A 10-page file whose EPUB succeeds and whose DOC fails adds 10 pages and one failure;
        // with both done it adds 20 pages.
        pages += (epub ? count : 0) + (doc ? count : 0);
        failures += (epub ? 0 : 1) + (doc ? 0 : 1);
        std::printf("%s: pages=%d epub=%s doc=%s\n", file.c_str(), count, epub ? "ok" : "failed", doc ? "ok" : "failed");
    }
    // The time is taken before the folder is removed, so the clean-up isn't measured; opening the
    // files is.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::error_code error;
    // With the error code argument a failed removal doesn't throw, and the summary is still
    // printed.
    std::filesystem::remove_all(folder, error);
    bench::PrintSummary(pages, seconds, bench::PeakRssKib());
    return failures == 0 ? 0 : 1;
}
