#include "engine/PDFDocument.h"

#include "engine/HeapBuffers.h"
#include "engine/InstalledFontCatalogue.h"
#include "engine/PageGeometry.h"
#include "engine/PageRecording.h"
#include "engine/SystemFontList.h"
#include "engine/UserCancelError.h"
#include "foundation/CoreCount.h"
#include "foundation/Log.h"
#include "foundation/ProductVersion.h"
#include "foundation/TextConversions.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/fonts/PDFFontCollection.h"
#include "pdfmodel/objects/PDFGraphicState.h"
#include "platform/pdfl/PDPage.h"
#include "platform/pdfl/PdflError.h"
#include "writers/MSWordWriter.h"
#include "writers/epub/EpubWriter.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace {

// Default page margins of the writer formats, in twips.
constexpr int kMarginLeft = 1417;       // 2.5 cm
constexpr int kMarginLeftEbook = 2834;  // 5 cm: e-book readers add their own border
constexpr int kMarginTop = 1417;
constexpr int kMarginRight = 720;       // 1.27 cm
constexpr int kMarginRightWide = 1417;  // text mode 1
constexpr int kMarginBottom = 1417;

constexpr int kOcrWhenScanned = 0;
constexpr int kOcrAlways = 1;
constexpr int kWriterGrayImages = 0x10;

} // namespace

void PDFDocument::EnumerateSystemFonts()
{
    if (!m_systemFonts || m_systemFonts->empty())
        m_systemFonts = ProcessSystemFonts();
}

const std::vector<SystemFontRecord>& PDFDocument::GetSystemFonts() const
{
    static const std::vector<SystemFontRecord> none;
    return m_systemFonts ? *m_systemFonts : none;
}

bool PDFDocument::ExportRtf(const std::u16string& target, std::span<const PageRange> ranges)
{
    documentKind = kDocumentRtf;
    return ConvertWithWriter(*m_rtfWriter, target, ranges);
}

bool PDFDocument::ExportDoc(const std::u16string& target, std::span<const PageRange> ranges)
{
    documentKind = kDocumentDoc;
    return ConvertWithWriter(*m_docWriter, target, ranges);
}

bool PDFDocument::ExportExcel(const std::u16string& target, std::span<const PageRange> ranges)
{
    documentKind = kDocumentExcel;
    return ConvertWithWriter(*m_excelWriter, target, ranges);
}

bool PDFDocument::ExportEpub(const std::u16string& target, std::span<const PageRange> ranges)
{
    documentKind = kDocumentEpub;
    // The book's files are compressed on as many threads as pages are worked on.
    m_epubWriter->SetPackingThreads(
        m_pageWorkers > 0 ? m_pageWorkers : CoreCount());
    return ConvertWithWriter(*m_epubWriter, target, ranges);
}

bool PDFDocument::ExportMobi(const std::u16string& target, std::span<const PageRange> ranges)
{
    documentKind = kDocumentMobi;
    return ConvertWithWriter(*m_mobiWriter, target, ranges);
}

std::vector<int> PDFDocument::GetSelectedPages(std::span<const PageRange> ranges) const
{
    std::vector<int> pages;
    if (m_pageCount <= 0)
        return pages;
    std::vector<bool> selected(static_cast<size_t>(m_pageCount), false);
    for (const PageRange& range : ranges) {
        int first = std::max(range.first, 1);
        int last = range.second == 0 ? m_pageCount : std::min(range.second, m_pageCount);
        for (int page = first; page <= last; ++page)
            selected[static_cast<size_t>(page - 1)] = true;
    }
    for (int index = 0; index < m_pageCount; ++index)
        if (selected[static_cast<size_t>(index)])
            pages.push_back(index);
    return pages;
}

