/*
 * Works out a page's matrices, box and size in twips from its crop box, flipped page matrix and
 * rotation. The crop box goes through the full matrix first, and the object matrix and size are
 * then taken from the resulting box.
 */
#include "engine/PageGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr double kTwipsPerPoint = 20.0;

constexpr pdfl::ASFixedMatrix kYFlip{pdfl::kASFixedOne, 0, 0, -pdfl::kASFixedOne, 0, 0};

double FixedSpanToTwips(pdfl::ASFixed low, pdfl::ASFixed high)
{
    // The subtraction is done in doubles, so a wide span cannot overflow the fixed type. A span of
    // 612 points gives 12240.
    return (static_cast<double>(high) - static_cast<double>(low)) * kTwipsPerPoint / pdfl::kASFixedOne;
}

} // namespace

PageGeometry ComputePageGeometry(const pdfl::ASFixedRect& cropBox, const pdfl::ASFixedMatrix& flippedMatrix,
                                 const pdfl::ASFixedMatrix& rotation)
{
    PageGeometry geometry;
    geometry.fullMatrix = pdfl::ASFixedMatrixConcat(kYFlip, flippedMatrix);
    geometry.fullMatrix = pdfl::ASFixedMatrixConcat(rotation, geometry.fullMatrix);
    geometry.box = pdfl::ASFixedMatrixTransformRect(geometry.fullMatrix, cropBox);
    geometry.objectMatrix = kYFlip;
    // With the flip this maps x to x - left and y to top - y, so the box's top-left corner lands
    // on (0, 0).
    geometry.objectMatrix.h = -geometry.box.left;
    geometry.objectMatrix.v = geometry.box.top;

    const double width = FixedSpanToTwips(geometry.box.left, geometry.box.right);
    const double height = FixedSpanToTwips(geometry.box.bottom, geometry.box.top);
    const int truncatedWidth = static_cast<int>(width);
    const int truncatedHeight = static_cast<int>(height);
    const int longerSide = std::max(truncatedWidth, truncatedHeight);
    // Both sides shrink by one factor: 47640 by 30000 becomes 23820 by 15000, with scale 0.5.
    if (longerSide > kMaxPageSide) {
        // Multiplied before dividing so that the longer side comes out exactly.
        geometry.scale = static_cast<double>(kMaxPageSide) / longerSide;
        geometry.width = static_cast<int>(width * kMaxPageSide / longerSide);
        geometry.height = static_cast<int>(height * kMaxPageSide / longerSide);
    } else {
        geometry.width = truncatedWidth;
        geometry.height = truncatedHeight;
    }
    return geometry;
}

pdfl::ASFixedMatrix QuarterTurn(int direction)
{
    // A direction of 0 turns the same way as +1.
    const pdfl::ASFixed sine = direction >= 0 ? pdfl::kASFixedOne : -pdfl::kASFixedOne;
    return pdfl::ASFixedMatrix{0, sine, -sine, 0, 0, 0};
}
