#pragma once

#include "platform/pdfl/ASFixed.h"
#include "platform/pdfl/PDEContent.h"

// The element's own matrix concatenated onto the current one; an unreadable or all-zero
// own matrix counts as the identity.
pdfl::ASFixedMatrix GetElementMatrix(const pdfl::PDEElement& element, const pdfl::ASFixedMatrix& current);

// The form XObject's BBox as a normalised rectangle (top above bottom); false when it
// is not four numbers.
bool ReadFormBox(const pdfl::PDEForm& form, pdfl::ASFixedRect& box);
