// Line layout of a text column: indents and space before from the text area, and a
// dot-leader line cut into segments and joined again.

#include "layout/domains/ComputeLineLayout.h"

#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/fonts/PDFFont.h"
#include "tests/layout/LayoutTestPages.h"
#include "tests/layout/MeasuredText.h"

#include <gtest/gtest.h>

#include <limits>

using namespace layouttest;

namespace {

// Adds the runs to the column in the font, each chained to the one before; returns them.
std::vector<PDFTextRun*> AddChain(PDFObjectDomain& column, PDFFont& font, std::initializer_list<RunSpec> specs)
{
    std::vector<PDFTextRun*> runs;
    for (const RunSpec& spec : specs) {
        auto run = MakeRun(spec);
        run->font = &font;
        runs.push_back(run.get());
        EXPECT_TRUE(column.AddObject(std::move(run)));
        if (runs.size() > 1) {
            runs[runs.size() - 2]->LinkNext(runs.back());
        }
    }
    return runs;
}

// Lays out one line in a main column of a page: each piece a run of the font at 12 points
// as wide as given and followed by its gap (its extra spacing; a blank's is within its
// width), chained in order. Returns the runs, or an empty list when the column refused one.
std::vector<PDFTextRun*> LayOutOneLine(TestPage& page, PDFFont* font, const std::vector<std::u16string>& pieces,
                                       const std::vector<std::int32_t>& widths, const std::vector<std::int32_t>& gaps,
                                       std::int32_t spaceWidth)
{
    auto column = std::make_unique<PDFObjectDomain>();
    column->SetDocument(&page.document);
    std::vector<PDFTextRun*> runs;
    std::int32_t x = 1640;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        auto run = MakeRun({pieces[i], x, 1640, widths[i], 240, spaceWidth});
        run->font = font;
        run->extraSpacing = gaps[i];
        x += widths[i] + (pieces[i] == u" " ? 0 : gaps[i]);
        runs.push_back(run.get());
        if (!column->AddObject(std::move(run))) {
            return {};
        }
        if (runs.size() > 1) {
            runs[runs.size() - 2]->LinkNext(runs.back());
        }
    }
    const TwipsRect area{1440, 1200, 10800, 14400};
    page.AddMainColumn(std::move(column), area);
    page.root.ComputeLineLayout(&area);
    return runs;
}

}  // namespace

TEST(ComputeLineLayout, DotLeaderLineKeepsItsChainAndGetsItsIndents)
{
    TestPage page;
    PDFFont font(&page.document);
    auto column = std::make_unique<PDFObjectDomain>();
    column->SetDocument(&page.document);
    std::vector<PDFTextRun*> runs;
    const auto add = [&](const RunSpec& spec) {
        auto run = MakeRun(spec);
        run->font = &font;
        runs.push_back(run.get());
        EXPECT_TRUE(column->AddObject(std::move(run)));
        if (runs.size() > 1) {
            runs[runs.size() - 2]->LinkNext(runs.back());
        }
    };
    add({u"Chapter", 1640, 1640, 800});
    for (int i = 0; i < 8; ++i) {
        add({u".", 2600 + i * 200, 1640, 60});
    }
    add({u"47", 4400, 1640, 200});
    const TwipsRect area{1440, 1200, 10800, 14400};
    PDFObjectDomain* raw = page.AddMainColumn(std::move(column), area);

    page.root.ComputeLineLayout(&area);
    EXPECT_EQ(ChainText(runs.front()), u"Chapter|.|.|.|.|.|.|.|.|47");
    const FLOWING_LINE_DESC& d = *runs.front()->lineDesc;
    EXPECT_EQ(d.firstLineIndent, d.left - area.left);
    EXPECT_EQ(d.spaceBefore, d.top - area.top);
    for (const PDFTextRun* r : runs) {
        EXPECT_EQ(r->hasBaselineShift, 1);
        EXPECT_EQ(r->horizontalScale, 100) << "runs that cannot be measured keep their width";
    }
    (void)raw;
}

// The spacing a line's last run kept from chaining leads back to the start of the next
// line; it is no gap of the line and must not reach the writers as the last character's
// spacing (a word processor would pull the next line's text back over this one).
TEST(ComputeLineLayout, LastRunOfALineLosesTheSpacingToTheNextLine)
{
    TestPage page;
    PDFFont font(&page.document);
    auto column = std::make_unique<PDFObjectDomain>();
    column->SetDocument(&page.document);
    const std::vector<PDFTextRun*> runs =
        AddChain(*column, font, {{u"first", 1640, 1640, 600}, {u" ", 2240, 1640, 60}, {u"line", 2300, 1640, 480}});
    const TwipsRect area{1440, 1200, 10800, 14400};
    page.AddMainColumn(std::move(column), area);
    runs.back()->extraSpacing = 1640 - (2300 + 480);  // back to the next line's start

    page.root.ComputeLineLayout(&area);
    ASSERT_NE(runs.front()->lineDesc, nullptr);
    EXPECT_EQ(ChainText(runs.front()), u"first| |line");
    EXPECT_EQ(runs.back()->extraSpacing, 0);
    EXPECT_EQ(runs.back()->horizontalScale, 100);
}

