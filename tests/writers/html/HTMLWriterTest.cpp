/*
 * Checks the markup that HTMLWriter produces, character by character where order and punctuation
 * matter. Static helpers are tested alone first. The fixture then gives tests a scratch folder,
 * and its Paragraph helper runs a callback between Open and Close and returns the paragraph cut
 * out of the finished file. Later tests use the writer directly, to parse a whole document with
 * Python and to check when a file appears under its final name.
 */
#include "writers/html/HTMLWriter.h"

#include "tests/platform/olestorage/RunProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Sizes are half-points, so 24 comes out as 12pt. Colours keep red in the lowest byte: 0x000000FF
// comes out as #ff0000.
MSWordCharFormat Format(const char* face, int size, int color = 0)
{
    MSWordCharFormat f;
    f.SetFaceName(face);
    f.size = size;
    f.color = color;
    return f;
}

std::string ReadFile(const fs::path& path)
{
    // A file that cannot be opened reads as an empty string, so a missing page shows up as a
    // failed comparison in the caller.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The folder name depends on the process id alone, so processes running side by side stay apart,
// while tests within one process reuse the name. Removing the folder in TearDown is what gives the
// next test an empty one, which the test that counts directory entries relies on.
class HTMLWriterFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("folvane-html-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // The body that one paragraph written by `write` produces.
    std::string Paragraph(const std::function<void(HTMLWriter&)>& write)
    {
        const fs::path path = m_dir / "p.html";
        HTMLWriter writer;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(writer.Open(path.u16string()));
        write(writer);
        EXPECT_TRUE(writer.Close());
        std::string text = ReadFile(path);
        const auto start = text.find("<p ");
        const auto end = text.find("</p>");
        // The 4 is the length of the closing tag, which stays in the result. Without a complete
        // paragraph the whole file is returned, so the failed comparison prints what was written
        // instead.
        return start == std::string::npos || end == std::string::npos ? text : text.substr(start, end + 4 - start);
    }

    fs::path m_dir;
};

}  // namespace

TEST(HTMLWriter, FormatsLengthsInPoints)
{
    // A point is 20 twips: 25 / 20 gives 1.25 and 1441 / 20 gives 72.05. Trailing zeros are
    // dropped, and so is the decimal point when nothing follows it.
    const std::pair<int, const char*> cases[] = {{20, "1pt"}, {30, "1.5pt"}, {25, "1.25pt"}, {-25, "-1.25pt"},
                                                 {-5, "-0.25pt"}, {0, "0pt"}, {1441, "72.05pt"}};
    for (const auto& [twips, text] : cases) {
        SCOPED_TRACE(twips);
        EXPECT_EQ(HTMLWriter::FormatLength(twips), text);
    }
}

TEST(HTMLWriter, EscapesMarkupControlsAndCharactersBeyondAscii)
{
    EXPECT_EQ(HTMLWriter::Escaped(u"a\tb\u00E9/<>&\""), "a&#9;b&#233;&frasl;&lt;&gt;&amp;&quot;");
    EXPECT_EQ(HTMLWriter::Escaped(u"\U0001D11E"), "&#119070;");
    // A surrogate without its partner is no character, so it becomes the replacement character
    // U+FFFD, 65533 in decimal. The hex escape ends before the y, which is not a hex digit.
    EXPECT_EQ(HTMLWriter::Escaped(u"x\xD800y"), "x&#65533;y");
    // The lowest byte is red: 0x00336699 has red 99, green 66 and blue 33.
    EXPECT_EQ(HTMLWriter::FormatColor(true, 0x00336699), "color:#996633");
    EXPECT_EQ(HTMLWriter::FormatColor(false, 0), "color:transparent");
}

