#pragma once

// Reading a Type 3 font's image-mask glyphs in context. A glyph read alone loses what its
// neighbours tell a reader: its size against the letters beside it (к or К), and the
// word it belongs to (і or 1, з or 3). So the lines the font sets on the document's pages
// are drawn from the glyphs' own masks, each line is read as a line, and where the
// characters read line up one to one with the glyphs drawn, each reading is a vote for
// that glyph's character; the votes of all lines decide.

#include "pdfmodel/fonts/GlyphRecognitionBridge.h"
#include "platform/pdfl/ASFixed.h"
#include "platform/pdfl/PDPage.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// One image-mask glyph: its rows (unpadded, top-down, 1 = ink) and where the mask lies in
// glyph space (16.16).
struct Type3GlyphMask {
    std::vector<uint8_t> bits;
    int32_t width = 0;
    int32_t height = 0;
    pdfl::ASFixedRect box{};  // left, top = least y, right, bottom = greatest y
};

// Bounds of the work for one font. The work is counted, not timed, so that a font reads
// the same lines however loaded the machine is.
struct Type3LineLimits {
    int maxLines = 48;        // lines read per font
    int maxPages = 12;        // pages searched for them, from the font's first page on
    // Pixels of line pictures handed to the recogniser per font: its time grows with
    // them. A 300-dpi bitmap font's 48 lines of body text take about 5.5 million; the
    // reading stops before the line that would pass the bound.
    int64_t maxPixels = 12'000'000;
    // A last resort against a recogniser that hangs, far beyond what the pixel bound
    // costs on a loaded machine (a few seconds to twenty); the result then depends on
    // timing, which the pixel bound otherwise rules out.
    double maxSeconds = 300.0;
};

struct Type3LineReadings {
    // The character the lines voted for, per code (0: no vote).
    std::array<char16_t, 256> characters{};
    int linesRead = 0;
    int linesAligned = 0;
    int64_t pixelsRead = 0;  // pixels of the lines handed to the recogniser
    bool cut = false;        // a bound left a line found unread
};

// Reads the lines set in the font (fontObjectId: the font dictionary's object number)
// on `page` and the pages after it.
Type3LineReadings ReadType3GlyphsInLines(const pdfl::PDPage& page, int32_t fontObjectId,
                                         const pdfl::ASFixedMatrix& fontMatrix,
                                         const std::array<std::optional<Type3GlyphMask>, 256>& masks,
                                         GlyphRecognitionBridge& recognizer, const Type3LineLimits& limits = {});

// The one-to-one alignment of a line's reading with its glyphs: for each glyph (its left
// and right edge in pixels) the index of the one symbol that lies on it and on no other
// glyph, or -1. Exposed for tests.
std::vector<int> AlignSymbolsToGlyphs(const std::vector<std::pair<int32_t, int32_t>>& glyphs,
                                      const std::vector<LineSymbol>& symbols);

// The character a line's reading votes for at symbol `index`: the symbol's own, except a
// digit set inside a word of letters (a letter on one side within `wordGap` pixels, no
// digit beside it), which votes for the letter it is drawn like in the script of its
// neighbours: a Russian reading of "повністю" gives "повн1стю", and the glyph is і.
// Exposed for tests.
char16_t CharacterInItsWord(const std::vector<LineSymbol>& symbols, std::size_t index, int32_t wordGap);
