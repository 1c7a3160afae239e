#pragma once

// Writing annotations: a new annotation on a page, and the link annotation's own parts (no
// border, a URI action, a destination inside the document).

#include "platform/pdfl/ASAtom.h"
#include "platform/pdfl/PDPage.h"

#include <cstdint>
#include <string_view>

namespace pdfl {

// Position for PDPageAddNewAnnot: after the page's last annotation.
inline constexpr int32_t kPDAnnotAfterLast = -2;

// Adds an annotation of the subtype with its rectangle (normalised) to the page's /Annots,
// after annotation addAfter (an index of PDPageGetAnnot, -1 before the first, or
// kPDAnnotAfterLast); returns it. kErrRange for any other position.
PDAnnot PDPageAddNewAnnot(const PDPage& page, int32_t addAfter, ASAtom subtype, const ASFixedRect& rect);

// Link annotations. Each raises kErrBadParameter when annot is not an annotation dictionary.
// Border style of width 0: no border is drawn around the link.
void PDLinkAnnotSetNoBorder(const PDAnnot& annot);
// An action that opens the address (its bytes as they are, as a PDF string).
void PDLinkAnnotSetURI(const PDAnnot& annot, std::string_view uri);
// A destination on a page of the same document, at left and top of that page in points
// (whole points, truncated toward zero), the zoom unchanged: [page /XYZ left top 0].
void PDLinkAnnotSetDest(const PDAnnot& annot, const PDPage& page, ASFixed left, ASFixed top);

}  // namespace pdfl
