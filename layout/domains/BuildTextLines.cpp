#include "layout/domains/LineChaining.h"

#include "layout/domains/PDFObjectDomain.h"
#include "layout/domains/ReadingOrder.h"
#include "layout/domains/UnderlineRulings.h"
#include "layout/tables/RulingPasses.h"
#include "pdfmodel/objects/PDFTextRun.h"

#include <vector>

namespace layout {

namespace {

// Plain-text export keeps no underlines, so its rulings stay drawings.
constexpr int kPlainTextMode = 2;

void BuildTextLinesIn(PDFObjectDomain& domain, bool excelCells, UnderlineRulings& kept)
{
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (IsLive(o) && IsDomainKind(o)) {
            BuildTextLinesIn(*static_cast<PDFObjectDomain*>(o), excelCells, kept);
        }
    }
    // Sorting reorders the domain's shapes and the steps after line building edit them.
    kept.Changing(domain);
    // SortByIndex ends in GroupChains, which leaves the list compacted.
    SortByIndex(domain);
    BuildLines(domain, excelCells, kept);
    kept.Changing(domain);
    ConvertThinRectsToLines(domain);
    RemoveEmptyShapes(domain);
    domain.Compact();
}

}  // namespace

void BuildLines(PDFObjectDomain& domain, bool excelCells)
{
    UnderlineRulings kept;
    BuildLines(domain, excelCells, kept);
}

void BuildLines(PDFObjectDomain& domain, bool excelCells, UnderlineRulings& kept)
{
    const bool plainText = domain.GetTextMode() == kPlainTextMode;
    // Line building adds and links text runs but changes no drawing, so a page without
    // rulings before it has none after it either.
    const bool rulings = !plainText && DetectUnderlinesFound(domain, false, kept);
    // The passes take one list of the runs: adjacent runs are only linked, and line chaining
    // links runs and adds its blanks at the end of the list, so the runs for baseline
    // merging are those of the list with the blanks added after it.
    std::vector<PDFTextRun*> runs = CollectTextRuns(domain, kAnyDirection, true);
    ChainAdjacentRuns(domain, false, runs);
    const int listed = domain.GetCount();
    ChainTextRuns(domain, runs);
    const int along = DirectionOfOrder(kOrderXY);
    std::erase_if(runs, [along](const PDFTextRun* r) { return r->direction != along; });
    const std::vector<PDFTextRun*> added = CollectTextRuns(domain, along, true, listed);
    runs.insert(runs.end(), added.begin(), added.end());
    MergeBaselineRuns(domain, excelCells, runs);
    if (rulings) {
        (void)DetectUnderlinesFound(domain, true, kept);
    }
}

// One walk keeps the page's rulings for underline detection: children before their
// parent, and nothing outside the walk edits a drawing meanwhile.
void BuildTextLines(PDFObjectDomain& domain, bool excelCells)
{
    UnderlineRulings kept;
    BuildTextLinesIn(domain, excelCells, kept);
}

}  // namespace layout
