#pragma once

// A font program's glyph names: one name or none per glyph. Installed files name a few
// thousand glyphs each and several stay loaded for the whole process, so the names are
// packed end to end in shared blocks and each glyph holds only where its name starts
// (4 bytes a glyph instead of an optional string's 40 and a heap block for long names).
// A name never moves once set: the pointers handed out stay valid until the table is
// assigned again, cleared or destroyed. Setting a glyph's name again keeps the old bytes
// in their block (names are set while a program loads, rarely twice).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

class GlyphNameTable {
public:
    GlyphNameTable() = default;
    GlyphNameTable(GlyphNameTable&& other) noexcept { *this = std::move(other); }
    GlyphNameTable& operator=(GlyphNameTable&& other) noexcept;
    GlyphNameTable(const GlyphNameTable&) = delete;
    GlyphNameTable& operator=(const GlyphNameTable&) = delete;

    // count glyphs, none named; earlier names are dropped.
    void Assign(std::size_t count);
    void Clear() noexcept;
    // Names glyph (below size()); an empty name is a name.
    void Set(std::size_t glyph, std::string_view name);

    [[nodiscard]] bool Empty() const noexcept { return m_names.empty(); }
    [[nodiscard]] std::size_t Size() const noexcept { return m_names.size(); }
    [[nodiscard]] bool Has(std::size_t glyph) const noexcept { return m_names[glyph] != kUnnamed; }
    // The glyph's name, NUL-terminated; null when it has none.
    [[nodiscard]] const char* Get(std::size_t glyph) const noexcept {
        const std::uint32_t place = m_names[glyph];
        return place == kUnnamed ? nullptr : m_blocks[place >> kOffsetBits].get() + (place & kOffsetMask);
    }
    // The glyph's name; only for a glyph that has one.
    [[nodiscard]] std::string_view View(std::size_t glyph) const noexcept { return Get(glyph); }

private:
    // A name's place: its block's index above kOffsetBits, its start in the block below.
    // A name longer than a block gets a block of its own and starts at 0.
    static constexpr unsigned kOffsetBits = 12;
    static constexpr std::size_t kBlockBytes = std::size_t(1) << kOffsetBits;
    static constexpr std::uint32_t kOffsetMask = kBlockBytes - 1;
    static constexpr std::uint32_t kUnnamed = UINT32_MAX;

    std::vector<std::uint32_t> m_names;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    char* m_free = nullptr;  // the unused end of the last block
    std::size_t m_room = 0;
};