bool PDFDocument::ConvertWithWriter(MSWordWriter& writer, const std::u16string& target,
                                    std::span<const PageRange> ranges)
{
    if (!m_doc || m_pageCount <= 0)
        return false;
    const std::vector<int> pages = GetSelectedPages(ranges);
    m_writtenPages = pages;  // links to pages are numbered by their place in the output
    const int count = static_cast<int>(pages.size());
    if (count == 0)
        return false;
    if (!ReportProgress(0, count, false))
        return false;

    m_scan = {};
    m_losses = {};
    std::u16string creator(kProductName);
    creator += u" ";
    creator += Utf8ToUtf16(kProductVersion);
    if (ocrSetting == kOcrAlways) {
        // Every page goes through recognition; no writer of ours is used.
        return ConvertWithOcrPlugin(target, pages, (writerOptions & kWriterGrayImages) != 0, creator);
    }

    m_scan.pagesToConvert = count;
    if (!writer.Open(target, writerOptions))
        return false;
    KeepPageBuffersInHeap();
    // The conversion's first pages grow this thread's heap by several MB: filled in one
    // request rather than page by page, it took 4.6% off the processor time of the
    // command line's conversions of corpus-dev's prose, fonts, tables and forms (3.89 ->
    // 3.71 s; the peak of a one-page document grew by up to 1.6 MB). A heap that kept
    // those pages from an earlier conversion is filled again at little cost.
    constexpr std::size_t kConversionHeapPrefaulted = std::size_t(3) << 20;
    PrefaultThreadHeap(kConversionHeapPrefaulted);
    // Only Close publishes the document. Whatever ends the loop early (a stop, an
    // exception from any page) abandons it, so a file that stood at the target before
    // is still there, unchanged, and no partial document takes its place.
    try {
        bool written = false;
        try {
            written = WritePages(writer, pages, creator);
        } catch (const PageReplayMismatch&) {
            // A page written ahead would not come out as written directly: the document
            // is written again, one page after another, as it would have been.
            Log("[convert] %s is written again on one thread", Utf16ToUtf8(target).c_str());
            writer.Abandon();
            m_scan = {};
            m_losses = {};
            m_scan.pagesToConvert = count;
            if (!writer.Open(target, writerOptions))
                return false;
            const int workers = m_pageWorkers;
            m_pageWorkers = 1;
            try {
                written = WritePages(writer, pages, creator);
            } catch (...) {
                m_pageWorkers = workers;
                throw;
            }
            m_pageWorkers = workers;
        }
        if (!written) {
            writer.Abandon();
            return false;
        }
    } catch (const user_cancel_error&) {
        writer.Abandon();
        throw;
    } catch (const std::exception& error) {
        writer.Abandon();
        Log("[convert] conversion to %s abandoned: %s", Utf16ToUtf8(target).c_str(), error.what());
        return false;
    } catch (...) {
        writer.Abandon();
        Log("[convert] conversion to %s abandoned: unknown error", Utf16ToUtf8(target).c_str());
        return false;
    }
    // A writer that cannot finish its file has not converted anything: the task must
    // fail rather than report a broken or missing document as done.
    if (!writer.Close()) {
        Log("[convert] the writer could not complete %s", Utf16ToUtf8(target).c_str());
        return false;
    }
    if (ocrSetting == kOcrWhenScanned && (m_scan.analysedPages == 0 || IsScannedDocument()))
        ReplaceWithRecognisedText(target, pages, creator);
    for (const std::string& line : m_losses.Describe())
        Log("[convert] %s: %s", Utf16ToUtf8(target).c_str(), line.c_str());
    return true;
}

void PDFDocument::ReplaceWithRecognisedText(const std::u16string& target, const std::vector<int>& pages,
                                            const std::u16string& creator)
{
    const bool gray = IsGrayScannedDocument() || (writerOptions & kWriterGrayImages) != 0;
    // The recognised document is written beside the target and renamed onto it, so the
    // replacement is whole or not at all and never crosses file systems.
    const std::filesystem::path targetPath(Utf16ToUtf8(target));
    std::string hidden = ".";
    hidden += targetPath.filename().string();
    hidden += ".ocr-XXXXXX";
    std::string pattern = (targetPath.parent_path() / hidden).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        Log("[ocr] no temporary file beside %s", targetPath.string().c_str());
        return;
    }
    ::close(fd);
    const std::u16string temporary = Utf8ToUtf16(pattern);
    std::error_code error;
    int words = 0;
    // A recognition that found no word at all has nothing to add to the writer's document.
    if (ConvertWithOcrPlugin(temporary, pages, gray, creator, &words) && words > 0) {
        std::filesystem::rename(pattern, targetPath, error);
        if (!error) {
            // The pictures' text is in the output now.
            m_losses.pictureOnlyPages.clear();
            return;
        }
        Log("[ocr] the recognised document could not replace %s: %s", targetPath.string().c_str(),
            error.message().c_str());
    }
    std::filesystem::remove(pattern, error);
}

