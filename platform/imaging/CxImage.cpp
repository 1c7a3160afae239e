#include "platform/imaging/CxImage.h"

#include "platform/imaging/CQuantizer.h"
#include "platform/imaging/JpegRowSink.h"
#include "platform/imaging/internal/Codecs.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
#define FOLVANE_AVX_COLUMNS 1
#endif

namespace imaging {

namespace {

constexpr std::size_t kDibHeaderSize = 40;

std::uint32_t ReadLE32(const std::uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t ReadLE16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

void WriteLE32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

void WriteLE16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

RGBQUAD ColorOf(std::int32_t color)
{
    return RGBQUAD{static_cast<std::uint8_t>(color >> 16), static_cast<std::uint8_t>(color >> 8),
                   static_cast<std::uint8_t>(color), 0};
}

// The nearest byte value, halves rounded away from zero (as lround), without a library
// call: the filters round every channel of every pixel through here. v - t is exact for
// 0 < v < 255 (t is v without its fraction), so the half test is exact too.
inline std::uint8_t ClampByte(double v)
{
    if (!(v > 0))
        return 0;  // NaN too
    if (v >= 254.5)
        return 255;
    const int t = static_cast<int>(v);
    return static_cast<std::uint8_t>(t + (v - t >= 0.5 ? 1 : 0));
}

double Lanczos3(double x)
{
    x = std::fabs(x);
    if (x < 1e-9)
        return 1.0;
    if (x >= 3.0)
        return 0.0;
    const double px = M_PI * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// Weights of one output coordinate's source taps.
struct Taps {
    int first = 0;
    std::vector<double> weights;
    std::vector<int> sources;  // the source pixel of each weight, edges repeated
};

// Source taps of every output position along one axis; edge pixels repeat. The target
// spans `extent` source pixels from `start` (the whole source when `extent` is negative):
// a picture decoded scaled by a fraction has a last pixel that is partly beyond its edge.
std::vector<Taps> ComputeTaps(int sourceSize, int targetSize, ResampleMode mode, double start = 0,
                              double extent = -1)
{
    std::vector<Taps> taps(static_cast<std::size_t>(targetSize));
    const double scale = (extent < 0 ? static_cast<double>(sourceSize) : extent) / targetSize;
    const double support = mode == ResampleMode::kLanczos ? 3.0 : 1.0;
    const double widen = std::max(1.0, scale);  // shrinking widens the filter
    for (int t = 0; t < targetSize; ++t) {
        const double centre = start + (t + 0.5) * scale - 0.5;
        const int first = static_cast<int>(std::floor(centre - support * widen)) + 1;
        const int last = static_cast<int>(std::ceil(centre + support * widen)) - 1;
        Taps& tap = taps[static_cast<std::size_t>(t)];
        tap.first = first;
        tap.weights.reserve(static_cast<std::size_t>(std::max(0, last - first + 1)));
        double sum = 0;
        for (int s = first; s <= last; ++s) {
            const double d = (s - centre) / widen;
            const double w = mode == ResampleMode::kLanczos ? Lanczos3(d) : std::max(0.0, 1.0 - std::fabs(d));
            tap.weights.push_back(w);
            sum += w;
        }
        if (sum == 0) {
            tap.weights.assign(1, 1.0);
            tap.first = std::clamp(static_cast<int>(std::lround(centre)), 0, sourceSize - 1);
            continue;
        }
        for (double& w : tap.weights)
            w /= sum;
    }
    for (Taps& tap : taps) {
        tap.sources.resize(tap.weights.size());
        for (std::size_t k = 0; k < tap.weights.size(); ++k)
            tap.sources[k] = std::clamp(tap.first + static_cast<int>(k), 0, sourceSize - 1);
    }
    return taps;
}

// The taps of ComputeTaps, kept for the next pictures: a document's scans and figures
// often share a width (and a target width), so the same table is asked for again. The
// last few tables of at most kMaxKeptWeights weights each are kept, a few megabytes at
// most; tables are shared read-only between the threads that resample.
std::shared_ptr<const std::vector<Taps>> SharedTaps(int sourceSize, int targetSize, ResampleMode mode, double start,
                                                    double extent)
{
    struct Key {
        int sourceSize;
        int targetSize;
        ResampleMode mode;
        double start;
        double extent;
        bool operator==(const Key&) const = default;
    };
    struct Kept {
        Key key;
        std::shared_ptr<const std::vector<Taps>> taps;
    };
    constexpr std::size_t kKeptTables = 4;
    constexpr std::size_t kMaxKeptWeights = std::size_t(1) << 16;
    static std::mutex lock;
    static std::vector<Kept> kept;  // the most recently used first
    const Key key{sourceSize, targetSize, mode, start, extent};
    {
        const std::lock_guard guard(lock);
        const auto found = std::find_if(kept.begin(), kept.end(), [&](const Kept& k) { return k.key == key; });
        if (found != kept.end()) {
            std::rotate(kept.begin(), found, found + 1);
            return kept.front().taps;
        }
    }
    auto taps = std::make_shared<const std::vector<Taps>>(ComputeTaps(sourceSize, targetSize, mode, start, extent));
    std::size_t weights = 0;
    for (const Taps& tap : *taps)
        weights += tap.weights.size();
    if (weights <= kMaxKeptWeights) {
        std::shared_ptr<const std::vector<Taps>> dropped;  // freed outside the lock
        const std::lock_guard guard(lock);
        if (kept.size() == kKeptTables) {
            dropped = std::move(kept.back().taps);
            kept.pop_back();
        }
        kept.insert(kept.begin(), Kept{key, taps});
    }
    return taps;
}

// Blue, green and red of each palette index (indexes past the palette black).
using IndexColors = std::array<std::array<std::uint8_t, 3>, 256>;

// Fills the table from the image's palette; true when every entry is gray.
bool FillIndexColors(const CxImage& image, IndexColors& colors)
{
    bool gray = true;
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD c = image.GetPaletteColor(i);
        colors[static_cast<std::size_t>(i)] = {c.blue, c.green, c.red};
        gray = gray && c.blue == c.green && c.green == c.red;
    }
    return gray;
}

// A row of 1, 4 or 8-bit indexes as colours: three bytes a pixel (blue, green, red), or
// one (the gray value) when `gray`. One-bit rows go a byte (eight pixels) at a time, and
// a byte of one index only (a scan's white or black) is a fill.
void WidenIndexRow(const std::uint8_t* src, int bpp, int width, const IndexColors& colors, bool gray, std::uint8_t* out)
{
    const int size = gray ? 1 : 3;
    auto put = [&](int x, std::uint8_t index) {
        if (gray)
            out[x] = colors[index][0];
        else
            std::memcpy(out + 3 * static_cast<std::size_t>(x), colors[index].data(), 3);
    };
    if (bpp == 1) {
        const int whole = width / 8;
        for (int i = 0; i < whole; ++i) {
            const std::uint8_t bits = src[i];
            if (bits == 0x00 || bits == 0xFF) {
                const auto& c = colors[bits & 1];
                std::uint8_t* o = out + static_cast<std::size_t>(8 * i) * size;
                if (gray) {
                    std::memset(o, c[0], 8);
                } else {
                    for (int j = 0; j < 8; ++j)
                        std::memcpy(o + 3 * j, c.data(), 3);
                }
                continue;
            }
            for (int j = 0; j < 8; ++j)
                put(8 * i + j, static_cast<std::uint8_t>((bits >> (7 - j)) & 1));
        }
        for (int x = 8 * whole; x < width; ++x)
            put(x, static_cast<std::uint8_t>((src[x >> 3] >> (7 - (x & 7))) & 1));
        return;
    }
    if (bpp == 4) {
        for (int x = 0; x + 1 < width; x += 2) {
            put(x, static_cast<std::uint8_t>(src[x >> 1] >> 4));
            put(x + 1, static_cast<std::uint8_t>(src[x >> 1] & 0x0F));
        }
        if (width & 1)
            put(width - 1, static_cast<std::uint8_t>(src[width >> 1] >> 4));
        return;
    }
    for (int x = 0; x < width; ++x)
        put(x, src[x]);
}

// The eight gray bytes of each byte of a one-bit row, for colours[0] and colours[1]: a
// row of a scan's text widens a byte to a word.
using GrayOctets = std::array<std::uint64_t, 256>;

GrayOctets MakeGrayOctets(const IndexColors& colors)
{
    GrayOctets octets{};
    for (int bits = 0; bits < 256; ++bits) {
        std::array<std::uint8_t, 8> gray{};
        for (int j = 0; j < 8; ++j)
            gray[static_cast<std::size_t>(j)] = colors[static_cast<std::size_t>((bits >> (7 - j)) & 1)][0];
        std::memcpy(&octets[static_cast<std::size_t>(bits)], gray.data(), 8);
    }
    return octets;
}

// WidenIndexRow of a one-bit row as gray, through the octets of its colours.
void WidenOneBitGrayRow(const std::uint8_t* src, int width, const GrayOctets& octets, const IndexColors& colors,
                        std::uint8_t* out)
{
    const int whole = width / 8;
    for (int i = 0; i < whole; ++i)
        std::memcpy(out + 8 * static_cast<std::size_t>(i), &octets[src[i]], 8);
    for (int x = 8 * whole; x < width; ++x)
        out[x] = colors[static_cast<std::size_t>((src[x >> 3] >> (7 - (x & 7))) & 1)][0];
}

// The x86-64 baseline has two doubles to a vector; with AVX four, one pixel's channels
// (and alpha) in one. The filter rows below are built twice with this mark, the
// processor choosing the clone once at load time. Neither clone contracts a product and
// a sum into one rounding (AVX has no fused multiply-add), so both give the same sums.
// ThreadSanitizer's instrumented resolver would run before its runtime is set up.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define FOLVANE_FILTER_ROW_CLONES __attribute__((target_clones("avx", "default")))
#else
#define FOLVANE_FILTER_ROW_CLONES
#endif

// Four doubles: the three channels of a pixel and its alpha (0 without alpha).
using PixelSums = double __attribute__((vector_size(32)));
using Floats = float __attribute__((vector_size(16)));

// One row of the first filter pass: each output pixel's channels (and alpha when asked)
// as the weighted sum of its source taps, added in tap order. The row's samples are
// made doubles once (`values`, four slots a source pixel, the fourth the alpha or 0), so
// a tap reads the values the products would have converted; a window inside the row
// reads its consecutive pixels directly. The four channels of a pixel are summed side by
// side in one vector: each lane takes the same products and additions, in the same order,
// as a sum of its own.
FOLVANE_FILTER_ROW_CLONES
void FilterRow(const std::vector<Taps>& across, const std::uint8_t* src, const std::uint8_t* alphaRow, int sourceWidth,
               std::vector<double>& values, float* out)
{
    double* v = values.data();
    for (int x = 0; x < sourceWidth; ++x, v += 4) {
        v[0] = src[3 * x];
        v[1] = src[3 * x + 1];
        v[2] = src[3 * x + 2];
        v[3] = alphaRow != nullptr ? alphaRow[x] : 0;
    }
    const int channels = alphaRow != nullptr ? 4 : 3;
    const double* row = values.data();
    // Adds one tap: the weight times the four values of pixel p.
    const auto add = [](PixelSums& sum, double weight, const double* p) {
        PixelSums value;
        std::memcpy(&value, p, sizeof value);
        sum += weight * value;
    };
    for (const Taps& tap : across) {
        PixelSums sum{};
        const std::size_t count = tap.weights.size();
        const double* weights = tap.weights.data();
        const int* sources = tap.sources.data();
        if (sources[0] == tap.first && sources[count - 1] == tap.first + static_cast<int>(count) - 1) {
            const double* p = row + static_cast<std::size_t>(tap.first) * 4;
#pragma GCC unroll 4
            for (std::size_t k = 0; k < count; ++k, p += 4)
                add(sum, weights[k], p);
        } else {
            for (std::size_t k = 0; k < count; ++k)
                add(sum, weights[k], row + static_cast<std::size_t>(sources[k]) * 4);
        }
        // The four sums made floats at once, each rounded as alone.
        const Floats f = __builtin_convertvector(sum, Floats);
        if (channels == 4)
            std::memcpy(out, &f, 4 * sizeof(float));
        else
            std::memcpy(out, &f, 3 * sizeof(float));
        out += channels;
    }
}

// Each byte value as a double, looked up instead of converted in the gray first pass.
constexpr std::array<double, 256> kByteValues = [] {
    std::array<double, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[static_cast<std::size_t>(i)] = i;
    return table;
}();

// First-pass sums of one channel over a window holding one value only. Every term of
// such a sum is that value times its weight, so the sum depends on the output position
// and the value alone: it is made once, with the same additions in the same order as
// the full sum, and looked up afterwards. Scans are mostly such windows (white paper).
class UniformWindowSums {
public:
    explicit UniformWindowSums(const std::vector<Taps>& across) : m_across(across) {}

    // The sums of one value, a float per position, NaN until made (a sum of finite
    // weights is never NaN). One table per value met: a one-bit scan meets two.
    float* Sums(std::uint8_t value)
    {
        std::vector<float>& sums = m_sums[value];
        if (sums.empty())
            sums.assign(m_across.size(), std::numeric_limits<float>::quiet_NaN());
        return sums.data();
    }

    // The sum of the window at `position` over pixels of `value` alone.
    float Make(std::size_t position, std::uint8_t value) const
    {
        double sum = 0;
        for (const double w : m_across[position].weights)
            sum += w * value;
        return static_cast<float>(sum);
    }

private:
    const std::vector<Taps>& m_across;
    std::array<std::vector<float>, 256> m_sums;
};

// A first-pass window of one channel as the gray pass reads it: its first and last
// source pixels (clamped at the edges), whether they are the consecutive pixels from
// `first` on (a window inside the row), and its taps.
struct GrayWindow {
    int first = 0;
    int last = 0;
    bool inside = false;
    std::size_t count = 0;
    const double* weights = nullptr;
    const int* sources = nullptr;
};

std::vector<GrayWindow> MakeGrayWindows(const std::vector<Taps>& across)
{
    std::vector<GrayWindow> windows;
    windows.reserve(across.size());
    for (const Taps& tap : across) {
        GrayWindow w;
        w.count = tap.weights.size();
        w.weights = tap.weights.data();
        w.sources = tap.sources.data();
        w.first = tap.sources.front();
        w.last = tap.sources.back();
        w.inside = w.first == tap.first && w.last == tap.first + static_cast<int>(w.count) - 1;
        windows.push_back(w);
    }
    return windows;
}

// The last pixel, at or after x, of the run of equal values that holds pixel x of a row of
// one channel. The row is compared with itself one pixel on, eight pixels a word: a row of
// paper goes by a word at a time.
int RunEnd(const std::uint8_t* src, int x, int width)
{
    for (; x + 9 <= width; x += 8) {
        std::uint64_t a = 0;
        std::uint64_t b = 0;
        std::memcpy(&a, src + x, sizeof a);
        std::memcpy(&b, src + x + 1, sizeof b);
        if (const std::uint64_t differ = a ^ b; differ != 0) {
            // The first byte that differs, in memory order.
            const int bit = std::endian::native == std::endian::little ? std::countr_zero(differ)
                                                                       : std::countl_zero(differ);
            return x + bit / 8;
        }
    }
    for (; x + 1 < width; ++x) {
        if (src[x] != src[x + 1])
            return x;
    }
    return width - 1;
}

// The first pixel, at or after x, where two rows of one channel differ (width when none),
// eight pixels a word.
int NextDifference(const std::uint8_t* a, const std::uint8_t* b, int x, int width)
{
    for (; x + 8 <= width; x += 8) {
        std::uint64_t p = 0;
        std::uint64_t q = 0;
        std::memcpy(&p, a + x, sizeof p);
        std::memcpy(&q, b + x, sizeof q);
        if (const std::uint64_t differ = p ^ q; differ != 0) {
            const int bit = std::endian::native == std::endian::little ? std::countr_zero(differ)
                                                                       : std::countl_zero(differ);
            return x + bit / 8;
        }
    }
    for (; x < width; ++x) {
        if (a[x] != b[x])
            return x;
    }
    return width;
}

// The first pass over a row of one channel. A window's sources are consecutive pixels
// (clamped at the edges), so it holds one value when the run of its first pixel reaches
// its last. The windows' first pixels rise with the output position, so the run found for
// one window serves the next ones while they start inside it. A window whose pixels are
// those of the row filtered before (`above`, its sums in `aboveSums`; null for the first
// row) takes that row's sum: the same terms in the same order. Rows of a scan's letters
// mostly repeat the row above them over most of their windows, so such windows are
// looked for first and taken a stretch at a time.
void FilterGrayRow(std::span<const GrayWindow> windows, const std::uint8_t* src, int sourceWidth,
                   UniformWindowSums& uniform, const std::uint8_t* above, const float* aboveSums, float* out)
{
    int runStart = 0;  // the run [runStart, runEnd] holds the last window's first pixel
    int runEnd = -1;
    float* runSums = nullptr;  // the uniform sums of the run's value
    int difference = -1;  // the first pixel, at or after the last window's first, unlike `above`
    const std::size_t count = windows.size();
    const GrayWindow* window = windows.data();
    for (std::size_t t = 0; t < count; ++t, ++window) {
        const int first = window->first;
        const int last = window->last;
        if (above != nullptr) {
            if (first > difference)
                difference = NextDifference(src, above, first, sourceWidth);
            if (difference > last) {
                // This window and the next ones before the difference take the row
                // above's sums at once (the same sums a uniform window's table holds).
                // The windows' last pixels rise with their first ones: the stretch ends at the
                // first window reaching the difference.
                const auto reaching = std::partition_point(windows.begin() + static_cast<std::ptrdiff_t>(t) + 1,
                                                           windows.end(),
                                                           [difference](const GrayWindow& w) { return w.last < difference; });
                const auto end = static_cast<std::size_t>(reaching - windows.begin());
                if (out != aboveSums)
                    std::memcpy(out + t, aboveSums + t, (end - t) * sizeof(float));
                window += end - 1 - t;
                t = end - 1;
                continue;
            }
        }
        if (first < runStart || first > runEnd) {
            runStart = first;
            runEnd = RunEnd(src, runStart, sourceWidth);
            runSums = uniform.Sums(src[runStart]);
        }
        if (runEnd >= last) {
            float& kept = runSums[t];
            if (std::isnan(kept))
                kept = uniform.Make(t, src[runStart]);
            out[t] = kept;
            continue;
        }
        double sum = 0;
        const double* weights = window->weights;
        const std::size_t taps = window->count;
        if (window->inside) {
            // Unrolled, the additions still go one after the other in tap order.
            const std::uint8_t* p = src + first;
#pragma GCC unroll 4
            for (std::size_t k = 0; k < taps; ++k)
                sum += weights[k] * kByteValues[p[k]];
        } else {
            const int* sources = window->sources;
            for (std::size_t k = 0; k < taps; ++k)
                sum += weights[k] * kByteValues[src[sources[k]]];
        }
        out[t] = static_cast<float>(sum);
    }
}

#if defined(FOLVANE_AVX_COLUMNS)
// The column sums of RowResampler::MakeOutputRow over the first `count` values (whole
// sixteens) of the rows, four to a vector with AVX: each lane takes the same products and
// additions, in the same order, as a sum of its own (AVX has no fused multiply-add, so
// nothing is rounded once where it was twice). Returns how many sums it made.
__attribute__((target("avx"))) std::size_t SumColumnsAvx(const float* const* rows, const double* weights,
                                                         std::size_t taps, std::size_t count, double* sums)
{
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256d s0 = _mm256_setzero_pd();
        __m256d s1 = _mm256_setzero_pd();
        __m256d s2 = _mm256_setzero_pd();
        __m256d s3 = _mm256_setzero_pd();
        for (std::size_t k = 0; k < taps; ++k) {
            const __m256d w = _mm256_broadcast_sd(weights + k);
            const float* m = rows[k] + i;
            s0 = _mm256_add_pd(s0, _mm256_mul_pd(w, _mm256_cvtps_pd(_mm_loadu_ps(m))));
            s1 = _mm256_add_pd(s1, _mm256_mul_pd(w, _mm256_cvtps_pd(_mm_loadu_ps(m + 4))));
            s2 = _mm256_add_pd(s2, _mm256_mul_pd(w, _mm256_cvtps_pd(_mm_loadu_ps(m + 8))));
            s3 = _mm256_add_pd(s3, _mm256_mul_pd(w, _mm256_cvtps_pd(_mm_loadu_ps(m + 12))));
        }
        _mm256_storeu_pd(sums + i, s0);
        _mm256_storeu_pd(sums + i + 4, s1);
        _mm256_storeu_pd(sums + i + 8, s2);
        _mm256_storeu_pd(sums + i + 12, s3);
    }
    return i;
}

// The bytes of `count` sums as ClampByte gives them, four at a time with AVX. A sum is
// first brought into [0, 255] (NaN to 0: the maximum gives its second operand when one is
// NaN), which leaves ClampByte's value unchanged; then it is its whole part plus one when
// the fraction, exact as in ClampByte, is a half or more. Returns how many it made.
__attribute__((target("avx"))) std::size_t ClampBytesAvx(const double* sums, std::size_t count, std::uint8_t* out)
{
    const __m256d zero = _mm256_setzero_pd();
    const __m256d top = _mm256_set1_pd(255.0);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d one = _mm256_set1_pd(1.0);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128i whole[2];
        for (int j = 0; j < 2; ++j) {
            const __m256d v = _mm256_min_pd(_mm256_max_pd(_mm256_loadu_pd(sums + i + 4 * j), zero), top);
            const __m256d t = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(v));
            const __m256d up = _mm256_and_pd(_mm256_cmp_pd(_mm256_sub_pd(v, t), half, _CMP_GE_OQ), one);
            whole[j] = _mm256_cvttpd_epi32(_mm256_add_pd(t, up));
        }
        const __m128i words = _mm_packs_epi32(whole[0], whole[1]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(words, words));
    }
    return i;
}

