#pragma once

// Boxes drawn round text (a diagram's classes and notes, a framed aside): the text inside
// one is read as a whole, so the column passes join it with no text outside the box.

#include "pdfmodel/objects/Twips.h"

#include <vector>

class PDFObjectDomain;

namespace layout {

// The page's own rectangles wider and higher than a ruling whose outline is stroked; a
// filling alone (a shaded band, a shadow) is none.
std::vector<TwipsRect> OutlinedBoxes(const PDFObjectDomain& page);

// Whether one of the boxes holds the block.
bool InAnyBox(const std::vector<TwipsRect>& boxes, const TwipsRect& block);

// Whether one of the boxes holds one of the two blocks and not the other.
bool PartedByBox(const std::vector<TwipsRect>& boxes, const TwipsRect& a, const TwipsRect& b);

}  // namespace layout
