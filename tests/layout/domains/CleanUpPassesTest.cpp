// The clean-up passes on hand-built pages: text drawn twice, hidden and invisible
// objects, objects off the page, margins, the full-page picture, blanks, accents,
// underscore rows and blank lines.

#include "layout/domains/CleanUpPasses.h"

#include "layout/domains/BoxOverlap.h"
#include "layout/domains/PDFObjectDomain.h"
#include "layout/domains/ReadingOrder.h"
#include "pdfmodel/fonts/PDFFont.h"
#include "pdfmodel/objects/PDFImage.h"
#include "tests/layout/LayoutTestPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace layouttest;

namespace {

// Counts the objects of one type that are still in play. A pass may leave deleted entries in the
// list, so GetCount alone would give too many; an entry's type is asked for once it is known to be
// live.
int LiveCount(const PDFObjectDomain& d, PDFObjectType type)
{
    int n = 0;
    for (int i = 0; i < d.GetCount(); ++i) {
        n += IsLive(d.GetObject(i)) && d.GetObject(i)->GetType() == type ? 1 : 0;
    }
    return n;
}

// Returns the one live text run, or null when there is none. With several live runs it records a
// failure for each one after the first and returns the last, so a caller comparing pointers fails
// as well.
const PDFTextRun* OnlyRun(const PDFObjectDomain& d)
{
    const PDFTextRun* found = nullptr;
    for (int i = 0; i < d.GetCount(); ++i) {
        if (IsLive(d.GetObject(i)) && d.GetObject(i)->GetType() == kPDFTextRun) {
            // EXPECT is needed here: an ASSERT returns without a value, which does not compile in
            // a function that returns a pointer.
            EXPECT_EQ(found, nullptr);
            found = static_cast<const PDFTextRun*>(d.GetObject(i));
        }
    }
    return found;
}

// Builds a rectangle painted with fill alone. The z value places it in the paint order, which the
// tests below use to put it under or over text.
std::unique_ptr<PDFShape> FilledRect(const TwipsRect& r, std::int32_t color, std::int32_t z)
{
    return MakeShape(kPaintFill, {RectSegment(r)}, color, 0, z);
}

}  // namespace

