#pragma once

// Word's sixteen indexed text colours (ico), for readers that know no RGB colours.

#include <cstdint>

// The index (1-16) of the first table colour equal to color (0x00BBGGRR; exact set
// true), else of the first within 64 in each of red, green and blue (exact false),
// else 0. A colour of -1 (none) has no index.
[[nodiscard]] int GetWordColorIndex(std::int32_t color, bool* exact = nullptr) noexcept;
