// The designed pass methods of PDFObjectDomain, each forwarding to its pass function.

#include "layout/domains/PDFObjectDomain.h"

#include "layout/domains/LineChaining.h"
#include "layout/domains/ReadingOrder.h"
#include "layout/domains/Regions.h"
#include "layout/tables/RulingPasses.h"

// Lets callers run the layout passes as members: each method hands the domain itself to a free
// function in namespace layout and keeps no state here, so a later pass works on the object list
// and chain links an earlier one left.
std::vector<PDFTextRun*> PDFObjectDomain::CollectTextRuns(int direction, bool skipTextShapes) const
{
    return layout::CollectTextRuns(*this, direction, skipTextShapes);
}
std::vector<PDFTextRun*> PDFObjectDomain::GetSortedTextRuns(int order) const
{
    // The order code also picks the run direction; a code outside 0 to kOrderZ gives an empty
    // list, and text shapes are kept only for kOrderText.
    return layout::GetSortedTextRuns(*this, order);
}
// Sorts sub-domains first, then this list, then regroups chains, so list indexes held from before
// may be stale.
void PDFObjectDomain::SortReadingOrder() { layout::SortReadingOrder(*this); }
// Equal zOrder values keep their list order: 3, 1, 3 comes out as places 1, 0, 2 before chains are
// regrouped.
void PDFObjectDomain::SortByIndex() { layout::SortByIndex(*this); }
// Compacts first, then follows each chain from its head only while its objects belong to this
// domain.
void PDFObjectDomain::GroupChains() { layout::GroupChains(*this); }

void PDFObjectDomain::BreakForeignChains() { layout::BreakForeignChains(*this); }

void PDFObjectDomain::ConvertThinRectsToLines() { layout::ConvertThinRectsToLines(*this); }
int PDFObjectDomain::RemoveEmptyShapes() { return layout::RemoveEmptyShapes(*this); }
bool PDFObjectDomain::IsFramedImage(const TwipsRect& outer, std::int32_t w)
{
    return layout::IsFramedImage(*this, outer, w);
}

void PDFObjectDomain::BuildTextLines(bool excelCells) { layout::BuildTextLines(*this, excelCells); }
void PDFObjectDomain::BuildLines(bool excelCells) { layout::BuildLines(*this, excelCells); }
void PDFObjectDomain::ChainTextRuns() { layout::ChainTextRuns(*this); }
void PDFObjectDomain::ChainAdjacentRuns(bool skipBlank) { layout::ChainAdjacentRuns(*this, skipBlank); }
void PDFObjectDomain::SplitChainsAtWideGaps() { layout::SplitChainsAtWideGaps(*this); }
void PDFObjectDomain::MergeBaselineRuns(bool excelCells) { layout::MergeBaselineRuns(*this, excelCells); }
void PDFObjectDomain::DetectUnderlines(bool joinFirst) { layout::DetectUnderlines(*this, joinFirst); }
void PDFObjectDomain::ChainShapes() { layout::ChainShapes(*this); }

void PDFObjectDomain::SplitIntoRegions(std::int32_t pageWidth, std::int32_t pageHeight)
{
    layout::SplitIntoRegions(*this, pageWidth, pageHeight);
}
int PDFObjectDomain::WrapLinesInDomains() { return layout::WrapLinesInDomains(*this); }
void PDFObjectDomain::GetTextBoxDesc(MSWordTextBox* out) { layout::GetTextBoxDesc(*this, out); }