// The size is 240, so copies less than 48 twips apart (240 / 5) count as an effect. At 20 twips
// the later run survives and records where the earlier one stood: (1000 - 1020) * 635 = -12700. At
// 6 twips the quads still count as the same, so the earlier run goes and no effect is recorded.
TEST(RemoveDuplicateTextRuns, CopiesDrawnForEffectsBecomeOneRun)
{
    struct Case {
        const char* name;
        std::int32_t dx;
        std::int32_t secondColor;
        bool bold;
        bool shadow;
        std::int32_t shadowOffset;
    };
    const Case cases[] = {
        {"offset copy, one colour: bold", 20, 0, true, false, -12700},
        {"offset copy, two colours: shadow", 20, 0xFF, false, true, -12700},
        {"copy 6 twips apart, same format: earlier one goes", 6, 0, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        page.Add({u"Total", 1000, 2000, 600, 240, 60, kTextHorizontal, 1, 0});
        PDFTextRun* second = page.Add({u"Total", 1000 + c.dx, 2000, 600, 240, 60, kTextHorizontal, 2, c.secondColor});
        layout::RemoveDuplicateTextRuns(page.root);
        // This must be an ASSERT: the checks below read through the pointer, which holds only
        // while the second run is the one still on the page.
        ASSERT_EQ(OnlyRun(page.root), second);
        EXPECT_EQ(second->bold != 0, c.bold);
        EXPECT_EQ(second->shadow != 0, c.shadow);
        EXPECT_EQ(second->shadowOffsetX, c.shadowOffset);
        if (c.shadow) {
            // The shadow takes the colour of the run that was removed, here the first run's 0,
            // while the survivor keeps its own text colour.
            EXPECT_EQ(second->shadowColor, 0);
        }
    }
}

// Walks the limits of the rules one twip at a time. The rules are tried in order: same quad and
// format removes the earlier run, one place on the baseline removes the later run, and a small
// offset removes the earlier run and marks the later one. That is why 7 twips keeps the second
// run, 9 keeps the first and 11 keeps the second again.
TEST(RemoveDuplicateTextRuns, EachKindOfCopyKeepsTheRightRun)
{
    enum class Kept { kFirst, kSecond, kBoth };
    // kNone leaves the second run without a font, which counts as a different font.
    // kOtherOfSameName gives it a separate PDFFont object, which must still match, so fonts cannot
    // be told apart by pointer alone.
    enum class Font { kSame, kNone, kOtherOfSameName };
    struct Case {
        const char* name;
        std::u16string secondText;
        std::int32_t dx;
        std::int32_t dy;
        std::int32_t secondColor;
        Font secondFont;
        bool secondScaled;  // drawn at 5/4 of the size through its text matrix
        Kept kept;
        bool bold;
        bool shadow;
    };
    // The first run is "Total" at (1000, 2000), 240 twips, black; the second is painted
    // after it. Within 7 twips the quads are the same; within 10 along the baseline the
    // copies stand in one place; under size/5 (48) the later copy is a bold or shadow effect.
    const Case cases[] = {
        {"the same glyphs drawn twice exactly", u"Total", 0, 0, 0, Font::kSame, false, Kept::kSecond, false, false},
        {"7 twips off: the same quad", u"Total", 7, 0, 0, Font::kSame, false, Kept::kSecond, false, false},
        {"9 twips off along the line: one place", u"Total", 9, 0, 0, Font::kSame, false, Kept::kFirst, false, false},
        {"same quad in another colour: one place", u"Total", 0, 0, 0xFF, Font::kSame, false, Kept::kFirst, false,
         false},
        {"11 twips off: fake bold", u"Total", 11, 0, 0, Font::kSame, false, Kept::kSecond, true, false},
        {"47 twips off: still bold", u"Total", 47, 0, 0, Font::kSame, false, Kept::kSecond, true, false},
        {"48 twips off: two drawings", u"Total", 48, 0, 0, Font::kSame, false, Kept::kBoth, false, false},
        {"20 twips below: bold", u"Total", 0, 20, 0, Font::kSame, false, Kept::kSecond, true, false},
        {"48 twips below: two drawings", u"Total", 0, 48, 0, Font::kSame, false, Kept::kBoth, false, false},
        {"offset in another colour: shadow", u"Total", 20, 20, 0xFF, Font::kSame, false, Kept::kSecond, false, true},
        {"far apart: two words", u"Total", 2000, 0, 0, Font::kSame, false, Kept::kBoth, false, false},
        {"another font", u"Total", 0, 0, 0, Font::kNone, false, Kept::kBoth, false, false},
        {"another font object of the same name", u"Total", 0, 0, 0, Font::kOtherOfSameName, false, Kept::kSecond,
         false, false},
        {"another size", u"Total", 0, 0, 0, Font::kSame, true, Kept::kBoth, false, false},
        {"overlapping different letters", u"Tote", 0, 0, 0, Font::kSame, false, Kept::kBoth, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        PDFFont font(&page.document);
        PDFFont sameName(&page.document);
        PDFTextRun* first = page.Add({u"Total", 1000, 2000, 600, 240, 60, kTextHorizontal, 1, 0});
        first->font = &font;
        // The scaled copy is drawn at 300 and its width grows by the same factor, 600 * 300 / 240
        // = 750. It shares the first run's origin, so what sets it apart is its size and scale.
        const std::int32_t size = c.secondScaled ? 300 : 240;
        PDFTextRun* second = page.Add(
            {c.secondText, 1000 + c.dx, 2000 + c.dy, 600 * size / 240, size, 60, kTextHorizontal, 2, c.secondColor});
        second->font = c.secondFont == Font::kSame ? &font : c.secondFont == Font::kNone ? nullptr : &sameName;
        if (c.secondScaled) {
            // The key of a scale other than the first run's identity (key 0).
            second->scaleKey = 1;
        }
        layout::RemoveDuplicateTextRuns(page.root);
        if (c.kept == Kept::kBoth) {
            EXPECT_EQ(LiveCount(page.root, kPDFTextRun), 2);
        } else {
            // Comparing pointers shows which of the two runs survived. Their text is equal in
            // these cases, so a check of the text could not tell them apart.
            EXPECT_EQ(OnlyRun(page.root), c.kept == Kept::kFirst ? first : second);
        }
        // A run taken away is gone from the page: only a kept run is read.
        const PDFTextRun* kept = c.kept == Kept::kFirst ? first : second;
        EXPECT_EQ(kept->bold != 0, c.bold);
        EXPECT_EQ(kept->shadow != 0, c.shadow);
        // Offsets are checked just where an effect was recorded. They point from the surviving
        // copy back to the removed one, hence the minus sign: a copy 11 twips to the right gives
        // -11 * 635 = -6985.
        if (c.bold || c.shadow) {
            EXPECT_EQ(kept->shadowOffsetX, -c.dx * 635);
            EXPECT_EQ(kept->shadowOffsetY, -c.dy * 635);
        }
    }

    // Three copies 10 twips apart: the middle one stands where the first does and goes;
    // the last makes the word bold.
    TestPage triple;
    triple.Add({u"Total", 1000, 2000, 600, 240, 60, kTextHorizontal, 1, 0});
    triple.Add({u"Total", 1010, 2000, 600, 240, 60, kTextHorizontal, 2, 0});
    PDFTextRun* last = triple.Add({u"Total", 1020, 2000, 600, 240, 60, kTextHorizontal, 3, 0});
    layout::RemoveDuplicateTextRuns(triple.root);
    ASSERT_EQ(OnlyRun(triple.root), last);
    EXPECT_EQ(last->bold, 1);
    // The offset is measured from the first run, 1000 - 1020 = -20. Had the middle copy survived
    // its comparison with the first, the last run would have been measured from it and the offset
    // would be -10 * 635.
    EXPECT_EQ(last->shadowOffsetX, -20 * 635);
}

// An outline and a fill of the same word in one place are merged into the earlier run. If the
// outline came first and had no fill, it takes over the fill colour and becomes a text shape. If
// the filled run came first, the later outline is dropped and the first run stays as it was.
TEST(RemoveDuplicateTextRuns, StrokedThenFilledCopyBecomesOneOutlinedRun)
{
    TestPage page;
    PDFTextRun* stroked = page.Add({u"Head", 1000, 2000, 500, 240, 60, kTextHorizontal, 1, 0});
    // The first run is an outline with no fill. Both flags matter: the merge fills a run that is
    // stroked and not yet filled.
    stroked->filled = 0;
    stroked->stroked = 1;
    PDFTextRun* filled = page.Add({u"Head", 1000, 2000, 500, 240, 60, kTextHorizontal, 2, 0x00FF00});
    layout::RemoveDuplicateTextRuns(page.root);
    ASSERT_EQ(OnlyRun(page.root), stroked);
    EXPECT_EQ(stroked->filled, 1);
    EXPECT_EQ(stroked->textShape, 1);
    EXPECT_EQ(stroked->fillColor, 0x00FF00);
    (void)filled;

    TestPage reversed;
    PDFTextRun* first = reversed.Add({u"Head", 1000, 2000, 500, 240, 60, kTextHorizontal, 1, 0});
    PDFTextRun* outline = reversed.Add({u"Head", 1000, 2000, 500, 240, 60, kTextHorizontal, 2, 0});
    outline->filled = 0;
    outline->stroked = 1;
    layout::RemoveDuplicateTextRuns(reversed.root);
    // The order of painting decides: the filled run is earlier, so it stays, and nothing of the
    // outline is carried over to it.
    ASSERT_EQ(OnlyRun(reversed.root), first);
    EXPECT_EQ(first->textShape, 0);
    EXPECT_EQ(first->stroked, 0);
}

// At 10 twips apart on one baseline these two would count as standing in one place if their texts
// were equal. The difference in text is all that keeps both.
TEST(RemoveDuplicateTextRuns, DifferentWordsStay)
{
    TestPage page;
    page.Add({u"one", 1000, 2000, 400, 240, 60, kTextHorizontal, 1});
    page.Add({u"two", 1010, 2000, 400, 240, 60, kTextHorizontal, 2});
    layout::RemoveDuplicateTextRuns(page.root);
    EXPECT_EQ(LiveCount(page.root, kPDFTextRun), 2);
}

namespace {

// The duplicate search as a plain comparison of every run with all later runs of the same
// text, to check the indexed pass against.
void ReferenceRemoveDuplicates(PDFObjectDomain& domain)
{
    // Works on a domain that holds text runs and nothing else, since the casts below do not check
    // the type. FillRandomPage builds such pages.
    std::vector<PDFTextRun*> runs;
    for (int i = 0; i < domain.GetCount(); ++i) {
        auto* run = static_cast<PDFTextRun*>(domain.GetObject(i));
        // Runs that already carry a shadow, and unmapped, synthetic or empty ones, take no part:
        // they are neither removed nor used to remove another run.
        if (IsLive(run) && run->shadow == 0 && run->unmapped == 0 && run->synthetic == 0 && !run->text.empty()) {
            runs.push_back(run);
        }
    }
    // Sorting by text puts all copies of one text side by side, so the inner loop can stop at the
    // first different text. Within a text the order is by z, so a is not painted later than b; the
    // rules below depend on which copy came first.
    std::stable_sort(runs.begin(), runs.end(), [](const PDFTextRun* a, const PDFTextRun* b) {
        const int c = a->text.compare(b->text);
        return c != 0 ? c < 0 : a->zOrder < b->zOrder;
    });
    // Marks runs that became a shadow during the search. They stay on the page, so the deleted
    // flag cannot serve for this, but they must not be matched again, just as runs that had a
    // shadow at the start were left out.
    std::vector<bool> gone(runs.size(), false);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (gone[i] || runs[i]->IsDeleted()) {
            continue;
        }
        PDFTextRun& a = *runs[i];
        for (std::size_t j = i + 1; j < runs.size() && runs[j]->text == a.text; ++j) {
            PDFTextRun& b = *runs[j];
            // Boxes that do not overlap are passed over, not taken as the end of the search: the
            // group is sorted by z and not by place, so a later run may still overlap.
            if (gone[j] || b.IsDeleted() || !layout::BoxesOverlap(GetQuadRect(a.quad), GetQuadRect(b.quad))) {
                continue;
            }
            // All the fields that the pass itself may change are compared along with the colour. A
            // run made bold by an earlier match therefore no longer has the same format as a plain
            // copy of it.
            const bool sameFormat = a.filled == b.filled && a.stroked == b.stroked && a.textColor == b.textColor &&
                                    a.bold == b.bold && a.shadow == b.shadow && a.shadowColor == b.shadowColor &&
                                    a.shadowOffsetX == b.shadowOffsetX && a.shadowOffsetY == b.shadowOffsetY &&
                                    a.textShape == b.textShape;
            if (a.HasSameQuad(&b) && sameFormat) {
                a.SetDeleted();
                // With a gone its search ends. The remaining copies are compared with b when the
                // outer loop reaches it.
                break;
            }
            // One place means horizontal text on exactly the same baseline with origins up to 10
            // twips apart. A copy one twip lower fails this test and goes on to the offset rule,
            // as do vertical runs.
            if (a.direction == kTextHorizontal && b.direction == kTextHorizontal && a.originY == b.originY &&
                std::abs(a.originX - b.originX) <= 10) {
                // An outline without a fill takes the fill colour of the copy it absorbs, and from
                // then on counts as filled, so a further copy does not replace that colour.
                if (a.stroked != 0 && a.filled == 0) {
                    a.filled = 1;
                    a.textShape = 1;
                    a.fillColor = b.fillColor;
                }
                b.SetDeleted();
                // Here a survives, so the search goes on and one run can absorb several copies.
                continue;
            }
            const std::int32_t dx = a.originX - b.originX;
            const std::int32_t dy = a.originY - b.originY;
            // The limit grows with the size of the text: 240 / 5 = 48 twips, but 4800 / 5 = 960
            // for the huge words of the random pages. It is an integer division and the limit
            // itself is already too far. Blanks are kept, as they have nothing to embolden or to
            // cast a shadow.
            if (a.IsBlank() || std::abs(dx) >= a.size / 5 || std::abs(dy) >= a.size / 5) {
                continue;
            }
            // The colour and offsets are written even when both offsets are zero, as for two
            // vertical runs of different colour on one spot. Such a pair loses its earlier run,
            // yet the later one is marked neither bold nor shadowed.
            b.shadowColor = a.textColor;
            b.shadowOffsetX = dx * 635;
            b.shadowOffsetY = dy * 635;
            if (dx != 0 || dy != 0) {
                if (a.textColor == b.textColor) {
                    // A bold run is not marked as gone, so when its turn comes it can still be
                    // matched with later copies. A shadowed run cannot.
                    b.bold = 1;
                } else {
                    b.shadow = 1;
                    gone[j] = true;
                }
            }
            a.SetDeleted();
            break;
        }
    }
    // Drops the deleted entries, so that the list can be compared entry by entry with that of the
    // pass under test.
    domain.Compact();
}

// A page of words in a crowded area, many drawn again a few twips off in either colour,
// stroked or not: the same random choices for a given seed. With hugeShare n, about one
// word in n is drawn twenty times larger (a heading's word among the body's).
void FillRandomPage(TestPage& page, unsigned seed, int words, int texts, std::int32_t spread, int hugeShare = 0)
{
    // The output of mt19937 is fixed by the C++ standard, and the plain remainder keeps the
    // choices independent of a library's own distributions. Each pick uses up one number, so
    // adding, removing or moving a pick changes everything that follows it for the same seed.
    std::mt19937 random(seed);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::int32_t z = 0;
    for (int w = 0; w < words; ++w) {
        const std::u16string text = pick(8) == 0 ? u" " : u"w" + std::u16string(1, static_cast<char16_t>(u'a' + pick(texts)));
        const std::int32_t x = 1000 + pick(spread);
        // Baselines lie on a grid of 240 twips, so that many runs share one: a spread of 600 gives
        // two lines. The lower bound of 1 keeps pick from dividing by zero when the spread is less
        // than 240.
        const std::int32_t y = 1000 + 240 * pick(std::max(1, spread / 240));
        const std::int32_t width = 100 + pick(400);
        const std::int32_t direction = pick(10) == 0 ? kTextTopToBottom : kTextHorizontal;
        // With hugeShare 0 no number is drawn here, so pages without huge words do not spend a
        // random number on the choice.
        const std::int32_t size = hugeShare > 0 && pick(hugeShare) == 0 ? 4800 : 240;
        PDFTextRun* run = page.Add({text, x, y, width, size, 60, direction, ++z, pick(2) == 0 ? 0 : 0xFF});
        run->stroked = pick(6) == 0 ? 1 : 0;
        // Half of the stroked runs, about one in twelve overall, have no fill. These are the ones
        // that take over the fill of a later copy.
        run->filled = run->stroked != 0 && pick(2) == 0 ? 0 : 1;
        // Each word gets up to two copies, from 30 twips left to 29 right of it, and one copy in
        // three may also move up to 15 twips vertically. Offsets thus fall on both sides of the
        // limits of 7 and 10 twips, and two copies of one word can be up to 59 apart, past the
        // limit of 48.
        for (int copies = pick(3); copies > 0; --copies) {
            const std::int32_t dy = pick(3) == 0 ? pick(30) - 15 : 0;
            PDFTextRun* copy = page.Add({text, x + pick(60) - 30, y + dy, width, size, 60, direction, ++z, pick(2) == 0 ? 0 : 0xFF});
            copy->stroked = pick(6) == 0 ? 1 : 0;
        }
    }
}

// Gives one string per entry in list order. The z-order names the run, as it is unique on these
// pages, and the rest are fields the duplicate search may write. Deleted entries are not skipped
// and types are not checked, so the list must be compacted and hold text runs alone.
std::vector<std::string> Describe(const PDFObjectDomain& d)
{
    std::vector<std::string> out;
    for (int i = 0; i < d.GetCount(); ++i) {
        const auto* r = static_cast<const PDFTextRun*>(d.GetObject(i));
        out.push_back(std::to_string(r->zOrder) + " bold=" + std::to_string(r->bold) + " shadow=" +
                      std::to_string(r->shadow) + " colour=" + std::to_string(r->shadowColor) + " offset=" +
                      std::to_string(r->shadowOffsetX) + "," + std::to_string(r->shadowOffsetY) + " filled=" +
                      std::to_string(r->filled) + " shape=" + std::to_string(r->textShape) + " fill=" +
                      std::to_string(r->fillColor));
    }
    return out;
}

}  // namespace

TEST(RemoveDuplicateTextRuns, ManyRunsGiveTheSameResultAsComparingEveryPair)
{
    struct Case {
        unsigned seed;
        int words;
        int texts;
        std::int32_t spread;
        int hugeShare = 0;
    };
    // Few texts in a small area put hundreds of overlapping runs in one search; the large
    // page has tens of thousands of runs over the whole page.
    // A group of more copies of one text than one search may look at takes the grid.
    // Groups of runs on many lines, some with huge words among them, and groups of a few
    // dozen runs each, go through the rows, along x and one by one.
    const Case cases[] = {{1, 300, 1, 600},        {2, 400, 3, 2000},     {3, 500, 2, 300},
                          {4, 25000, 200, 10000}, {5, 2500, 1, 20000},   {6, 3000, 6, 12000},
                          {7, 3000, 6, 12000, 40}, {8, 4000, 120, 12000}, {9, 1500, 40, 4000, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        // Two pages are filled from the same seed because both searches change the runs in place;
        // one page could not serve for both.
        TestPage indexed;
        TestPage reference;
        FillRandomPage(indexed, c.seed, c.words, c.texts, c.spread, c.hugeShare);
        FillRandomPage(reference, c.seed, c.words, c.texts, c.spread, c.hugeShare);
        layout::RemoveDuplicateTextRuns(indexed.root);
        ReferenceRemoveDuplicates(reference.root);
        const std::vector<std::string> got = Describe(indexed.root);
        // Comparing the whole lists checks which runs survived, their order and every listed
        // effect in one step, and the failure message shows both lists.
        EXPECT_EQ(got, Describe(reference.root));
    }
}

// The word spans 50 to 150. At the full width the rectangle covers it; at 149 it leaves one twip
// of the word showing, and the word must stay. The word painted after the rectangle stays both
// times, as does the rectangle.
TEST(RemoveHiddenObjects, OpaqueRectangleHidesWhatLiesUnderIt)
{
    for (const std::int32_t width : {12240, 149}) {
        SCOPED_TRACE(width);
        TestPage page;
        page.Add({u"hidden", 50, 2000, 100, 240, 60, kTextHorizontal, 1});
        page.Add(FilledRect({0, 0, width, kPageHeight}, 0xFFFFFF, 5));
        page.Add({u"above", 1000, 4000, 600, 240, 60, kTextHorizontal, 6});
        layout::RemoveHiddenObjects(page.root);
        EXPECT_EQ(LiveCount(page.root, kPDFTextRun), width >= 150 ? 1 : 2);
        EXPECT_EQ(LiveCount(page.root, kPDFShape), 1);
    }
}

// A white rectangle painted first has nothing beneath it to cover, so removing it changes nothing
// on the page. The same rectangle painted after the text hides it, and must stay although it is
// white too.
TEST(RemoveInvisibleRectangles, WhiteRectangleOverNothingGoes)
{
    TestPage first;
    first.Add(FilledRect({1000, 1000, 3000, 3000}, 0xFFFFFF, 0));
    first.Add({u"text", 1200, 2000, 600, 240, 60, kTextHorizontal, 1});
    layout::RemoveInvisibleRectangles(first.root);
    EXPECT_EQ(LiveCount(first.root, kPDFShape), 0);

    TestPage over;
    over.Add({u"text", 1200, 2000, 600, 240, 60, kTextHorizontal, 0});
    over.Add(FilledRect({1000, 1000, 3000, 3000}, 0xFFFFFF, 1));
    layout::RemoveInvisibleRectangles(over.root);
    EXPECT_EQ(LiveCount(over.root, kPDFShape), 1);
}

// The first two boxes show the same tenth of themselves, so the share alone does not decide: 2,000
// x 200 = 400,000 passes the limit, while 200 x 20 = 4,000 does not. The limit is for boxes that
// cross the edge: the fourth box measures 200,000, less than the limit, and is kept because it
// lies wholly on the page.
TEST(ClipToPage, SliverOnThePageStaysOnlyWhenLargeEnough)
{
    struct Case {
        TwipsRect box;
        bool kept;
    };
    // 10 % of each box lies on the page; the page's 0.2 % is about 387,800 square twips.
    const Case cases[] = {
        {{-18000, 1000, 2000, 1200}, true},   // 2,000 x 200 visible
        {{-1800, 1000, 200, 1020}, false},    // 200 x 20 visible
        {{20000, 1000, 21000, 1200}, false},  // wholly off the page
        {{1000, 1000, 2000, 1200}, true},
        {{0, 0, kPageWidth, kPageHeight}, true},  // the whole page, edges on its edges
        {{1000, 1000, 1000, 1200}, true},         // flat: measured one twip wide
        {{1000, 1000, 2000, 1000}, true},
        {{-1, 1000, 2000, 1200}, true},           // one twip off the page
    };
    for (const Case& c : cases) {
        TestPage page;
        page.Add(FilledRect(c.box, 0, 0));
        layout::ClipToPage(page.root, {0, 0, kPageWidth, kPageHeight});
        EXPECT_EQ(LiveCount(page.root, kPDFShape), c.kept ? 1 : 0) << c.box.left << "," << c.box.top;
    }
}

// Each side is settled by itself. The first run spans 5000 to 6000, clear of the default margins,
// so they come back unchanged. The second spans 700 to 11900 and reaches into the left and right
// margins, which shrink to the text, while the top keeps its default.
TEST(ComputeMargins, DefaultMarginsUnlessTextReachesIntoThem)
{
    const TwipsRect defaults{1417, 1417, 720, 1417};
    const TwipsRect pageBox{0, 0, kPageWidth, kPageHeight};
    TestPage middle;
    middle.Add({u"middle", 5000, 8000, 1000});
    TwipsRect margins{};
    layout::ComputeMargins(middle.root, pageBox, &margins, &defaults);
    EXPECT_EQ(margins, defaults);

    TestPage wide;
    wide.Add({u"wide", 700, 8000, 11200});
    layout::ComputeMargins(wide.root, pageBox, &margins, &defaults);
    EXPECT_EQ(margins.left, 700);
    EXPECT_EQ(margins.right, kPageWidth - 11900);
    EXPECT_EQ(margins.top, 1417);
}

// The image is as wide as the page, so its share of the height is its share of the area, and 79
// and 80 percent lie on either side of the limit.
TEST(IsFullPageImage, OneImageCoveringFourFifthsOfThePage)
{
    for (const int percent : {79, 80}) {
        SCOPED_TRACE(percent);
        TestPage page;
        auto image = std::make_unique<PDFImage>();
        image->quad = QuadFromRect({0, 0, kPageWidth, kPageHeight * percent / 100});
        // The quad is assigned directly, so the bounds have to be brought up to date from it
        // before the page takes the image.
        image->UpdateBounds();
        page.Add(std::move(image));
        // Set to the opposite of what is expected: the page is not empty, so the call has to write
        // false. The blank page below starts from false for the same reason.
        bool grey = true, empty = true;
        EXPECT_EQ(page.root.IsFullPageImage(&grey, &empty), percent == 80);
        EXPECT_FALSE(empty);
    }
    TestPage blank;
    bool grey = false, empty = false;
    EXPECT_FALSE(blank.root.IsFullPageImage(&grey, &empty));
    EXPECT_TRUE(empty);
}

// Both blanks are 270 wide, so the extra spacing alone decides: 210 is over the limit, while 180
// is exactly on it and stays.
TEST(RemoveWideSpaces, BlankWiderThanThreeSpacesGoes)
{
    for (const std::int32_t extra : {210, 180}) {
        TestPage page;
        PDFTextRun* blank = page.Add({u" ", 1000, 2000, 270});
        blank->extraSpacing = extra;
        layout::RemoveWideSpaces(page.root);
        EXPECT_EQ(LiveCount(page.root, kPDFTextRun), extra > 180 ? 0 : 1) << extra;
    }
}

// The limit lies between the two partial cases. A blank at 1920 ends at 2020 and has 80 of its 100
// twips on the word; at 1930 it has 70, which is too little.
TEST(RemoveOverlappingSpaces, BlankOnAWordOfItsBaselineGoes)
{
    struct Case {
        const char* name;
        std::int32_t blankX;
        bool removed;
    };
    // The word spans 1000..2000; the blank is 100 wide.
    const Case cases[] = {
        {"inside the word", 1400, true},
        {"80 % over the word", 1920, true},
        {"70 % over the word", 1930, false},
        {"beside the word", 2100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        page.Add({u"word", 1000, 2000, 1000});
        page.Add({u" ", c.blankX, 2000, 100});
        layout::RemoveOverlappingSpaces(page.root);
        EXPECT_EQ(LiveCount(page.root, kPDFTextRun), c.removed ? 1 : 2);
    }
}

namespace {

// Every blank compared with every run of its baseline stretch, both ways, until one covers
// it: the pass without its early stops, to check them against.
void ReferenceRemoveOverlappingSpaces(PDFObjectDomain& domain)
{
    std::vector<PDFTextRun*> runs;
    // The order decides the result, because a blank removed early no longer covers the ones after
    // it. Text shapes are left out, so they neither go nor remove a blank.
    for (PDFTextRun* run : layout::GetSortedTextRuns(domain, layout::kOrderBaselineX)) {
        if (!run->IsTextShape()) {
            runs.push_back(run);
        }
    }
    // A signed type, so that the walk to the left can step to -1 and end there.
    const auto n = static_cast<std::ptrdiff_t>(runs.size());
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        PDFTextRun& s = *runs[static_cast<std::size_t>(i)];
        if (s.IsDeleted() || !s.IsBlank()) {
            continue;
        }
        const TwipsRect a = GetQuadRect(s.quad);
        bool covered = false;
        for (const int step : {-1, 1}) {
            for (std::ptrdiff_t k = i + step; !covered && k >= 0 && k < n; k += step) {
                const PDFTextRun& r = *runs[static_cast<std::size_t>(k)];
                // The runs are sorted by baseline, so the first different one ends the stretch in
                // this direction; no run beyond it can share the baseline.
                if (r.originY != s.originY) {
                    break;
                }
                const TwipsRect b = GetQuadRect(r.quad);
                // A deleted run covers nothing any more, which keeps two blanks on one spot from
                // removing each other. Empty boxes, such as those of zero-width blanks, are
                // skipped on either side.
                if (r.IsDeleted() || a.IsEmpty() || b.IsEmpty()) {
                    continue;
                }
                // Containment counts both ways: a blank goes when it lies inside the other run,
                // and also when it is the larger one and encloses it.
                const bool inside = (b.left >= a.left && b.right <= a.right && b.top >= a.top && b.bottom <= a.bottom) ||
                                    (a.left >= b.left && a.right <= b.right && a.top >= b.top && a.bottom <= b.bottom);
                const auto common = layout::IntersectBoxes(a, b);
                const double area = common ? GetRectArea(*common) : 0.0;
                // Three quarters of either box is enough, so a wide blank that covers most of a
                // narrow word goes as well.
                covered = inside || (common && (area >= 0.75 * layout::WidenedArea(a) || area >= 0.75 * layout::WidenedArea(b)));
            }
        }
        if (covered) {
            // Deleted at once, not after the loop, since the blanks that follow must already see
            // this one as gone.
            s.SetDeleted();
        }
    }
    domain.Compact();
}

// Names the surviving runs by their z-order, in list order. The pages it is used on give each run
// its own z, so equal lists mean that the same runs survived.
std::vector<std::int32_t> LiveZOrders(const PDFObjectDomain& d)
{
    std::vector<std::int32_t> out;
    for (int i = 0; i < d.GetCount(); ++i) {
        if (IsLive(d.GetObject(i))) {
            out.push_back(d.GetObject(i)->zOrder);
        }
    }
    return out;
}

}  // namespace

TEST(RemoveOverlappingSpaces, ManyBlanksGiveTheSameResultAsScanningTheWholeBaseline)
{
    // Lines of words and blanks at random places: touching, overlapping, inside one
    // another, zero-width, some wide runs reaching over the whole line, some turned. From
    // seed 6 on blanks are rare and only every fourth line has any.
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        TestPage indexed;
        TestPage reference;
        std::int32_t z = 0;
        for (int run = 0; run < 3000; ++run) {
            const int line = pick(12);
            const bool blank = seed < 6 ? pick(3) == 0 : line % 4 == 0 && pick(40) == 0;
            const std::int32_t y = 1000 + 240 * line;
            const std::int32_t x = 500 + pick(9000);
            // One run in twenty is 4000 to 9999 wide. Other blanks are 0 to 140 wide in steps of
            // 20, so one in eight has no width, and other words are 50 to 749 wide.
            const std::int32_t width = pick(20) == 0 ? 4000 + pick(6000) : blank ? pick(8) * 20 : 50 + pick(700);
            const std::int32_t direction = pick(15) == 0 ? kTextTopToBottom : kTextHorizontal;
            const RunSpec spec{blank ? u" " : u"word", x, y, width, 240, 60, direction, ++z};
            indexed.Add(spec);
            reference.Add(spec);
        }
        layout::RemoveOverlappingSpaces(indexed.root);
        ReferenceRemoveOverlappingSpaces(reference.root);
        EXPECT_EQ(LiveZOrders(indexed.root), LiveZOrders(reference.root));
        EXPECT_LT(LiveZOrders(indexed.root).size(), 3000u);  // some blanks did go
    }
}

TEST(RemoveOverlappingSpaces, BlanksOverOneAnotherGoInTheOrderOfTheBaselineSort)
{
    // Blanks covering one another are decided by baseline, then x, then the greater
    // z-order first: the one decided first goes while the other still stands, and the
    // other then has nothing left to cover it. Runs as {text, x, z}, all 100 wide on one
    // baseline unless the word says otherwise.
    struct Placed {
        const char16_t* text;
        std::int32_t x;
        std::int32_t z;
        std::int32_t y = 2000;
    };
    struct Case {
        const char* name;
        std::vector<Placed> runs;
        std::vector<std::int32_t> kept;  // z-orders, in list order
    };
    // In the chain the first blank shares 80 of its 100 twips with the second and goes, then the
    // second goes for the third in the same way. The third is left with nothing live to cover it.
    // On one spot the greatest z is decided first, so the least z is the last one standing.
    const Case cases[] = {
        {"same place, the greater z goes", {{u" ", 1000, 1}, {u" ", 1000, 2}}, {1}},
        {"same place, listed the other way", {{u" ", 1000, 2}, {u" ", 1000, 1}}, {1}},
        {"the left one goes first", {{u" ", 1010, 1}, {u" ", 1000, 2}}, {1}},
        {"three on one place: the least z stays", {{u" ", 1000, 1}, {u" ", 1000, 2}, {u" ", 1000, 3}}, {1}},
        {"a chain of three: the last stays", {{u" ", 1000, 1}, {u" ", 1020, 2}, {u" ", 1040, 3}}, {3}},
        {"a word takes both", {{u" ", 1000, 1}, {u"word", 900, 3}, {u" ", 1000, 2}}, {3}},
        {"a word of another baseline takes neither", {{u" ", 1000, 1}, {u"word", 900, 3, 2400}, {u" ", 1000, 2}},
         {1, 3}},
        {"apart, both stay", {{u" ", 1000, 1}, {u" ", 1200, 2}}, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        TestPage reference;
        for (const Placed& r : c.runs) {
            // Copied into a string so that the comparison with the blank below looks at the
            // characters; comparing the raw pointers would not.
            const std::u16string text = r.text;
            const RunSpec run{text, r.x, r.y, text == u" " ? 100 : 400, 240, 60, kTextHorizontal, r.z};
            page.Add(run);
            reference.Add(run);
        }
        layout::RemoveOverlappingSpaces(page.root);
        ReferenceRemoveOverlappingSpaces(reference.root);
        EXPECT_EQ(LiveZOrders(page.root), c.kept);
        // The reference is held to the hand-worked lists too, so the random comparison above does
        // not rest on a reference that nothing else confirms.
        EXPECT_EQ(LiveZOrders(reference.root), c.kept);
    }
}

// The accent joins the letter when enough of either box is shared. The letter's run stays and
// takes the composed character, and the accent's run goes. At 1080 the two boxes share 20 of 100
// twips, less than the 0.6 the reference scan asks for, so both stay.
TEST(CombineAccents, AccentOverLetterBecomesPrecomposedLetter)
{
    struct Case {
        std::u16string letter;
        std::u16string accent;
        std::int32_t accentX;
        std::u16string expected;
    };
    const Case cases[] = {
        {u"e", u"\u00B4", 1000, u"\u00E9"},
        {u"\u0131", u"`", 1000, u"\u00EC"},
        {u"e", u"\u00B4", 1080, u"e"},  // 20 % overlap
    };
    for (const Case& c : cases) {
        TestPage page;
        PDFTextRun* letter = page.Add({c.letter, 1000, 2000, 100});
        page.Add({c.accent, c.accentX, 2000, 100});
        layout::CombineAccents(page.root);
        EXPECT_EQ(letter->text, c.expected);
        EXPECT_EQ(LiveCount(page.root, kPDFTextRun), c.expected == c.letter ? 2 : 1);
    }
    // Accents may also come as codes from the private use area of Unicode. A pair with no composed
    // letter gives 0, which callers take as a sign that the two do not belong together.
    EXPECT_EQ(layout::ComposeAccent(0xF6C3, u's'), 0x0219);
    EXPECT_EQ(layout::ComposeAccent(0x00B4, u'q'), 0);
}

namespace {

// Accent joining as a plain scan: each accent in list order tries every one-letter run in
// list order.
void ReferenceCombineAccents(PDFObjectDomain& domain, const std::u16string& accents)
{
    const auto oneLetter = [&](int k) {
        const PDFObject* o = domain.GetObject(k);
        return IsLive(o) && o->GetType() == kPDFTextRun && static_cast<const PDFTextRun*>(o)->text.size() == 1;
    };
    // Taken once before any joining. It stays right during the scan because joining replaces one
    // character by another; whether a run is still live is asked anew in the inner loop.
    std::vector<bool> letter(static_cast<std::size_t>(domain.GetCount()));
    for (int k = 0; k < domain.GetCount(); ++k) {
        letter[static_cast<std::size_t>(k)] = oneLetter(k);
    }
    for (int i = 0; i < domain.GetCount(); ++i) {
        if (!oneLetter(i)) {
            continue;
        }
        auto* accent = static_cast<PDFTextRun*>(domain.GetObject(i));
        // The text is read when the run's turn comes, not in advance. A run that took an accent
        // earlier in the scan is therefore judged by its composed character and may no longer
        // count as an accent.
        if (accents.find(accent->text[0]) == std::u16string::npos) {
            continue;
        }
        const TwipsRect boxA = GetQuadRect(accent->quad);
        for (int k = 0; k < domain.GetCount(); ++k) {
            if (k == i || !letter[static_cast<std::size_t>(k)] || !IsLive(domain.GetObject(k))) {
                continue;
            }
            auto* c = static_cast<PDFTextRun*>(domain.GetObject(k));
            const TwipsRect boxC = GetQuadRect(c->quad);
            const auto common = layout::IntersectBoxes(boxA, boxC);
            // Composition is tried only for boxes that meet. A pair that has no composed letter is
            // passed over, so the accent can still find a fitting letter further down the list.
            const char16_t composed = common ? layout::ComposeAccent(accent->text[0], c->text[0]) : u'\0';
            if (composed == u'\0') {
                continue;
            }
            const double area = GetRectArea(*common);
            if (area >= 0.6 * layout::WidenedArea(boxA) || area >= 0.6 * layout::WidenedArea(boxC)) {
                // The first fitting letter in list order wins, even if a later one overlaps more,
                // and the accent is then used up. The letter keeps its own box and may take
                // another accent if that pair composes too.
                c->text[0] = composed;
                accent->SetDeleted();
                break;
            }
        }
    }
    domain.Compact();
}

}  // namespace

// Letters and accents strewn close together, among them letters that are accents too
// ("c" and "C" take the copyright sign), some drawn huge: the filed accents must give what
// the plain scan gives. The pages have all of them, accents with none of their letters
// ("c" without the sign), or accents with letters of other accents only.
TEST(CombineAccents, ManyRunsGiveTheSameResultAsTheFullScan)
{
    struct Case {
        std::u16string alphabet;
        unsigned seed;
    };
    const Case cases[] = {{u"eaoucC\u00A9\u00B4`\u00A8^x", 1}, {u"eaoucC\u00A9\u00B4`\u00A8^x", 2},
                          {u"eaoucC\u00A9\u00B4`\u00A8^x", 3}, {u"eaoxcC", 4},
                          {u"cC\u00A9\u00B8\u00E9\u00B4", 5},  {u"\u00B8\u00E7\u00B4\u00A8sc", 6}};
    for (const Case& c : cases) {
        const std::u16string& alphabet = c.alphabet;
        const unsigned seed = c.seed;
        // Collects the characters of the alphabet that compose with at least one letter. The
        // composing function itself is asked, so the set follows its table without a second list
        // to keep in step.
        std::u16string accents;
        for (const char16_t a : alphabet) {
            // The counter is wider than the 16-bit characters it runs over: a char16_t would wrap
            // round after 0xFFFF and never reach the end.
            for (char32_t l = 0; l < 0x10000; ++l) {
                if (layout::ComposeAccent(a, static_cast<char16_t>(l)) != 0) {
                    accents.push_back(a);
                    break;
                }
            }
        }
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        TestPage filed;
        TestPage reference;
        for (int r = 0; r < 1500; ++r) {
            const std::u16string text(1, alphabet[static_cast<std::size_t>(pick(static_cast<int>(alphabet.size())))]);
            const std::int32_t size = pick(200) == 0 ? 4000 : 240;
            // Runs lie on a grid of 60 by 80 twips and are 80 to 159 wide, so each reaches past
            // the next grid step and many boxes overlap in part. The index serves as z-order.
            const RunSpec spec{text, 1000 + 60 * pick(100), 1000 + 80 * pick(40), 80 + pick(80), size, 60,
                               kTextHorizontal, r};
            filed.Add(spec);
            reference.Add(spec);
        }
        layout::CombineAccents(filed.root);
        ReferenceCombineAccents(reference.root, accents);
        // The counts must agree before the loop, which uses the index of one list to read the
        // other.
        ASSERT_EQ(filed.root.GetCount(), reference.root.GetCount());
        for (int i = 0; i < filed.root.GetCount(); ++i) {
            EXPECT_EQ(static_cast<const PDFTextRun*>(filed.root.GetObject(i))->text,
                      static_cast<const PDFTextRun*>(reference.root.GetObject(i))->text);
        }
    }
}

// The two linked blanks form one line and go in both rounds, so the pass reports a change each
// time. The unmapped blank is a line by itself and goes with the flag set; without it, it stays
// beside the text, which makes two live runs.
TEST(RemoveBlankLines, ChainsOfBlanksGoUnmappedOnesOnlyWithTheFlag)
{
    for (const bool flag : {false, true}) {
        TestPage page;
        PDFTextRun* a = page.Add({u" ", 1000, 2000, 60});
        PDFTextRun* b = page.Add({u" ", 1060, 2000, 60});
        a->LinkNext(b);
        PDFTextRun* c = page.Add({u" ", 1000, 3000, 60});
        c->unmapped = 1;
        page.Add({u"text", 1000, 4000, 400});
        EXPECT_TRUE(layout::RemoveBlankLines(page.root, flag));
        EXPECT_EQ(LiveCount(page.root, kPDFTextRun), flag ? 1 : 2);
    }
}

// Each pass clears one end of the chain, so both are run. Lines joins the linked runs of a chain
// with a bar, and the bare word therefore shows that neither blank is left in it.
TEST(TrimBlanks, BlankRunsAtChainEndsGo)
{
    TestPage page;
    PDFTextRun* lead = page.Add({u" ", 900, 2000, 60});
    PDFTextRun* word = page.Add({u"word", 1000, 2000, 400});
    PDFTextRun* trail = page.Add({u" ", 1400, 2000, 60});
    lead->LinkNext(word);
    word->LinkNext(trail);
    layout::TrimLeadingBlanks(page.root);
    layout::TrimTrailingBlanks(page.root);
    EXPECT_EQ(Lines(page.root), std::vector<std::u16string>{u"word"});
}

// Four underscores stay as text and five become one line shape, with the return value telling
// whether anything was converted. The underscores stand 120 twips apart and are 120 wide, so they
// touch and form one unbroken row.
TEST(ConvertUnderscoresToLines, FiveUnderscoresInAColumnBecomeALine)
{
    for (const int count : {4, 5}) {
        SCOPED_TRACE(count);
        TestPage page;
        PDFFont font(&page.document);
        PDFTextRun* previous = nullptr;
        for (int i = 0; i < count; ++i) {
            PDFTextRun* r = page.Add({u"_", 1000 + i * 120, 2000, 120, 240});
            r->font = &font;
            if (previous != nullptr) {
                // The underscores are linked into one chain, as the runs of a single text line
                // are.
                previous->LinkNext(r);
            }
            previous = r;
        }
        EXPECT_EQ(layout::ConvertUnderscoresToLines(page.root), count == 5);
        EXPECT_EQ(LiveCount(page.root, kPDFTextRun), count == 5 ? 0 : count);
        // An ASSERT, because the code below takes the last object to be the new line. Without a
        // shape on the page that index would point at something else or at nothing.
        ASSERT_EQ(LiveCount(page.root, kPDFShape), count == 5 ? 1 : 0);
        if (count == 5) {
            const PDFObject* line = page.root.GetObject(page.root.GetCount() - 1);
            EXPECT_EQ(line->strokeWidth, 3175);
            // The line is drawn a sixth of the text size below the baseline, 2000 + 40 = 2040,
            // where the underscores had their ink, and starts at the origin of the first one.
            EXPECT_EQ(line->quad[0].y, 2000 + 240 / 6);
            EXPECT_EQ(line->quad[0].x, 1000);
        }
    }
}

// A list without underscores is left as it was, except that a text column is compacted
// (its deleted entries dropped) as the pass always did.
TEST(ConvertUnderscoresToLines, ListWithoutUnderscoresIsCompactedOnlyWhenAColumn)
{
    struct Case {
        const char* name;
        std::int32_t secondX;  // the second line's origin; beside the first at 6000
        bool deletedEntry;
        int countAfter;
    };
    const Case cases[] = {
        {"column with a deleted entry", 1000, true, 2},
        {"no column with a deleted entry", 6000, true, 3},
        {"column, nothing to drop", 1000, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        PDFFont font(&page.document);
        page.Add({u"first", 1000, 2000, 800, 240})->font = &font;
        // At 1000 the second run goes on the next line, straight below the first, which makes a
        // column. At 6000 it shares the first run's baseline, and text side by side is not one.
        page.Add({u"second", c.secondX, c.secondX == 1000 ? 2400 : 2000, 800, 240})->font = &font;
        if (c.deletedEntry) {
            PDFTextRun* gone = page.Add({u"_", 1000, 3000, 120, 240});
            gone->font = &font;
            // The underscore is deleted before the pass runs, so it must not count as one: the
            // pass returns false, and the entry merely shows whether the list was compacted.
            gone->SetDeleted();
        }
        EXPECT_FALSE(layout::ConvertUnderscoresToLines(page.root));
        // GetCount includes deleted entries, which is what tells the cases apart: three entries
        // mean that the deleted one is still listed. The live count is 2 in each case.
        EXPECT_EQ(page.root.GetCount(), c.countAfter);
        EXPECT_EQ(LiveCount(page.root, kPDFTextRun), 2);
    }
}

// Six text-shape runs start as one chain, and the colour changes between the third and the fourth.
// The link is cut exactly there and both halves keep their own links, shown by the bars within
// each of the two lines.
TEST(SplitTextShapeChains, FormatChangeCutsTheChain)
{
    TestPage page;
    std::vector<PDFTextRun*> runs;
    const std::u16string texts[] = {u"A", u"B", u"C", u"d", u"e", u"f"};
    for (int i = 0; i < 6; ++i) {
        PDFTextRun* r = page.Add({texts[i], 1000 + i * 150, 2000, 150});
        r->textShape = 1;
        r->textColor = i < 3 ? 0 : 0xFF;
        if (!runs.empty()) {
            runs.back()->LinkNext(r);
        }
        runs.push_back(r);
    }
    layout::SplitTextShapeChains(page.root);
    EXPECT_EQ(Lines(page.root), (std::vector<std::u16string>{u"A|B|C", u"d|e|f"}));
}
