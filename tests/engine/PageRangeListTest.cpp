/*
 * Checks PageRangeList as a sorted list of page pairs with both ends included, filled by Parse or
 * AddPage, cut by RemovePage and read back through GetRanges, Contains and Format.
 */
#include "engine/PageRangeList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Ranges = std::vector<PageRangeList::Range>;

// Cuts each UTF-16 unit to one char, which keeps the ASCII texts used here intact; the result only
// labels a failing case.
std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

} // namespace

TEST(PageRangeList, ParsesValidTextsIntoSortedMergedPairs)
{
    struct Case {
        std::u16string text;
        Ranges ranges;
        std::u16string formatted;
    };
    // Pairs merge when they share a page: 2-4 and 4-9 give 2-9, while 1-3 and 4 only touch and
    // stay apart. Spaces do not separate numbers, so "1 0" is page 10.
    const Case cases[] = {
        {u"1-5, 7", {{1, 5}, {7, 7}}, u"1-5, 7"},
        {u"7,1-3,2-6", {{1, 6}, {7, 7}}, u"1-6, 7"},
        {u" 4 ", {{4, 4}}, u"4"},
        {u"1 0", {{10, 10}}, u"10"},
        {u"3,3", {{3, 3}}, u"3"},
        {u"2-4,4-9", {{2, 9}}, u"2-9"},
        {u"5-5", {{5, 5}}, u"5"},
        {u"1-3,4", {{1, 3}, {4, 4}}, u"1-3, 4"},
        {u"10-12, 1", {{1, 1}, {10, 12}}, u"1, 10-12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        PageRangeList list;
        ASSERT_TRUE(list.Parse(c.text));
        EXPECT_EQ(list.GetRanges(), c.ranges);
        EXPECT_EQ(list.Format(), c.formatted);
    }
}

TEST(PageRangeList, RejectsInvalidTextsAndLeavesTheListEmpty)
{
    const std::u16string cases[] = {
        u"3-1", u"1-", u"-2", u"1,,2", u"1-2-3", u"a", u"", u" ", u",1", u"1,",
        u"1;2", u"99999999999", u"1-2a",
    };
    for (const std::u16string& text : cases) {
        SCOPED_TRACE(Narrow(text));
        PageRangeList list;
        // The list is filled first, so the failing Parse has to clear it; a Parse that merely kept
        // the old pages would be caught.
        ASSERT_TRUE(list.Parse(u"1-3"));
        EXPECT_FALSE(list.Parse(text));
        EXPECT_TRUE(list.IsEmpty());
        EXPECT_EQ(list.Format(), u"");
    }
}

TEST(PageRangeList, ContainsOnlyPagesInsideAPair)
{
    PageRangeList list;
    ASSERT_TRUE(list.Parse(u"2-4, 8"));
    const std::pair<int, bool> cases[] = {
        {1, false}, {2, true}, {3, true}, {4, true}, {5, false}, {8, true}, {9, false}, {0, false}};
    for (auto [page, expected] : cases) {
        SCOPED_TRACE(page);
        EXPECT_EQ(list.Contains(page), expected);
    }
}

TEST(PageRangeList, RemovesPagesBySplittingOrShrinkingPairs)
{
    struct Case {
        std::u16string text;
        int page;
        Ranges ranges;
    };
    // A page inside a pair splits it, one at an end shortens it, a pair of one page disappears,
    // and a page outside changes nothing.
    const Case cases[] = {
        {u"5", 5, {}},
        {u"3-8", 5, {{3, 4}, {6, 8}}},
        {u"3-8", 3, {{4, 8}}},
        {u"3-8", 8, {{3, 7}}},
        {u"3-8", 9, {{3, 8}}},
        {u"1-2, 4-6", 4, {{1, 2}, {5, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.text) + " minus " + std::to_string(c.page));
        PageRangeList list;
        ASSERT_TRUE(list.Parse(c.text));
        list.RemovePage(c.page);
        EXPECT_EQ(list.GetRanges(), c.ranges);
    }
}

TEST(PageRangeList, AddsPagesWithoutJoiningAdjacentPairs)
{
    PageRangeList list;
    list.AddPage(4);
    // The outer parentheses keep the macro from taking the comma inside the braces as an argument
    // separator.
    EXPECT_EQ(list.GetRanges(), (Ranges{{4, 4}}));

    ASSERT_TRUE(list.Parse(u"1-8"));
    list.AddPage(9);
    EXPECT_EQ(list.GetRanges(), (Ranges{{1, 8}, {9, 9}}));
    // Page 5 already lies in 1-8, so adding it must leave no second entry.
    list.AddPage(5);
    EXPECT_EQ(list.GetRanges(), (Ranges{{1, 8}, {9, 9}}));
    list.AddPage(20);
    EXPECT_EQ(list.Format(), u"1-8, 9, 20");
}
