#pragma once

// Drawing one cell of a tiling pattern into pixels.
//
// A path filled with a tiling pattern shows the pattern's cell repeated over the path.
// The output formats can repeat a picture over a shape, so the converter asks for the
// picture of one repetition: PDPatternDrawCell fills a pixel area with the pattern
// (placed by a matrix from pattern space to the area's pixels) and returns the pixels.
// The drawing is poppler's, on a one-page document of its own holding the pattern, so
// coloured and uncoloured patterns, nested patterns, images and text inside the cell
// all draw as a viewer draws them.
//
// A pattern whose resources lead back to itself (directly or through other patterns and
// forms) is refused before anything is drawn, as is a pattern whose resources are too
// many or nested too deep to check: such files are hostile or broken, and drawing them
// would not end.

#include "platform/pdfl/CosObj.h"
#include "platform/pdfl/PDPageDraw.h"

#include <array>
#include <cstdint>
#include <span>

namespace pdfl {

// Largest side of a cell drawing, in pixels.
inline constexpr int32_t kPDPatternMaxCellSide = 1024;

// Fills a width x height pixel area (top row first) with the tiling pattern `pattern`
// (a stream with PatternType 1), pattern space mapped onto the area's pixels (y growing
// downward) by matrix {a, b, c, d, e, f}, on white paper, in RGB. For an uncoloured
// pattern (PaintType 2), colorSpace is the Pattern colour space of the fill (a name or
// array as the resources give it) and components the colour in its underlying space;
// both are ignored for coloured patterns.
//
// Raises kErrBadParameter (a side outside 1 ... kPDPatternMaxCellSide, a singular or
// non-finite matrix), kErrBadType (not a tiling pattern), kErrTooDeep (the pattern refers
// to itself, its resources are too many or too deep to check, or its content expands to
// too many operators to draw), kErrBadPDF (it cannot
// be drawn).
PDPageBitmap PDPatternDrawCell(const CosObj& pattern, const CosObj& colorSpace, std::span<const ASFixed> components,
                               const std::array<double, 6>& matrix, int32_t width, int32_t height);

}  // namespace pdfl
