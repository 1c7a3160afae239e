// layout-bench FILE...
//
// Reads every page of each PDF into a page root (text runs and shapes, through the PDF
// library stand-in and the page model) and runs the first layout stages over it: page
// transform, adjacent-run chaining, regions from the free-area map, wrapped lines, the
// text-line stage, shape chains and reading order. Prints per file what the stages
// produced; the last line is the bench summary.

#include "bench/BenchSupport.h"
#include "bench/layout-bench/PageReader.h"
#include "layout/domains/PDFObjectDomain.h"
#include "layout/tables/TableDetection.h"
#include "pdfmodel/objects/PDFDocumentContext.h"
#include "pdfmodel/objects/UnitConversions.h"
#include "platform/pdfl/PDPage.h"
#include "platform/pdfl/PdflError.h"
#include "platform/pdfl/PdflSession.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace pdfl;

// Pages above this side (twips) are scaled down, as the writers take no larger page.
constexpr std::int32_t kMaxPageSide = 23820;
// Word's default page margins (twips): left, top, right, bottom.
constexpr TwipsRect kDefaultMargins{1800, 1440, 1800, 1440};

// --tables: the table and text-box stage runs in its place before the regions.
bool g_detectTables = false;

// Totals of one file over its pages. The page count includes pages that failed, and what a page
// added before its error stays in.
struct FileCounts {
    long tables = 0;
    long pages = 0;
    long runs = 0;
    long shapes = 0;
    long regions = 0;
    long lines = 0;
    long failedElements = 0;
    long failedPages = 0;
};

// Counts the live text runs that have no predecessor, going down into nested domains. A line
// chained from three runs therefore counts once, by its first run.
long CountLines(const PDFObjectDomain& domain)
{
    long lines = 0;
    for (int i = 0; i < domain.GetCount(); ++i) {
        const PDFObject* o = domain.GetObject(i);
        if (!IsLive(o)) {
            continue;
        }
        if (o->GetType() == kPDFObjectDomain) {
            lines += CountLines(*static_cast<const PDFObjectDomain*>(o));
        } else if (o->GetType() == kPDFTextRun && o->prev == nullptr) {
            ++lines;
        }
    }
    return lines;
}

