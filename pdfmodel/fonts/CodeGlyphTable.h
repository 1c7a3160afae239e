#pragma once

// A font program's code-to-glyph table: one glyph (or -2, none) per code below a size
// that may reach U+10FFFF. Codes are kept in blocks of 256 allocated on first use, so a
// font whose cmap reaches a few high code points costs a few blocks rather than a
// table of every code up to the highest. Glyph numbers of real programs fit 16 bits, so
// blocks hold 16-bit values (glyph + 2) until a value outside that range is set; the
// table then holds 32-bit values from there on.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CodeGlyphTable {
public:
    static constexpr int kNone = -2;

    // size codes, all kNone.
    void Assign(std::size_t size);
    void Clear() noexcept;
    void Set(std::size_t code, int glyph);

    [[nodiscard]] int Get(std::size_t code) const noexcept {
        if (code >= m_size) return kNone;
        const std::uint32_t block = m_blockOf[code >> kBlockBits];
        if (block == kNoBlock) return kNone;
        if (m_wide) return m_wideBlocks[block][code & kBlockMask];
        return static_cast<int>(m_blocks[block][code & kBlockMask]) + kNone;
    }
    [[nodiscard]] std::size_t Size() const noexcept { return m_size; }
    [[nodiscard]] bool Empty() const noexcept { return m_size == 0; }
    // The lowest code of glyph; kNone when none has it.
    [[nodiscard]] int FirstCodeOf(int glyph) const noexcept;

private:
    static constexpr unsigned kBlockBits = 8;
    static constexpr std::size_t kBlockSize = std::size_t(1) << kBlockBits;
    static constexpr std::size_t kBlockMask = kBlockSize - 1;
    static constexpr std::uint32_t kNoBlock = UINT32_MAX;
    using Block = std::unique_ptr<std::uint16_t[]>;  // glyph - kNone
    using WideBlock = std::unique_ptr<int[]>;

    static bool FitsNarrow(int glyph) noexcept { return glyph >= kNone && glyph <= UINT16_MAX + kNone; }
    // Moves every block to 32-bit values.
    void Widen();

    std::size_t m_size = 0;
    std::vector<std::uint32_t> m_blockOf;  // per block of codes: index in the blocks or kNoBlock
    std::vector<Block> m_blocks;           // while every value fits 16 bits
    std::vector<WideBlock> m_wideBlocks;   // after that (then m_blocks is empty)
    bool m_wide = false;
};
