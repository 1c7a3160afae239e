#include "pdfmodel/objects/QuadGeometry.h"

#include "pdfmodel/objects/UnitConversions.h"

#include <algorithm>
#include <cmath>

std::int32_t GetDistance(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2)
{
    const double dx = static_cast<double>(x2) - x1;
    const double dy = static_cast<double>(y2) - y1;
    // Most distances run along an axis (the width of an upright glyph box): the correctly
    // rounded root of a correctly rounded square is the number itself, so the length is
    // the difference, without the root's latency.
    if (dy == 0) {
        return units::TruncateToInt(std::abs(dx));
    }
    if (dx == 0) {
        return units::TruncateToInt(std::abs(dy));
    }
    return units::TruncateToInt(std::sqrt(dx * dx + dy * dy));
}

void GetQuadBounds(const Quad& quad, std::int32_t* left, std::int32_t* top, std::int32_t* right,
                   std::int32_t* bottom)
{
    const TwipsRect r = GetQuadRect(quad);
    *left = r.left;
    *top = r.top;
    *right = r.right;
    *bottom = r.bottom;
}

double GetRectArea(const TwipsRect& r)
{
    return (static_cast<double>(r.bottom) - r.top) * (static_cast<double>(r.right) - r.left);
}

bool IsPointInQuad(const Quad& quadIn, TwipsPoint p, std::int32_t margin)
{
    Quad quad = quadIn;
    if (margin != 0) {
        const std::int64_t centreX = (static_cast<std::int64_t>(quad[0].x) + quad[2].x) / 2;
        const std::int64_t centreY = (static_cast<std::int64_t>(quad[0].y) + quad[2].y) / 2;
        for (TwipsPoint& corner : quad) {
            corner.x = corner.x < centreX ? corner.x - margin : corner.x + margin;
            corner.y = corner.y < centreY ? corner.y - margin : corner.y + margin;
        }
    }
    int firstSign = 2;
    for (int i = 0; i < 4; ++i) {
        const TwipsPoint& a = quad[i];
        const TwipsPoint& b = quad[(i + 1) % 4];
        const double s = static_cast<double>(b.x) * (static_cast<double>(p.y) - a.y) +
                         static_cast<double>(a.x) * (static_cast<double>(b.y) - p.y) +
                         static_cast<double>(p.x) * (static_cast<double>(a.y) - b.y);
        const int sign = (s > 0) - (s < 0);
        if (firstSign == 2) {
            firstSign = sign;
        } else if (sign != firstSign) {
            return false;
        }
    }
    // All four signs equal; a zero sign everywhere means a degenerate quad and a point on it.
    return true;
}