TEST_F(HTMLWriterFile, PlainParagraphHoldsOnlyItsPosition)
{
    // A failed ASSERT inside the callback leaves only the callback; Paragraph still closes the
    // writer and returns the text.
    const auto p = Paragraph([](HTMLWriter& w) {
        ASSERT_TRUE(w.BeginParagraph(1440, 2880, 0, Format("Times New Roman", 20)));
        w.WriteText(Format("Times New Roman", 20), u"Hello");
        w.EndParagraph();
    });
    // Times New Roman at 10 points in colour 0 adds no font properties to the style, unlike the
    // Arial paragraphs in the tests below.
    EXPECT_EQ(p, "<p style=\"left:72pt;top:144pt;\">Hello</p>");
}

TEST_F(HTMLWriterFile, TextInAnotherFaceGetsASpanWithTheFamilyOnly)
{
    const auto p = Paragraph([](HTMLWriter& w) {
        ASSERT_TRUE(w.BeginParagraph(0, 0, 1, Format("Arial", 24, 0x000000FF)));
        w.WriteText(Format("Arial", 24, 0x000000FF), u"A ");
        w.WriteText(Format("Courier New", 24, 0x000000FF), u"B");
        MSWordCharFormat bold = Format("Arial", 24, 0x000000FF);
        bold.bold = true;
        w.WriteText(bold, u"C");
        w.EndParagraph();
    });
    // Only what differs from the paragraph's own format is written again: the span names the
    // family but neither size nor colour, and bold is an element without a span. The colour is the
    // last property and has no semicolon after it.
    EXPECT_EQ(p,
              "<p style=\"writing-mode: tb-rl;left:0pt;top:0pt;font-family:Arial;font-size:12pt;color:#ff0000\">A "
              "<SPAN style=\"font-family:Courier New;\">B</SPAN><b>C</b></p>");
}

TEST_F(HTMLWriterFile, TextUpThePageIsTurnedHalfATurnFromDownThePage)
{
    const auto p = Paragraph([](HTMLWriter& w) {
        ASSERT_TRUE(w.BeginParagraph(20, 40, 2, Format("Arial", 24)));
        w.WriteText(Format("Arial", 24), u"up");
        w.EndParagraph();
    });
    EXPECT_EQ(p, "<p style=\"writing-mode: tb-rl;transform: rotate(180deg);left:1pt;top:2pt;font-family:Arial;"
                 "font-size:12pt;\">up</p>");
}

TEST_F(HTMLWriterFile, BoldItalicAndSpansNestProperly)
{
    const auto p = Paragraph([](HTMLWriter& w) {
        MSWordCharFormat plain = Format("Arial", 24);
        ASSERT_TRUE(w.BeginParagraph(0, 0, 0, plain));
        MSWordCharFormat italic = plain;
        italic.italic = true;
        MSWordCharFormat italicSpaced = italic;
        // Spacing is in twips, so 5 becomes 0.25pt.
        italicSpaced.spacing = 5;
        MSWordCharFormat bold = plain;
        bold.bold = true;
        w.WriteText(italic, u"a");
        w.WriteText(italicSpaced, u"b");
        w.WriteText(bold, u"c");
        MSWordCharFormat boldItalic = bold;
        boldItalic.italic = true;
        w.WriteText(boldItalic, u"d");
        w.WriteText(italic, u"e");
        w.EndParagraph();
    });
    // The nesting order is fixed: span outside, then bold, then italic. Going from bold to bold
    // italic therefore closes the bold element and opens a new one, rather than adding italic
    // inside it.
    EXPECT_EQ(p, "<p style=\"left:0pt;top:0pt;font-family:Arial;font-size:12pt;\"><i>a</i>"
                 "<SPAN style=\"letter-spacing:0.25pt;\"><i>b</i></SPAN><b>c</b><b><i>d</i></b><i>e</i></p>");
}

