#include "engine/PDFDocument.h"

#include "engine/PageRecording.h"
#include "engine/PdfLibrarySession.h"
#include "engine/StopFlag.h"
#include "engine/UserCancelError.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/LongPdf.h"
#include "writers/epub/EpubWriter.h"
#include "writers/excel/ExcelWriter.h"
#include "writers/mobi/MobiWriter.h"
#include "writers/rtf/RTFWriter.h"
#include "writers/word/DocWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Passes every call on to a real writer and keeps the calls as they arrive, so that two
// conversions can be shown to have written the same: the writer's file is a function of
// its calls (and of the clock and a random book id, which the calls do not hold).
class TeeWriter final : public MSWordWriter {
public:
    TeeWriter(MSWordWriter& writer, LinkTargetPool& links) : m_writer(writer), m_links(links) {}
    const std::vector<std::byte>& Calls() const { return m_calls.Bytes(); }
    const std::vector<MSWordCharFormat>& CharFormats() const { return m_calls.CharFormats(); }
    int Opens() const { return m_opens; }

    // A document written again from its start (Open after Abandon) keeps only its new calls.
    bool Open(std::u16string_view path, int options) override
    {
        ++m_opens;
        m_calls.~PageRecorder();
        new (&m_calls) PageRecorder(m_writer.GetParagraphRule(), m_writer.JoinsTexts(), m_links);
        return m_writer.Open(path, options);
    }
    bool Close() override { return m_writer.Close(); }
    void Abandon() noexcept override { m_writer.Abandon(); }
    void SetApplication(std::u16string_view text) override { m_writer.SetApplication(text); }
    void SetKeywords(std::u16string_view text) override { m_writer.SetKeywords(text); }
    void SetAuthor(std::u16string_view text) override { m_writer.SetAuthor(text); }
    void SetSubject(std::u16string_view text) override { m_writer.SetSubject(text); }
    void SetTitle(std::u16string_view text) override { m_writer.SetTitle(text); }
    bool IsWithinLimits() override { return m_writer.IsWithinLimits(); }
    ParagraphRule GetParagraphRule() const override { return m_writer.GetParagraphRule(); }
    bool JoinsTexts() const override { return m_writer.JoinsTexts(); }

    void BeginPage(int w, int h, int l, int t, int r, int b) override
    {
        m_calls.BeginPage(w, h, l, t, r, b);
        m_writer.BeginPage(w, h, l, t, r, b);
    }
    void EndPage(bool last) override { m_calls.EndPage(last), m_writer.EndPage(last); }
    void BeginPath() override { m_calls.BeginPath(), m_writer.BeginPath(); }
    void EndPath(bool behind, const char* link) override { m_calls.EndPath(behind, link), m_writer.EndPath(behind, link); }
    void MoveTo(int x, int y) override { m_calls.MoveTo(x, y), m_writer.MoveTo(x, y); }
    void LineTo(int x, int y) override { m_calls.LineTo(x, y), m_writer.LineTo(x, y); }
    void CurveTo(int a, int b, int c, int d, int e, int f) override
    {
        m_calls.CurveTo(a, b, c, d, e, f);
        m_writer.CurveTo(a, b, c, d, e, f);
    }
    void ClosePath() override { m_calls.ClosePath(), m_writer.ClosePath(); }
    void SetCharFormat(const MSWordCharFormat& format) override { m_calls.SetCharFormat(format), m_writer.SetCharFormat(format); }
    bool BeginParagraph(const MSWordParagraphFormat& format) override
    {
        (void)m_calls.BeginParagraph(format);
        return m_writer.BeginParagraph(format);
    }
    void WriteText(std::u16string_view text) override { m_calls.WriteText(text), m_writer.WriteText(text); }
    void WriteLetters(std::u16string_view text) override { m_calls.WriteLetters(text), m_writer.WriteLetters(text); }
    void EndParagraph(bool join) override { m_calls.EndParagraph(join), m_writer.EndParagraph(join); }
    int BeginTextBox(const MSWordTextBox& box) override
    {
        (void)m_calls.BeginTextBox(box);
        return m_writer.BeginTextBox(box);
    }
    void EndTextBox() override { m_calls.EndTextBox(), m_writer.EndTextBox(); }
    void AddPicture(MSWordPicture& picture, const char* link) override
    {
        m_calls.AddPicture(picture, link);
        m_writer.AddPicture(picture, link);
    }
    void AddRotatedText(int l, int t, int r, int b, const MSWordCharFormat& format, int rotation, int z,
                        std::u16string_view text, const char* link) override
    {
        m_calls.AddRotatedText(l, t, r, b, format, rotation, z, text, link);
        m_writer.AddRotatedText(l, t, r, b, format, rotation, z, text, link);
    }
    void SetLineStyle(int w, int d, int j, int c, int m, bool s, int color, int opacity) override
    {
        m_calls.SetLineStyle(w, d, j, c, m, s, color, opacity);
        m_writer.SetLineStyle(w, d, j, c, m, s, color, opacity);
    }
    void SetFillStyle(bool f, int color, int opacity, int pw, int ph, int type, std::span<const std::uint8_t> pattern) override
    {
        m_calls.SetFillStyle(f, color, opacity, pw, ph, type, pattern);
        m_writer.SetFillStyle(f, color, opacity, pw, ph, type, pattern);
    }
    void BeginTable(int x, int y) override { m_calls.BeginTable(x, y), m_writer.BeginTable(x, y); }
    void EndTable() override { m_calls.EndTable(), m_writer.EndTable(); }
    void BeginRow() override { m_calls.BeginRow(), m_writer.BeginRow(); }
    void EndRow(int height, bool last) override { m_calls.EndRow(height, last), m_writer.EndRow(height, last); }
    void BeginCell() override { m_calls.BeginCell(), m_writer.BeginCell(); }
    void EndCell(const MSWordTableCell& cell) override { m_calls.EndCell(cell), m_writer.EndCell(cell); }
    void SetCellPadding(int l, int t, int r, int b) override { m_calls.SetCellPadding(l, t, r, b), m_writer.SetCellPadding(l, t, r, b); }
    void BeginTextArea(int l, int t, int r, int b) override { m_calls.BeginTextArea(l, t, r, b), m_writer.BeginTextArea(l, t, r, b); }
    void EndTextArea() override { m_calls.EndTextArea(), m_writer.EndTextArea(); }

private:
    MSWordWriter& m_writer;
    LinkTargetPool& m_links;
    PageRecorder m_calls{ParagraphRule::kAcceptsAll, false, m_links};
    int m_opens = 0;
};

