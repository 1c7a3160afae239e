#pragma once

// The bounding box of a quad, as GetQuadRect gives it, inline: the column and region
// passes take it for every run of every line they measure, many times over a page.

#include "pdfmodel/objects/QuadGeometry.h"

namespace layout {

inline TwipsRect QuadBox(const Quad& quad)
{
    return GetQuadRect(quad);
}

}  // namespace layout
