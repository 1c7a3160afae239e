#include "layout/domains/ReadingOrder.h"

#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFImage.h"
#include "tests/layout/LayoutTestPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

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

// The grouping finds each chain's runs wherever they stand in the list: next to the run
// before them, a few places away on either side, or far off.
TEST(ReadingOrder, GroupChainsPutsEveryChainAfterItsHeadWhereverItsRunsStand)
{
    std::mt19937 random(29);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        TestPage page;
        const int count = 1 + static_cast<int>(random() % 300);
        std::vector<PDFTextRun*> runs;
        for (int k = 0; k < count; ++k) {
            runs.push_back(page.Add(RunSpec{u"r", 100 * k, 1000, 100}));
        }
        // Link order: the list order with runs moved a few places (near) or shuffled (far).
        std::vector<PDFTextRun*> linkOrder = runs;
        if (round % 2 == 0) {
            std::shuffle(linkOrder.begin(), linkOrder.end(), random);
        } else {
            for (std::size_t k = 1; k < linkOrder.size(); ++k) {
                std::swap(linkOrder[k], linkOrder[k - std::min<std::size_t>(k, random() % 12)]);
            }
        }
        for (std::size_t k = 1; k < linkOrder.size(); ++k) {
            if (random() % 5 != 0) {
                linkOrder[k - 1]->LinkNext(linkOrder[k]);
            }
        }
        std::vector<PDFObject*> expected;
        for (PDFTextRun* r : runs) {
            if (r->prev == nullptr) {
                for (PDFObject* f = r; f != nullptr; f = f->next) {
                    expected.push_back(f);
                }
            }
        }
        page.root.GroupChains();
        std::vector<PDFObject*> grouped;
        for (int i = 0; i < page.root.GetCount(); ++i) {
            grouped.push_back(page.root.GetObject(i));
        }
        EXPECT_EQ(grouped, expected);
    }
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

// Passes that sort only the chain heads must get the whole list's order, and where they
// count over the whole list, each head's place in it and the heads before every other run:
// also after baselines moved and runs were added, in every coordinate order and z order.
TEST(ReadingOrder, ChainHeadsSortAndArePlacedAsInTheWholeList)
{
    const int orders[] = {layout::kOrderBaselineX, layout::kOrderXY,        layout::kOrderDownXY,
                          layout::kOrderDownYX,    layout::kOrderUpXYDesc,  layout::kOrderUpYDescX,
                          layout::kOrderZ};
    for (const int order : orders) {
        SCOPED_TRACE(order);
        const int direction = layout::DirectionOfOrder(order);
        const std::int32_t d = direction == layout::kAnyDirection ? kTextHorizontal : direction;
        TestPage page;
        std::vector<PDFTextRun*> added;
        const RunSpec specs[] = {
            {u"a", 300, -200, 100, 240, 60, d, 4}, {u"b", -500, 1000, 100, 240, 60, d, 0},
            {u"c", 300, -200, 100, 240, 60, d, 4}, {u"e", 900, 1000, 100, 240, 60, d, 2},
            {u"f", -500, 1000, 100, 240, 60, d, 7}, {u"g", 300, 400, 100, 240, 60, d, 1},
            {u"h", 100, -200, 100, 240, 60, d, 3},  {u"i", 900, 400, 100, 240, 60, d, 9},
        };
        for (const RunSpec& s : specs) {
            added.push_back(page.Add(s));
        }
        added[1]->LinkNext(added[2]);  // c and g follow other runs: no heads
        added[3]->LinkNext(added[5]);
        const auto collect = [&] { return layout::CollectTextRuns(page.root, direction, true); };
        const auto expectPlaced = [&] {
            const std::vector<PDFTextRun*> whole = layout::SortTextRuns(collect(), order);
            std::vector<PDFTextRun*> heads = whole;
            std::erase_if(heads, [](const PDFTextRun* r) { return !r->IsChainHead(); });
            EXPECT_EQ(layout::SortChainHeads(collect(), order), heads);
            const layout::PlacedHeads placed = layout::SortChainHeadsPlaced(collect(), order);
            EXPECT_EQ(placed.heads, heads);
            EXPECT_EQ(placed.total, whole.size());
            ASSERT_EQ(placed.places.size(), heads.size());
            for (std::size_t k = 0; k < heads.size(); ++k) {
                EXPECT_EQ(whole[placed.places[k]], heads[k]);
            }
            std::size_t others = 0;
            for (std::size_t p = 0, before = 0; p < whole.size(); ++p) {
                if (whole[p]->IsChainHead()) {
                    ++before;
                    continue;
                }
                ++others;
                const auto it = std::find_if(placed.others.begin(), placed.others.end(),
                                             [&](const auto& o) { return o.second == whole[p]; });
                ASSERT_NE(it, placed.others.end());
                EXPECT_EQ(it->first, before);
            }
            EXPECT_EQ(placed.others.size(), others);
            // With a filter only the runs it picks are placed, the heads among themselves.
            const layout::PlacedHeads picked = layout::SortChainHeadsPlaced(
                collect(), order, [](const PDFTextRun& r) { return r.text == u"g"; });
            EXPECT_EQ(picked.heads, heads);
            EXPECT_EQ(picked.total, heads.size());
            for (std::size_t k = 0; k < picked.places.size(); ++k) {
                EXPECT_EQ(picked.places[k], k);
            }
            ASSERT_EQ(picked.others.size(), 1u);
            EXPECT_EQ(picked.others[0].second, added[5]);
            const auto gPlace = static_cast<std::size_t>(std::find(whole.begin(), whole.end(), added[5]) - whole.begin());
            EXPECT_EQ(picked.others[0].first,
                      static_cast<std::size_t>(std::count_if(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(gPlace),
                                                             [](const PDFTextRun* r) { return r->IsChainHead(); })));
        };
        expectPlaced();
        // Chaining moves a script run's baseline and adds blanks at the end of the list.
        added[7]->originY = -900;
        added[0]->originX = 2000;
        page.Add(RunSpec{u"j", 300, -200, 100, 240, 60, d, 4});
        page.Add(RunSpec{u"k", -600, 1000, 100, 240, 60, d, 5});
        added[6]->LinkNext(page.Add(RunSpec{u"l", 400, -200, 100, 240, 60, d, 6}));
        expectPlaced();
    }
}

