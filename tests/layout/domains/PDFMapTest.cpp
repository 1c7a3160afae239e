#include "layout/domains/PDFMap.h"

#include "layout/domains/PDFObjectDomain.h"
#include "tests/layout/LayoutTestPages.h"

#include <gtest/gtest.h>

using namespace layouttest;

TEST(PDFMap, GridCoversThePageInTwentyTwipCells)
{
    struct Case {
        std::int32_t width, height, columns, rows;
    };
    for (const Case& c : {Case{11520, 15840, 576, 792}, Case{10, 10, 1, 1}}) {
        PDFMap map;
        ASSERT_TRUE(map.Init(c.width, c.height));
        EXPECT_EQ(map.GetColumns(), c.columns);
        EXPECT_EQ(map.GetRows(), c.rows);
    }
    PDFMap map;
    EXPECT_FALSE(map.Init(0, 100));
    // An absurd page is refused rather than allocated.
    EXPECT_FALSE(map.Init(2000000000, 2000000000));
}

TEST(PDFMap, SearchWindowFollowsTheTextSize)
{
    struct Case {
        std::int32_t size, window;
    };
    for (const Case& c : {Case{240, 6}, Case{24, 2}, Case{960, 12}}) {
        SCOPED_TRACE(c.size);
        PDFMap map;
        ASSERT_TRUE(map.Init(kPageWidth, kPageHeight));
        auto run = MakeRun(RunSpec{u"text", 1000, 2000, 400, c.size});
        map.MarkObject(run.get());
        map.FindRegions(nullptr);
        EXPECT_EQ(map.GetSearchWindow(), c.window);
    }
}

TEST(PDFMap, SearchWindowReachesOverTheWordSpacesOfMonospacedType)
{
    // Courier's blank is six tenths of an em: 144 twips at 12 points, more than the half
    // em the size gives. A blank wider than an em is no word space and changes nothing.
    struct Case {
        std::int32_t space, window;
        bool oneRegion;
    };
    for (const Case& c : {Case{144, 8, true}, Case{60, 6, false}, Case{300, 6, false}}) {
        SCOPED_TRACE(c.space);
        PDFMap map;
        ASSERT_TRUE(map.Init(kPageWidth, kPageHeight));
        // "MICHAEL A. KNOWLES," set word by word, 144 twips (a Courier blank) between the
        // words: six free cells after the first word.
        auto a = MakeRun(RunSpec{u"MICHAEL", 2520, 2400, 1000, 240, c.space});
        auto b = MakeRun(RunSpec{u"A.", 3664, 2400, 280, 240, c.space, 0, 1});
        auto k = MakeRun(RunSpec{u"KNOWLES,", 4088, 2400, 1150, 240, c.space, 0, 2});
        for (const auto* run : {a.get(), b.get(), k.get()}) {
            map.MarkObject(run);
        }
        map.FindRegions(nullptr);
        EXPECT_EQ(map.GetSearchWindow(), c.window);
        EXPECT_EQ(map.GetRegionCount() == 1, c.oneRegion) << map.GetRegionCount() << " regions";
    }
}

TEST(PDFMap, ALineReachesOverItsOwnWordSpaces)
{
    // A running head in 10-point type over 8.8-point body text: the page's window (half the
    // body's em, four cells) falls short of the head's word spaces (five cells), and the
    // head would be cut into a region per word. Two body-size words the same distance
    // apart stay two regions.
    struct Case {
        const char* name;
        std::int32_t size;
        int regions;  // of the pair of words
    };
    for (const Case& c : {Case{"head", 200, 1}, Case{"body", 176, 2}}) {
        SCOPED_TRACE(c.name);
        PDFMap map;
        ASSERT_TRUE(map.Init(kPageWidth, kPageHeight));
        auto body = MakeRun(RunSpec{std::u16string(200, u'x'), 1000, 8000, 9000, 176});
        auto first = MakeRun(RunSpec{u"August", 2000, 2000, 640, c.size});
        auto second = MakeRun(RunSpec{u"6,", 2740, 2000, 160, c.size, 60, kTextHorizontal, 1});
        for (const auto* run : {body.get(), first.get(), second.get()}) {
            map.MarkObject(run);
        }
        map.FindRegions(nullptr);
        EXPECT_EQ(map.GetSearchWindow(), 4);
        EXPECT_EQ(map.GetRegionCount(), 1 + c.regions);
    }
}

TEST(PDFMap, RegionsJoinAcrossNarrowGapsOnly)
{
    struct Case {
        const char* name;
        TwipsRect first, second;  // cells of text
        int regions;
    };
    const Case cases[] = {
        {"five free cells in a row", {10, 10, 15, 10}, {21, 10, 25, 10}, 1},
        {"six free cells in a row", {10, 10, 15, 10}, {22, 10, 25, 10}, 2},
        {"one free row", {10, 10, 30, 11}, {10, 13, 30, 14}, 1},
        {"two free rows", {10, 10, 30, 11}, {10, 14, 30, 15}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PDFMap map;
        ASSERT_TRUE(map.Init(kPageWidth, kPageHeight));
        map.Fill(c.first.left, c.first.top, c.first.right, c.first.bottom, PDFMap::kText);
        map.Fill(c.second.left, c.second.top, c.second.right, c.second.bottom, PDFMap::kText);
        map.FindRegions(nullptr);
        EXPECT_EQ(map.GetRegionCount(), c.regions);
    }
}

TEST(PDFMap, RulesAreThinAndNeverCrossText)
{
    PDFMap map;
    ASSERT_TRUE(map.Init(kPageWidth, kPageHeight));
    map.Fill(10, 10, 30, 10, PDFMap::kText);
    map.MarkRule(200, 1000, 2000, 20);  // a horizontal rule
    EXPECT_EQ(map.At(10, 50), PDFMap::kRule);
    map.MarkRule(4000, 4000, 50, 50);   // a square is no rule
    EXPECT_EQ(map.At(200, 200), PDFMap::kFree);
    map.MarkRule(100, 200, 1000, 20);   // through the text
    EXPECT_EQ(map.GetCrossingRulings(), 1);
    EXPECT_EQ(map.At(5, 10), PDFMap::kFree);
}
