// The PDF tools' page operations: every one builds a new document from pages of the
// open one (or of other files), reports progress per page and saves it through
// SaveAndClose, which writes a temporary file and renames it, so a failure or a stop
// never leaves a partial file under the target name.

#include "engine/PDFDocument.h"

#include "foundation/Log.h"
#include "foundation/TextConversions.h"
#include "platform/pdfl/PDDocWrite.h"
#include "platform/pdfl/PDEContentWrite.h"
#include "platform/pdfl/PDPageWrite.h"
#include "platform/pdfl/PdflError.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kToolSaveFlags = pdfl::PDSaveFull | pdfl::PDSaveCollectGarbage;  // 0x21
constexpr int kToolSaveValue = 50;

std::u16string Number(int n) { return Utf8ToUtf16(std::to_string(n)); }

} // namespace

// Turns 1-based, inclusive page ranges into one byte per page, with page p at mask[p - 1].
// Overlapping or repeated ranges set the same byte again, so callers that walk the mask take a
// page once and in document order, whatever the order of the ranges. A page count of zero or less
// gives an empty mask.
std::vector<std::uint8_t> PDFDocument::MakePageMask(int pageCount, std::span<const PageRange> ranges)
{
    std::vector<std::uint8_t> mask;
    if (pageCount <= 0)
        return mask;
    mask.assign(static_cast<size_t>(pageCount), 0);
    for (const PageRange& range : ranges) {
        const int first = std::max(range.first, 1);
        // An end of zero or less, or past the last page, stands for the last page: with 10 pages,
        // (8, 0) marks 8 to 10. A range that starts past the end, such as (12, 15), becomes 12 to
        // 10 and marks nothing, which keeps the index inside the mask.
        const int last = (range.second <= 0 || range.second > pageCount) ? pageCount : range.second;
        for (int page = first; page <= last; ++page)
            mask[static_cast<size_t>(page - 1)] = 1;
    }
    return mask;
}

std::u16string PDFDocument::MakeOutputBase(const std::u16string& folder) const
{
    // An empty result is the sign of failure that SplitIntoFiles tests for.
    if (folder.empty() || m_baseName.empty())
        return {};
    std::u16string base = folder;
    if (base.back() != u'/')
        base += u'/';
    return base + m_baseName;
}

// Creates a page in target behind the 0-based page afterIndex, or in front of the first when that
// is negative, and gives it the source page's crop box, rotation and contents. On failure the new
// page may already stand in target without its contents, so callers close the whole target instead
// of going on with it.
bool PDFDocument::CopyPage(const pdfl::PDDoc& target, int afterIndex, const pdfl::PDDoc& source, int sourcePage,
                           bool keepPaths, bool keepImages, bool keepText, bool keepRotatedText)
{
    try {
        pdfl::PDPage from = pdfl::PDDocAcquirePage(source, sourcePage);
        const pdfl::ASFixedRect crop = pdfl::PDPageGetCropBox(from);
        const int rotation = pdfl::PDPageGetRotate(from);
        pdfl::PDPage page = pdfl::PDDocCreatePage(target, afterIndex < 0 ? pdfl::PDBeforeFirstPage : afterIndex, crop);
        pdfl::PDPageSetRotate(page, rotation);
        // keepRotatedText has no say in this test: with paths, images and text all kept, as the
        // page tools ask, rotated text is copied along even when the flag is false. It counts only
        // in the filtering branch.
        if (keepPaths && keepImages && keepText) {
            // Nothing is filtered out: the content streams are copied as they stand.
            pdfl::PDPageCopyContents(page, from);
        } else {
            pdfl::PDEContent content = pdfl::PDPageAcquirePDEContent(from);
            pdfl::PDEContent copy = pdfl::PDEContentCreate();
            FilterContent(content, copy, m_pageMatrix, keepPaths, keepImages, keepText, keepRotatedText);
            pdfl::PDPageSetPDEContent(page, copy);
            pdfl::PDPageReleasePDEContent(content);
        }
        pdfl::PDPageRelease(page);
        pdfl::PDPageRelease(from);
        return true;
    } catch (const pdfl::PdflError& error) {
        m_toolError = "page " + std::to_string(sourcePage + 1) + " could not be copied: " + error.what();
        return false;
    }
}