// Takes one page through all stages in a fixed order, each working on what the earlier ones left
// in root. A PdflError passes to the caller and leaves root half processed, which is why the next
// page starts by clearing it.
void AnalysePage(const PDDoc& doc, int index, PDFDocumentContext& document, PDFObjectDomain& root, FileCounts& counts)
{
    PDPage page = PDDocAcquirePage(doc, index);
    const ASFixedRect box = PDPageGetCropBox(page);
    // The corners of the box may come in either order, so they are sorted first; otherwise the
    // width or height could be negative.
    const ASFixed left = std::min(box.left, box.right);
    const ASFixed right = std::max(box.left, box.right);
    const ASFixed bottom = std::min(box.bottom, box.top);
    const ASFixed top = std::max(box.bottom, box.top);
    const std::int32_t fullWidth = FixedToTwips(right - left, 1.0).value;
    const std::int32_t fullHeight = FixedToTwips(top - bottom, 1.0).value;
    double scale = 1.0;
    // The size is measured unscaled first. A US letter page, 12240 by 15840 twips, keeps scale 1,
    // while a longest side of 47640 twips gives 23820 / 47640 = 0.5. One factor serves both sides,
    // so the proportions stay.
    if (std::max(fullWidth, fullHeight) > kMaxPageSide) {
        scale = static_cast<double>(kMaxPageSide) / std::max(fullWidth, fullHeight);
    }
    // An empty or tiny crop box still gives a page of at least one twip each way.
    const std::int32_t width = std::max(1, FixedToTwips(right - left, scale).value);
    const std::int32_t height = std::max(1, FixedToTwips(top - bottom, scale).value);

    // The root is reused for all pages of a file, so the old objects go first. The page box and
    // scale have to be set before the content is read and transformed.
    root.Clear(true);
    root.SetDocument(&document);
    root.SetPageBox(TwipsRect{0, 0, width, height}, width, height, scale);
    bench::PageReadCounts read;
    PDEContent content = PDPageAcquirePDEContent(page);
    bench::ReadPageContent(content, root, document, read);
    counts.runs += read.runs;
    counts.shapes += read.shapes;
    counts.failedElements += read.failedElements;

    // PDF page space (y up, origin at the box corner) into y-down twips of the page.
    ASFixedMatrix pageMatrix{};
    // Maps (x, y) to (x - left, top - y). On a box from (0, 0) to (612, 792) the point (72, 720)
    // lands 72 points from the left and 72 from the top, 1440 twips each at scale 1.
    pageMatrix.a = kASFixedOne;
    pageMatrix.d = -kASFixedOne;
    pageMatrix.h = -left;
    pageMatrix.v = top;
    root.TransformObjects(&pageMatrix);
    root.SetPageRoot(true, document.options.joinShapes);

    // Clean-up of the flat page.
    root.RemoveDuplicateTextRuns();
    root.CombineAccents();
    root.RemoveOverlappingSpaces();
    root.SplitChainsAtWideGaps();
    root.CollapseBlankRuns();
    root.RemoveWideSpaces();
    const TwipsRect pageBox{0, 0, width, height};
    root.ClipToPage(pageBox);
    TwipsRect margins{};
    root.ComputeMargins(pageBox, &margins, &kDefaultMargins);
    root.ChainAdjacentRuns(true);
    bool grey = false, empty = false;
    (void)root.IsFullPageImage(&grey, &empty);
    if (g_detectTables) {
        layout::DetectTablesAndTextBoxes(root);
        counts.tables += root.CountTables();
    }
    root.SplitIntoRegions(width, height);
    // Counted right after the split, so merging in the later stages doesn't change the reported
    // number.
    counts.regions += root.CountSubDomains(nullptr);
    root.UpdateParents();
    root.BreakForeignChains();
    root.WrapLinesInDomains();
    root.BuildTextLines(false);
    root.ChainShapes();
    root.SortReadingOrder();
    // Lines are likewise counted here, before the block and flow stages remove, split or merge
    // anything.
    counts.lines += CountLines(root);

    // Blocks, columns and the flow.
    root.ConvertUnderscoresToLines();
    root.RemoveBlankLines(false);
    root.SplitDropCaps();
    root.UpdateBounds(false);
    root.SplitIrregularBlocks();
    root.MergeBlocks();
    root.SplitTextShapeChains();
    root.MarkMainColumn();
    root.CollapseBlankRuns();
    root.TrimTrailingSpacing();
    root.UpdateBounds(true);
    root.RecognizeUnmappedText();
    // This second pass may take lines away after the blocks were merged and the main column
    // marked, so both steps are repeated when it reports a change.
    if (root.RemoveBlankLines(true)) {
        root.MergeBlocks();
        root.MarkMainColumn();
    }
    root.TrimLeadingBlanks();
    root.SplitIrregularBlocks();
    root.TrimTrailingBlanks();
    root.Compact();
    root.ComputeMargins(pageBox, &margins, &kDefaultMargins);
    // Margins are distances from the page edges, while the area holds coordinates: on a page 12240
    // wide, margins of 1800 on both sides give an area from 1800 to 10440.
    TwipsRect area{margins.left, margins.top, width - margins.right, height - margins.bottom};
    root.BuildFlowingLines(false, false, &area);
    // Merging regions into the main column can change the margins, so the area and the flowing
    // lines built from it are made again. The line layout and paragraphs below then use the new
    // area.
    if (root.CountSubDomains(nullptr) >= 2 && root.MergeIntoMainColumn() > 0) {
        root.ComputeMargins(pageBox, &margins, &kDefaultMargins);
        area = {margins.left, margins.top, width - margins.right, height - margins.bottom};
        root.BuildFlowingLines(false, false, &area);
    }
    root.ComputeFramePadding();
    root.ComputeLineLayout(&area);
    root.BuildParagraphs(area, false);
    root.AnchorFloatingObjects(false, false);
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> files(argv + 1, argv + argc);
    // The option is recognised only as the first argument and is removed from the list; anywhere
    // else it would be taken for a file name.
    if (!files.empty() && files.front() == "--tables") {
        g_detectTables = true;
        files.erase(files.begin());
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: layout-bench [--tables] FILE...\n");
        return 2;
    }
    // Declared ahead of the loop so that the library session outlives each document opened in it.
    PdflSession session;
    if (!session.Ok()) {
        std::fprintf(stderr, "layout-bench: the PDF library could not start\n");
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    long pages = 0;
    int failures = 0;
    for (const std::string& file : files) {
        FileCounts counts;
        // Declared before root, which is given a pointer to it: locals are destroyed in reverse
        // order, so root goes first.
        PDFDocumentContext document;
        document.documentKind = kDocumentDoc;
        PDFObjectDomain root;
        try {
            PDDoc doc = PDDocOpenEx(file);
            const int n = PDDocGetNumPages(doc);
            for (int i = 0; i < n; ++i) {
                // The inner handler gives up one page and goes on with the next; the outer one
                // catches a document that can't be opened or have its pages counted. Only the
                // outer one raises failures, so a failed page shows in the output but not in the
                // exit status.
                try {
                    AnalysePage(doc, i, document, root, counts);
                } catch (const PdflError& e) {
                    ++counts.failedPages;
                    std::fprintf(stderr, "%s: page %d: %s\n", file.c_str(), i + 1, e.what());
                }
                // Outside the inner try, so a failed page is counted as well and enters the pages
                // per second.
                ++counts.pages;
            }
        } catch (const PdflError& e) {
            ++failures;
            std::fprintf(stderr, "%s: %s\n", file.c_str(), e.what());
        }
        // Runs after a failed file too, as it stands outside the try.
        root.Clear(true);
        pages += counts.pages;
        std::printf("%s: pages=%ld runs=%ld shapes=%ld regions=%ld lines=%ld tables=%ld failed_elements=%ld "
                    "failed_pages=%ld\n",
                    file.c_str(), counts.pages, counts.runs, counts.shapes, counts.regions, counts.lines, counts.tables,
                    counts.failedElements, counts.failedPages);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bench::PrintSummary(pages, seconds, bench::PeakRssKib());
    return failures == 0 ? 0 : 1;
}
