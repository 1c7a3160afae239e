#pragma once

// The writing side of pages: content copied from another page as it stands, and content
// built from content-layer elements (PDPageSetPDEContent, in PDEContentWrite.h).

#include "platform/pdfl/PDPage.h"

namespace pdfl {

// Gives target the content of source unchanged: its content streams, its resources
// (inherited ones included) and its transparency group, copied into target's document
// (source's document stays open until target's is saved or closed).
void PDPageCopyContents(const PDPage& target, const PDPage& source);

}  // namespace pdfl
