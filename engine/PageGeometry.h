#pragma once

#include "platform/pdfl/ASFixed.h"

// Where a page's objects go: the matrices from the library's page space into the
// y-down twip space of the page objects, and the page's size in twips.
struct PageGeometry {
    pdfl::ASFixedMatrix fullMatrix;   // y-flip x flipped page matrix x rotation
    pdfl::ASFixedMatrix objectMatrix; // y-flip moved so the box's top-left is the origin
    pdfl::ASFixedRect box;            // the crop box through fullMatrix
    int width = 0;                    // twips, after scaling
    int height = 0;
    double scale = 1.0;               // < 1 only for pages above kMaxPageSide
};

// The largest page side the writers take, in twips (about 33 inches).
inline constexpr int kMaxPageSide = 23820;

// The default page size when a page cannot be read: US Letter, in twips.
inline constexpr int kDefaultPageWidth = 11520;
inline constexpr int kDefaultPageHeight = 15840;

// The geometry of a page from its crop box and flipped page matrix, turned by
// `rotation` (identity, or a quarter turn for a page of vertical text).
PageGeometry ComputePageGeometry(const pdfl::ASFixedRect& cropBox, const pdfl::ASFixedMatrix& flippedMatrix,
                                 const pdfl::ASFixedMatrix& rotation);

// The rotation matrix of a quarter turn: +1 turns by +90 degrees, -1 by -90.
pdfl::ASFixedMatrix QuarterTurn(int direction);
