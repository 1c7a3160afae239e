/*
 * Checks the shared reference to a PDFGraphicState through one run of copies, moves, resets and
 * writes. The assertions build on each other: IsUnique reports the holders left by the steps
 * before it, so their order matters.
 */
#include "pdfmodel/objects/GraphicStateRef.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

TEST(GraphicStateRefTest, CopiesShareOneStateUntilTheLastGoes)
{
    PDFGraphicState state;
    state.fillOpacity = pdfl::kASFixedOne / 2;

    GraphicStateRef none;
    EXPECT_FALSE(none);
    EXPECT_EQ(none.get(), nullptr);
    EXPECT_FALSE(none.IsUnique());

    GraphicStateRef first = GraphicStateRef::Make(state);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first.IsUnique());
    EXPECT_EQ(*first.get(), state);
    EXPECT_NE(first.get(), &state);

    GraphicStateRef second = first;
    EXPECT_EQ(second.get(), first.get());
    EXPECT_FALSE(first.IsUnique());

    // Moving hands the reference on without counting it twice.
    GraphicStateRef third = std::move(second);
    EXPECT_FALSE(second);
    EXPECT_EQ(third.get(), first.get());
    third = third;  // onto itself: nothing changes
    EXPECT_EQ(third.get(), first.get());
    third.reset();
    EXPECT_TRUE(first.IsUnique());

    // By now second has been moved from and third reset, so first is the sole holder and the write
    // reaches no other reference.
    first.Mutable().strokeOpacity = pdfl::kASFixedOne / 4;
    EXPECT_EQ(first.get()->strokeOpacity, pdfl::kASFixedOne / 4);
    GraphicStateRef other = GraphicStateRef::Make(PDFGraphicState{});
    other = first;
    EXPECT_EQ(other.get(), first.get());
}

}  // namespace
