/*
 * Writes small documents through RTFWriter and looks for exact pieces of the RTF, or checks that
 * its groups nest. Document supplies the frame shared by many of the tests: it opens a file,
 * begins a page of 12240 by 15840, runs the test's own calls, ends the page, closes, and returns
 * the text with LF line ends. Inside, text normally goes into a paragraph within a text area,
 * after its character format is set. The last two tests pass the files to unrtf, LibreOffice and
 * pdfinfo, which must be installed for them to pass.
 */
#include "writers/rtf/RTFWriter.h"

#include "tests/writers/epub/BookTestSupport.h"
#include "tests/writers/word/SampleDocument.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

namespace fs = std::filesystem;
using booktest::Quote;
using booktest::RunCommand;
using booktest::TempFolder;

namespace {

std::u16string PathText(const fs::path& path)
{
    const std::string text = path.string();
    return {text.begin(), text.end()};  // test paths are ASCII
}

std::string ReadFile(const fs::path& path)
{
    // Binary mode keeps CR LF as written on every platform, which the tests that look for "\r\n"
    // rely on.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The body of a one-page document whose content `fill` writes, with CR LF as "\n".
std::string Document(const std::function<void(RTFWriter&)>& fill, const fs::path& file = {})
{
    TempFolder folder;
    // A given path keeps the document where the caller's later steps can find it; without one it
    // goes into this call's own folder.
    const fs::path target = file.empty() ? folder.Path() / "doc.rtf" : file;
    RTFWriter writer;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand in
    // a function that returns a string.
    EXPECT_TRUE(writer.Open(PathText(target), 0));
    writer.BeginPage(12240, 15840, 1440, 1440, 1440, 1440);
    fill(writer);
    writer.EndPage(true);
    EXPECT_TRUE(writer.Close());
    std::string text = ReadFile(target);
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a CR with an LF right after it is dropped; a CR on its own stays and would show up
        // in a comparison.
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            plain += text[i];
    }
    return plain;
}

// Groups balance and no line ends in a bare LF.
void ExpectWellFormed(const std::string& rtf)
{
    int depth = 0;
    for (std::size_t i = 0; i < rtf.size(); ++i) {
        // An escaped brace is text and does not count. Skipping one character also handles an
        // escaped backslash, after which a brace counts again.
        if (rtf[i] == '\\') {
            ++i;
            continue;
        }
        depth += rtf[i] == '{' ? 1 : rtf[i] == '}' ? -1 : 0;
        // A fatal failure leaves only this helper; the calling test goes on.
        ASSERT_GE(depth, 0) << "at " << i;
        // Depth 0 is allowed at the last character alone. This also catches a file that does not
        // start with a brace and one with bytes after its closing brace.
        if (depth == 0) {
            ASSERT_EQ(i, rtf.size() - 1) << "document closed early at " << i;
        }
    }
    EXPECT_EQ(depth, 0);
}

// The box is 280 high, so a top of 1440 gives a bottom of 1720. Direction 0 is ordinary upright
// text.
MSWordParagraphFormat Line(int left, int top, int right, int direction = 0)
{
    MSWordParagraphFormat format;
    format.left = left;
    format.top = top;
    format.right = right;
    format.bottom = top + 280;
    format.direction = direction;
    return format;
}

TEST(RTFWriter, EmptyDocumentHasHeaderInformationAndTables)
{
    TempFolder folder;
    const fs::path file = folder.Path() / "empty.rtf";
    RTFWriter writer;
    ASSERT_TRUE(writer.Open(PathText(file), 0));
    ASSERT_TRUE(writer.Close());
    const std::string rtf = ReadFile(file);
    // rfind with position 0 can match only at the very start, so this tests a prefix. It stops at
    // \yr because the date that follows changes with the clock.
    EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg1252\\uc1 {\\info{\\version1}{\\creatim\\yr", 0), 0u) << rtf;
    EXPECT_NE(rtf.find("{\\revtim\\yr"), std::string::npos);
    EXPECT_NE(rtf.find("}}{\\fonttbl{\\f0\\froman Times New Roman;}}\r\n{\\colortbl;}\r\n{\\*\\defchp }\r\n}"),
              std::string::npos)
        << rtf;
    ExpectWellFormed(rtf);
}

TEST(RTFWriter, EscapesTextAndWritesUnicodeAsSignedEscapes)
{
    struct Case {
        std::vector<std::u16string> texts;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {{u"a{b}\\"}, "a\\{b\\}\\\\"},
        {{u"\u00E9"}, "\\u233 ?"},
        {{u"\u00AD"}, "{\\-}"},
        {{u"a\tb"}, "a b"},
        {{u"\uFFFD"}, "\\u-3 ?"},
        {{u"\u4E2D"}, "\\u20013 ?"},
        {{u"\U0001F600"}, "\\u-10179 ?\\u-8704 ?"},
        // The engine writes one code unit at a time: the pair is still written whole.
        {{u"\xD83D", u"\xDE00"}, "\\u-10179 ?\\u-8704 ?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const std::string rtf = Document([&](RTFWriter& w) {
            w.BeginTextArea(1440, 1440, 10800, 14400);
            ASSERT_TRUE(w.BeginParagraph(Line(1440, 1440, 10800)));
            // The brackets fix both ends of the output, so stray characters around the escape, or
            // half of a pair left over, make the search fail.
            w.WriteText(u"[");
            for (const auto& text : c.texts)
                w.WriteText(text);
            w.WriteText(u"]");
            w.EndParagraph(false);
        });
        EXPECT_NE(rtf.find(std::string("[") + c.expected + "]"), std::string::npos) << rtf;
    }
}

TEST(RTFWriter, CharacterFormatsAndSpacingAreWrittenOnlyWhenChanged)
{
    const std::string rtf = Document([](RTFWriter& w) {
        w.BeginTextArea(1440, 1440, 10800, 14400);
        ASSERT_TRUE(w.BeginParagraph(Line(1440, 1440, 10800)));
        MSWordCharFormat format;
        format.SetFaceName("Arial");
        format.family = 2;
        format.size = 24;
        format.bold = true;
        // Red is in the low byte, so 0x0000FF comes out as \red255\green0\blue0. It is \cf1
        // because the empty entry before the first semicolon of the table is number 0.
        format.color = 0x0000FF;
        format.spacing = 40;
        w.SetCharFormat(format);
        w.WriteText(u"A");
        w.SetCharFormat(format);  // unchanged: nothing, not even a blank
        w.WriteText(u"B");
        // Three attributes change, and just these are written: \b0, \super and \expndtw0. Font,
        // size and colour are not repeated.
        format.spacing = 0;
        format.bold = false;
        format.superscript = true;
        w.SetCharFormat(format);
        w.WriteText(u"C");
        w.EndParagraph(false);
    });
    EXPECT_NE(rtf.find("\\f1\\fs24\\cf1\\b \\expndtw40 AB\\b0\\super \\expndtw0 C\\par"),
              std::string::npos)
        << rtf;
    EXPECT_NE(rtf.find("{\\f1\\fswiss Arial;}"), std::string::npos);
    EXPECT_NE(rtf.find("{\\colortbl;\\red255\\green0\\blue0;}"), std::string::npos);
}

TEST(RTFWriter, LinkedTextBecomesHyperlinkFieldsToPagesAndAddresses)
{
    const std::string rtf = Document([](RTFWriter& w) {
        w.BeginPage(12240, 15840, 1440, 1440, 1440, 1440);
        w.BeginTextArea(1440, 1440, 10800, 14400);
        ASSERT_TRUE(w.BeginParagraph(Line(1440, 1440, 10800)));
        MSWordCharFormat format;
        format.SetFaceName("Arial");
        format.size = 24;
        format.hyperlink = "bkm://bkmpage0";
        w.SetCharFormat(format);
        w.WriteText(u"A");
        format.bold = true;  // a change inside the field stays inside it
        w.SetCharFormat(format);
        w.WriteText(u"B");
        // A quote would end the field's quoted address, so it becomes %22; the braces get a
        // backslash, or they would open and close groups.
        format.hyperlink = "http://example.com/?q=\"x\"{}";
        w.SetCharFormat(format);
        w.WriteText(u"C");
        // A null address ends the field, so D follows the closing braces as plain text.
        format.hyperlink = nullptr;
        w.SetCharFormat(format);
        w.WriteText(u"D");
        format.hyperlink = "http://example.com/open";
        w.SetCharFormat(format);
        w.WriteText(u"E");
        w.EndParagraph(false);  // closes the open field
        w.EndPage(true);
    });
    ExpectWellFormed(rtf);
    EXPECT_NE(rtf.find("{\\field{\\*\\fldinst HYPERLINK \\\\l \"bkmpage0\" }{\\fldrslt A\\b B}}"),
              std::string::npos)
        << rtf;
    // After the group the bold it set is gone again: written once more for C.
    EXPECT_NE(rtf.find("\\b {\\field{\\*\\fldinst HYPERLINK \"http://example.com/?q=%22x%22\\{\\}\" }{\\fldrslt C}}D"),
              std::string::npos)
        << rtf;
    EXPECT_NE(rtf.find("{\\fldrslt E}}\\par"), std::string::npos) << rtf;
}

TEST(RTFWriter, FontNamesCannotBreakTheFontTable)
{
    const std::string rtf = Document([](RTFWriter& w) {
        MSWordCharFormat format;
        // A semicolon ends a font table entry, so it is replaced by a blank. Braces and the
        // backslash are escaped, and the byte above 127 becomes \'e9, which keeps the file 7-bit.
        format.SetFaceName("Odd;Name{\\}\xE9");
        format.panose = {2, 11, 6, 4, 2, 2, 2, 2, 2, 4};
        format.fixedPitch = true;
        // Setting the format is enough to enter the font, even with no text written in it. It gets
        // number 1 because 0 is the Times New Roman entry that an empty document has too.
        w.SetCharFormat(format);
    });
    EXPECT_NE(rtf.find("{\\f1\\fnil\\fprq1{\\*\\panose 020B0604020202020204} Odd Name\\{\\\\\\}\\'e9;}"),
              std::string::npos)
        << rtf;
}

TEST(RTFWriter, TextNeitherFilledNorStrokedIsNotWritten)
{
    const std::string rtf = Document([](RTFWriter& w) {
        w.BeginTextArea(1440, 1440, 10800, 14400);
        ASSERT_TRUE(w.BeginParagraph(Line(1440, 1440, 10800)));
        w.SetLineStyle(0, 0, 2, 2, 0x80000, false, 0, 0x10000);
        // Fill is switched off after the paragraph has begun, so the styles in force when text is
        // written decide, not those at BeginParagraph.
        w.SetFillStyle(false, 0, 0x10000, 0, 0, 0, {});
        w.WriteText(u"invisible");
        w.EndParagraph(false);
    });
    EXPECT_EQ(rtf.find("invisible"), std::string::npos);
}

TEST(RTFWriter, PathsMergeLineSegments)
{
    const std::string rtf = Document([](RTFWriter& w) {
        w.BeginPath();
        w.MoveTo(100, 200);
        w.LineTo(300, 200);
        w.LineTo(300, 400);
        w.LineTo(100, 400);
        w.EndPath(true, nullptr);
    });
    EXPECT_NE(rtf.find("\\shpleft100\\shptop200\\shpright300\\shpbottom400"), std::string::npos) << rtf;
    // Vertices are relative to the shape's upper left corner: (300, 400) less (100, 200) gives
    // (200, 200). The numbers in front are the size of an element in bytes, 8, and the count, 4.
    EXPECT_NE(rtf.find("{\\sp{\\sn pVerticies}{\\sv 8;4;(0,0);(200,0);(200,200);(0,200)}}"), std::string::npos);
    // Three elements of 2 bytes: 16384 is 0x4000, the move; 3 stands for the three LineTo calls
    // merged into one; 32768 is 0x8000, the end.
    EXPECT_NE(rtf.find("{\\sp{\\sn pSegmentInfo}{\\sv 2;3;16384;3;32768}}"), std::string::npos);
    ExpectWellFormed(rtf);
}

TEST(RTFWriter, FramesAndRotatedTextOffThePageAreDropped)
{
    const std::string rtf = Document([](RTFWriter& w) {
        // The page is 12240 wide, so a box that starts at 13000 cannot show. The false tells the
        // caller that no paragraph is open, and no text or EndParagraph follows.
        EXPECT_FALSE(w.BeginParagraph(Line(13000, 1440, 14000)));     // wholly right of the page
        EXPECT_FALSE(w.BeginParagraph(Line(1440, 1440, 5000, 3)));    // no such direction
        ASSERT_TRUE(w.BeginParagraph(Line(1440, 1440, 5000, 1)));
        w.WriteText(u"framed");
        w.EndParagraph(false);
        MSWordCharFormat format;
        // Both calls give the same box right of the page. At 90 degrees the text is dropped, while
        // at 45 degrees it is still written, as the last check shows.
        w.AddRotatedText(13000, 1000, 14000, 3000, format, 90 * 0x10000, 1, u"rightof", nullptr);
        w.AddRotatedText(13000, 1000, 14000, 3000, format, 45 * 0x10000, 1, u"tilted", nullptr);
    });
    // The frame sits at the box's left and top. Its text runs downwards, so the length to fit it
    // into is the height of the box, 280, and not its width.
    EXPECT_NE(rtf.find("\\pvpg\\phpg\\posx1440\\posy1440\\dxfrtext144\\dfrmtxtx144\\dfrmtxty0\\frmtxtbrl\\fittext280 framed"),
              std::string::npos)
        << rtf;
    EXPECT_EQ(rtf.find("rightof"), std::string::npos);
    EXPECT_NE(rtf.find("{\\sp{\\sn gtextUNICODE}{\\sv tilted}}}}"), std::string::npos);
}

// A line at a quarter or half turn is a plain text box holding its text, so readers keep
// its words as text; other angles and shadowed text stay text art.
TEST(RTFWriter, QuarterAndHalfTurnedLinesAreTextBoxes)
{
    struct Case {
        int degrees;
        bool shadow;
        const char* expected;  // the shape's kind and how it is turned
    };
    // Quarter turns become a text flow, 1 for 90 degrees and 2 for 270, and the box itself stays
    // upright. A half turn rotates the box instead, by 180 * 65536 = 11796480.
    const Case cases[] = {
        {90, false, "{\\sp{\\sn shapeType}{\\sv 202}}{\\sp{\\sn txflTextFlow}{\\sv 1}}"},
        {270, false, "{\\sp{\\sn shapeType}{\\sv 202}}{\\sp{\\sn txflTextFlow}{\\sv 2}}"},
        {180, false, "{\\sp{\\sn shapeType}{\\sv 202}}{\\sp{\\sn rotation}{\\sv 11796480}}"},
        {45, false, "{\\sp{\\sn shapeType}{\\sv 136}}"},
        {90, true, "{\\sp{\\sn shapeType}{\\sv 136}}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        const std::string rtf = Document([&](RTFWriter& w) {
            MSWordCharFormat format;
            format.size = 20;
            format.shadow = c.shadow;
            w.AddRotatedText(300, 1000, 500, 4000, format, c.degrees * 0x10000, 1, u"side stamp", nullptr);
        });
        EXPECT_NE(rtf.find(c.expected), std::string::npos) << rtf;
        // The expected string tells which form the case takes. The two checks below then require
        // the words in that form and their absence from the other, so text written twice fails as
        // well.
        const bool box = std::string(c.expected).find("202") != std::string::npos;
        EXPECT_EQ(rtf.find("{\\shptxt ") != std::string::npos && rtf.find(" side stamp\\par}}}") != std::string::npos,
                  box)
            << rtf;
        EXPECT_EQ(rtf.find("gtextUNICODE}{\\sv side stamp}") != std::string::npos, !box) << rtf;
        ExpectWellFormed(rtf);
    }
}

TEST(RTFWriter, LargePagesAreBoundedButNamedByTheirTrueSize)
{
    TempFolder folder;
    const fs::path file = folder.Path() / "large.rtf";
    RTFWriter writer;
    ASSERT_TRUE(writer.Open(PathText(file), 0));
    // The width of 30000 is cut to 23820, while the height of 20000 is within bounds and stays.
    writer.BeginPage(30000, 20000, 720, 720, 720, 720);
    writer.EndPage(false);
    writer.BeginPage(11906, 16838, 720, 720, 720, 720);
    writer.EndPage(true);
    ASSERT_TRUE(writer.Close());
    const std::string rtf = ReadFile(file);
    EXPECT_NE(rtf.find("\\sectd\\paperw23820\\paperh20000\\margl720\\margr720\\margt720\\margb720\\psz24\\lndscpsxn\r\n"
                       "\\plain\r\n{\\*\\bkmstart bkmpage0}\\pard {\\*\\bkmend bkmpage0}\\sect"),
              std::string::npos)
        << rtf;
    // The first page sets the paper size of the document; a later page states its size for its own
    // section only, with the words ending in sxn.
    EXPECT_NE(rtf.find("\\sectd\\pgwsxn11906\\pghsxn16838\\marglsxn720\\margrsxn720\\margtsxn720\\margbsxn720\\psz9\r\n"),
              std::string::npos);
    EXPECT_NE(rtf.find("{\\*\\bkmstart bkmpage1}{\\*\\bkmend bkmpage1}"), std::string::npos);
    // Only the first page ends in a section break: one after the last opens a blank page.
    EXPECT_NE(rtf.find("bkmend bkmpage0}\\sect\r\n"), std::string::npos);
    EXPECT_EQ(rtf.find("\\sect\r\n", rtf.find("bkmend bkmpage1")), std::string::npos);
}

TEST(RTFWriter, TableRowsCarryBordersShadingAndMerges)
{
    const std::string rtf = Document([](RTFWriter& w) {
        w.BeginTable(500, 800);
        w.BeginRow();
        MSWordTableCell first;
        first.left = 0;
        first.right = 2000;
        // Gets colour 2, because the red of the borders was entered before it as colour 1.
        first.shading = 0x00FF00;
        // The order is left, top, right, bottom, as the output shows. A width of 0 gives
        // \brdrnone, and the colour of -1 at the same place is not looked up.
        first.borderWidth = {10, 0, 20, 0};
        first.borderColor = {0x0000FF, -1, 0x0000FF, -1};
        // A cell that spans rows starts a vertical merge, \clvmgf. The second cell continues one,
        // \clvmrg, and so needs no span of its own.
        first.rowSpan = 2;
        MSWordTableCell second;
        second.left = 2000;
        second.right = 4000;
        second.mergedContinuation = true;
        for (const auto* cell : {&first, &second}) {
            w.BeginCell();
            w.BeginTextArea(0, 0, 100, 100);
            ASSERT_TRUE(w.BeginParagraph(Line(0, 0, 100)));
            w.WriteText(u"cell");
            w.EndParagraph(false);
            w.EndTextArea();
            // The cell's borders, shading and edges are handed over only here, after its text.
            w.EndCell(*cell);
        }
        // The height comes out as -300, which in RTF means exactly 300, where a positive number
        // would be a minimum. The true marks the last row.
        w.EndRow(300, true);
        w.EndTable();
    });
    EXPECT_NE(rtf.find("\\pard\\plain\\intbl\\trowd\\trgaph0\\tphpg\\tpvpg\\irow0\\irowband0\\trrh-300\\tposx500"
                       "\\tposy800\\trleft0\n"
                       "\\clbrdrl\\brdrs\\brdrcf1\\brdrw10\n\\clbrdrt\\brdrnone\n\\clbrdrr\\brdrs\\brdrcf1\\brdrw20\n"
                       "\\clbrdrb\\brdrnone\n\\clcbpat2\\clcbpatraw2\\clvmgf\\cellx2000\n"),
              std::string::npos)
        << rtf;
    EXPECT_NE(rtf.find("\\clshdrawnil\\clvmrg\\cellx4000\n\\lastrow\\row\\pard\n\\plain\n"), std::string::npos);
    EXPECT_NE(rtf.find("\\plain\\pard\\intbl \\ql\\sl1\\slmult0 cell\\par\n\\cell\n"), std::string::npos);
}

TEST(RTFWriter, FailuresReportFalseAndLeaveNoFile)
{
    TempFolder folder;
    RTFWriter writer;
    // One writer goes through all the steps, so neither a Close without a document nor a failed
    // Open may spoil the Open that succeeds further down.
    EXPECT_FALSE(writer.Close());
    const fs::path missing = folder.Path() / "missing" / "doc.rtf";
    EXPECT_FALSE(writer.Open(PathText(missing), 0));
    EXPECT_FALSE(writer.Close());
    EXPECT_FALSE(fs::exists(missing));
    // An earlier file stays whole until the new one is complete; no temporary remains.
    const fs::path file = folder.Path() / "doc.rtf";
    // The temporary stream closes at the end of this statement, so "old" is on disk before the
    // writer opens the same path.
    std::ofstream(file) << "old";
    ASSERT_TRUE(writer.Open(PathText(file), 0));
    EXPECT_EQ(ReadFile(file), "old");
    ASSERT_TRUE(writer.Close());
    EXPECT_EQ(ReadFile(file).rfind("{\\rtf1", 0), 0u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);
}

// A box anchored in a running paragraph gets its shape when its text comes, so no
// shape opens inside the paragraph and the groups balance.
void WriteAnchoredBox(RTFWriter& w)
{
    w.BeginTextArea(1440, 1440, 10800, 14400);
    ASSERT_TRUE(w.BeginParagraph(Line(1440, 1440, 10800)));
    w.WriteText(u"Host paragraph ");
    MSWordTextBox box;
    box.left = 7000;
    box.right = 10000;
    box.top = 3000;
    box.bottom = 4000;
    // With the host paragraph still open, this call only reserves the box and returns its number.
    // The paragraph goes on afterwards, and no EndTextBox belongs to this call.
    const int id = w.BeginTextBox(box);
    EXPECT_GE(id, 0);
    w.WriteText(u"continues");
    w.EndParagraph(false);
    w.EndTextArea();
    // Passing the number back tells the writer that the text of the reserved box comes now. The
    // second call opens the shape, returns the same number and needs the EndTextBox below.
    box.shapeId = id;
    EXPECT_EQ(w.BeginTextBox(box), id);
    ASSERT_TRUE(w.BeginParagraph(Line(7000, 3000, 10000)));
    w.WriteText(u"Anchored words");
    w.EndParagraph(false);
    w.EndTextBox();
}

TEST(RTFWriter, AnchoredTextBoxesGetTheirShapeWithTheirText)
{
    const std::string rtf = Document(WriteAnchoredBox);
    ExpectWellFormed(rtf);
    EXPECT_NE(rtf.find("Host paragraph continues\\par"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("\\shpleft7000\\shpright10000\\shptop3000\\shpbottom4000"), std::string::npos);
    EXPECT_LT(rtf.find("continues"), rtf.find("{\\shp"));
}

// The sample document through two independent readers.
TEST(RTFWriter, SampleDocumentReadsBackWithUnrtfAndLibreOffice)
{
    TempFolder folder;
    const fs::path sample = folder.Path() / "sample.rtf";
    RTFWriter writer;
    ASSERT_TRUE(writer.Open(PathText(sample), 0));
    WriteSampleDocument(writer);
    ASSERT_TRUE(writer.Close());
    const std::string rtf = ReadFile(sample);
    ExpectWellFormed(rtf);
    // The cast matters where char is signed: a byte such as 0xE9 would be negative there and pass
    // as less than 128.
    for (const char c : rtf)
        ASSERT_LT(static_cast<unsigned char>(c), 128u) << "the file is 7-bit";
    const fs::path anchored = folder.Path() / "anchored.rtf";
    (void)Document(WriteAnchoredBox, anchored);

    // unrtf skips shapes, and with them text boxes and the tables inside them.
    const std::string unrtf = RunCommand("unrtf --text " + Quote(sample) + " 2>/dev/null");
    EXPECT_EQ(unrtf.find("invalid font"), std::string::npos) << unrtf;
    for (const char* text : {kSampleHeading, kSampleBody, kSampleLastPage, kSampleFrameText})
        EXPECT_NE(unrtf.find(text), std::string::npos) << text << "\n" << unrtf;

    // A profile of its own keeps the run apart from the user's settings and from a LibreOffice
    // that is already open.
    const fs::path profile = folder.Path() / "profile";
    const fs::path out = folder.Path() / "out";
    RunCommand("soffice --headless -env:UserInstallation=file://" + profile.string() +
               " --convert-to fodt --outdir " + Quote(out) + " " + Quote(sample) + " " + Quote(anchored) +
               " >/dev/null 2>&1");
    // The flat document holds the text of frames and shapes too; its markup is dropped.
    const auto textOf = [](const fs::path& file) {
        std::string text;
        bool inTag = false;
        for (const char c : ReadFile(file)) {
            // Both angle brackets switch the state and are dropped themselves, so "<p>Hi</p>"
            // leaves "Hi". Words split by inner tags join up again, which lets the search find
            // them whole.
            if (c == '<' || c == '>')
                inTag = c == '<';
            else if (!inTag)
                text += c;
        }
        return text;
    };
    const std::string text = textOf(out / "sample.fodt");
    // A failed conversion leaves no file, and reading a missing file gives an empty string, so the
    // test stops here with the real cause.
    ASSERT_FALSE(text.empty()) << "LibreOffice did not convert the document";
    for (const char* expected : {kSampleHeading, kSampleBody, kSampleBoxText, kSampleCellText, kSampleLastPage,
                                 kSampleFrameText, "Rotated label"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    // This character lies outside the basic plane and appears only if both halves of its pair
    // reached the reader together.
    EXPECT_NE(text.find("\xF0\x9D\x84\x9E"), std::string::npos) << "U+1D11E\n" << text;
    const std::string anchoredText = textOf(out / "anchored.fodt");
    EXPECT_NE(anchoredText.find("Host paragraph continues"), std::string::npos) << anchoredText;
    EXPECT_NE(anchoredText.find("Anchored words"), std::string::npos) << anchoredText;
}

// LibreOffice lays a document of one page out on one page: nothing after the last page's
// text opens another.
TEST(RTFWriter, OnePageDocumentIsOnePageInLibreOffice)
{
    TempFolder folder;
    const fs::path file = folder.Path() / "one.rtf";
    (void)Document(
        [](RTFWriter& w) {
            w.BeginTextArea(1440, 1440, 10800, 14400);
            if (w.BeginParagraph(Line(1440, 1440, 10800))) {
                MSWordCharFormat format;
                format.SetFaceName("Arial");
                format.size = 24;
                w.SetCharFormat(format);
                w.WriteText(u"One page only");
                w.EndParagraph(false);
            }
            w.EndTextArea();
        },
        file);
    const fs::path profile = folder.Path() / "profile";
    RunCommand("soffice --headless -env:UserInstallation=file://" + profile.string() + " --convert-to pdf --outdir " +
               Quote(folder.Path()) + " " + Quote(file) + " >/dev/null 2>&1");
    // Error output is joined in, so that a failure prints what pdfinfo had to say.
    const std::string info = RunCommand("pdfinfo " + Quote(folder.Path() / "one.pdf") + " 2>&1");
    ASSERT_NE(info.find("Pages:"), std::string::npos) << "LibreOffice did not convert the document\n" << info;
    // The 6 steps over "Pages:", and atoi skips the blanks before the number. The assertion above
    // makes sure that the label was found.
    EXPECT_EQ(std::atoi(info.c_str() + info.find("Pages:") + 6), 1) << info;
}

}  // namespace