struct Format {
    const char* name;
    DocumentKind kind;
    std::unique_ptr<MSWordWriter> (*make)();
};

const Format kFormats[] = {
    {"doc", kDocumentDoc, [] { return std::unique_ptr<MSWordWriter>(std::make_unique<DocWriter>()); }},
    {"rtf", kDocumentRtf, [] { return std::unique_ptr<MSWordWriter>(std::make_unique<RTFWriter>()); }},
    {"xls", kDocumentExcel, [] { return std::unique_ptr<MSWordWriter>(std::make_unique<ExcelWriter>()); }},
    {"epub", kDocumentEpub, [] { return std::unique_ptr<MSWordWriter>(std::make_unique<EpubWriter>()); }},
    {"mobi", kDocumentMobi, [] { return std::unique_ptr<MSWordWriter>(std::make_unique<MobiWriter>()); }},
};

struct Written {
    bool converted = false;
    std::vector<std::byte> calls;
    std::vector<MSWordCharFormat> charFormats;  // the formats the calls name
    std::uintmax_t size = 0;
    int opens = 0;  // the writer's opens: more than one when the document was written again
    std::vector<int> unreadable;
    std::vector<int> pictureOnly;
};

Written Convert(PDFDocument& document, const Format& format, int workers, const std::filesystem::path& target)
{
    document.SetKind(format.kind);
    document.SetOptions(PDFDocumentOptions{.removeHidden = true}, 0, 2, 0);
    document.SetPageWorkers(workers);
    std::unique_ptr<MSWordWriter> writer = format.make();
    TeeWriter tee(*writer, document.GetLinkTargets());
    Written written;
    const std::vector<PDFDocument::PageRange> all{{1, 0}};
    written.converted = document.ConvertWithWriter(tee, ToU16(target), all);
    written.calls = tee.Calls();
    written.charFormats = tee.CharFormats();
    written.opens = tee.Opens();
    std::error_code error;
    written.size = std::filesystem::file_size(target, error);
    written.unreadable = document.GetLosses().unreadablePages;
    written.pictureOnly = document.GetLosses().pictureOnlyPages;
    return written;
}

std::string RtfWithoutTimes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    static const std::regex kTimes(R"(\{\\(creatim|revtim)[^}]*\})");
    return std::regex_replace(text, kTimes, "");
}

class ParallelPages : public ::testing::TestWithParam<const char*> {
protected:
    PdfLibrarySession m_session;
    ScopedTempFolder m_folder;
};

} // namespace

