#pragma once

// Shape clean-ups and frame tests that go with rulings.

#include <cstdint>

class PDFObjectDomain;
struct TwipsRect;

namespace layout {

// Filled thin rectangles (one side above the ruling thickness, the other not) become
// stroked lines through their middle.
void ConvertThinRectsToLines(PDFObjectDomain& domain);
// Marks deleted every shape with nothing left to draw, recursively; returns how many.
int RemoveEmptyShapes(PDFObjectDomain& domain);
// The framed domain holds an image first in painting order that fills its frame.
bool IsFramedImage(PDFObjectDomain& domain, const TwipsRect& outer, std::int32_t borderWidth);

}  // namespace layout
