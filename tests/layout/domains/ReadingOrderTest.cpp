#include "layout/domains/ReadingOrder.h"

#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFImage.h"
#include "tests/layout/LayoutTestPages.h"

#include <gtest/gtest.h>

using namespace layouttest;

TEST(ReadingOrder, GroupChainsPutsFollowersAfterTheirHead)
{
    TestPage page;
    PDFTextRun* b = page.Add(RunSpec{u"B", 200, 1000, 100});
    PDFTextRun* c = page.Add(RunSpec{u"C", 300, 1000, 100});
    PDFTextRun* a = page.Add(RunSpec{u"A", 100, 1000, 100});
    a->LinkNext(b);
    b->LinkNext(c);
    page.root.GroupChains();
    ASSERT_EQ(page.root.GetCount(), 3);
    EXPECT_EQ(page.root.GetObject(0), a);
    EXPECT_EQ(page.root.GetObject(1), b);
    EXPECT_EQ(page.root.GetObject(2), c);
}

TEST(ReadingOrder, ImagesComeBeforeTextUnlessAboveText)
{
    for (const bool above : {false, true}) {
        SCOPED_TRACE(above);
        TestPage page;
        page.Add(RunSpec{u"text", 1000, 1000, 300, 240, 60, 0, 0});
        auto sub = std::make_unique<PDFObjectDomain>();
        sub->zOrder = 1;
        ASSERT_TRUE(sub->AddObject(MakeRun(RunSpec{u"inner", 1000, 5000, 300})));
        page.Add(std::move(sub));
        auto image = std::make_unique<PDFImage>();
        image->zOrder = 2;
        image->aboveText = above ? 1 : 0;
        PDFImage* raw = page.Add(std::move(image));
        page.root.SortReadingOrder();
        ASSERT_EQ(page.root.GetCount(), 3);
        EXPECT_EQ(page.root.GetObject(above ? 2 : 0), raw);
    }
}

TEST(ReadingOrder, LinesOrderByTheirDescriptorsOverTheirBaselines)
{
    TestPage page;
    PDFTextRun* low = page.Add(RunSpec{u"low", 1000, 900, 300, 240, 60, 0, 0});
    PDFTextRun* high = page.Add(RunSpec{u"high", 1000, 1000, 300, 240, 60, 0, 1});
    low->lineDesc = std::make_unique<FLOWING_LINE_DESC>();
    low->lineDesc->top = 2000;
    high->lineDesc = std::make_unique<FLOWING_LINE_DESC>();
    high->lineDesc->top = 1500;
    page.root.SortReadingOrder();
    EXPECT_EQ(page.root.GetObject(0), high);
    EXPECT_EQ(page.root.GetObject(1), low);
}

// Each order's runs, their texts joined in the order the sort gives them.
struct OrderCase {
    int order;
    std::u16string texts;
};

template <std::size_t N>
void ExpectSortedTexts(TestPage& page, const OrderCase (&cases)[N])
{
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.order);
        std::u16string texts;
        for (const PDFTextRun* r : page.root.GetSortedTextRuns(c.order)) {
            texts += r->text;
        }
        EXPECT_EQ(texts, c.texts);
    }
}

TEST(ReadingOrder, SortedTextRunsFollowTheirOrderKeys)
{
    TestPage page;
    page.Add(RunSpec{u"b", 2000, 1000, 100, 240, 60, 0, 0});
    page.Add(RunSpec{u"a", 1000, 2000, 100, 240, 60, 0, 1});
    page.Add(RunSpec{u"c", 1000, 1000, 100, 240, 60, 0, 2});
    page.Add(RunSpec{u"v", 500, 500, 100, 240, 60, kTextTopToBottom, 3});
    const OrderCase cases[] = {
        {layout::kOrderBaselineX, u"cba"},
        {layout::kOrderXY, u"cab"},
        {layout::kOrderDownYX, u"v"},
        {layout::kOrderText, u"abcv"},
        {layout::kOrderZ, u"bacv"},
    };
    ExpectSortedTexts(page, cases);
    EXPECT_TRUE(page.root.GetSortedTextRuns(8).empty());
}

// Negative coordinates, the descending orders and ties: at one position the greater z
// order comes first, at one position and z order the earlier list place.
TEST(ReadingOrder, SortedTextRunsBreakTiesByZOrderThenListPlace)
{
    TestPage page;
    page.Add(RunSpec{u"p", -500, 1000, 100, 240, 60, kTextHorizontal, 0});
    page.Add(RunSpec{u"q", 300, -200, 100, 240, 60, kTextHorizontal, 1});
    page.Add(RunSpec{u"r", 300, -200, 100, 240, 60, kTextHorizontal, 5});
    page.Add(RunSpec{u"s", -500, 1000, 100, 240, 60, kTextHorizontal, 0});
    page.Add(RunSpec{u"u", 100, -300, 100, 240, 60, kTextBottomToTop, 7});
    page.Add(RunSpec{u"w", 100, 400, 100, 240, 60, kTextBottomToTop, 8});
    page.Add(RunSpec{u"t", -100, 400, 100, 240, 60, kTextBottomToTop, 9});
    page.Add(RunSpec{u"x", -100, -300, 100, 240, 60, kTextBottomToTop, 10});
    const OrderCase cases[] = {
        {layout::kOrderBaselineX, u"rqps"},
        {layout::kOrderXY, u"psrq"},
        {layout::kOrderUpXYDesc, u"txwu"},
        {layout::kOrderUpYDescX, u"twxu"},
        {layout::kOrderZ, u"psqruwtx"},
    };
    ExpectSortedTexts(page, cases);
}
