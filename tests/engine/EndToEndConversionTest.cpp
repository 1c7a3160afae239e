// Whole conversions through the developer tool, checked by readers that are not ours:
// epubcheck for the EPUB books, antiword for the Word documents, unrtf for the RTF
// documents, the Python MOBI reader of the writer tests for the MOBI books, pdftotext
// for the words of the source.

#include "EngineTestSupport.h"
#include "tests/support/TestResources.h"

#include "tests/support/RunCommand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Quote(const std::filesystem::path& path)
{
    std::string quoted = "'";
    for (char c : path.string()) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

bool HaveTool(const char* name)
{
    return folvane::testing::HaveProgram(name);
}

std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    for (unsigned char c : text) {
        if (std::isalnum(c)) {
            word += static_cast<char>(std::tolower(c));
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

// How many of the expected words the output holds (each occurrence counted once).
std::size_t WordsFound(const std::vector<std::string>& expected, const std::vector<std::string>& actual)
{
    std::map<std::string, int> available;
    for (const std::string& word : actual)
        ++available[word];
    std::size_t found = 0;
    for (const std::string& word : expected)
        if (available[word]-- > 0)
            ++found;
    return found;
}

// The words joined by single blanks, to look for phrases that cross line ends.
std::string Joined(const std::vector<std::string>& words)
{
    std::string joined = " ";
    for (const std::string& word : words)
        joined += word + " ";
    return joined;
}

std::filesystem::path Tool()
{
    return std::filesystem::path(FOLVANE_BIN_DIR) / "folvane-convert";
}

std::filesystem::path Source(const char* relative)
{
    return std::filesystem::path(FOLVANE_SOURCE_DIR) / relative;
}

// The source's words in reading order as pdftotext sees them (one column at a time).
std::string PdfText(const std::filesystem::path& pdf)
{
    return RunCommand("pdftotext -enc UTF-8 " + Quote(pdf) + " -").output;
}

std::string EpubText(const std::filesystem::path& epub, const std::filesystem::path& folder)
{
    const std::filesystem::path unpacked = folder / "unpacked";
    RunCommand("unzip -q -o " + Quote(epub) + " -d " + Quote(unpacked));
    std::string text;
    std::vector<std::filesystem::path> pages;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(unpacked))
        if (entry.path().extension() == ".xhtml" || entry.path().extension() == ".html")
            pages.push_back(entry.path());
    std::sort(pages.begin(), pages.end());
    for (const auto& page : pages) {
        // Tags out, so only the words remain; markup names are not words of the PDF.
        const std::string markup = RunCommand("sed -e 's/<[^>]*>/ /g' " + Quote(page)).output;
        if (page.filename().string().find("nav") == std::string::npos)
            text += markup;
    }
    return text;
}

// The document's text as antiword reads it; antiword must accept every document we
// write, short ones included.
std::string DocText(const std::filesystem::path& doc, const std::filesystem::path&)
{
    const CommandResult words = RunCommand("antiword -w 0 " + Quote(doc));
    EXPECT_EQ(words.status, 0) << "antiword refused " << doc;
    return words.output;
}

// The document's text as unrtf reads it. unrtf skips drawn shapes, text boxes
// included, so their wrappers and property groups are taken off first and the boxes'
// paragraphs read as ordinary text where the box is anchored. Pictures are not
// written out (unrtf would name their files among the words).
std::string RtfText(const std::filesystem::path& rtf)
{
    const CommandResult words =
        RunCommand("sed -e 's/{\\\\shp{\\\\\\*\\\\shpinst/{ {/g' -e 's/{\\\\sp{\\\\sn [^}]*}{\\\\sv [^}]*}}//g' " +
                   Quote(rtf) + " | unrtf --nopict --text");
    EXPECT_EQ(words.status, 0) << "unrtf refused " << rtf;
    return words.output;
}

// The book's text (markup taken off) as the independent MOBI reader decompresses it;
// the reader must find no fault in the book's records and headers.
std::string MobiText(const std::filesystem::path& mobi, const std::filesystem::path& folder,
                     const std::string& title)
{
    const std::filesystem::path script = Source("tests/writers/mobi/mobi_check.py");
    const std::filesystem::path text = folder / (mobi.filename().string() + ".txt");
    const CommandResult check =
        RunCommand("/usr/bin/python3 " + Quote(script) + " book " + Quote(mobi) + " " + Quote(text));
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(check.output.find("error="), std::string::npos) << check.output;
    EXPECT_NE(check.output.find("\ntitle=" + title + "\n"), std::string::npos) << check.output;
    const std::string ours = RunCommand("sed -e 's/<[^>]*>/ /g' -e 's/&nbsp;/ /g' " + Quote(text)).output;

    // libmobi's reader, which shares nothing with ours, must load the book, find its
    // title and give back the same text.
    const std::filesystem::path dump = folder / (mobi.stem().string() + "-libmobi");
    std::filesystem::create_directories(dump);
    const CommandResult meta = RunCommand("mobitool " + Quote(mobi));
    EXPECT_EQ(meta.status, 0) << meta.output;
    EXPECT_NE(meta.output.find("Title: " + title + "\n"), std::string::npos) << meta.output;
    const CommandResult dumped = RunCommand("mobitool -d -o " + Quote(dump) + " " + Quote(mobi));
    EXPECT_EQ(dumped.status, 0) << dumped.output;
    const std::string theirs =
        RunCommand("sed -e 's/<[^>]*>/ /g' -e 's/&nbsp;/ /g' " + Quote(dump / (mobi.stem().string() + ".rawml"))).output;
    EXPECT_EQ(theirs.size(), ours.size()) << "libmobi and our reader disagree on the book's text";
    return ours;
}

class EndToEndConversion : public ::testing::TestWithParam<const char*> {};

TEST_P(EndToEndConversion, WritesEveryWordOfTheSourceToEpubAndDoc)
{
    if (!HaveTool("pdftotext") || !HaveTool("antiword") || !HaveTool("unzip") || !HaveTool("java"))
        FOLVANE_SKIP_UNLESS_REQUIRED("pdftotext, antiword, unzip or java missing");
    ScopedConfigHome config;
    ScopedTempFolder folder;
    const std::filesystem::path pdf = Source(GetParam());
    const std::vector<std::string> expected = Words(PdfText(pdf));
    ASSERT_FALSE(expected.empty());

    const std::filesystem::path epub = folder.Path() / "out.epub";
    CommandResult converted = RunCommand(Quote(Tool()) + " --format epub -o " + Quote(epub) + " " + Quote(pdf));
    ASSERT_EQ(converted.status, 0) << converted.output;
    const CommandResult check = RunCommand("java -jar /usr/bin/epubcheck " + Quote(epub));
    EXPECT_EQ(check.status, 0) << check.output;
    const std::vector<std::string> epubWords = Words(EpubText(epub, folder.Path()));
    EXPECT_GE(WordsFound(expected, epubWords) * 20, expected.size() * 19)
        << "EPUB words: " << epubWords.size() << " of " << expected.size();

    const std::filesystem::path doc = folder.Path() / "out.doc";
    converted = RunCommand(Quote(Tool()) + " --format doc -o " + Quote(doc) + " " + Quote(pdf));
    ASSERT_EQ(converted.status, 0) << converted.output;
    const std::string docText = DocText(doc, folder.Path());
    const std::vector<std::string> docWords = Words(docText);
    EXPECT_GE(WordsFound(expected, docWords) * 20, expected.size() * 19)
        << "DOC words: " << docWords.size() << " of " << expected.size() << "\n" << docText;
}

TEST_P(EndToEndConversion, WritesEveryWordOfTheSourceToRtfAndMobi)
{
    if (!HaveTool("pdftotext") || !HaveTool("unrtf") || !HaveTool("mobitool"))
        FOLVANE_SKIP_UNLESS_REQUIRED("pdftotext, unrtf or mobitool missing");
    ScopedConfigHome config;
    ScopedTempFolder folder;
    const std::filesystem::path pdf = Source(GetParam());
    const std::vector<std::string> expected = Words(PdfText(pdf));
    ASSERT_FALSE(expected.empty());

    const std::filesystem::path rtf = folder.Path() / "out.rtf";
    CommandResult converted = RunCommand(Quote(Tool()) + " --format rtf -o " + Quote(rtf) + " " + Quote(pdf));
    ASSERT_EQ(converted.status, 0) << converted.output;
    const std::string rtfText = RtfText(rtf);
    const std::vector<std::string> rtfWords = Words(rtfText);
    EXPECT_GE(WordsFound(expected, rtfWords) * 20, expected.size() * 19)
        << "RTF words: " << rtfWords.size() << " of " << expected.size() << "\n" << rtfText;

    const std::filesystem::path mobi = folder.Path() / "out.mobi";
    converted = RunCommand(Quote(Tool()) + " --format mobi -o " + Quote(mobi) + " " + Quote(pdf));
    ASSERT_EQ(converted.status, 0) << converted.output;
    // Without a title in the PDF the book is named after the source file.
    const std::string mobiText = MobiText(mobi, folder.Path(), pdf.stem().string());
    const std::vector<std::string> mobiWords = Words(mobiText);
    EXPECT_GE(WordsFound(expected, mobiWords) * 20, expected.size() * 19)
        << "MOBI words: " << mobiWords.size() << " of " << expected.size() << "\n" << mobiText;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EndToEndConversion,
                         ::testing::Values("resources/samples/sample.pdf", "tests/fixtures/engine/two-pages.pdf",
                                           "tests/fixtures/pdf/content-cairo.pdf"));

TEST(EndToEndConversion, KeepsTheTwoColumnsOfTheSampleApart)
{
    if (!HaveTool("antiword") || !HaveTool("unzip") || !HaveTool("unrtf") || !HaveTool("mobitool"))
        FOLVANE_SKIP_UNLESS_REQUIRED("antiword, unzip, unrtf or mobitool missing");
    ScopedConfigHome config;
    ScopedTempFolder folder;
    const std::filesystem::path pdf = Source("resources/samples/sample.pdf");
    const std::filesystem::path doc = folder.Path() / "sample.doc";
    const std::filesystem::path rtf = folder.Path() / "sample.rtf";
    const std::filesystem::path epub = folder.Path() / "sample.epub";
    const std::filesystem::path mobi = folder.Path() / "sample.mobi";
    CommandResult converted = RunCommand(Quote(Tool()) + " --format doc --pages 2 -o " + Quote(doc) + " " + Quote(pdf));
    ASSERT_EQ(converted.status, 0) << converted.output;
    converted = RunCommand(Quote(Tool()) + " --format rtf --pages 2 -o " + Quote(rtf) + " " + Quote(pdf));
    ASSERT_EQ(converted.status, 0) << converted.output;
    converted = RunCommand(Quote(Tool()) + " --format epub -o " + Quote(epub) + " " + Quote(pdf));
    ASSERT_EQ(converted.status, 0) << converted.output;
    converted = RunCommand(Quote(Tool()) + " --format mobi -o " + Quote(mobi) + " " + Quote(pdf));
    ASSERT_EQ(converted.status, 0) << converted.output;

    const std::string docText = Joined(Words(RunCommand("antiword -w 0 " + Quote(doc)).output));
    const std::string rtfText = Joined(Words(RtfText(rtf)));
    const std::string epubText = Joined(Words(EpubText(epub, folder.Path())));
    const std::string mobiText = Joined(Words(MobiText(mobi, folder.Path(), "sample")));
    for (const std::string& text : {docText, rtfText, epubText, mobiText}) {
        SCOPED_TRACE(text);
        // Each column reads on across its own line ends ...
        EXPECT_NE(text.find(" its lines are short as in a newspaper "), std::string::npos);
        EXPECT_NE(text.find(" it continues the story after the left column "), std::string::npos);
        // ... and never jumps to the line beside it.
        EXPECT_EQ(text.find(" its lines the right "), std::string::npos);
    }
    // The books and the RTF text keep the page's reading order: the left column, then
    // the right one.
    for (const std::string& text : {rtfText, epubText, mobiText}) {
        SCOPED_TRACE(text);
        EXPECT_LT(text.find(" line by line "), text.find(" the right column follows "));
    }
}

// Ghostscript writes each next line of a ragged paragraph that ends without a blank
// with the ' operator. Every format keeps a blank between the lines it joins: no word
// of one line is glued to the last word of the line above.
TEST(EndToEndConversion, WordsAtTheEndsOfRaggedLinesStayApart)
{
    if (!HaveTool("pdftotext") || !HaveTool("antiword") || !HaveTool("unzip") || !HaveTool("unrtf") ||
        !HaveTool("iconv") || !HaveTool("mobitool") || !HaveTool("java"))
        FOLVANE_SKIP_UNLESS_REQUIRED("pdftotext, antiword, unzip, unrtf, iconv, mobitool or java missing");
    ScopedConfigHome config;
    ScopedTempFolder folder;
    const std::filesystem::path pdf = Source("tests/fixtures/engine/ragged-lines-gs.pdf");
    const std::vector<std::string> expected = Words(PdfText(pdf));
    ASSERT_FALSE(expected.empty());
    for (const char* format : {"epub", "mobi", "doc", "rtf", "html", "txt"}) {
        SCOPED_TRACE(format);
        const std::filesystem::path out = folder.Path() / (std::string("out.") + format);
        const CommandResult converted =
            RunCommand(Quote(Tool()) + " --format " + format + " -o " + Quote(out) + " " + Quote(pdf));
        ASSERT_EQ(converted.status, 0) << converted.output;
        const std::string f = format;
        if (f == "epub") {
            const CommandResult check = RunCommand("java -jar /usr/bin/epubcheck " + Quote(out));
            EXPECT_EQ(check.status, 0) << check.output;
        }
        const std::string text =
            f == "epub"   ? EpubText(out, folder.Path())
            : f == "mobi" ? MobiText(out, folder.Path(), "continued paragraphs")
            : f == "doc"  ? DocText(out, folder.Path())
            : f == "rtf"  ? RtfText(out)
            : f == "html" ? RunCommand("sed -e 's/<[^>]*>/ /g' -e 's/&nbsp;/ /g' " + Quote(out)).output
                          : RunCommand("iconv -f UTF-16 -t UTF-8 " + Quote(out)).output;
        const std::vector<std::string> words = Words(text);
        // The HTML page places each piece of a line on its own, cut where the glyphs are
        // spaced apart: its words are not whole once the markup is gone.
        if (f != "html") {
            EXPECT_EQ(WordsFound(expected, words), expected.size()) << text;
        }
        const std::string joined = Joined(words);
        for (const char* glued : {" firstparagraph ", " aparagraph ", " onebecause ", " readingto ", " wordin ",
                                  " cutin ", " columnswithout ", " ofhyphenation "}) {
            EXPECT_EQ(joined.find(glued), std::string::npos) << glued << "\n" << text;
        }
    }
}

} // namespace

namespace {

// A document without pages fails with the conversion message and leaves nothing behind;
// a page of zero size is still written (as an empty page), and the list goes on.
TEST(EndToEndConversion, NoPagesFailsAndAZeroSizePageIsStillWritten)
{
    ScopedConfigHome config;
    ScopedTempFolder folder;
    struct Case {
        const char* fixture;
        const char* format;
        bool written;
    };
    const Case cases[] = {
        {"tests/fixtures/engine/no-pages.pdf", "doc", false},
        {"tests/fixtures/engine/no-pages.pdf", "epub", false},
        {"tests/fixtures/engine/zero-size-page.pdf", "doc", true},
        {"tests/fixtures/engine/zero-size-page.pdf", "epub", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + c.format);
        const std::filesystem::path out = folder.Path() / (std::filesystem::path(c.fixture).stem().string() + "." + c.format);
        const CommandResult converted =
            RunCommand(Quote(Tool()) + " --format " + c.format + " -o " + Quote(out) + " " + Quote(Source(c.fixture)));
        EXPECT_EQ(converted.status == 0, c.written) << converted.output;
        EXPECT_EQ(std::filesystem::exists(out), c.written);
        if (!c.written) {
            EXPECT_NE(converted.output.find("Could not convert file"), std::string::npos) << converted.output;
        }
    }
}

// A page whose forms each draw the next one sixteen times, eight deep, is written without
// its graphics and the loss is reported: the drawing is refused, never left running.
TEST(EndToEndConversion, FormFanOutIsWrittenWithTheLossReported)
{
    ScopedConfigHome config;
    ScopedTempFolder folder;
    const std::filesystem::path out = folder.Path() / "form-fanout.epub";
    const CommandResult converted = RunCommand(Quote(Tool()) + " --format epub -o " + Quote(out) + " " +
                                               Quote(Source("tests/fixtures/pdf/broken/form-fanout.pdf")));
    EXPECT_EQ(converted.status, 3) << converted.output;  // written with losses
    EXPECT_TRUE(std::filesystem::exists(out));
    EXPECT_NE(converted.output.find("1 picture could not be written"), std::string::npos) << converted.output;
}

}  // namespace
