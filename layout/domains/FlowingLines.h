#pragma once

// Flowing lines: every line chain of a text column gets its line descriptor
// (FLOWING_LINE_DESC, owned by the chain's head run), clamped into the text area, with
// vertical overlaps between neighbours resolved, its height and the space after it, and
// empty anchor lines filling vertical white space so that the flow keeps the page's
// vertical layout and floating objects have lines to hang on.

#include "pdfmodel/objects/Twips.h"

#include <cstdint>
#include <memory>
#include <span>

class PDFObjectDomain;
class PDFTextRun;
struct FLOWING_LINE_DESC;

namespace layout {

// Line-height floor (twips): lines smaller than this get empty anchor lines of the
// standard pitch below.
inline constexpr std::int32_t kMinAnchorLineHeight = 160;
inline constexpr std::int32_t kStandardAnchorPitch = 240;
inline constexpr std::int32_t kStandardAnchorSize = 200;
inline constexpr std::int32_t kStandardAnchorBaseline = 192;

void BuildFlowingLines(PDFObjectDomain& domain, bool ownArea, bool build, const TwipsRect* area);
// The steps that make the boxes of consecutive lines (top to bottom) disjoint, in the order
// CreateFlowingLines runs them: a line between two taller ones fits between their inner
// boxes; an overlap is shared between the two lines in proportion to their font sizes as
// far as their inner boxes allow, then taken a twip at a time; lines still overlapping
// shrink (4 twips off the top, 1 off the bottom per step) and are flagged; flagged lines
// grow back by the same steps while they have room; a flagged line less than 5 twips
// below the one before closes the gap.
void FitTallNeighbours(std::span<FLOWING_LINE_DESC* const> lines);
void ShareLineOverlaps(std::span<FLOWING_LINE_DESC* const> lines);
void ShrinkLineOverlaps(std::span<FLOWING_LINE_DESC* const> lines);
void RegrowLines(std::span<FLOWING_LINE_DESC* const> lines, const TwipsRect& area);
void CloseLineGaps(std::span<FLOWING_LINE_DESC* const> lines);
void CreateFlowingLines(PDFObjectDomain& domain, const TwipsRect& area);
// An empty run of the model's font spanning (left, top, right, bottom) with its own line
// descriptor; null when it cannot be made.
std::unique_ptr<PDFTextRun> MakeAnchorRun(const PDFTextRun& model, std::int32_t left, std::int32_t top,
                                          std::int32_t right, std::int32_t bottom, std::int32_t baseline,
                                          std::int32_t size, bool flowing);
bool DropEmptyRuns(PDFObjectDomain& domain);
void FitToLastLine(PDFObjectDomain& domain);
// The inner box of a domain's frame: its rectangle inset by the border's inner half,
// w - w/2 for a border of width w (none for Excel output or a frame without border).
TwipsRect GetInnerBox(const PDFObjectDomain& domain);
// Paddings of framed domains (recursive): their inner box to their text, at most 144
// twips left and right and 72 top and bottom.
void ComputeFramePadding(PDFObjectDomain& domain);
// The fill colour of a cell domain from the filled boxes painted under it (nothing when
// the domain already has one).
void DetectDomainFill(PDFObjectDomain& domain, const TwipsRect& cell);

}  // namespace layout
