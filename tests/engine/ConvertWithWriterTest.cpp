/*
 * Drives PDFDocument::ConvertWithWriter with a writer that records the calls it gets, and checks
 * their order, the page margins and what is left at the output path. A full run goes Open,
 * BeginPage and EndPage for each page, IsWithinLimits, then Close; a stop or an error after Open
 * ends in Abandon instead. The recording writer puts real bytes in a file beside the target, so
 * the tests can tell a published output from a dropped one. Progress callbacks and switches in the
 * writer cause the stops and failures. The last test compares the region count of the loop with
 * that of a page analysed directly.
 */
#include "engine/PDFDocument.h"

#include "engine/PdfLibrarySession.h"
#include "engine/UserCancelError.h"
#include "tests/engine/EngineTestSupport.h"
#include "layout/domains/PDFObjectDomain.h"
#include "tests/engine/QuietWriter.h"
#include "writers/OutputFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

namespace {

// Records the document-level calls of the loop. Like a real writer it writes beside
// the target and publishes only at Close. As a seam for errors it can throw from the
// first content call of a given page.
class RecordingWriter : public QuietWriter {
public:
    bool Open(std::u16string_view path, int options) override
    {
        calls.push_back("Open");
        openedPath = path;
        openedOptions = options;
        // The call is recorded before the refusal, so a refused Open still shows in calls, and no
        // file is created for it.
        if (!openSucceeds)
            return false;
        out = OutputFile::Create(std::filesystem::path(std::u16string(path)));
        // Half of the text now and half in Close, so the content of the target shows whether the
        // output was finished.
        if (out)
            out->Write("partial");
        return out.has_value();
    }
    bool Close() override
    {
        calls.push_back("Close");
        if (out) {
            out->Write(" and complete");
            // A failing Close drops the unpublished file itself, because the loop does not call
            // Abandon after Close.
            if (!closeSucceeds)
                out.reset();
            else
                (void)out->Commit();
            out.reset();
        }
        return closeSucceeds;
    }
    void Abandon() noexcept override
    {
        calls.push_back("Abandon");
        // Destroying the uncommitted OutputFile removes its temporary file, and the target is not
        // touched.
        out.reset();
    }
    // Application and title are kept in fields and left out of calls, so the expected sequences do
    // not depend on when they are set.
    void SetApplication(std::u16string_view text) override { application = text; }
    void SetTitle(std::u16string_view text) override { title = text; }
    bool IsWithinLimits() override
    {
        calls.push_back("IsWithinLimits");
        return withinLimits;
    }
    void BeginPage(int width, int height, int left, int top, int right, int bottom) override
    {
        calls.push_back("BeginPage");
        // The size of pages is then the 1-based number of the current page, which Content compares
        // with throwOnPage.
        pages.push_back({width, height, left, top, right, bottom});
    }
    // Content calls pass here: the seam throws in the middle of the chosen page.
    void Content()
    {
        // With throwOnPage 2, the calls of page 1 see a size of 1 and pass, and the first content
        // call of page 2 throws. Only the three overrides below lead here; other content calls do
        // not trigger the seam.
        if (static_cast<int>(pages.size()) == throwOnPage) {
            calls.push_back("throw");
            throw std::runtime_error("writer seam: failure inside a page");
        }
    }
    void EndPage(bool lastPage) override { calls.push_back(lastPage ? "EndPage(last)" : "EndPage"); }
    bool BeginParagraph(const MSWordParagraphFormat&) override
    {
        Content();
        return true;
    }
    void WriteText(std::u16string_view) override { Content(); }
    void BeginTextArea(int, int, int, int) override { Content(); }

    struct Page {
        int width, height, left, top, right, bottom;
    };
    std::vector<std::string> calls;
    std::vector<Page> pages;
    std::u16string openedPath;
    // -1 tells a writer that was never opened from one opened with options 0.
    int openedOptions = -1;
    std::u16string application;
    std::u16string title;
    // Holds a value only between a successful Open and the Close or Abandon that ends it.
    std::optional<OutputFile> out;
    int throwOnPage = 0;  // 1-based; 0 never
    bool openSucceeds = true;
    bool closeSucceeds = true;
    bool withinLimits = true;
};

class ConvertWithWriterTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running on a document that is not open.
    void SetUp() override { ASSERT_TRUE(m_document.Open(ToU16(EngineFixture("two-pages.pdf")))); }