TEST(ReadingOrder, SortByIndexKeepsTheListOrderAmongEqualZOrders)
{
    TestPage page;
    const RunSpec specs[] = {
        {u"a", 100, 100, 100, 240, 60, 0, 2}, {u"b", 200, 100, 100, 240, 60, 0, -1},
        {u"c", 300, 100, 100, 240, 60, 0, 2}, {u"d", 400, 100, 100, 240, 60, 0, -1},
        {u"e", 500, 100, 100, 240, 60, 0, 0}, {u"f", 600, 100, 100, 240, 60, 0, 2},
    };
    for (const RunSpec& s : specs) {
        page.Add(s);
    }
    layout::SortByIndex(page.root);
    std::u16string texts;
    for (int i = 0; i < page.root.GetCount(); ++i) {
        texts += static_cast<const PDFTextRun*>(page.root.GetObject(i))->text;
    }
    EXPECT_EQ(texts, u"bdeacf");
}

// A long list with many equal positions and z-orders, on both sides of zero: the order is
// the keys' order with ties by list place.
TEST(ReadingOrder, LongListsSortByTheirKeysWithTiesByListPlace)
{
    struct Keys {
        int order;
        bool xFirst;
        bool firstDescending;
        bool secondDescending;
    };
    const Keys orders[] = {
        {layout::kOrderBaselineX, false, false, false}, {layout::kOrderXY, true, false, false},
        {layout::kOrderUpXYDesc, true, false, true},    {layout::kOrderUpYDescX, false, true, false},
    };
    for (const Keys& k : orders) {
        SCOPED_TRACE(k.order);
        const int direction = layout::DirectionOfOrder(k.order);
        TestPage page;
        std::uint32_t seed = 12345;
        const auto next = [&seed](std::int32_t range) {
            seed = seed * 1103515245u + 12345u;
            return static_cast<std::int32_t>((seed >> 8) % static_cast<std::uint32_t>(range));
        };
        for (int i = 0; i < 700; ++i) {
            // Coordinates over three bytes, with repeats; z-orders with repeats, some negative.
            const std::int32_t x = (next(40) - 20) * 997;
            const std::int32_t y = (next(30) - 10) * 331;
            page.Add(RunSpec{u"r", x, y, 100, 240, 60, direction, next(50) - 10});
        }
        std::vector<PDFTextRun*> expected = layout::CollectTextRuns(page.root, direction, true);
        const auto keyOf = [&k](const PDFTextRun* r, bool first) {
            const std::int32_t v = (k.xFirst == first) ? r->originX : r->originY;
            return (first ? k.firstDescending : k.secondDescending) ? -static_cast<std::int64_t>(v) : v;
        };
        std::stable_sort(expected.begin(), expected.end(), [&](const PDFTextRun* a, const PDFTextRun* b) {
            if (keyOf(a, true) != keyOf(b, true)) {
                return keyOf(a, true) < keyOf(b, true);
            }
            if (keyOf(a, false) != keyOf(b, false)) {
                return keyOf(a, false) < keyOf(b, false);
            }
            return a->zOrder > b->zOrder;
        });
        EXPECT_EQ(page.root.GetSortedTextRuns(k.order), expected);
        std::vector<PDFTextRun*> byZ = layout::CollectTextRuns(page.root, layout::kAnyDirection, true);
        std::stable_sort(byZ.begin(), byZ.end(),
                         [](const PDFTextRun* a, const PDFTextRun* b) { return a->zOrder < b->zOrder; });
        EXPECT_EQ(page.root.GetSortedTextRuns(layout::kOrderZ), byZ);
    }
}

