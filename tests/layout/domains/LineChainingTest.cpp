#include "layout/domains/LineChaining.h"

#include "layout/domains/PDFObjectDomain.h"
#include "tests/layout/LayoutTestPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

using namespace layouttest;

TEST(LineChaining, LinksRunsWithoutOrThroughABlankByTheGap)
{
    struct Case {
        std::int32_t gap;         // twips between the end of "Hel" and the start of "lo"
        std::int32_t spaceWidth;
        std::u16string expected;  // the chain from "Hel"
    };
    const Case cases[] = {
        {29, 60, u"Hel|lo"},     // before half a blank: no space needed
        {30, 60, u"Hel| |lo"},   // at half a blank: a synthetic blank
        {800, 100, u"Hel"},      // beyond the 720-twip look-ahead
        {800, 200, u"Hel| |lo"}, // five blanks of 200 reach 1,000 twips
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        TestPage page;
        PDFTextRun* hel = page.Add(RunSpec{u"Hel", 1000, 2000, 300, 240, c.spaceWidth});
        page.Add(RunSpec{u"lo", 1300 + c.gap, 2000, 200, 240, c.spaceWidth, 0, 1});
        layout::ChainTextRuns(page.root);
        EXPECT_EQ(ChainText(hel), c.expected);
        if (c.expected.find(u' ') != std::u16string::npos) {
            EXPECT_EQ(page.root.GetCount(), 3);  // the blank joined the domain
            EXPECT_EQ(hel->NextRun()->synthetic, 1);
        }
    }
}

// Where the font changes between two words (a roman word, then a typewriter one whose
// blank is twice as wide), half the narrower blank separates them: the roman word space
// between "the" and "varg" is not taken for a gap inside one word.
TEST(LineChaining, FontChangeBetweenWordsTakesHalfTheNarrowerBlank)
{
    struct Case {
        std::int32_t gap;
        std::int32_t typewriterBlank;
        std::u16string expected;
    };
    const Case cases[] = {
        {29, 126, u"the|varg"},     // under half the roman blank of 60
        {30, 126, u"the| |varg"},   // half the roman blank: a word space, though far under 63
        {30, 60, u"the| |varg"},    // the same fonts' blanks: unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        TestPage page;
        PDFTextRun* the = page.Add(RunSpec{u"the", 1000, 2000, 300, 240, 60});
        page.Add(RunSpec{u"varg", 1300 + c.gap, 2000, 500, 240, c.typewriterBlank, 0, 1});
        layout::ChainTextRuns(page.root);
        EXPECT_EQ(ChainText(the), c.expected);
    }
}

TEST(LineChaining, SmallRunAboveTheBaselineBecomesASuperscript)
{
    struct Case {
        std::int32_t rise;
        bool linked;
    };
    for (const Case& c : {Case{60, true}, Case{20, false}}) {
        SCOPED_TRACE(c.rise);
        TestPage page;
        PDFTextRun* base = page.Add(RunSpec{u"x", 1000, 2000, 200, 240});
        PDFTextRun* sup = page.Add(RunSpec{u"2", 1200, 2000 - c.rise, 100, 160, 40, 0, 1});
        layout::ChainTextRuns(page.root);
        EXPECT_EQ(base->next == sup, c.linked);
        if (c.linked) {
            EXPECT_EQ(sup->superscript, 1);
            EXPECT_EQ(sup->subscript, 0);
            EXPECT_EQ(sup->size, 240);
            EXPECT_EQ(sup->originY, 2000);
        } else {
            EXPECT_EQ(sup->superscript, 0);
        }
    }
}

// The LaTeX logo: a small "A" raised and set back under the overhang of the "L" before
// it, the "TEX" set back under the "A". The "A" joins the line as a superscript and the
// line goes on after it; one set back by more than its own advance stays apart.
TEST(LineChaining, RaisedSmallLetterSetBackOverTheRunBeforeJoinsTheLine)
{
    struct Case {
        std::int32_t setBack;     // twips from the end of "PDFL" back to the start of "A"
        std::u16string expected;  // the chain from "PDFL"
        bool raised;              // "A" became the line's superscript
    };
    const Case cases[] = {
        {86, u"PDFL|A|TEX", true},   // 3/4 of its advance of 115: beyond the blank of 60
        {30, u"PDFL|A|TEX", true},   // within a blank: joined as before
        {130, u"PDFL|TEX", false},   // more than its advance: not part of this line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setBack);
        TestPage page;
        PDFTextRun* head = page.Add(RunSpec{u"PDFL", 1000, 2000, 470, 240, 60});
        PDFTextRun* a = page.Add(RunSpec{u"A", 1470 - c.setBack, 1947, 115, 160, 40, 0, 1});
        page.Add(RunSpec{u"TEX", 1470 - c.setBack + 115 - 36, 2000, 420, 240, 60, 0, 2});
        layout::ChainTextRuns(page.root);
        EXPECT_EQ(ChainText(head), c.expected);
        EXPECT_EQ(a->superscript, c.raised ? 1 : 0);
    }
}