bool PDFDocument::WritePages(MSWordWriter& writer, const std::vector<int>& pages, const std::u16string& creator)
{
    // The installed fonts are what the writers name; both lists are read once per process.
    if (options.text) {
        (void)InstalledFontCatalogue();
        EnumerateSystemFonts();
    }
    if (m_title)
        writer.SetTitle(*m_title);
    if (m_subject)
        writer.SetSubject(*m_subject);
    if (m_author)
        writer.SetAuthor(*m_author);
    if (m_keywords)
        writer.SetKeywords(*m_keywords);
    writer.SetApplication(creator);

    const int count = static_cast<int>(pages.size());
    if (!ReportProgress(0, count, false))
        return false;

    const bool ebook = documentKind == kDocumentEpub || documentKind == kDocumentMobi;
    const PageMargins defaults{ebook ? kMarginLeftEbook : kMarginLeft, kMarginTop,
                               textMode == 1 ? kMarginRightWide : kMarginRight, kMarginBottom};
    const int workers = PageWorkersFor(count);
    if (m_pageWorkers == 0 && count > 1 && std::thread::hardware_concurrency() > 1) {
        // Every core: this thread writes the first page while the workers start, and a
        // document whose pages are slow (dense columns, ruled tables) gets more of them.
        return WritePagesInParallel(writer, pages, defaults, workers, true);
    }
    if (workers > 1)
        return WritePagesInParallel(writer, pages, defaults, workers, false);
    for (int i = 0; i < count; ++i) {
        const bool last = i == count - 1;
        WriteOnePage(writer, pages[static_cast<size_t>(i)], defaults, last);
        if (last)
            NoteWriterLimits(writer);
        // The last report comes before Close, so a stop that arrives with it still
        // leaves the target as it was.
        if (!ReportProgress(i + 1, count, false))
            return false;
    }
    return true;
}

void PDFDocument::NoteWriterLimits(MSWordWriter& writer)
{
    m_writerWithinLimits = writer.IsWithinLimits();
    m_losses.beyondWriterLimits = !m_writerWithinLimits && documentKind != kDocumentDoc;
}

void PDFDocument::WriteOnePage(MSWordWriter& writer, int pageIndex, const PageMargins& defaults, bool last)
{
    int width = kDefaultPageWidth;
    int height = kDefaultPageHeight;
    PageMargins margins = defaults;
    const int pictureOnlyBefore = m_scan.fullPageImagePages;
    const int emptyBefore = m_scan.emptyPages;
    const bool analysed = AnalyzePage(pageIndex, width, height, defaults, margins);
    if (analysed)
        ++m_scan.analysedPages;
    if (!analysed) {
        margins = defaults;
        m_losses.unreadablePages.push_back(pageIndex + 1);
        Log("[convert] page %d could not be read; it is written empty", pageIndex + 1);
    } else if (m_scan.fullPageImagePages > pictureOnlyBefore ||
               (m_scan.emptyPages > emptyBefore && PageHasPictures(pageIndex))) {
        // Its text, if any, is in the picture: only OCR could bring it over.
        m_losses.pictureOnlyPages.push_back(pageIndex + 1);
        Log("[convert] page %d is a picture only; its text is not recognised", pageIndex + 1);
    }
    if (width > 0 && height > 0) {
        writer.BeginPage(width, height, margins.left, margins.top, margins.right, margins.bottom);
        if (analysed) {
            // The regions of the finished page, for the scanned-document decision.
            m_scan.regions += m_pageDomain->CountSubDomains(nullptr);
            const TwipsRect area{margins.left, margins.top, width - margins.right, height - margins.bottom};
            EmitPage(writer, *m_pageDomain, false, false, area, false);
        }
        writer.EndPage(last);
    }
}

bool PDFDocument::ReadPage(int pageIndex, const pdfl::ASFixedMatrix& rotation, int& width, int& height)
{
    ResetPage();
    if (!m_doc || pageIndex < 0 || pageIndex >= m_pageCount)
        return false;
    pdfl::PDPage page;
    pdfl::PDEContent content;
    try {
        page = pdfl::PDDocAcquirePage(m_doc, pageIndex);
        m_currentPage = page;
        m_fonts->SetPage(page);
        const PageGeometry geometry =
            ComputePageGeometry(pdfl::PDPageGetCropBox(page), pdfl::PDPageGetFlippedMatrix(page), rotation);
        m_pageScale = geometry.scale;
        m_pageMatrix = geometry.fullMatrix;
        m_objectMatrix = geometry.objectMatrix;
        m_walkPageBox = geometry.box;
        width = geometry.width;
        height = geometry.height;
        const TwipsRect box{0, 0, width, height};
        m_pageDomain->SetPageBox(box, width, height, geometry.scale);
        m_clipDomain->SetPageBox(box, width, height, geometry.scale);

        content = pdfl::PDPageAcquirePDEContent(page);
        ReadContent(content, m_pageMatrix, pdfl::kASFixedOne, pdfl::kASFixedOne, nullptr, true, kBlendNormal);
        // The fields' default appearances name their fonts by these resource names.
        m_fonts->ClearResourceNames();
        RegisterAcroFormFonts(page);
        ReadAnnotations(page, m_pageMatrix, m_objectMatrix, width, height);
    } catch (const pdfl::PdflError& error) {
        Log("[convert] page %d cannot be read: %s", pageIndex + 1, error.what());
        pdfl::PDPageReleasePDEContent(content);
        pdfl::PDPageRelease(page);
        return false;
    }
    pdfl::PDPageReleasePDEContent(content);
    pdfl::PDPageRelease(page);
    return true;
}
