#pragma once

// A font program's metrics per glyph: the advance (in em) and the box (1/1000 em). An
// installed face reads at load only the glyphs common text reaches, a few hundred of its
// thousands, and the faces stay loaded for the life of the process; so glyphs are kept
// in blocks of 64 allocated when a glyph in them is first set, and a glyph never set
// costs nothing but its block's slot. A glyph not set reads as zero advance and an
// empty box, as a glyph whose metrics FreeType could not give.

#include "pdfmodel/fonts/GlyphBox.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class GlyphMetricsTable {
public:
    // Glyphs per block: glyph g is in block g / kGlyphsPerBlock.
    static constexpr std::size_t kGlyphsPerBlock = 64;

    // count glyphs, none set.
    void Assign(std::size_t count);
    void Clear() noexcept;
    void Set(std::size_t glyph, double advance, const GlyphBox& box);

    [[nodiscard]] double Advance(std::size_t glyph) const noexcept {
        const Block* block = BlockOf(glyph);
        return block != nullptr ? block->advances[glyph & kBlockMask] : 0.0;
    }
    [[nodiscard]] GlyphBox Box(std::size_t glyph) const noexcept {
        const Block* block = BlockOf(glyph);
        return block != nullptr ? block->boxes[glyph & kBlockMask] : GlyphBox{};
    }
    [[nodiscard]] std::size_t Size() const noexcept { return m_size; }
    [[nodiscard]] bool Empty() const noexcept { return m_size == 0; }

private:
    static constexpr unsigned kBlockBits = 6;
    static constexpr std::size_t kBlockSize = std::size_t(1) << kBlockBits;
    static_assert(kBlockSize == kGlyphsPerBlock);
    static constexpr std::size_t kBlockMask = kBlockSize - 1;
    struct Block {
        double advances[kBlockSize] = {};
        GlyphBox boxes[kBlockSize] = {};
    };

    [[nodiscard]] const Block* BlockOf(std::size_t glyph) const noexcept {
        return glyph < m_size ? m_blocks[glyph >> kBlockBits].get() : nullptr;
    }

    std::size_t m_size = 0;
    std::vector<std::unique_ptr<Block>> m_blocks;  // null: no glyph of the block set
};