// Whether the processor runs AVX, asked once.
bool HasAvx()
{
    static const bool has = __builtin_cpu_supports("avx");
    return has;
}
#endif

// The separable filter of Resample fed its source rows one at a time, the top row
// first: rows are filtered across into float rows kept in a ring holding as many rows as
// the longest column filter, and an output row is made as soon as every source row its
// column filter reads is in. The source therefore never needs to sit in memory whole (a
// JPEG's rows go in as they are decoded). Every sum adds the same terms in the same order
// whatever order the output rows are made in, so the result is the same bitmap.
class RowResampler {
public:
    // `target` is the output bitmap (24 bits, alpha plane when `alpha`; or an 8-bit gray
    // ramp when `gray`); a source of fewer than 24 bits is widened through `colors` a row
    // at a time, and filtered as one channel when `gray` (a gray palette, no alpha).
    // `extent` is how much of the source (width, height) the target spans from its top left
    // corner: the whole source when not given.
    RowResampler(int sourceWidth, int sourceHeight, int sourceBpp, ResampleMode mode, const IndexColors& colors,
                 bool gray, bool alpha, CxImage& target, std::optional<std::pair<double, double>> extent = {})
        : m_acrossTable(SharedTaps(sourceWidth, target.GetWidth(), mode, 0, extent ? extent->first : -1)),
          // A square scale of the whole source has the same taps both ways: made once. Rows
          // count bottom-up, so what lies beyond the extent is below the rows spanned.
          m_alongTable(!extent && sourceHeight == sourceWidth && target.GetHeight() == target.GetWidth()
                           ? m_acrossTable
                           : SharedTaps(sourceHeight, target.GetHeight(), mode,
                                        extent ? sourceHeight - extent->second : 0, extent ? extent->second : -1)),
          m_across(*m_acrossTable),
          m_along(*m_alongTable),
          m_sourceWidth(sourceWidth),
          m_sourceBpp(sourceBpp), m_widened(sourceBpp < 24), m_gray(gray), m_alpha(alpha),
          m_channels(gray ? 1 : alpha ? 4 : 3), m_colors(colors), m_target(target),
          m_rowBytes((static_cast<std::size_t>(sourceWidth) * sourceBpp + 7) / 8),
          m_nextOutput(target.GetHeight() - 1)
    {
        std::size_t longest = 1;  // the most taps of a column filter
        for (const Taps& tap : m_along)
            longest = std::max(longest, tap.weights.size());
        m_ringRows = std::min(longest, static_cast<std::size_t>(sourceHeight));
        m_rowFloats = static_cast<std::size_t>(target.GetWidth()) * m_channels;
        m_ring.resize(m_ringRows * m_rowFloats);
        // A gray row is widened beside the last one, which its windows are compared with.
        m_wide.resize(m_widened ? (gray ? 2 : 3) * static_cast<std::size_t>(sourceWidth) : 0);
        // An 8-bit gray ramp of every value (a gray JPEG) is its own widening: its rows are
        // read as they are.
        m_grayAsIs = gray && sourceBpp == 8;
        for (int i = 0; m_grayAsIs && i < 256; ++i)
            m_grayAsIs = colors[static_cast<std::size_t>(i)][0] == i;
        if (m_grayAsIs)
            m_wide.clear();
        if (gray) {
            m_uniform.emplace(m_across);
            m_grayWindows = MakeGrayWindows(m_across);
            if (sourceBpp == 1)
                m_grayOctets = std::make_unique<GrayOctets>(MakeGrayOctets(colors));
        }
        m_values.resize(gray ? 0 : static_cast<std::size_t>(sourceWidth) * 4);
        m_sums.resize(m_rowFloats);
        m_bytes.resize(m_channels == 3 ? 0 : m_rowFloats);
        m_tapRows.resize(longest);
    }

