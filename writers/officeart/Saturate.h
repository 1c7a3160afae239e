#pragma once

// Sums and differences of page coordinates for the Office formats, computed wide and
// clamped to 32 bits, so that absurd coordinates from a damaged page give absurd but
// defined positions instead of overflowing.

#include <algorithm>
#include <cstdint>
#include <limits>

[[nodiscard]] constexpr std::int32_t Saturate(std::int64_t value) noexcept
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}
