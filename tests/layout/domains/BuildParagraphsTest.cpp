// Paragraphs of a text column: single-line alignments, indents, blank lines, the
// classification of lines against a paragraph box, and measured lines joined into
// justified and hyphenated paragraphs.

#include "layout/domains/Paragraphs.h"

#include "layout/domains/ComputeLineLayout.h"
#include "layout/domains/LineLayoutMemo.h"

#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/fonts/PDFFont.h"
#include "tests/layout/LayoutTestPages.h"
#include "tests/layout/MeasuredText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <tuple>

using namespace layouttest;

namespace {

// Puts the column on the page as its main column and runs the line and paragraph passes
// over it; returns the column.
PDFObjectDomain* LayOutMainColumn(TestPage& page, std::unique_ptr<PDFObjectDomain> column, const TwipsRect& area)
{
    PDFObjectDomain* raw = page.AddMainColumn(std::move(column), area);
    page.root.ComputeLineLayout(&area);
    page.root.BuildParagraphs(area, false);
    return raw;
}

// Lays out three lines of a book's column, the first two set full to the right edge
// RIGHT and the second and third from SECOND_LEFT; returns the column's chains.
std::vector<std::u16string> BookChainsOfThreeLines(const MeasuredFont& font, const TwipsRect& area,
                                                   std::int32_t right, const std::u16string& first,
                                                   const std::u16string& second, std::int32_t secondLeft,
                                                   std::u16string_view third)
{
    TestPage page;
    page.document.documentKind = kDocumentEpub;
    auto column = std::make_unique<PDFObjectDomain>();
    column->SetDocument(&page.document);
    AddMeasuredLine(*column, font, first, area.left, 2000, right);
    AddMeasuredLine(*column, font, second, secondLeft, 2280, right);
    AddMeasuredLine(*column, font, std::u16string(third), secondLeft, 2560, 0);
    return Lines(*LayOutMainColumn(page, std::move(column), area));
}

// The words of each chain, one space apart, without the chain's marks.
std::vector<std::u16string> ChainTexts(const std::vector<std::u16string>& chains)
{
    std::vector<std::u16string> texts;
    for (const std::u16string& chain : chains) {
        std::u16string text;
        for (std::u16string w : Words(chain)) {
            std::erase(w, u'|');
            if (!w.empty() && w != u" ") {
                text += text.empty() ? w : u" " + w;
            }
        }
        texts.push_back(text);
    }
    return texts;
}

}  // namespace

TEST(ClassifyLineAlignment, EdgesWithinFiftyTwipsAndCentredLines)
{
    const TwipsRect box{1000, 0, 9000, 1000};
    struct Case {
        std::int32_t left;
        std::int32_t right;
        bool l, c, r;
    };
    const Case cases[] = {
        {1050, 5000, true, false, false},
        {3000, 8950, false, false, true},
        {1000, 9000, true, false, true},
        {3000, 7040, false, true, false},
        {3000, 6900, false, false, false},
    };
    for (const Case& c : cases) {
        FLOWING_LINE_DESC d;
        d.left = d.bodyLeft = c.left;
        d.right = d.textRight = c.right;
        const layout::LineAlignment a = layout::ClassifyLineAlignment(d, box);
        EXPECT_EQ(a.left, c.l) << c.left;
        EXPECT_EQ(a.centred, c.c) << c.left;
        EXPECT_EQ(a.right, c.r) << c.left;
    }
}

TEST(BuildParagraphs, SingleLinesTakeTheirAlignmentAndIndents)
{
    TestPage page;
    PDFFont font(&page.document);
    const TwipsRect area{1440, 1440, 10800, 14400};
    auto column = std::make_unique<PDFObjectDomain>();
    column->SetDocument(&page.document);
    struct Line {
        std::u16string text;
        std::int32_t x;
        std::int32_t width;
    };
    // A centred title, a blank line, a right-aligned date and an indented left line.
    const Line lines[] = {
        {u"A Centred Title", 5120, 2000},
        {u" ", 1440, 60},
        {u"12 December", 8800, 2000},
        {u"Indented text", 2440, 3000},
    };
    std::vector<PDFTextRun*> heads;
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        auto run = MakeRun({lines[i].text, lines[i].x, 2000 + 400 * static_cast<std::int32_t>(i), lines[i].width});
        run->font = &font;
        heads.push_back(run.get());
        EXPECT_TRUE(column->AddObject(std::move(run)));
    }
    page.AddMainColumn(std::move(column), area);

    page.root.BuildParagraphs(area, false);
    ASSERT_NE(heads[0]->lineDesc, nullptr);
    EXPECT_EQ(heads[0]->lineDesc->alignment, 1) << "centred";
    EXPECT_EQ(heads[0]->lineDesc->firstLineIndent, 0);
    EXPECT_EQ(heads[2]->lineDesc->alignment, 2) << "right";
    EXPECT_EQ(heads[3]->lineDesc->alignment, 0) << "left";
    EXPECT_EQ(heads[3]->lineDesc->firstLineIndent, 1000);
    EXPECT_EQ(heads[3]->lineDesc->leftIndent, 0);
    // The blank line spans the edges of the paragraphs around it.
    EXPECT_EQ(heads[1]->lineDesc->left, 1440);
    EXPECT_EQ(heads[1]->lineDesc->right, 10800);
}

