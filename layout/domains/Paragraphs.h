#pragma once

// Paragraphs: the flowing lines of a text column grouped into paragraphs with their
// alignment, edges, indents and spacing, each paragraph's lines joined into one chain.

#include "pdfmodel/objects/Twips.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class PDFObjectDomain;
class PDFTextRun;
class RunWidths;
struct FLOWING_LINE_DESC;

namespace layout {

// Alignment codes of a paragraph while it is being placed.
enum ParagraphAlignment : std::int32_t {
    kParaNone = 0,
    kParaLeft = 1,
    kParaCentred = 2,
    kParaRight = 3,
    kParaJustified = 4,
    kParaJustifiedCandidate = 5,  // justified when a neighbour is
};

struct tParagraph {
    FLOWING_LINE_DESC* const* lines = nullptr;
    int lineCount = 0;
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    std::int32_t alignment = kParaNone;
};

struct LineAlignment {
    bool left = false;
    bool centred = false;
    bool right = false;
};

// What the alignment test measures of a line's chain: its glyph and gap widths, and the
// width of its first word. Kept per chain head while the lines do not change, so that
// trying a paragraph one line longer does not measure its lines again.
struct LineMeasure {
    bool measured = false;
    std::int32_t gap = 0;
    std::int32_t scaled = 0;
    bool firstWordMeasured = false;
    std::int32_t firstWord = 0;
    std::int32_t tailBlank = 0;  // the blank a joined line would add after the chain's tail
};
using LineMeasureCache = std::unordered_map<const PDFTextRun*, LineMeasure>;

LineAlignment ClassifyLineAlignment(const FLOWING_LINE_DESC& line, const TwipsRect& box);
// With `reflowed` (a book's text, wrapped anew by its reader) a ragged line whose sentence
// goes on in the next line joins it even where the next line's first word would have fitted.
void DetectAlignment(tParagraph* p, const TwipsRect& area, bool keepBox, LineMeasureCache* cache = nullptr,
                     RunWidths* kept = nullptr, bool reflowed = false);
void FitJustifiedLines(const tParagraph& p, RunWidths* kept = nullptr);
struct LineLayoutMemo;
// With the memo of the line layout that ran just before, its widths and column verdicts
// are used rather than found again.
void BuildParagraphs(PDFObjectDomain& domain, const TwipsRect& area, bool useAreaEdges,
                     LineLayoutMemo* memo = nullptr);

}  // namespace layout