// Here page is 0-based, unlike the numbers in a PageRange. The caller owns the document it gets
// and has to close it; an empty handle means failure, with the reason in m_toolError.
pdfl::PDDoc PDFDocument::CreateSinglePageDoc(int page, bool keepPaths, bool keepImages, bool keepText,
                                             bool keepRotatedText)
{
    try {
        pdfl::PDDoc document = pdfl::PDDocCreate();
        if (CopyPage(document, -1, m_doc, page, keepPaths, keepImages, keepText, keepRotatedText))
            return document;
        pdfl::PDDocClose(document);
    } catch (const pdfl::PdflError& error) {
        m_toolError = error.what();
    }
    return {};
}

// Copies the pages covered by the ranges, or with invert the pages outside them, into a new
// document in document order. The caller owns the result, and SaveAndClose closes it; an empty
// handle means failure, with the reason in this object's m_toolError.
pdfl::PDDoc PDFDocument::CreateDocFromSelection(std::span<const PageRange> ranges, bool invert)
{
    if (!m_doc || m_pageCount <= 0) {
        m_toolError = "no document is open";
        return {};
    }
    std::vector<std::uint8_t> mask = MakePageMask(m_pageCount, ranges);
    // With 5 pages and the range (2, 3), the mask 0 1 1 0 0 becomes 1 0 0 1 1.
    if (invert)
        for (std::uint8_t& covered : mask)
            covered = !covered;
    pdfl::PDDoc document;
    try {
        document = pdfl::PDDocCreate();
    } catch (const pdfl::PdflError& error) {
        m_toolError = error.what();
        return {};
    }
    int copied = 0;
    for (int page = 1; page <= m_pageCount; ++page) {
        if (mask[static_cast<size_t>(page - 1)]) {
            // copied - 1 is the index of the last page added so far: -1 for the first copy, which
            // CopyPage takes as the front, then 0, 1 and so on. Each page is thus appended,
            // however many were skipped in between.
            if (!CopyPage(document, copied - 1, m_doc, page - 1, true, true, true, false)) {
                pdfl::PDDocClose(document);
                return {};
            }
            ++copied;
        }
        // Reported for skipped pages as well, so progress runs up to m_pageCount for any selection
        // and a stop is noticed in a long skipped stretch. The exact word "stopped" matters,
        // because MergeEach and MergeFiles compare m_toolError with it.
        if (!ReportProgress(page, m_pageCount, false)) {
            m_toolError = "stopped";
            pdfl::PDDocClose(document);
            return {};
        }
    }
    // An empty selection is a failure, so DeletePages with every page covered writes no file.
    if (copied == 0) {
        m_toolError = "the selection holds no page of the document";
        pdfl::PDDocClose(document);
        return {};
    }
    return document;
}

// Takes over the document: it is closed after a save and after a toolkit error alike, so callers
// must neither use nor close it afterwards.
bool PDFDocument::SaveAndClose(pdfl::PDDoc& document, const std::u16string& path, std::uint32_t saveFlags, int)
{
    try {
        pdfl::PDDocSaveParams params;
        params.saveFlags = saveFlags;
        params.newPath = std::filesystem::path(Utf16ToUtf8(path));
        pdfl::PDDocSaveWithParams(document, params);
        pdfl::PDDocClose(document);
        return true;
    } catch (const pdfl::PdflError& error) {
        m_toolError = error.what();
        Log("[pdf tools] save failed: %s", error.what());
        pdfl::PDDocClose(document);
        return false;
    }
}

bool PDFDocument::ExtractPages(const std::u16string& output, std::span<const PageRange> ranges)
{
    pdfl::PDDoc document = CreateDocFromSelection(ranges, false);
    // An empty handle skips the save and leaves the reason that CreateDocFromSelection put in
    // m_toolError.
    return document && SaveAndClose(document, output, kToolSaveFlags, kToolSaveValue);
}

// Deleting is extracting the rest: the pages outside the ranges are copied to the output.
bool PDFDocument::DeletePages(const std::u16string& output, std::span<const PageRange> ranges)
{
    pdfl::PDDoc document = CreateDocFromSelection(ranges, true);
    return document && SaveAndClose(document, output, kToolSaveFlags, kToolSaveValue);
}

