#include "engine/PDFDocument.h"

#include "engine/PageCopyFingerprint.h"
#include "engine/PageGeometry.h"
#include "layout/domains/ComputeLineLayout.h"
#include "layout/domains/LineLayoutMemo.h"
#include "layout/domains/Paragraphs.h"
#include "layout/domains/PDFObjectDomain.h"
#include "layout/tables/TableDetection.h"
#include "pdfmodel/fonts/PDFFontCollection.h"
#include "pdfmodel/objects/PDFTextRun.h"
#include "foundation/Log.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>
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

// Whether two page domains hold the same link areas.
bool HaveSameLinks(const PDFObjectDomain& a, const PDFObjectDomain& b)
{
    if (a.GetLinkCount() != b.GetLinkCount())
        return false;
    for (int i = 0; i < a.GetLinkCount(); ++i) {
        const tLink& x = *a.GetLink(i);
        const tLink& y = *b.GetLink(i);
        if (x.left != y.left || x.top != y.top || x.right != y.right || x.bottom != y.bottom ||
            x.target != y.target)  // one pool: equal targets are one pointer
            return false;
    }
    return true;
}

// Whether a live object of the domain, or of a domain in it, still carries a clip.
bool CarriesClip(const PDFObjectDomain& domain)
{
    for (int i = 0; i < domain.GetCount(); ++i) {
        const PDFObject* object = domain.GetObject(i);
        if (!IsLive(object))
            continue;
        if (object->GetClipContainer() != nullptr)
            return true;
        if (IsDomainKind(object) && CarriesClip(*static_cast<const PDFObjectDomain*>(object)))
            return true;
    }
    return false;
}

} // namespace

bool PDFDocument::AnalyzePage(int pageIndex, int& width, int& height, const PageMargins& defaults,
                              PageMargins& margins)
{
    return AnalyzePage(pageIndex, width, height, &defaults, &margins);
}

bool PDFDocument::AnalyzePage(int pageIndex, int& width, int& height)
{
    return AnalyzePage(pageIndex, width, height, nullptr, nullptr);
}

