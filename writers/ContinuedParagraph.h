#pragma once

// A paged text cuts its paragraphs at every column and page end; a book has neither, so a
// paragraph whose text goes on in the next column or on the next page is made whole
// again. Between its two halves the page often puts lines that belong to no paragraph of
// the flow: the running head and foot, a line of margin text turned on its side, the
// footnotes of the page. Those stay paragraphs of their own and follow the joined one.
//
// This file holds the decisions, made on what an e-book writer keeps of each paragraph
// it wrote (Trace, filled by ParagraphTracer); EPUB and MOBI decide alike, and each
// writer does the joining of its own markup.

#include "writers/MSWordRecords.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace continuedparagraph {

// Closed paragraphs a writer keeps for joining one that a break cut: enough to look back
// over a page's foot and footnotes and the next page's head.
inline constexpr std::size_t kTracedParagraphs = 12;

// What the writer keeps of a paragraph of the flow.
struct Trace {
    std::size_t start = 0;  // chunk index of the start tag
    std::size_t end = 0;    // chunk index just past the end tag (closed paragraphs)
    int page = 0;           // writing order of the page it began on
    int pageHeight = 0;     // twips
    // The box of its first line, twips from the page's top left.
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    // Text only, in the flow or a column's box: no table cell or picture in or around it.
    bool plain = true;
    int words = 0;
    bool tabGap = false;  // a blank widened like a tab: a row of a table or chart
    int largestSize = 0;         // half-points, of its visible characters
    MSWordCharFormat lastFormat;  // of its last visible character (hyperlink null)
    char16_t lastChar = 0;        // its last visible character
    char16_t lastButOneChar = 0;  // the character before that one, a blank included
};

// How the text of a paragraph goes on in the one before the break.
enum class Join {
    kNone,        // a paragraph of its own
    kBlank,       // a word of its own: one blank between
    kSoftHyphen,  // a word broken at a hyphen the line end made: the halves meet
    kHyphen,      // a compound broken after its own hyphen ("Soekarno-" "Hatta"): kept
};

// A line of the page's margin: in the band of its head or foot, or set on its side.
[[nodiscard]] bool InMargin(const Trace& paragraph) noexcept;
// Print smaller than the flow's size: a footnote, a figure's label.
[[nodiscard]] bool IsNote(const Trace& paragraph, int flowSize) noexcept;

// Whether `next`, whose first visible character is `first` in `format`, goes on with
// `before`, the last paragraph of the flow ahead of it, and how.
[[nodiscard]] Join Continues(const Trace& before, const Trace& next, char16_t first,
                             const MSWordCharFormat& format) noexcept;

// The paragraph before the break that `next` goes on with, looked for among `closed`
// (the last paragraphs the writer closed, oldest first) from the newest back, passing
// over the page's margin lines and notes. Each writer keeps its text as positions
// (Trace::start, Trace::end); `onlyFillerBetween(end, start)` says whether what stands
// from the end of one paragraph to the start of what follows it is nothing but filler
// (an empty spacer, a page's mark), so a join there loses nothing.
struct CutParagraph {
    std::size_t index;  // into `closed`
    Join join;
};
using FillerTest = std::function<bool(std::size_t end, std::size_t start)>;
[[nodiscard]] std::optional<CutParagraph> FindCutParagraph(std::span<const Trace> closed, const Trace& next,
                                                           char16_t first, const MSWordCharFormat& format,
                                                           const FillerTest& onlyFillerBetween);

// Takes the paragraph at `closedIndex` and those closed after it (the lines passed over)
// out of `closed`; the passed-over ones go to `held`, their positions counted from the end
// of the cut paragraph, to be written again after the joined one.
void HoldPassedOver(std::vector<Trace>& closed, std::size_t closedIndex, std::vector<Trace>& held);

}  // namespace continuedparagraph