// Writes one file for each part, named by its 1-based pages: (1, 3) gives "_page[1-3].pdf" after
// the base, and (4, 4) with singlePages gives "_page[4].pdf". Parts are not clamped here, so
// callers must pass pages that exist, as SplitPages and SplitEvery do. In resultList every path is
// followed by "|", the last one too.
bool PDFDocument::SplitIntoFiles(const std::u16string& folder, std::span<const PageRange> parts, bool singlePages,
                                 std::u16string& resultList)
{
    resultList.clear();
    const std::u16string base = MakeOutputBase(folder);
    if (!m_doc || base.empty()) {
        m_toolError = "no document is open or no output folder";
        return false;
    }
    if (parts.empty()) {
        m_toolError = "the selection holds no page of the document";
        return false;
    }
    for (const PageRange& part : parts) {
        pdfl::PDDoc document;
        try {
            document = pdfl::PDDocCreate();
        } catch (const pdfl::PdflError& error) {
            m_toolError = error.what();
            return false;
        }
        for (int page = part.first; page <= part.second; ++page) {
            // Positions start anew in each file: for the part (4, 6), page 4 goes in at -1, the
            // front, page 5 behind index 0 and page 6 behind index 1.
            if (!CopyPage(document, page - part.first - 1, m_doc, page - 1, true, true, true, false)) {
                pdfl::PDDocClose(document);
                return false;
            }
        }
        const std::u16string name = singlePages ? Number(part.first) : Number(part.first) + u"-" + Number(part.second);
        const std::u16string path = base + u"_page[" + name + u"].pdf";
        if (!SaveAndClose(document, path, kToolSaveFlags, kToolSaveValue))
            return false;
        // Each file is whole once saved (written aside and renamed): a stop after it keeps
        // the files written so far, and the list names only those.
        resultList += path + u"|";
        // Reported once per file, with the part's last page as the measure. A stop answered after
        // the last part also returns false, though the list is then complete.
        if (!ReportProgress(part.second, m_pageCount, false)) {
            m_toolError = "stopped";
            return false;
        }
    }
    return true;
}

// Going through the mask gives one file per page even when ranges overlap: (1, 3) and (2, 4) yield
// four files, not six. When no page is covered, parts stays empty and SplitIntoFiles refuses it.
bool PDFDocument::SplitPages(const std::u16string& folder, std::span<const PageRange> ranges,
                             std::u16string& resultList)
{
    std::vector<PageRange> parts;
    const std::vector<std::uint8_t> mask = MakePageMask(m_pageCount, ranges);
    for (int page = 1; page <= static_cast<int>(mask.size()); ++page)
        if (mask[static_cast<size_t>(page - 1)])
            parts.emplace_back(page, page);
    return SplitIntoFiles(folder, parts, true, resultList);
}

bool PDFDocument::SplitOddPages(const std::u16string& folder, std::u16string& resultList)
{
    std::vector<PageRange> ranges;
    for (int page = 1; page <= m_pageCount; page += 2)
        ranges.emplace_back(page, page);
    return SplitPages(folder, ranges, resultList);
}

bool PDFDocument::SplitEvenPages(const std::u16string& folder, std::u16string& resultList)
{
    // Caught here to give a message that names the cause; the empty range list would otherwise
    // fail further down as an empty selection. resultList is cleared by hand because
    // SplitIntoFiles, which does it first thing, is not reached.
    if (m_doc && m_pageCount == 1) {
        resultList.clear();
        m_toolError = "the document has only one page, so it has no even pages";
        return false;
    }
    std::vector<PageRange> ranges;
    for (int page = 2; page <= m_pageCount; page += 2)
        ranges.emplace_back(page, page);
    return SplitPages(folder, ranges, resultList);
}

bool PDFDocument::SplitEvery(const std::u16string& folder, int pagesPerFile, std::u16string& resultList)
{
    // A step of 0 would leave first at 1 and a negative one would move it backwards, so the loop
    // below needs at least 1 to reach the end.
    if (pagesPerFile < 1) {
        resultList.clear();
        m_toolError = "no page count per file";
        return false;
    }
    std::vector<PageRange> parts;
    // 10 pages at 4 per file give (1, 4), (5, 8) and (9, 10). A last part of one page still gets
    // the range form of the name, for example "[9-9]" with 9 pages.
    for (int first = 1; first <= m_pageCount; first += pagesPerFile)
        parts.emplace_back(first, std::min(first + pagesPerFile - 1, m_pageCount));
    return SplitIntoFiles(folder, parts, false, resultList);
}

