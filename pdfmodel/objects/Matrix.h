#pragma once

// A 2D affine matrix in doubles, in the PDF's (a b c d h v) order:
//   x' = a x + c y + h,   y' = b x + d y + v
// Pure functions over small values, for geometry that must not lose precision on the
// way (curve flattening, stroke outlines). The page objects keep their matrices as
// 16.16 ASFixedMatrix; FromFixed converts one on entry.

#include <cstdint>

struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, h = 0, v = 0;

    static constexpr Matrix Identity() { return {}; }

    // From the six 16.16 entries of a PDF library matrix.
    static constexpr Matrix FromFixed(std::int32_t fa, std::int32_t fb, std::int32_t fc,
                                      std::int32_t fd, std::int32_t fh, std::int32_t fv)
    {
        constexpr double k = 65536.0;
        return {fa / k, fb / k, fc / k, fd / k, fh / k, fv / k};
    }

    constexpr bool operator==(const Matrix&) const = default;
};

struct MatrixPoint {
    double x = 0;
    double y = 0;
};

// m then n: the point goes through m first.
constexpr Matrix Concat(const Matrix& m, const Matrix& n)
{
    return {m.a * n.a + m.b * n.c,       m.a * n.b + m.b * n.d,
            m.c * n.a + m.d * n.c,       m.c * n.b + m.d * n.d,
            m.h * n.a + m.v * n.c + n.h, m.h * n.b + m.v * n.d + n.v};
}

constexpr MatrixPoint Transform(const Matrix& m, MatrixPoint p)
{
    return {m.a * p.x + m.c * p.y + m.h, m.b * p.x + m.d * p.y + m.v};
}
