#pragma once

// The unit conversions of the page model. Every conversion between 16.16 PDF points,
// twips and EMU goes through one of these, and each decides its rounding here:
// results truncate toward zero unless a function says otherwise. Values outside the
// int32 range saturate instead of overflowing.
//
//   16.16 fixed: 0x10000 = 1 point     twips: 20 per point     EMU: 12700 per point, 635 per twip

#include "pdfmodel/objects/Twips.h"

#include <cstdint>

namespace units {

inline constexpr double kFixedOne = 65536.0;
inline constexpr std::int32_t kTwipsPerPoint = 20;
inline constexpr std::int32_t kEmuPerPoint = 12700;
inline constexpr std::int32_t kEmuPerTwip = 635;

// Truncates toward zero into int32, saturating at the ends of the range (NaN gives 0).
constexpr std::int32_t TruncateToInt(double v)
{
    if (!(v == v)) {
        return 0;
    }
    if (v >= 2147483647.0) {
        return INT32_MAX;
    }
    if (v <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<std::int32_t>(v);
}

// Rounds half up (toward +infinity at .5), saturating like TruncateToInt.
constexpr std::int32_t RoundHalfUp(double v)
{
    const double shifted = v + 0.5;
    const std::int32_t t = TruncateToInt(shifted);
    // Truncation moved negative non-integers up; step down to the floor.
    return (static_cast<double>(t) > shifted && t != INT32_MIN) ? t - 1 : t;
}

// Rounds to the nearest integer, halves away from zero.
constexpr std::int32_t RoundNearest(double v)
{
    return TruncateToInt(v < 0 ? v - 0.5 : v + 0.5);
}

}  // namespace units

// 16.16 value to a double number of points.
constexpr double FixedToDouble(std::int32_t v) { return static_cast<double>(v) / units::kFixedOne; }

// Points to 16.16, truncated toward zero.
constexpr std::int32_t DoubleToFixed(double points) { return units::TruncateToInt(points * units::kFixedOne); }

// 16.16 points times a page scale to twips: v / 65536 x scale x 20, truncated.
constexpr Twips FixedToTwips(std::int32_t v, double scale)
{
    // At scale 1 the product is exact in a double (v / 65536 has at most 31 significant
    // bits, times 20 at most 34) and lies far inside int32, so its truncation is the
    // integer quotient, reached without the round trip through double.
    if (scale == 1.0) {
        return Twips(static_cast<std::int32_t>(std::int64_t{v} * units::kTwipsPerPoint / 65536));
    }
    return Twips(units::TruncateToInt(static_cast<double>(v) / units::kFixedOne * scale * 20.0));
}

// Both coordinates of a 16.16 point through FixedToTwips.
constexpr TwipsPoint FixedPointToTwips(std::int32_t x, std::int32_t y, double scale)
{
    return {FixedToTwips(x, scale).value, FixedToTwips(y, scale).value};
}

// Points to twips, truncated.
constexpr Twips PointsToTwips(double points) { return Twips(units::TruncateToInt(points * 20.0)); }

// Twips to points.
constexpr double TwipsToPoints(Twips t) { return static_cast<double>(t.value) / 20.0; }

// A 16.16 length to EMU: v x 12700 / 65536, evaluated as v x 0.152587890625 x 1.27 and
// truncated (the product order matters for the last digit).
constexpr std::int32_t FixedToEmu(std::int32_t v)
{
    return units::TruncateToInt(static_cast<double>(v) * 0.152587890625 * 1.27);
}

// An EMU length back to 16.16 points: x 65536 / 12700, truncated.
constexpr std::int32_t EmuToFixed(std::int32_t emu)
{
    return units::TruncateToInt(static_cast<double>(emu) * units::kFixedOne / units::kEmuPerPoint);
}

// An EMU length to twips: / 635, truncated.
constexpr Twips EmuToTwips(std::int32_t emu) { return Twips(emu / units::kEmuPerTwip); }

// Twips to EMU (exact).
constexpr std::int32_t TwipsToEmu(Twips t) { return t.value * units::kEmuPerTwip; }

// A twips coordinate held as a double back to 16.16 points: x 0.05 x 65536, truncated.
constexpr std::int32_t TwipsToFixed(double twips)
{
    return units::TruncateToInt(twips * 0.05 * units::kFixedOne);
}

// A 16.16 coordinate to a double number of twips (x 20 / 65536), not rounded.
constexpr double FixedToTwipsExact(std::int32_t v) { return static_cast<double>(v) * 20.0 / units::kFixedOne; }
