/*
 * Checks how a graphics state turns its dash array, line width and cap into a dash style, how
 * blend mode names become numbers, and what Reset leaves behind. The dash cases go through Dashed,
 * which stores plain numbers in the 16.16 fixed form that the state's fields use.
 */
#include "pdfmodel/objects/PDFGraphicState.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The dash may hold no more entries than dashValues has room for. Scaling by 65536 and cutting to
// fixed point makes a width of 1.5 into 0x18000.
PDFGraphicState Dashed(std::vector<double> dash, double lineWidth, int cap)
{
    PDFGraphicState state;
    state.isDefault = 0;
    state.dashCount = static_cast<int>(dash.size());
    for (size_t i = 0; i < dash.size(); ++i) {
        state.dashValues[i] = static_cast<pdfl::ASFixed>(dash[i] * 65536);
    }
    state.lineWidth = static_cast<pdfl::ASFixed>(lineWidth * 65536);
    state.lineCap = cap;
    return state;
}

}  // namespace

TEST(PDFGraphicState, DashStylesMatchTheirOfficeArtCodes)
{
    // Lengths count relative to the width: (6, 2) at width 2 has the style of (3, 1) at width 1.
    struct Case {
        std::vector<double> dash;
        double width;
        int cap;
        int style;
    } const cases[] = {
        {{}, 1, 0, kDashSolid},
        {{3, 1}, 1, 0, kDashSys},
        {{3, 1}, 1, 1, kDashSys},    // round caps: (4, 0)
        {{6, 2}, 2, 0, kDashSys},
        {{2}, 1, 0, kDashDashGEL},  // doubled to (2, 2)
        {{1, 1}, 1, 0, kDashSysDot},
        {{1, 3}, 1, 0, kDashDotGEL},
        {{4, 3}, 1, 0, kDashDashGEL},
        {{8, 3}, 1, 0, kDashLongDashGEL},
        {{3, 1, 1, 1}, 1, 0, kDashSysDashDot},
        {{4, 3, 1, 3}, 1, 0, kDashDashDotGEL},
        {{8, 3, 1, 3}, 1, 0, kDashLongDashDotGEL},
        {{3, 1, 1, 1, 1, 1}, 1, 0, kDashSysDashDotDot},
        {{8, 3, 1, 3, 1, 3}, 1, 0, kDashLongDashDotDotGEL},
        {{5, 1, 2, 7}, 1, 0, kDashDashGEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.dash));
        PDFGraphicState state = Dashed(c.dash, c.width, c.cap);
        EXPECT_EQ(state.GetDashStyle(), c.style);
    }
}

TEST(PDFGraphicState, RepeatedFirstPairShortensTheDash)
{
    // The second pair need not equal the first: its gap is 2 against 1, yet two of the four
    // entries remain.
    PDFGraphicState state = Dashed({3, 1, 3, 2}, 1, 0);
    EXPECT_EQ(state.GetDashStyle(), kDashSys);
    EXPECT_EQ(state.GetDashCount(), 2);
}

TEST(PDFGraphicState, BlendModeNamesAreCaseSensitive)
{
    EXPECT_EQ(PDFGraphicState::LookupBlendMode("Multiply"), 2);
    EXPECT_EQ(PDFGraphicState::LookupBlendMode("multiply"), 0);
    EXPECT_EQ(PDFGraphicState::LookupBlendMode("Color"), 16);
    EXPECT_EQ(PDFGraphicState::LookupBlendMode("Luminosity"), 13);
}

TEST(PDFGraphicState, ResetRestoresTheDefaultState)
{
    PDFGraphicState state = Dashed({3, 1}, 2, 1);
    state.fillRGB = 0x123456;
    EXPECT_FALSE(state.IsDefault());
    state.Reset();
    EXPECT_TRUE(state.IsDefault());
    EXPECT_EQ(state.GetDashCount(), 0);
    EXPECT_EQ(state.fillRGB, -1);
    EXPECT_EQ(state.lineWidth, 0x10000);
    EXPECT_EQ(state.miterLimit, 0xA0000);
    // The constructor and Reset must agree on whatever operator== compares.
    EXPECT_EQ(state, PDFGraphicState());
}
