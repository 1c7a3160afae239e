#include "pdfmodel/fonts/CodeGlyphTable.h"

#include <algorithm>

void CodeGlyphTable::Assign(std::size_t size) {
    Clear();
    m_size = size;
    m_blockOf.assign((size + kBlockMask) >> kBlockBits, kNoBlock);
}

void CodeGlyphTable::Clear() noexcept {
    m_size = 0;
    m_blockOf.clear();
    m_blockOf.shrink_to_fit();
    m_blocks.clear();
    m_blocks.shrink_to_fit();
}

void CodeGlyphTable::Set(std::size_t code, int glyph) {
    if (code >= m_size) return;
    std::uint32_t& block = m_blockOf[code >> kBlockBits];
    if (block == kNoBlock) {
        if (glyph == kNone) return;
        Block fresh(new int[kBlockSize]);
        std::fill_n(fresh.get(), kBlockSize, kNone);
        block = static_cast<std::uint32_t>(m_blocks.size());
        m_blocks.push_back(std::move(fresh));
    }
    m_blocks[block][code & kBlockMask] = glyph;
}

int CodeGlyphTable::FirstCodeOf(int glyph) const noexcept {
    for (std::size_t b = 0; b < m_blockOf.size(); ++b) {
        const std::size_t first = b << kBlockBits;
        const std::size_t count = std::min(kBlockSize, m_size - first);
        if (m_blockOf[b] == kNoBlock) {
            if (glyph == kNone) return static_cast<int>(first);
            continue;
        }
        const int* values = m_blocks[m_blockOf[b]].get();
        for (std::size_t i = 0; i < count; ++i)
            if (values[i] == glyph) return static_cast<int>(first + i);
    }
    return kNone;
}