    // The gray windows point into m_across.
    RowResampler(const RowResampler&) = delete;
    RowResampler& operator=(const RowResampler&) = delete;

    // Source row y (rows counted bottom-up, pushed from the top one down) and its alpha
    // row (null without alpha). The row pushed before must still be readable: a row equal
    // to it (blank paper between lines, a margin) takes its filtered values instead of
    // being filtered again.
    void Push(int y, const std::uint8_t* row, const std::uint8_t* alphaRow)
    {
        float* out = m_ring.data() + static_cast<std::size_t>(y) % m_ringRows * m_rowFloats;
        // The filtered values of the row pushed before (the same ring row when the ring
        // holds one row only).
        const float* last = m_ring.data() + static_cast<std::size_t>(y + 1) % m_ringRows * m_rowFloats;
        const bool same = m_previous != nullptr && std::memcmp(row, m_previous, m_rowBytes) == 0 &&
                          (!m_alpha || (alphaRow != nullptr && m_previousAlpha != nullptr &&
                                        std::memcmp(alphaRow, m_previousAlpha, static_cast<std::size_t>(m_sourceWidth)) == 0));
        if (same) {
            if (last != out)
                std::memcpy(out, last, m_rowFloats * sizeof(float));
        } else {
            Filter(row, alphaRow, last, out);
        }
        m_previous = row;
        m_previousAlpha = alphaRow;
        // Column filters read consecutive rows (clamped at the edges), their first row
        // rising with the output row: those whose first row is in are complete.
        while (m_nextOutput >= 0 && m_along[static_cast<std::size_t>(m_nextOutput)].sources.front() >= y)
            MakeOutputRow(m_nextOutput--);
    }

private:
    void Filter(const std::uint8_t* src, const std::uint8_t* alphaRow, const float* last, float* out)
    {
        if (m_grayAsIs) {
            // The row pushed before has the values of the last gray row filtered (equal
            // rows are not filtered) and is still readable.
            FilterGrayRow(m_grayWindows, src, m_sourceWidth, *m_uniform, m_previous, last, out);
            return;
        }
        if (m_gray) {
            // Widened into the half of m_wide the last gray row filtered is not in; that
            // row has the values of the row pushed before (equal rows are not widened).
            std::uint8_t* wide = m_wide.data();
            if (m_wideAbove == wide)
                wide += m_sourceWidth;
            if (m_grayOctets)
                WidenOneBitGrayRow(src, m_sourceWidth, *m_grayOctets, m_colors, wide);
            else
                WidenIndexRow(src, m_sourceBpp, m_sourceWidth, m_colors, true, wide);
            FilterGrayRow(m_grayWindows, wide, m_sourceWidth, *m_uniform, m_wideAbove, last, out);
            m_wideAbove = wide;
            return;
        }
        if (m_widened) {
            WidenIndexRow(src, m_sourceBpp, m_sourceWidth, m_colors, false, m_wide.data());
            src = m_wide.data();
        }
        FilterRow(m_across, src, m_alpha ? alphaRow : nullptr, m_sourceWidth, m_values, out);
    }

