/*
 * Keeps one glyph per code in blocks that are made only when a real glyph is set in them. Assign
 * sizes the table and must come before Set, which ignores codes past that size; FirstCodeOf
 * searches the other way, from glyph to code. m_blockOf leads from a code to its block, by an
 * index that holds for narrow and wide blocks alike.
 */
#include "pdfmodel/fonts/CodeGlyphTable.h"

#include <algorithm>

void CodeGlyphTable::Assign(std::size_t size) {
    Clear();
    m_size = size;
    // Rounded up, so a last partial block counts: 257 codes give (257 + 255) >> 8 = 2 blocks.
    m_blockOf.assign((size + kBlockMask) >> kBlockBits, kNoBlock);
}

void CodeGlyphTable::Clear() noexcept {
    m_size = 0;
    m_blockOf.clear();
    m_blockOf.shrink_to_fit();
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_wideBlocks.clear();
    m_wideBlocks.shrink_to_fit();
    m_wide = false;
}

void CodeGlyphTable::Widen() {
    std::vector<WideBlock> wide;
    wide.reserve(m_blocks.size());
    for (const Block& block : m_blocks) {
        WideBlock fresh(new int[kBlockSize]);
        // Blocks keep their order, so the indexes in m_blockOf stay right.
        for (std::size_t i = 0; i < kBlockSize; ++i) fresh[i] = static_cast<int>(block[i]) + kNone;
        wide.push_back(std::move(fresh));
    }
    m_wideBlocks = std::move(wide);
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_wide = true;
}

void CodeGlyphTable::Set(std::size_t code, int glyph) {
    if (code >= m_size) return;
    if (!m_wide && !FitsNarrow(glyph)) Widen();
    const bool wide = m_wide;
    std::uint32_t& block = m_blockOf[code >> kBlockBits];
    if (block == kNoBlock) {
        if (glyph == kNone) return;
        if (wide) {
            WideBlock fresh(new int[kBlockSize]);
            std::fill_n(fresh.get(), kBlockSize, kNone);
            block = static_cast<std::uint32_t>(m_wideBlocks.size());
            m_wideBlocks.push_back(std::move(fresh));
        } else {
            Block fresh(new std::uint16_t[kBlockSize]);
            std::fill_n(fresh.get(), kBlockSize, std::uint16_t{0});
            block = static_cast<std::uint32_t>(m_blocks.size());
            m_blocks.push_back(std::move(fresh));
        }
    }
    if (wide) m_wideBlocks[block][code & kBlockMask] = glyph;
    else m_blocks[block][code & kBlockMask] = static_cast<std::uint16_t>(glyph - kNone);
}

int CodeGlyphTable::FirstCodeOf(int glyph) const noexcept {
    for (std::size_t b = 0; b < m_blockOf.size(); ++b) {
        const std::size_t first = b << kBlockBits;
        // The last block may reach past m_size; its spare slots hold kNone and would answer a
        // search for kNone with a code outside the table.
        const std::size_t count = std::min(kBlockSize, m_size - first);
        if (m_blockOf[b] == kNoBlock) {
            if (glyph == kNone) return static_cast<int>(first);
            continue;
        }
        if (m_wide) {
            const int* values = m_wideBlocks[m_blockOf[b]].get();
            for (std::size_t i = 0; i < count; ++i)
                if (values[i] == glyph) return static_cast<int>(first + i);
        } else if (FitsNarrow(glyph)) {
            const std::uint16_t* values = m_blocks[m_blockOf[b]].get();
            // Without the range test above, 65534 would become 65536, wrap to 0 and match empty
            // slots.
            const auto stored = static_cast<std::uint16_t>(glyph - kNone);
            for (std::size_t i = 0; i < count; ++i)
                if (values[i] == stored) return static_cast<int>(first + i);
        }
    }
    return kNone;
}
