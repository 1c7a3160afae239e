#pragma once

// What glyph recognition read of one face while its program loads: each glyph's picture
// at the recognition size and the glyph database's matches for it, per font key asked
// with. The passes over a program (font detection, then naming) read the same glyphs
// again; FreeType draws a glyph the same way every time at one size, and the database
// matches a picture the same way for the same font key, so a remembered reading is the
// one a second look would give. What is kept stays under kMaxBytes; past that, glyphs
// are simply read again.
//
// A memo may start from another reading's finished memo of the same face (the page
// workers each load the document's fonts, see SharedGlyphReadings): what that one kept
// is read from it, and only the rest is drawn, matched and kept here.

#include "platform/fontprogram/FontFace.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// One match of the glyph database, in the order the database gives them.
struct DatabaseMatch {
    std::string name;
    int fontKey = -1;
    int code = -1;
    int score = 0;
};

class GlyphRenderMemo {
public:
    static constexpr std::size_t kMaxBytes = 512u << 10;

    // Glyphs below glyphCount are remembered, in at most maxBytes (besides what `base`
    // holds: a finished memo of the same face, read but never changed).
    explicit GlyphRenderMemo(int glyphCount, std::size_t maxBytes = kMaxBytes,
                             std::shared_ptr<const GlyphRenderMemo> base = nullptr);

    // The glyph's picture drawn by face.RenderMonochrome, remembered or drawn now into
    // scratch; null when FreeType cannot draw it.
    const fontprogram::GlyphBitmap* Render(fontprogram::FontFace& face, int glyph,
                                           std::optional<fontprogram::GlyphBitmap>& scratch);
    // The database's matches of a glyph drawn by Render for a font key; null when not kept.
    const std::vector<DatabaseMatch>* Matches(int glyph, int fontKey) const;
    // Keeps the matches (taking them) and returns them; null, leaving them, when over budget.
    const std::vector<DatabaseMatch>* Keep(int glyph, int fontKey, std::vector<DatabaseMatch>& matches);

    // What this memo kept itself, without its base's.
    std::size_t BytesKept() const { return m_bytes; }

private:
    struct Entry {
        // Empty: FreeType cannot draw the glyph, or the base holds its picture.
        std::optional<fontprogram::GlyphBitmap> bitmap;
        std::vector<std::pair<int, std::vector<DatabaseMatch>>> matches;  // by font key
    };
    const Entry* KeptEntry(int glyph) const;
    std::size_t m_glyphCount = 0;
    std::size_t m_maxBytes = kMaxBytes;
    std::shared_ptr<const GlyphRenderMemo> m_base;
    std::vector<std::unique_ptr<Entry>> m_entries;  // null: not drawn yet, or not kept
    std::size_t m_bytes = 0;
};
