/*
 * Turns page and picture measurements in twips into the relative units of flowing markup. EmScale
 * rates a page by its usable height, and PictureSizeAttributes divides by such a scale, so a
 * larger scale gives the same picture fewer em.
 */
#include "writers/epub/BookGeometry.h"

#include <algorithm>
#include <charconv>

namespace bookgeometry {
namespace {

constexpr double kTwipsPerPoint = 20.0;
constexpr double kPointsPerEm = 12.0;
// Usable page heights (twips) of one em-scale unit, for upright and for turned pages.
constexpr double kPortraitEmDivisor = 7171.0;
constexpr double kLandscapeEmDivisor = 4779.0;

}  // namespace

double EmScale(int width, int height, int marginTop, int marginBottom)
{
    const double usable = static_cast<double>(height) - marginTop - marginBottom;
    // A square page takes the turned divisor. An upright page with 14342 usable twips gives 14342
    // / 7171 = 2.0.
    const double scale = usable / (height > width ? kPortraitEmDivisor : kLandscapeEmDivisor);
    return scale > 0 ? scale : kDefaultEmScale;
}

PicturePlace PlacePicture(const MSWordPicture& picture, int pageWidth)
{
    if (pageWidth < 1)
        return PicturePlace::kLeft;
    const double third = pageWidth / 3.0;
    const int centre = picture.left + (picture.right - picture.left) / 2;
    // Both inner borders count as centre: on a page 12000 wide, centres from 4000 to 8000 give
    // kCentre and 8001 gives kRight.
    return centre < third ? PicturePlace::kLeft : centre <= 2 * third ? PicturePlace::kCentre : PicturePlace::kRight;
}

std::string PictureSizeAttributes(const MSWordPicture& picture, double emScale)
{
    const double twipsPerEm = kTwipsPerPoint * kPointsPerEm * emScale;
    // At scale 2.0 an em is 480 twips, so a height of 1440 becomes 3.000em; edges in reverse order
    // give 0.000em.
    return " height=\"" + Fixed(std::max(picture.bottom - picture.top, 0) / twipsPerEm, 3) + "em\" width=\"" +
           Fixed(std::max(picture.right - picture.left, 0) / twipsPerEm, 3) + "em\" ";
}

std::string Fixed(double value, int precision)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    return {buffer, result.ptr};
}

}  // namespace bookgeometry