// The reading sort over packed keys must give the stable sort by ReadingOrderLess: lists of
// runs, pictures and domains with many equal positions and z orders, their runs all with line
// boxes or all without, some above the text, some domains main columns.
TEST(ReadingOrder, PackedReadingSortIsTheStableSortByTheReadingOrder)
{
    std::mt19937 random(7);
    for (const bool withLines : {false, true}) {
        SCOPED_TRACE(withLines);
        for (int round = 0; round < 30; ++round) {
            TestPage page;
            const int count = 1 + static_cast<int>(random() % 200);
            for (int k = 0; k < count; ++k) {
                const std::int32_t z = static_cast<std::int32_t>(random() % 8);
                PDFObject* added = nullptr;
                switch (random() % 6) {
                case 0: {
                    auto image = std::make_unique<PDFImage>();
                    image->zOrder = z;
                    added = page.Add(std::move(image));
                    break;
                }
                case 1: {
                    auto sub = std::make_unique<PDFObjectDomain>();
                    sub->zOrder = z;
                    sub->SetMainColumn(random() % 2 == 0);
                    EXPECT_TRUE(sub->AddObject(MakeRun(RunSpec{u"inner", 1000, 5000, 300})));
                    added = page.Add(std::move(sub));
                    break;
                }
                default: {
                    const std::int32_t x = static_cast<std::int32_t>(random() % 3) * 1000 - 1000;
                    const std::int32_t y = static_cast<std::int32_t>(random() % 3) * 1000 - 1000;
                    const std::int32_t direction = random() % 5 == 0 ? kTextTopToBottom : kTextHorizontal;
                    PDFTextRun* run = page.Add(RunSpec{u"r", x, y, 100, 240, 60, direction, z});
                    if (withLines) {
                        run->lineDesc = std::make_unique<FLOWING_LINE_DESC>();
                        run->lineDesc->top = static_cast<std::int32_t>(random() % 3) * 500;
                        run->lineDesc->left = static_cast<std::int32_t>(random() % 3) * 500 - 500;
                    }
                    added = run;
                    break;
                }
                }
                added->aboveText = random() % 4 == 0 ? 1 : 0;
            }
            std::vector<PDFObject*> expected;
            for (int i = 0; i < page.root.GetCount(); ++i) {
                expected.push_back(page.root.GetObject(i));
            }
            std::stable_sort(expected.begin(), expected.end(), layout::ReadingOrderLess);
            layout::SortReadingOrder(page.root);
            std::vector<PDFObject*> sorted;
            for (int i = 0; i < page.root.GetCount(); ++i) {
                sorted.push_back(page.root.GetObject(i));
            }
            EXPECT_EQ(sorted, expected);
        }
    }
}

namespace {

// One object of a random reading-order list, built alike on two pages.
struct ListEntry {
    int kind = 0;  // 0 picture, 1 domain, 2 text run
    std::int32_t z = 0;
    std::uint8_t above = 0;
    bool deleted = false;  // pictures and domains only
    bool mainColumn = false;
    bool empty = false;   // a domain with no objects
    bool framed = false;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t direction = kTextHorizontal;
    bool textShape = false;
    bool line = false;
    std::int32_t top = 0;
    std::int32_t left = 0;
    int follows = -1;  // the entry whose next this run is
};

std::vector<PDFObject*> BuildList(TestPage& page, const std::vector<ListEntry>& entries)
{
    std::vector<PDFObject*> made;
    for (const ListEntry& e : entries) {
        PDFObject* added = nullptr;
        if (e.kind == 0) {
            added = page.Add(std::make_unique<PDFImage>());
        } else if (e.kind == 1) {
            auto sub = std::make_unique<PDFObjectDomain>();
            sub->SetMainColumn(e.mainColumn);
            sub->framed = e.framed ? 1 : 0;
            if (!e.empty) {
                EXPECT_TRUE(sub->AddObject(MakeRun(RunSpec{u"inner", 1000, 5000, 300})));
            }
            added = page.Add(std::move(sub));
        } else {
            PDFTextRun* run = page.Add(RunSpec{u"r", e.x, e.y, 100, 240, 60, e.direction, e.z});
            run->textShape = e.textShape ? 1 : 0;
            if (e.line) {
                run->lineDesc = std::make_unique<FLOWING_LINE_DESC>();
                run->lineDesc->top = e.top;
                run->lineDesc->left = e.left;
            }
            if (e.follows >= 0) {
                made[static_cast<std::size_t>(e.follows)]->LinkNext(run);
            }
            added = run;
        }
        added->zOrder = e.z;
        added->aboveText = e.above;
        made.push_back(added);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].deleted) {
            made[i]->SetDeleted();
        }
    }
    return made;
}

// The reading sort as the stable sort by ReadingOrderLess over the whole list, followed
// by the grouping of the chains.
void ReferenceReadingSort(PDFObjectDomain& domain)
{
    std::vector<std::unique_ptr<PDFObject>> objects;
    for (int i = 0; i < domain.GetCount(); ++i) {
        if (std::unique_ptr<PDFObject> o = domain.ReleaseObject(i); o != nullptr) {
            objects.push_back(std::move(o));
        }
    }
    domain.Compact();
    std::stable_sort(objects.begin(), objects.end(),
                     [](const auto& a, const auto& b) { return layout::ReadingOrderLess(a.get(), b.get()); });
    for (auto& o : objects) {
        EXPECT_TRUE(domain.AddObject(std::move(o)));
    }
    layout::GroupChains(domain);
}

// The list as the places its objects had when made.
std::vector<int> PlacesOf(const PDFObjectDomain& domain, const std::vector<PDFObject*>& made)
{
    std::vector<int> places;
    for (int i = 0; i < domain.GetCount(); ++i) {
        const auto it = std::find(made.begin(), made.end(), domain.GetObject(i));
        places.push_back(it == made.end() ? -1 : static_cast<int>(it - made.begin()));
    }
    return places;
}

// For a run (entry k): on a coin toss, makes it the next of a run whose next is still free;
// the run's own next is free from then on. False for an entry that is no run.
template <typename Pick>
bool ChainRun(Pick& pick, std::vector<int>& tails, ListEntry& e, int k)
{
    if (e.kind != 2) {
        return false;
    }
    if (!tails.empty() && pick(2) == 0) {
        const std::size_t t = static_cast<std::size_t>(pick(static_cast<std::uint32_t>(tails.size())));
        e.follows = tails[t];
        tails.erase(tails.begin() + static_cast<std::ptrdiff_t>(t));
    }
    tails.push_back(k);
    return true;
}

