#pragma once

// Which glyphs of a TrueType program have no outline, told from its tables without loading
// them; private to the stand-in's sources.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

namespace fontprogram {

// A subset embedded in a document keeps every glyph at its number and empties the ones it
// does not use: a glyph whose two 'loca' offsets are equal takes no bytes of 'glyf', and
// FreeType loads it as an outline of no points whose advance comes from its 'hmtx' metrics
// and the size alone. Loading each of thousands of them costs more than drawing the few that
// have ink, so their advances are kept here per metrics and size, each taken once from
// FreeType itself.
class EmptyTrueTypeGlyphs {
public:
    // Reads the tables of `face`; a face that is not a plain TrueType program (no 'glyf',
    // variations, bitmap strikes, tables too short for its glyph count) answers no glyph as empty.
    explicit EmptyTrueTypeGlyphs(FT_Face face);

    // The advance (26.6 pixels, as FT_Load_Glyph gives it with `loadFlags` at the face's
    // size) of `glyph` when it is known to have no outline; nullopt when it may have one or
    // FreeType could not load it.
    std::optional<long> AdvanceIfEmpty(FT_Face face, int glyph, FT_Int32 loadFlags);

private:
    bool IsEmpty(int glyph) const;
    std::pair<int, int> Metrics(int glyph) const;  // advance width and left side bearing, font units

    std::vector<std::uint32_t> m_offsets;  // 'loca' as byte offsets, one past the last glyph; empty when unusable
    std::vector<std::uint8_t> m_hmtx;
    int m_longMetrics = 0;
    // Advance by (advance width, left side bearing, horizontal scale, load flags).
    std::map<std::tuple<int, int, FT_Fixed, FT_Int32>, long> m_advances;
};

}  // namespace fontprogram
