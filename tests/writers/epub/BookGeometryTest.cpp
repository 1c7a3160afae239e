/*
 * Checks the arithmetic that fits a page measured in twips to an e-book: the scale for em sizes,
 * the place of a picture across the page and the size attributes written for it.
 */
#include "writers/epub/BookGeometry.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace bookgeometry;

TEST(BookGeometry, EmScaleFollowsUsableHeightAndStaysPositive)
{
    // Upright, 12960 / 7171 is about 1.807; turned, the divisor is 4779 and 10800 / 4779 is about
    // 2.260.
    EXPECT_NEAR(EmScale(12240, 15840, 1440, 1440), (15840 - 2880) / 7171.0, 1e-9);
    EXPECT_NEAR(EmScale(15840, 12240, 720, 720), (12240 - 1440) / 4779.0, 1e-9);
    // Margins of 18000 exceed the height of 15840, which leaves nothing usable, so the default
    // applies.
    EXPECT_EQ(EmScale(12240, 15840, 9000, 9000), kDefaultEmScale);
    EXPECT_EQ(EmScale(0, 0, 0, 0), kDefaultEmScale);
}

TEST(BookGeometry, PicturePlacedByThirdsOfPage)
{
    struct Case {
        int left, right, pageWidth;
        PicturePlace place;
    };
    // The midpoints are 1000, 4000, 6000, 8000 and 10000, with thirds at 4000 and 8000: both
    // borders count as centre. A page width of 0 gives left.
    const Case cases[] = {
        {0, 2000, 12000, PicturePlace::kLeft},     {3000, 5000, 12000, PicturePlace::kCentre},
        {5000, 7000, 12000, PicturePlace::kCentre}, {7000, 9000, 12000, PicturePlace::kCentre},
        {9000, 11000, 12000, PicturePlace::kRight}, {9000, 11000, 0, PicturePlace::kLeft},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << ".." << c.right << " of " << c.pageWidth);
        MSWordPicture picture;
        picture.left = c.left;
        picture.right = c.right;
        EXPECT_EQ(PlacePicture(picture, c.pageWidth), c.place);
    }
}

TEST(BookGeometry, SizesIgnoreTheLocaleAndNeverGoNegative)
{
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // a decimal comma where installed
    MSWordPicture picture;
    picture.right = 2880;
    picture.top = 100;
    picture.bottom = 50;
    // At scale 1.0, 2880 twips make 12 em, or 240 to the em. The height of 50 - 100 is negative
    // and becomes 0.
    EXPECT_EQ(PictureSizeAttributes(picture, 1.0), " height=\"0.000em\" width=\"12.000em\" ");
    std::setlocale(LC_NUMERIC, "C");
}