// XeTeX sets a typed backquote as a combining grave of no advance, raised over the first
// letter of the word ("`start'" in the Debian FAQ). A mark raised over a run joins that
// run's line at the end of the run it stands nearer, moved there: before it over its first
// half, after it (as a combining mark follows its letter) over its second, after the marks
// already there; marks stacked on one letter keep their painting order. Left to the chaining, the marks of a line
// joined one another into a line of their own across it. One raised beyond half the size
// is no mark of that line.
TEST(LineChaining, ZeroWidthMarkRaisedOverARunJoinsItsLine)
{
    struct Case {
        const char* name;
        std::int32_t at;       // twips from the start of each word to its mark
        std::int32_t rise;
        bool stacked;          // a second mark over "start", painted last
        bool onBaseline;       // a circumflex on the baseline at the end of "start", painted last
        std::vector<std::u16string> expected;  // the page's chains, in list order
        std::int32_t markX;    // where the mark over "start" went, when it joined
    };
    const Case cases[] = {
        {"over the first half", 25, 39, false, false, {u"\u0300|start| |\u0300|stop"}, 1000},
        {"over the second half", 400, 39, false, false, {u"start|\u0300| |stop|\u0300"}, 1500},
        {"stacked", 25, 39, true, false, {u"\u0300|\u0301|start| |\u0300|stop"}, 1000},
        {"after a mark the chaining took", 400, 39, false, true, {u"start|\u0302|\u0300| |stop|\u0300"}, 1500},
        {"beyond half the size", 25, 130, false, false, {u"start| |stop", u"\u0300| |\u0300"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        // Painting order: each mark after its word.
        PDFTextRun* start = page.Add(RunSpec{u"start", 1000, 2000, 500, 200, 60, kTextHorizontal, 0});
        PDFTextRun* grave = page.Add(RunSpec{u"\u0300", 1000 + c.at, 2000 - c.rise, 0, 200, 60, kTextHorizontal, 1});
        page.Add(RunSpec{u"stop", 1640, 2000, 400, 200, 60, kTextHorizontal, 2});
        page.Add(RunSpec{u"\u0300", 1640 + c.at, 2000 - c.rise, 0, 200, 60, kTextHorizontal, 3});
        if (c.stacked) {
            page.Add(RunSpec{u"\u0301", 1000 + c.at, 2000 - c.rise - 40, 0, 200, 60, kTextHorizontal, 4});
        }
        if (c.onBaseline) {
            page.Add(RunSpec{u"\u0302", 1500, 2000, 0, 200, 60, kTextHorizontal, 5});
        }
        layout::ChainTextRuns(page.root);
        EXPECT_EQ(Lines(page.root), c.expected);
        if (start->prev == grave || start->next == grave || (c.onBaseline && grave->prev != nullptr)) {
            EXPECT_EQ(grave->originX, c.markX);
            EXPECT_EQ(grave->originY, 2000);  // on the line's baseline
            EXPECT_EQ(grave->superscript, 0);
        }
    }
}

TEST(LineChaining, FootnoteMarkSetApartJoinsItsLineAsASuperscript)
{
    // "(KNKT)" then a footnote mark 45 twips up and 30 twips on (half a blank of 60 is 30,
    // a whole one 60), then the line goes on: the mark is the line's superscript after a
    // blank, and the rest of the line follows it. A mark a whole blank away stays apart.
    struct Case {
        std::int32_t gap;
        std::u16string expected;
    };
    const Case cases[] = {
        {30, u"(KNKT)| |1| |goes| |on"},
        {60, u"(KNKT)| |goes| |on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        TestPage page;
        PDFTextRun* head = page.Add(RunSpec{u"(KNKT)", 1000, 2000, 700, 240, 60});
        PDFTextRun* mark = page.Add(RunSpec{u"1", 1700 + c.gap, 1955, 80, 140, 35, 0, 1});
        page.Add(RunSpec{u"goes", 1700 + c.gap + 80 + 60, 2000, 500, 240, 60, 0, 2});
        page.Add(RunSpec{u"on", 1700 + c.gap + 80 + 60 + 500 + 60, 2000, 250, 240, 60, 0, 3});
        layout::ChainTextRuns(page.root);
        EXPECT_EQ(ChainText(head), c.expected);
        EXPECT_EQ(mark->superscript, c.gap < 60 ? 1 : 0);
    }
}

TEST(LineChaining, FootnoteNumberBeforeItsLineJoinsItAsASuperscript)
{
    // A footnote starting with its number raised 45 twips, 23 twips before the text (as
    // the Federal Register sets them), joins the line after a blank; one or two digit
    // numbers alike. A raised word, or a number a word space away, stays apart.
    struct Case {
        const char* name;
        std::vector<std::u16string> mark;  // runs of the mark, each 60 twips wide
        std::int32_t size;
        std::int32_t gap;
        std::u16string expected;
    };
    const Case cases[] = {
        {"one digit", {u"1"}, 100, 23, u"1| |Preliminary| |report"},
        {"two digits in two runs", {u"1", u"4"}, 100, 23, u"1|4| |Preliminary| |report"},
        {"a whole blank away", {u"1"}, 100, 60, u"Preliminary| |report"},
        {"a raised word", {u"Note"}, 100, 23, u"Preliminary| |report"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        std::int32_t x = 1040;
        std::vector<PDFTextRun*> marks;
        for (const std::u16string& piece : c.mark) {
            marks.push_back(page.Add(RunSpec{piece, x, 7955, 60, c.size, 25, kTextHorizontal, 1}));
            x += 60;
        }
        const std::int32_t textX = x + c.gap;
        PDFTextRun* text = page.Add(RunSpec{u"Preliminary", textX, 8000, 900, 160, 40, kTextHorizontal, 2});
        page.Add(RunSpec{u"report", textX + 940, 8000, 500, 160, 40, kTextHorizontal, 3});
        layout::ChainTextRuns(page.root);
        const bool joined = marks.front()->next != nullptr && marks.back()->NextRun() != nullptr;
        EXPECT_EQ(ChainText(joined ? marks.front() : text), c.expected);
        if (joined) {
            EXPECT_EQ(marks.front()->superscript, 1);
            EXPECT_EQ(marks.front()->originY, 8000);
            EXPECT_EQ(marks.back()->NextRun()->superscript, 0) << "the blank stands on the line";
        }
    }
}

TEST(LineChaining, FootnoteNumberJoinsItsLineHoweverManyLinesThePageHolds)
{
    // A mark raised 80 twips before a line of size 160: beyond a script's reach measured by
    // the mark's own size (100), within the line's. Scanned one head at a time or looked up
    // by baseline (a page of many lines), it joins its line alike.
    for (const int fillers : {0, 70}) {
        SCOPED_TRACE(fillers);
        TestPage page;
        int z = 0;
        for (int k = 0; k < fillers; ++k) {
            page.Add(RunSpec{u"filler", 1000 + 900 * (k % 2), 12000 + 300 * k, 700, 160, 40, kTextHorizontal, z++});
        }
        PDFTextRun* mark = page.Add(RunSpec{u"7", 1040, 7920, 60, 100, 25, kTextHorizontal, z++});
        page.Add(RunSpec{u"Preliminary", 1123, 8000, 900, 160, 40, kTextHorizontal, z++});
        page.Add(RunSpec{u"report", 2063, 8000, 500, 160, 40, kTextHorizontal, z++});
        layout::ChainTextRuns(page.root);
        EXPECT_EQ(ChainText(mark), u"7| |Preliminary| |report");
        EXPECT_EQ(mark->superscript, 1);
    }
}

// A fraction set in a line: numerator and denominator in smaller type, raised and lowered
// into a hole the line leaves for them. They join the line in the hole, numerator first,
// as its scripts, a word apart; a lone small run in a hole (a cell of the row above set
// between two cells of this one) and a numerator raised further than a script's reach
// stay lines of their own.
TEST(LineChaining, FractionInAHoleOfTheLineJoinsItNumeratorFirst)
{
    struct Case {
        const char* name;
        std::int32_t dotAt;        // start of the "." after the hole
        std::int32_t rise;         // of the numerator above the line's baseline
        bool denominator;
        std::u16string expected;   // the chain from "f(x) ="
        bool joined;               // the numerator joined the line
    };
    const Case cases[] = {
        {"fraction", 2200, 80, true, u"f(x) =| |1| |1+e| |.", true},
        {"lone numerator", 2200, 80, false, u"f(x) =| |.", false},
        {"numerator raised too far", 2200, 150, true, u"f(x) =| |.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        PDFTextRun* head = page.Add(RunSpec{u"f(x) =", 1000, 2000, 600, 200, 50, 0, 0});
        PDFTextRun* numerator = page.Add(RunSpec{u"1", 1760, 2000 - c.rise, 80, 140, 35, 0, 1});
        PDFTextRun* denominator =
            c.denominator ? page.Add(RunSpec{u"1+e", 1650, 2070, 460, 140, 35, 0, 2}) : nullptr;
        page.Add(RunSpec{u".", c.dotAt, 2000, 50, 200, 50, 0, 3});
        layout::ChainTextRuns(page.root);
        EXPECT_EQ(ChainText(head), c.expected);
        EXPECT_EQ(numerator->prev != nullptr, c.joined);
        if (c.joined) {
            EXPECT_EQ(numerator->superscript, 1);
            EXPECT_EQ(denominator->subscript, 1);
            EXPECT_EQ(numerator->originY, 2000);
            // Set side by side from the stack's left edge, within the hole.
            EXPECT_EQ(numerator->originX, 1650);
            EXPECT_LE(denominator->originX + 460, c.dotAt);
            const PDFTextRun* between = numerator->NextRun();
            ASSERT_NE(between, nullptr);
            EXPECT_EQ(between->superscript, 0);
            EXPECT_EQ(between->subscript, 0);
        }
    }
}

TEST(LineChaining, ManyLinesAtTheSameXPositionsEachChainOnTheirOwnBaseline)
{
    // Forty lines whose words all start at the same x positions, each ending in a footnote
    // mark set a little apart: enough heads for the scan to go by baseline. Every line must
    // come out whole, with its mark as its superscript, and take nothing from its
    // neighbours.
    constexpr int kLines = 40;
    TestPage page;
    std::vector<PDFTextRun*> heads;
    int z = 0;
    for (int k = 0; k < kLines; ++k) {
        const std::int32_t y = 1000 + 300 * k;
        heads.push_back(page.Add(RunSpec{u"one", 1000, y, 400, 240, 60, kTextHorizontal, z++}));
        page.Add(RunSpec{u"two", 1460, y, 400, 240, 60, kTextHorizontal, z++});
        page.Add(RunSpec{u"six", 1920, y, 400, 240, 60, kTextHorizontal, z++});
        page.Add(RunSpec{u"1", 2350, y - 45, 80, 140, 35, kTextHorizontal, z++});
    }
    layout::ChainTextRuns(page.root);
    for (int k = 0; k < kLines; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(ChainText(heads[k]), u"one| |two| |six| |1");
        EXPECT_EQ(heads[k]->prev, nullptr);
    }
}

TEST(LineChaining, BulletTakesTextOnALowerBaselineWithoutScriptFlags)
{
    TestPage page;
    PDFTextRun* bullet = page.Add(RunSpec{u"\u2022", 1000, 2000, 150, 200});
    PDFTextRun* text = page.Add(RunSpec{u"Item", 1160, 2040, 400, 200, 50, 0, 1});
    layout::ChainTextRuns(page.root);
    EXPECT_EQ(bullet->next, text);
    EXPECT_EQ(text->superscript + text->subscript, 0);
}

TEST(LineChaining, ChainsEachOfTheThreeDirectionsSeparately)
{
    TestPage page;
    page.Add(RunSpec{u"Hel", 1000, 1000, 300, 240, 60, kTextHorizontal, 0});
    page.Add(RunSpec{u"lo", 1300, 1000, 200, 240, 60, kTextHorizontal, 1});
    page.Add(RunSpec{u"Do", 5000, 3000, 200, 240, 60, kTextTopToBottom, 2});
    page.Add(RunSpec{u"wn", 5000, 3200, 200, 240, 60, kTextTopToBottom, 3});
    page.Add(RunSpec{u"U", 8000, 6000, 100, 240, 60, kTextBottomToTop, 4});
    page.Add(RunSpec{u"p", 8000, 5900, 100, 240, 60, kTextBottomToTop, 5});
    // Another vertical run on the horizontal line's baseline must stay apart.
    page.Add(RunSpec{u"!", 1500, 1000, 100, 240, 60, kTextTopToBottom, 6});
    layout::ChainTextRuns(page.root);
    const std::vector<std::u16string> expected = {u"Hel|lo", u"Do|wn", u"U|p", u"!"};
    EXPECT_EQ(Lines(page.root), expected);
}

TEST(LineChaining, AdjacentRunsInPaintingOrderJoinOnOneBaseline)
{
    TestPage page;
    PDFTextRun* a = page.Add(RunSpec{u"Wor", 1000, 1000, 300, 240, 60, 0, 10});
    page.Add(RunSpec{u"ld", 1305, 1000, 200, 240, 60, 0, 11});  // within a tenth of 300
    page.Add(RunSpec{u"far", 1900, 1000, 200, 240, 60, 0, 12}); // beyond it
    layout::ChainAdjacentRuns(page.root, true);
    EXPECT_EQ(ChainText(a), u"Wor|ld");
    EXPECT_EQ(a->extraSpacing, 5);
}

// A run's character spacing lies inside its length: the free space after its glyph is
// the spacing and what follows. As wide as half a blank, it is a word space ("&" set with
// a quarter em of spacing before "Small"), left to the line chaining, which puts a blank
// in; a slight tracking keeps the pieces of a word together.
TEST(LineChaining, AdjacentRunsCountTheCharacterSpacingIntoTheGap)
{
    struct Case {
        std::int32_t spacing;  // twips of character spacing at the end of "&"
        std::int32_t beyond;   // twips between the end of "&" (spacing included) and "Small"
        std::u16string adjacent;  // the chain from "&" after the adjacent-runs pass
        std::u16string lines;     // and after the line chaining
    };
    const Case cases[] = {
        {60, 0, u"&", u"&| |Small"},      // the spacing alone is a word space
        {20, 10, u"&", u"&| |Small"},     // spacing and gap together reach half a blank
        {5, 0, u"&|Small", u"&|Small"},   // tracking: one word
        {-10, 5, u"&|Small", u"&|Small"}, // tight spacing, a small gap: one word
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spacing);
        TestPage page;
        PDFTextRun* amp = page.Add(RunSpec{u"&", 1000, 1000, 190 + c.spacing, 240, 60, 0, 10});
        amp->extraSpacing = c.spacing;
        page.Add(RunSpec{u"Small", 1190 + c.spacing + c.beyond, 1000, 500, 240, 60, 0, 11});
        layout::ChainAdjacentRuns(page.root, true);
        EXPECT_EQ(ChainText(amp), c.adjacent);
        if (amp->next != nullptr) {
            EXPECT_EQ(amp->extraSpacing, c.spacing + c.beyond);
        }
        layout::ChainTextRuns(page.root);
        EXPECT_EQ(ChainText(amp), c.lines);
    }
}

// A chart set glyph by glyph with wide character spacing (a font table's cells: "2"
// and "3" a column apart, the second a little off the first's baseline, or so far apart
// that only the spacing reaches the next): the free space after the glyph is a word
// space wherever the chaining links the next glyph, so the cells stay two words. Slight
// tracking still keeps the glyphs of one word together.
TEST(LineChaining, CharacterSpacingAsWideAsAWordSpaceSeparatesChartCells)
{
    struct Case {
        std::int32_t spacing;  // twips of character spacing after the "2"
        std::int32_t drop;     // twips the "3" stands below the "2"'s baseline
        std::u16string expected;
    };
    const Case cases[] = {
        {300, 50, u"2| |3"},    // the next cell a little lower: a word space, not a script
        {300, -50, u"2| |3"},   // or a little higher
        {1500, 0, u"2| |3"},    // on one baseline, past the look-ahead of the free space
        {10, 50, u"2|3"},       // tracking only: joined as before
        {10, 0, u"2|3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.spacing << " " << c.drop);
        TestPage page;
        PDFTextRun* two = page.Add(RunSpec{u"2", 1000, 2000, 100 + c.spacing, 200, 50});
        two->extraSpacing = c.spacing;
        page.Add(RunSpec{u"3", 1100 + c.spacing, 2000 + c.drop, 100 + c.spacing, 200, 50, 0, 1});
        layout::ChainTextRuns(page.root);
        EXPECT_EQ(ChainText(two), c.expected);
    }
}

TEST(LineChaining, SplitChainsAtWideGapsCutsWhereTheGapExceedsHalfTheRun)
{
    TestPage page;
    PDFTextRun* a = page.Add(RunSpec{u"abcd", 1000, 1000, 400});
    PDFTextRun* b = page.Add(RunSpec{u"ef", 1420, 1000, 200});  // 20 free after a: kept
    PDFTextRun* c = page.Add(RunSpec{u"gh", 1820, 1000, 200});  // 200 free after b's 200: cut
    a->LinkNext(b);
    b->LinkNext(c);
    layout::SplitChainsAtWideGaps(page.root);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(a->extraSpacing, 20);
    EXPECT_EQ(b->next, nullptr);
    EXPECT_EQ(c->prev, nullptr);
}

TEST(LineChaining, SplitChainsAtWideGapsCutsAtAWordSpace)
{
    // Justified text whose word spaces are gaps between glyph runs: a gap of half a blank
    // or more is a word space even where it is narrow beside the run before it.
    struct Case {
        std::int32_t free;
        std::int32_t spaceWidth;
        bool cut;
    };
    for (const Case& c : {Case{29, 60, false}, Case{30, 60, true}, Case{100, 60, true},
                          // a blank wider than the size stands for at most 0.6 of it
                          Case{80, 400, true}, Case{60, 400, false}}) {
        SCOPED_TRACE(c.free);
        TestPage page;
        PDFTextRun* a = page.Add(RunSpec{u"abcd", 1000, 1000, 400, 240, c.spaceWidth});
        PDFTextRun* b = page.Add(RunSpec{u"ef", 1400 + c.free, 1000, 200, 240, c.spaceWidth});
        a->LinkNext(b);
        layout::SplitChainsAtWideGaps(page.root);
        EXPECT_EQ(a->next == nullptr, c.cut);
    }
}

TEST(LineChaining, MergeBaselineRunsJoinsOnlyGapsOfHalfABlankOrMore)
{
    struct Case {
        std::int32_t gap;
        bool linked;
    };
    for (const Case& c : {Case{4, false}, Case{3000, true}}) {
        SCOPED_TRACE(c.gap);
        TestPage page;
        PDFTextRun* a = page.Add(RunSpec{u"left", 1000, 1000, 400});
        page.Add(RunSpec{u"right", 1400 + c.gap, 1008, 500});
        layout::MergeBaselineRuns(page.root, false);
        EXPECT_EQ(a->next != nullptr, c.linked);
    }
}

// Two labels on one baseline far apart join as a line only where no two drawn boxes stand
// apart between them: a diagram's labels in two boxes side by side are lines of their own
// boxes, while a row of table cells that share their sides (or text with no box at all)
// keeps its line.
TEST(LineChaining, MergeBaselineRunsKeepsLabelsOfBoxesSetApartOnTheirOwnLines)
{
    struct Case {
        const char* name;
        std::vector<TwipsRect> boxes;
        bool linked;
    };
    const TwipsRect left{900, 700, 2500, 1300};
    const TwipsRect right{3500, 700, 5100, 1300};
    for (const Case& c : {Case{"no boxes", {}, true}, Case{"two boxes apart", {left, right}, false},
                          Case{"cells sharing a side", {{900, 700, 3000, 1300}, {3000, 700, 5100, 1300}}, true},
                          Case{"boxes below the line", {{900, 1200, 2500, 1800}, {3500, 1200, 5100, 1800}}, true}}) {
        SCOPED_TRACE(c.name);
        TestPage page;
        PDFTextRun* a = page.Add(RunSpec{u"Hydro", 1000, 1000, 600});
        page.Add(RunSpec{u"Hydro", 3600, 1000, 600});
        for (const TwipsRect& box : c.boxes) {
            page.Add(MakeShape(kPaintStroke, {RectSegment(box)}, 0, 10));
        }
        layout::MergeBaselineRuns(page.root, false);
        EXPECT_EQ(a->next != nullptr, c.linked);
    }
}

TEST(LineChaining, ThinRulingOfTheTextColourBecomesAnUnderline)
{
    struct Case {
        std::int32_t rulingColor;
        bool underlined;
    };
    for (const Case& c : {Case{0x0000FF, true}, Case{0x00FF00, false}}) {
        SCOPED_TRACE(c.rulingColor);
        TestPage page;
        PDFTextRun* total = page.Add(RunSpec{u"Total", 1000, 2000, 600, 240, 60, 0, 0, 0x0000FF});
        PDFShape* rule = page.Add(MakeLine({1000, 2030}, {1600, 2030}, 10, c.rulingColor, 1));
        layout::DetectUnderlines(page.root, false);
        EXPECT_EQ(total->underline, c.underlined ? 1 : 0);
        EXPECT_EQ(total->strikeOut, 0);
        EXPECT_EQ(rule->IsDeleted(), c.underlined);
    }
}

// Line building skips its second underline search when the first found no ruling at all:
// the search tells a page without rulings from one whose rulings underline nothing.
TEST(LineChaining, UnderlineSearchTellsWhetherThePageHeldRulings)
{
    struct Case {
        const char* name;
        bool ruling;
        std::int32_t rulingY;
        bool found;
        bool underlined;
    };
    const Case cases[] = {
        {"no ruling", false, 0, false, false},
        {"ruling under the text", true, 2030, true, true},
        {"ruling far from the text", true, 6000, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        PDFTextRun* total = page.Add(RunSpec{u"Total", 1000, 2000, 600});
        if (c.ruling) {
            page.Add(MakeLine({1000, c.rulingY}, {1600, c.rulingY}, 10, 0, 1));
        }
        EXPECT_EQ(layout::DetectUnderlinesFound(page.root, false), c.found);
        EXPECT_EQ(total->underline, c.underlined ? 1 : 0);
    }
}

// Only lines with a ruling near them are sorted for the search, yet a ruling two lines
// could take still goes to the line the sort of every line (baseline, then x, then the
// greater z order) puts first, whatever their places in the list; lines far from any
// ruling are passed over.
TEST(LineChaining, RulingTwoLinesCouldTakeGoesToTheLineSortedFirst)
{
    struct Case {
        const char* name;
        std::int32_t zFirstAdded;
        std::int32_t zSecondAdded;
        bool firstAddedTakes;
    };
    const Case cases[] = {
        {"greater z order first", 2, 1, true},
        {"greater z order added second", 1, 2, false},
        {"equal z order: list place", 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        for (int line = 0; line < 20; ++line) {
            page.Add(RunSpec{u"far", 1000, 4000 + 300 * line, 600, 240, 60, 0, 10 + line});
        }
        PDFTextRun* first = page.Add(RunSpec{u"Total", 1000, 2000, 600, 240, 60, 0, c.zFirstAdded});
        PDFTextRun* second = page.Add(RunSpec{u"Total", 1000, 2000, 600, 240, 60, 0, c.zSecondAdded});
        PDFTextRun* below = page.Add(RunSpec{u"Sum", 1000, 2600, 600});
        PDFShape* rule = page.Add(MakeLine({1000, 2030}, {1600, 2030}, 10, 0, 1));
        PDFShape* ruleBelow = page.Add(MakeLine({1000, 2630}, {1600, 2630}, 10, 0, 1));
        EXPECT_TRUE(layout::DetectUnderlinesFound(page.root, false));
        EXPECT_EQ(first->underline, c.firstAddedTakes ? 1 : 0);
        EXPECT_EQ(second->underline, c.firstAddedTakes ? 0 : 1);
        EXPECT_EQ(below->underline, 1);
        EXPECT_TRUE(rule->IsDeleted());
        EXPECT_TRUE(ruleBelow->IsDeleted());
    }
}

namespace {

// A sub-domain of the page holding the given runs and shapes.
PDFObjectDomain* AddBlock(TestPage& page, std::initializer_list<RunSpec> runs,
                          std::vector<std::unique_ptr<PDFShape>> shapes = {})
{
    auto block = std::make_unique<PDFObjectDomain>();
    block->SetDocument(&page.document);
    for (const RunSpec& spec : runs) {
        EXPECT_TRUE(block->AddObject(MakeRun(spec)));
    }
    for (auto& shape : shapes) {
        EXPECT_TRUE(block->AddObject(std::move(shape)));
    }
    block->SetRoot(&page.root);
    block->SetPageBox({0, 0, kPageWidth, kPageHeight}, kPageWidth, kPageHeight, 1.0);
    return page.Add(std::move(block));
}

const PDFTextRun* FirstRun(const PDFObjectDomain& block)
{
    for (int i = 0; i < block.GetCount(); ++i) {
        const PDFObject* o = block.GetObject(i);
        if (IsLive(o) && o->GetType() == kPDFTextRun) {
            return static_cast<const PDFTextRun*>(o);
        }
    }
    return nullptr;
}

// The heights of the horizontal rulings the page still draws, its blocks' included.
std::vector<std::int32_t> DrawnRulings(const PDFObjectDomain& domain)
{
    std::vector<std::int32_t> ys;
    for (int i = 0; i < domain.GetCount(); ++i) {
        const PDFObject* o = domain.GetObject(i);
        if (!IsLive(o)) {
            continue;
        }
        if (IsDomainKind(o)) {
            const std::vector<std::int32_t> inner = DrawnRulings(*static_cast<const PDFObjectDomain*>(o));
            ys.insert(ys.end(), inner.begin(), inner.end());
        } else if (o->GetType() == kPDFShape && !static_cast<const PDFShape*>(o)->IsEmptyPath()) {
            for (const PATH_SEGMENT& seg : static_cast<const PDFShape*>(o)->Segments()) {
                if (seg.type == kSegLineTo) {
                    ys.push_back(seg.devicePoints[0].y);
                }
            }
        }
    }
    std::sort(ys.begin(), ys.end());
    return ys;
}

}  // namespace

// Line building over a page of blocks keeps the page's rulings from block to block; a
// ruling one block takes is gone for the next, and a block's own rulings count with the
// page's.
TEST(LineChaining, LineBuildingOfBlocksTakesEachRulingOnce)
{
    struct Case {
        const char* name;
        std::int32_t secondY;      // baseline of the second block's line
        std::int32_t thirdY;       // baseline of the third block's line
        bool ownRuling;            // the second block draws a ruling under its line
        const char* underlined;    // per block, '1' when its line is underlined
    };
    const Case cases[] = {
        {"rulings under the first and third blocks", 3500, 5000, false, "101"},
        {"one ruling under one line two blocks repeat", 2000, 5000, false, "101"},
        {"the second block's own ruling", 3500, 6500, true, "110"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        page.Add(MakeLine({1000, 2030}, {1600, 2030}, 10, 0, 1));
        page.Add(MakeLine({1000, 5030}, {1600, 5030}, 10, 0, 1));
        page.Add(MakeLine({1000, 9000}, {1600, 9000}, 10, 0, 1));
        std::vector<std::unique_ptr<PDFShape>> own;
        if (c.ownRuling) {
            own.push_back(MakeLine({1000, c.secondY + 30}, {1600, c.secondY + 30}, 10, 0, 1));
        }
        const std::array<PDFObjectDomain*, 3> blocks = {
            AddBlock(page, {{u"Total", 1000, 2000, 600}}),
            AddBlock(page, {{u"Total", 1000, c.secondY, 600}}, std::move(own)),
            AddBlock(page, {{u"Total", 1000, c.thirdY, 600}}),
        };
        layout::BuildTextLines(page.root, false);
        std::string got;
        for (const PDFObjectDomain* block : blocks) {
            got += FirstRun(*block)->underline != 0 ? '1' : '0';
        }
        EXPECT_EQ(got, c.underlined);
        // The rulings taken are no longer drawn; the one under no line stays.
        const std::vector<std::int32_t> expected =
            c.underlined[2] == '1' ? std::vector<std::int32_t>{9000} : std::vector<std::int32_t>{5030, 9000};
        EXPECT_EQ(DrawnRulings(page.root), expected);
    }
}

TEST(LineChaining, RulingThroughTheTextBecomesAStrikeThrough)
{
    TestPage page;
    PDFTextRun* total = page.Add(RunSpec{u"Total", 1000, 2000, 600});
    page.Add(MakeLine({1000, 1920}, {1600, 1920}, 10, 0, 1));
    layout::DetectUnderlines(page.root, false);
    EXPECT_EQ(total->strikeOut, 1);
    EXPECT_EQ(total->underline, 0);
}

TEST(LineChaining, LikeShapesChainUpToEightThousandPoints)
{
    TestPage page;
    std::vector<PDFShape*> shapes;
    // 2,001 strokes of four points each: 8,004 points.
    for (int i = 0; i < 2001; ++i) {
        const std::int32_t y = 1000 + (i % 500) * 20;
        shapes.push_back(page.Add(MakeShape(kPaintStroke,
                                            {Segment(kSegMoveTo, {TwipsPoint{1000, y}}), Segment(kSegLineTo, {TwipsPoint{2000, y}}),
                                             Segment(kSegMoveTo, {TwipsPoint{3000, y}}), Segment(kSegLineTo, {TwipsPoint{4000, y}})},
                                            0, 10, i)));
    }
    layout::ChainShapes(page.root);
    int heads = 0;
    for (PDFShape* s : shapes) {
        heads += s->prev == nullptr ? 1 : 0;
    }
    EXPECT_EQ(heads, 2);
    EXPECT_EQ(shapes[2000]->prev, nullptr);
}

TEST(LineChaining, BuildTextLinesRunsInEverySubDomain)
{
    TestPage page;
    auto sub = std::make_unique<PDFObjectDomain>();
    ASSERT_TRUE(sub->AddObject(MakeRun(RunSpec{u"in", 1000, 1000, 200, 240, 60, 0, 1})));
    ASSERT_TRUE(sub->AddObject(MakeRun(RunSpec{u"side", 1210, 1000, 400, 240, 60, 0, 0})));
    PDFObjectDomain* subRaw = page.Add(std::move(sub));
    page.Add(RunSpec{u"out", 1000, 3000, 300, 240, 60, 0, 2});
    page.Add(RunSpec{u"side", 1310, 3000, 400, 240, 60, 0, 3});
    page.root.BuildTextLines(false);
    EXPECT_EQ(Lines(*subRaw), std::vector<std::u16string>{u"in|side"});
    EXPECT_EQ(Lines(page.root), std::vector<std::u16string>{u"out|side"});
}
