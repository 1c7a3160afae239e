// pdfl-walk [--no-images] [--quiet] FILE...
//
// Opens each PDF, reads the content of every page, walks every element (forms,
// containers and groups included), translates every character to Unicode and, unless
// --no-images is given, decodes every image. Per file it prints what it found; the last
// line is the bench summary.

#include "bench/BenchSupport.h"
#include "platform/pdfl/PDEContent.h"
#include "platform/pdfl/PDFont.h"
#include "platform/pdfl/PDPage.h"
#include "platform/pdfl/PdflError.h"
#include "platform/pdfl/PdflSession.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace pdfl;

// Totals for one file; main makes a fresh set for each file and prints them on that file's line.
// Forms get their own count, while containers and groups show up only in elements.
struct Counts {
    long elements = 0;
    long chars = 0;
    long unicodeUnits = 0;
    long images = 0;
    long imageBytes = 0;
    long imageErrors = 0;
    long forms = 0;
    long skipped = 0;
    long elementErrors = 0;
};

// Bounds the walk of one page so a document whose forms fan out cannot run for ever.
constexpr long kMaxElementsPerPage = 20'000'000;

// Recursive walk over a page's element tree. Walk loops over one content list, Element sends each
// element to its handler, and forms, containers and groups lead back into Walk one level deeper.
// Errors are counted where they are caught, so the walk goes on with the next element.
class Walker {
public:
    // Keeps a reference to the caller's Counts, which must therefore outlive the walker.
    Walker(bool images, Counts& counts) : m_images(images), m_counts(counts) {}

    // Depth is 0 for the page's own content and grows by one for each form, container or group
    // entered. Null content and nesting beyond the limit end that branch quietly, without counting
    // an error.
    void Walk(const PDEContent& content, int depth)
    {
        if (!content || depth > kPDEMaxNesting + 4) return;
        m_counts.skipped += content->skipped;
        for (const PDEElement& e : content->elements) {
            // The counter is shared by all levels and stays above the limit once it has passed it,
            // so after an inner loop returns here, each outer loop returns at its next element
            // too, and the whole page ends.
            if (++m_pageElements > kMaxElementsPerPage) return;
            ++m_counts.elements;
            // The catch sits around a single element, so a broken one costs only itself and its
            // siblings are still walked. An error deep in a form is caught by the innermost loop
            // and counted once.
            try {
                Element(e, depth);
            } catch (const PdflError&) {
                ++m_counts.elementErrors;
            }
        }
    }

    // Must be called before each page's outermost Walk; otherwise the element limit would run over
    // the whole file instead of one page.
    void StartPage() { m_pageElements = 0; }

private:
    void Element(const PDEElement& e, int depth)
    {
        switch (PDEObjectGetType(e)) {
        case kPDEText: return Text(PDEElementAsText(e));
        case kPDEImage: return Image(PDEElementAsImage(e));
        case kPDEForm:
            ++m_counts.forms;
            return Walk(PDEFormGetContent(PDEElementAsForm(e)), depth + 1);
        case kPDEContainer: return Walk(PDEContainerGetContent(PDEElementAsContainer(e)), depth + 1);
        case kPDEGroup: return Walk(PDEGroupGetContent(PDEElementAsGroup(e)), depth + 1);
        // Other element types have already been counted by Walk and hold nothing to descend into
        // here.
        default: return;
        }
    }

    void Text(const PDEText& text)
    {
        const int32_t runs = PDETextGetNumRuns(text);
        for (int32_t r = 0; r < runs; ++r) {
            const PDETextRunData& run = text->runs[static_cast<size_t>(r)];
            // The font is looked up once per run, since all characters of a run share it.
            const PDFont font = run.pdeFont ? PDEFontGetPDFont(run.pdeFont) : PDFont();
            for (const PDETextChar& ch : run.chars) {
                ++m_counts.chars;
                // Without a font there is nothing to translate with, so the character counts in
                // chars but adds nothing to unicodeUnits.
                if (!font) continue;
                // A character's code is a slice of the run's bytes, ByteCount long from
                // byteOffset, so codes of more than one byte work as well.
                const auto* codes = reinterpret_cast<const uint8_t*>(run.bytes.data()) + ch.byteOffset;
                m_counts.unicodeUnits += static_cast<long>(
                    PDFontXlateToUnicode(font, std::span<const uint8_t>(codes, ch.byteCount)).size());
            }
        }
    }

