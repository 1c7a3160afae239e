// Every writer publishes its document at Close only: a writer destroyed, reopened or
// abandoned half-way leaves the file that stood at the target byte for byte, and no
// temporary file beside it.

#include "writers/MSWordWriter.h"

#include "tests/platform/olestorage/ScratchFolder.h"
#include "tests/writers/epub/BookTestSupport.h"
#include "writers/epub/EpubWriter.h"
#include "writers/excel/ExcelWriter.h"
#include "writers/mobi/MobiWriter.h"
#include "writers/rtf/RTFWriter.h"
#include "writers/word/DocWriter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>

namespace fs = std::filesystem;

namespace {

// Holds a factory and not a writer, so each test, and each round of the long one, starts with a
// writer that has no earlier state.
struct WriterCase {
    const char* name;
    const char* extension;
    std::function<std::unique_ptr<MSWordWriter>()> make;
};

// A writer added here runs through all the tests of the suite.
const WriterCase kWriters[] = {
    {"RTF", ".rtf", [] { return std::make_unique<RTFWriter>(); }},
    {"DOC", ".doc", [] { return std::make_unique<DocWriter>(); }},
    {"XLS", ".xls", [] { return std::make_unique<ExcelWriter>(); }},
    {"EPUB", ".epub", [] { return std::make_unique<EpubWriter>(); }},
    {"MOBI", ".mobi", [] { return std::make_unique<MobiWriter>(); }},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WriterCase. Failure messages then show the name instead of raw bytes.
void PrintTo(const WriterCase& writer, std::ostream* out) { *out << writer.name; }

constexpr std::string_view kPrevious = "an earlier document, which must survive\n";

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::u16string Utf16(const fs::path& path) { return path.u16string(); }

// Counts direct children only: a folder counts as one entry, whatever lies inside it.
long Entries(const fs::path& folder)
{
    return std::distance(fs::directory_iterator(folder), fs::directory_iterator());
}

// A page with a paragraph of text, as the engine sends it.
void WriteSomeContent(MSWordWriter& writer)
{
    writer.SetTitle(u"Half-written");
    writer.SetApplication(u"Folvane 6.3.0.495");
    writer.BeginPage(12240, 15840, 1417, 1417, 720, 1417);
    writer.BeginTextArea(1417, 1417, 11520, 14423);
    MSWordParagraphFormat paragraph{};
    paragraph.left = 1417;
    paragraph.top = 1417;
    paragraph.right = 11520;
    paragraph.bottom = 1717;
    // Equal to the height of the frame, 1717 - 1417 = 300, so the paragraph is one line high.
    paragraph.lineSpacing = 300;
    // A failed ASSERT returns from this helper only, and the calling test runs on, though it is
    // marked as failed.
    ASSERT_TRUE(writer.BeginParagraph(paragraph));
    MSWordCharFormat format{};
    format.size = 24;
    std::strcpy(format.faceName.data(), "Liberation Serif");
    format.color = 0;
    format.horizontalScale = 100;
    writer.SetCharFormat(format);
    writer.WriteText(u"Text that must never replace the earlier document.");
    writer.EndParagraph(false);
    // The page stays open. A test that wants a finished document must still call EndPage, with
    // true for the last page, and then Close; the others stop here, half-way.
    writer.EndTextArea();
}

// GoogleTest makes a new fixture for each test and writer, so each run has its own folder, removed
// together with the fixture.
class WriterAbandon : public ::testing::TestWithParam<WriterCase> {
protected:
    void SetUp() override
    {
        m_target = m_folder.Path() / (std::string("book") + GetParam().extension);
        // The stream is a temporary that closes at the end of the statement, so the earlier
        // document is complete on disk before a writer opens the target.
        std::ofstream(m_target, std::ios::binary) << kPrevious;
    }
    // The count matters as much as the content: an unchanged target with a forgotten temporary
    // file beside it gives 2 entries and fails.
    void ExpectPreviousTargetAlone()
    {
        EXPECT_EQ(ReadFile(m_target), kPrevious);
        EXPECT_EQ(Entries(m_folder.Path()), 1);
    }

    booktest::TempFolder m_folder;
    fs::path m_target;
};

// The inner block ends the writer's life before the check, so what its destructor leaves behind is
// seen.
TEST_P(WriterAbandon, ADestroyedWriterLeavesThePreviousTarget)
{
    {
        auto writer = GetParam().make();
        ASSERT_TRUE(writer->Open(Utf16(m_target), 0));
        WriteSomeContent(*writer);
    }
    ExpectPreviousTargetAlone();
}

TEST_P(WriterAbandon, AReopenedWriterLeavesThePreviousTargetAndWritesTheNewOne)
{
    auto writer = GetParam().make();
    ASSERT_TRUE(writer->Open(Utf16(m_target), 0));
    WriteSomeContent(*writer);
    const fs::path other = m_folder.Path() / (std::string("other") + GetParam().extension);
    // Opening again without Close gives up the first document. The new target must not exist yet
    // either, since it appears at Close.
    ASSERT_TRUE(writer->Open(Utf16(other), 0));
    EXPECT_EQ(ReadFile(m_target), kPrevious);
    EXPECT_FALSE(fs::exists(other));
    WriteSomeContent(*writer);
    writer->EndPage(true);
    ASSERT_TRUE(writer->Close());
    EXPECT_EQ(ReadFile(m_target), kPrevious);
    EXPECT_TRUE(fs::exists(other));
    // The earlier document and the new one; a temporary file from either Open would make it 3.
    EXPECT_EQ(Entries(m_folder.Path()), 2);
}

TEST_P(WriterAbandon, AbandonLeavesThePreviousTargetAndTheWriterReusable)
{
    auto writer = GetParam().make();
    writer->Abandon();  // nothing open: harmless
    ASSERT_TRUE(writer->Open(Utf16(m_target), 0));
    WriteSomeContent(*writer);
    writer->Abandon();
    ExpectPreviousTargetAlone();
    // Close must report failure here and also leave the target alone, which is why the check is
    // repeated after it.
    EXPECT_FALSE(writer->Close()) << "nothing is open after Abandon";
    ExpectPreviousTargetAlone();

    // Reused, the writer completes a document over the same target.
    ASSERT_TRUE(writer->Open(Utf16(m_target), 0));
    WriteSomeContent(*writer);
    writer->EndPage(true);
    ASSERT_TRUE(writer->Close());
    // The formats share no common content to compare, so it is enough that the earlier bytes are
    // gone.
    EXPECT_NE(ReadFile(m_target), kPrevious);
    EXPECT_EQ(Entries(m_folder.Path()), 1);
}

// A temporary file is often created with mode 0600. If it were renamed into place as it is, group
// and others could not read the document.
TEST_P(WriterAbandon, TheFinishedFileGetsTheUsualMode)
{
    // Fixes the mask so the result does not depend on the user's settings: 0666 without 022 is
    // 0644, the mode expected below. The mask belongs to the whole process, so it is put back
    // afterwards.
    const mode_t old = ::umask(022);
    auto writer = GetParam().make();
    ASSERT_TRUE(writer->Open(Utf16(m_target), 0));
    WriteSomeContent(*writer);
    writer->EndPage(true);
    // Kept in a variable so that the mask is restored before an ASSERT on it can leave the test.
    const bool closed = writer->Close();
    ::umask(old);
    ASSERT_TRUE(closed);
    EXPECT_EQ(fs::status(m_target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

// A long document (its text, runs and streams past what the writers keep in memory, so
// that they go to scratch files) ended at each point where a conversion can end: no
// scratch file stays in the temporary folder, and the target folder holds the earlier
// document alone, or only the finished one.
TEST_P(WriterAbandon, ALongDocumentLeavesNoScratchFileWhereverItEnds)
{
    enum class End { kDestroyed, kAbandoned, kReopened, kTargetTaken, kClosed };
    struct Point {
        const char* what;
        End end;
    };
    const Point points[] = {
        {"writer destroyed half-way", End::kDestroyed},
        {"abandoned", End::kAbandoned},
        {"reopened on another target", End::kReopened},
        {"close fails: a folder took the target's name", End::kTargetTaken},
        {"closed", End::kClosed},
    };
    // Over 1500 pages this line alone adds 300,000 characters, on top of the sentence that each
    // page gets.
    const std::u16string line(200, u'x');
    for (const Point& point : points) {
        SCOPED_TRACE(point.what);
        booktest::TempFolder folder;  // made first: it lies in the temporary folder of the time
        // Both folders are made anew for each way of ending, so leftovers of one round are not
        // counted in the next.
        ScratchFolder scratch;
        const fs::path target = folder.Path() / (std::string("long") + GetParam().extension);
        {
            // The writer lives in this block alone: the scratch folder is checked after its
            // destructor has run, whichever way the document ended.
            auto writer = GetParam().make();
            ASSERT_TRUE(writer->Open(Utf16(target), 0));
            constexpr int kPages = 1500;
            for (int page = 0; page < kPages; ++page) {
                WriteSomeContent(*writer);
                writer->WriteText(line);
                writer->EndPage(page + 1 == kPages);
            }
            switch (point.end) {
            case End::kDestroyed:
                break;
            case End::kAbandoned:
                writer->Abandon();
                break;
            case End::kReopened:
                // The second document is abandoned as well, so neither target may exist
                // afterwards.
                ASSERT_TRUE(writer->Open(Utf16(folder.Path() / "other.tmp"), 0));
                writer->Abandon();
                break;
            case End::kTargetTaken:
                // Made after Open, so the failure comes at Close: a file cannot be renamed over a
                // folder.
                fs::create_directories(target / "occupied");
                EXPECT_FALSE(writer->Close());
                break;
            case End::kClosed:
                EXPECT_TRUE(writer->Close());
                EXPECT_TRUE(fs::is_regular_file(target));
                break;
            }
        }
        EXPECT_TRUE(scratch.IsEmpty());
        // The finished document, or the folder that took its name.
        const bool standing = point.end == End::kClosed || point.end == End::kTargetTaken;
        // No earlier document is put into this folder, so the ends that publish nothing must leave
        // it empty.
        EXPECT_EQ(Entries(folder.Path()), standing ? 1 : 0);
    }
}

// The name becomes the last part of the test's name, as in "/RTF". GoogleTest requires these names
// to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Writers, WriterAbandon, ::testing::ValuesIn(kWriters),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
