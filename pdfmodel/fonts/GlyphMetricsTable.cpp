/*
 * Sizes the list of block slots up front and allocates a block on its first write, so Assign must
 * precede Set.
 */
#include "pdfmodel/fonts/GlyphMetricsTable.h"

void GlyphMetricsTable::Assign(std::size_t count) {
    Clear();
    m_size = count;
    // Rounds up so a partial last block has a slot: 65 glyphs give 2.
    m_blocks.resize((count + kBlockMask) >> kBlockBits);
}

void GlyphMetricsTable::Clear() noexcept {
    m_size = 0;
    m_blocks.clear();
    m_blocks.shrink_to_fit();
}

void GlyphMetricsTable::Set(std::size_t glyph, double advance, const GlyphBox& box) {
    if (glyph >= m_size) return;
    std::unique_ptr<Block>& block = m_blocks[glyph >> kBlockBits];
    if (!block) block = std::make_unique<Block>();
    block->advances[glyph & kBlockMask] = advance;
    block->boxes[glyph & kBlockMask] = box;
}