TEST_F(HTMLWriterFile, WritesADocumentThatAnHtmlParserReads)
{
    const fs::path path = m_dir / "doc.html";
    {
        HTMLWriter writer;
        ASSERT_TRUE(writer.Open(path.u16string()));
        writer.BeginHead();
        writer.WriteMeta("author", "A \"quoted\" <name>");
        writer.WriteTitle(u"Report \u00E9t\u00E9");
        writer.EndHead();
        writer.BeginBody();
        // 3 twips would be 0.15pt, yet the page is expected to hold a width of 0.5pt, so thin
        // rectangles are widened to stay visible. The fill 0x00FF0000 is blue, since red is the
        // lowest byte.
        writer.WriteRectangle(100, 200, 3, 400, true, 0x00FF0000, false, 0, 0);
        writer.WriteImage(0, 0, 1440, 720, 64, 32, "doc_files/image1.jpg");
        ASSERT_TRUE(writer.BeginParagraph(1440, 1440, 0, Format("Times New Roman", 20)));
        writer.WriteText(Format("Times New Roman", 20), u"Caf\u00E9 & more");
        writer.EndParagraph();
        writer.EndBody();
        EXPECT_TRUE(writer.Close());
    }
    const std::string html = ReadFile(path);
    EXPECT_NE(html.find("width:0.5pt;"), std::string::npos) << html;
    EXPECT_NE(html.find("background-color:#0000ff;border-style:none;border-width:0pt;border-color:transparent;"),
              std::string::npos);
    // Reading the file as ASCII makes the script fail on a byte above 127, so accented letters
    // must arrive as character references, which the parser decodes. Style sheet text is skipped,
    // and the meta value kept is that of the last meta element.
    const auto result = testsupport::RunProgram(
        {"/usr/bin/python3", "-c",
         "import sys, html.parser\n"
         "class P(html.parser.HTMLParser):\n"
         "    def __init__(s): super().__init__(); s.text=[]; s.meta=None; s.style=False\n"
         "    def handle_data(s, d):\n"
         "        if not s.style: s.text.append(d)\n"
         "    def handle_endtag(s, t): s.style = False\n"
         "    def handle_starttag(s, t, a):\n"
         "        s.style = t == 'style'\n"
         "        if t == 'meta': s.meta = dict(a)['content']\n"
         "p = P(); p.feed(open(sys.argv[1], encoding='ascii').read())\n"
         "print(p.meta); print(''.join(x for x in p.text if x.strip()))",
         path.string()});
    // The title and paragraph text run together because the script joins the pieces without a
    // separator, after dropping those that are only white space.
    EXPECT_EQ(result.output, "A \"quoted\" <name>\nReport \u00E9t\u00E9Caf\u00E9 & more\n");
}

TEST_F(HTMLWriterFile, OpenFailsWhereNoFileCanBeMade)
{
    HTMLWriter writer;
    // Open does not create the missing parent folder, and a Close after the failed Open reports
    // failure too.
    EXPECT_FALSE(writer.Open((m_dir / "missing" / "x.html").u16string()));
    EXPECT_FALSE(writer.Close());
}

TEST_F(HTMLWriterFile, PublishesOnlyAtCloseWithTheUsualMode)
{
    const fs::path target = m_dir / "page.html";
    // The temporary stream closes at the end of this statement, so the old page is on disk before
    // the writer opens.
    std::ofstream(target, std::ios::binary) << "earlier page";
    {
        HTMLWriter writer;
        ASSERT_TRUE(writer.Open(target.u16string()));
        writer.BeginBody();
        ASSERT_TRUE(writer.BeginParagraph(0, 0, 0, Format("Arial", 24)));
        writer.WriteText(Format("Arial", 24), u"never published");
        // Reopened, then destroyed: neither publishes.
        ASSERT_TRUE(writer.Open((m_dir / "other.html").u16string()));
    }
    EXPECT_EQ(ReadFile(target), "earlier page");
    // The single entry is the old page: neither other.html nor a working file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);

    // The umask belongs to the whole process and is fixed here so the expected mode does not
    // depend on the caller: 0666 without 022 is 0644.
    const mode_t old = ::umask(022);
    HTMLWriter writer;
    ASSERT_TRUE(writer.Open(target.u16string()));
    ASSERT_TRUE(writer.Close());
    ::umask(old);
    EXPECT_NE(ReadFile(target), "earlier page");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}