    // Each output row's sums run over the filter's rows in order, one channel value at a
    // time, so every sum adds the same terms in the same order as pixel by pixel. Sixteen
    // sums at a time are kept in registers over all the rows, two to a vector (four with
    // AVX): each lane takes the same products and additions, in the same order, as a sum
    // of its own.
    void MakeOutputRow(int y)
    {
        using Doubles = double __attribute__((vector_size(16)));
        const Taps& tap = m_along[static_cast<std::size_t>(y)];
        const std::size_t taps = tap.weights.size();
        for (std::size_t k = 0; k < taps; ++k)
            m_tapRows[k] = m_ring.data() + static_cast<std::size_t>(tap.sources[k]) % m_ringRows * m_rowFloats;
        const double* weights = tap.weights.data();
        const float* const* rows = m_tapRows.data();
        double* sums = m_sums.data();
        // Two floats as two doubles (exact either way); GCC lowers the generic conversion
        // to a float at a time, where the processor has one instruction for the pair.
        const auto widen = [](const float* p) -> Doubles {
#if defined(__SSE2__)
            return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
#else
            using Floats = float __attribute__((vector_size(8)));
            Floats f;
            std::memcpy(&f, p, sizeof f);
            return __builtin_convertvector(f, Doubles);
#endif
        };
        std::size_t i = 0;
#if defined(FOLVANE_AVX_COLUMNS)
        if (HasAvx())
            i = SumColumnsAvx(rows, weights, taps, m_rowFloats, sums);
#endif
        for (; i + 16 <= m_rowFloats; i += 16) {
            Doubles s0{}, s1{}, s2{}, s3{}, s4{}, s5{}, s6{}, s7{};
            for (std::size_t k = 0; k < taps; ++k) {
                const Doubles w{weights[k], weights[k]};
                const float* m = rows[k] + i;
                s0 += w * widen(m);
                s1 += w * widen(m + 2);
                s2 += w * widen(m + 4);
                s3 += w * widen(m + 6);
                s4 += w * widen(m + 8);
                s5 += w * widen(m + 10);
                s6 += w * widen(m + 12);
                s7 += w * widen(m + 14);
            }
            double* out = sums + i;
            for (const Doubles& v : {s0, s1, s2, s3, s4, s5, s6, s7}) {
                std::memcpy(out, &v, sizeof v);
                out += 2;
            }
        }
        for (; i < m_rowFloats; ++i) {
            double s = 0;
            for (std::size_t k = 0; k < taps; ++k)
                s += weights[k] * rows[k][i];
            sums[i] = s;
        }
        std::uint8_t* dst = m_target.Row(y);
        const int width = m_target.GetWidth();
        // Three channels lie in the output row as in the sums; one channel or four are
        // made bytes beside it first.
        const bool direct = m_channels == 3 || (m_gray && m_target.GetBpp() == 8);
        std::uint8_t* bytes = direct ? dst : m_bytes.data();
        ClampBytes(m_sums.data(), m_rowFloats, bytes);
        if (direct)
            return;
        if (m_gray) {
            for (int x = 0; x < width; ++x)
                std::memset(dst + 3 * x, bytes[x], 3);
            return;
        }
        std::uint8_t* alphaDst = m_target.AlphaRow(y);
        for (int x = 0; x < width; ++x, bytes += 4) {
            std::memcpy(dst + 3 * x, bytes, 3);
            if (alphaDst)
                alphaDst[x] = bytes[3];
        }
    }

    static void ClampBytes(const double* sums, std::size_t count, std::uint8_t* out)
    {
        std::size_t i = 0;
#if defined(FOLVANE_AVX_COLUMNS)
        if (HasAvx())
            i = ClampBytesAvx(sums, count, out);
#endif
        for (; i < count; ++i)
            out[i] = ClampByte(sums[i]);
    }

    const std::shared_ptr<const std::vector<Taps>> m_acrossTable;
    const std::shared_ptr<const std::vector<Taps>> m_alongTable;
    const std::vector<Taps>& m_across;
    const std::vector<Taps>& m_along;
    const int m_sourceWidth;
    const int m_sourceBpp;
    const bool m_widened;
    const bool m_gray;
    const bool m_alpha;
    const int m_channels;
    const IndexColors& m_colors;
    bool m_grayAsIs = false;  // gray rows filtered as pushed, not widened
    CxImage& m_target;
    const std::size_t m_rowBytes;
    int m_nextOutput;
    std::size_t m_ringRows = 1;
    std::size_t m_rowFloats = 0;
    std::vector<float> m_ring;
    std::vector<std::uint8_t> m_wide;
    std::optional<UniformWindowSums> m_uniform;
    std::vector<GrayWindow> m_grayWindows;  // m_across as the gray pass reads it
    std::vector<double> m_values;
    std::vector<double> m_sums;
    std::vector<std::uint8_t> m_bytes;  // the output row's bytes as the sums hold them (one or four channels)
    std::vector<const float*> m_tapRows;  // the ring row of each tap of the output row made
    const std::uint8_t* m_previous = nullptr;
    const std::uint8_t* m_previousAlpha = nullptr;
    const std::uint8_t* m_wideAbove = nullptr;  // the last gray row filtered, widened (in m_wide)
    std::unique_ptr<GrayOctets> m_grayOctets;  // a one-bit source's, filtered as gray
};

}  // namespace

namespace codec {

bool SizeAllowed(long long width, long long height, int bitsPerPixel)
{
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return false;
    const long long stride = ((width * bitsPerPixel + 31) / 32) * 4;
    return static_cast<unsigned long long>(stride) * static_cast<unsigned long long>(height) <= kMaxPixelBytes;
}

}  // namespace codec

int CxImage::StrideOf(int width, int bitsPerPixel) { return ((width * bitsPerPixel + 31) / 32) * 4; }

bool CxImage::Fail(std::string reason)
{
    m_error = std::move(reason);
    return false;
}

bool CxImage::ReplaceBits(int width, int height, int bitsPerPixel)
{
    if (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8 && bitsPerPixel != 24)
        return Fail("unsupported bit depth");
    if (!codec::SizeAllowed(width, height, bitsPerPixel))
        return Fail("bitmap size out of range");
    try {
        m_bits.assign(static_cast<std::size_t>(StrideOf(width, bitsPerPixel)) * static_cast<std::size_t>(height), 0);
    } catch (const std::bad_alloc&) {
        return Fail("out of memory");
    }
    m_width = width;
    m_height = height;
    m_bpp = bitsPerPixel;
    m_stride = StrideOf(width, bitsPerPixel);
    return true;
}

bool CxImage::Create(int width, int height, int bitsPerPixel)
{
    *this = CxImage();
    if (!ReplaceBits(width, height, bitsPerPixel))
        return false;
    if (bitsPerPixel <= 8) {
        const int n = 1 << bitsPerPixel;
        m_palette.resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            const auto g = static_cast<std::uint8_t>(i * 255 / (n - 1));
            m_palette[static_cast<std::size_t>(i)] = RGBQUAD{g, g, g, 0};
        }
    }
    return true;
}

void CxImage::Clear(std::uint8_t value) { std::fill(m_bits.begin(), m_bits.end(), value); }