TEST(BuildParagraphs, MeasuredLinesJoinOnlyAtForcedBreaks)
{
    const MeasuredFont font;
    ASSERT_NE(font.Get(), nullptr);
    ASSERT_GT(font.Width(u"justified", 240), 0) << "the pinned font set is missing";
    const TwipsRect area{1440, 1440, 10800, 14400};
    constexpr std::int32_t kRight = 10000;
    struct Case {
        const char* name;
        std::int32_t kind;
        std::vector<std::u16string> lines;  // all but the last are justified to kRight when justify is set
        bool justify;
        std::vector<std::u16string> chains;  // the chains of the column afterwards
    };
    const Case cases[] = {
        {"justified with a short last line",
         kDocumentDoc,
         {u"The committee met on Tuesday morning to review the budget for the coming year and",
          u"agreed that the public library should receive additional funding for buying new books,",
          u"reading rooms and the repair of its roof."},
         true,
         {u"The| |committee| |met| |on| |Tuesday| |morning| |to| |review| |the| |budget| |for| |the| |coming| |year| |"
         u"and| |agreed| |that| |the| |public| |library| |should| |receive| |additional| |funding| |for| |buying| |"
         u"new| |books,| |"
         u"reading| |rooms| |and| |the| |repair| |of| |its| |roof."}},
        {"hyphen kept on Word output",
         kDocumentDoc,
         {u"Several members asked whether the old reading room could be turned into a hyphen|-",
          u"ated space."},
         true,
         {u"Several| |members| |asked| |whether| |the| |old| |reading| |room| |could| |be| |turned| |into| |a| |"
         u"hyphen|-|ated| |space."}},
        {"hyphen made soft on EPUB output",
         kDocumentEpub,
         {u"Several members asked whether the old reading room could be turned into a hyphen|-",
          u"ated space."},
         true,
         {u"Several| |members| |asked| |whether| |the| |old| |reading| |room| |could| |be| |turned| |into| |a| |"
         u"hyphen|\u00AD|ated| |space."}},
        // A line-end hyphen of the text itself stays a hyphen: before a capital or a digit,
        // after a word in capitals, in a compound or an address.
        {"hyphen kept before a capital",
         kDocumentEpub,
         {u"Several members asked whether the old reading room could be turned into a Michigan|-",
          u"Claremont space."},
         true,
         {u"Several| |members| |asked| |whether| |the| |old| |reading| |room| |could| |be| |turned| |into| |a| |"
         u"Michigan|-|Claremont| |space."}},
        {"hyphen kept between numbers",
         kDocumentEpub,
         {u"Several members asked whether the old reading room could be turned into book 0-201|-",
          u"13448-9 soon."},
         true,
         {u"Several| |members| |asked| |whether| |the| |old| |reading| |room| |could| |be| |turned| |into| |book| |"
         u"0-201|-|13448-9| |soon."}},
        {"hyphen kept after a word in capitals",
         kDocumentEpub,
         {u"Several members asked whether the old reading room could be turned into a FAA|-",
          u"approved space."},
         true,
         {u"Several| |members| |asked| |whether| |the| |old| |reading| |room| |could| |be| |turned| |into| |a| |"
         u"FAA|-|approved| |space."}},
        {"hyphen kept in an address",
         kDocumentEpub,
         {u"Several members asked whether the old reading room could be turned into our-web|-",
          u"example.html page."},
         true,
         {u"Several| |members| |asked| |whether| |the| |old| |reading| |room| |could| |be| |turned| |into| |"
         u"our-web|-|example.html| |page."}},
        {"hyphen kept before a compound's own hyphen",
         kDocumentEpub,
         {u"Several members asked whether the old reading room could be turned into a lua|-",
          u"widow-control space."},
         true,
         {u"Several| |members| |asked| |whether| |the| |old| |reading| |room| |could| |be| |turned| |into| |a| |"
         u"lua|-|widow-control| |space."}},
        {"hyphen made soft after a path's slash",
         kDocumentEpub,
         {u"Several members asked whether the old reading room could be turned into a detected/|-",
          u"working space."},
         true,
         {u"Several| |members| |asked| |whether| |the| |old| |reading| |room| |could| |be| |turned| |into| |a| |"
         u"detected/|\u00AD|working| |space."}},
        // Ragged lines whose breaks were not forced are not a paragraph the writers may reflow.
        {"ragged lines stay apart",
         kDocumentDoc,
         {u"Short first line.", u"A second line that would have fitted above."},
         false,
         {u"Short| |first| |line.", u"A| |second| |line| |that| |would| |have| |fitted| |above."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        page.document.documentKind = c.kind;
        auto column = std::make_unique<PDFObjectDomain>();
        column->SetDocument(&page.document);
        std::vector<PDFTextRun*> heads;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            const bool last = i + 1 == c.lines.size();
            const std::int32_t baseline = 2000 + 280 * static_cast<std::int32_t>(i);
            heads.push_back(
                AddMeasuredLine(*column, font, c.lines[i], area.left, baseline, last || !c.justify ? 0 : kRight));
        }
        // The justified breaks are forced: no line's first word would have fitted on the line before.
        for (std::size_t i = 1; c.justify && i < c.lines.size(); ++i) {
            ASSERT_GT(font.Width(Words(c.lines[i]).front(), 240) + font.Width(u" ", 240),
                      kRight - area.left - NaturalWidth(font, c.lines[i - 1]));
        }
        PDFObjectDomain* raw = LayOutMainColumn(page, std::move(column), area);
        EXPECT_EQ(Lines(*raw), c.chains);
        if (!c.justify) {
            continue;
        }
        ASSERT_NE(heads[0]->lineDesc, nullptr);
        const FLOWING_LINE_DESC& d = *heads[0]->lineDesc;
        EXPECT_EQ(d.alignment, 3) << "justified";
        EXPECT_EQ(d.firstLineIndent, 0);
        EXPECT_EQ(d.leftIndent, 0);
        // One pitch per line, close to the baseline step of the page.
        EXPECT_NEAR(d.lineSpacing, 280, 14);
        EXPECT_EQ(d.bottom - d.top, d.lineSpacing * static_cast<std::int32_t>(c.lines.size()));
    }
}

TEST(BuildParagraphs, FirstLineAfterAGapStaysWithItsParagraph)
{
    // A one-line paragraph, then a justified paragraph set close (250 twips for a size of
    // 240) a wider step below it. The first line's box takes in some of the white space
    // above it, so it is taller than its neighbour's by more than a tenth; the lines still
    // share one baseline step and are one paragraph.
    const MeasuredFont font;
    ASSERT_NE(font.Get(), nullptr);
    ASSERT_GT(font.Width(u"justified", 240), 0) << "the pinned font set is missing";
    const TwipsRect area{1440, 1440, 10800, 14400};
    constexpr std::int32_t kRight = 10000;
    const std::vector<std::u16string> lines = {
        u"The committee met on Tuesday morning to review the budget for the coming year and",
        u"agreed that the public library should receive additional funding for buying new books,",
        u"reading rooms and the repair of its roof."};
    TestPage page;
    auto column = std::make_unique<PDFObjectDomain>();
    column->SetDocument(&page.document);
    AddMeasuredLine(*column, font, u"Minutes.", area.left, 2000, 0);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool last = i + 1 == lines.size();
        AddMeasuredLine(*column, font, lines[i], area.left, 2560 + 250 * static_cast<std::int32_t>(i), last ? 0 : kRight);
    }
    PDFObjectDomain* raw = LayOutMainColumn(page, std::move(column), area);
    const std::vector<std::u16string> chains = Lines(*raw);
    ASSERT_EQ(chains.size(), 2u);
    EXPECT_EQ(chains[0], u"Minutes.");
    EXPECT_EQ(chains[1].find(u"year| |and| |agreed"), chains[1].find(u"year")) << "the first two lines are joined";
    EXPECT_NE(chains[1].find(u"the| |repair"), std::u16string::npos);
}

