/*
 * Opens one PDF, applies the worker count and page region, and branches to the routine for the
 * output format; those here set the document's options before starting its export. Password and
 * progress callbacks are attached first, so they are in place during the open. The page selection
 * is parsed from the range text on first need and then kept, serving both exports that take ranges
 * and callers that ask page by page. A failed open throws at once, while a failed export here goes
 * through Fail, which tells a user's stop from an error.
 */
#include "engine/DatalogicsPdfConverter.h"

#include "engine/GlyphDatabaseOnce.h"
#include "engine/PDFDocumentEx.h"
#include "engine/PageProgressCallbackClass.h"
#include "engine/PasswordCallbackClass.h"
#include "engine/PasswordMemory.h"
#include "engine/StopFlag.h"
#include "engine/UserCancelError.h"
#include "foundation/Log.h"
#include "foundation/ResourceStrings.h"
#include "foundation/TextConversions.h"
#include "platform/ui/MessageBox.h"

#include <mutex>
#include <stdexcept>

namespace {

constexpr int kIdsCouldNotOpen = 18;    // "Could not open file %1"
constexpr int kIdsCouldNotConvert = 19; // "Could not convert file %1"

constexpr int kRtfOptionSimpleText = 3;
constexpr int kRtfOptionNoImages = 2;

constexpr char16_t kVertexWarning[] =
    u"This PDF contains more than 9216 vertices which could make Word 97-2003 freeze.\n"
    u"Please consider converting to RTF instead of DOC.\n\n"
    u"RTF is a file format similar to DOC, supported by all versions of Word.";

// Without a range text every page is converted: one pair up to the last page.
const PageRangeList::Range kAllPages{1, 0};

// Guards the handler slot below. Both are function-local statics, built on first use, so a handler
// can be installed even during static initialisation.
std::mutex& BookDetailsLock()
{
    static std::mutex lock;
    return lock;
}

DatalogicsPdfConverter::BookDetailsHandler& BookDetailsSlot()
{
    static DatalogicsPdfConverter::BookDetailsHandler handler;
    return handler;
}

// The switches of the layout-faithful exports (XLS, EPUB, MOBI): everything read,
// hidden objects removed.
PDFDocumentOptions FullOptions()
{
    PDFDocumentOptions options;
    options.removeHidden = true;
    return options;
}

// Detaches the progress callback from the document when the conversion leaves,
// whichever way it leaves.
class ProgressScope {
public:
    ProgressScope(PDFDocumentEx& document, PageProgressCallbackClass& callback) : m_document(document)
    {
        m_document.SetPageProgressCallback(PageProgressCallback, &callback);
    }
    ~ProgressScope() { m_document.SetPageProgressCallback(nullptr, nullptr); }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

private:
    PDFDocumentEx& m_document;
};

} // namespace

DatalogicsPdfConverter::DatalogicsPdfConverter(std::u16string inputPath, std::u16string outputPath,
                                               const ConversionSettings& settings, Receiver* receiver,
                                               std::u16string rangeText)
    : PdfConverter(std::move(inputPath), std::move(outputPath), settings, receiver),
      m_document(std::make_unique<PDFDocumentEx>()), m_rangeText(std::move(rangeText))
{
}

// Defined here because unique_ptr needs the complete PDFDocumentEx to delete it, and the header
// just declares that class.
DatalogicsPdfConverter::~DatalogicsPdfConverter() = default;

std::vector<std::string> DatalogicsPdfConverter::GetLosses() const
{
    return m_document ? m_document->GetLosses().Describe() : std::vector<std::string>{};
}

void DatalogicsPdfConverter::SetBookDetailsHandler(BookDetailsHandler handler)
{
    std::lock_guard guard(BookDetailsLock());
    BookDetailsSlot() = std::move(handler);
}

