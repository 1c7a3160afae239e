/*
 * Implements 16.16 arithmetic, number parsing and matrix operations under one rounding rule.
 * Products are formed at double scale, 2^32, then brought back by a rounding division by 2^16 and
 * a clamp. Matrix work takes 64-bit arithmetic where the sums fit and falls back to 128 bits where
 * they do not, with equal results. Inversion is the exception: it runs in double and converts each
 * entry at the end.
 */
#include "platform/pdfl/ASFixed.h"

#include "platform/pdfl/internal/FloatToFixed.h"

#include <cmath>
#include <cstdint>

namespace pdfl {

namespace {

using Wide = __int128;

ASFixed Clamp(Wide v) noexcept
{
    if (v > kASFixedPositiveInfinity) return kASFixedPositiveInfinity;
    if (v < kASFixedNegativeInfinity) return kASFixedNegativeInfinity;
    return static_cast<ASFixed>(v);
}

// v / 2^16, halves away from zero. C++ division truncates toward zero, so biasing by half
// the divisor in v's direction rounds halves outward.
ASFixed RoundShift16(Wide v) noexcept
{
    return Clamp(v >= 0 ? (v + 0x8000) / 0x10000 : (v - 0x8000) / 0x10000);
}

Wide Dot(ASFixed a, ASFixed b, ASFixed c, ASFixed d) noexcept
{
    return Wide(a) * b + Wide(c) * d;
}

// As RoundShift16, for a value that fits in 64 bits with room for the bias (the product
// of two 16.16 values, for one): far fewer instructions than the 128-bit route.
ASFixed RoundShift16Narrow(std::int64_t v) noexcept
{
    const std::int64_t q = v >= 0 ? (v + 0x8000) / 0x10000 : (v - 0x8000) / 0x10000;
    return q > kASFixedPositiveInfinity ? kASFixedPositiveInfinity
           : q < kASFixedNegativeInfinity ? kASFixedNegativeInfinity
                                          : static_cast<ASFixed>(q);
}

// Every entry within [-2^30, 2^30), about +-16384 in 16.16.
bool BelowHalfRange(const ASFixedMatrix& m) noexcept
{
    // Adding 2^30 in unsigned arithmetic moves the allowed range onto [0, 2^31), so one comparison
    // tests both ends: -2^30 becomes 0 and passes, 2^30 becomes 2^31 and fails.
    constexpr std::uint32_t kBias = 1u << 30;
    constexpr std::uint32_t kSpan = 1u << 31;
    const auto inside = [](ASFixed v) { return static_cast<std::uint32_t>(v) + kBias < kSpan; };
    return inside(m.a) && inside(m.b) && inside(m.c) && inside(m.d) && inside(m.h) && inside(m.v);
}

}  // namespace

ASFixed ASFloatToFixed(double d) noexcept
{
    return detail::FloatToFixed(d);
}

int32_t ASFixedRoundToInt32(ASFixed f) noexcept
{
    // Widened first, because adding the bias to a value near the top of the range would overflow
    // 32 bits. For -1.5 the sum is -98304 - 32768 = -131072, which gives -2.
    const int64_t v = f;
    return static_cast<int32_t>(v >= 0 ? (v + 0x8000) / 0x10000 : (v - 0x8000) / 0x10000);
}

ASFixed ASFixedMul(ASFixed a, ASFixed b) noexcept
{
    // 1.5 x 1.5 is 98304 x 98304 = 9663676416, and dividing by 65536 gives 147456, which is 2.25.
    return RoundShift16Narrow(std::int64_t{a} * b);
}

ASFixed ASFixedDiv(ASFixed a, ASFixed b) noexcept
{
    if (b == 0) {
        if (a == 0) return 0;
        return a > 0 ? kASFixedPositiveInfinity : kASFixedNegativeInfinity;
    }
    // |a| x 2^16 and |b| stay below 2^48: 64 bits hold every step.
    const std::int64_t num = std::int64_t{a} * 0x10000;
    const std::int64_t den = b;
    const std::int64_t absDen = den < 0 ? -den : den;
    const bool negative = (num < 0) != (den < 0);
    const std::int64_t absNum = num < 0 ? -num : num;
    // Rounds on magnitudes and restores the sign afterwards, so halves go away from zero for both
    // signs. A raw 1 divided by 2.0 is (65536 + 65536) / 131072 = 1, and a raw -1 gives -1.
    const std::int64_t q = (absNum + absDen / 2) / absDen;
    return Clamp(negative ? -q : q);
}

ASFixed ASCStringToFixed(std::string_view text) noexcept
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    Wide intPart = 0;
    bool any = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // Beyond 2^40 further digits are read but no longer added. The value is already far past
        // the 16.16 range and ends at the clamp, while the 128-bit number cannot overflow however
        // long the text is.
        if (intPart < (Wide(1) << 40)) intPart = intPart * 10 + (text[i] - '0');
        ++i;
        any = true;
    }
    // Fraction digits as an exact decimal so the final rounding is the documented one.
    Wide fracNum = 0;
    Wide fracDen = 1;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            // Keeps the first 12 fraction digits and skips the rest, which bounds both numerator
            // and denominator.
            if (fracDen < Wide(1000000000000LL)) {
                fracNum = fracNum * 10 + (text[i] - '0');
                fracDen *= 10;
            }
            ++i;
            any = true;
        }
    }
    // Text such as "-" or "." has no digit and ends here.
    if (!any) return 0;
    const Wide scaled = fracNum * 0x10000;
    // The sign is applied last so that rounding is symmetric. "-12.5" gives 12 x 65536 + (327680 +
    // 5) / 10 = 819200, then -819200.
    Wide value = intPart * 0x10000 + (scaled + fracDen / 2) / fracDen;
    return Clamp(negative ? -value : value);
}

