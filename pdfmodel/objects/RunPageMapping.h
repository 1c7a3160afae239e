#pragma once

// The page transform of a text run's points from 16.16 PDF space to twips. A page's runs
// all go through one matrix: the page transform sets the mapping up once and hands it to
// every run, instead of each run working out the same short routes again.

#include "pdfmodel/objects/Twips.h"
#include "pdfmodel/objects/UnitConversions.h"
#include "platform/pdfl/ASFixedUpright.h"

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class PDFFont;

// Upright pages take the short route.
class RunPageMapping {
public:
    RunPageMapping(const pdfl::ASFixedMatrix& m, double scale) :
        m_matrix(m), m_scale(scale), m_upright(pdfl::ASFixedMatrixIsUpright(m)),
        m_flip(m_upright && IsUnit(m.a) && IsUnit(m.d) && scale == 1.0),
        m_sign{m.a > 0 ? 1.0 : -1.0, m.d > 0 ? 1.0 : -1.0}, m_offset{static_cast<double>(m.h), static_cast<double>(m.v)}
    {
    }

    double Scale() const { return m_scale; }
    // x maps through a function of x alone, y through one of y alone (no rotation or skew).
    bool Upright() const { return m_upright; }

    // The offsets from the baseline (twips) of the descent and ascent a run of size twips
    // in font takes from the installed face: TruncateToInt(size x descent) and
    // TruncateToInt(size x ascent) of PDFFont::GetInstalledMetrics. False when the font
    // has no installed metrics. A page's runs come in long series of one font and size,
    // and the font's metrics do not change while its page is transformed: both are
    // kept for the last font and size asked.
    bool InstalledOffsets(const PDFFont& font, std::int32_t size, std::int32_t* descentOffset,
                          std::int32_t* ascentOffset) const
    {
        if (&font != m_metricsFont || size != m_offsetsSize) {
            UpdateOffsets(font, size);
        }
        *descentOffset = m_descentOffset;
        *ascentOffset = m_ascentOffset;
        return m_metricsKnown;
    }

    TwipsPoint operator()(const pdfl::ASFixedPoint& p) const
    {
        if (m_flip) {
            return Flip(p);
        }
        if (m_upright) {
            return FixedPointToTwips(pdfl::ASFixedScaleAndOffset(p.h, m_matrix.a, m_matrix.h),
                                     pdfl::ASFixedScaleAndOffset(p.v, m_matrix.d, m_matrix.v), m_scale);
        }
        const pdfl::ASFixedPoint q = pdfl::ASFixedMatrixTransform(m_matrix, p);
        return FixedPointToTwips(q.h, q.v, m_scale);
    }

private:
    void UpdateOffsets(const PDFFont& font, std::int32_t size) const;

    static bool IsUnit(pdfl::ASFixed f) { return f == pdfl::kASFixedOne || f == -pdfl::kASFixedOne; }

    using Pair = double __attribute__((vector_size(16)));
    using IntPair = std::int32_t __attribute__((vector_size(8)));

    // The flip of both coordinates at once: ASFixedScaleAndOffset(x, factor, offset) for a
    // factor of +1 or -1 is the sum (the product is a whole multiple of 2^16, so its
    // rounding adds nothing), saturated to the 16.16 range, then FixedToTwips at scale 1,
    // v x 20 / 65536 truncated. Every step is exact in doubles (sums under 2^33, v x 5 under
    // 2^34 times a power of two), so the truncated quotient is the integer one.
    TwipsPoint Flip(const pdfl::ASFixedPoint& p) const
    {
        constexpr Pair kHigh{pdfl::kASFixedPositiveInfinity, pdfl::kASFixedPositiveInfinity};
        constexpr Pair kLow{pdfl::kASFixedNegativeInfinity, pdfl::kASFixedNegativeInfinity};
        constexpr double kTwipsPerFixed = static_cast<double>(units::kTwipsPerPoint) / 65536.0;
        constexpr Pair kToTwips{kTwipsPerFixed, kTwipsPerFixed};
        Pair v = __builtin_convertvector((IntPair{p.h, p.v}), Pair) * m_sign + m_offset;
#if defined(__SSE2__)
        // The same choices as below, in one instruction each where GCC would blend.
        v = _mm_max_pd(_mm_min_pd(v, kHigh), kLow);
#else
        v = v < kHigh ? v : kHigh;
        v = v > kLow ? v : kLow;
#endif
        const IntPair twips = __builtin_convertvector(v * kToTwips, IntPair);
        return {twips[0], twips[1]};
    }

    pdfl::ASFixedMatrix m_matrix;
    double m_scale;
    bool m_upright;
    // The page's own flip (upright, unit factors) at scale 1, the matrix of nearly every
    // page: the whole mapping exactly, with the same results as the general route.
    bool m_flip;
    // The flip's factors (+1 or -1) and offsets of x and y.
    Pair m_sign;
    Pair m_offset;

    mutable const PDFFont* m_metricsFont = nullptr;
    mutable bool m_metricsKnown = false;
    mutable double m_ascent = 0;
    mutable double m_descent = 0;
    // The offsets below are those of m_metricsFont (set only with them) at this size.
    mutable std::int32_t m_offsetsSize = 0;
    mutable std::int32_t m_descentOffset = 0;
    mutable std::int32_t m_ascentOffset = 0;
};
