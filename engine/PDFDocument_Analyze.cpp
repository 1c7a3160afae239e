#include "engine/PDFDocument.h"

#include "engine/PageGeometry.h"
#include "layout/domains/ComputeLineLayout.h"
#include "layout/domains/LineLayoutMemo.h"
#include "layout/domains/Paragraphs.h"
#include "layout/domains/PDFObjectDomain.h"
#include "layout/tables/TableDetection.h"
#include "pdfmodel/objects/PDFTextRun.h"

#include <algorithm>
#include <vector>

namespace {

struct DirectionCounts {
    int total = 0;
    int topToBottom = 0;
    int bottomToTop = 0;
};

DirectionCounts CountRunDirections(const PDFObjectDomain& domain)
{
    DirectionCounts counts;
    for (int i = 0; i < domain.GetCount(); ++i) {
        const PDFObject* object = domain.GetObject(i);
        if (object == nullptr || object->IsDeleted() || object->GetType() != kPDFTextRun)
            continue;
        const auto* run = static_cast<const PDFTextRun*>(object);
        ++counts.total;
        if (run->direction == kTextTopToBottom)
            ++counts.topToBottom;
        else if (run->direction == kTextBottomToTop)
            ++counts.bottomToTop;
    }
    return counts;
}

// Text columns of the analysed page that stand side by side (sharing most of their
// height while apart across): the page is set in columns.
bool HasSideBySideColumns(const PDFObjectDomain& page)
{
    std::vector<TwipsRect> lines;
    for (int i = 0; i < page.GetCount(); ++i) {
        const PDFObject* object = page.GetObject(i);
        if (object == nullptr || object->IsDeleted() || object->GetType() != kPDFObjectDomain)
            continue;
        const auto* column = static_cast<const PDFObjectDomain*>(object);
        const TwipsRect& box = column->bounds;
        if (!column->IsTextColumn() || box.bottom <= box.top || box.right <= box.left)
            continue;
        lines.push_back(box);
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        for (std::size_t j = i + 1; j < lines.size(); ++j) {
            const TwipsRect& a = lines[i];
            const TwipsRect& b = lines[j];
            const std::int32_t shared = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
            const std::int32_t lower = std::min(a.bottom - a.top, b.bottom - b.top);
            const bool apart = a.right <= b.left || b.right <= a.left;
            if (apart && shared * 2 > lower)
                return true;
        }
    }
    return false;
}

void MoveFramedDomainsToEnd(PDFObjectDomain& page)
{
    const int count = page.GetCount();
    for (int i = 0; i < count; ++i) {
        const PDFObject* object = page.GetObject(i);
        if (object == nullptr || object->GetType() != kPDFObjectDomain
            || !static_cast<const PDFObjectDomain*>(object)->IsFramed())
            continue;
        if (!page.AddObject(page.ReleaseObject(i)))
            return;
    }
}

TwipsRect ToRect(const PageMargins& margins)
{
    return TwipsRect{margins.left, margins.top, margins.right, margins.bottom};
}

PageMargins ToMargins(const TwipsRect& rect)
{
    return PageMargins{rect.left, rect.top, rect.right, rect.bottom};
}

} // namespace

