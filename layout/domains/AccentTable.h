#pragma once

// The pairs of a separately drawn accent glyph and the letter under it that become one
// precomposed character, sorted by accent then letter.

#include <array>
#include <cstddef>

namespace layout {

struct AccentRow {
    char16_t accent;
    char16_t letter;
    char16_t composed;
};

inline constexpr std::size_t kAccentRowCount = 384;
extern const std::array<AccentRow, kAccentRowCount> kAccentTable;

}  // namespace layout