// A mixed list of `count` entries for round `round` of a randomised test: pictures, domains
// and runs, with and without line boxes, flags above the text, text shapes, chains and
// deleted objects.
template <typename Pick>
std::vector<ListEntry> RandomEntries(Pick& pick, int round, int count)
{
    const bool rareAbove = round % 4 == 0;
    std::vector<ListEntry> entries;
    std::vector<int> tails;  // runs whose next is still free
    for (int k = 0; k < count; ++k) {
        ListEntry e;
        const std::int32_t kind = pick(8);
        e.kind = kind == 0 ? 0 : kind == 1 ? 1 : 2;
        e.z = pick(6);
        e.above = static_cast<std::uint8_t>(rareAbove && pick(10) == 0 ? 2 : pick(5) == 0 ? 1 : 0);
        e.deleted = false;
        e.mainColumn = pick(2) == 0;
        e.empty = pick(4) == 0;
        e.framed = pick(2) == 0;
        e.x = pick(4) * 700 - 700;
        e.y = pick(4) * 300 - 300;
        e.direction = pick(8) == 0 ? kTextTopToBottom : kTextHorizontal;
        e.textShape = pick(15) == 0;
        e.line = round % 3 != 1 && pick(2) == 0;
        e.top = pick(4) * 250 - 400;
        e.left = pick(3) * 500;
        if (round % 5 == 2) {
            // Line boxes that stand as their baselines do, ties and all (the comparison
            // is then a consistent order), but for a rare line set off a little.
            e.top = e.y * 2 - 100 + (pick(40) == 0 ? 1 : 0);
            e.left = e.x + 50;
        }
        if (!ChainRun(pick, tails, e, k)) {
            e.deleted = pick(10) == 0;  // runs stay: a chain must not lead to a destroyed run
        }
        entries.push_back(e);
    }
    return entries;
}

}  // namespace

// The reading sort must give the stable sort by ReadingOrderLess and the chain grouping on
// every list, also where that comparison is no consistent order: runs with and without line
// boxes in one list (the boxes in the order of the baselines or not), flags above the text
// of 2, text shapes, chains, deleted objects and empty domains; and again on the sorted list
// after some runs moved.
TEST(ReadingOrder, ReadingSortIsTheStableSortAndGroupingOnMixedLists)
{
    std::mt19937 random(11);
    const auto pick = [&random](std::uint32_t n) { return static_cast<std::int32_t>(random() % n); };
    for (int round = 0; round < 120; ++round) {
        SCOPED_TRACE(round);
        const int count = 1 + pick(round % 3 == 0 ? 400 : 40);
        const std::vector<ListEntry> entries = RandomEntries(pick, round, count);
        TestPage sorted;
        TestPage reference;
        const std::vector<PDFObject*> madeSorted = BuildList(sorted, entries);
        const std::vector<PDFObject*> madeReference = BuildList(reference, entries);
        layout::SortReadingOrder(sorted.root);
        ReferenceReadingSort(reference.root);
        ASSERT_EQ(PlacesOf(sorted.root, madeSorted), PlacesOf(reference.root, madeReference));
        // Move a few runs and sort the sorted list again: mostly it is in order already.
        for (int k = 0; k < count; ++k) {
            if (entries[static_cast<std::size_t>(k)].kind == 2 && pick(20) == 0) {
                const std::int32_t y = pick(4) * 300 - 300;
                static_cast<PDFTextRun*>(madeSorted[static_cast<std::size_t>(k)])->originY = y;
                static_cast<PDFTextRun*>(madeReference[static_cast<std::size_t>(k)])->originY = y;
            }
        }
        layout::SortReadingOrder(sorted.root);
        ReferenceReadingSort(reference.root);
        EXPECT_EQ(PlacesOf(sorted.root, madeSorted), PlacesOf(reference.root, madeReference));
    }
}

namespace {

// ReferenceReadingSort over a whole tree, each sub-domain before the list that holds it.
void ReferenceTreeSort(PDFObjectDomain& domain)
{
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (o != nullptr && !o->IsDeleted() && o->GetType() == kPDFObjectDomain) {
            ReferenceTreeSort(*static_cast<PDFObjectDomain*>(o));
        }
    }
    ReferenceReadingSort(domain);
}

}  // namespace

