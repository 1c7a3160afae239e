#pragma once

// The glyph pictures recognition renders while a font program loads. Its passes over the
// glyphs (database-font detection, once or twice, then naming) render every glyph of the
// same face at the same size, and rendering is most of a pass's cost: while open, the memo
// renders each glyph once and hands the same picture to every later pass. Closed, it
// renders on every request (a later reading may use another face).

#include "platform/fontprogram/FontFace.h"

#include <cstddef>
#include <optional>
#include <vector>

class GlyphRenderMemo {
public:
    // Keeps the pictures of glyphs below count, all of one face at one size.
    void Open(int count);
    // Drops every picture and renders on each request again.
    void Close() noexcept;
    // The glyph's picture; nothing when the face cannot render it. Valid until the next
    // request or Close.
    const std::optional<fontprogram::GlyphBitmap>& Render(fontprogram::FontFace& face, int glyph);

private:
    std::size_t m_count = 0;  // 0: closed
    // By glyph, made on the first request (most loads render nothing).
    std::vector<std::optional<fontprogram::GlyphBitmap>> m_pictures;
    std::vector<bool> m_rendered;
    std::optional<fontprogram::GlyphBitmap> m_latest;  // a request the memo does not keep
};
