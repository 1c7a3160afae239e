#pragma once

// A line set at a quarter or half turn is written to Word and RTF as a plain text box
// (no border, no fill) holding the line, turned with it, so that readers keep its words
// as text: text art, the other form, is drawn by some readers as outlines, or filled with
// another box's text. Shadowed text and other angles stay text art.

#include "writers/MSWordRecords.h"

// rotation: the line's angle in 16.16 degrees, as the writers receive it. halfTurn: whether
// a line turned by 180 degrees becomes a box too (LibreOffice shows no text in such a box
// read from Word's format; it does from RTF).
inline bool IsTurnedTextBox(int rotation, const MSWordCharFormat& format, bool halfTurn)
{
    constexpr int kDegree = 0x10000;
    return !format.shadow &&
           (rotation == 90 * kDegree || rotation == 270 * kDegree || (halfTurn && rotation == 180 * kDegree));
}

// The text flow that shows a quarter-turned line in an upright box: 1 down the box
// (90 degrees), 2 up it (270 degrees); 0 for a half turn, which turns the box itself.
inline int TurnedTextFlow(int rotation)
{
    constexpr int kDegree = 0x10000;
    return rotation == 90 * kDegree ? 1 : rotation == 270 * kDegree ? 2 : 0;
}
