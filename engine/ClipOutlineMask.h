#pragma once

// A picture under a clip that is no rectangle, for outputs that cannot draw a shape filled
// with a picture: the pixels whose centres fall outside the clip's outline are made
// transparent, so nothing outside the clip shows.

#include "pdfmodel/objects/QuadGeometry.h"

#include <vector>

class PDFShape;
namespace imaging {
class CxImage;
}

using OutlineContours = std::vector<std::vector<TwipsPoint>>;

// The closed contours of a path of lines (device twips); a curve counts by its end point.
OutlineContours ContoursOf(const PDFShape& outline);

// Sets alpha 0 on every pixel of `bitmap` (raised to 24 bits, alpha created when missing)
// whose centre lies outside `contours` (even-odd). `quad` places the picture: corner 0
// is the bottom-left of the picture, 1 its bottom-right, 3 its top-left (device twips);
// stored row 0 is the picture's bottom row. Returns how many pixels became transparent,
// or -1 when the bitmap could not be prepared.
long MaskOutsideContours(imaging::CxImage& bitmap, const Quad& quad, const OutlineContours& contours);

// For a GIF: turns the transparent pixels of a 24-bit bitmap with alpha into one palette
// entry of their own that becomes the transparent colour; the bitmap ends at 8 bits.
bool PaletteWithTransparentEntry(imaging::CxImage& bitmap);