void DatalogicsPdfConverter::Convert()
{
    Log("Converting with Datalogics");
    LoadGlyphDatabaseOnce();
    m_document->SetPasswordCallback(ConvertPasswordCallback, GetReceiver());
    // Must be declared before the scope: the document is given its raw address, and reverse
    // destruction detaches it before the object dies.
    PageProgressCallbackClass progress(GetReceiver(), m_inputPath);
    ProgressScope progressScope(*m_document, progress);

    if (!m_document->Open(m_inputPath, nullptr)) {
        DropPendingPassword(m_inputPath);
        throw std::runtime_error(Utf16ToUtf8(FormatResString(kIdsCouldNotOpen, m_inputPath)));
    }
    // The pending password is committed just after a successful open and dropped after a failed
    // one, so a wrong entry is not committed.
    CommitPendingPassword(m_inputPath);
    m_document->SetPageWorkers(m_settings.m_pageWorkers);
    if (const std::optional<PageRegion>& region = m_settings.m_pageRegion) {
        // The region is held in points and passed on as 16.16 fixed point: 72 points become 72 *
        // 65536 = 4718592.
        m_document->SetPageRegion(true, {pdfl::ASFloatToFixed(region->x0), pdfl::ASFloatToFixed(region->y0)},
                                  {pdfl::ASFloatToFixed(region->x1), pdfl::ASFloatToFixed(region->y1)});
    }

    switch (m_settings.m_outputFormat) {
    case OF_DOC:
    case OF_RTF:
    case OF_XLS: ConvertWriterFormat(); break;
    case OF_EPUB:
    case OF_MOBI: ConvertEbook(); break;
    case OF_HTML: ConvertHtml(); break;
    case OF_TXT: ConvertText(); break;
    case OF_JPEG:
    case OF_TIFF: ConvertImages(); break;
    case OF_PPT: ConvertPpt(); break;
    default: Fail();
    }
}

void DatalogicsPdfConverter::ConvertWriterFormat()
{
    const int format = m_settings.m_outputFormat;
    if (format == OF_XLS) {
        const ExcelOptions& excel = m_settings.m_excel;
        // Value 1 of exportSheet, one sheet per page, adds no bit below; it is what remains when
        // neither sheet bit is set.
        int bits = excel.lineUpTables == 1 ? kWriterExcelInsertColumns : kWriterExcelColumnWidths;
        if (excel.exportSheet == 0)
            bits |= kWriterExcelSheetPerTable;
        else if (excel.exportSheet == 2)
            bits |= kWriterExcelOneSheet;
        if (excel.keepContent == 0)
            bits |= kWriterExcelTablesOnly;
        if (excel.keepImages == 0)
            bits |= kWriterNoImages;
        m_document->SetOptions(FullOptions(), 0, excel.performOcr, bits);
        if (!m_document->ExportExcel(m_outputPath, GetRanges()))
            Fail();
        return;
    }

    const RtfOptions& rtf = m_settings.m_rtf;
    if (rtf.exportOption == kRtfOptionSimpleText) {
        // "Simple text" writes the plain text under the chosen name.
        ConvertText();
        return;
    }
    const DocumentKind kind = format == OF_DOC ? kDocumentDoc : kDocumentRtf;
    m_document->SetTextOptions(0, rtf.exportOption == kRtfOptionNoImages, rtf.autoRotate != 0, rtf.performOcr, 0);
    bool exported = kind == kDocumentDoc ? m_document->ExportDoc(m_outputPath, GetRanges())
                                   : m_document->ExportRtf(m_outputPath, GetRanges());
    if (!exported)
        Fail();
    // The document is already written at this point, so the warning is advice and the task still
    // succeeds.
    if (kind == kDocumentDoc && !m_document->GetWriterResult())
        ui::MessageBox(kVertexWarning, {}, ui::MB_OK);
}

