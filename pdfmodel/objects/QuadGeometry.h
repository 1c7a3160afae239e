#pragma once

// Free functions over device quads and rectangles. Integer results truncate toward zero.

#include "pdfmodel/objects/Twips.h"

#include <array>
#include <cstdint>

// Four corners in cyclic order around an object, in device twips (each object kind says
// which corner comes first).
using Quad = std::array<TwipsPoint, 4>;

// Euclidean distance, truncated.
std::int32_t GetDistance(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);

// Smallest and largest x and y of the four corners. Inline: the layout passes ask for it
// in their innermost loops. Taken pairwise, the extremes are a few conditional moves; as
// a loop over the corners the compiler turns them into baseline vector code, which has
// no 32-bit minimum and spends three times the instructions on the masks.
constexpr TwipsRect GetQuadRect(const Quad& quad)
{
    const auto low = [](std::int32_t a, std::int32_t b) { return a < b ? a : b; };
    const auto high = [](std::int32_t a, std::int32_t b) { return a > b ? a : b; };
    return {low(low(quad[0].x, quad[1].x), low(quad[2].x, quad[3].x)),
            low(low(quad[0].y, quad[1].y), low(quad[2].y, quad[3].y)),
            high(high(quad[0].x, quad[1].x), high(quad[2].x, quad[3].x)),
            high(high(quad[0].y, quad[1].y), high(quad[2].y, quad[3].y))};
}
void GetQuadBounds(const Quad& quad, std::int32_t* left, std::int32_t* top, std::int32_t* right,
                   std::int32_t* bottom);

// (bottom - top) x (right - left), signed.
double GetRectArea(const TwipsRect& r);

// True when p lies strictly inside the quad: a point on an edge is outside. A non-zero
// margin first moves every corner outward by the margin (away from the quad's centre).
bool IsPointInQuad(const Quad& quad, TwipsPoint p, std::int32_t margin);

// The axis-parallel quad of a rectangle: (left, top), (right, top), (right, bottom),
// (left, bottom).
constexpr Quad QuadFromRect(const TwipsRect& r)
{
    return {TwipsPoint{r.left, r.top}, TwipsPoint{r.right, r.top}, TwipsPoint{r.right, r.bottom},
            TwipsPoint{r.left, r.bottom}};
}
