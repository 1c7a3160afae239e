#pragma once

// ASFixedMatrixTransform with a short route for upright matrices (b = c = 0: no rotation
// or skew, the matrices of nearly all text and pages). There a coordinate times its
// factor plus the offset times 2^16 cannot overflow 64 bits, and the two products the
// full transform adds are zero, so each coordinate is exactly the one
// ASFixedMatrixTransform gives, without its overflow checks. For the per-glyph loops.

#include "platform/pdfl/ASFixed.h"

#include <cstdint>

namespace pdfl {

// x * factor + offset, rounded to 16.16 halves away from zero and saturated.
inline ASFixed ASFixedScaleAndOffset(ASFixed x, ASFixed factor, ASFixed offset) noexcept
{
    std::int64_t sum = std::int64_t{x} * factor + std::int64_t{offset} * 0x10000;
    sum += sum >= 0 ? 0x8000 : -0x8000;
    const std::int64_t v = sum / 0x10000;
    return v > kASFixedPositiveInfinity   ? kASFixedPositiveInfinity
           : v < kASFixedNegativeInfinity ? kASFixedNegativeInfinity
                                          : static_cast<ASFixed>(v);
}

inline bool ASFixedMatrixIsUpright(const ASFixedMatrix& m) noexcept { return m.b == 0 && m.c == 0; }

inline ASFixedPoint ASFixedMatrixTransformUpright(const ASFixedMatrix& m, const ASFixedPoint& p) noexcept
{
    if (ASFixedMatrixIsUpright(m)) {
        return {ASFixedScaleAndOffset(p.h, m.a, m.h), ASFixedScaleAndOffset(p.v, m.d, m.v)};
    }
    return ASFixedMatrixTransform(m, p);
}

// ASFixedMatrixConcat(m1, m2) with the same short route when both matrices are upright:
// each entry is then one product (or none) plus an offset, and rounds as the full
// concatenation rounds it.
inline ASFixedMatrix ASFixedMatrixConcatUpright(const ASFixedMatrix& m1, const ASFixedMatrix& m2) noexcept
{
    if (ASFixedMatrixIsUpright(m1) && ASFixedMatrixIsUpright(m2)) {
        return {ASFixedScaleAndOffset(m2.a, m1.a, 0),   0, 0, ASFixedScaleAndOffset(m2.d, m1.d, 0),
                ASFixedScaleAndOffset(m2.h, m1.a, m1.h), ASFixedScaleAndOffset(m2.v, m1.d, m1.v)};
    }
    return ASFixedMatrixConcat(m1, m2);
}

}  // namespace pdfl
