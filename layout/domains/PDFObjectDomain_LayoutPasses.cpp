// The designed methods of PDFObjectDomain for the clean-up, column and flowing-line
// passes, each forwarding to its pass function.

#include "layout/domains/PDFObjectDomain.h"

#include "layout/domains/AnchorFloatingObjects.h"
#include "layout/domains/CleanUpPasses.h"
#include "layout/domains/ColumnPasses.h"
#include "layout/domains/ComputeLineLayout.h"
#include "layout/domains/FlowingLines.h"
#include "layout/domains/Paragraphs.h"

// Lets callers run the layout passes as methods of a domain while the work stays in free functions
// of the layout namespace. Control goes straight through: the domain hands itself over by
// reference as the first argument, the caller's arguments follow in the same order, and a result
// comes back unchanged. The one exception works on an object it is given, not on the domain. No
// state is kept between calls and no order is enforced here, so sequencing the passes is up to the
// caller. The layout:: prefix is required, because the unqualified name would find the method
// itself, which does not take these arguments.
void PDFObjectDomain::RemoveDuplicateTextRuns() { layout::RemoveDuplicateTextRuns(*this); }
int PDFObjectDomain::RemoveHiddenObjects() { return layout::RemoveHiddenObjects(*this); }
int PDFObjectDomain::HideObjectsUnder(const Quad& quad, std::int32_t zOrder)
{
    // Both parameters hide fields of the same name that the domain has as an object. If one were
    // renamed only in the signature, this call would still compile and pass the domain's own quad
    // or zOrder.
    return layout::HideObjectsUnder(*this, quad, zOrder);
}
void PDFObjectDomain::RemoveInvisibleRectangles() { layout::RemoveInvisibleRectangles(*this); }
int PDFObjectDomain::ClipToPage(const TwipsRect& page) { return layout::ClipToPage(*this, page); }
int PDFObjectDomain::ComputeMargins(const TwipsRect& page, TwipsRect* margins, const TwipsRect* defaultMargins)
{
    return layout::ComputeMargins(*this, page, margins, defaultMargins);
}
bool PDFObjectDomain::IsFullPageImage(bool* greyImage, bool* emptyPage) const
{
    return layout::IsFullPageImage(*this, greyImage, emptyPage);
}
void PDFObjectDomain::BringImagesToFront() { layout::BringImagesToFront(*this); }
bool PDFObjectDomain::RemoveOverlappingSpaces() { return layout::RemoveOverlappingSpaces(*this); }
int PDFObjectDomain::RemoveWideSpaces() { return layout::RemoveWideSpaces(*this); }
void PDFObjectDomain::CollapseBlankRuns() { layout::CollapseBlankRuns(*this); }
int PDFObjectDomain::CombineAccents() { return layout::CombineAccents(*this); }
bool PDFObjectDomain::ConvertUnderscoresToLines() { return layout::ConvertUnderscoresToLines(*this); }
bool PDFObjectDomain::RemoveBlankLines(bool unmappedAsBlank) { return layout::RemoveBlankLines(*this, unmappedAsBlank); }
void PDFObjectDomain::TrimLeadingBlanks() { layout::TrimLeadingBlanks(*this); }
void PDFObjectDomain::TrimTrailingBlanks() { layout::TrimTrailingBlanks(*this); }
void PDFObjectDomain::TrimTrailingSpacing() { layout::TrimTrailingSpacing(*this); }
void PDFObjectDomain::SplitTextShapeChains() { layout::SplitTextShapeChains(*this); }
int PDFObjectDomain::CountUnmappedRuns() const { return layout::CountUnmappedRuns(*this); }
void PDFObjectDomain::ScanUnmappedWords() { layout::ScanUnmappedWords(*this); }
void PDFObjectDomain::RecognizeUnmappedText() { layout::RecognizeUnmappedText(*this); }
void PDFObjectDomain::RemoveTextRuns() { layout::RemoveTextRuns(*this); }

// CountSubDomains asks this of its live sub-domains, and only when its caller wants the number of
// text columns, because the test reads every line.
bool PDFObjectDomain::IsTextColumn() const { return layout::IsTextColumn(*this); }
std::int32_t PDFObjectDomain::GetLastLineSize() const { return layout::GetLastLineSize(*this); }
void PDFObjectDomain::MergeBlocks() { layout::MergeBlocks(*this); }
int PDFObjectDomain::SplitIrregularBlocks() { return layout::SplitIrregularBlocks(*this); }
int PDFObjectDomain::SplitDropCaps() { return layout::SplitDropCaps(*this); }
void PDFObjectDomain::MarkMainColumn() { layout::MarkMainColumn(*this); }
int PDFObjectDomain::MergeIntoMainColumn() { return layout::MergeIntoMainColumn(*this); }
bool PDFObjectDomain::IsSingleLine() const { return layout::IsSingleLine(*this); }

void PDFObjectDomain::BuildFlowingLines(bool ownArea, bool build, const TwipsRect* area)
{
    // ownArea and build are both bool, so swapping them would compile unnoticed. A null area is
    // passed on as null.
    layout::BuildFlowingLines(*this, ownArea, build, area);
}
void PDFObjectDomain::CreateFlowingLines(const TwipsRect& area) { layout::CreateFlowingLines(*this, area); }
bool PDFObjectDomain::DropEmptyRuns() { return layout::DropEmptyRuns(*this); }
void PDFObjectDomain::FitToLastLine() { layout::FitToLastLine(*this); }

void PDFObjectDomain::BuildParagraphs(const TwipsRect& area, bool useAreaEdges)
{
    layout::BuildParagraphs(*this, area, useAreaEdges);
}

void PDFObjectDomain::GetAnchorBox(PDFObject* object)
{
    // The pass function takes a reference, so a null object must stop here; the call then does
    // nothing. The domain itself plays no part in the result.
    if (object != nullptr) {
        layout::GetAnchorBox(*object);
    }
}
void PDFObjectDomain::AnchorFloatingObjects(bool useSelf, bool book) { layout::AnchorFloatingObjects(*this, useSelf, book); }
void PDFObjectDomain::ComputeFramePadding() { layout::ComputeFramePadding(*this); }
// Unlike BuildParagraphs, this takes its area as a pointer and hands it on unchecked, null
// included.
void PDFObjectDomain::ComputeLineLayout(const TwipsRect* area) { layout::ComputeLineLayout(*this, area); }
void PDFObjectDomain::DetectDomainFill(const TwipsRect& cell) { layout::DetectDomainFill(*this, cell); }
