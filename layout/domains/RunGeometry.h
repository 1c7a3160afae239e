#pragma once

// A text run's position seen along its own writing direction, as the chaining passes use
// it: along is the origin coordinate in reading direction, across the other one (the
// baseline for horizontal text), len the advance of the glyph box, gap the extra spacing.

#include "pdfmodel/fonts/PDFFont.h"
#include "pdfmodel/objects/PDFTextRun.h"

#include <algorithm>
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

// The width of a word space for the run: its font's blank, or a quarter of the size when
// the font has none worth the name (a subset font that lost its blank). A typewriter font
// without a blank spaces its words one cell wide, which may be narrower than the blank
// of the face standing in for it.
inline std::int32_t WordSpace(const PDFTextRun& r)
{
    std::int32_t space = r.spaceWidth;
    if (r.font != nullptr && r.font->GetCellBlankWidth() > 0) {
        space = std::min(space, r.font->GetCellBlankWidth() * r.size / 1000);
    }
    return space > r.size / 10 && space > 0 ? space : r.size / 4;
}

// The free space between two runs of a line from which on they are two words: half a
// word space, and never more than three tenths of the size, so that a font whose blank is
// drawn wide cannot glue the words of justified text together. Where the font changes
// between two words (a roman word before a typewriter one) the space between them is set
// in one of the two, most often the narrower: half the narrower blank decides.
inline std::int32_t WordGap(const PDFTextRun& a, const PDFTextRun& b)
{
    const std::int32_t space = std::min(WordSpace(a), WordSpace(b));
    return std::min(space, std::max(a.size, b.size) * 6 / 10) / 2;
}

// Pair comparisons a chaining pass may make before it gives up on a page: a page with
// hundreds of thousands of runs piled on one spot would otherwise take hours. Real pages
// stay far below it.
inline constexpr std::int64_t kMaxPairChecks = 50'000'000;

}  // namespace layout