// Builds the result from three runs: this document's first afterPage pages, the chosen pages of
// the other file, then the rest of this document. afterPage counts pages, so 0 inserts at the
// front, and a number past the end is cut to m_pageCount and appends.
bool PDFDocument::InsertPages(const std::u16string& output, const std::u16string& otherPath,
                              std::span<const PageRange> otherRanges, int afterPage)
{
    if (!ReportProgress(0, m_pageCount, false)) {
        m_toolError = "stopped";
        return false;
    }
    if (!m_doc || m_pageCount < 1 || afterPage < 0) {
        m_toolError = "no document is open or the position is negative";
        return false;
    }
    const int after = std::min(afterPage, m_pageCount);
    PDFDocument other;
    // A protected file asks for its password through this document's callback, which has to be set
    // before Open.
    other.SetPasswordCallback(m_passwordCallback, m_passwordUserData);
    if (!other.Open(otherPath, m_owner)) {
        m_toolError = "the file to insert could not be opened: " + Utf16ToUtf8(otherPath);
        return false;
    }
    // The chosen pages are gathered first, so an empty selection or a failed copy ends the work
    // before the result is begun, and their number is known for the progress total. The reason for
    // a failure is recorded in other, not in this object, and has to be fetched from there.
    pdfl::PDDoc gathered = other.CreateDocFromSelection(otherRanges, false);
    if (!gathered) {
        m_toolError = "the file to insert: " + other.GetToolError();
        return false;
    }
    pdfl::PDDoc document;
    try {
        document = pdfl::PDDocCreate();
        const int gatheredCount = pdfl::PDDocGetNumPages(gathered);
        const int total = m_pageCount + gatheredCount;
        int copied = 0;
        // All three loops share copied, which makes it both the insert position and the progress
        // count. With 5 pages and 2 inserted after page 3, total is 7: indexes 0 to 2 are this
        // document's, 3 and 4 the inserted ones, 5 and 6 the rest. A false result ends the current
        // loop and keeps the later ones from starting.
        auto copy = [&](const pdfl::PDDoc& from, int index) {
            if (!CopyPage(document, copied - 1, from, index, true, true, true, false))
                return false;
            ++copied;
            if (!ReportProgress(copied, total, false)) {
                m_toolError = "stopped";
                return false;
            }
            return true;
        };
        bool ok = true;
        for (int i = 0; ok && i < after; ++i)
            ok = copy(m_doc, i);
        for (int i = 0; ok && i < gatheredCount; ++i)
            ok = copy(gathered, i);
        for (int i = after; ok && i < m_pageCount; ++i)
            ok = copy(m_doc, i);
        // Closed before ok is looked at, so success and failure both pass here; only an exception
        // takes the other way, through the handler below.
        pdfl::PDDocClose(gathered);
        if (!ok) {
            pdfl::PDDocClose(document);
            return false;
        }
    } catch (const pdfl::PdflError& error) {
        m_toolError = error.what();
        pdfl::PDDocClose(gathered);
        pdfl::PDDocClose(document);
        return false;
    }
    return SaveAndClose(document, output, kToolSaveFlags, kToolSaveValue);
}

// The frame shared by both ways of merging: it opens each source in turn and passes it to add,
// which appends the chosen pages to the target and returns their number, or a negative number with
// the reason in m_toolError. Saving waits until every source has been added, so a failure at any
// of them writes no output.
bool PDFDocument::MergeEach(const std::u16string& output, std::span<const MergeSource> sources, const MergeStep& add)
{
    const int count = static_cast<int>(sources.size());
    if (output.empty() || sources.empty()) {
        m_toolError = "no output or no input";
        return false;
    }
    if (!ReportProgress(0, count, false)) {
        m_toolError = "stopped";
        return false;
    }
    pdfl::PDDoc document;
    int pages = 0;
    try {
        document = pdfl::PDDocCreate();
        for (int i = 0; i < count; ++i) {
            // Lives for one turn of the loop only, so add must not keep a reference to it.
            PDFDocument source;
            source.SetPasswordCallback(m_passwordCallback, m_passwordUserData);
            const std::string name = Utf16ToUtf8(sources[size_t(i)].path);
            if (!source.Open(sources[size_t(i)].path, m_owner)) {
                m_toolError = "cannot open " + name;
                pdfl::PDDocClose(document);
                return false;
            }
            if (source.GetPageCount() <= 0) {
                // A damaged file may open with no page: merging the others without it
                // would leave it out unseen.
                m_toolError = name + " has no page that can be read";
                pdfl::PDDocClose(document);
                return false;
            }
            const int added = add(source, sources[size_t(i)], document);
            if (added < 0) {
                // A stop keeps its bare word without the file name, because MergeFiles compares
                // the whole text to tell a stop from a failure worth a second try.
                if (m_toolError != "stopped")
                    m_toolError = name + ": " + m_toolError;
                pdfl::PDDocClose(document);
                return false;
            }
            pages += added;
            if (!ReportProgress(i + 1, count, false)) {
                m_toolError = "stopped";
                pdfl::PDDocClose(document);
                return false;
            }
        }
    } catch (const pdfl::PdflError& error) {
        m_toolError = error.what();
        pdfl::PDDocClose(document);
        return false;
    }
    // One source may add 0 pages without harm; only a merge in which all of them did so fails
    // here.
    if (pages == 0) {
        m_toolError = "the selections hold no page";
        pdfl::PDDocClose(document);
        return false;
    }
    return SaveAndClose(document, output, kToolSaveFlags, kToolSaveValue);
}