    std::u16string Target() const { return ToU16(m_folder.Path() / "out.doc"); }
    bool TargetExists() const { return std::filesystem::exists(m_folder.Path() / "out.doc"); }
    static constexpr const char* kPrevious = "the previous document";
    void WritePreviousTarget() const { std::ofstream(m_folder.Path() / "out.doc", std::ios::binary) << kPrevious; }
    std::string TargetText() const
    {
        std::ifstream in(m_folder.Path() / "out.doc", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Counts the target and anything beside it, so 1 means that no temporary file was left.
    long FilesInFolder() const
    {
        return std::distance(std::filesystem::directory_iterator(m_folder.Path()), std::filesystem::directory_iterator());
    }

    PdfLibrarySession m_session;
    ScopedTempFolder m_folder;
    PDFDocument m_document;
    RecordingWriter m_writer;
    // Pages count from 1, and a last page of 0 means up to the end of the document.
    const std::vector<PDFDocument::PageRange> m_allPages{{1, 0}};
};

} // namespace

TEST_F(ConvertWithWriterTest, WritesEveryPageThenAsksTheLimitsAndCloses)
{
    m_document.SetKind(kDocumentDoc);
    // The 0x02 given here must reach the Open of the writer unchanged.
    m_document.SetOptions(PDFDocumentOptions{}, 0, 0, 0x02);
    ASSERT_TRUE(m_document.ConvertWithWriter(m_writer, Target(), m_allPages));
    const std::vector<std::string> expected = {"Open",    "BeginPage",     "EndPage",        "BeginPage",
                                               "EndPage(last)", "IsWithinLimits", "Close"};
    EXPECT_EQ(m_writer.calls, expected);
    EXPECT_EQ(m_writer.openedOptions, 0x02);
    EXPECT_EQ(m_writer.application, u"Folvane 6.3.0.495");
    // The title is the name of the input file without its extension.
    EXPECT_EQ(m_writer.title, u"two-pages");
    ASSERT_EQ(m_writer.pages.size(), 2u);
    EXPECT_EQ(m_writer.pages[0].left, 1417);
    EXPECT_EQ(m_writer.pages[0].right, 720);
    EXPECT_TRUE(m_document.GetWriterResult());
}

TEST_F(ConvertWithWriterTest, EbooksGetTheWideLeftMarginUnlessTheTextStartsFurtherLeft)
{
    // The fixture's text starts one inch (1440 twips) from the left edge: wider than
    // the DOC margin, narrower than the e-book one, which gives way to the text.
    m_document.SetKind(kDocumentEpub);
    ASSERT_TRUE(m_document.ConvertWithWriter(m_writer, Target(), m_allPages));
    ASSERT_EQ(m_writer.pages.size(), 2u);
    for (const auto& page : m_writer.pages) {
        // A range and not one value, because the margin follows the text: at about 1440 it lies
        // above the DOC margin of 1417 and below the e-book one of 2834.
        EXPECT_GT(page.left, 1417);
        EXPECT_LE(page.left, 2834);
    }
}

TEST_F(ConvertWithWriterTest, KeepsTheWritersLimitAnswer)
{
    m_writer.withinLimits = false;
    // Going over the limits does not fail the conversion; the answer is kept apart and read
    // through GetWriterResult.
    ASSERT_TRUE(m_document.ConvertWithWriter(m_writer, Target(), m_allPages));
    EXPECT_FALSE(m_document.GetWriterResult());
}

TEST_F(ConvertWithWriterTest, ASelectionWithoutPagesFailsBeforeTheTargetIsTouched)
{
    // The fixture has two pages, so 5 to 9 selects none, just like the empty list. Both must fail
    // before Open, or an existing target could be lost for nothing.
    const std::vector<PDFDocument::PageRange> beyond{{5, 9}};
    EXPECT_FALSE(m_document.ConvertWithWriter(m_writer, Target(), beyond));
    EXPECT_FALSE(m_document.ConvertWithWriter(m_writer, Target(), {}));
    EXPECT_TRUE(m_writer.calls.empty());
}

TEST_F(ConvertWithWriterTest, AWriterThatCannotFinishFailsTheConversion)
{
    m_writer.closeSucceeds = false;
    EXPECT_FALSE(m_document.ConvertWithWriter(m_writer, Target(), m_allPages));
    EXPECT_EQ(m_writer.calls.back(), "Close");

    RecordingWriter refusing;
    refusing.openSucceeds = false;
    EXPECT_FALSE(m_document.ConvertWithWriter(refusing, Target(), m_allPages));
    // After a refused Open the loop calls neither Close nor Abandon, so a writer must clean up by
    // itself when it refuses.
    EXPECT_EQ(refusing.calls, std::vector<std::string>{"Open"});
}

TEST_F(ConvertWithWriterTest, AStopAbandonsTheOutputAndKeepsThePreviousTarget)
{
    // Answers stop at the report after the first page, and at the final report after
    // the last page, which comes before Close.
    for (const int stopAt : {1, 2}) {
        SCOPED_TRACE(stopAt);
        WritePreviousTarget();
        RecordingWriter writer;
        // The page reported is the number of pages finished. With stopAt 1, report 0 passes and
        // report 1 stops; with 2, the report after the last page stops. The callback is set anew
        // in each round because it points to the stopAt of that round.
        m_document.SetProgressCallback([](void* data, int page, int, bool) {
            return page < *static_cast<int*>(data);
        }, const_cast<int*>(&stopAt));
        EXPECT_FALSE(m_document.ConvertWithWriter(writer, Target(), m_allPages));
        std::vector<std::string> expected = {"Open", "BeginPage", "EndPage", "Abandon"};
        if (stopAt == 2)
            expected = {"Open", "BeginPage", "EndPage", "BeginPage", "EndPage(last)", "IsWithinLimits", "Abandon"};
        EXPECT_EQ(writer.calls, expected);
        EXPECT_EQ(TargetText(), kPrevious);
        EXPECT_EQ(FilesInFolder(), 1);
    }
}

TEST_F(ConvertWithWriterTest, AnErrorInsideAPageFailsAndKeepsThePreviousTarget)
{
    WritePreviousTarget();
    m_writer.throwOnPage = 2;
    EXPECT_FALSE(m_document.ConvertWithWriter(m_writer, Target(), m_allPages));
    // Shows that the seam really fired; otherwise a conversion failing for another reason would
    // pass this test.
    ASSERT_NE(std::find(m_writer.calls.begin(), m_writer.calls.end(), "throw"), m_writer.calls.end());
    EXPECT_EQ(m_writer.calls.back(), "Abandon");
    EXPECT_EQ(TargetText(), kPrevious);
    EXPECT_EQ(FilesInFolder(), 1);

    // A stop of the job passes through the loop, still abandoning the output.
    RecordingWriter stopped;
    // Unlike the runtime_error above, which the loop turns into a false result, user_cancel_error
    // must reach the caller, though only after Abandon.
    m_document.SetProgressCallback([](void*, int page, int, bool) -> bool {
        if (page == 1)
            throw user_cancel_error();
        return true;
    }, nullptr);
    EXPECT_THROW((void)m_document.ConvertWithWriter(stopped, Target(), m_allPages), user_cancel_error);
    EXPECT_EQ(stopped.calls.back(), "Abandon");
    EXPECT_EQ(TargetText(), kPrevious);
    EXPECT_EQ(FilesInFolder(), 1);
}

TEST_F(ConvertWithWriterTest, ACompleteConversionReplacesThePreviousTarget)
{
    WritePreviousTarget();
    ASSERT_TRUE(m_document.ConvertWithWriter(m_writer, Target(), m_allPages));
    // Both halves are present, so the file was published after the last write and took the place
    // of the old text.
    EXPECT_EQ(TargetText(), "partial and complete");
    EXPECT_EQ(FilesInFolder(), 1);
    EXPECT_FALSE(m_document.GetLosses().Any());
}

TEST_F(ConvertWithWriterTest, StopBeforeTheFirstPageOpensNothing)
{
    // The first report comes before Open, so a stop there leaves the writer without a single call.
    m_document.SetProgressCallback([](void*, int, int, bool) { return false; }, nullptr);
    EXPECT_FALSE(m_document.ConvertWithWriter(m_writer, Target(), m_allPages));
    EXPECT_TRUE(m_writer.calls.empty());
}

TEST_F(ConvertWithWriterTest, SelectsEachPageOnceInOrder)
{
    using Ranges = std::vector<PDFDocument::PageRange>;
    // Ranges count from 1 and results from 0. {2,2} with {1,1} comes out in page order as 0, 1;
    // {2,9} is cut to the two pages and gives 1; {1,1} with {1,2} names page 1 twice but yields it
    // once; {3,4} lies past the end and gives nothing.
    const std::pair<Ranges, std::vector<int>> cases[] = {
        {{{1, 0}}, {0, 1}},
        {{{2, 2}, {1, 1}}, {0, 1}},
        {{{2, 9}}, {1}},
        {{{1, 1}, {1, 2}}, {0, 1}},
        {{{3, 4}}, {}},
        {{}, {}},
    };
    for (const auto& [ranges, pages] : cases) {
        SCOPED_TRACE(ranges.size());
        EXPECT_EQ(m_document.GetSelectedPages(ranges), pages);
    }
}

namespace {

// The regions that the scanned-document decision reads are those of the pages as the
// writer loop writes them.
class RegionCountingDocument : public PDFDocument {
public:
    // m_scan is not public, so a derived class is needed to read the count.
    int Regions() const { return m_scan.regions; }
};

} // namespace

// continued-paragraphs.pdf: a two-column page with a running head and foot. Analysing the
// page outside the loop counts no region; the loop counts those of the finished page.
TEST(RegionCounter, CountsTheRegionsOfEachWrittenPage)
{
    PdfLibrarySession session;
    ScopedTempFolder folder;
    RegionCountingDocument document;
    ASSERT_TRUE(document.Open(ToU16(EngineFixture("continued-paragraphs.pdf"))));
    document.SetKind(kDocumentDoc);
    int width = 0;
    int height = 0;
    PageMargins margins;
    ASSERT_TRUE(document.AnalyzePage(0, width, height, PageMargins{1417, 1417, 720, 1417}, margins));
    EXPECT_EQ(document.Regions(), 0);
    // Taken from the page just analysed, before the conversion, as the number the loop has to
    // reach.
    const int finished = document.GetPageDomain().CountSubDomains(nullptr);
    ASSERT_GT(finished, 0);

    RecordingWriter writer;
    // Only the first page is converted, so the total of the loop can be compared with the regions
    // of that single page.
    const std::vector<PDFDocument::PageRange> first{{1, 1}};
    ASSERT_TRUE(document.ConvertWithWriter(writer, ToU16(folder.Path() / "out.doc"), first));
    EXPECT_EQ(document.Regions(), finished);
}