ASFixedMatrix ASFixedMatrixConcat(const ASFixedMatrix& m1, const ASFixedMatrix& m2) noexcept
{
    // Row vectors: p * m2 * m1. Each entry in 64 bits when its sum fits (nearly always),
    // else in 128; both give the same value.
    ASFixedMatrix r;
    // With m2 a shift of h = 10 and m1 a scale of a = 2, r.h is 10 x 2 + 0 = 20: the shift happens
    // first and is then scaled.
    if (BelowHalfRange(m1) && BelowHalfRange(m2)) {
        // Two products of values below 2^30 and an offset times 2^16 stay below 2^62.
        using I = std::int64_t;
        r.a = RoundShift16Narrow(I{m2.a} * m1.a + I{m2.b} * m1.c);
        r.b = RoundShift16Narrow(I{m2.a} * m1.b + I{m2.b} * m1.d);
        r.c = RoundShift16Narrow(I{m2.c} * m1.a + I{m2.d} * m1.c);
        r.d = RoundShift16Narrow(I{m2.c} * m1.b + I{m2.d} * m1.d);
        r.h = RoundShift16Narrow(I{m2.h} * m1.a + I{m2.v} * m1.c + I{m1.h} * 0x10000);
        r.v = RoundShift16Narrow(I{m2.h} * m1.b + I{m2.v} * m1.d + I{m1.v} * 0x10000);
        return r;
    }
    // A failure partway leaves some fields of r already written; the 128-bit lines below set all
    // six again.
    if (detail::TransformedCoordinate(m2.a, m1.a, m2.b, m1.c, 0, &r.a) &&
        detail::TransformedCoordinate(m2.a, m1.b, m2.b, m1.d, 0, &r.b) &&
        detail::TransformedCoordinate(m2.c, m1.a, m2.d, m1.c, 0, &r.c) &&
        detail::TransformedCoordinate(m2.c, m1.b, m2.d, m1.d, 0, &r.d) &&
        detail::TransformedCoordinate(m2.h, m1.a, m2.v, m1.c, m1.h, &r.h) &&
        detail::TransformedCoordinate(m2.h, m1.b, m2.v, m1.d, m1.v, &r.v)) {
        return r;
    }
    r.a = RoundShift16(Dot(m2.a, m1.a, m2.b, m1.c));
    r.b = RoundShift16(Dot(m2.a, m1.b, m2.b, m1.d));
    r.c = RoundShift16(Dot(m2.c, m1.a, m2.d, m1.c));
    r.d = RoundShift16(Dot(m2.c, m1.b, m2.d, m1.d));
    r.h = RoundShift16(Dot(m2.h, m1.a, m2.v, m1.c) + Wide(m1.h) * 0x10000);
    r.v = RoundShift16(Dot(m2.h, m1.b, m2.v, m1.d) + Wide(m1.v) * 0x10000);
    return r;
}