bool CxImage::AdoptDib(std::vector<std::uint8_t>&& dib)
{
    *this = CxImage();
    if (dib.size() < kDibHeaderSize || ReadLE32(dib.data()) < kDibHeaderSize)
        return Fail("bitmap header too short");
    const std::uint32_t headerSize = ReadLE32(dib.data());
    const auto width = static_cast<std::int32_t>(ReadLE32(dib.data() + 4));
    const auto rawHeight = static_cast<std::int32_t>(ReadLE32(dib.data() + 8));
    const int bpp = ReadLE16(dib.data() + 14);
    const std::uint32_t compression = ReadLE32(dib.data() + 16);
    std::uint32_t colorsUsed = ReadLE32(dib.data() + 32);
    if (compression != 0 && !(compression == 3 && bpp == 32))
        return Fail("compressed bitmaps are not read");
    if (rawHeight == INT32_MIN)
        return Fail("bitmap size out of range");
    const bool topDown = rawHeight < 0;
    const int height = topDown ? -rawHeight : rawHeight;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
        return Fail("unsupported bit depth");
    if (!codec::SizeAllowed(width, height, bpp))
        return Fail("bitmap size out of range");
    if (bpp <= 8 && (colorsUsed == 0 || colorsUsed > (1u << bpp)))
        colorsUsed = 1u << bpp;
    if (bpp > 8)
        colorsUsed = 0;
    std::size_t paletteOffset = headerSize;
    if (compression == 3 && headerSize == kDibHeaderSize)
        paletteOffset += 12;  // the three channel masks
    const std::size_t pixelOffset = paletteOffset + 4 * static_cast<std::size_t>(colorsUsed);
    const int sourceStride = StrideOf(width, bpp);
    const std::size_t needed = pixelOffset + static_cast<std::size_t>(sourceStride) * static_cast<std::size_t>(height);
    if (dib.size() < needed)
        return Fail("bitmap data too short");

    const int bppOut = bpp == 32 ? 24 : bpp;
    const auto xppm = static_cast<std::int32_t>(ReadLE32(dib.data() + 24));
    const auto yppm = static_cast<std::int32_t>(ReadLE32(dib.data() + 28));
    auto copyPalette = [this](const std::vector<std::uint8_t>& block, std::size_t offset, std::uint32_t count) {
        m_palette.resize(count);
        if (count > 0)
            std::memcpy(m_palette.data(), block.data() + offset, 4 * static_cast<std::size_t>(count));
    };
    if (bpp != 32 && !topDown) {
        // The rows already lie as we keep them: move them out of the block.
        copyPalette(dib, paletteOffset, colorsUsed);
        dib.erase(dib.begin(), dib.begin() + static_cast<std::ptrdiff_t>(pixelOffset));
        dib.resize(static_cast<std::size_t>(sourceStride) * static_cast<std::size_t>(height));
        m_bits = std::move(dib);
        m_width = width;
        m_height = height;
        m_bpp = bpp;
        m_stride = sourceStride;
    } else {
        if (!ReplaceBits(width, height, bppOut))
            return false;
        copyPalette(dib, paletteOffset, colorsUsed);
        bool anyAlpha = false;
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* src =
                dib.data() + pixelOffset + static_cast<std::size_t>(topDown ? height - 1 - y : y) * sourceStride;
            std::uint8_t* dst = Row(y);
            if (bpp != 32) {
                std::memcpy(dst, src, static_cast<std::size_t>(m_stride));
                continue;
            }
            for (int x = 0; x < width; ++x) {
                dst[3 * x] = src[4 * x];
                dst[3 * x + 1] = src[4 * x + 1];
                dst[3 * x + 2] = src[4 * x + 2];
                anyAlpha = anyAlpha || src[4 * x + 3] != 0;
            }
        }
        if (bpp == 32 && anyAlpha) {
            AlphaCreate();
            for (int y = 0; y < height; ++y) {
                const std::uint8_t* src =
                    dib.data() + pixelOffset + static_cast<std::size_t>(topDown ? height - 1 - y : y) * sourceStride;
                for (int x = 0; x < width; ++x)
                    AlphaSet(x, y, src[4 * x + 3]);
            }
        }
    }
    m_xdpi = xppm > 0 ? static_cast<int>(std::lround(xppm * 0.0254)) : 96;
    m_ydpi = yppm > 0 ? static_cast<int>(std::lround(yppm * 0.0254)) : 96;
    return true;
}

std::vector<std::uint8_t> CxImage::GetDib() const
{
    if (!IsValid())
        return {};
    const std::size_t paletteBytes = 4 * m_palette.size();
    std::vector<std::uint8_t> dib(kDibHeaderSize + paletteBytes + m_bits.size());
    std::uint8_t* h = dib.data();
    WriteLE32(h, kDibHeaderSize);
    WriteLE32(h + 4, static_cast<std::uint32_t>(m_width));
    WriteLE32(h + 8, static_cast<std::uint32_t>(m_height));
    WriteLE16(h + 12, 1);
    WriteLE16(h + 14, static_cast<std::uint16_t>(m_bpp));
    WriteLE32(h + 16, 0);
    WriteLE32(h + 20, static_cast<std::uint32_t>(m_bits.size()));
    WriteLE32(h + 24, static_cast<std::uint32_t>(std::lround(m_xdpi / 0.0254)));
    WriteLE32(h + 28, static_cast<std::uint32_t>(std::lround(m_ydpi / 0.0254)));
    WriteLE32(h + 32, static_cast<std::uint32_t>(m_palette.size()));
    WriteLE32(h + 36, 0);
    if (paletteBytes > 0)
        std::memcpy(h + kDibHeaderSize, m_palette.data(), paletteBytes);
    if (!m_bits.empty())
        std::memcpy(h + kDibHeaderSize + paletteBytes, m_bits.data(), m_bits.size());
    return dib;
}

bool CxImage::Decode(std::span<const std::uint8_t> bytes, int type, int frame)
{
    *this = CxImage();
    std::string error;
    bool ok = false;
    try {
        switch (type) {
        case kTypeBmp: ok = codec::DecodeBmp(bytes, *this, error); break;
        case kTypeJpg: ok = codec::DecodeJpeg(bytes, *this, error); break;
        case kTypePng: ok = codec::DecodePng(bytes, *this, error); break;
        case kTypeGif: ok = codec::DecodeGif(bytes, *this, error); break;
        case kTypeTif: ok = codec::DecodeTiff(bytes, frame, *this, error); break;
        default: error = "unknown image format"; break;
        }
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        ok = false;
    }
    if (!ok) {
        *this = CxImage();
        return Fail(error.empty() ? "image cannot be decoded" : error);
    }
    return true;
}

bool CxImage::Encode(std::vector<std::uint8_t>& out, int type, int quality) const
{
    out.clear();
    if (!IsValid()) {
        m_error = "no bitmap";
        return false;
    }
    std::string error;
    bool ok = false;
    try {
        switch (type) {
        case kTypeBmp: ok = codec::EncodeBmp(*this, out, error); break;
        case kTypeJpg: ok = codec::EncodeJpeg(*this, std::clamp(quality, 1, 100), out, error); break;
        case kTypePng: ok = codec::EncodePng(*this, out, error); break;
        case kTypeGif: {
            if (m_bpp <= 8) {
                ok = codec::EncodeGif(*this, out, error);
            } else {
                CxImage reduced = *this;
                ok = reduced.DecreaseBpp(8, false) && codec::EncodeGif(reduced, out, error);
                if (error.empty())
                    error = reduced.GetLastError();
            }
            break;
        }
        case kTypeTif: {
            const CxImage* pages[] = {this};
            ok = codec::EncodeTiff(pages, out, error);
            break;
        }
        default: error = "unknown image format"; break;
        }
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        ok = false;
    }
    if (!ok || out.empty()) {
        out.clear();
        m_error = error.empty() ? "image cannot be encoded" : error;
        return false;
    }
    return true;
}

bool CxImage::EncodeMultiPageTiff(std::span<const CxImage* const> pages, std::vector<std::uint8_t>& out)
{
    std::string error;
    out.clear();
    for (const CxImage* page : pages)
        if (page == nullptr || !page->IsValid())
            return false;
    try {
        return !pages.empty() && codec::EncodeTiff(pages, out, error);
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
}

int CxImage::CountTiffPages(std::span<const std::uint8_t> bytes) { return codec::CountTiffPages(bytes); }

// ---- pixels ----

RGBQUAD CxImage::GetPaletteColor(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_palette.size()))
        return RGBQUAD{};
    return m_palette[static_cast<std::size_t>(index)];
}

void CxImage::SetPalette(std::span<const RGBQUAD> palette)
{
    m_palette.assign(palette.begin(), palette.end());
    if (m_bpp > 0 && m_bpp <= 8 && m_palette.size() > (std::size_t(1) << m_bpp))
        m_palette.resize(std::size_t(1) << m_bpp);
}

bool CxImage::IsGrayScale() const
{
    if (m_bpp <= 8) {
        return std::all_of(m_palette.begin(), m_palette.end(),
                           [](RGBQUAD c) { return c.red == c.green && c.green == c.blue; });
    }
    for (int y = 0; y < m_height; ++y) {
        const std::uint8_t* row = Row(y);
        for (int x = 0; x < m_width; ++x)
            if (row[3 * x] != row[3 * x + 1] || row[3 * x + 1] != row[3 * x + 2])
                return false;
    }
    return true;
}

std::uint8_t CxImage::GetPixelIndex(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height || m_bpp > 8)
        return 0;
    const std::uint8_t* row = Row(y);
    switch (m_bpp) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    default: return row[x];
    }
}

void CxImage::SetPixelIndex(int x, int y, std::uint8_t index)
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height || m_bpp > 8)
        return;
    std::uint8_t* row = Row(y);
    switch (m_bpp) {
    case 1: {
        const auto bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
        row[x >> 3] = (index & 1) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit);
        break;
    }
    case 4:
        if (x & 1)
            row[x >> 1] = static_cast<std::uint8_t>((row[x >> 1] & 0xF0) | (index & 0x0F));
        else
            row[x >> 1] = static_cast<std::uint8_t>((row[x >> 1] & 0x0F) | (index << 4));
        break;
    default: row[x] = index; break;
    }
}

void CxImage::SetCodecOption(std::uint32_t options, int type)
{
    if (type == kTypeJpg)
        m_jpegOptions = options;
    else if (type == kTypePng)
        m_pngOptions = options;
    else if (type == kTypeTif)
        m_tiffCompression = options;
}

std::uint32_t CxImage::GetCodecOption(int type) const
{
    if (type == kTypeJpg)
        return m_jpegOptions;
    if (type == kTypePng)
        return m_pngOptions;
    if (type == kTypeTif)
        return m_tiffCompression;
    return 0;
}

RGBQUAD CxImage::GetPixelColor(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return RGBQUAD{};
    if (m_bpp <= 8)
        return GetPaletteColor(GetPixelIndex(x, y));
    const std::uint8_t* p = Row(y) + 3 * x;
    return RGBQUAD{p[0], p[1], p[2], 0};
}

void CxImage::SetPixelColor(int x, int y, RGBQUAD color)
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return;
    if (m_bpp <= 8) {
        // The nearest palette entry.
        int best = 0;
        int bestDistance = INT32_MAX;
        for (std::size_t i = 0; i < m_palette.size(); ++i) {
            const RGBQUAD& c = m_palette[i];
            const int d = (c.red - color.red) * (c.red - color.red) +
                          (c.green - color.green) * (c.green - color.green) +
                          (c.blue - color.blue) * (c.blue - color.blue);
            if (d < bestDistance) {
                bestDistance = d;
                best = static_cast<int>(i);
            }
        }
        SetPixelIndex(x, y, static_cast<std::uint8_t>(best));
        return;
    }
    std::uint8_t* p = Row(y) + 3 * x;
    p[0] = color.blue;
    p[1] = color.green;
    p[2] = color.red;
}