namespace {

// Three lines of one paragraph, set full width but the last.
const std::vector<std::u16string> kCommitteeLines = {
    u"The committee met on Tuesday morning to review the budget for the coming year and",
    u"agreed that the public library should receive additional funding for buying new books,",
    u"reading rooms and the repair of its roof."};

// Lays LINES out on the given baselines as a page's main column, every line justified to
// the column's right but the last and those of fewer than three letters; the lines read.
std::size_t LinesLaidOut(const MeasuredFont& font, const std::vector<std::u16string>& lines,
                         const std::vector<std::int32_t>& baselines)
{
    const TwipsRect area{1440, 1440, 10800, 14400};
    constexpr std::int32_t kRight = 10000;
    TestPage page;
    auto column = std::make_unique<PDFObjectDomain>();
    column->SetDocument(&page.document);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool last = i + 1 == lines.size();
        AddMeasuredLine(*column, font, lines[i], area.left, baselines[i], last || lines[i].size() < 3 ? 0 : kRight);
    }
    return Lines(*LayOutMainColumn(page, std::move(column), area)).size();
}

}  // namespace

TEST(BuildParagraphs, WideLeadingJoinsLinesThatRepeatTheirStep)
{
    // Type set with a line height near twice its size (a web page printed): every line
    // of a paragraph stands as far from the next as paragraphs would. Two full lines and
    // a third, however short, with one step are one paragraph; two lines, one-word lines
    // and lines a blank line apart stay as they are.
    const MeasuredFont font;
    ASSERT_NE(font.Get(), nullptr);
    ASSERT_GT(font.Width(u"justified", 240), 0) << "the pinned font set is missing";
    const std::vector<std::u16string>& prose = kCommitteeLines;
    struct Case {
        const char* name;
        std::vector<std::u16string> lines;
        std::int32_t step;
        std::size_t chains;
    };
    const Case cases[] = {
        {"three lines at a wide step", prose, 430, 1},
        {"a short last line at a wide step", {prose[0], prose[1], u"its roof."}, 430, 1},
        {"two lines at a wide step", {prose[0], prose[2]}, 430, 2},
        {"lines a blank line apart", prose, 560, 3},
        {"numbers at a wide step", {u"12", u"13", u"14"}, 430, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int32_t> baselines;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            baselines.push_back(2000 + c.step * static_cast<std::int32_t>(i));
        }
        EXPECT_EQ(LinesLaidOut(font, c.lines, baselines), c.chains);
    }
}

TEST(BuildParagraphs, BaselineStepsATwipApartAreOneStep)
{
    // Three justified lines whose baselines were rounded to whole twips step 280 then
    // 279: one paragraph. A first line set 10 twips further apart than the rest is a
    // line of its own (a heading run into its text).
    const MeasuredFont font;
    ASSERT_NE(font.Get(), nullptr);
    ASSERT_GT(font.Width(u"justified", 240), 0) << "the pinned font set is missing";
    struct Case {
        std::int32_t firstStep;
        std::int32_t secondStep;
        std::size_t chains;
    };
    for (const Case& c : {Case{280, 279, 1}, Case{290, 280, 2}}) {
        SCOPED_TRACE(c.firstStep);
        const std::vector<std::int32_t> baselines = {2000, 2000 + c.firstStep, 2000 + c.firstStep + c.secondStep};
        EXPECT_EQ(LinesLaidOut(font, kCommitteeLines, baselines), c.chains);
    }
}

namespace {

// A line of a label (a bibliography's key) at x, a gap, and its text from textX on.
void AddLabelledLine(PDFObjectDomain& column, const MeasuredFont& font, const std::u16string& label, std::int32_t x,
                     std::int32_t textX, const std::u16string& text, std::int32_t y, std::int32_t justifyTo)
{
    PDFTextRun* head = AddMeasuredLine(column, font, label, x, y);
    const std::int32_t end = x + font.Width(label, 240);
    auto blank = MakeRun({u" ", end, y, textX - end, 240, font.Width(u" ", 240)});
    blank->font = font.Get();
    PDFTextRun* rest = AddMeasuredLine(column, font, text, textX, y, justifyTo);
    head->GetChainTail()->LinkNext(blank.get());
    blank->LinkNext(rest);
    EXPECT_TRUE(column.AddObject(std::move(blank)));
}

}  // namespace

