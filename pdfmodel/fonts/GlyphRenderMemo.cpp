#include "pdfmodel/fonts/GlyphRenderMemo.h"

#include <algorithm>

void GlyphRenderMemo::Open(int count) {
    Close();
    m_count = static_cast<std::size_t>(std::max(count, 0));
}

void GlyphRenderMemo::Close() noexcept {
    m_count = 0;
    m_pictures = {};
    m_rendered = {};
    m_latest.reset();
}

const std::optional<fontprogram::GlyphBitmap>& GlyphRenderMemo::Render(fontprogram::FontFace& face, int glyph) {
    if (glyph < 0 || static_cast<std::size_t>(glyph) >= m_count) {
        m_latest = face.RenderMonochrome(glyph);
        return m_latest;
    }
    const auto index = static_cast<std::size_t>(glyph);
    if (m_rendered.empty()) {
        m_pictures.resize(m_count);
        m_rendered.assign(m_count, false);
    }
    if (!m_rendered[index]) {
        m_pictures[index] = face.RenderMonochrome(glyph);
        m_rendered[index] = true;
    }
    return m_pictures[index];
}