bool CxImage::IsTransparent(int x, int y) const
{
    if (!m_alpha.empty() && AlphaGet(x, y) == 0)
        return true;
    if (m_transColor == kNoColor)
        return false;
    const RGBQUAD c = GetPixelColor(x, y);
    return MakeColor(c.red, c.green, c.blue) == m_transColor;
}

// ---- alpha ----

void CxImage::AlphaCreate()
{
    if (IsValid() && m_alpha.empty())
        m_alpha.assign(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height), 255);
}

void CxImage::AlphaSet(int x, int y, std::uint8_t value)
{
    if (!m_alpha.empty() && x >= 0 && y >= 0 && x < m_width && y < m_height)
        m_alpha[static_cast<std::size_t>(y) * m_width + x] = value;
}

std::uint8_t CxImage::AlphaGet(int x, int y) const
{
    if (m_alpha.empty() || x < 0 || y < 0 || x >= m_width || y >= m_height)
        return 255;
    return m_alpha[static_cast<std::size_t>(y) * m_width + x];
}

// ---- depth ----

bool CxImage::IncreaseBpp(int bitsPerPixel)
{
    if (!IsValid())
        return Fail("no bitmap");
    if (bitsPerPixel <= m_bpp)
        return true;
    if (bitsPerPixel != 8 && bitsPerPixel != 24)
        return Fail("unsupported bit depth");
    CxImage target;
    if (!target.Create(m_width, m_height, bitsPerPixel))
        return Fail(target.GetLastError());
    if (bitsPerPixel == 8) {
        target.m_palette = m_palette;
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x)
                target.Row(y)[x] = GetPixelIndex(x, y);
    } else {
        IndexColors colors{};
        FillIndexColors(*this, colors);
        for (int y = 0; y < m_height; ++y)
            WidenIndexRow(Row(y), m_bpp, m_width, colors, false, target.Row(y));
        target.m_palette.clear();
    }
    m_bits = std::move(target.m_bits);
    m_palette = std::move(target.m_palette);
    m_bpp = bitsPerPixel;
    m_stride = target.m_stride;
    return true;
}

bool CxImage::DecreaseBpp(int bitsPerPixel, bool errorDiffusion, std::span<const RGBQUAD> palette)
{
    if (!IsValid())
        return Fail("no bitmap");
    if (bitsPerPixel != 1 && bitsPerPixel != 8)
        return Fail("unsupported bit depth");
    std::vector<RGBQUAD> colors;
    if (bitsPerPixel == 1) {
        colors = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
    } else if (!palette.empty()) {
        colors.assign(palette.begin(), palette.begin() + std::min<std::size_t>(palette.size(), 256));
    } else {
        CQuantizer quantizer(256, 7);
        if (!quantizer.ProcessImage(*this))
            return Fail("colours cannot be counted");
        colors = quantizer.GetPalette();
    }
    if (colors.empty())
        return Fail("empty palette");
    CxImage target;
    if (!target.Create(m_width, m_height, bitsPerPixel))
        return Fail(target.GetLastError());
    target.m_palette = colors;

    if (bitsPerPixel == 1 && !errorDiffusion) {
        ThresholdToOneBit(target);
        m_bits = std::move(target.m_bits);
        m_palette = std::move(target.m_palette);
        m_bpp = bitsPerPixel;
        m_stride = target.m_stride;
        return true;
    }

    // Nearest entry, remembered per colour.
    std::unordered_map<std::uint32_t, std::uint8_t> cache;
    auto nearest = [&](int r, int g, int b) -> std::uint8_t {
        const std::uint32_t key = static_cast<std::uint32_t>(r | (g << 8) | (b << 16));
        if (auto it = cache.find(key); it != cache.end())
            return it->second;
        int best = 0;
        int bestDistance = INT32_MAX;
        for (std::size_t i = 0; i < colors.size(); ++i) {
            const int d = (colors[i].red - r) * (colors[i].red - r) + (colors[i].green - g) * (colors[i].green - g) +
                          (colors[i].blue - b) * (colors[i].blue - b);
            if (d < bestDistance) {
                bestDistance = d;
                best = static_cast<int>(i);
            }
        }
        if (cache.size() < 65536)
            cache.emplace(key, static_cast<std::uint8_t>(best));
        return static_cast<std::uint8_t>(best);
    };

    // Floyd-Steinberg error rows (three channels), current and next, from the top row.
    const std::size_t errorSize = 3 * static_cast<std::size_t>(m_width + 2);
    std::vector<int> current(errorSize, 0);
    std::vector<int> next(errorSize, 0);
    for (int y = m_height - 1; y >= 0; --y) {
        std::fill(next.begin(), next.end(), 0);
        for (int x = 0; x < m_width; ++x) {
            const RGBQUAD c = GetPixelColor(x, y);
            int r = c.red, g = c.green, b = c.blue;
            if (bitsPerPixel == 1)
                r = g = b = Luminance(c);
            if (errorDiffusion) {
                const std::size_t e = 3 * static_cast<std::size_t>(x + 1);
                r = std::clamp(r + current[e] / 16, 0, 255);
                g = std::clamp(g + current[e + 1] / 16, 0, 255);
                b = std::clamp(b + current[e + 2] / 16, 0, 255);
            }
            std::uint8_t index;
            if (bitsPerPixel == 1)
                index = r >= 128 ? 1 : 0;
            else
                index = nearest(r, g, b);
            target.SetPixelIndex(x, y, index);
            if (errorDiffusion) {
                const RGBQUAD& chosen = colors[index < colors.size() ? index : 0];
                const int errors[3] = {r - chosen.red, g - chosen.green, b - chosen.blue};
                for (int k = 0; k < 3; ++k) {
                    const std::size_t at = 3 * static_cast<std::size_t>(x + 1) + k;
                    current[at + 3] += errors[k] * 7;
                    next[at - 3] += errors[k] * 3;
                    next[at] += errors[k] * 5;
                    next[at + 3] += errors[k];
                }
            }
        }
        std::swap(current, next);
    }
    m_bits = std::move(target.m_bits);
    m_palette = std::move(target.m_palette);
    m_bpp = bitsPerPixel;
    m_stride = target.m_stride;
    return true;
}

void CxImage::ThresholdToOneBit(CxImage& target) const
{
    // A row at a time, eight pixels to a byte: the pixel-by-pixel route read each pixel
    // through the palette and set each bit alone, which dominated pages drawn as
    // black-and-white pictures. Bits past the width stay zero, as the new rows hold.
    const int width = m_width;
    const int bpp = m_bpp;
    std::array<std::uint8_t, 256> whiteIndex{};
    if (bpp <= 8) {
        for (std::size_t i = 0; i < whiteIndex.size(); ++i)
            whiteIndex[i] = Luminance(GetPaletteColor(static_cast<int>(i))) >= 128 ? 1 : 0;
    }
    for (int y = 0; y < m_height; ++y) {
        const std::uint8_t* source = Row(y);
        std::uint8_t* out = target.Row(y);
        // Pages are mostly runs of one colour: the last colour's answer is kept.
        std::uint8_t lastBlue = 0, lastGreen = 0, lastRed = 0;
        std::uint8_t lastWhite = Luminance(RGBQUAD{}) >= 128 ? 1 : 0;
        std::uint8_t byte = 0;
        for (int x = 0; x < width; ++x) {
            std::uint8_t white;
            if (bpp == 24) {
                const std::uint8_t* p = source + 3 * static_cast<std::size_t>(x);
                if (p[0] != lastBlue || p[1] != lastGreen || p[2] != lastRed) {
                    lastBlue = p[0];
                    lastGreen = p[1];
                    lastRed = p[2];
                    lastWhite = Luminance(RGBQUAD{lastBlue, lastGreen, lastRed, 0}) >= 128 ? 1 : 0;
                }
                white = lastWhite;
            } else if (bpp == 8) {
                white = whiteIndex[source[x]];
            } else {
                white = whiteIndex[GetPixelIndex(x, y)];
            }
            byte = static_cast<std::uint8_t>(byte | (white << (7 - (x & 7))));
            if ((x & 7) == 7) {
                out[x >> 3] = byte;
                byte = 0;
            }
        }
        if ((width & 7) != 0)
            out[width >> 3] = byte;
    }
}

bool CxImage::GrayScale()
{
    if (!IsValid())
        return Fail("no bitmap");
    CxImage target;
    if (!target.Create(m_width, m_height, 8))
        return Fail(target.GetLastError());
    if (m_bpp == 24) {
        for (int y = 0; y < m_height; ++y) {
            const std::uint8_t* src = Row(y);
            std::uint8_t* dst = target.Row(y);
            for (int x = 0; x < m_width; ++x, src += 3)
                dst[x] = Luminance(RGBQUAD{src[0], src[1], src[2], 0});
        }
    } else {
        // The gray of each palette entry once, then one look-up a pixel.
        std::array<std::uint8_t, 256> grayOf{};
        for (int i = 0; i < 256; ++i)
            grayOf[static_cast<std::size_t>(i)] = Luminance(GetPaletteColor(i));
        for (int y = 0; y < m_height; ++y) {
            std::uint8_t* dst = target.Row(y);
            for (int x = 0; x < m_width; ++x)
                dst[x] = grayOf[GetPixelIndex(x, y)];
        }
    }
    if (m_transColor != kNoColor) {
        const std::uint8_t g = Luminance(ColorOf(m_transColor));
        m_transColor = MakeColor(g, g, g);
    }
    m_bits = std::move(target.m_bits);
    m_palette = std::move(target.m_palette);
    m_bpp = 8;
    m_stride = target.m_stride;
    return true;
}

