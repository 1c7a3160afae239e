#pragma once

// CornerBox: the smallest box holding every corner of many quads, as TwipsRect::Include
// over each corner in turn gives it. The corners are taken two at a time in four lanes
// (x, y, x, y): a quad is two loads and a minimum and a maximum of each, where corner by
// corner it is sixteen comparisons. The column and bounds passes run it over every run of
// every line they measure.

#include "pdfmodel/objects/QuadGeometry.h"

#include <cstdint>
#include <cstring>

// The lanes' minimum and maximum are one instruction each with SSE4.1 (pminsd, pmaxsd);
// the x86-64 baseline has no 32-bit vector minimum and takes a compare and three masks
// for each. A function that runs CornerBox over many quads can be built twice with this
// mark, the processor choosing the clone once at load time; both give the same box.
// ThreadSanitizer's instrumented resolver would run before its runtime is set up.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define FOLVANE_CORNER_BOX_CLONES __attribute__((target_clones("sse4.1", "default")))
#else
#define FOLVANE_CORNER_BOX_CLONES
#endif

namespace layout {

class CornerBox {
public:
    explicit CornerBox(const TwipsRect& start)
        : m_low{start.left, start.top, start.left, start.top}, m_high{start.right, start.bottom, start.right, start.bottom}
    {
    }

    void Add(const Quad& quad)
    {
        static_assert(sizeof(Quad) == 2 * sizeof(Lanes));
        Lanes first;
        Lanes second;
        std::memcpy(&first, &quad[0], sizeof first);
        std::memcpy(&second, &quad[2], sizeof second);
        m_low = first < m_low ? first : m_low;
        m_low = second < m_low ? second : m_low;
        m_high = first > m_high ? first : m_high;
        m_high = second > m_high ? second : m_high;
    }

    // The corners of an upright quad, (x0, y0), (x1, y0), (x1, y1) and (x0, y1), pair its two
    // x and two y values every way: their box is the box of (x0, y0) and (x1, y1), which fill
    // the four lanes at once.
    void AddUpright(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1)
    {
        const Lanes corners{x0, y0, x1, y1};
        m_low = corners < m_low ? corners : m_low;
        m_high = corners > m_high ? corners : m_high;
    }

    TwipsRect Get() const
    {
        return {m_low[0] < m_low[2] ? m_low[0] : m_low[2], m_low[1] < m_low[3] ? m_low[1] : m_low[3],
                m_high[0] > m_high[2] ? m_high[0] : m_high[2], m_high[1] > m_high[3] ? m_high[1] : m_high[3]};
    }

private:
    using Lanes = std::int32_t __attribute__((vector_size(16)));
    Lanes m_low;
    Lanes m_high;
};

}  // namespace layout
