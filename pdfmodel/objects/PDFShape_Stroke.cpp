// The outline of a stroked path, for clipping by the stroke's area.

#include "pdfmodel/objects/PDFShape.h"

std::unique_ptr<PDFShape> PDFShape::StrokeOutline(bool /*useDevicePoints*/) const
{
    return nullptr;
}