// ---- geometry ----

bool CxImage::Resample(int width, int height, ResampleMode mode, FilteredGray filteredGray)
{
    if (!IsValid())
        return Fail("no bitmap");
    if (width == m_width && height == m_height)
        return true;
    // A gray palette without alpha or transparent colour is filtered as one channel and
    // may stay 8-bit gray, the values unchanged. (A reduction by blocks gives such a
    // palette bitmap a gray ramp.)
    const auto staysGray = [&] {
        IndexColors unused{};
        return filteredGray == FilteredGray::kAsGrayRamp && m_bpp <= 8 && !HasAlpha() && m_transColor == kNoColor &&
               FillIndexColors(*this, unused);
    };
    if (mode != ResampleMode::kNearest) {
        // A large reduction first averages whole blocks of pixels, so the filter runs
        // over at most one and a half times the target size.
        const int blockX = 2 * m_width / (3 * width);
        const int blockY = 2 * m_height / (3 * height);
        if ((blockX >= 2 || blockY >= 2) && !BoxReduce(std::max(1, blockX), std::max(1, blockY)))
            return false;
        // The filters give 24 bits; so does a reduction that already reached the size.
        if (width == m_width && height == m_height)
            return staysGray() || IncreaseBpp(24);
    }
    // The filters work on 24-bit colour: a palette bitmap is widened one row at a time as
    // the filter reads it, never whole.
    const bool widened = mode != ResampleMode::kNearest && m_bpp < 24;
    const bool grayRamp = widened && staysGray();
    CxImage target;
    if (!CreateLike(target, width, height, grayRamp ? 8 : widened ? 24 : m_bpp, false))
        return false;
    if (grayRamp) {
        target.m_palette.resize(256);
        for (int i = 0; i < 256; ++i) {
            const auto g = static_cast<std::uint8_t>(i);
            target.m_palette[static_cast<std::size_t>(i)] = RGBQUAD{g, g, g, 0};
        }
    }
    const bool alpha = HasAlpha();
    if (mode == ResampleMode::kNearest) {
        std::vector<int> sx(static_cast<std::size_t>(width));
        for (int x = 0; x < width; ++x)
            sx[static_cast<std::size_t>(x)] =
                static_cast<int>(std::min<long long>(m_width - 1, (static_cast<long long>(x) * m_width) / width));
        int previous = -1;
        for (int y = 0; y < height; ++y) {
            const int syy = static_cast<int>(std::min<long long>(m_height - 1, (static_cast<long long>(y) * m_height) / height));
            std::uint8_t* dst = target.Row(y);
            std::uint8_t* alphaDst = alpha ? target.m_alpha.data() + static_cast<std::size_t>(y) * width : nullptr;
            if (syy == previous) {
                // An enlarged bitmap repeats the row made just before.
                std::memcpy(dst, target.Row(y - 1), static_cast<std::size_t>(target.m_stride));
                if (alphaDst)
                    std::memcpy(alphaDst, alphaDst - width, static_cast<std::size_t>(width));
                continue;
            }
            previous = syy;
            const std::uint8_t* src = Row(syy);
            if (m_bpp == 24) {
                for (int x = 0; x < width; ++x)
                    std::memcpy(dst + 3 * x, src + 3 * sx[static_cast<std::size_t>(x)], 3);
            } else if (m_bpp == 8) {
                for (int x = 0; x < width; ++x)
                    dst[x] = src[sx[static_cast<std::size_t>(x)]];
            } else {
                for (int x = 0; x < width; ++x)
                    target.SetPixelIndex(x, y, GetPixelIndex(sx[static_cast<std::size_t>(x)], syy));
            }
            if (alphaDst) {
                const std::uint8_t* alphaSrc = m_alpha.data() + static_cast<std::size_t>(syy) * m_width;
                for (int x = 0; x < width; ++x)
                    alphaDst[x] = alphaSrc[sx[static_cast<std::size_t>(x)]];
            }
        }
    } else {
        IndexColors colors{};
        const bool gray = widened && FillIndexColors(*this, colors) && !alpha;
        RowResampler filter(m_width, m_height, m_bpp, mode, colors, gray, alpha, target);
        for (int y = m_height - 1; y >= 0; --y)
            filter.Push(y, Row(y), alpha ? AlphaRow(y) : nullptr);
    }
    *this = std::move(target);
    return true;
}

namespace {

// A JPEG's rows straight into the filter of Resample, or into a whole bitmap when the
// filter wants one (see DecodeJpegResampled).
class ResamplingSink final : public JpegRowSink {
public:
    ResamplingSink(int width, int height, ResampleMode mode, CxImage& whole, CxImage& target)
        : m_width(width), m_height(height), m_mode(mode), m_whole(whole), m_target(target)
    {
    }

    int Eighths(int width, int height) override
    {
        // The nearest pixel is a pixel of the picture as it is.
        const int eighths = m_mode == ResampleMode::kNearest ? 8 : JpegEighthsCovering(width, height, m_width, m_height);
        m_extent = {width * eighths / 8.0, height * eighths / 8.0};
        return eighths;
    }

    bool Start(int width, int height, int bitsPerPixel, int xdpi, int ydpi) override
    {
        // Resample reduces by blocks first when the reduction is large, and keeps a
        // bitmap of the size asked as it is: both read the whole picture. Rows scaled by a
        // fraction whose last row or column is partly beyond the picture's edge go through
        // the filter, which spans only the picture.
        if (m_extent.first < 0)
            m_extent = {width, height};  // not scaled
        const bool beyond = m_extent.first != width || m_extent.second != height;
        const bool blocks = 2 * width / (3 * m_width) >= 2 || 2 * height / (3 * m_height) >= 2;
        if (m_mode == ResampleMode::kNearest || (!beyond && (blocks || (width == m_width && height == m_height)))) {
            if (!m_whole.Create(width, height, bitsPerPixel))
                return false;
            SetResolution(m_whole, xdpi, ydpi);
            m_wholeRows = true;
            return true;
        }
        if (!m_target.Create(m_width, m_height, 24))
            return false;
        // The target takes the picture's resolution, as a bitmap made like it does.
        SetResolution(m_target, xdpi, ydpi);
        for (int i = 0; i < 256; ++i)
            m_colors[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i),
                                                     static_cast<std::uint8_t>(i)};
        // A gray JPEG is an 8-bit gray ramp: filtered as one channel.
        m_filter.emplace(width, height, bitsPerPixel, m_mode, m_colors, bitsPerPixel == 8, false, m_target,
                         beyond ? std::optional(m_extent) : std::nullopt);
        m_rowBytes = static_cast<std::size_t>(width) * (bitsPerPixel / 8);
        m_lines[0].resize(m_rowBytes);
        m_lines[1].resize(m_rowBytes);
        m_sourceHeight = height;
        return true;
    }

    std::uint8_t* RowBuffer(int top) override
    {
        if (m_wholeRows)
            return m_whole.Row(m_whole.GetHeight() - 1 - top);
        // Two lines in turn: the filter reads the row pushed before as well.
        return m_lines[static_cast<std::size_t>(top & 1)].data();
    }

    void RowDone(int top) override
    {
        if (m_wholeRows)
            return;
        m_filter->Push(m_sourceHeight - 1 - top, m_lines[static_cast<std::size_t>(top & 1)].data(), nullptr);
        m_rowsIn = top + 1;
    }

    bool WholeRows() const { return m_wholeRows; }
    // Rows the decoder stopped short of are black, as in a bitmap decoded whole.
    void FillMissingRows()
    {
        for (int top = m_rowsIn; !m_wholeRows && m_filter && top < m_sourceHeight; ++top) {
            std::fill(m_lines[static_cast<std::size_t>(top & 1)].begin(), m_lines[static_cast<std::size_t>(top & 1)].end(), 0);
            RowDone(top);
        }
    }

private:
    static void SetResolution(CxImage& image, int xdpi, int ydpi)
    {
        if (xdpi > 0) {
            image.SetXDPI(xdpi);
            image.SetYDPI(ydpi);
        }
    }

    const int m_width;
    const int m_height;
    const ResampleMode m_mode;
    CxImage& m_whole;
    CxImage& m_target;
    bool m_wholeRows = false;
    // How much of the decoded rows the picture spans (width, height).
    std::pair<double, double> m_extent{-1, -1};
    IndexColors m_colors{};
    std::optional<RowResampler> m_filter;
    std::size_t m_rowBytes = 0;
    std::array<std::vector<std::uint8_t>, 2> m_lines;
    int m_sourceHeight = 0;
    int m_rowsIn = 0;
};

}  // namespace

// Kept beside Resample: its filter is the one Resample runs.
bool DecodeJpegResampled(std::span<const std::uint8_t> bytes, int width, int height, ResampleMode mode,
                         CxImage& image, std::string& error)
{
    image = CxImage();
    if (width < 1 || height < 1) {
        error = "bitmap size out of range";
        return false;
    }
    CxImage whole;
    CxImage target;
    ResamplingSink sink(width, height, mode, whole, target);
    bool ok = false;
    try {
        ok = DecodeJpegRows(bytes, sink, error);
        if (ok)
            sink.FillMissingRows();
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        ok = false;
    }
    if (!ok) {
        if (error.empty())
            error = "image cannot be decoded";
        return false;
    }
    if (sink.WholeRows()) {
        if (!whole.Resample(width, height, mode)) {
            error = whole.GetLastError();
            return false;
        }
        image = std::move(whole);
        return true;
    }
    image = std::move(target);
    return true;
}