// The writer gets the same calls, and writes a file of the same size, whether one thread
// or several analyse the pages (whole outputs are compared over the developer corpus by
// tools/output-identity.py).
TEST_P(ParallelPages, WritesWhatOneWorkerWritesInEveryFormat)
{
    const std::filesystem::path source = std::filesystem::path(FOLVANE_SOURCE_DIR) / GetParam();
    PDFDocument document;
    ASSERT_TRUE(document.Open(ToU16(source)));
    ASSERT_GE(document.GetPageCount(), 2);
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.name);
        const Written one = Convert(document, format, 1, m_folder.Path() / (std::string("one.") + format.name));
        const Written four = Convert(document, format, 4, m_folder.Path() / (std::string("four.") + format.name));
        // Every core, with workers that cost nothing to start: the first page is written
        // by the conversion thread, the rest by workers.
        document.SetWorkerStartCost(0);
        const Written split = Convert(document, format, 0, m_folder.Path() / (std::string("split.") + format.name));
        document.SetWorkerStartCost(0.04);
        ASSERT_TRUE(one.converted);
        ASSERT_TRUE(four.converted);
        ASSERT_TRUE(split.converted);
        EXPECT_FALSE(one.calls.empty());
        EXPECT_TRUE(one.calls == four.calls);
        EXPECT_TRUE(one.calls == split.calls);
        EXPECT_TRUE(one.charFormats == four.charFormats);
        EXPECT_TRUE(one.charFormats == split.charFormats);
        EXPECT_EQ(one.unreadable, split.unreadable);
        EXPECT_EQ(one.pictureOnly, split.pictureOnly);
        // A book's size follows its random id through the compression; an RTF's times
        // (to the second) can differ in their number of digits, so RTFs are compared
        // whole without them.
        if (format.kind == kDocumentRtf) {
            EXPECT_EQ(RtfWithoutTimes(m_folder.Path() / "one.rtf"), RtfWithoutTimes(m_folder.Path() / "four.rtf"));
        } else if (format.kind != kDocumentEpub) {
            EXPECT_EQ(one.size, four.size);
        }
        EXPECT_EQ(one.unreadable, four.unreadable);
        EXPECT_EQ(one.pictureOnly, four.pictureOnly);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ParallelPages,
                         ::testing::Values("tests/fixtures/engine/two-pages.pdf", "tests/fixtures/engine/links.pdf",
                                           "tests/fixtures/engine/continued-paragraphs.pdf",
                                           "tests/fixtures/engine/images-xobjects.pdf",
                                           "tests/fixtures/engine/scan-three-pages.pdf",
                                           "tests/fixtures/engine/owner-only.pdf",
                                           "tests/fixtures/engine/unreadable-middle.pdf",
                                           // One Type 3 font on three pages: read with the page
                                           // that shows it first, it has the document
                                           // written again on one thread.
                                           "tests/fixtures/engine/type3-three-pages.pdf"));

// A Type 3 font is read with the page that shows it first. Converted afresh with every
// core, the conversion thread reads it on the first page and writes the pages left itself,
// and the document comes out as one thread writes it, without being written twice.
TEST(ParallelPagesDependent, AFontReadWithItsPageHasThePagesLeftWrittenOnThisThread)
{
    PdfLibrarySession session;
    ScopedTempFolder folder;
    const std::filesystem::path source = EngineFixture("type3-three-pages.pdf");
    PDFDocument alone;
    ASSERT_TRUE(alone.Open(ToU16(source)));
    const Written one = Convert(alone, kFormats[0], 1, folder.Path() / "one.doc");
    PDFDocument shared;
    ASSERT_TRUE(shared.Open(ToU16(source)));
    shared.SetWorkerStartCost(0);
    const Written every = Convert(shared, kFormats[0], 0, folder.Path() / "every.doc");
    ASSERT_TRUE(one.converted);
    ASSERT_TRUE(every.converted);
    EXPECT_TRUE(one.calls == every.calls);
    EXPECT_TRUE(one.charFormats == every.charFormats);
    EXPECT_EQ(one.size, every.size);
    EXPECT_EQ(every.opens, 1);
}

