/*
 * Runs one PDF tool job from a filled request to a single done notice. StartPdfToolsThread gives
 * the task to a worker, whose Run checks the output path against the inputs and lets RunTool open
 * the source and dispatch on the tool. Failures come back as a false result with m_errorText, and
 * exceptions are turned into the same form. The stop flag is polled by the progress callback and
 * between the ranges of a split.
 */
#include "engine/PdfToolsTask.h"

#include "engine/PDFDocument.h"
#include "engine/PageRangeList.h"
#include "engine/PasswordCallbackClass.h"
#include "engine/PasswordMemory.h"
#include "engine/PdfLibrarySession.h"
#include "engine/Receiver.h"
#include "engine/StopFlag.h"
#include "foundation/CrashReportWriter.h"
#include "foundation/Log.h"
#include "foundation/TextConversions.h"
#include "engine/GlyphDatabaseOnce.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace {

using PageRange = PDFDocument::PageRange;

// userData is the `this` that RunTool registers, so the cast restores the same pointer type. The
// result turns false once the stop flag is set, with or without a receiver.
bool ToolProgress(void* userData, int page, int total, bool ocr)
{
    auto* task = static_cast<PdfToolsTask*>(userData);
    if (Receiver* receiver = task->GetReceiver())
        receiver->SetProgress(page, total, ocr);
    return !GetStopFlag().load();
}

std::vector<PageRange> Ranges(std::u16string_view text)
{
    PageRangeList list;
    // Text that does not parse selects no page, rather than all of them.
    if (!list.Parse(text))
        return {};
    return list.GetRanges();
}

std::filesystem::path PathOf(const std::u16string& path) { return std::filesystem::path(Utf16ToUtf8(path)); }

bool SameFile(const std::u16string& a, const std::u16string& b)
{
    // An unset path matches nothing, not even another unset path.
    if (a.empty() || b.empty())
        return false;
    std::error_code error;
    // Compares the files themselves, so two names linked to one file match. It cannot do that when
    // neither file exists; the spelling is compared below instead.
    if (std::filesystem::equivalent(PathOf(a), PathOf(b), error))
        return true;
    return std::filesystem::weakly_canonical(PathOf(a), error) == std::filesystem::weakly_canonical(PathOf(b), error);
}

void WipeBytes(std::string& s)
{
    // Writing through a volatile pointer keeps the compiler from dropping the zeroing as dead
    // stores. It must come before clear(), which sets the size the loop runs on to 0.
    volatile char* p = s.data();
    for (size_t i = 0; i < s.size(); ++i)
        p[i] = 0;
    s.clear();
}

} // namespace

PdfToolsRequest::~PdfToolsRequest()
{
    WipeSecret(openPassword);
    WipeSecret(permissionsPassword);
}

// PdfToolsRequest declares its copy operations and destructor and so has no move constructor:
// std::move copies here, and the parameter's destructor wipes its own passwords.
PdfToolsTask::PdfToolsTask(Receiver* receiver, PdfToolsRequest request)
    : Sender(receiver), m_request(std::move(request))
{
}

// Run asks this before any document is opened. Split is exempt because it does not use outputPath;
// insert and merge have further inputs to compare besides sourcePath.
bool PdfToolsTask::OutputIsAnInput() const
{
    const PdfToolsRequest& r = m_request;
    if (r.tool == PdfTool::Split)
        return false;
    if (SameFile(r.outputPath, r.sourcePath))
        return true;
    if (r.tool == PdfTool::Insert && SameFile(r.outputPath, r.insertFromPath))
        return true;
    if (r.tool == PdfTool::Merge)
        for (const auto& input : r.mergeInputs)
            if (SameFile(r.outputPath, input.path))
                return true;
    return false;
}