TEST(BuildParagraphs, EntryHangingFromItsLabelIsOneParagraph)
{
    // A bibliography entry: its key leads the first line, the lines after it start where
    // the text after the key starts. One paragraph, unless the line under the key's does
    // not start there or the labelled line was not full.
    const MeasuredFont font;
    ASSERT_NE(font.Get(), nullptr);
    ASSERT_GT(font.Width(u"justified", 240), 0) << "the pinned font set is missing";
    const TwipsRect area{1440, 1440, 10800, 14400};
    constexpr std::int32_t kRight = 10000;
    constexpr std::int32_t kText = 2800;
    struct Case {
        const char* name;
        std::u16string first;  // the text after the key
        std::int32_t firstRight;  // justified to, 0: natural width
        std::int32_t nextX;
        std::size_t chains;
    };
    const Case cases[] = {
        {"hanging entry", u"D. Johnson, Biaxial recurrent neural network for music", kRight, kText, 1},
        {"optical margin of a quote", u"D. Johnson, Biaxial recurrent neural network for music", kRight, kText - 22, 1},
        {"next line starts elsewhere", u"D. Johnson, Biaxial recurrent neural network for music", kRight, kText + 300, 2},
        {"labelled line not full", u"D. Johnson", 0, kText, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        auto column = std::make_unique<PDFObjectDomain>();
        column->SetDocument(&page.document);
        AddLabelledLine(*column, font, u"[Joh15a]", area.left, kText, c.first, 2000, c.firstRight);
        AddMeasuredLine(*column, font, u"composition, GitHub, August 2015, online, available at the address",
                        c.nextX, 2280, kRight);
        AddMeasuredLine(*column, font, u"github.com/hexahedria/biaxial-rnn-music-composition", c.nextX, 2560, 0);
        PDFObjectDomain* raw = LayOutMainColumn(page, std::move(column), area);
        const std::vector<std::u16string> chains = Lines(*raw);
        EXPECT_EQ(chains.size(), c.chains);
        if (c.chains == 1) {
            EXPECT_TRUE(chains[0].starts_with(u"[Joh15a]| |D.")) << std::string(chains[0].begin(), chains[0].end());
            ASSERT_NE(raw->GetCount(), 0);
        }
    }
}

TEST(BuildParagraphs, EntryHangingAfterABrokenWordIsOneParagraph)
{
    // A description list's entry whose label is several words ("The Bug Tracking System:"):
    // the lines after the first start further right, but not where the label's text does.
    // A word the line break split at the first line's end, or a compound broken at its own
    // dash, joins them; a hyphen before a capital is joined too, a dash standing alone or
    // no hyphen leaves the indented lines a paragraph of their own.
    const MeasuredFont font;
    ASSERT_NE(font.Get(), nullptr);
    ASSERT_GT(font.Width(u"justified", 240), 0) << "the pinned font set is missing";
    const TwipsRect area{1440, 1440, 10800, 14400};
    constexpr std::int32_t kRight = 10000;
    constexpr std::int32_t kIndent = 1940;
    constexpr std::u16string_view kLabel = u"The Bug Tracking System: the dispersion of its developers needed ";
    constexpr std::u16string_view kRest = u" tools and quick communication of bugs and fixes to speed the work";
    struct Case {
        const char* name;
        std::u16string end;    // of the first line
        std::u16string start;  // of the second
        std::u16string joined;  // in the one chain; empty: two chains
    };
    const Case cases[] = {
        {"word broken at the line end", u"sophisti|-", u"cated", u"sophisti|\u00AD|cated| |tools"},
        {"number broken at its own dash", u"FAA|\u2013", u"2020\u20130686", u"FAA|\u2013|2020\u20130686| |tools"},
        {"hyphen of the text before a capital", u"Michigan|-", u"Claremont", u"Michigan|-|Claremont| |tools"},
        {"dash standing alone", u"these -", u"others", u""},
        {"no hyphen", u"sophisticated", u"new", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::u16string> chains =
            BookChainsOfThreeLines(font, area, kRight, std::u16string(kLabel) + c.end, c.start + std::u16string(kRest),
                                   kIndent, u"of the system as a whole.");
        ASSERT_EQ(chains.size(), c.joined.empty() ? 2u : 1u);
        if (!c.joined.empty()) {
            EXPECT_NE(chains[0].find(c.joined), std::u16string::npos) << std::string(chains[0].begin(), chains[0].end());
        } else {
            EXPECT_TRUE(chains[1].starts_with(c.start));
        }
    }
}

TEST(BuildParagraphs, LineStartingLikeANumberedItemGoesOnOnlyInMidSentence)
{
    // Full running text whose next line starts like a numbered item: a number broken at
    // its own dash ("call 206-231-" "3195.") or a reference in parentheses that the
    // sentence goes on through ("to paragraph" "(i) of this AD") keep the paragraph whole;
    // a heading's number after a broken word, an item after a sentence's end, an item
    // starting in capitals and a bare number after a line in mid-sentence start their own.
    const MeasuredFont font;
    ASSERT_NE(font.Get(), nullptr);
    ASSERT_GT(font.Width(u"justified", 240), 0) << "the pinned font set is missing";
    const TwipsRect area{1440, 1440, 10800, 14400};
    constexpr std::int32_t kRight = 10000;
    constexpr std::u16string_view kFirst = u"For information on the availability of this material at the FAA, ";
    constexpr std::u16string_view kRest = u" also available in the Docket for this rulemaking, which may be";
    struct Case {
        const char* name;
        std::u16string end;    // of the first line
        std::u16string start;  // of the second
        std::size_t chains;
    };
    const Case cases[] = {
        {"number broken at its dash", u"call 206\u2013231\u2013", u"3|1|9|5|. It is", 1},
        {"reference in mid-sentence", u"to the paragraph", u"(|i|) of this", 1},
        {"heading's number after a broken word", u"the Direction-", u"2|.|1 Widows", 2},
        {"item after a sentence's end", u"to the paragraph.", u"(|i|) of this", 2},
        {"item in capitals", u"to the paragraph", u"(|i|) Of this", 2},
        {"bare number in mid-sentence", u"to detect the fact", u"4|.|2 the list", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BookChainsOfThreeLines(font, area, kRight, std::u16string(kFirst) + c.end,
                                         c.start + std::u16string(kRest), area.left, u"found on the internet.")
                      .size(),
                  c.chains);
    }
}

TEST(BuildParagraphs, RaggedSentenceGoesOnInABookOnly)
{
    // Ragged lines a typesetter did not fill word by word: the second line's first word
    // would have fitted on the first. In a book the sentence going on in lower case joins
    // them; a page laid out again keeps them apart, as does a full stop or a capital.
    const MeasuredFont font;
    ASSERT_NE(font.Get(), nullptr);
    ASSERT_GT(font.Width(u"justified", 240), 0) << "the pinned font set is missing";
    const TwipsRect area{1440, 1440, 10800, 14400};
    struct Case {
        const char* name;
        std::int32_t kind;
        std::u16string first;
        std::u16string second;
        std::size_t chains;
    };
    const std::u16string kFirst = u"Operators that choose to dispatch an airplane would be required";
    const std::u16string kSecond = u"to incorporate certain provisions into their existing approved equipment lists.";
    const Case cases[] = {
        {"book", kDocumentEpub, kFirst, kSecond, 1},
        {"page laid out again", kDocumentDoc, kFirst, kSecond, 2},
        {"sentence ended", kDocumentEpub, kFirst + u".", kSecond, 2},
        {"capital after the break", kDocumentEpub, kFirst, u"To" + kSecond.substr(2), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        page.document.documentKind = c.kind;
        auto column = std::make_unique<PDFObjectDomain>();
        column->SetDocument(&page.document);
        AddMeasuredLine(*column, font, c.first, area.left, 2000, 0);
        AddMeasuredLine(*column, font, c.second, area.left, 2280, 0);
        ASSERT_LT(NaturalWidth(font, c.first) + NaturalWidth(font, u" to"), NaturalWidth(font, c.second))
            << "the first word fits on the line above";
        PDFObjectDomain* raw = LayOutMainColumn(page, std::move(column), area);
        EXPECT_EQ(Lines(*raw).size(), c.chains);
    }
}

TEST(BuildParagraphs, LastLinesCarriedToAColumnTopStayOneParagraph)
{
    // The last two lines of a paragraph carried over to the top of a column, then the
    // next paragraph a gap below. The column's first line had no line above to share its
    // leading with, so its box is shorter than the line after it; being full, it still
    // opens one paragraph with that line.
    const MeasuredFont font;
    ASSERT_NE(font.Get(), nullptr);
    ASSERT_GT(font.Width(u"justified", 240), 0) << "the pinned font set is missing";
    const std::vector<std::u16string>& prose = kCommitteeLines;
    const std::vector<std::u16string> lines = {prose[0], prose[1], prose[0], prose[1], prose[2]};
    for (const std::int32_t step : {330, 380}) {
        SCOPED_TRACE(step);
        // The first line's top at the column's top: no room above to grow into; the
        // third line opens the next paragraph 200 twips further down.
        std::vector<std::int32_t> baselines;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            baselines.push_back(1640 + step * static_cast<std::int32_t>(i) + (i >= 2 ? 200 : 0));
        }
        EXPECT_EQ(LinesLaidOut(font, lines, baselines), 2u);
    }
}

TEST(BuildParagraphs, ListWrappedAloneAtAPageTopIsOneParagraph)
{
    // The end of a list of character codes carried over to a page's top (a font feature
    // chart printed by cairo): two lines spaced at 1.8 times their size, the first reaching
    // further right than any other line of the page, so no second line shows the column's
    // measure. Set alike and stopping on a code, with the table after them a wider gap
    // below, the first line goes on in the second; a sentence's end, a change of size or
    // of left edge, a first line well short of the column, or nothing
    // below them to show that their step is no paragraph gap keep them apart.
    const MeasuredFont font;
    ASSERT_NE(font.Get(), nullptr);
    ASSERT_GT(font.Width(u"justified", 240), 0) << "the pinned font set is missing";
    const TwipsRect area{1440, 1440, 10800, 14400};
    constexpr std::int32_t kSize = 140;
    constexpr std::int32_t kStep = 252;
    std::u16string longCodes;
    std::u16string shortCodes;
    for (int k = 0; NaturalWidth(font, longCodes, kSize) < 8400; ++k) {
        longCodes += (longCodes.empty() ? u"U+1E" : u" U+1E") + std::u16string(1, u'A' + k % 6) + u"0";
    }
    for (int k = 0; k < 4; ++k) {
        shortCodes += (shortCodes.empty() ? u"U+04" : u" U+04") + std::u16string(1, u'A' + k) + u"3";
    }
    ASSERT_GE(NaturalWidth(font, longCodes, kSize) * 100, (area.right - area.left) * 80);
    struct Case {
        const char* name;
        std::u16string first;
        std::u16string second;
        std::int32_t secondLeft;
        std::int32_t secondSize;
        std::int32_t below;  // step from the second line to the text after it; 0: none
        std::size_t chains;  // of the first two lines
    };
    const Case cases[] = {
        {"codes wrapped at the column's edge", longCodes, shortCodes, area.left, kSize, 486, 1},
        {"sentence ended", longCodes + u".", shortCodes, area.left, kSize, 486, 2},
        {"second line in another size", longCodes, shortCodes, area.left, 180, 486, 2},
        {"second line indented", longCodes, shortCodes, area.left + 360, kSize, 486, 2},
        {"first line short of the column", longCodes.substr(0, longCodes.size() / 2), shortCodes, area.left, kSize,
         486, 2},
        {"text after them at the same step", longCodes, shortCodes, area.left, kSize, kStep, 2},
        {"nothing after them", longCodes, shortCodes, area.left, kSize, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        page.document.documentKind = kDocumentEpub;
        auto column = std::make_unique<PDFObjectDomain>();
        column->SetDocument(&page.document);
        AddMeasuredLine(*column, font, c.first, area.left, 1600, 0, kSize);
        AddMeasuredLine(*column, font, c.second, c.secondLeft, 1600 + kStep, 0, c.secondSize);
        if (c.below > 0) {
            AddMeasuredLine(*column, font, u"Feature Sample Setting", area.left, 1600 + kStep + c.below, 0, 180);
        }
        EXPECT_EQ(Lines(*LayOutMainColumn(page, std::move(column), area)).size(), c.chains + (c.below > 0 ? 1 : 0));
    }
}

TEST(BuildParagraphs, LineEndsWhereTheNextWordHasRoom)
{
    // A ragged-right paragraph of three lines, the first reaching the column's right edge.
    // The middle line ends as far from that edge as the third line's first word (and the
    // blank before it) is wide, give or take a few twips. The lines are one paragraph
    // unless that word would have fitted whole: the widths we measure run a few twips wider
    // than the typesetter's, so a word that misses by a hair was still left out for want
    // of room (a ragged column of a federal register page breaks "completing" / "an angle").
    const MeasuredFont font;
    ASSERT_NE(font.Get(), nullptr);
    ASSERT_GT(font.Width(u"justified", 240), 0) << "the pinned font set is missing";
    const TwipsRect area{1440, 1440, 10800, 14400};
    const std::u16string first = u"The committee met on Tuesday morning to review the budget";
    const std::u16string middle = u"for the coming year and agreed that the public library should receive";
    const std::u16string last = u"an increase of its funding for new books.";
    const std::int32_t space = font.Width(u" ", 240);
    const std::int32_t word = space + font.Width(u"an", 240);  // the next line's first word and its blank
    const std::int32_t room = NaturalWidth(font, middle) + word;
    struct Case {
        const char* name;
        std::int32_t spare;  // twips left over when the word is set after the middle line
        std::size_t chains;
    };
    for (const Case& c : {Case{"misses by three twips", -3, 1}, Case{"misses by forty twips", -40, 1},
                          Case{"fits exactly", 0, 2}, Case{"fits with room to spare", 40, 2}}) {
        SCOPED_TRACE(c.name);
        TestPage page;
        auto column = std::make_unique<PDFObjectDomain>();
        column->SetDocument(&page.document);
        const std::int32_t right = area.left + room + c.spare;
        ASSERT_LT(NaturalWidth(font, first), right - area.left);
        AddMeasuredLine(*column, font, first, area.left, 2000, right);
        AddMeasuredLine(*column, font, middle, area.left, 2280);
        AddMeasuredLine(*column, font, last, area.left, 2560);
        EXPECT_EQ(Lines(*LayOutMainColumn(page, std::move(column), area)).size(), c.chains);
    }
    // The same near fit after a row whose cells stand a tab-like gap apart: rows of a
    // table end wherever their cells do, so a word missing the free space by a few twips
    // still parts the rows.
    const std::u16string label = u"for the coming year";
    const std::u16string cell = u"agreed that the public library should receive";
    const std::int32_t cellX = area.left + font.Width(label, 240) + 4 * space;
    TestPage page;
    auto column = std::make_unique<PDFObjectDomain>();
    column->SetDocument(&page.document);
    AddMeasuredLine(*column, font, first, area.left, 2000, cellX + NaturalWidth(font, cell) + word - 3);
    AddLabelledLine(*column, font, label, area.left, cellX, cell, 2280, 0);
    AddMeasuredLine(*column, font, last, area.left, 2560);
    const std::vector<std::u16string> chains = Lines(*LayOutMainColumn(page, std::move(column), area));
    ASSERT_FALSE(chains.empty());
    EXPECT_EQ(chains.back(), u"an| |increase| |of| |its| |funding| |for| |new| |books.");
}

namespace {

// Everything the line and paragraph passes set on a column's runs and lines, chain by chain.
std::vector<std::vector<std::int64_t>> LaidOut(const PDFObjectDomain& column)
{
    std::vector<std::vector<std::int64_t>> out;
    for (int i = 0; i < column.GetCount(); ++i) {
        const PDFObject* o = column.GetObject(i);
        if (!IsLive(o) || o->GetType() != kPDFTextRun || o->prev != nullptr) {
            continue;
        }
        std::vector<std::int64_t> line;
        const auto* head = static_cast<const PDFTextRun*>(o);
        if (const FLOWING_LINE_DESC* d = head->lineDesc.get()) {
            line = {d->left,        d->right,      d->top,         d->bottom,     d->lineSpacing,
                    d->spaceBefore, d->spaceAfter, d->firstLineIndent, d->leftIndent, d->rightIndent,
                    d->alignment,   d->referenceY};
        }
        for (const PDFTextRun* r = head; r != nullptr; r = r->NextRun()) {
            line.insert(line.end(), {static_cast<std::int64_t>(r->text.size()), r->text.empty() ? 0 : r->text[0],
                                     r->extraSpacing, r->horizontalScale, r->baselineShift});
        }
        out.push_back(std::move(line));
    }
    return out;
}

}  // namespace

TEST(BuildParagraphs, SharingTheLineLayoutsMeasuresChangesNothing)
{
    // Justified, ragged, hyphenated and tab-cut lines, laid out by the two passes one after
    // the other and by the shared route that keeps the line layout's widths and column
    // verdicts for the paragraphs: every run and line must come out the same.
    const MeasuredFont font;
    ASSERT_NE(font.Get(), nullptr);
    ASSERT_GT(font.Width(u"justified", 240), 0) << "the pinned font set is missing";
    const TwipsRect area{1440, 1440, 10800, 14400};
    const std::vector<std::pair<std::u16string, std::int32_t>> lines = {
        {u"The committee met on Tuesday morning to review the budget for the coming year and", 10000},
        {u"agreed that the public library should receive additional funding for buying new books,", 10000},
        {u"reading rooms and the repair of its roof.", 0},
        {u"Several members asked whether the old reading room could be turned into a hyphen|-", 10000},
        {u"ated space.", 0},
        {u"Short first line.", 0},
        {u"A second line that would have fitted above.", 0},
    };
    for (const std::int32_t kind : {kDocumentDoc, kDocumentEpub}) {
        SCOPED_TRACE(kind);
        std::vector<std::vector<std::int64_t>> results[2];
        for (int shared = 0; shared < 2; ++shared) {
            TestPage page;
            page.document.documentKind = kind;
            auto column = std::make_unique<PDFObjectDomain>();
            column->SetDocument(&page.document);
            std::int32_t baseline = 2000;
            for (const auto& [text, justifyTo] : lines) {
                AddMeasuredLine(*column, font, text, area.left, baseline, justifyTo);
                baseline += justifyTo == 0 ? 560 : 280;
            }
            // A line whose words stand a tab apart, and one set in a smaller size.
            PDFTextRun* tabbed = AddMeasuredLine(*column, font, u"Name Value", area.left, baseline);
            tabbed->NextRun()->extraSpacing = 2000;
            AddMeasuredLine(*column, font, u"a footnote in a smaller size", area.left, baseline + 560, 0, 180);
            PDFObjectDomain* raw = page.AddMainColumn(std::move(column), area);
            if (shared != 0) {
                layout::LineLayoutMemo memo;
                layout::ComputeLineLayout(page.root, &area, &memo);
                layout::BuildParagraphs(page.root, area, false, &memo);
                EXPECT_GT(memo.widths.Size(), 0u);
                EXPECT_EQ(memo.columns.count(raw), 1u);
            } else {
                page.root.ComputeLineLayout(&area);
                page.root.BuildParagraphs(area, false);
            }
            results[shared] = LaidOut(*raw);
        }
        EXPECT_EQ(results[1], results[0]);
        EXPECT_GE(results[0].size(), 4u);
    }
}

TEST(BuildParagraphs, RowsOfAnUnruledTableStayRows)
{
    // A glyph chart's rows (cairo prints them from a web page): a row's name, a wide gap,
    // its sample; both samples end at one right edge, so each row looks like a full line
    // of a paragraph whose next word would not have fitted. The samples start at one x:
    // the lines are rows of a table and stay apart.
    const MeasuredFont font;
    ASSERT_NE(font.Get(), nullptr);
    ASSERT_GT(font.Width(u"justified", 240), 0) << "the pinned font set is missing";
    const TwipsRect area{1440, 1440, 10800, 14400};
    constexpr std::int32_t kSample = 4000;
    constexpr std::int32_t kRight = 9000;
    TestPage page;
    auto column = std::make_unique<PDFObjectDomain>();
    column->SetDocument(&page.document);
    AddLabelledLine(*column, font, u"Standard", area.left, kSample, u"anything with a hook below it", 2000, kRight);
    AddLabelledLine(*column, font, u"Straight", area.left, kSample, u"anything with a straight hook", 2280, kRight);
    const std::vector<std::u16string> chains = Lines(*LayOutMainColumn(page, std::move(column), area));
    ASSERT_EQ(chains.size(), 2u);
    EXPECT_TRUE(chains[0].starts_with(u"Standard")) << std::string(chains[0].begin(), chains[0].end());
    EXPECT_TRUE(chains[1].starts_with(u"Straight")) << std::string(chains[1].begin(), chains[1].end());
}

namespace {

// One row of a table set without rulings: each cell (text, x, size) on baseline y, the
// cells a table's gap apart (a blank widened to reach the next cell).
void AddRow(PDFObjectDomain& column, const MeasuredFont& font,
            std::initializer_list<std::tuple<std::u16string, std::int32_t, std::int32_t>> cells, std::int32_t y)
{
    PDFTextRun* tail = nullptr;
    for (const auto& [text, x, size] : cells) {
        PDFTextRun* head = AddMeasuredLine(column, font, text, x, y, 0, size);
        if (tail != nullptr) {
            const std::int32_t end = tail->originX + std::abs(tail->quad[1].x - tail->quad[0].x);
            auto blank = MakeRun({u" ", end, y, x - end, tail->size, font.Width(u" ", tail->size)});
            blank->font = font.Get();
            tail->LinkNext(blank.get());
            blank->LinkNext(head);
            EXPECT_TRUE(column.AddObject(std::move(blank)));
        }
        tail = head->GetChainTail();
    }
}

}  // namespace

TEST(BuildParagraphs, CellOfTwoLinesIsOneParagraphApartFromItsRow)
{
    // A font chart's row, told from the next by its shading only: the row's name, its
    // sample and its setting a table's gap apart, the sample wrapped onto a second line
    // under its own start. The sample's two lines are one paragraph; the name and the
    // setting stand apart from it. A line under the row that is no part of the sample
    // cell leaves the row as it was.
    const MeasuredFont font;
    ASSERT_NE(font.Get(), nullptr);
    ASSERT_GT(font.Width(u"justified", 240), 0) << "the pinned font set is missing";
    const TwipsRect area{1440, 1440, 10800, 14400};
    constexpr std::int32_t kSample = 3260;
    constexpr std::int32_t kSetting = 6500;
    constexpr std::int32_t kSize = 270;
    struct Case {
        const char* name;
        std::u16string below;  // the line under the row
        std::int32_t x;
        std::int32_t size;
        std::int32_t step;  // from the row's baseline
        bool split;
    };
    const Case cases[] = {
        {"second line of the sample", u"h i j k l m n", kSample, kSize, 378, true},
        {"a line at the column's left", u"h i j k l m n", area.left, kSize, 378, false},
        {"a line in another size", u"h i j k l m n", kSample, 180, 378, false},
        {"a line reaching under the setting", u"h i j k l m n o p q r s t u v w x y z", kSample, kSize, 378, false},
        {"a line two rows below", u"h i j k l m n", kSample, kSize, 880, false},
        {"a line under the row's last cell", u"h i j k l m n", kSetting, 180, 378, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        auto column = std::make_unique<PDFObjectDomain>();
        column->SetDocument(&page.document);
        AddRow(*column, font, {{u"Standard", area.left, 180}, {u"a b c d e f g", kSample, kSize}, {u"ss01=0", kSetting, 180}},
               2000);
        AddMeasuredLine(*column, font, c.below, c.x, 2000 + c.step, 0, c.size);
        const std::vector<std::u16string> texts = ChainTexts(Lines(*LayOutMainColumn(page, std::move(column), area)));
        if (c.split) {
            EXPECT_EQ(texts, (std::vector<std::u16string>{u"Standard", u"a b c d e f g h i j k l m n", u"ss01=0"}));
        } else {
            ASSERT_FALSE(texts.empty());
            EXPECT_TRUE(texts[0].starts_with(u"Standard a b c d e f g ss01=0"));
        }
    }
}

TEST(BuildParagraphs, LastCellOfTwoLinesIsOneParagraphWhenItsWordsGoOn)
{
    // A font chart's header row: "Feature", "Sample" and "Feature setting", the last cell
    // wrapped at its edge so that "setting" stands alone under its start. The cell's words
    // go on there (a letter at the cell's end, a small letter after), so the cell is one
    // paragraph and the cells beside it are paragraphs of their own. A line under the
    // last cell that starts with a capital, follows a sentence's end or reaches past the
    // row may be the next row's first line: the row stays as it was.
    const MeasuredFont font;
    ASSERT_NE(font.Get(), nullptr);
    ASSERT_GT(font.Width(u"justified", 240), 0) << "the pinned font set is missing";
    const TwipsRect area{1440, 1440, 10800, 14400};
    constexpr std::int32_t kSample = 3260;
    constexpr std::int32_t kSetting = 8900;
    constexpr std::int32_t kSize = 180;
    struct Case {
        const char* name;
        std::u16string last;   // the last cell's first line
        std::u16string below;  // the line under it
        std::vector<std::u16string> texts;
    };
    const Case cases[] = {
        {"the cell's words go on", u"Feature", u"setting", {u"Feature", u"Sample", u"Feature setting"}},
        {"a capital under the cell", u"Feature", u"Setting", {u"Feature Sample Feature", u"Setting"}},
        {"a sentence's end above", u"Feature.", u"setting", {u"Feature Sample Feature.", u"setting"}},
        {"a line reaching past the row", u"Feature", u"setting of the feature",
         {u"Feature Sample Feature", u"setting of the feature"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        page.document.documentKind = kDocumentEpub;
        auto column = std::make_unique<PDFObjectDomain>();
        column->SetDocument(&page.document);
        AddRow(*column, font, {{u"Feature", area.left, kSize}, {u"Sample", kSample, kSize}, {c.last, kSetting, kSize}},
               2000);
        AddMeasuredLine(*column, font, c.below, kSetting, 2252, 0, kSize);
        EXPECT_EQ(ChainTexts(Lines(*LayOutMainColumn(page, std::move(column), area))), c.texts);
    }
}

TEST(BuildParagraphs, CellOfThreeLinesIsOneParagraphApartFromItsRow)
{
    // A font chart's sample wrapped onto two more lines under its start (cairo's "Slant
    // italic specials"): the sample's three lines are one paragraph, the row's name and
    // setting paragraphs of their own. When a line below reaches under the setting, the
    // lines are no cell's and the row stays as it was.
    const MeasuredFont font;
    ASSERT_NE(font.Get(), nullptr);
    ASSERT_GT(font.Width(u"justified", 240), 0) << "the pinned font set is missing";
    const TwipsRect area{1440, 1440, 10800, 14400};
    constexpr std::int32_t kSample = 3260;
    constexpr std::int32_t kSetting = 6500;
    constexpr std::int32_t kSize = 270;
    struct Case {
        const char* name;
        std::u16string third;  // the sample's third line
        std::vector<std::u16string> texts;
    };
    const Case cases[] = {
        {"the sample's third line",
         u"o p q r s",
         {u"Standard", u"a b c d e f g h i j k l m n o p q r s", u"ss01=0"}},
        {"a line reaching under the setting",
         u"o p q r s t u v w x y z o p q r s t u v w x y z",
         {u"Standard a b c d e f g ss01=0", u"h i j k l m n o p q r s t u v w x y z o p q r s t u v w x y z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        page.document.documentKind = kDocumentEpub;
        auto column = std::make_unique<PDFObjectDomain>();
        column->SetDocument(&page.document);
        AddRow(*column, font, {{u"Standard", area.left, 180}, {u"a b c d e f g", kSample, kSize}, {u"ss01=0", kSetting, 180}},
               2000);
        AddMeasuredLine(*column, font, u"h i j k l m n", kSample, 2378, 0, kSize);
        AddMeasuredLine(*column, font, c.third, kSample, 2756, 0, kSize);
        EXPECT_EQ(ChainTexts(Lines(*LayOutMainColumn(page, std::move(column), area))), c.texts);
    }
}

TEST(BuildParagraphs, RunningHeadOverThePageDoesNotMeasureTheColumn)
{
    // The first of three narrow columns, which came with the page's running head above it
    // or its foot below it: a full line goes on through a reference in parentheses
    // ("to paragraph" "(i) of this AD"), which only a line full to the column's right edge
    // does. A line spanning the page does not widen that edge; one no wider than a column
    // and a half may be the column's own and still does.
    const MeasuredFont font;
    ASSERT_NE(font.Get(), nullptr);
    ASSERT_GT(font.Width(u"justified", 240), 0) << "the pinned font set is missing";
    const TwipsRect area{360, 720, 11880, 15840};
    constexpr std::int32_t kSize = 160;
    constexpr std::int32_t kLeft = 900;
    constexpr std::int32_t kRight = 4240;
    const std::u16string head = u"Federal Register / Vol. 85, No. 152 / Proposed Rules";
    ASSERT_LE(kLeft + NaturalWidth(font, head, kSize), 5600);
    struct Case {
        const char* name;
        std::int32_t headLeft;   // 0: no head
        std::int32_t headRight;
        std::int32_t footRight;  // 0: no foot; else from kLeft
        std::size_t chains;
    };
    const Case cases[] = {
        {"no head", 0, 0, 0, 1},
        {"head over the page", 2400, 11340, 0, 2},
        {"foot under the page", 0, 0, 9000, 2},
        {"head and foot", 2400, 11340, 9000, 3},
        {"line a column and a half wide", kLeft, 5600, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        page.document.documentKind = kDocumentEpub;
        auto column = std::make_unique<PDFObjectDomain>();
        column->SetDocument(&page.document);
        if (c.headLeft > 0) {
            AddMeasuredLine(*column, font, head, c.headLeft, 840, c.headRight, kSize);
        }
        AddMeasuredLine(*column, font, u"provisions specified in figure 10 to paragraph", kLeft, 2000, kRight, kSize);
        AddMeasuredLine(*column, font, u"(|i|) of this AD correspond to the Master", kLeft, 2176, kRight, kSize);
        AddMeasuredLine(*column, font, u"Minimum Equipment List items.", kLeft, 2352, 0, kSize);
        if (c.footRight > 0) {
            AddMeasuredLine(*column, font, head, kLeft, 15440, c.footRight, kSize);
        }
        EXPECT_EQ(Lines(*LayOutMainColumn(page, std::move(column), area)).size(), c.chains);
    }
}

TEST(BuildParagraphs, SentenceCarriedAloneToAColumnTopIsOneParagraph)
{
    // The last two lines of a paragraph alone at the top of a column beside the page's
    // main one: no other line shows the column's measure, and the first line's box is
    // short of the leading it had no line above to share. The sentence going on from the
    // full first line in small letters joins them; a sentence's end, a capital or a
    // numbered item keeps them apart.
    const MeasuredFont font;
    ASSERT_NE(font.Get(), nullptr);
    ASSERT_GT(font.Width(u"justified", 240), 0) << "the pinned font set is missing";
    const std::u16string first = u"In the Operating Procedures chapter, replace the existing paragraph with the figure to";
    struct Case {
        const char* name;
        std::u16string first;
        std::u16string second;
        std::size_t chains;
    };
    const Case cases[] = {
        {"sentence goes on", first, u"paragraph (h)(3) of this AD.", 1},
        {"sentence ended", first + u".", u"paragraph (h)(3) of this AD.", 2},
        {"capital after the break", first, u"Paragraph (h)(3) of this AD.", 2},
        {"numbered item after the break", first, u"(|a|) paragraph (h)(3) of this AD.", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TwipsRect area{1440, 1440, 10800, 14400};
        TestPage page;
        page.document.documentKind = kDocumentEpub;
        auto column = std::make_unique<PDFObjectDomain>();
        column->SetDocument(&page.document);
        AddMeasuredLine(*column, font, c.first, area.left, 1640, 0);
        AddMeasuredLine(*column, font, c.second, area.left, 1640 + 330, 0);
        column->SetRoot(&page.root);
        column->SetPageBox({0, 0, kPageWidth, kPageHeight}, kPageWidth, kPageHeight, 1.0);
        column->CreateFlowingLines(area);
        column->DropEmptyRuns();
        PDFObjectDomain* raw = page.Add(std::move(column));
        page.root.ComputeLineLayout(&area);
        page.root.BuildParagraphs(area, false);
        EXPECT_EQ(Lines(*raw).size(), c.chains);
    }
}
