#include "writers/ContinuedParagraph.h"

#include "foundation/LetterCase.h"

#include <utility>

namespace continuedparagraph {

namespace {

using lettercase::IsLetter;
using lettercase::IsLowerCaseLetter;

// The page's head and foot: lines whose box lies within this share of the page's
// height from its top or bottom edge (running heads, page numbers, print marks).
constexpr int kMarginBandPercent = 7;
// Print at most this share of the flow's size is a note's, not the flow's.
constexpr int kNoteSizePercent = 90;
// A line at least this many times taller than wide was set on its side.
constexpr int kTurnedRatio = 2;
// Fewer words before the break are a label, a table's cell or a glyph chart's row, whose
// lines stand apart however they end.
constexpr int kMinWords = 6;
// Every line of a paragraph but its last fills the column, so the text that goes on
// after a break, when it runs over more than one line, is about as wide as the paragraph
// it continues: one narrower than this share of it is a piece of a line the layout set
// apart (a line's broken-off end, a label), which no paragraph goes on in.
constexpr int kMinContinuedWidthPercent = 50;
// A frame higher than this share of its print's size holds more than one line.
constexpr int kOneLineHeightPercent = 180;
// A cut paragraph is looked for back over at most this many lines that stand apart from
// the flow (a page's foot and footnotes, the next page's head).
constexpr int kMaxLinesApart = 8;

bool IsSoftHyphen(char16_t c) noexcept { return c == u'\u00AD'; }
bool IsHyphen(char16_t c) noexcept { return c == u'-' || c == u'\u2010'; }

// The text before the break stops in the middle of a sentence: after a word, a number,
// a comma or a hyphen; never after a full stop, colon, bracket or quotation mark.
bool EndsOpen(const Trace& paragraph) noexcept
{
    const char16_t c = paragraph.lastChar;
    return IsLetter(c) || (c >= u'0' && c <= u'9') || c == u',' || IsHyphen(c) || IsSoftHyphen(c);
}

bool SameFlowFormat(const MSWordCharFormat& a, const MSWordCharFormat& b) noexcept
{
    return a.size == b.size && a.FaceName() == b.FaceName() && a.color == b.color && !b.fixedPitch &&
           !b.superscript &&
           !b.subscript && a.allCaps == b.allCaps && a.smallCaps == b.smallCaps;
}

// The second paragraph stands where the text goes on after a break: on a later page,
// or higher up and further right on the same page (the next column).
bool BreakBetween(const Trace& before, const Trace& next) noexcept
{
    if (next.page != before.page)
        return next.page > before.page;
    return next.top < before.top && next.left > before.left;
}

// `next`, whose first print is `size` half-points, has the width of a paragraph's text
// where it goes on from `before`.
bool WideAsFlow(const Trace& before, const Trace& next, int size) noexcept
{
    const int twips = size * 10;  // half-points to twips
    const bool severalLines = size > 0 && (next.bottom - next.top) * 100 > kOneLineHeightPercent * twips;
    return !severalLines ||
           (next.right - next.left) * 100 >= kMinContinuedWidthPercent * (before.right - before.left);
}

}  // namespace

bool InMargin(const Trace& paragraph) noexcept
{
    if (!paragraph.plain)
        return false;
    const int width = paragraph.right - paragraph.left;
    const int height = paragraph.bottom - paragraph.top;
    if (width > 0 && height > kTurnedRatio * width)
        return true;
    const int band = paragraph.pageHeight * kMarginBandPercent / 100;
    return paragraph.pageHeight > 0 && (paragraph.bottom <= band || paragraph.top >= paragraph.pageHeight - band);
}

bool IsNote(const Trace& paragraph, int flowSize) noexcept
{
    return paragraph.plain && flowSize > 0 && paragraph.largestSize > 0 &&
           paragraph.largestSize * 100 <= flowSize * kNoteSizePercent;
}

Join Continues(const Trace& before, const Trace& next, char16_t first, const MSWordCharFormat& format) noexcept
{
    if (!before.plain || !next.plain || before.words < kMinWords || before.tabGap || !EndsOpen(before) ||
        !BreakBetween(before, next) || !SameFlowFormat(before.lastFormat, format) ||
        !WideAsFlow(before, next, format.size))
        return Join::kNone;
    if (IsHyphen(before.lastChar) || IsSoftHyphen(before.lastChar)) {
        // A dash standing alone ("word -") is no broken word.
        if (!IsLetter(before.lastButOneChar) || !IsLetter(first))
            return Join::kNone;
        return IsLowerCaseLetter(first) ? Join::kSoftHyphen : Join::kHyphen;
    }
    return IsLowerCaseLetter(first) ? Join::kBlank : Join::kNone;
}

std::optional<CutParagraph> FindCutParagraph(std::span<const Trace> closed, const Trace& next, char16_t first,
                                             const MSWordCharFormat& format, const FillerTest& onlyFillerBetween)
{
    const int flowSize = format.size == MSWordCharFormat::kSizeNotSet ? 0 : format.size;
    std::size_t following = next.start;  // the start of what follows the paragraph looked at
    int apart = 0;
    for (std::size_t i = closed.size(); i-- > 0;) {
        const Trace& before = closed[i];
        if (before.end > following || !onlyFillerBetween(before.end, following))
            return std::nullopt;
        // A page's head or foot, even one ending in a page number, is never the text that
        // goes on.
        const bool margin = InMargin(before);
        if (!margin) {
            const Join join = Continues(before, next, first, format);
            if (join != Join::kNone)
                return CutParagraph{i, join};
        }
        if (++apart > kMaxLinesApart || !(margin || IsNote(before, flowSize)))
            return std::nullopt;
        following = before.start;
    }
    return std::nullopt;
}

void HoldPassedOver(std::vector<Trace>& closed, std::size_t closedIndex, std::vector<Trace>& held)
{
    const std::size_t cutEnd = closed[closedIndex].end;
    for (std::size_t i = closedIndex + 1; i < closed.size(); ++i) {
        Trace trace = std::move(closed[i]);
        trace.start -= cutEnd;
        trace.end -= cutEnd;
        held.push_back(std::move(trace));
    }
    closed.resize(closedIndex);
}

}  // namespace continuedparagraph