// The walk that checks the order keeps each object's key for the sort and tells whether
// anything is to be dropped; the sort must still be the stable sort and grouping, dropping
// what Compact drops, whatever the list holds besides runs out of order.
TEST(ReadingOrder, ReadingSortOutOfOrderDropsAsCompactWould)
{
    struct Case {
        const char* name;
        bool deletedPicture;
        bool emptyDomain;
        bool framedEmptyDomain;
        bool domainOfDeletedRun;  // empty once its own list is sorted
        bool emptyEntry;
        bool inOrder;
    };
    const Case cases[] = {
        {"nothing to drop", false, false, false, false, false, false},
        {"nothing to drop, in order", false, false, false, false, false, true},
        {"a deleted picture", true, false, false, false, false, false},
        {"an empty domain", false, true, false, false, false, false},
        {"an empty framed domain stays", false, false, true, false, false, false},
        {"a domain emptied by its own sort", false, false, false, true, false, false},
        {"a domain emptied by its own sort, in order", false, false, false, true, false, true},
        {"an empty entry", false, false, false, false, true, false},
        {"all of them", true, true, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ListEntry> entries;
        // Runs on three baselines, out of order unless asked otherwise, one chain among them.
        for (int k = 0; k < 9; ++k) {
            ListEntry e;
            e.kind = 2;
            e.z = k;
            e.x = 100 * (k % 3);
            e.y = c.inOrder ? 300 * (k / 3) : 300 * (2 - k / 3);
            e.follows = k == 4 ? 3 : -1;
            entries.push_back(e);
        }
        const auto domainEntry = [](bool empty, bool framed) {
            ListEntry e;
            e.kind = 1;
            e.z = 20;
            e.empty = empty;
            e.framed = framed;
            return e;
        };
        if (c.deletedPicture) {
            ListEntry e;
            e.z = 30;
            e.deleted = true;
            entries.push_back(e);
        }
        if (c.emptyDomain) {
            entries.push_back(domainEntry(true, false));
        }
        if (c.framedEmptyDomain) {
            entries.push_back(domainEntry(true, true));
        }
        const std::size_t emptied = entries.size();
        if (c.domainOfDeletedRun) {
            entries.push_back(domainEntry(false, false));
        }
        TestPage sorted;
        TestPage reference;
        const std::vector<PDFObject*> madeSorted = BuildList(sorted, entries);
        const std::vector<PDFObject*> madeReference = BuildList(reference, entries);
        if (c.domainOfDeletedRun) {
            for (PDFObject* made : {madeSorted[emptied], madeReference[emptied]}) {
                static_cast<PDFObjectDomain*>(made)->GetObject(0)->SetDeleted();
            }
        }
        std::vector<PDFObject*> placesSorted = madeSorted;
        std::vector<PDFObject*> placesReference = madeReference;
        if (c.emptyEntry) {
            // The entry of the last run left empty, as taking an object out leaves it.
            for (TestPage* page : {&sorted, &reference}) {
                (void)page->root.ReleaseObject(8);
            }
            placesSorted[8] = placesReference[8] = nullptr;
        }
        layout::SortReadingOrder(sorted.root);
        ReferenceTreeSort(reference.root);
        ASSERT_EQ(PlacesOf(sorted.root, placesSorted), PlacesOf(reference.root, placesReference));
        EXPECT_EQ(sorted.root.GetCount(), reference.root.GetCount());
        for (int i = 0; i < sorted.root.GetCount(); ++i) {
            EXPECT_NE(sorted.root.GetObject(i), nullptr);
            EXPECT_FALSE(sorted.root.GetObject(i)->IsDeleted());
        }
    }
}

namespace {

// A tree's order written out: each object's kind, z-order and baseline, sub-domains in
// brackets.
std::string TreeShape(const PDFObjectDomain& domain)
{
    std::string shape;
    for (int i = 0; i < domain.GetCount(); ++i) {
        const PDFObject* o = domain.GetObject(i);
        if (o == nullptr) {
            shape += "_ ";
            continue;
        }
        shape += std::to_string(static_cast<int>(o->GetType())) + ":" + std::to_string(o->zOrder);
        if (o->GetType() == kPDFTextRun) {
            shape += "@" + std::to_string(static_cast<const PDFTextRun*>(o)->originY);
        } else if (o->GetType() == kPDFObjectDomain) {
            shape += "[" + TreeShape(*static_cast<const PDFObjectDomain*>(o)) + "]";
        }
        shape += " ";
    }
    return shape;
}

}  // namespace

// The walk that checks the order takes a shorter road while the list has no empty entry and
// no flag above the text over 1, and hands the rest of the list to the general walk at the
// first entry that breaks this. Wherever that entry stands, the result must be the stable
// sort and grouping of every list of the tree, nested sub-domains sorted too.
TEST(ReadingOrder, ReadingSortIsTheSameWhereverTheListLeavesItsCommonForm)
{
    struct Case {
        const char* name;
        int breakAt;  // the entry that breaks the common form, -1 for none
        bool emptyEntry;  // else a flag above the text of 2
        bool inOrder;
    };
    const Case cases[] = {
        {"no break, in order", -1, false, true},
        {"no break, out of order", -1, false, false},
        {"an empty first entry", 0, true, false},
        {"an empty entry amid", 5, true, false},
        {"an empty entry amid, in order", 5, true, true},
        {"an empty last entry", 11, true, false},
        {"a raised first entry", 0, false, false},
        {"a raised entry amid", 5, false, false},
        {"a raised entry amid, in order", 5, false, true},
        {"a raised last entry", 10, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ListEntry> entries;
        // Runs with ties of position and z-order, a chain, deleted pictures and domains
        // on both sides of the break.
        for (int k = 0; k < 12; ++k) {
            ListEntry e;
            e.kind = k % 4 == 1 ? 1 : k == 6 ? 0 : 2;
            e.z = k % 3;
            e.x = 100 * (k % 2);
            e.y = c.inOrder ? 300 * (k / 4) : 300 * (2 - k / 4);
            e.deleted = k == 6;
            e.empty = k == 9;
            e.follows = k == 3 ? 2 : -1;
            entries.push_back(e);
        }
        TestPage sorted;
        TestPage reference;
        const std::vector<PDFObject*> madeSorted = BuildList(sorted, entries);
        const std::vector<PDFObject*> madeReference = BuildList(reference, entries);
        for (const std::vector<PDFObject*>* made : {&madeSorted, &madeReference}) {
            for (PDFObject* o : *made) {
                if (o->GetType() != kPDFObjectDomain) {
                    continue;
                }
                // A nested domain whose own runs are out of order, to be sorted as well.
                auto* sub = static_cast<PDFObjectDomain*>(o);
                auto nested = std::make_unique<PDFObjectDomain>();
                EXPECT_TRUE(nested->AddObject(MakeRun(RunSpec{u"b", 0, 900, 100, 240, 60, kTextHorizontal, 1})));
                EXPECT_TRUE(nested->AddObject(MakeRun(RunSpec{u"a", 0, 300, 100, 240, 60, kTextHorizontal, 2})));
                EXPECT_TRUE(sub->AddObject(std::move(nested)));
            }
        }
        for (TestPage* page : {&sorted, &reference}) {
            if (c.inOrder) {
                ReferenceTreeSort(page->root);
            }
            if (c.breakAt >= 0 && c.emptyEntry) {
                (void)page->root.ReleaseObject(c.breakAt);
            } else if (c.breakAt >= 0) {
                page->root.GetObject(c.breakAt)->aboveText = 2;
            }
        }
        layout::SortReadingOrder(sorted.root);
        ReferenceTreeSort(reference.root);
        EXPECT_EQ(TreeShape(sorted.root), TreeShape(reference.root));
        // Sorted again, the list stays as it is.
        layout::SortReadingOrder(sorted.root);
        EXPECT_EQ(TreeShape(sorted.root), TreeShape(reference.root));
    }
    // An empty page sorts to an empty page.
    TestPage empty;
    layout::SortReadingOrder(empty.root);
    EXPECT_EQ(empty.root.GetCount(), 0);
}

// The sort by z-order must be the stable one on long lists with many equal z-orders.
TEST(ReadingOrder, SortByIndexIsTheStableSortByZOrder)
{
    std::mt19937 random(5);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        TestPage page;
        std::vector<PDFObject*> expected;
        const int count = 1 + static_cast<int>(random() % 500);
        for (int k = 0; k < count; ++k) {
            const auto z = static_cast<std::int32_t>(random() % 12) - 3;
            expected.push_back(page.Add(RunSpec{u"r", k, 100, 100, 240, 60, kTextHorizontal, z}));
        }
        std::stable_sort(expected.begin(), expected.end(),
                         [](const PDFObject* a, const PDFObject* b) { return a->zOrder < b->zOrder; });
        layout::SortByIndex(page.root);
        std::vector<PDFObject*> sorted;
        for (int i = 0; i < page.root.GetCount(); ++i) {
            sorted.push_back(page.root.GetObject(i));
        }
        EXPECT_EQ(sorted, expected);
    }
}

// Lists made of a few runs each already in order (two blocks' lists one after the other,
// objects added at the end), with equal keys inside and across the runs: the sorts by
// z-order and the reading sort, which merge such runs, give the stable sorts.
TEST(ReadingOrder, ListsOfAFewRunsInOrderSortAsTheStableSort)
{
    struct Case {
        const char* name;
        std::vector<std::vector<std::int32_t>> runs;  // the keys of each run, rising
    };
    const Case cases[] = {
        {"in order already", {{0, 1, 1, 2}}},
        {"two runs interleaved, ties across them", {{0, 2, 2, 5, 7, 9}, {1, 2, 5, 5, 8}}},
        {"one object before all at the end", {{3, 4, 4, 6}, {0}}},
        {"three runs", {{1, 4, 7}, {0, 4, 8}, {2, 2, 3}}},
        {"four runs", {{2, 6}, {1, 6, 9}, {0, 3}, {3, 3, 10}}},
        {"five runs", {{5, 6}, {1, 2}, {0, 9}, {3, 4}, {2, 8}}},
        {"single objects falling", {{9}, {7}, {7}, {4}, {1}, {0}}},
        {"every key equal", {{4, 4}, {4}, {4, 4, 4}}},
        {"a long run, a short one before it", {{10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, {0, 1, 12}}},
    };
    const auto listOf = [](const PDFObjectDomain& d) {
        std::vector<PDFObject*> list;
        for (int i = 0; i < d.GetCount(); ++i) {
            list.push_back(d.GetObject(i));
        }
        return list;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The keys as z-orders.
        TestPage byZ;
        std::vector<PDFObject*> expected;
        for (const auto& run : c.runs) {
            for (const std::int32_t key : run) {
                expected.push_back(byZ.Add(RunSpec{u"r", 100, 100, 100, 240, 60, kTextHorizontal, key}));
            }
        }
        std::stable_sort(expected.begin(), expected.end(),
                         [](const PDFObject* a, const PDFObject* b) { return a->zOrder < b->zOrder; });
        std::vector<PDFTextRun*> runsByZ;
        for (PDFObject* o : expected) {
            runsByZ.push_back(static_cast<PDFTextRun*>(o));
        }
        EXPECT_EQ(byZ.root.GetSortedTextRuns(layout::kOrderZ), runsByZ);
        layout::SortByIndex(byZ.root);
        EXPECT_EQ(listOf(byZ.root), expected);
        // The keys as baselines, with z-orders tied as well.
        TestPage byLine;
        expected.clear();
        for (const auto& run : c.runs) {
            for (const std::int32_t key : run) {
                expected.push_back(byLine.Add(RunSpec{u"r", 100, 100 * key, 100, 240, 60, kTextHorizontal, key % 2}));
            }
        }
        std::stable_sort(expected.begin(), expected.end(), layout::ReadingOrderLess);
        layout::SortReadingOrder(byLine.root);
        EXPECT_EQ(listOf(byLine.root), expected);
    }
}

// The sort by z-order with its grouping must give the stable sort by z-order followed by
// GroupChains on lists with chains, deleted objects and empty domains, sorted or not.
TEST(ReadingOrder, SortByIndexIsTheStableSortAndGroupingWithChainsAndDrops)
{
    std::mt19937 random(17);
    const auto pick = [&random](std::uint32_t n) { return static_cast<std::int32_t>(random() % n); };
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        const int count = 1 + pick(round % 3 == 0 ? 300 : 30);
        const bool inZOrder = round % 2 == 0;
        std::vector<ListEntry> entries;
        std::vector<int> tails;
        for (int k = 0; k < count; ++k) {
            ListEntry e;
            const std::int32_t kind = pick(6);
            e.kind = kind == 0 ? 0 : kind == 1 ? 1 : 2;
            e.z = inZOrder ? k / 3 : pick(6);
            e.empty = pick(3) == 0;
            e.framed = pick(2) == 0;
            e.x = pick(4) * 700;
            e.y = pick(4) * 300;
            if (!ChainRun(pick, tails, e, k)) {
                e.deleted = pick(8) == 0;
            }
            entries.push_back(e);
        }
        TestPage sorted;
        TestPage reference;
        const std::vector<PDFObject*> madeSorted = BuildList(sorted, entries);
        const std::vector<PDFObject*> madeReference = BuildList(reference, entries);
        layout::SortByIndex(sorted.root);
        {
            std::vector<std::unique_ptr<PDFObject>> objects;
            for (int i = 0; i < reference.root.GetCount(); ++i) {
                if (std::unique_ptr<PDFObject> o = reference.root.ReleaseObject(i); o != nullptr) {
                    objects.push_back(std::move(o));
                }
            }
            reference.root.Compact();
            std::stable_sort(objects.begin(), objects.end(),
                             [](const auto& a, const auto& b) { return a->zOrder < b->zOrder; });
            for (auto& o : objects) {
                EXPECT_TRUE(reference.root.AddObject(std::move(o)));
            }
            layout::GroupChains(reference.root);
        }
        ASSERT_EQ(PlacesOf(sorted.root, madeSorted), PlacesOf(reference.root, madeReference));
        for (int i = 0; i < sorted.root.GetCount(); ++i) {
            EXPECT_EQ(sorted.root.GetObject(i)->parent, &sorted.root);
        }
    }
}

// The flowing-line pass does not sort again a tree the sort left settled: sorting a settled
// list again must leave it as it is, and settled. (A list the sort did change may change once
// more when sorted again: its chains, regrouped, may tie differently.)
TEST(ReadingOrder, ASettledListSortsToItselfAgain)
{
    std::mt19937 random(23);
    const auto pick = [&random](std::uint32_t n) { return static_cast<std::int32_t>(random() % n); };
    int settled = 0;
    for (int round = 0; round < 120; ++round) {
        SCOPED_TRACE(round);
        const int count = 1 + pick(round % 3 == 0 ? 400 : 40);
        const std::vector<ListEntry> entries = RandomEntries(pick, round, count);
        TestPage page;
        const std::vector<PDFObject*> made = BuildList(page, entries);
        for (int pass = 0; pass < 3; ++pass) {
            const bool wasSettled = page.root.IsSortSettled();
            const std::vector<int> before = PlacesOf(page.root, made);
            layout::SortReadingOrder(page.root);
            if (wasSettled) {
                ++settled;
                EXPECT_EQ(PlacesOf(page.root, made), before);
                EXPECT_TRUE(page.root.IsSortSettled());
            }
        }
    }
    EXPECT_GT(settled, 5);  // random lists seldom come out settled; real pages mostly do
}

TEST(ReadingOrder, SortOwnReadingOrderSortsOnlyTheSubDomainsNotSettled)
{
    TestPage page;
    PDFTextRun* low = page.Add(RunSpec{u"low", 1000, 3000, 300, 240, 60, 0, 0});
    auto sub = std::make_unique<PDFObjectDomain>();
    sub->zOrder = 1;
    PDFObject* innerLow = nullptr;
    PDFObject* innerHigh = nullptr;
    ASSERT_TRUE(sub->AddObject(MakeRun(RunSpec{u"inner low", 1000, 6000, 300})));
    ASSERT_TRUE(sub->AddObject(MakeRun(RunSpec{u"inner high", 1000, 5000, 300})));
    innerLow = sub->GetObject(0);
    innerHigh = sub->GetObject(1);
    PDFObjectDomain* raw = page.Add(std::move(sub));
    PDFTextRun* high = page.Add(RunSpec{u"high", 1000, 2000, 300, 240, 60, 0, 2});
    raw->SetSortSettled(true);  // as if sorted before: it is taken as it stands
    layout::SortOwnReadingOrder(page.root);
    ASSERT_EQ(page.root.GetCount(), 3);
    EXPECT_EQ(page.root.GetObject(0), high);
    EXPECT_EQ(page.root.GetObject(1), low);
    EXPECT_EQ(page.root.GetObject(2), raw);
    EXPECT_EQ(raw->GetObject(0), innerLow);
    EXPECT_EQ(raw->GetObject(1), innerHigh);
    raw->SetSortSettled(false);  // a sub-domain the sort did not leave settled is sorted
    layout::SortOwnReadingOrder(page.root);
    EXPECT_EQ(raw->GetObject(0), innerHigh);
    EXPECT_EQ(raw->GetObject(1), innerLow);
}

namespace {

// One chained run of a hand-made list: its baseline, x and z-order, and the entry whose next
// it is (-1 for a chain's head).
struct ChainedRun {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;
    int follows = -1;
};

// The runs made in order into domain, chained as given.
std::vector<PDFTextRun*> AddChainedRuns(PDFObjectDomain& domain, const std::vector<ChainedRun>& runs)
{
    std::vector<PDFTextRun*> made;
    for (const ChainedRun& r : runs) {
        std::unique_ptr<PDFTextRun> run = MakeRun(RunSpec{u"r", r.x, r.y, 100, 240, 60, kTextHorizontal, r.z});
        run->zOrder = r.z;
        PDFTextRun* raw = run.get();
        EXPECT_TRUE(domain.AddObject(std::move(run)));
        if (r.follows >= 0) {
            made[static_cast<std::size_t>(r.follows)]->LinkNext(raw);
        }
        made.push_back(raw);
    }
    return made;
}

}  // namespace

// A list sorted and grouped before is out of reading order where its chains stand after
// their heads. Sorted again it must give the stable sort and grouping, and come back as it
// stands when nothing changed, wherever the heads tie, a follower sorts before its head, a
// head moved after the list was grouped, the runs mix line boxes with none, or a chain
// leads to a run no longer in the list; in the page's list and in a nested one alike.
TEST(ReadingOrder, AGroupedListSortsAsTheStableSortAndGrouping)
{
    // Three chains and three single runs. Heads 0, 5 and 9 stand at one position, 5 and 9
    // with one z-order as well; the followers of chain 0 stand left of it and above the
    // single run 4, and the follower of chain 7 sorts before it by z-order.
    const std::vector<ChainedRun> runs = {
        {500, 1000, 1, -1}, {100, 1000, 1, 0}, {300, 700, 0, 1},  {0, 1000, 2, -1},
        {0, 900, 0, -1},    {500, 1000, 2, -1}, {600, 1000, 0, 5}, {50, 1500, 3, -1},
        {50, 1500, 2, 7},   {500, 1000, 2, -1},
    };
    struct Case {
        const char* name;
        int moveHead;          // a head given a new baseline after the grouping, -1 for none
        std::int32_t moveTo;
        int swapZ;             // a head whose z-order trades with head 5 (at one position)
        int lineBox;           // a run given a line box after the grouping, -1 for none
        int takeOut;           // a head taken out of the list (its owner left), -1 for none
        bool stays;            // the list comes back as it stands
    };
    const Case cases[] = {
        {"grouped, unchanged", -1, 0, -1, -1, -1, true},
        {"a head moved to tie with another", 7, 1000, -1, -1, -1, false},
        {"a head moved one twip up", 5, 999, -1, -1, -1, false},
        {"tied heads trade z-orders", -1, 0, 0, -1, -1, false},
        {"a run with a line box among runs without", -1, 0, -1, 4, -1, false},
        {"a chain's head taken out of the list", -1, 0, -1, -1, 7, false},
    };
    for (const bool nested : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (nested ? ", nested" : ""));
            std::vector<std::unique_ptr<PDFObject>> keptOut;  // outlives the chains that lead to it
            TestPage sorted;
            TestPage reference;
            std::vector<std::vector<PDFTextRun*>> made;
            std::vector<PDFObjectDomain*> lists;
            for (TestPage* page : {&sorted, &reference}) {
                PDFObjectDomain* list = &page->root;
                if (nested) {
                    page->Add(RunSpec{u"above", 0, 100, 100});
                    list = page->Add(std::make_unique<PDFObjectDomain>());
                }
                made.push_back(AddChainedRuns(*list, runs));
                ReferenceTreeSort(page->root);
                std::vector<PDFTextRun*>& m = made.back();
                if (c.moveHead >= 0) {
                    m[static_cast<std::size_t>(c.moveHead)]->originY = c.moveTo;
                }
                if (c.swapZ >= 0) {
                    std::swap(m[static_cast<std::size_t>(c.swapZ)]->zOrder, m[5]->zOrder);
                }
                if (c.lineBox >= 0) {
                    m[static_cast<std::size_t>(c.lineBox)]->lineDesc = std::make_unique<FLOWING_LINE_DESC>();
                }
                if (c.takeOut >= 0) {
                    for (int i = 0; i < list->GetCount(); ++i) {
                        if (list->GetObject(i) == m[static_cast<std::size_t>(c.takeOut)]) {
                            keptOut.push_back(list->ReleaseObject(i));
                        }
                    }
                    list->Compact();
                }
                lists.push_back(list);
            }
            const std::string before = TreeShape(sorted.root);
            layout::SortReadingOrder(sorted.root);
            ReferenceTreeSort(reference.root);
            EXPECT_EQ(TreeShape(sorted.root), TreeShape(reference.root));
            EXPECT_EQ(PlacesOf(*lists[0], std::vector<PDFObject*>(made[0].begin(), made[0].end())),
                      PlacesOf(*lists[1], std::vector<PDFObject*>(made[1].begin(), made[1].end())));
            if (c.stays) {
                EXPECT_EQ(TreeShape(sorted.root), before);
            }
            // And once more, on the list as the sort left it.
            layout::SortReadingOrder(sorted.root);
            ReferenceTreeSort(reference.root);
            EXPECT_EQ(TreeShape(sorted.root), TreeShape(reference.root));
        }
    }
}