bool CxImage::CreateLike(CxImage& target, int width, int height, int bitsPerPixel, bool turned) const
{
    if (!target.Create(width, height, bitsPerPixel)) {
        m_error = target.GetLastError();
        return false;
    }
    if (bitsPerPixel == m_bpp)
        target.m_palette = m_palette;
    target.m_transColor = m_transColor;
    target.m_xdpi = turned ? m_ydpi : m_xdpi;
    target.m_ydpi = turned ? m_xdpi : m_ydpi;
    if (HasAlpha())
        target.AlphaCreate();
    return true;
}

bool CxImage::BoxReduce(int blockX, int blockY)
{
    // Palette bitmaps are read through their palette a row at a time, never widened
    // whole: a large one-bit scan would take 24 times its size. A gray palette without
    // alpha gives three equal channels, so its blocks are averaged once into an 8-bit
    // gray ramp holding the same values.
    const int width = std::max(1, m_width / blockX);
    const int height = std::max(1, m_height / blockY);
    const bool alpha = HasAlpha();
    IndexColors colors{};
    const bool palette = m_bpp <= 8;
    const bool gray = palette && FillIndexColors(*this, colors) && !alpha;
    CxImage target;
    if (!CreateLike(target, width, height, gray ? 8 : 24, false))
        return false;
    if (gray) {
        target.m_palette.resize(256);
        for (int i = 0; i < 256; ++i) {
            const auto g = static_cast<std::uint8_t>(i);
            target.m_palette[static_cast<std::size_t>(i)] = RGBQUAD{g, g, g, 0};
        }
    }
    std::vector<std::uint8_t> wide(palette ? (gray ? 1 : 3) * static_cast<std::size_t>(m_width) : 0);
    // A gray block has one sum, a colour block four (the fourth the alpha).
    const std::size_t sumsPerBlock = gray ? 1 : 4;
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(width) * sumsPerBlock);
    // A one-bit scan halved across: each byte holds four whole blocks, whose sums of two
    // gray values are looked up by the byte instead of widening its pixels first.
    const bool bitPairs = gray && m_bpp == 1 && blockX == 2;
    std::vector<std::array<std::uint16_t, 4>> pairSums(bitPairs ? 256 : 0);
    for (std::size_t b = 0; b < pairSums.size(); ++b) {
        for (int k = 0; k < 4; ++k) {
            const std::size_t high = (b >> (7 - 2 * k)) & 1;
            const std::size_t low = (b >> (6 - 2 * k)) & 1;
            pairSums[b][static_cast<std::size_t>(k)] = static_cast<std::uint16_t>(colors[high][0] + colors[low][0]);
        }
    }
    for (int y = 0; y < height; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        for (int sy = y * blockY; sy < std::min(m_height, (y + 1) * blockY); ++sy) {
            const std::uint8_t* src = Row(sy);
            if (bitPairs) {
                const int wholeBytes = std::min(width, m_width / 2) / 4;
                std::uint32_t* sum = sums.data();
                for (int i = 0; i < wholeBytes; ++i, sum += 4) {
                    const auto& pair = pairSums[src[i]];
                    sum[0] += pair[0];
                    sum[1] += pair[1];
                    sum[2] += pair[2];
                    sum[3] += pair[3];
                }
                for (int x = 4 * wholeBytes; x < width; ++x) {
                    const int last = std::min(m_width, 2 * x + 2);
                    for (int sx = 2 * x; sx < last; ++sx)
                        sums[static_cast<std::size_t>(x)] += colors[(src[sx >> 3] >> (7 - (sx & 7))) & 1][0];
                }
                continue;
            }
            if (palette) {
                WidenIndexRow(src, m_bpp, m_width, colors, gray, wide.data());
                src = wide.data();
            }
            const std::uint8_t* alphaRow = alpha ? m_alpha.data() + static_cast<std::size_t>(sy) * m_width : nullptr;
            // Whole gray blocks (all but a narrow bitmap's one block) add their pixels
            // without the bounds and the colour test of the general loop; a scan halved
            // is two pixels a block.
            int x = 0;
            if (gray) {
                const int whole = std::min(width, m_width / blockX);
                if (blockX == 2) {
                    for (; x < whole; ++x)
                        sums[static_cast<std::size_t>(x)] += src[2 * x] + src[2 * x + 1];
                } else {
                    for (; x < whole; ++x) {
                        const std::uint8_t* p = src + static_cast<std::size_t>(x) * blockX;
                        std::uint32_t block = 0;
                        for (int j = 0; j < blockX; ++j)
                            block += p[j];
                        sums[static_cast<std::size_t>(x)] += block;
                    }
                }
            }
            for (; x < width; ++x) {
                std::uint32_t* sum = sums.data() + sumsPerBlock * x;
                const int last = std::min(m_width, (x + 1) * blockX);
                if (gray) {
                    for (int sx = x * blockX; sx < last; ++sx)
                        sum[0] += src[sx];
                    continue;
                }
                for (int sx = x * blockX; sx < last; ++sx) {
                    sum[0] += src[3 * sx];
                    sum[1] += src[3 * sx + 1];
                    sum[2] += src[3 * sx + 2];
                    sum[3] += alphaRow ? alphaRow[sx] : 255;
                }
            }
        }
        const std::uint32_t count = static_cast<std::uint32_t>(blockX) * blockY;
        std::uint8_t* dst = target.Row(y);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t* sum = sums.data() + sumsPerBlock * x;
            if (gray) {
                dst[x] = static_cast<std::uint8_t>(sum[0] / count);
                continue;
            }
            dst[3 * x] = static_cast<std::uint8_t>(sum[0] / count);
            dst[3 * x + 1] = static_cast<std::uint8_t>(sum[1] / count);
            dst[3 * x + 2] = static_cast<std::uint8_t>(sum[2] / count);
            if (alpha)
                target.m_alpha[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(sum[3] / count);
        }
    }
    *this = std::move(target);
    return true;
}

void CxImage::Flip()
{
    std::vector<std::uint8_t> swap(static_cast<std::size_t>(m_stride));
    for (int y = 0; y < m_height / 2; ++y) {
        std::uint8_t* a = Row(y);
        std::uint8_t* b = Row(m_height - 1 - y);
        std::memcpy(swap.data(), a, swap.size());
        std::memcpy(a, b, swap.size());
        std::memcpy(b, swap.data(), swap.size());
    }
    if (!m_alpha.empty()) {
        for (int y = 0; y < m_height / 2; ++y)
            std::swap_ranges(m_alpha.begin() + static_cast<std::ptrdiff_t>(y) * m_width,
                             m_alpha.begin() + static_cast<std::ptrdiff_t>(y + 1) * m_width,
                             m_alpha.begin() + static_cast<std::ptrdiff_t>(m_height - 1 - y) * m_width);
    }
}

void CxImage::Mirror()
{
    for (int y = 0; y < m_height; ++y) {
        for (int x = 0; x < m_width / 2; ++x) {
            const int o = m_width - 1 - x;
            if (m_bpp == 24) {
                std::uint8_t* row = Row(y);
                std::swap_ranges(row + 3 * x, row + 3 * x + 3, row + 3 * o);
            } else {
                const std::uint8_t a = GetPixelIndex(x, y);
                SetPixelIndex(x, y, GetPixelIndex(o, y));
                SetPixelIndex(o, y, a);
            }
            if (!m_alpha.empty())
                std::swap(m_alpha[static_cast<std::size_t>(y) * m_width + x],
                          m_alpha[static_cast<std::size_t>(y) * m_width + o]);
        }
    }
}

void CxImage::Rotate180()
{
    Flip();
    Mirror();
}

bool CxImage::RotateLeft()
{
    // Counter-clockwise with y up: (x, y) goes to (height - 1 - y, x).
    if (!IsValid())
        return Fail("no bitmap");
    CxImage target;
    if (!CreateLike(target, m_height, m_width, m_bpp, true))
        return false;
    for (int y = 0; y < m_height; ++y) {
        for (int x = 0; x < m_width; ++x) {
            const int nx = m_height - 1 - y;
            const int ny = x;
            if (m_bpp == 24)
                std::memcpy(target.Row(ny) + 3 * nx, Row(y) + 3 * x, 3);
            else
                target.SetPixelIndex(nx, ny, GetPixelIndex(x, y));
            if (HasAlpha())
                target.AlphaSet(nx, ny, AlphaGet(x, y));
        }
    }
    *this = std::move(target);
    return true;
}

bool CxImage::RotateRight()
{
    if (!RotateLeft())
        return false;
    Rotate180();
    return true;
}

bool CxImage::Paste(const CxImage& other, int x, int y)
{
    if (!IsValid() || m_bpp != 24 || !other.IsValid())
        return Fail("paste needs a 24-bit target");
    for (int sy = 0; sy < other.m_height; ++sy) {
        const int ty = y + sy;
        if (ty < 0 || ty >= m_height)
            continue;
        for (int sx = 0; sx < other.m_width; ++sx) {
            const int tx = x + sx;
            if (tx < 0 || tx >= m_width || other.IsTransparent(sx, sy))
                continue;
            SetPixelColor(tx, ty, other.GetPixelColor(sx, sy));
        }
    }
    return true;
}

}  // namespace imaging