bool PDFDocument::AnalyzePage(int pageIndex, int& width, int& height, const PageMargins* defaults,
                              PageMargins* margins)
{
    if (defaults == nullptr || margins == nullptr) {
        defaults = nullptr;
        margins = nullptr;
    }
    m_pageDomain->SetDocument(this);
    width = kDefaultPageWidth;
    height = kDefaultPageHeight;

    // Reading; a page of mostly vertical text is read once more, turned upright.
    pdfl::ASFixedMatrix rotation = pdfl::kASFixedIdentity;
    if (!ReadPage(pageIndex, rotation, width, height))
        return false;
    if (options.autoRotate) {
        const DirectionCounts counts = CountRunDirections(*m_pageDomain);
        const int threshold = 3 * counts.total / 4;
        if (threshold >= 1 && (counts.topToBottom >= threshold || counts.bottomToTop >= threshold)) {
            const int turn = counts.topToBottom >= counts.bottomToTop ? 1 : -1;
            rotation = QuarterTurn(turn);
            if (!ReadPage(pageIndex, rotation, width, height))
                return false;
        }
    }

    PDFObjectDomain& page = *m_pageDomain;
    const TwipsRect pageRect{0, 0, width, height};
    const TwipsRect defaultRect = defaults != nullptr ? ToRect(*defaults) : TwipsRect{};
    TwipsRect marginRect = defaultRect;
    // The margins are taken again from the finished page below, and nothing reads them
    // before: the preparing passes need not walk the page for them.
    PrepareReadPage(width, height, defaultRect, nullptr, true);
    if (margins != nullptr)
        *margins = ToMargins(marginRect);
    // Without margins the page is only compacted where they would be taken.
    auto computeMargins = [&]() {
        if (margins == nullptr) {
            page.Compact();
            return;
        }
        page.ComputeMargins(pageRect, &marginRect, &defaultRect);
        *margins = ToMargins(marginRect);
    };

    // The one-column reading below starts from the page as it stands now. Most pages never
    // need it, and a copy would double the page's memory for the whole analysis: a page
    // that can be read again to the same objects is, only when the one-column reading is
    // asked for; any other page is copied here.
    const int kind = documentKind;
    std::unique_ptr<PDFObjectDomain> backup;
    std::unique_ptr<PDFObjectDomain> rootFields;  // the page's own fields, for a reading again
    std::uint64_t fingerprint = 0;
    if (kind != kDocumentText && kind != kDocumentExcel) {
        if (CanReadPageAgain()) {
            rootFields = page.CloneFields();
            fingerprint = PageCopyFingerprint(page);
        }
        if (!rootFields)
            backup = page.CloneDomain();
    }

    // Plain text is split into regions too: without the split, lines of side-by-side
    // columns that share a baseline are chained into one line across the gutter.
    page.SplitIntoRegions(width, height);
    page.UpdateParents();
    page.BreakForeignChains();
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
    if ((backup || rootFields) && (page.CountSubDomains(nullptr) < 2 || HasSideBySideColumns(page))) {
        backup.reset();
        rootFields.reset();
    }
    if (rootFields) {
        backup = ReadPageAgain(pageIndex, rotation, defaults != nullptr ? *defaults : PageMargins{}, *rootFields,
                               fingerprint);
        rootFields.reset();
        if (!backup)
            Log("[convert] page %d: the one-column reading was left out, the page did not read the same again",
                pageIndex + 1);
    }
    if (backup) {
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

    // Flowing lines, their layout and the paragraphs serve the outputs that flow the page's
    // text in its text area; without margins every line stays as the page has it. The page
    // root's own lines (outside every column) get no flowing lines: they are not written
    // as lines of the flow.
    if (margins != nullptr) {
        const TwipsRect area{margins->left, margins->top, width - margins->right, height - margins->bottom};
        page.BuildFlowingLines(false, false, &area);
        if (page.CountSubDomains(nullptr) >= 2 && kind != kDocumentExcel && page.MergeIntoMainColumn() > 0) {
            computeMargins();
            page.BuildFlowingLines(false, false, &area);
        }
        computeMargins();
    }
    page.ComputeFramePadding();
    if (margins != nullptr && kind != kDocumentHtml) {
        const TwipsRect textArea{margins->left, margins->top, width - margins->right, height - margins->bottom};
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

void PDFDocument::PrepareReadPage(int width, int height, const TwipsRect& defaultRect, TwipsRect* marginRect,
                                  bool countScan)
{
    PDFObjectDomain& page = *m_pageDomain;
    // Framed sub-domains of the reading (form fields) go to the end of the list.
    MoveFramedDomainsToEnd(page);
    page.Compact();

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
    page.ClipToPage(pageRect);
    // The margins walk the whole page; the page is compacted all the same.
    if (marginRect != nullptr)
        page.ComputeMargins(pageRect, marginRect, &defaultRect);
    else
        page.Compact();
    page.ChainAdjacentRuns(true);

    if (countScan) {
        bool grayImage = false;
        bool emptyPage = false;
        if (page.IsFullPageImage(&grayImage, &emptyPage)) {
            ++m_scan.fullPageImagePages;
            if (grayImage)
                ++m_scan.grayFullPageImagePages;
        } else if (emptyPage) {
            ++m_scan.emptyPages;
        }
    }

    page.ApplyLinks();
    layout::DetectTablesAndTextBoxes(page);
    if (removeHidden)
        page.RemoveInvisibleRectangles();
}

bool PDFDocument::CanReadPageAgain() const
{
    // Image records hold the ids the outputs name (a second reading would hand out new
    // ones). Clip application leaves no page object clipped; a page where it did would
    // point a second reading's objects at a second set of clips.
    return m_imageRecords.empty() && !CarriesClip(*m_pageDomain);
}

std::unique_ptr<PDFObjectDomain> PDFDocument::ReadPageAgain(int pageIndex, const pdfl::ASFixedMatrix& rotation,
                                                            const PageMargins& defaults,
                                                            const PDFObjectDomain& rootFields,
                                                            std::uint64_t fingerprint)
{
    // What the reading and the preparing passes change besides the page and its clips.
    const ConversionStatistics statistics = GetStatistics();
    const ScanCounters scan = m_scan;
    const int sequence = m_sequence;
    const int patternDraws = m_patternDraws;
    const int nextImageId = m_nextImageId;
    const double pageScale = m_pageScale;
    const pdfl::ASFixedMatrix pageMatrix = m_pageMatrix;
    const pdfl::ASFixedMatrix objectMatrix = m_objectMatrix;
    const pdfl::ASFixedRect walkPageBox = m_walkPageBox;
    const pdfl::PDPage currentPage = m_currentPage;
    ClipPageState clipState = std::move(m_clipState);
    m_clipState.Reset();
    // The passes after the split may have made pictures (drawn graphics) whose records
    // the analysed page points at; reading clears the page's records.
    std::vector<std::unique_ptr<PDF_IMAGE_DATA>> records = std::move(m_imageRecords);
    m_imageRecords.clear();

    // The reading goes into a page domain and a clip domain of its own.
    std::unique_ptr<PDFObjectDomain> clips;
    std::unique_ptr<PDFObjectDomain> fresh;
    try {
        clips = std::make_unique<PDFObjectDomain>();
        fresh = std::make_unique<PDFObjectDomain>();
    } catch (const std::bad_alloc&) {
        m_clipState = std::move(clipState);
        m_imageRecords = std::move(records);
        return nullptr;
    }
    fresh->SetDocument(this);
    clips->SetDocument(this);
    std::unique_ptr<PDFObjectDomain> analysed = std::exchange(m_pageDomain, std::move(fresh));
    std::unique_ptr<PDFObjectDomain> analysedClips = std::exchange(m_clipDomain, std::move(clips));

    int width = 0;
    int height = 0;
    bool same = ReadPage(pageIndex, rotation, width, height);
    if (same) {
        // The second reading's margins are not kept.
        PrepareReadPage(width, height, ToRect(defaults), nullptr, false);
        same = CanReadPageAgain() && m_nextImageId == nextImageId && width == analysed->GetPageWidth() &&
               height == analysed->GetPageHeight() && HaveSameLinks(*m_pageDomain, *analysed) &&
               PageCopyFingerprint(*m_pageDomain) == fingerprint;
        // The copy's objects already point at the targets the analysed page's links hold:
        // both readings take them from the document's pool.
    }

    fresh = std::exchange(m_pageDomain, std::move(analysed));
    clips = std::exchange(m_clipDomain, std::move(analysedClips));
    // A copy holds no clip and no link list of its own (both checked above); a reading that
    // came out otherwise goes with its clips and pictures.
    std::unique_ptr<PDFObjectDomain> copy = same ? fresh->TakeAsCopy(&rootFields) : nullptr;
    fresh.reset();
    clips.reset();
    ClearImageData();
    m_imageRecords = std::move(records);
    m_clipState = std::move(clipState);
    m_currentPage = currentPage;
    m_fonts->SetPage(currentPage);
    m_walkPageBox = walkPageBox;
    m_objectMatrix = objectMatrix;
    m_pageMatrix = pageMatrix;
    m_pageScale = pageScale;
    m_nextImageId = nextImageId;
    m_patternDraws = patternDraws;
    m_sequence = sequence;
    m_scan = scan;
    GetStatistics() = statistics;
    return copy;
}
