#include "writers/word/PropertyListIndex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

namespace {

// Numbers the lists in order of first appearance as a map by bytes does, and checks at
// every step that the index gives the same number and adds exactly when the map does.
void ExpectSameAsMap(const std::vector<SprmList>& sequence)
{
    std::map<ByteBuffer, std::uint32_t> reference;
    std::vector<SprmList> lists;
    PropertyListIndex index;
    for (std::size_t i = 0; i < sequence.size(); ++i) {
        const ByteBuffer& bytes = sequence[i].Bytes();
        const auto [it, mapAdded] = reference.try_emplace(bytes, static_cast<std::uint32_t>(lists.size()));
        bool added = false;
        const std::uint32_t number = index.FindOrAdd(PropertyListIndex::Hash(bytes), bytes, lists, added);
        ASSERT_EQ(number, it->second) << "lookup " << i;
        ASSERT_EQ(added, mapAdded) << "lookup " << i;
        if (added)
            lists.push_back(sequence[i]);
    }
    EXPECT_EQ(index.Count(), reference.size());
    EXPECT_EQ(lists.size(), reference.size());
}

SprmList Make(std::initializer_list<std::pair<std::uint16_t, std::uint32_t>> sprms)
{
    SprmList list;
    for (const auto& [op, value] : sprms)
        list.Add(op, value);
    return list;
}

TEST(PropertyListIndexTest, NumbersListsAsAMapByBytesDoes)
{
    // Lists that differ in one byte, in length only, in order only, and that are empty;
    // lengths around the hash's eight-byte steps.
    const SprmList empty;
    const SprmList bold = Make({{0x0835, 1}});
    const SprmList notBold = Make({{0x0835, 0}});
    const SprmList size = Make({{0x4A43, 24}});
    const SprmList boldSize = Make({{0x0835, 1}, {0x4A43, 24}});
    const SprmList sizeBold = Make({{0x4A43, 24}, {0x0835, 1}});
    const SprmList eight = Make({{0x4A43, 24}, {0x4A4F, 2}});
    const SprmList nine = Make({{0x4A43, 24}, {0x4A4F, 2}, {0x0835, 1}});
    const SprmList sixteen = Make({{0x6870, 0xFF00FF}, {0x6870, 0xFF00FF}, {0x6870, 0x00FF00}});
    const SprmList sixteenOther = Make({{0x6870, 0xFF00FF}, {0x6870, 0xFF00FF}, {0x6870, 0x00FF01}});
    const std::vector<std::vector<SprmList>> cases = {
        {},
        {empty},
        {empty, empty, bold},
        {bold, notBold, bold, notBold},
        {bold, boldSize, sizeBold, size, boldSize, sizeBold, bold},
        {eight, nine, sixteen, sixteenOther, eight, sixteenOther, nine, sixteen, empty},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(c);
        ExpectSameAsMap(cases[c]);
    }
}

TEST(PropertyListIndexTest, KeepsNumbersAcrossGrowth)
{
    // Thousands of distinct lists (font size, colour and spacing as a long document's
    // runs vary them), each met again later: the table doubles many times over.
    std::vector<SprmList> sequence;
    for (std::uint32_t i = 0; i < 5000; ++i) {
        SprmList list = Make({{0x4A43, 16 + i % 40}, {0x6870, i * 2654435761u}});
        if (i % 3 == 0)
            list.Add(0x8840, i % 7);
        sequence.push_back(list);
        if (i % 5 == 0)
            sequence.push_back(sequence[i / 2]);
    }
    ExpectSameAsMap(sequence);
}

TEST(PropertyListIndexTest, ClearForgetsEveryNumber)
{
    std::vector<SprmList> lists{Make({{0x0835, 1}})};
    PropertyListIndex index;
    bool added = false;
    const ByteBuffer& bytes = lists[0].Bytes();
    std::vector<SprmList> none;
    EXPECT_EQ(index.FindOrAdd(PropertyListIndex::Hash(bytes), bytes, none, added), 0u);
    EXPECT_TRUE(added);
    EXPECT_EQ(index.FindOrAdd(PropertyListIndex::Hash(bytes), bytes, lists, added), 0u);
    EXPECT_FALSE(added);
    index.Clear();
    EXPECT_EQ(index.Count(), 0u);
    EXPECT_EQ(index.FindOrAdd(PropertyListIndex::Hash(bytes), bytes, none, added), 0u);
    EXPECT_TRUE(added);
}

}  // namespace
