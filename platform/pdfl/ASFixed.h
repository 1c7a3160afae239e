#pragma once

// 16.16 fixed-point numbers and matrices as the PDF library hands them out.
//
// Rounding rule (one for every operation here): the exact result is rounded to the
// nearest 16.16 value, halves away from zero, then clamped to
// [kASFixedNegativeInfinity, kASFixedPositiveInfinity]. NaN converts to 0.

#include <cstdint>
#include <string_view>

namespace pdfl {

using ASFixed = int32_t;
using ASInt32 = int32_t;

inline constexpr ASFixed kASFixedOne = 0x10000;
inline constexpr ASFixed kASFixedHalf = 0x8000;
inline constexpr ASFixed kASFixedZero = 0;
inline constexpr ASFixed kASFixedPositiveInfinity = INT32_MAX;
inline constexpr ASFixed kASFixedNegativeInfinity = INT32_MIN;

struct ASFixedPoint {
    ASFixed h = 0;
    ASFixed v = 0;
    friend bool operator==(const ASFixedPoint&, const ASFixedPoint&) = default;
};

// A rectangle in the library's field order. Rectangles read from a document are
// normalised (left <= right, bottom <= top).
struct ASFixedRect {
    ASFixed left = 0;
    ASFixed top = 0;
    ASFixed right = 0;
    ASFixed bottom = 0;
    friend bool operator==(const ASFixedRect&, const ASFixedRect&) = default;
};

// [a b c d h v]: x' = a*x + c*y + h, y' = b*x + d*y + v (PDF's row-vector convention).
struct ASFixedMatrix {
    ASFixed a = kASFixedOne;
    ASFixed b = 0;
    ASFixed c = 0;
    ASFixed d = kASFixedOne;
    ASFixed h = 0;
    ASFixed v = 0;
    friend bool operator==(const ASFixedMatrix&, const ASFixedMatrix&) = default;
};

inline constexpr ASFixedMatrix kASFixedIdentity{};

constexpr ASFixed ASInt32ToFixed(int32_t i) noexcept
{
    if (i > 32767) return kASFixedPositiveInfinity;
    if (i < -32768) return kASFixedNegativeInfinity;
    return static_cast<ASFixed>(static_cast<uint32_t>(i) << 16);
}
constexpr double ASFixedToFloat(ASFixed f) noexcept { return f / 65536.0; }
ASFixed ASFloatToFixed(double d) noexcept;
// Truncates toward zero.
constexpr int32_t ASFixedTruncToInt32(ASFixed f) noexcept { return f / kASFixedOne; }
// Rounds halves away from zero.
int32_t ASFixedRoundToInt32(ASFixed f) noexcept;

ASFixed ASFixedMul(ASFixed a, ASFixed b) noexcept;
// Division by zero gives the infinity of a's sign (0 for 0/0).
ASFixed ASFixedDiv(ASFixed a, ASFixed b) noexcept;

// Reads a decimal number ("-12.5", "+.25", "3") as 16.16; anything after the number is
// ignored, text without a number gives 0.
ASFixed ASCStringToFixed(std::string_view text) noexcept;

// result = m2 applied first, then m1 (m2 x m1 in PDF notation): "m2 concatenated onto m1".
ASFixedMatrix ASFixedMatrixConcat(const ASFixedMatrix& m1, const ASFixedMatrix& m2) noexcept;
void ASFixedMatrixConcat(ASFixedMatrix* result, const ASFixedMatrix* m1,
                         const ASFixedMatrix* m2) noexcept;  // result may alias m1 or m2

namespace detail {

// One coordinate of a transformed point, a * b + c * d + offset, rounded as above, in
// 64-bit arithmetic: each product of two 32-bit values fits, only their sum can overflow,
// at the extremes. False when it does; the caller then takes the 128-bit route, which
// gives the same value whenever this one gives any. Inline: the page transform calls it
// for every corner of every text run.
inline bool TransformedCoordinate(ASFixed a, ASFixed b, ASFixed c, ASFixed d, ASFixed offset, ASFixed* out) noexcept
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(std::int64_t{a} * b, std::int64_t{c} * d, &sum) ||
        __builtin_add_overflow(sum, std::int64_t{offset} * 0x10000, &sum) ||
        __builtin_add_overflow(sum, sum >= 0 ? 0x8000 : -0x8000, &sum)) {
        return false;
    }
    const std::int64_t v = sum / 0x10000;  // the bias above makes halves round away from zero
    *out = v > kASFixedPositiveInfinity   ? kASFixedPositiveInfinity
           : v < kASFixedNegativeInfinity ? kASFixedNegativeInfinity
                                          : static_cast<ASFixed>(v);
    return true;
}

// The transform in 128-bit arithmetic, for the sums the 64-bit route cannot hold.
ASFixedPoint ASFixedMatrixTransformWide(const ASFixedMatrix& m, const ASFixedPoint& p) noexcept;

}  // namespace detail

inline ASFixedPoint ASFixedMatrixTransform(const ASFixedMatrix& m, const ASFixedPoint& p) noexcept
{
    ASFixedPoint out;
    if (detail::TransformedCoordinate(p.h, m.a, p.v, m.c, m.h, &out.h) &&
        detail::TransformedCoordinate(p.h, m.b, p.v, m.d, m.v, &out.v)) {
        return out;
    }
    return detail::ASFixedMatrixTransformWide(m, p);
}
void ASFixedMatrixTransform(ASFixedPoint* out, const ASFixedMatrix* m,
                            const ASFixedPoint* p) noexcept;  // out may alias p

// The smallest normalised rectangle holding the four transformed corners of r.
ASFixedRect ASFixedMatrixTransformRect(const ASFixedMatrix& m, const ASFixedRect& r) noexcept;
void ASFixedMatrixTransformRect(ASFixedRect* out, const ASFixedMatrix* m,
                                const ASFixedRect* r) noexcept;  // out may alias r

// False when m is singular; out is then left unchanged.
bool ASFixedMatrixInvert(ASFixedMatrix* out, const ASFixedMatrix* m) noexcept;

}  // namespace pdfl