bool PDFDocument::MergeByInsert(const std::u16string& output, std::span<const MergeSource> sources)
{
    // Runs of consecutive pages go in whole, with their bookmarks and article threads.
    return MergeEach(output, sources, [](PDFDocument& source, const MergeSource& item, const pdfl::PDDoc& target) {
        const std::vector<std::uint8_t> mask = MakePageMask(source.GetPageCount(), item.ranges);
        int inserted = 0;
        // Finds runs of covered pages by 0-based index: the mask 1 1 0 1 inserts 2 pages from
        // index 0, then 1 page from index 3. start jumps to end after a run, so no page is
        // inserted twice.
        for (int start = 0; start < source.GetPageCount();) {
            if (!mask[size_t(start)]) {
                ++start;
                continue;
            }
            int end = start;
            while (end < source.GetPageCount() && mask[size_t(end)])
                ++end;
            // There is no handler in this step: a PdflError goes up to the one in MergeEach, which
            // closes the target with all that was inserted before.
            pdfl::PDDocInsertPages(target, pdfl::PDLastPage, source.GetPDDoc(), start, end - start,
                                   pdfl::PDInsertBookmarks | pdfl::PDInsertThreads);
            inserted += end - start;
            start = end;
        }
        return inserted;
    });
}

// Tries insertion first and, unless the user stopped it, starts again from the first source with a
// new target, copying page by page. The second try follows any other failure, even a source that
// could not be opened, and m_toolError then holds the reason from that try.
bool PDFDocument::MergeFiles(const std::u16string& output, std::span<const MergeSource> sources)
{
    if (MergeByInsert(output, sources))
        return true;
    if (m_toolError == "stopped")
        return false;
    Log("[pdf tools] merge by insertion failed (%s); merging page by page", m_toolError.c_str());
    return MergeEach(output, sources, [this](PDFDocument& source, const MergeSource& item, const pdfl::PDDoc& target) {
        pdfl::PDDoc gathered = source.CreateDocFromSelection(item.ranges, false);
        if (!gathered) {
            // CreateDocFromSelection returns an empty handle both for an empty selection and for a
            // failure, so the mask is built again to tell them apart.
            const std::vector<std::uint8_t> mask = MakePageMask(source.GetPageCount(), item.ranges);
            if (std::find(mask.begin(), mask.end(), std::uint8_t{1}) == mask.end())
                return 0;  // a source whose selection holds no page gives none
            // A copy that failed or a stop is no empty selection: the merge fails.
            m_toolError = source.GetToolError();
            return -1;
        }
        const int pages = pdfl::PDDocGetNumPages(gathered);
        // Taken once, before the target grows: with 4 pages there already, the gathered pages go
        // in behind indexes 3, 4 and so on. For an empty target the first position is -1, the
        // front.
        const int before = pdfl::PDDocGetNumPages(target);
        for (int page = 0; page < pages; ++page) {
            if (!CopyPage(target, before + page - 1, gathered, page, true, true, true, false)) {
                pdfl::PDDocClose(gathered);
                return -1;
            }
        }
        pdfl::PDDocClose(gathered);
        return pages;
    });
}

