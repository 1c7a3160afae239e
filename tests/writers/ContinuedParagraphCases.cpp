/*
 * A table of page layouts, and the helpers that let a test run each one through a book writer and
 * compare the result. Format and CharFormat turn the few numbers of a placed paragraph into the
 * records a writer takes, while ParagraphTexts reduces the markup that comes out to plain lines,
 * ready to compare with a case's expected string. Most cases differ from a joining one in a single
 * circumstance, such as a capital, a size or a position, so that a failure points at the rule that
 * broke.
 */
#include "tests/writers/ContinuedParagraphCases.h"

namespace continuedcases {

namespace {

// Serves both as the line pitch and as the frame height for each line, so a frame of n lines is
// exactly n pitches high.
constexpr int kLineSpacing = 240;
constexpr int kSpaceWidth = 60;

}  // namespace

// The defaults suit a column: left 1440 and width 4800 end at 6240, short of the next column's
// 6480. Three lines from top 2000 end at 2000 + 3 * 240 = 2720.
MSWordParagraphFormat PlacedParagraph::Format() const
{
    MSWordParagraphFormat format;
    format.top = top;
    format.bottom = top + lines * kLineSpacing;
    format.lineSpacing = kLineSpacing;
    format.left = left;
    format.right = left + width;
    return format;
}

MSWordCharFormat PlacedParagraph::CharFormat(char16_t c) const
{
    MSWordCharFormat format;
    format.size = size;
    format.SetFaceName("Times New Roman");
    format.spaceWidth = kSpaceWidth;
    // Blanks alone are widened, as in justified text. The chart row asks for 400, so its blanks
    // take 60 + 400 = 460 twips while its letters keep their width.
    format.spacing = c == u' ' ? blankSpacing : 0;
    return format;
}

// The table is built at the first call and lives until the program ends, so callers may keep the
// reference. The views in it point to string literals, which live as long.
const std::vector<Case>& Cases()
{
    // Stops in mid-sentence, without a full stop or hyphen, so a following part in lower case can
    // continue it. Cases that must stay apart reuse it and change what follows.
    constexpr std::u16string_view kCut = u"The text of a long paragraph in the";
    static const std::vector<Case> cases = {
        {"next column",
         {{false, 1440, 2000, 24, kCut}, {false, 6480, 1440, 24, u"column goes on."}},
         "The text of a long paragraph in the column goes on.\n"},
        {"running head between pages",
         {{false, 1440, 9000, 24, kCut},
          {true, 1440, 700, 18, u"Journal / Vol. 85 / 47699"},
          {false, 1440, 1440, 24, u"page goes on."}},
         "The text of a long paragraph in the page goes on.\nJournal / Vol. 85 / 47699\n"},
        {"page number at the foot, in the flow's print",
         {{false, 1440, 9000, 24, kCut}, {false, 6000, 15000, 24, u"12"}, {true, 1440, 1440, 24, u"page goes on."}},
         "The text of a long paragraph in the page goes on.\n12\n"},
        {"foot, footnote and head",
         {{false, 1440, 9000, 24, kCut},
          {false, 1440, 14000, 16, u"1 A note."},
          {false, 1440, 15000, 20, u"Printed on paper 47698"},
          {true, 1440, 700, 18, u"Journal 47699"},
          {false, 1440, 1440, 24, u"page goes on."}},
         "The text of a long paragraph in the page goes on.\n1 A note.\nPrinted on paper 47698\nJournal 47699\n"},
        {"word broken at the line end",
         {{false, 1440, 2000, 24, u"the paragraph ends in a broken exam-"}, {false, 6480, 1440, 24, u"ple"}},
         "the paragraph ends in a broken exam~ple\n"},
        {"compound broken after its hyphen",
         {{false, 1440, 9000, 24, u"an accident after takeoff from Soekarno-"},
          {true, 1440, 700, 18, u"Journal 47699"},
          {false, 1440, 1440, 24, u"Hatta Airport"}},
         "an accident after takeoff from Soekarno-Hatta Airport\nJournal 47699\n"},
        {"capital after the break",
         {{false, 1440, 2000, 24, kCut}, {false, 6480, 1440, 24, u"Text"}},
         "The text of a long paragraph in the\nText\n"},
        {"sentence ended",
         {{false, 1440, 2000, 24, u"The text of a long paragraph ends."}, {false, 6480, 1440, 24, u"and more"}},
         "The text of a long paragraph ends.\nand more\n"},
        {"colon before a list",
         {{false, 1440, 2000, 24, u"The items of the list are as follows:"}, {false, 6480, 1440, 24, u"one"}},
         "The items of the list are as follows:\none\n"},
        {"below in the same column",
         {{false, 1440, 2000, 24, kCut}, {false, 1440, 2400, 24, u"will open"}},
         "The text of a long paragraph in the\nwill open\n"},
        {"other size",
         {{false, 1440, 2000, 24, kCut}, {false, 6480, 1440, 20, u"column"}},
         "The text of a long paragraph in the\ncolumn\n"},
        {"body paragraph between",
         {{false, 1440, 2000, 24, kCut},
          {false, 6480, 1440, 24, u"Another paragraph"},
          {false, 6480, 1800, 24, u"column"}},
         "The text of a long paragraph in the\nAnother paragraph\ncolumn\n"},
        {"label of a chart",
         {{false, 1440, 2000, 24, u"lavenderblush"}, {false, 6480, 1440, 24, u"gray"}},
         "lavenderblush\ngray\n"},
        {"row of a chart",
         {{false, 1440, 2000, 24, u"106 aleph ' 107 beth 108 gimel h", 400}, {false, 6480, 1440, 24, u"u"}},
         "106 aleph ' 107 beth 108 gimel h\nu\n"},
        {"last line alone in the next column",
         {{false, 1440, 2000, 24, kCut, 0, 3}, {false, 6480, 1440, 24, u"end.", 0, 1, 600}},
         "The text of a long paragraph in the end.\n"},
        {"piece of a line set apart",
         {{false, 1440, 13000, 24, kCut, 0, 2}, {false, 6480, 12000, 24, u"ows and orphans: intervention.", 0, 2, 1600}},
         "The text of a long paragraph in the\nows and orphans: intervention.\n"},
        {"dash alone",
         {{false, 1440, 2000, 24, u"the items of a long list go -"}, {false, 6480, 1440, 24, u"item"}},
         "the items of a long list go -\nitem\n"},
    };
    return cases;
}

// Scans once, gathering text until a closing tag ends the paragraph; text after the last one is
// dropped. "<p>exam&#173;ple</p>" gives "exam~ple" and a line end.
std::string ParagraphTexts(std::string_view markup)
{
    std::string texts, paragraph;
    bool inTag = false;
    for (std::size_t at = 0; at < markup.size(); ++at) {
        // Does not skip the tag: the '<' goes on to the test below, which sets inTag and so keeps
        // "/p" out of the next paragraph. Near the end compare() shortens its count to what is
        // left, so no bounds check is needed.
        if (markup.compare(at, 4, "</p>") == 0) {
            if (!paragraph.empty())
                texts += paragraph + '\n';
            paragraph.clear();
        }
        if (markup.compare(at, 6, "&#173;") == 0) {
            paragraph += '~';
            // Five here and one from the loop step over the six characters of the entity.
            at += 5;
            continue;
        }
        // Adds nothing to the text, so a widened blank shows through the plain blank beside it:
        // "a&nbsp; b" becomes "a b".
        if (markup.compare(at, 6, "&nbsp;") == 0) {
            at += 5;
            continue;
        }
        // Line breaks of the markup are dropped, since a line end in the result stands for the end
        // of a paragraph. Other entities are copied undecoded.
        if (markup[at] == '<')
            inTag = true;
        else if (markup[at] == '>')
            inTag = false;
        else if (!inTag && markup[at] != '\n')
            paragraph += markup[at];
    }
    return texts;
}

}  // namespace continuedcases
