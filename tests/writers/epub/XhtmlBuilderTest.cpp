/*
 * Tests XhtmlBuilder alone: small scripts of calls go in, and the body markup, style rules and
 * stored pictures are compared with what is expected. A builder is reset, then given a page, then
 * paragraphs, boxes, tables and pictures; text comes with its character format set beforehand.
 * Much of the result depends on state kept between calls, such as pending page anchors, half a
 * surrogate pair or a paragraph cut by a page break. The last test therefore runs each script
 * twice, letter by letter and joined, and compares the books.
 */
#include "writers/epub/XhtmlBuilder.h"
#include "writers/epub/PageLinks.h"

#include "tests/writers/ContinuedParagraphCases.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

namespace {

// The body without the page anchors, for tests of other markup.
std::string WithoutPageAnchors(std::string body)
{
    constexpr std::string_view kStart = "<span id=\"bkmpage";
    constexpr std::string_view kEnd = "\"></span>";
    for (std::size_t at; (at = body.find(kStart)) != std::string::npos;)
        body.erase(at, body.find(kEnd, at) + kEnd.size() - at);
    return body;
}

// Bytes shared by the picture tests, under the PNG encoding too. Those tests look at names, counts
// and placing, so the bytes need not form a real image.
constexpr std::array<std::uint8_t, 4> kFakeJpeg{0xFF, 0xD8, 0xFF, 0xD9};

// A paragraph one line high. The default top of 1440 twips lies at the upper margin of the test
// page, and 240 twips are a line of 12 points.
MSWordParagraphFormat Paragraph(int top = 1440, int lineSpacing = 240)
{
    MSWordParagraphFormat format;
    format.top = top;
    format.bottom = top + lineSpacing;
    format.lineSpacing = lineSpacing;
    return format;
}

// Size 24 is what the style rules call 100 %, so a text in the default format needs only the span
// of its style class.
MSWordCharFormat Format(bool bold = false, const char* link = nullptr)
{
    MSWordCharFormat format;
    format.size = 24;
    format.SetFaceName("Times New Roman");
    format.bold = bold;
    format.hyperlink = link;
    return format;
}

// Writes text one character per call, as the engine does, with the format before each.
void Write(XhtmlBuilder& builder, std::u16string_view text, const MSWordCharFormat& format = Format())
{
    // The view points at the loop variable and is valid only during the call. A character beyond
    // the basic plane reaches the builder as two separate halves.
    for (const char16_t c : text) {
        builder.SetCharFormat(format);
        builder.WriteText(std::u16string_view(&c, 1));
    }
}

void Line(XhtmlBuilder& builder, std::u16string_view text, const MSWordCharFormat& format = Format())
{
    builder.BeginParagraph(Paragraph());
    Write(builder, text, format);
    builder.EndParagraph();
}

// Works on raw characters, so the searched text has to be chosen with care: "<a " with its blank
// matches links with attributes, and "<span" matches the page anchors too unless they were
// removed.
std::size_t Count(const std::string& text, std::string_view what)
{
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

class XhtmlBuilderTest : public testing::Test {
protected:
    void SetUp() override { Start({}); }
    // Reset comes before BeginPage, and the page begun here is page 0. A test can call this again
    // with other options to start over with an empty builder.
    void Start(const XhtmlOptions& options)
    {
        builder.Reset(options);
        builder.BeginPage(12240, 15840, 1440, 1440);
    }
    XhtmlBuilder builder;
};

}  // namespace

// The spacings are fractions of 240 twips: 120 before gives 0.500em and a line spacing of 288
// gives 1.200em. The -5 after is raised to zero, and the empty paragraph gets a no-break space.
TEST_F(XhtmlBuilderTest, ParagraphStyleGivesAlignmentSpacingAndIndent)
{
    MSWordParagraphFormat format = Paragraph(1440, 288);
    format.alignment = 3;
    format.spaceBefore = 120;
    format.spaceAfter = -5;
    format.firstLineIndent = 200;
    builder.BeginParagraph(format);
    builder.EndParagraph();
    EXPECT_EQ(builder.Body(), "\n<p style=\"text-align: justify; margin-top: 0.500em; margin-bottom: 0.000em; "
                              "line-height: 1.200em; text-indent:6%;\">&nbsp;</p>");
}

// A negative line spacing leaves out the line-height, and the unknown alignment 7 leaves out
// text-align instead of writing some default.
TEST_F(XhtmlBuilderTest, ParagraphWithoutLineSpacingGetsNoLineHeight)
{
    MSWordParagraphFormat format = Paragraph();
    format.lineSpacing = -1;
    format.alignment = 7;
    builder.BeginParagraph(format);
    builder.EndParagraph();
    EXPECT_EQ(builder.Body(), "\n<p style=\"margin-top: 0.000em; margin-bottom: 0.000em; \">&nbsp;</p>");
}

TEST_F(XhtmlBuilderTest, TextsInOneFormatShareOneSetOfSpans)
{
    Line(builder, u"Bold", Format(true));
    const std::string body = WithoutPageAnchors(builder.Body());
    EXPECT_NE(body.find("<span class=\"bold\"><span class=\"style0\">Bold</span></span></p>"), std::string::npos)
        << body;
    // Two spans, bold and style class, for four letters: setting an equal format again must not
    // close and reopen them.
    EXPECT_EQ(Count(body, "<span"), 2u);
}

// A face name is the bytes up to its terminator: a format whose name array holds other
// bytes past it is the same format, and opens no new spans.
TEST_F(XhtmlBuilderTest, BytesPastTheFaceNameDoNotChangeTheFormat)
{
    MSWordCharFormat other = Format();
    // The name has 15 characters, so its terminator is at index 15 and this byte at 17. Comparing
    // the whole arrays would see another format here.
    other.faceName[std::string_view("Times New Roman").size() + 2] = 'x';
    builder.BeginParagraph(Paragraph());
    Write(builder, u"Ab", Format());
    Write(builder, u"cd", other);
    builder.EndParagraph();
    const std::string body = WithoutPageAnchors(builder.Body());
    EXPECT_NE(body.find(">Abcd</span></p>"), std::string::npos) << body;
    EXPECT_EQ(Count(body, "<span"), 1u) << body;
}

// The bold "b" differs from "a" in neither size, colour nor face, so it shares style0 and gets its
// boldness from a span of its own; only the red text needs a second class.
TEST_F(XhtmlBuilderTest, StyleClassesAreSharedPerSizeColourAndFace)
{
    builder.BeginParagraph(Paragraph());
    Write(builder, u"a");
    Write(builder, u"b", Format(true));
    MSWordCharFormat red = Format();
    // The lowest byte of the colour is red, so 0x0000FF comes out as #ff0000.
    red.color = 0x0000FF;
    // Size 20 of 24 gives the 83.3% in the second rule.
    red.size = 20;
    Write(builder, u"c", red);
    builder.EndParagraph();
    const auto& rules = builder.StyleSheetRules();
    // Eight fixed rules come first and the two classes of this text follow, so style0 is at index
    // 8.
    ASSERT_EQ(rules.size(), 10u);
    EXPECT_EQ(rules[8], ".style0\n{\n\tcolor: #000000;\n\tfont-size: 100.0%;\n\tfont-family: \"Times New Roman\";\n}");
    EXPECT_EQ(rules[9], ".style1\n{\n\tcolor: #ff0000;\n\tfont-size: 83.3%;\n\tfont-family: \"Times New Roman\";\n}");
}

// Letters have to be raised before the escaping: raising the finished markup would turn &amp; into
// &AMP;, which XHTML does not know.
TEST_F(XhtmlBuilderTest, CapitalsApplyToEveryTextButKeepEntities)
{
    MSWordCharFormat caps = Format();
    caps.allCaps = true;
    Line(builder, u"fish & chips", caps);
    EXPECT_NE(builder.Body().find("FISH &amp; CHIPS"), std::string::npos) << builder.Body();
}

TEST_F(XhtmlBuilderTest, WebAndPageLinksAreWrittenOtherBookmarksAreNot)
{
    Line(builder, u"web", Format(false, "http://example.com/?a=1&b=2"));
    Line(builder, u"page", Format(false, "bkm://bkmpage2"));
    Line(builder, u"bookmark", Format(false, "bkm://chapter"));
    // The quote after the page number makes this no page link. Written into the attribute as it
    // stands, it would end the value early.
    Line(builder, u"bad page", Format(false, "bkm://bkmpage2\"x"));
    const std::string body = builder.Body();
    EXPECT_NE(body.find("<span id=\"bkmpage0\"></span><a href=\"http://example.com/?a=1&amp;b=2\">"
                        "<span class=\"style0\">web</span></a>"),
              std::string::npos)
        << body;
    EXPECT_NE(body.find("<a href=\"#bkmpage2\"><span class=\"style0\">page</span></a>"), std::string::npos)
        << body;
    // Four texts but two links: the other two keep their words and lose the address.
    EXPECT_EQ(Count(body, "<a "), 2u);
}

// An anchor waits until there is text to carry it. Pages 0 to 2 therefore hand theirs together to
// the first text, and links to the blank page 1 still lead somewhere.
TEST_F(XhtmlBuilderTest, PagesWithoutTextGetTheirAnchorsWithTheNextTextOrAtTheEnd)
{
    builder.BeginPage(12240, 15840, 1440, 1440);  // page 1: nothing written
    builder.BeginPage(12240, 15840, 1440, 1440);  // page 2
    Line(builder, u"text", Format(false, nullptr));
    builder.BeginPage(12240, 15840, 1440, 1440);  // page 3: nothing written
    builder.CloseOpenElements();
    // Called after the open elements are closed, because an anchor without text is written as a
    // div, which may not stand inside a paragraph.
    builder.FlushPageAnchors();
    const std::string body = builder.Body();
    EXPECT_NE(body.find("<span id=\"bkmpage0\"></span><span id=\"bkmpage1\"></span><span id=\"bkmpage2\"></span>"),
              std::string::npos)
        << body;
    EXPECT_NE(body.find("<div id=\"bkmpage3\"></div>"), std::string::npos) << body;
    EXPECT_EQ(epubfiles::PageAnchorsIn(body), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(XhtmlBuilderTest, OptionsDropLinksImagesOrAllFormatting)
{
    MSWordPicture picture;
    picture.encoding = MSWordPicture::kJpeg;
    picture.data = kFakeJpeg.data();
    picture.dataSize = static_cast<int>(kFakeJpeg.size());
    struct Case {
        XhtmlOptions options;
        std::size_t anchors, spans, divs, images;
    };
    // The three spans are the page's anchor, bold and the style class. Without links the page
    // anchor goes too, which leaves two; plain text drops them all but keeps the picture and its
    // div.
    const Case cases[] = {
        {{}, 1, 3, 1, 1},  // one span is the page's anchor
        {{false, true, false}, 0, 2, 1, 1},
        {{true, false, false}, 1, 3, 0, 0},
        {{false, false, true}, 0, 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.options.noImages << c.options.noLinks << c.options.plainText);
        // Starting over empties the list of pictures, so each case counts only its own.
        Start(c.options);
        Line(builder, u"x", Format(true, "http://example.com"));
        builder.AddPicture(picture, nullptr);
        const std::string body = builder.Body();
        EXPECT_EQ(Count(body, "<a "), c.anchors);
        EXPECT_EQ(Count(body, "<span"), c.spans);
        EXPECT_EQ(Count(body, "<div"), c.divs);
        EXPECT_EQ(builder.Images().size(), c.images);
    }
}

// A blank widened to 300 where a plain one is 100 wide is filled up with no-break spaces. An
// ordinary blank stays at the end, so the line can still be broken there.
TEST_F(XhtmlBuilderTest, WidenedBlankBecomesNoBreakSpaces)
{
    MSWordCharFormat wide = Format();
    wide.spacing = 300;
    wide.spaceWidth = 100;
    builder.BeginParagraph(Paragraph());
    Write(builder, u"a");
    Write(builder, u" ", wide);
    builder.EndParagraph();
    EXPECT_NE(builder.Body().find("&nbsp;&nbsp; </span>"), std::string::npos) << builder.Body();
}

// The first half of the pair has to be held until the next call brings the second: D834 and DD1E
// together are U+1D11E, which is 119070.
TEST_F(XhtmlBuilderTest, CharacterSplitIntoSurrogatesIsOneReference)
{
    Line(builder, u"a\U0001D11Eb");  // written one code unit per call
    EXPECT_NE(builder.Body().find("a&#119070;b"), std::string::npos) << builder.Body();
}

// The leader dots arrive one per call, so the builder can tell a contents line only as it grows.
// The finished paragraph is replaced by a table row with the title on the left and the page number
// on the right, and the dots are gone.
TEST_F(XhtmlBuilderTest, ContentsLineBecomesTwoCellRow)
{
    builder.BeginParagraph(Paragraph());
    Write(builder, u"Chapter One ........ 17");
    builder.EndParagraph();
    const std::string body = WithoutPageAnchors(builder.Body());
    EXPECT_EQ(body,
              "<table border=\"0\" width=\"100%\" cellpadding=\"0\" cellspacing=\"0\">\n<tr><td>"
              "<span class=\"style0\">Chapter One </span></td>\n<td  align=\"right\"><span class=\"style0\">17"
              "</span></td></tr></table>");
}

// The same kind of line in a single call: the run of dots is removed and the blanks around it
// shrink to one.
TEST_F(XhtmlBuilderTest, LeaderRunInsideOneTextIsDropped)
{
    builder.BeginParagraph(Paragraph());
    builder.SetCharFormat(Format());
    builder.WriteText(u"Intro ....... 3");
    builder.EndParagraph();
    EXPECT_NE(builder.Body().find(">Intro 3<"), std::string::npos) << builder.Body();
}

// The first line stops without a full stop and the next page starts with a small letter, so both
// become one paragraph with a blank between the halves. "New one" follows a finished sentence and
// starts its own, which makes two paragraphs of three lines.
TEST_F(XhtmlBuilderTest, ParagraphCutByPageBreakIsJoined)
{
    builder.BeginParagraph(Paragraph());
    Write(builder, u"the end of a");
    builder.EndParagraph();
    builder.BeginPage(12240, 15840, 1440, 1440);
    Line(builder, u"sentence.");
    builder.BeginPage(12240, 15840, 1440, 1440);
    Line(builder, u"New one");
    const std::string body = WithoutPageAnchors(builder.Body());
    EXPECT_EQ(Count(body, "<p "), 2u) << body;
    EXPECT_NE(body.find("the end of a</span> <span class=\"style0\">sentence.</span></p>"), std::string::npos)
        << body;
}

TEST_F(XhtmlBuilderTest, NewFormatAfterPageBreakGetsSpacerInstead)
{
    Line(builder, u"one");
    Line(builder, u"two");
    builder.BeginPage(12240, 15840, 1440, 1440);
    Line(builder, u"three", Format(true));
    const std::string body = builder.Body();
    // The spacer is not preceded by a line feed, so these three are the paragraphs of the texts
    // themselves.
    EXPECT_EQ(Count(body, "\n<p "), 3u);
    EXPECT_EQ(Count(body, "<p style=\"line-height: 1em; margin-top: 0em; margin-bottom: 0em;\">&nbsp;</p>\n<p "), 1u)
        << body;
}

// The letter arrives after the paragraph it belongs to, so the builder has to put the drop cap at
// the start of text already written.
TEST_F(XhtmlBuilderTest, OneLetterBoxBesideParagraphBecomesDropCap)
{
    // Paragraph lines 240 twips apart starting at 1500; the box's letter reaches to
    // 1440 + 0.8 * 1000 = 2240, that is about three lines down.
    builder.BeginParagraph(Paragraph(1500, 240));
    // The word lacks its first letter, which is the one the box supplies.
    Write(builder, u"nce upon a time");
    builder.EndParagraph();
    builder.BeginTextBox();
    builder.BeginParagraph(Paragraph(1440, 1000));
    Write(builder, u"O", Format(true));
    builder.EndParagraph();
    builder.EndTextBox();
    const std::string body = WithoutPageAnchors(builder.Body());
    EXPECT_NE(body.find("<span class=\"dropcap\"><span class=\"bold\"><span class=\"style0\">O</span></span></span>"
                        "<span class=\"style0\">nce"),
              std::string::npos)
        << body;
    EXPECT_NE(body.find("\"></p>"), std::string::npos) << body;  // the box's paragraph stays, empty
}

// The page is 12240 twips wide, so the thirds end at 4080 and 8160: the first picture's centre,
// 6000, gives sgc-1, and the second's, 11000, gives sgc-2.
TEST_F(XhtmlBuilderTest, PictureIsPlacedByThirdsAndSplitsItsParagraph)
{
    MSWordPicture picture;
    picture.encoding = MSWordPicture::kPng;
    picture.data = kFakeJpeg.data();
    picture.dataSize = static_cast<int>(kFakeJpeg.size());
    picture.top = 0;
    picture.bottom = 2400;
    picture.left = 5000;
    // The width is 2000 twips, or 100 points, and 100 / (12 * 1.807) gives the 4.611em expected
    // below.
    picture.right = 7000;  // centre 6000: middle third
    // em scale (15840 - 2 * 1440) / 7171 = 1.807: 2400 twips = 120 points = 5.533 em
    builder.BeginParagraph(Paragraph());
    Write(builder, u"before");
    builder.AddPicture(picture, nullptr);
    // A picture's div may not stand inside a paragraph, so the open one is closed before it and
    // this text goes into a new one.
    Write(builder, u"after");
    builder.EndParagraph();
    picture.left = 10000;
    picture.right = 12000;  // right third
    builder.BeginParagraph(Paragraph());
    builder.AddPicture(picture, "http://example.com");
    builder.EndParagraph();

    const std::string body = builder.Body();
    EXPECT_NE(body.find("before</span></p>\n<div class=\"sgc-1\"><img alt=\"\" src=\"../Images/image0.png\"  "
                        "height=\"5.533em\" width=\"4.611em\"  /></div>\n<p "),
              std::string::npos)
        << body;
    // The same picture again refers to the stored one.
    EXPECT_NE(body.find("<div class=\"sgc-2\"><a href=\"http://example.com\"><img alt=\"\" src=\"../Images/image0.png\""),
              std::string::npos);
    // The three are "before", "after" and the empty paragraph begun ahead of the second picture.
    EXPECT_EQ(Count(body, "<p "), 3u);  // the second picture's empty re-opened paragraph is gone
    EXPECT_EQ(Count(body, "</p>"), 3u);
    // Equal bytes are stored once, although the two pictures differ in place and link.
    ASSERT_EQ(builder.Images().size(), 1u);
    EXPECT_EQ(builder.Images()[0].name, "image0.png");
    // Other bytes make another picture.
    const std::array<std::uint8_t, 4> other{1, 2, 3, 4};
    picture.data = other.data();
    picture.dataSize = static_cast<int>(other.size());
    builder.AddPicture(picture, nullptr);
    ASSERT_EQ(builder.Images().size(), 2u);
    EXPECT_EQ(builder.Images()[1].name, "image1.png");
}

// Leaves gaps in the table calls on purpose. XHTML wants a cell in every row and a row in every
// table, so the builder adds the ones that were not begun.
TEST_F(XhtmlBuilderTest, TablesAreAlwaysWellFormed)
{
    builder.BeginParagraph(Paragraph());
    Write(builder, u"open");
    builder.BeginTable();  // ends the open paragraph
    builder.BeginRow();
    builder.BeginCell();
    Line(builder, u"cell");
    builder.EndCell();
    builder.EndRow();
    builder.BeginRow();  // a row without cells
    builder.EndRow();
    builder.EndTable();
    // Only the table is begun here; closing the open elements has to supply its row and cell as
    // well as the end tags.
    builder.BeginTable();  // left open
    builder.CloseOpenElements();
    const std::string body = builder.Body();
    EXPECT_NE(body.find("open</span></p><table border=\"1\" cellspacing=\"0\"><tr><td>\n<p "), std::string::npos)
        << body;
    EXPECT_NE(body.find("</p></td></tr><tr><td></td></tr></table>"), std::string::npos) << body;
    EXPECT_TRUE(body.ends_with("<table border=\"1\" cellspacing=\"0\"><tr><td></td></tr></table>")) << body;
}

TEST_F(XhtmlBuilderTest, FileIsFullPastItsSizeOutsideTables)
{
    const std::u16string text(700, u'x');
    // Every turn adds at least 700 characters, so the loop ends without knowing the limit.
    while (!builder.IsFileFull()) {
        builder.BeginParagraph(Paragraph());
        builder.WriteText(text);
        builder.EndParagraph();
    }
    builder.BeginTable();
    // Inside a table the file is not reported as full, whatever its size, so a caller that asks
    // before cutting will not split a table.
    EXPECT_FALSE(builder.IsFileFull());
    builder.EndTable();
    EXPECT_TRUE(builder.IsFileFull());
    builder.StartNewFile();
    EXPECT_FALSE(builder.HasBody());
}

// A paragraph cut by a column or page break goes on in the next one when the text before
// the break stops mid-sentence and the next starts in small letters or finishes a broken
// word; a running head, a margin line or a footnote between the halves follows the
// joined paragraph. Pages are 15840 twips high: a head within 7 % of the top.
TEST_F(XhtmlBuilderTest, ParagraphCutByColumnOrPageBreakGoesOn)
{
    using namespace continuedcases;
    for (const Case& c : Cases()) {
        // The builder is reset for each case, or the last paragraph of one could be joined to the
        // first of the next.
        builder.Reset({});
        builder.BeginPage(kPageWidth, kPageHeight, 1440, 1440);
        for (const PlacedParagraph& placed : c.paragraphs) {
            if (placed.newPage)
                builder.BeginPage(kPageWidth, kPageHeight, 1440, 1440);
            builder.BeginParagraph(placed.Format());
            // This c is a letter and hides the case of the same name until the loop ends; the
            // comparison below uses the case again.
            for (const char16_t c : placed.text) {
                builder.SetCharFormat(placed.CharFormat(c));
                builder.WriteText(std::u16string_view(&c, 1));
            }
            builder.EndParagraph();
        }
        EXPECT_EQ(ParagraphTexts(WithoutPageAnchors(builder.Body())), c.expected) << c.name;
    }
}

// The engine hands a line's letters of one format over in one WriteLetters, setting the
// format once: each script, its letters written that way or one code unit a call with the
// format set before each (as the engine did), gives the same book, and leaves the builder
// in the same state (a page break, a new paragraph and a column's next paragraph follow).
TEST(XhtmlBuilderLetters, OneCallWritesWhatItsLettersWriteOneByOne)
{
    using Letters = std::function<void(XhtmlBuilder&, std::u16string_view, const MSWordCharFormat&)>;
    // The reference way: format and letter in turn, one code unit a call.
    const Letters oneByOne = [](XhtmlBuilder& b, std::u16string_view text, const MSWordCharFormat& format) {
        Write(b, text, format);
    };
    // The way under test: one format, then all the letters in one call.
    const Letters joined = [](XhtmlBuilder& b, std::u16string_view text, const MSWordCharFormat& format) {
        b.SetCharFormat(format);
        b.WriteLetters(text);
    };
    MSWordCharFormat wide = Format();
    wide.spacing = 300;
    wide.spaceWidth = 100;
    MSWordCharFormat caps = Format();
    caps.allCaps = true;
    MSWordCharFormat small = Format(true);
    small.smallCaps = true;
    // A default format, where nothing asks for a span, so the letters go straight into the
    // paragraph.
    MSWordCharFormat bare;  // no markup at all
    const auto paragraph = [](XhtmlBuilder& b, const Letters& letters, std::u16string_view text,
                              const MSWordCharFormat& format = Format()) {
        // The format applies to the whole text; scripts that change it within a line begin and end
        // the paragraph themselves.
        b.BeginParagraph(Paragraph());
        letters(b, text, format);
        b.EndParagraph();
    };
    // Two paragraphs with a page break between them.
    const auto overPage = [&paragraph](XhtmlBuilder& b, const Letters& letters, std::u16string_view before,
                                       std::u16string_view after) {
        paragraph(b, letters, before);
        b.BeginPage(12240, 15840, 1440, 1440);
        paragraph(b, letters, after);
    };
    using Script = std::function<void(XhtmlBuilder&, const Letters&)>;
    // A script gets the way of writing as a parameter, so exactly the same steps run both times.
    struct Case {
        const char* name;
        XhtmlOptions options;
        Script script;
    };
    const std::vector<Case> cases{
        {"words and escapes", {}, [&](auto& b, auto& l) { paragraph(b, l, u"Set \"in\" <one> & \u00E9t\u00E9\t\x01!"); }},
        {"two formats in a line", {},
         [&](auto& b, auto& l) {
             b.BeginParagraph(Paragraph());
             l(b, u"plain then ", Format());
             l(b, u"bold words", Format(true));
             l(b, u" and a link", Format(false, "http://example.com/a&b"));
             l(b, u" to page", Format(false, "bkm://bkmpage1"));
             b.EndParagraph();
         }},
        {"contents line", {}, [&](auto& b, auto& l) { paragraph(b, l, u"Chapter One ........ 17"); }},
        {"contents leaders over texts", {},
         [&](auto& b, auto& l) {
             b.BeginParagraph(Paragraph());
             // The leader run starts in one format and goes on in the next, so it has to be
             // followed across two calls.
             l(b, u"Intro ...", Format());
             l(b, u". .. 5", Format(true));
             b.EndParagraph();
         }},
        {"short leaders and hyphens", {}, [&](auto& b, auto& l) { paragraph(b, l, u"a-b -- c ... d ----- e .....f"); }},
        {"full stop inside, then a page break", {}, [&](auto& b, auto& l) { overPage(b, l, u"Ends. Then goes on", u"after the break"); }},
        {"no full stop, then a page break", {}, [&](auto& b, auto& l) { overPage(b, l, u"goes on over", u"the break"); }},
        {"hyphen at the page's end", {}, [&](auto& b, auto& l) { overPage(b, l, u"after takeoff from Soekarno-", u"Hatta airport"); }},
        {"blanks before the first letter", {},
         [&](auto& b, auto& l) {
             // The first paragraph stops mid-sentence and the next opens with two blanks, so the
             // decision to join has to wait for the first real letter.
             paragraph(b, l, u"a column that stops in the");
             paragraph(b, l, u"  middle of it");
         }},
        {"surrogates", {},
         [&](auto& b, auto& l) {
             b.BeginParagraph(Paragraph());
             // The text ends in the first half of a pair whose second half opens the next call.
             // That one also holds a lone second half and ends in a lone first half, which the "z"
             // after it leaves without a partner.
             l(b, u"x\U0001D11Ey \xD834", Format());
             l(b, u"\xDD1E and \xDC00 lone \xD800", Format());
             l(b, u"z", Format());
             b.EndParagraph();
         }},
        {"widened blanks", {},
         [&](auto& b, auto& l) {
             b.BeginParagraph(Paragraph());
             l(b, u"ab", Format());
             // Only the blanks and the tab can be widened, so one call mixes letters to copy with
             // blanks to expand.
             l(b, u"c d\te  f", wide);
             b.EndParagraph();
         }},
        {"capitals", {},
         [&](auto& b, auto& l) {
             b.BeginParagraph(Paragraph());
             l(b, u"fish & chips \u00E9", caps);
             // The text is a literal & and three letters with no semicolon, so the & still has to
             // be escaped.
             l(b, u" Small Caps &amp", small);
             b.EndParagraph();
         }},
        {"format without markup", {}, [&](auto& b, auto& l) { paragraph(b, l, u"bare text", bare); }},
        {"soft hyphen", {}, [&](auto& b, auto& l) { paragraph(b, l, u"hy\u00ADphen\u00AD"); }},
        {"one-letter box", {},
         [&](auto& b, auto& l) {
             // The geometry of the drop cap test above, so the box's single letter is also
             // recognised when it comes through WriteLetters.
             b.BeginParagraph(Paragraph(1500, 240));
             l(b, u"nce upon a time", Format());
             b.EndParagraph();
             b.BeginTextBox();
             b.BeginParagraph(Paragraph(1440, 1000));
             l(b, u"O", Format(true));
             b.EndParagraph();
             b.EndTextBox();
         }},
        {"two-letter box", {},
         [&](auto& b, auto& l) {
             b.BeginTextBox();
             // Two letters in the box, the case next to a drop cap, where both ways of writing
             // must again agree.
             paragraph(b, l, u"Ox");
             b.EndTextBox();
         }},
        {"pages without text", {},
         [&](auto& b, auto& l) {
             // Two more pages begin before any text, so the anchors of three pages wait for the
             // first letter.
             b.BeginPage(12240, 15840, 1440, 1440);
             b.BeginPage(12240, 15840, 1440, 1440);
             paragraph(b, l, u"anchored text");
         }},
        {"plain text", {false, false, true},
         [&](auto& b, auto& l) {
             paragraph(b, l, u"Chapter ..... 2 plain", Format(true, "http://example.com"));
             paragraph(b, l, u"wide  blanks", wide);
         }},
        {"no links", {false, true, false}, [&](auto& b, auto& l) { paragraph(b, l, u"unlinked", Format(false, "http://x.y")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Index 0 holds the book written letter by letter, index 1 the joined one.
        std::string books[2];
        for (const bool join : {false, true}) {
            XhtmlBuilder b;
            b.Reset(c.options);
            b.BeginPage(12240, 15840, 1440, 1440);
            c.script(b, join ? joined : oneByOne);
            // What follows shows the state the letters left.
            b.BeginParagraph(Paragraph());
            // From here on both runs write letter by letter, so a difference in this part can only
            // come from the state the script left behind.
            Write(b, u"then more");
            // The page breaks inside an open paragraph, so the new page's anchor and the text
            // after it land in the middle of a sentence.
            b.BeginPage(12240, 15840, 1440, 1440);
            Write(b, u" on the next page.");
            b.EndParagraph();
            Line(b, u"a next paragraph");
            b.CloseOpenElements();
            b.FlushPageAnchors();
            books[join ? 1 : 0] = b.Body();
            // The rules are added to the text so that a style class with other contents, or one
            // made in another order, shows up too.
            for (const auto& rule : b.StyleSheetRules())
                books[join ? 1 : 0] += "\n" + rule;
        }
        EXPECT_EQ(books[0], books[1]);
    }
}
