#pragma once

// ASFloatToFixed's conversion, inline: the content parser converts every glyph's position
// and advance, and the call costs about as much as the conversion. ASFloatToFixed is
// this function. Only platform/pdfl sources use it.

#include "platform/pdfl/ASFixed.h"

#include <cmath>
#include <cstdint>

namespace pdfl::detail {

inline ASFixed FloatToFixed(double d) noexcept
{
    const double x = d * 65536.0;
    if (std::isnan(x)) return 0;
    // Halves round away from zero, so these are the least values whose rounding reaches
    // the ends of the range.
    if (x >= 2147483646.5) return kASFixedPositiveInfinity;
    if (x <= -2147483647.5) return kASFixedNegativeInfinity;
    // Rounded by hand: the library's round() costs more than the rest of the conversion.
    // Inside the range x and its truncation differ by an exactly representable fraction.
    const std::int64_t whole = static_cast<std::int64_t>(x);
    const double fraction = x - static_cast<double>(whole);
    return static_cast<ASFixed>(whole + (fraction >= 0.5 ? 1 : 0) - (fraction <= -0.5 ? 1 : 0));
}

}  // namespace pdfl::detail