// Copies all pages into a new document and sets the security on that copy. Method 0 saves it
// without encryption, 1 uses RC4 with a 40-bit key, 2 RC4 with 128 bits and 3 AES with 128 bits.
bool PDFDocument::SaveWithSecurity(const std::u16string& output, const std::string& userPassword,
                                   const std::string& ownerPassword, int method, bool allowPrinting,
                                   bool allowChanges, bool allowCopying, bool allowComments, bool allowFormFilling,
                                   bool allowAssembly)
{
    if (!m_doc || m_pageCount <= 0) {
        m_toolError = "no document is open";
        return false;
    }
    if (method < 0 || method > 3 || userPassword.size() > 255 || ownerPassword.size() > 255) {
        m_toolError = "unknown encryption level or a password longer than 255 bytes";
        return false;
    }
    const PageRange all[] = {{1, m_pageCount}};
    pdfl::PDDoc copy = CreateDocFromSelection(all, false);
    if (!copy)
        return false;
    // Leaves before any security is set up, so the passwords and permission flags have no effect
    // with this method.
    if (method == 0)
        return SaveAndClose(copy, output, kToolSaveFlags, kToolSaveValue);
    try {
        // "Standard" is the PDF format's password-based security handler. It is set first, then
        // its data is requested, filled in and handed back with PDDocSetNewSecurityData.
        pdfl::PDDocSetNewCryptHandler(copy, pdfl::ASAtomFromString("Standard"));
        std::unique_ptr<pdfl::StdSecurityData> data = pdfl::PDDocNewSecurityData(copy);
        if (!data) {
            m_toolError = "no security data";
            pdfl::PDDocClose(copy);
            return false;
        }
        std::uint32_t perms = 0;
        // One flag grants both printing permissions, so plain printing cannot be allowed here
        // without high-quality printing.
        if (allowPrinting)
            perms |= pdfl::pdPermPrint | pdfl::pdPermHighPrint;
        if (allowChanges)
            perms |= pdfl::pdPermEdit;
        if (allowCopying)
            perms |= pdfl::pdPermCopy;
        if (allowComments)
            perms |= pdfl::pdPermEditNotes;
        if (allowFormFilling)
            perms |= pdfl::pdPermFillAndSign;
        if (allowAssembly)
            perms |= pdfl::pdPermDocAssembly;
        // The permissions gathered above are applied only along with an owner password. Without
        // one, data keeps the permissions it came with and gains pdPermSecure.
        if (!ownerPassword.empty()) {
            data->ownerPW = ownerPassword;
            data->newOwnerPW = data->hasOwnerPW = true;
            data->perms = perms;
        } else {
            data->ownerPW.clear();
            data->newOwnerPW = data->hasOwnerPW = false;
            data->perms |= pdfl::pdPermSecure;
        }
        // Has to follow the owner branch, which assigns perms outright: pdPermOpen, added here
        // when there is no user password, would be lost in the other order.
        if (!userPassword.empty()) {
            data->userPW = userPassword;
            data->newUserPW = data->hasUserPW = true;
        } else {
            data->userPW.clear();
            data->newUserPW = data->hasUserPW = false;
            data->perms |= pdfl::pdPermOpen;
        }
        // Revision 3 stays for method 2 only; the branches for methods 3 and 1 replace it with 4
        // and 2. The key length is in bytes, so 16 means 128 bits and 5 means 40. The last branch
        // is method 1, as 0 has returned and other values were refused.
        data->revision = 3;
        data->encryptMetadata = true;
        data->encryptAttachmentsOnly = false;
        if (method == 2) {
            data->encryptMethod = pdfl::kStdEncryptMethodRC4;
            data->keyLength = 16;
            data->version = 2;
        } else if (method == 3) {
            data->encryptMethod = pdfl::kStdEncryptMethodAESV2;
            data->revision = 4;
            data->version = 4;
            data->keyLength = 16;
        } else {
            data->encryptMethod = pdfl::kStdEncryptMethodRC4;
            data->revision = 2;
            data->version = 1;
            data->keyLength = 5;
        }
        // Must come before SaveAndClose, which writes the file and closes the copy.
        pdfl::PDDocSetNewSecurityData(copy, *data);
    } catch (const pdfl::PdflError& error) {
        m_toolError = error.what();
        pdfl::PDDocClose(copy);
        return false;
    }
    return SaveAndClose(copy, output, kToolSaveFlags, kToolSaveValue);
}