// A page in the middle that cannot be read is written empty, in its place, and noted.
TEST(ParallelPagesLosses, AnUnreadablePageInTheMiddleIsWrittenEmptyInItsPlace)
{
    PdfLibrarySession session;
    ScopedTempFolder folder;
    PDFDocument document;
    // Pages 1 and 2 of unreadable-page.pdf and page 1 of two-pages.pdf, joined by qpdf
    // with the stream data as it was.
    ASSERT_TRUE(document.Open(ToU16(EngineFixture("unreadable-middle.pdf"))));
    ASSERT_EQ(document.GetPageCount(), 3);
    const Written written = Convert(document, kFormats[0], 3, folder.Path() / "out.doc");
    EXPECT_TRUE(written.converted);
    EXPECT_EQ(written.unreadable, std::vector<int>{2});
}

// A stop asked for while the workers run ends the conversion without an output, however
// it is asked: by the progress answer or by the job's stop flag.
TEST(ParallelPagesStop, AStopLeavesNoOutput)
{
    PdfLibrarySession session;
    ScopedTempFolder folder;
    const std::filesystem::path source = folder.Path() / "long.pdf";
    WriteLongPdf(source, 40);
    PDFDocument document;
    ASSERT_TRUE(document.Open(ToU16(source)));
    document.SetKind(kDocumentDoc);
    document.SetPageWorkers(4);
    const std::vector<PDFDocument::PageRange> all{{1, 0}};
    const std::filesystem::path target = folder.Path() / "out.doc";

    DocWriter answered;
    document.SetProgressCallback([](void*, int page, int, bool) { return page < 5; }, nullptr);
    EXPECT_FALSE(document.ConvertWithWriter(answered, ToU16(target), all));
    EXPECT_FALSE(std::filesystem::exists(target));

    std::atomic<bool> stop{false};
    ScopedStopFlag scoped(stop);
    DocWriter flagged;
    document.SetProgressCallback([](void* flag, int page, int, bool) {
        if (page == 3)
            static_cast<std::atomic<bool>*>(flag)->store(true);
        ThrowIfStopped();
        return true;
    }, &stop);
    EXPECT_THROW((void)document.ConvertWithWriter(flagged, ToU16(target), all), user_cancel_error);
    EXPECT_FALSE(std::filesystem::exists(target));
    // Only the long document and nothing a writer left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), std::filesystem::directory_iterator()), 1);
}

// Whatever the number asked for, no more workers than pages; 0 (every core) gives a worker
// no fewer than sixteen pages.
TEST(ParallelPagesCount, WorkersAreBoundedByThePages)
{
    PDFDocument document;
    document.SetPageWorkers(8);
    EXPECT_EQ(document.PageWorkersFor(3), 3);
    EXPECT_EQ(document.PageWorkersFor(100), 8);
    document.SetPageWorkers(1);
    EXPECT_EQ(document.PageWorkersFor(100), 1);
    document.SetPageWorkers(0);
    EXPECT_EQ(document.PageWorkersFor(1), 1);
    EXPECT_EQ(document.PageWorkersFor(31), 1);
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    EXPECT_EQ(document.PageWorkersFor(32), std::min(2, cores));
    EXPECT_EQ(document.PageWorkersFor(10000), cores);
}

// More workers are started while the pages left are worth them: the w-th worker saves
// left / (w (w - 1)) of the time, and is started while that is at least a quarter of
// what its start costs and its part of the pages takes at least 1.5 times its start. Never
// more workers than pages left or cores.
TEST(ParallelPagesCount, WorkersAreStartedWhileThePagesLeftAreWorthThem)
{
    struct Case {
        double start;
        double page;
        int pagesLeft;
        int cores;
        int workers;
    };
    const Case cases[] = {
        {0.030, 0.001, 10, 8, 1},   // quick pages: 10 ms left is worth no second worker
        {0.030, 0.013, 13, 8, 3},   // a dense three-column page: 0.17 s left
        {0.010, 0.013, 13, 8, 8},   // the same pages, quicker to start on
        {0.150, 0.004, 70, 8, 1},   // a book in object streams: every worker rereads them
        {0.040, 0.004, 125, 8, 7},  // a long report of short pages
        {0.050, 0.002, 2000, 8, 8}, // a long manual: every core
        {0.001, 0.500, 3, 8, 3},    // never more than the pages left
        {0.001, 0.500, 1, 8, 1},
        {0.001, 0.500, 15, 1, 1},   // one core
        {0.000, 0.010, 5, 8, 5},    // a start that costs nothing measurable
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " s start, " << c.page << " s pages, " << c.pagesLeft
                                        << " pages, " << c.cores << " cores");
        EXPECT_EQ(PDFDocument::WorkersWorthStarting(c.start, c.page, c.pagesLeft, c.cores), c.workers);
    }
}
