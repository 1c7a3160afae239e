// The sample document checked by outside readers: olefile (streams and summary),
// antiword (text) and LibreOffice (text and ODT with tables, frames and pictures).

#include "writers/word/DocWriter.h"

#include "tests/platform/olestorage/RunProgram.h"
#include "tests/writers/word/SampleDocument.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using testsupport::RunProgram;

namespace {

bool Contains(const std::string& haystack, const std::string& needle) { return haystack.find(needle) != std::string::npos; }

// A file that cannot be opened gives an empty string, so a conversion that wrote nothing shows up
// as missing text in the caller's checks.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The sample is written once for the whole suite and the tests read it from a shared folder, which
// also takes their scripts and converted files. The members are static because the suite's set-up
// runs before any test object exists. A test that adds files there needs names of its own.
class DocWriterReaders : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = fs::temp_directory_path() / ("folvane-doc-" + std::to_string(::getpid()));
        fs::remove_all(s_dir);
        fs::create_directories(s_dir);
        s_doc = s_dir / "sample.doc";
        DocWriter writer;
        ASSERT_TRUE(writer.Open(s_doc.u16string(), 0));
        WriteSampleDocument(writer);
        EXPECT_TRUE(writer.IsWithinLimits());
        // Kept for a test to check, so the result of Close is reported under that test's name. If
        // Open fails, the set-up returns early and this stays false.
        s_closed = writer.Close();
    }
    static void TearDownTestSuite()
    {
        if (std::getenv("FOLVANE_KEEP_OUTPUT") == nullptr)
            fs::remove_all(s_dir);
    }

    // LibreOffice converts the sample once per target format, with a private profile.
    static fs::path Convert(const std::string& format)
    {
        // The part before the first colon is the file extension: "txt:Text (encoded):UTF8" gives
        // sample.txt. Without a colon find returns npos and substr keeps the whole string, so
        // "odt" gives sample.odt.
        const fs::path out = s_dir / ("sample." + format.substr(0, format.find(':')));
        // The extension alone decides reuse: a second filter with the same extension would get the
        // first one's file.
        if (fs::exists(out))
            return out;
        // The profile must be given as a file URL. A folder of its own keeps the run apart from a
        // LibreOffice the user may have open.
        const std::string profile = "file://" + (s_dir / "lo-profile").string();
        const auto result = RunProgram({"soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to",
                                        format, "--outdir", s_dir.string(), s_doc.string()});
        // ASSERT needs a function returning void, so a failed conversion is noted here and the
        // path is still returned.
        EXPECT_EQ(result.status, 0) << result.output;
        return out;
    }

    static inline fs::path s_dir;
    static inline fs::path s_doc;
    static inline bool s_closed = false;
};

}  // namespace

TEST_F(DocWriterReaders, CloseReportsACompleteFileAndLeavesNoTemporaryFile)
{
    EXPECT_TRUE(s_closed);
    EXPECT_TRUE(fs::exists(s_doc));
    // The leading dot keeps sample.doc itself from matching.
    for (const auto& entry : fs::directory_iterator(s_dir))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".sample.doc")) << entry.path();
}

TEST_F(DocWriterReaders, OlefileListsTheWordStreamsAndSummary)
{
    const fs::path script = s_dir / "streams.py";
    std::ofstream(script) << R"(
import sys, olefile
ole = olefile.OleFileIO(sys.argv[1])
print(sorted('/'.join(e) for e in ole.listdir()))
m = ole.get_metadata()
print('title=%s author=%s pages=%s app=%s' % (m.title.decode(), m.author.decode(), m.num_pages, m.creating_application.decode()))
)";
    const auto result = RunProgram({"/usr/bin/python3", script.string(), s_doc.string()});
    ASSERT_EQ(result.status, 0) << result.output;
    // Python prints the control characters that start two kinds of stream name as \x01 and \x05,
    // hence the doubled backslashes. The brackets make the list exact: one more stream, such as
    // Data, would break the match.
    EXPECT_TRUE(Contains(result.output, "['\\x01CompObj', '\\x05DocumentSummaryInformation', "
                                        "'\\x05SummaryInformation', '1Table', 'WordDocument']"))
        << result.output;
    EXPECT_TRUE(Contains(result.output, "title=Sample title author=Sample author pages=3 app=Folvane 6.3.0"))
        << result.output;
}

TEST_F(DocWriterReaders, AntiwordPrintsTheText)
{
    // Width 0 makes antiword put a whole paragraph on one line, so no expected text is split by a
    // line break.
    const auto result = RunProgram({"antiword", "-w", "0", s_doc.string()});
    ASSERT_EQ(result.status, 0) << result.output;
    for (const char* text : {kSampleHeading, kSampleBody, kSampleCellText, kSampleLastPage}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(Contains(result.output, text)) << result.output;
    }
}

