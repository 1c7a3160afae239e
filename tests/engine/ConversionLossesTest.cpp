/*
 * Checks the sentences that a loss record gives for its page lists, picture count and limit flag:
 * none when nothing is lost, otherwise one for each kind.
 */
#include "engine/ConversionLosses.h"

#include <gtest/gtest.h>

TEST(ConversionLosses, EachKindOfLossIsOneLineInTheUsersWords)
{
    ConversionLosses none;
    EXPECT_FALSE(none.Any());
    EXPECT_TRUE(none.Describe().empty());

    ConversionLosses one;
    // The lines follow the kind of loss, not the page number, so page 2 is named before page 1.
    one.unreadablePages = {2};
    one.pictureOnlyPages = {1};
    one.picturesNotWritten = 1;
    EXPECT_TRUE(one.Any());
    EXPECT_EQ(one.Describe(), (std::vector<std::string>{
                                  "page 2 could not be read and was written empty",
                                  "page 1 is a picture only; no text was recognised in it",
                                  "1 picture could not be written"}));

    // From two pages or pictures on, noun, verb and pronoun turn plural, and one line names the
    // pages in list order.
    ConversionLosses many;
    many.unreadablePages = {3, 7};
    many.pictureOnlyPages = {1, 2, 5};
    many.picturesNotWritten = 4;
    many.beyondWriterLimits = true;
    EXPECT_EQ(many.Describe(), (std::vector<std::string>{
                                   "pages 3, 7 could not be read and were written empty",
                                   "pages 1, 2, 5 are pictures only; no text was recognised in them",
                                   "4 pictures could not be written",
                                   "the document is larger than the output format holds; the excess was not written"}));
}