void ASFixedMatrixConcat(ASFixedMatrix* result, const ASFixedMatrix* m1,
                         const ASFixedMatrix* m2) noexcept
{
    *result = ASFixedMatrixConcat(*m1, *m2);
}

// Computes both coordinates afresh, even if only one overflowed. Four factors of -2^31 show the
// need: their two products add up to 2^63, one more than a signed 64-bit value holds.
ASFixedPoint detail::ASFixedMatrixTransformWide(const ASFixedMatrix& m, const ASFixedPoint& p) noexcept
{
    return ASFixedPoint{RoundShift16(Dot(p.h, m.a, p.v, m.c) + Wide(m.h) * 0x10000),
                        RoundShift16(Dot(p.h, m.b, p.v, m.d) + Wide(m.v) * 0x10000)};
}

void ASFixedMatrixTransform(ASFixedPoint* out, const ASFixedMatrix* m,
                            const ASFixedPoint* p) noexcept
{
    *out = ASFixedMatrixTransform(*m, *p);
}

ASFixedRect ASFixedMatrixTransformRect(const ASFixedMatrix& m, const ASFixedRect& r) noexcept
{
    // All four corners are needed, since a rotation can make any of them the extreme. A quarter
    // turn with b = 1, c = -1 and a = d = 0 takes the box 0..2 by 0..1 to -1..0 by 0..2.
    const ASFixedPoint corners[4] = {
        ASFixedMatrixTransform(m, {r.left, r.bottom}), ASFixedMatrixTransform(m, {r.right, r.bottom}),
        ASFixedMatrixTransform(m, {r.right, r.top}), ASFixedMatrixTransform(m, {r.left, r.top})};
    ASFixedRect out{corners[0].h, corners[0].v, corners[0].h, corners[0].v};
    for (const ASFixedPoint& p : corners) {
        if (p.h < out.left) out.left = p.h;
        if (p.h > out.right) out.right = p.h;
        if (p.v < out.bottom) out.bottom = p.v;
        if (p.v > out.top) out.top = p.v;
    }
    return out;
}

void ASFixedMatrixTransformRect(ASFixedRect* out, const ASFixedMatrix* m,
                                const ASFixedRect* r) noexcept
{
    *out = ASFixedMatrixTransformRect(*m, *r);
}

bool ASFixedMatrixInvert(ASFixedMatrix* out, const ASFixedMatrix* m) noexcept
{
    // All six entries are read before out is written, so out may be the same matrix as m.
    const double a = ASFixedToFloat(m->a), b = ASFixedToFloat(m->b);
    const double c = ASFixedToFloat(m->c), d = ASFixedToFloat(m->d);
    const double h = ASFixedToFloat(m->h), v = ASFixedToFloat(m->v);
    const double det = a * d - b * c;
    // Entries are multiples of 2^-16, so an exact non-zero determinant is at least 2^-32, about
    // 2.3e-10, well above this limit.
    if (std::fabs(det) < 1e-12) return false;
    out->a = ASFloatToFixed(d / det);
    out->b = ASFloatToFixed(-b / det);
    out->c = ASFloatToFixed(-c / det);
    out->d = ASFloatToFixed(a / det);
    // The offset is undone through the inverse of the linear part: for a = d = 2 and h = 10, det
    // is 4 and the new h is -20 / 4 = -5, matching x = 0.5 x' - 5.
    out->h = ASFloatToFixed((c * v - d * h) / det);
    out->v = ASFloatToFixed((b * h - a * v) / det);
    return true;
}

}  // namespace pdfl
