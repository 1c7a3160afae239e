#pragma once

// The bounding box of a quad, as GetQuadRect gives it, inline: the column and region
// passes take it for every run of every line they measure, many times over a page.

#include "pdfmodel/objects/QuadGeometry.h"

namespace layout {

inline TwipsRect QuadBox(const Quad& quad)
{
    TwipsRect r{quad[0].x, quad[0].y, quad[0].x, quad[0].y};
    for (const TwipsPoint& p : quad) {
        r.Include(p);
    }
    return r;
}

}  // namespace layout
