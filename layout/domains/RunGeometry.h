#pragma once

// A text run's position seen along its own writing direction, as the chaining passes use
// it: along is the origin coordinate in reading direction, across the other one (the
// baseline for horizontal text), len the advance of the glyph box, gap the extra spacing.

#include "pdfmodel/objects/PDFTextRun.h"

#include <cstdint>

namespace layout {

inline std::int32_t Along(const PDFTextRun& r)
{
    return r.direction == kTextHorizontal ? r.originX : r.originY;
}

inline std::int32_t Across(const PDFTextRun& r)
{
    return r.direction == kTextHorizontal ? r.originY : r.originX;
}

inline std::int32_t Len(const PDFTextRun& r)
{
    return GetDistance(r.quad[0].x, r.quad[0].y, r.quad[1].x, r.quad[1].y);
}

inline std::int32_t Gap(const PDFTextRun& r)
{
    return r.extraSpacing;
}

inline bool IsScriptRun(const PDFTextRun& r)
{
    return r.superscript != 0 || r.subscript != 0;
}

// Pair comparisons a chaining pass may make before it gives up on a page: a page with
// hundreds of thousands of runs piled on one spot would otherwise take hours. Real pages
// stay far below it.
inline constexpr std::int64_t kMaxPairChecks = 50'000'000;

}  // namespace layout
