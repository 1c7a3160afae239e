#include "layout/domains/LineChaining.h"

#include "layout/domains/PDFObjectDomain.h"
#include "layout/domains/ReadingOrder.h"
#include "layout/tables/RulingPasses.h"

namespace layout {

namespace {

// Plain-text export keeps no underlines, so its rulings stay drawings.
constexpr int kPlainTextMode = 2;

}  // namespace

void BuildLines(PDFObjectDomain& domain, bool excelCells)
{
    const bool plainText = domain.GetTextMode() == kPlainTextMode;
    // The order along the line is sorted again by baseline merging, starting from the
    // order chaining left.
    KeptTextRunOrder xOrder;
    // Line building adds and links text runs but changes no drawing, so a page without
    // rulings before it has none after it either.
    const bool rulings = !plainText && DetectUnderlinesFound(domain, false);
    ChainAdjacentRuns(domain, false);
    ChainTextRuns(domain, xOrder);
    MergeBaselineRuns(domain, excelCells, xOrder);
    if (rulings) {
        DetectUnderlines(domain, true);
    }
}

void BuildTextLines(PDFObjectDomain& domain, bool excelCells)
{
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (IsLive(o) && IsDomainKind(o)) {
            BuildTextLines(*static_cast<PDFObjectDomain*>(o), excelCells);
        }
    }
    // SortByIndex ends in GroupChains, which leaves the list compacted.
    SortByIndex(domain);
    BuildLines(domain, excelCells);
    ConvertThinRectsToLines(domain);
    RemoveEmptyShapes(domain);
    domain.Compact();
}

}  // namespace layout
