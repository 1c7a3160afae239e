#pragma once

// Line layout: each line of a text column gets its first-line and right indents, the
// column's first line its space before, and each segment of a line (cut at tab-like
// gaps, dot leaders and font changes) either stretched extra spacing or a horizontal
// scale so that its measured width equals its width on the page.

#include "pdfmodel/objects/Twips.h"

class PDFObjectDomain;

namespace layout {

struct LineLayoutMemo;

// With a memo, the runs' widths and the domains' column verdicts are kept in it for the
// paragraph passes that follow at once (see LineLayoutMemo.h).
void ComputeLineLayout(PDFObjectDomain& domain, const TwipsRect* area, LineLayoutMemo* memo = nullptr);

// For a word processor's layout, after the paragraphs are grouped: the gaps of each
// justified line give up half a twip per character, so that the processor's rounding never
// pushes the line's last word onto the next line.
void LeaveRoundingSlack(PDFObjectDomain& domain);

}  // namespace layout