// A word processor's rounding adds up over a justified line fitted to the twip and pushes
// its last word over; each justified line gives up half a twip per character of its gaps. A
// ragged line keeps its gaps: the next line's first word could come up onto it.
TEST(ComputeLineLayout, JustifiedLinesLeaveHalfATwipPerCharacterForRounding)
{
    struct Case {
        const char* name;
        std::int32_t alignment;
        std::int32_t taken;  // twips taken from the line's gaps
    };
    const Case cases[] = {
        {"justified", 3, 4},  // nine characters
        {"left", 0, 0},
        {"centred", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        PDFFont font(&page.document);
        auto column = std::make_unique<PDFObjectDomain>();
        column->SetDocument(&page.document);
        const std::vector<PDFTextRun*> runs =
            AddChain(*column, font, {{u"word", 1440, 1640, 800}, {u" ", 2240, 1640, 60}, {u"more", 2400, 1640, 800}});
        column->alignment = c.alignment;
        page.AddMainColumn(std::move(column), {1440, 1200, 10800, 14400});
        ASSERT_NE(runs.front()->lineDesc, nullptr);
        runs[0]->extraSpacing = 4;
        runs[1]->extraSpacing = 100;
        layout::LeaveRoundingSlack(page.root);
        EXPECT_EQ(104 - runs[0]->extraSpacing - runs[1]->extraSpacing - runs[2]->extraSpacing, c.taken);
        EXPECT_GE(runs[1]->extraSpacing, 0);
    }
}

// A segment is fitted by the space between its words; the small gaps a producer leaves
// between the glyphs of a word keep their size. Widened, they read as word breaks in the
// word processor's rendering ("descri pti ve"); a word drawn wider than the font at the
// written size is made up by the horizontal scale instead.
TEST(ComputeLineLayout, GapsInsideAWordKeepTheirSizeWhenTheSegmentIsFitted)
{
    const MeasuredFont font;
    ASSERT_NE(font.Get(), nullptr);
    ASSERT_GT(font.Width(u"word", 240), 0) << "the pinned font set is missing";
    struct Case {
        const char* name;
        std::vector<std::u16string> pieces;  // runs of the line; " " is a blank
        double drawn;                        // each piece drawn this much wider than the font says
        std::int32_t letterGap;              // after each piece followed by a non-blank
        std::int32_t blankExtra;             // added to each blank's width
        bool scaled;                         // fitted by the horizontal scale
    };
    const Case cases[] = {
        // A size written smaller than the page's (half points): the word is wider than its font.
        {"one word placed glyph by glyph, drawn larger",
         {u"d", u"e", u"s", u"c", u"r", u"i", u"p", u"t", u"i", u"v", u"e"}, 1.06, 6, 0, true},
        {"justified words with kerned pieces, drawn a little wider",
         {u"Wa", u"ter", u" ", u"flows", u" ", u"to", u" ", u"the", u" ", u"sea"}, 1.02, 20, 90, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        const std::int32_t space = font.Width(u" ", 240);
        std::vector<std::int32_t> widths, gaps;
        std::vector<std::int32_t> letterGaps;  // -1: no gap inside a word after the run
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            const bool blank = c.pieces[i] == u" ";
            const bool beforeLetters = !blank && i + 1 < c.pieces.size() && c.pieces[i + 1] != u" ";
            widths.push_back(blank ? space + c.blankExtra
                                   : static_cast<std::int32_t>(font.Width(c.pieces[i], 240) * c.drawn));
            // The content reader's spacing: the producer's adjustment, not the size's rounding.
            gaps.push_back(blank ? c.blankExtra : (beforeLetters ? c.letterGap : 0));
            letterGaps.push_back(beforeLetters ? c.letterGap : -1);
        }
        const std::vector<PDFTextRun*> runs = LayOutOneLine(page, font.Get(), c.pieces, widths, gaps, space);
        ASSERT_FALSE(runs.empty());
        ASSERT_NE(runs.front()->lineDesc, nullptr);
        if (c.scaled) {
            EXPECT_GT(runs.front()->horizontalScale, 100);
        } else {
            EXPECT_EQ(runs.front()->horizontalScale, 100);
        }
        for (std::size_t i = 0; i < runs.size(); ++i) {
            if (letterGaps[i] >= 0) {
                EXPECT_NEAR(runs[i]->extraSpacing, letterGaps[i], 1) << i;
            }
        }
    }
}

// A word placed glyph by glyph has gaps a twip or two apart from letter to letter. Each
// letter with its own spacing is a portion of its own, which LibreOffice places anew, and
// on small type a gap so widened reads as a word break ("bool ean"). The word's letters
// share its tracking evenly (the odd twips after its last letters); longer runs, the gap
// before a blank, a hyphen and a run of unknown space width (its gap may be a word break)
// keep theirs.
TEST(ComputeLineLayout, LettersPlacedOneByOneShareTheirWordsTracking)
{
    const MeasuredFont font;
    ASSERT_NE(font.Get(), nullptr);
    ASSERT_GT(font.Width(u"word", 240), 0) << "the pinned font set is missing";
    constexpr std::int32_t kAny = std::numeric_limits<std::int32_t>::min();
    struct Case {
        const char* name;
        std::vector<std::u16string> pieces;  // runs of the line; " " is a blank
        std::vector<std::int32_t> gaps;      // spacing after each piece, as the page has it
        std::vector<std::int32_t> written;   // and as it is written, give or take the fitting's twip
        bool spaceKnown;
    };
    const Case cases[] = {
        {"uneven tracking is shared",
         {u"b", u"o", u"o", u"l", u"e", u"a", u"n"}, {3, 3, 3, 7, 4, 4, 0}, {4, 4, 4, 4, 4, 4, kAny}, true},
        {"the odd twips go after the last letters",
         {u"b", u"o", u"o", u"l", u"e", u"a", u"n"}, {3, 3, 3, 7, 4, 5, 0}, {4, 4, 4, 4, 4, 5, kAny}, true},
        {"each word on its own; the letter before a blank keeps its gap",
         {u"a", u"b", u"c", u" ", u"d", u"e", u"f"}, {1, 5, 2, 0, 6, 2, 0}, {3, 3, 2, kAny, 4, 4, kAny}, true},
        {"a run of more than one letter ends the letters that share",
         {u"W", u"a", u"ve", u"s"}, {2, 6, 2, 0}, {4, 4, 2, kAny}, true},
        {"runs of more than one letter keep their gaps", {u"Wa", u"ter", u"s"}, {2, 8, 0}, {2, 8, kAny}, true},
        {"a hyphen keeps its gap, a place to break the line",
         {u"a", u"b", u"-", u"c", u"d"}, {2, 2, 8, 2, 0}, {2, 2, 8, 2, kAny}, true},
        {"letters of unknown space width keep their gaps",
         {u"b", u"o", u"l", u"d"}, {2, 8, 2, 0}, {2, 8, 2, kAny}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        const std::int32_t space = font.Width(u" ", 240);
        std::vector<std::int32_t> widths;
        for (const std::u16string& piece : c.pieces)
            widths.push_back(piece == u" " ? space : font.Width(piece, 240));
        const std::vector<PDFTextRun*> runs =
            LayOutOneLine(page, font.Get(), c.pieces, widths, c.gaps, c.spaceKnown ? space : 0);
        ASSERT_FALSE(runs.empty());
        ASSERT_NE(runs.front()->lineDesc, nullptr);
        for (std::size_t i = 0; i < runs.size(); ++i) {
            if (c.written[i] != kAny) {
                EXPECT_NEAR(runs[i]->extraSpacing, c.written[i], 1) << i;
            }
        }
    }
}

// A character the installed face lacks (a TeX arrow written in a Times face) is drawn by
// the word processor from some other font: the face's missing-glyph box says nothing of
// that width, and scaling the run to its span by it made the line run long and wrap.
// Such a segment keeps its natural width; a segment the face can draw is still fitted.
TEST(ComputeLineLayout, ASegmentWithACharacterTheFaceLacksIsNotScaledToItsSpan)
{
    const MeasuredFont font;
    ASSERT_NE(font.Get(), nullptr);
    ASSERT_GT(font.Width(u"word", 240), 0) << "the pinned font set is missing";
    const std::u16string missing = u"\u4E00";
    ASSERT_FALSE(font.Get()->InstalledFaceHasGlyphs(missing, false, false)) << "the face has the character";
    ASSERT_TRUE(font.Get()->InstalledFaceHasGlyphs(u"word", false, false));
    for (const std::u16string& text : {missing, std::u16string(u"word")}) {
        SCOPED_TRACE(text == missing ? "missing" : "drawn");
        TestPage page;
        auto column = std::make_unique<PDFObjectDomain>();
        column->SetDocument(&page.document);
        const std::int32_t space = font.Width(u" ", 240);
        // Drawn a third wider than the face's box, as a wide symbol over a narrow box is.
        const std::int32_t width = font.Width(text, 240) * 4 / 3;
        auto run = MakeRun({text, 1640, 1640, width, 240, space});
        run->font = font.Get();
        PDFTextRun* head = run.get();
        ASSERT_TRUE(column->AddObject(std::move(run)));
        const TwipsRect area{1440, 1200, 10800, 14400};
        page.AddMainColumn(std::move(column), area);
        page.root.ComputeLineLayout(&area);
        ASSERT_NE(head->lineDesc, nullptr);
        if (text == missing)
            EXPECT_EQ(head->horizontalScale, 100);
        else
            EXPECT_GT(head->horizontalScale, 100);
    }
}