TEST_F(DocWriterReaders, LibreOfficeReadsTheText)
{
    // The filter option fixes the export to UTF-8, which the last expected string relies on: its
    // four bytes are U+1D11E, held in UTF-16 as the pair D834 DD1E.
    const std::string text = ReadFile(Convert("txt:Text (encoded):UTF8"));
    // The text export holds the body only; frames and their tables are checked in the ODT.
    for (const char* expected : {kSampleHeading, kSampleBody, kSampleLastPage, "the web edition", "\xF0\x9D\x84\x9E"}) {
        SCOPED_TRACE(expected);
        EXPECT_TRUE(Contains(text, expected)) << text;
    }
}

TEST_F(DocWriterReaders, LibreOfficeFindsTablesFramesPicturesAndLinks)
{
    const fs::path odt = Convert("odt");
    const fs::path script = s_dir / "content.py";
    // An ODT file is a zip archive, and content.xml in it holds the body with its tables, frames
    // and links.
    std::ofstream(script) << "import sys, zipfile\nsys.stdout.write(zipfile.ZipFile(sys.argv[1]).read('content.xml').decode())\n";
    const auto result = RunProgram({"/usr/bin/python3", script.string(), odt.string()});
    ASSERT_EQ(result.status, 0);
    const std::string& xml = result.output;
    EXPECT_TRUE(Contains(xml, "table:name=\"Table2\"")) << xml;  // the framed and the flowing table
    EXPECT_TRUE(Contains(xml, "Total")) << xml;
    EXPECT_TRUE(Contains(xml, kSampleFrameText)) << xml;
    EXPECT_TRUE(Contains(xml, "table:number-rows-spanned=\"2\"")) << xml;
    EXPECT_TRUE(Contains(xml, "<draw:frame")) << xml;
    EXPECT_TRUE(Contains(xml, "<draw:image")) << xml;
    EXPECT_TRUE(Contains(xml, kSampleBoxText)) << xml;
    EXPECT_TRUE(Contains(xml, "Rotated label")) << xml;
    EXPECT_TRUE(Contains(xml, std::string("xlink:href=\"") + kSampleWebLink)) << xml;
    // A link to a bookmark in the same document comes out as a bare fragment, with no file name
    // before the #.
    EXPECT_TRUE(Contains(xml, "xlink:href=\"#bkmpage2\"")) << xml;
    // Either element will do for the drawn shape.
    EXPECT_TRUE(Contains(xml, "<draw:custom-shape") || Contains(xml, "<draw:path")) << xml;
}

// A row wider than the format allows goes on in further rows: every cell's text reads back,
// in order. LibreOffice reads a 70-cell row (rows of 63 and 7 cells); antiword, which reads
// a table's rows of unequal width as one, gets a 126-cell row (two rows of 63).
TEST_F(DocWriterReaders, RowsOfMoreThanSixtyThreeCellsReadBackWhole)
{
    // Each search starts four characters past the last hit, so a cell's text counts only after the
    // text of the cell before it. The first one missing ends the check, which keeps one lost cell
    // from causing a failure for each cell behind it.
    const auto inOrder = [](const std::string& text, int cells) {
        std::size_t at = 0;
        for (int k = 0; k < cells; ++k) {
            const std::size_t found = text.find(WideRowCellText(k), at);
            if (found == std::string::npos) {
                ADD_FAILURE() << WideRowCellText(k) << " missing or out of order in\n" << text;
                return;
            }
            at = found + 4;
        }
    };
    struct Case {
        int cells;
        bool antiword;
    };
    for (const Case c : {Case{70, false}, Case{126, true}}) {
        SCOPED_TRACE(c.cells);
        const fs::path doc = s_dir / ("wide" + std::to_string(c.cells) + ".doc");
        {
            // The inner block destroys the writer before another program opens the document.
            DocWriter writer;
            ASSERT_TRUE(writer.Open(doc.u16string(), 0));
            WriteWideRowDocument(writer, c.cells);
            ASSERT_TRUE(writer.Close());
        }
        if (c.antiword) {
            const auto antiword = RunProgram({"antiword", "-w", "0", doc.string()});
            ASSERT_EQ(antiword.status, 0) << antiword.output;
            inOrder(antiword.output, c.cells);
            continue;
        }
        // Convert is tied to the sample, so the command is repeated here for this document. It
        // uses the same profile folder, which works because the runs follow one another.
        // LibreOffice names its output after the input: wide70.doc becomes wide70.txt.
        const std::string profile = "file://" + (s_dir / "lo-profile").string();
        const auto converted = RunProgram({"soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to",
                                           "txt:Text (encoded):UTF8", "--outdir", s_dir.string(), doc.string()});
        ASSERT_EQ(converted.status, 0) << converted.output;
        inOrder(ReadFile(s_dir / ("wide" + std::to_string(c.cells) + ".txt")), c.cells);
    }
}
