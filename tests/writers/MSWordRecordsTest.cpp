/*
 * Checks the small helpers that the writers share: the lookup of a paper code for a page size in
 * twips, the test for white space and the storage of a font name. Each is called directly, with
 * values at the edges of its rule.
 */
#include "writers/MSWordRecords.h"
#include "writers/PaperSize.h"

#include <gtest/gtest.h>

TEST(LookupPaperSize, FindsSheetUprightTurnedOrSmallestHolding)
{
    struct Case {
        int width;
        int height;
        int code;
        bool landscape;
    };
    const Case cases[] = {
        {11906, 16838, 9, false},   // A4 within the tolerance
        {16838, 11906, 9, true},    // A4 turned
        {12240, 15840, 1, false},   // Letter, not Letter Small or Note
        {12000, 16000, 40, false},  // smallest sheet holding it: German Std Fanfold
        {16000, 12000, 40, true},
        {30000, 20000, 24, true},   // only the C size sheet holds it, turned
        {40000, 40000, -1, false},  // nothing holds it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        // Starts as the opposite of the expected value, so the check below fails if the call
        // leaves the flag alone, even when no sheet is found.
        bool landscape = !c.landscape;
        EXPECT_EQ(LookupPaperSize(c.width, c.height, landscape), c.code);
        EXPECT_EQ(landscape, c.landscape);
    }
}

TEST(IsWhiteSpaceChar, KnowsBlanksButNotJoiners)
{
    for (const char16_t c : {u'\t', u'\r', u' ', u'\u0085', u'\u00A0', u'\u180E', u'\u2000', u'\u200B', u'\u202F',
                             u'\u3000'})
        EXPECT_TRUE(IsWhiteSpaceChar(c)) << static_cast<int>(c);
    // U+0008 and U+2030 directly neighbour the blanks U+0009 and U+202F, which catches a range one
    // too wide.
    for (const char16_t c : {u'a', u'\u0008', u'\u200D', u'\uFEFF', u'\u2030'})
        EXPECT_FALSE(IsWhiteSpaceChar(c)) << static_cast<int>(c);
}

TEST(MSWordCharFormat, FaceNameIsCutToItsCapacity)
{
    MSWordCharFormat format;
    EXPECT_EQ(format.size, MSWordCharFormat::kSizeNotSet);
    format.SetFaceName("Arial");
    EXPECT_EQ(format.FaceName(), "Arial");
    // Longer than the capacity, so the cut shows; one place stays free for the ending zero.
    format.SetFaceName(std::string(300, 'x'));
    EXPECT_EQ(format.FaceName().size(), MSWordCharFormat::kFaceNameCapacity - 1);
}