    void Image(const PDEImage& image)
    {
        ++m_counts.images;
        // The image is counted before this check, so --no-images still reports how many there are.
        if (!m_images) return;
        // Image, soft mask and mask share one try: a failure skips the parts after it, keeps the
        // bytes already added and counts as one image error, not as an element error.
        try {
            m_counts.imageBytes += static_cast<long>(PDEImageGetData(image).size());
            if (PDEImage smask = PDEImageGetSMask(image)) m_counts.imageBytes += static_cast<long>(PDEImageGetData(smask).size());
            if (PDEImage mask = PDEImageGetMask(image)) m_counts.imageBytes += static_cast<long>(PDEImageGetData(mask).size());
        } catch (const PdflError&) {
            ++m_counts.imageErrors;
        }
    }

    bool m_images;
    Counts& m_counts;
    long m_pageElements = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    bool images = true;
    bool quiet = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-images") == 0) {
            images = false;
        } else if (std::strcmp(argv[i], "--quiet") == 0) {
            quiet = true;
        } else {
            // Anything that is not one of the two options is taken as a file name.
            files.emplace_back(argv[i]);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: pdfl-walk [--no-images] [--quiet] FILE...\n");
        return 2;
    }
    // Declared outside the file loop so that the library stays up until every document opened
    // there has been released.
    PdflSession session;
    if (!session.Ok()) {
        std::fprintf(stderr, "pdfl-walk: the PDF library could not start\n");
        return 1;
    }
    // The clock starts after the library is up, so its start is not part of the pages per second.
    const auto start = std::chrono::steady_clock::now();
    long pages = 0;
    int failures = 0;
    for (const std::string& file : files) {
        Counts counts;
        long filePages = 0;
        try {
            PDDoc doc = PDDocOpenEx(file);
            Walker walker(images, counts);
            const int32_t n = PDDocGetNumPages(doc);
            for (int32_t i = 0; i < n; ++i) {
                // A page that cannot be read is reported and skipped, and the rest of the file is
                // still walked. It counts as an element error, leaves the exit code alone and
                // still adds to the page count.
                try {
                    PDPage page = PDDocAcquirePage(doc, i);
                    PDEContent content = PDPageAcquirePDEContent(page);
                    walker.StartPage();
                    walker.Walk(content, 0);
                } catch (const PdflError& e) {
                    ++counts.elementErrors;
                    if (!quiet) std::fprintf(stderr, "%s: page %d: %s\n", file.c_str(), i + 1, e.what());
                }
                ++filePages;
            }
        } catch (const PdflError& e) {
            // Reached when the document cannot be opened or its pages cannot be counted; only this
            // makes the exit code 1 after the walk. The message appears even with --quiet.
            ++failures;
            std::fprintf(stderr, "%s: %s\n", file.c_str(), e.what());
        }
        pages += filePages;
        if (!quiet) {
            std::printf("%s: pages=%ld elements=%ld chars=%ld unicode=%ld forms=%ld images=%ld image_bytes=%ld "
                        "image_errors=%ld element_errors=%ld skipped=%ld\n",
                        file.c_str(), filePages, counts.elements, counts.chars, counts.unicodeUnits, counts.forms,
                        counts.images, counts.imageBytes, counts.imageErrors, counts.elementErrors, counts.skipped);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bench::PrintSummary(pages, seconds, bench::PeakRssKib());
    return failures == 0 ? 0 : 1;
}