void PdfToolsTask::Run()
{
    m_success = false;
    m_resultList.clear();
    try {
        // Inside the try, so an exception while the library or the glyph database starts is
        // reported like a failed tool.
        PdfLibrarySession session;
        LoadGlyphDatabaseOnce();
        if (OutputIsAnInput()) {
            m_errorText = "the output file is one of the input files";
        } else {
            m_success = RunTool();
        }
    } catch (const std::exception& error) {
        m_errorText = error.what();
        m_success = false;
    } catch (...) {
        m_errorText = "unexpected error";
        m_success = false;
    }
    // A stopped split keeps the files it finished (each is written aside and renamed
    // whole); the result list names them.
    if (!m_success && GetStopFlag().load() && m_errorText.empty())
        m_errorText = "stopped";
    Log("[pdf tools] tool %d %s%s%s", static_cast<int>(m_request.tool), m_success ? "done" : "failed",
        m_errorText.empty() ? "" : ": ", m_errorText.c_str());
    // Outside the try block, so success, failure and stop all arrive here with m_success already
    // final.
    if (Receiver* receiver = GetReceiver())
        receiver->OnPdfToolsDone(this);
}

bool PdfToolsTask::RunTool()
{
    const PdfToolsRequest& r = m_request;
    PDFDocument document;
    // Both callbacks are set before any open, since opening an encrypted file may need to ask for
    // its password.
    document.SetPasswordCallback(ConvertPasswordCallback, GetReceiver());
    document.SetProgressCallback(ToolProgress, this);
    auto open = [&](const std::u16string& path) {
        if (document.Open(path)) {
            // A pending password is committed only after the document opened with it; a failed
            // open drops it.
            CommitPendingPassword(path);
            return true;
        }
        DropPendingPassword(path);
        m_errorText = "cannot open " + Utf16ToUtf8(path) + " (missing, damaged, or the password is wrong)";
        return false;
    };
    auto selects = [&](std::span<const PageRange> ranges) {
        const std::vector<std::uint8_t> mask = PDFDocument::MakePageMask(document.GetPageCount(), ranges);
        for (std::uint8_t covered : mask)
            if (covered)
                return true;
        m_errorText = "the page selection holds no page of the document";
        return false;
    };
    // Keeps a more specific error set earlier and takes the document's own text only when there is
    // none.
    auto result = [&](bool ok) {
        if (!ok && m_errorText.empty())
            m_errorText = document.GetToolError();
        return ok;
    };

    switch (r.tool) {
    case PdfTool::RemovePages: {
        const std::vector<PageRange> ranges = Ranges(r.pagesText);
        // Pages that select nothing remove nothing: every page is saved.
        if (!open(r.sourcePath))
            return false;
        return result(document.DeletePages(r.outputPath, ranges));
    }
    case PdfTool::Extract: {
        const std::vector<PageRange> ranges =
            r.extractMode == 0 ? std::vector<PageRange>{{r.from, r.to}} : Ranges(r.pagesText);
        if (!open(r.sourcePath))
            return false;
        return result(document.ExtractPages(r.outputPath, ranges));
    }
    case PdfTool::Insert: {
        if (!open(r.sourcePath))
            return false;
        // The pair {1, 0} stands for all pages: an end of 0 means no upper limit.
        const std::vector<PageRange> ranges =
            r.insertPagesChoice == 0 ? std::vector<PageRange>{{1, 0}} : std::vector<PageRange>{{r.from, r.to}};
        // The position counts the pages that stay in front: with 10 pages, choice 0 gives 0,
        // choice 1 gives 10, and choice 2 with afterPage 4 inserts between pages 4 and 5. The page
        // count needs the document open.
        const int position = r.insertPosition == 0 ? 0 : r.insertPosition == 1 ? document.GetPageCount() : r.afterPage;
        return result(document.InsertPages(r.outputPath, r.insertFromPath, ranges, position));
    }
    case PdfTool::Split: {
        std::u16string folder = r.destinationFolder;
        if (r.sameAsSourceFolder) {
            const std::filesystem::path parent = PathOf(r.sourcePath).parent_path();
            // A bare name such as "report.pdf" has an empty parent, which becomes the current
            // directory.
            folder = Utf8ToUtf16(parent.empty() ? std::string(".") : parent.string());
        }
        if (!open(r.sourcePath))
            return false;
        switch (r.splitMode) {
        case 0: {
            const std::vector<PageRange> ranges = Ranges(r.pagesText);
            if (!selects(ranges))
                return false;
            std::u16string stem = r.sourcePath;
            const std::filesystem::path source = PathOf(r.sourcePath);
            // The extension is measured in UTF-16 units to match stem: "/a/report.pdf" has 13,
            // less 4 for ".pdf", leaving "/a/report". Range 2 to 5 then goes to "/a/report
            // 2-5.pdf".
            if (source.has_extension())
                stem.resize(stem.size() - Utf8ToUtf16(source.extension().string()).size());
            bool ok = true;
            for (const PageRange& range : ranges) {
                const std::u16string path = stem + u" " + Utf8ToUtf16(std::to_string(range.first)) + u"-" +
                                            Utf8ToUtf16(std::to_string(range.second)) + u".pdf";
                const PageRange one[] = {range};
                if (document.ExtractPages(path, one)) {
                    m_resultList += path + u"|";
                } else {
                    // One failed range makes the whole split fail, yet the remaining ranges are
                    // still tried unless a stop was asked for.
                    ok = false;
                    if (GetStopFlag().load())
                        break;
                }
            }
            return result(ok);
        }
        case 1: return result(document.SplitEvery(folder, r.pagesPerFile, m_resultList));
        case 2: return result(document.SplitOddPages(folder, m_resultList));
        case 3: return result(document.SplitEvenPages(folder, m_resultList));
        default: m_errorText = "unknown split mode"; return false;
        }
    }
    case PdfTool::Merge: {
        std::vector<PDFDocument::MergeSource> sources;
        for (const auto& input : r.mergeInputs)
            sources.push_back({input.path, input.allPages ? std::vector<PageRange>{{1, 0}} : Ranges(input.rangeText)});
        return result(document.MergeFiles(r.outputPath, sources));
    }
    case PdfTool::SetPasswords:
    case PdfTool::SetPermissions:
    case PdfTool::Encrypt: {
        // Replaces the callback set above, and must do so before open, which may call it.
        document.SetPasswordCallback(PdfToolsPasswordCallback, GetReceiver());
        if (!open(r.sourcePath))
            return false;
        // SetPasswords can pass both passwords, Encrypt only the user one and SetPermissions only
        // the owner one. A password whose switch is off is passed as empty.
        std::string user = (r.tool != PdfTool::SetPermissions && r.requireOpenPassword) ? Utf16ToUtf8(r.openPassword)
                                                                                        : std::string();
        std::string owner = (r.tool != PdfTool::Encrypt && r.disallowActions) ? Utf16ToUtf8(r.permissionsPassword)
                                                                              : std::string();
        // Encrypt allows every action whatever the deny switches hold; the other two tools pass
        // each switch negated.
        const bool all = r.tool == PdfTool::Encrypt;
        const bool ok = document.SaveWithSecurity(r.outputPath, user, owner, r.level, all || !r.denyPrinting,
                                                  all || !r.denyChanges, all || !r.denyCopying, all || !r.denyComments,
                                                  all || !r.denyFormFilling, all || !r.denyAssembly);
        // These UTF-8 copies are separate from the request's strings, so its destructor does not
        // reach them.
        WipeBytes(user);
        WipeBytes(owner);
        return result(ok);
    }
    }
    return false;
}

void PdfToolsThreadProc(std::unique_ptr<PdfToolsTask> task)
{
    CrashReportWriter::ProtectThread();
    PdfLibrarySession session;
    task->Run();
    // A parameter outlives the function's locals, so without this reset the task would be
    // destroyed after the session had ended.
    task.reset();
}

// Ownership moves into the thread, so the caller has no task left to query; results are read
// during OnPdfToolsDone.
std::thread StartPdfToolsThread(std::unique_ptr<PdfToolsTask> task)
{
    return std::thread(PdfToolsThreadProc, std::move(task));
}
