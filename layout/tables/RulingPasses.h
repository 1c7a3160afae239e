#pragma once

// Shape clean-ups and frame tests that go with rulings.

#include <cstdint>

class PDFObjectDomain;
struct MSWordTextBox;
struct TwipsRect;

namespace layout {

// Filled thin rectangles (one side above the ruling thickness, the other not) become
// stroked lines through their middle.
void ConvertThinRectsToLines(PDFObjectDomain& domain);
// Marks deleted every shape with nothing left to draw, recursively; returns how many.
int RemoveEmptyShapes(PDFObjectDomain& domain);
// The framed domain holds an image first in painting order that fills its frame.
bool IsFramedImage(PDFObjectDomain& domain, const TwipsRect& outer, std::int32_t borderWidth);

// Fills the writers' text-box record from the domain's box and frame settings.
void GetTextBoxDesc(PDFObjectDomain& domain, MSWordTextBox* out);

}  // namespace layout