bool PDFDocument::AnalyzePage(int pageIndex, int& width, int& height, const PageMargins& defaults,
                              PageMargins& margins)
{
    m_pageDomain->SetDocument(this);
    width = kDefaultPageWidth;
    height = kDefaultPageHeight;

    // Reading; a page of mostly vertical text is read once more, turned upright.
    if (!ReadPage(pageIndex, pdfl::kASFixedIdentity, width, height))
        return false;
    if (options.autoRotate) {
        const DirectionCounts counts = CountRunDirections(*m_pageDomain);
        const int threshold = 3 * counts.total / 4;
        if (threshold >= 1 && (counts.topToBottom >= threshold || counts.bottomToTop >= threshold)) {
            const int turn = counts.topToBottom >= counts.bottomToTop ? 1 : -1;
            if (!ReadPage(pageIndex, QuarterTurn(turn), width, height))
                return false;
        }
    }
    // Framed sub-domains of the reading (form fields) go to the end of the list.
    MoveFramedDomainsToEnd(*m_pageDomain);
    m_pageDomain->Compact();

    PDFObjectDomain& page = *m_pageDomain;
    page.TransformObjects(&m_objectMatrix);
    m_clipDomain->TransformObjects(&m_objectMatrix);
    page.SetPageRoot(true, options.joinShapes);
    SimplifyClips();
    ApplyRegionSelection();
    NormalizeImage();
    ApplyClips();
    ResolveInvisibleText();

    const bool removeHidden = options.removeHidden && textMode != 2;
    page.RemoveDuplicateTextRuns();
    page.CombineAccents();
    page.RemoveOverlappingSpaces();
    page.SplitChainsAtWideGaps();
    page.CollapseBlankRuns();
    page.RemoveWideSpaces();
    if (removeHidden)
        page.RemoveHiddenObjects();
    if (options.mergeImageTiles)
        MergeImageTiles();

    const TwipsRect pageRect{0, 0, width, height};
    const TwipsRect defaultRect = ToRect(defaults);
    TwipsRect marginRect = defaultRect;
    auto computeMargins = [&]() {
        page.ComputeMargins(pageRect, &marginRect, &defaultRect);
        margins = ToMargins(marginRect);
    };
    page.ClipToPage(pageRect);
    computeMargins();
    page.ChainAdjacentRuns(true);

    bool grayImage = false;
    bool emptyPage = false;
    if (page.IsFullPageImage(&grayImage, &emptyPage)) {
        ++m_scan.fullPageImagePages;
        if (grayImage)
            ++m_scan.grayFullPageImagePages;
    } else if (emptyPage) {
        ++m_scan.emptyPages;
    }

    page.ApplyLinks();
    layout::DetectTablesAndTextBoxes(page);
    if (removeHidden)
        page.RemoveInvisibleRectangles();

    const int kind = documentKind;
    std::unique_ptr<PDFObjectDomain> backup;
    if (kind != kDocumentText && kind != kDocumentExcel)
        backup = page.CloneDomain();

    if (kind != kDocumentText)
        page.SplitIntoRegions(width, height);
    m_scan.regions += page.CountSubDomains(nullptr);
    page.UpdateParents();
    page.BreakForeignChains();
    if (kind != kDocumentText)
        page.WrapLinesInDomains();
    page.BuildTextLines(false);
    page.ChainShapes();
    if (RasterizeComplexGraphics(pageIndex, width, height))
        computeMargins();
    page.SortReadingOrder();
    if (kind != kDocumentText && kind != kDocumentHtml)
        page.ConvertUnderscoresToLines();
    page.RemoveBlankLines(false);
    page.SplitDropCaps();
    page.UpdateBounds(false);
    page.SplitIrregularBlocks();
    page.MergeBlocks();
    page.SplitTextShapeChains();
    if (kind != kDocumentExcel)
        page.MarkMainColumn();
    page.CollapseBlankRuns();
    page.TrimTrailingSpacing();
    page.UpdateBounds(true);
    page.ScanUnmappedWords();
    page.RecognizeUnmappedText();
    if (page.RemoveBlankLines(true)) {
        page.MergeBlocks();
        if (kind != kDocumentExcel)
            page.MarkMainColumn();
    }

    // A page the region split cut into several columns that still reads as one column
    // is better written as that one column. A page set in columns stays in its regions
    // whatever the one column would read like (its lines would run across them), so the
    // copy is freed unread then.
    if (backup && page.CountSubDomains(nullptr) >= 2 && HasSideBySideColumns(page))
        backup.reset();
    if (backup && page.CountSubDomains(nullptr) >= 2) {
        PDFObjectDomain& single = *backup;
        single.SetDocument(this);
        single.SetPageRoot(true, options.joinShapes);
        single.UpdateParents();
        single.BreakForeignChains();
        single.BuildTextLines(false);
        if (kind != kDocumentText && kind != kDocumentHtml)
            single.ConvertUnderscoresToLines();
        single.RemoveBlankLines(false);
        single.UpdateBounds(false);
        single.SplitTextShapeChains();
        single.SetMainColumn(true);
        single.CollapseBlankRuns();
        single.TrimTrailingSpacing();
        single.UpdateBounds(true);
        single.ScanUnmappedWords();
        single.RecognizeUnmappedText();
        single.RemoveBlankLines(true);
        if (single.IsTextColumn()) {
            page.Clear(false);
            single.MoveGraphicsTo(&page);
            single.SetPageRoot(false, options.joinShapes);
            if (!page.AddObject(std::move(backup)))
                return false;
            page.SetPageRoot(true, options.joinShapes);
            page.UpdateParents();
        }
    }
    backup.reset();

    if (kind != kDocumentText)
        page.TrimLeadingBlanks();
    page.SplitIrregularBlocks();
    page.TrimTrailingBlanks();
    page.RemoveEmptyShapes();
    page.Compact();
    computeMargins();

    const TwipsRect area{margins.left, margins.top, width - margins.right, height - margins.bottom};
    page.BuildFlowingLines(false, true, &area);
    if (page.CountSubDomains(nullptr) >= 2 && kind != kDocumentExcel && page.MergeIntoMainColumn() > 0) {
        computeMargins();
        page.BuildFlowingLines(false, true, &area);
    }
    computeMargins();
    page.ComputeFramePadding();
    if (kind != kDocumentHtml) {
        const TwipsRect textArea{margins.left, margins.top, width - margins.right, height - margins.bottom};
        // The paragraph pass reads the lines just as the line layout left them: what the
        // layout measured is kept for it.
        layout::LineLayoutMemo memo;
        layout::ComputeLineLayout(page, &textArea, &memo);
        layout::BuildParagraphs(page, textArea, false, &memo);
        if (kind == kDocumentDoc || kind == kDocumentRtf)
            layout::LeaveRoundingSlack(page);
    }
    if (kind == kDocumentDoc)
        page.AnchorFloatingObjects(false, false);
    else if (kind == kDocumentEpub || kind == kDocumentMobi)
        page.AnchorFloatingObjects(false, true);
    return true;
}