void DatalogicsPdfConverter::ConvertEbook()
{
    const bool mobi = m_settings.m_outputFormat == OF_MOBI;
    EbookOptions& block = mobi ? m_settings.m_mobi : m_settings.m_epub;

    BookDetailsHandler askDetails;
    {
        // The handler is copied out and called after the lock is released, so a modal dialog does
        // not block a thread that installs another handler.
        std::lock_guard guard(BookDetailsLock());
        askDetails = BookDetailsSlot();
    }
    // The pointer is tested before the load because it is null by default. When no dialog runs,
    // the block's stored author and title are not passed to the document here.
    if (block.showBookDetails && block.showBookDetails->load() && askDetails) {
        // The document's own values, where present, replace the stored ones before the dialog
        // opens. If it answers false they stay in the block, the document is left as it was, and
        // the export still goes ahead.
        if (m_document->GetAuthor())
            block.author = *m_document->GetAuthor();
        if (m_document->GetTitle())
            block.title = *m_document->GetTitle();
        BookDetails details;
        if (askDetails(block, m_inputPath, details)) {
            m_document->SetAuthor(block.author);
            m_document->SetTitle(block.title);
            // The crop corners arrive in 16.16 already, so they need no conversion, unlike the
            // region in Convert.
            if (details.hasCrop)
                m_document->SetPageRegion(true, {details.cropLeft, details.cropTop},
                                          {details.cropRight, details.cropBottom});
        }
    }

    int bits = 0;
    if (block.keepHyperlinks == 0)
        bits |= kWriterEbookNoHyperlinks;
    if (block.keepFormatting == 0)
        bits |= kWriterEbookNoFormatting;
    // Colour value 0 sets neither bit and leaves images in colour.
    if (block.color == 1)
        bits |= kWriterEbookGrayImages;
    else if (block.color == 2)
        bits |= kWriterNoImages;
    m_document->SetOptions(FullOptions(), 0, block.ocr, bits);
    bool exported = mobi ? m_document->ExportMobi(m_outputPath, GetRanges())
                         : m_document->ExportEpub(m_outputPath, GetRanges());
    if (!exported)
        Fail();
}

void DatalogicsPdfConverter::ConvertText()
{
    m_document->SetTextOptions(2, true, true, 0, 0);
    if (!m_document->ExportText(m_outputPath, GetRanges()))
        Fail();
}

void DatalogicsPdfConverter::ConvertHtml()
{
    const HtmlOptions& html = m_settings.m_html;
    m_document->SetTextOptions(0, false, html.autoRotate != 0, 0, 0);
    if (!m_document->ExportHtml(m_outputPath, GetRanges(), html.exportOption == 1, html.bkImage != 0))
        Fail();
}

void DatalogicsPdfConverter::Fail()
{
    // The exports answer false for a stop as well as for an error, so the flag decides. An error
    // that coincides with a stop request counts as the stop.
    if (GetStopFlag().load())
        throw user_cancel_error();
    throw std::runtime_error(Utf16ToUtf8(FormatResString(kIdsCouldNotConvert, m_inputPath)));
}

void DatalogicsPdfConverter::EnsureRangeList()
{
    if (m_rangeList)
        return;
    // Filled before parsing, so an invalid text is parsed and logged once; later calls find the
    // list and select nothing.
    m_rangeList.emplace();
    if (!m_rangeList->Parse(m_rangeText))
        Log("[convert] page range is invalid, no page selected");
}

void DatalogicsPdfConverter::BuildPageList()
{
    if (m_pages)
        return;
    EnsureRangeList();
    m_pages.emplace();
    // Walking the document's pages in order sorts the selection and removes duplicates: a text
    // selecting 5, then 2 to 3, then 3 again gives 2, 3, 5. The document must be open by now,
    // since its page count bounds the walk and the result is kept.
    for (int page = 1; page <= m_document->GetPageCount(); ++page)
        if (m_rangeList->Contains(page))
            m_pages->push_back(page);
}

int DatalogicsPdfConverter::GetRangeCount()
{
    // Counts pairs, not pages: without a range text it is 1 even for a document of 200 pages.
    return static_cast<int>(GetRanges().size());
}

std::span<const PageRangeList::Range> DatalogicsPdfConverter::GetRanges()
{
    // The constant has static storage, so the returned span stays valid after the call.
    if (m_rangeText.empty())
        return {&kAllPages, 1};
    EnsureRangeList();
    return m_rangeList->GetRanges();
}

int DatalogicsPdfConverter::GetPageCount()
{
    if (m_rangeText.empty())
        return m_document->GetPageCount();
    BuildPageList();
    return static_cast<int>(m_pages->size());
}

int DatalogicsPdfConverter::GetPageNumber(int i)
{
    // Without a range text the index is the page number and is not checked, so callers must stay
    // within 1 to GetPageCount.
    if (m_rangeText.empty())
        return i;
    BuildPageList();
    // With pages 2, 3, 5 selected, i = 2 gives page 3, while i = 0 or i = 4 gives 0, which is no
    // valid page number.
    if (i < 1 || i > static_cast<int>(m_pages->size()))
        return 0;
    return (*m_pages)[static_cast<size_t>(i - 1)];
}
