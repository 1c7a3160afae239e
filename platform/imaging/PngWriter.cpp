// PNG files made whole in memory and compressed in one piece by libdeflate.

#include "platform/imaging/internal/PngWriter.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace imaging::codec {

namespace {

// libdeflate's level 6 gives pictures as small as zlib's default level does (smaller,
// mostly) in well under half the work.
constexpr int kCompressionLevel = 6;
// Rows of at most this many bytes, from the middle of a picture, are compressed both
// unfiltered and filtered to choose between the two for the whole picture.
constexpr std::size_t kTrialBytes = 16 * 1024;

enum Filter : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// One chunk: length, type, body and the CRC of type and body.
void PutChunk(std::vector<std::uint8_t>& out, const char (&type)[5], std::span<const std::uint8_t> body)
{
    PutBigEndian(out, static_cast<std::uint32_t>(body.size()));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    const std::uint32_t crc = libdeflate_crc32(0, out.data() + typeAt, out.size() - typeAt);
    PutBigEndian(out, crc);
}

inline int Paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// A filtered byte's weight in the choice of a row's filter: its distance from zero as
// a signed byte (small differences compress well).
inline unsigned Weight(int v)
{
    const auto b = static_cast<std::uint8_t>(v);
    return b < 128 ? b : 256u - b;
}

// The five filters' weights of the bytes [from, to) of a row, `left` and `aboveLeft` the
// bytes a step before (the row's own start and the first row have zeros there).
template <typename Left, typename Above, typename AboveLeft>
void AddWeights(const std::uint8_t* row, std::size_t from, std::size_t to, Left left, Above above,
                AboveLeft aboveLeft, std::array<unsigned long, 5>& cost)
{
    for (std::size_t i = from; i < to; ++i) {
        const int x = row[i];
        const int a = left(i);
        const int b = above(i);
        const int c = aboveLeft(i);
        cost[kNone] += Weight(x);
        cost[kSub] += Weight(x - a);
        cost[kUp] += Weight(x - b);
        cost[kAverage] += Weight(x - ((a + b) >> 1));
        cost[kPaeth] += Weight(x - Paeth(a, b, c));
    }
}

#if defined(__SSE2__)
inline __m128i LoadSixteen(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The average filter's predictor of sixteen bytes: the rounded-up average less the bit it
// rounded up by.
inline __m128i AverageSixteen(__m128i a, __m128i b)
{
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

inline __m128i Abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

// Paeth's predictor on eight 16-bit lanes, where the differences it compares never wrap.
inline __m128i PaethEight(__m128i a, __m128i b, __m128i c)
{
    const __m128i ac = _mm_sub_epi16(a, c);
    const __m128i bc = _mm_sub_epi16(b, c);
    const __m128i pa = Abs16(bc);
    const __m128i pb = Abs16(ac);
    const __m128i pc = Abs16(_mm_add_epi16(ac, bc));
    const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    const __m128i notB = _mm_cmpgt_epi16(pb, pc);
    const __m128i bOrC = _mm_or_si128(_mm_andnot_si128(notB, b), _mm_and_si128(notB, c));
    return _mm_or_si128(_mm_andnot_si128(notA, a), _mm_and_si128(notA, bOrC));
}

// Paeth's predictor of sixteen bytes.
inline __m128i PaethSixteen(__m128i a, __m128i b, __m128i c)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = PaethEight(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
    const __m128i high = PaethEight(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
    return _mm_packus_epi16(low, high);
}

// The five filters' weights of the bytes [from, to) of a row that has a row above, from
// a step into the row on, sixteen bytes at a time; returns where it stopped (the last
// bytes, under sixteen, are left to the byte loop). A signed byte's weight is the lesser
// of the byte and its negation taken unsigned; sums of absolute differences with zero add
// sixteen of them up at once.
std::size_t AddWeightsSixteenAtATime(const std::uint8_t* row, const std::uint8_t* above, std::size_t from,
                                     std::size_t to, std::size_t step, std::array<unsigned long, 5>& cost)
{
    const __m128i zero = _mm_setzero_si128();
    const auto weights = [&](__m128i x, __m128i predicted) {
        const __m128i d = _mm_sub_epi8(x, predicted);
        return _mm_sad_epu8(_mm_min_epu8(d, _mm_sub_epi8(zero, d)), zero);
    };
    __m128i sums[5] = {zero, zero, zero, zero, zero};
    std::size_t i = from;
    for (; i + 16 <= to; i += 16) {
        const __m128i x = LoadSixteen(row + i);
        const __m128i a = LoadSixteen(row + i - step);
        const __m128i b = LoadSixteen(above + i);
        const __m128i c = LoadSixteen(above + i - step);
        sums[kNone] = _mm_add_epi64(sums[kNone], weights(x, zero));
        sums[kSub] = _mm_add_epi64(sums[kSub], weights(x, a));
        sums[kUp] = _mm_add_epi64(sums[kUp], weights(x, b));
        sums[kAverage] = _mm_add_epi64(sums[kAverage], weights(x, AverageSixteen(a, b)));
        sums[kPaeth] = _mm_add_epi64(sums[kPaeth], weights(x, PaethSixteen(a, b, c)));
    }
    for (int f = 0; f < 5; ++f) {
        alignas(16) std::uint64_t halves[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(halves), sums[f]);
        cost[f] += static_cast<unsigned long>(halves[0] + halves[1]);
    }
    return i;
}

// Filters the bytes [from, to) of a row that has a row above, from a step into the row
// on, sixteen bytes at a time from the end; returns where the unfiltered bytes left to
// the byte loop end. Each block reads the bytes a step to its left before it is stored,
// and those lie below it, not yet filtered.
std::size_t FilterSixteenAtATime(int filter, std::uint8_t* row, const std::uint8_t* above, std::size_t from,
                                 std::size_t to, std::size_t step)
{
    std::size_t end = to;
    for (; end >= from + 16; end -= 16) {
        const std::size_t i = end - 16;
        const __m128i x = LoadSixteen(row + i);
        const __m128i a = LoadSixteen(row + i - step);
        const __m128i b = LoadSixteen(above + i);
        const __m128i predicted = filter == kSub       ? a
                                  : filter == kAverage ? AverageSixteen(a, b)
                                                       : PaethSixteen(a, b, LoadSixteen(above + i - step));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_sub_epi8(x, predicted));
    }
    return end;
}
#endif

}  // namespace

// The weights are whole numbers, so they add up to the same totals whichever bytes are
// taken first: the row's first step (nothing to its left) and a first row (nothing above)
// go through their own loops, the rest without a test a byte.
int ChoosePngFilter(const std::uint8_t* row, const std::uint8_t* above, std::size_t size, std::size_t step)
{
    std::array<unsigned long, 5> cost{};
    const std::size_t head = std::min(step, size);
    const auto zero = [](std::size_t) { return 0; };
    const auto left = [row, step](std::size_t i) { return int{row[i - step]}; };
    if (above == nullptr) {
        AddWeights(row, 0, head, zero, zero, zero, cost);
        AddWeights(row, head, size, left, zero, zero, cost);
    } else {
        const auto up = [above](std::size_t i) { return int{above[i]}; };
        const auto upLeft = [above, step](std::size_t i) { return int{above[i - step]}; };
        AddWeights(row, 0, head, zero, up, zero, cost);
#if defined(__SSE2__)
        const std::size_t done = AddWeightsSixteenAtATime(row, above, head, size, step, cost);
        AddWeights(row, done, size, left, up, upLeft, cost);
#else
        AddWeights(row, head, size, left, up, upLeft, cost);
#endif
    }
    return static_cast<int>(std::min_element(cost.begin(), cost.end()) - cost.begin());
}

// Last byte first, so that the bytes a filter reads to the left are still the row's own.
void ApplyPngFilter(int filter, std::uint8_t* row, const std::uint8_t* above, std::size_t whole, std::size_t step)
{
    const std::size_t head = std::min(step, whole);
    const auto b = [above](std::size_t i) { return above != nullptr ? int{above[i]} : 0; };
    const auto c = [above, step](std::size_t i) { return above != nullptr ? int{above[i - step]} : 0; };
    // The byte loops below start where the blocks of sixteen stopped.
    std::size_t size = whole;
#if defined(__SSE2__)
    if (above != nullptr && (filter == kSub || filter == kAverage || filter == kPaeth))
        size = FilterSixteenAtATime(filter, row, above, head, whole, step);
#endif
    switch (filter) {
    case kSub:
        for (std::size_t i = size; i-- > head;)
            row[i] = static_cast<std::uint8_t>(row[i] - row[i - step]);
        return;
    case kUp:
        if (above != nullptr)
            for (std::size_t i = 0; i < size; ++i)
                row[i] = static_cast<std::uint8_t>(row[i] - above[i]);
        return;
    case kAverage:
        for (std::size_t i = size; i-- > head;)
            row[i] = static_cast<std::uint8_t>(row[i] - ((row[i - step] + b(i)) >> 1));
        for (std::size_t i = head; i-- > 0;)
            row[i] = static_cast<std::uint8_t>(row[i] - (b(i) >> 1));
        return;
    case kPaeth:
        for (std::size_t i = size; i-- > head;)
            row[i] = static_cast<std::uint8_t>(row[i] - Paeth(row[i - step], b(i), c(i)));
        for (std::size_t i = head; i-- > 0;)
            row[i] = static_cast<std::uint8_t>(row[i] - Paeth(0, b(i), 0));
        return;
    default: return;
    }
}

PngWriter::PngWriter(int width, int height, int bitDepth, int colourType)
    : m_width(width), m_height(height), m_bitDepth(bitDepth), m_colourType(colourType)
{
    const int channels = colourType == 2 ? 3 : colourType == 6 ? 4 : 1;
    m_rowBytes = (static_cast<std::size_t>(width) * channels * bitDepth + 7) / 8;
    m_data.assign((m_rowBytes + 1) * static_cast<std::size_t>(height), 0);
}

void PngWriter::SetPalette(std::span<const std::uint8_t> rgb, std::span<const std::uint8_t> alpha)
{
    m_palette.assign(rgb.begin(), rgb.end());
    std::size_t kept = alpha.size();
    while (kept > 0 && alpha[kept - 1] == 255)
        --kept;
    m_paletteAlpha.assign(alpha.begin(), alpha.begin() + static_cast<std::ptrdiff_t>(kept));
}

void PngWriter::SetResolution(int xdpi, int ydpi)
{
    m_xdpi = xdpi;
    m_ydpi = ydpi;
}

void PngWriter::FilterRows(libdeflate_compressor* compressor)
{
    // Palette indexes and packed samples are not numbers to take differences of.
    if (m_colourType == 3 || m_bitDepth < 8 || m_rowBytes == 0)
        return;
    const std::size_t step = m_colourType == 2 ? 3 : m_colourType == 6 ? 4 : 1;
    const std::size_t stride = m_rowBytes + 1;
    // Differences with the row above shrink photographs and shading, but a scan or a
    // drawing of paper and ink compresses best as it is: its rows keep the repeats of
    // their letters, which the differences break up. A band from the middle tells which.
    const int band = static_cast<int>(std::clamp<std::size_t>(kTrialBytes / stride, 1, static_cast<std::size_t>(m_height)));
    const int first = (m_height - band) / 2;
    const std::span<const std::uint8_t> rows(m_data.data() + static_cast<std::size_t>(first) * stride,
                                             static_cast<std::size_t>(band) * stride);
    std::vector<std::uint8_t> scratch(libdeflate_zlib_compress_bound(compressor, rows.size()));
    const std::size_t unfiltered = libdeflate_zlib_compress(compressor, rows.data(), rows.size(), scratch.data(), scratch.size());
    // The band filtered apart, each row against the unfiltered row above it: the bytes the
    // whole picture's filtering gives these rows.
    std::vector<std::uint8_t> trial(rows.begin(), rows.end());
    for (int i = band - 1; i >= 0; --i) {
        std::uint8_t* row = trial.data() + static_cast<std::size_t>(i) * stride + 1;
        const std::uint8_t* above = i > 0 ? row - stride : first > 0 ? Row(first - 1) : nullptr;
        const int filter = ChoosePngFilter(row, above, m_rowBytes, step);
        ApplyPngFilter(filter, row, above, m_rowBytes, step);
        row[-1] = static_cast<std::uint8_t>(filter);
    }
    const std::size_t filtered = libdeflate_zlib_compress(compressor, trial.data(), trial.size(), scratch.data(), scratch.size());
    if (unfiltered != 0 && unfiltered <= filtered)
        return;
    // Last row first: each row's filter reads the unfiltered row above it. The rows below
    // the band go first, while the band's last row is still unfiltered; the band takes
    // its filtered trial; the rows above it never read the band.
    const auto filterRow = [&](int top) {
        std::uint8_t* row = Row(top);
        const std::uint8_t* above = top > 0 ? Row(top - 1) : nullptr;
        const int filter = ChoosePngFilter(row, above, m_rowBytes, step);
        ApplyPngFilter(filter, row, above, m_rowBytes, step);
        row[-1] = static_cast<std::uint8_t>(filter);
    };
    for (int top = m_height - 1; top >= first + band; --top)
        filterRow(top);
    std::copy(trial.begin(), trial.end(), m_data.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(first) * stride));
    for (int top = first - 1; top >= 0; --top)
        filterRow(top);
}

bool PngWriter::Finish(std::vector<std::uint8_t>& out, std::string& error)
{
    out.clear();
    if (m_width < 1 || m_height < 1) {
        error = "PNG: empty picture";
        return false;
    }
    const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(kCompressionLevel));
    if (!compressor) {
        error = "PNG: out of memory";
        return false;
    }
    try {
        FilterRows(compressor.get());
        static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        out.insert(out.end(), std::begin(kSignature), std::end(kSignature));
        std::vector<std::uint8_t> body;
        PutBigEndian(body, static_cast<std::uint32_t>(m_width));
        PutBigEndian(body, static_cast<std::uint32_t>(m_height));
        body.insert(body.end(), {static_cast<std::uint8_t>(m_bitDepth), static_cast<std::uint8_t>(m_colourType), 0, 0, 0});
        PutChunk(out, "IHDR", body);
        if (m_xdpi > 0 && m_ydpi > 0) {
            // Pixels per metre.
            body.clear();
            PutBigEndian(body, static_cast<std::uint32_t>(m_xdpi / 0.0254 + 0.5));
            PutBigEndian(body, static_cast<std::uint32_t>(m_ydpi / 0.0254 + 0.5));
            body.push_back(1);
            PutChunk(out, "pHYs", body);
        }
        const std::uint8_t perceptual = 0;
        PutChunk(out, "sRGB", std::span(&perceptual, 1));
        if (m_colourType == 3) {
            PutChunk(out, "PLTE", m_palette);
            if (!m_paletteAlpha.empty())
                PutChunk(out, "tRNS", m_paletteAlpha);
        }
        // The picture is compressed straight into its IDAT chunk, whose length is known after.
        const std::size_t lengthAt = out.size();
        PutBigEndian(out, 0);
        out.insert(out.end(), {'I', 'D', 'A', 'T'});
        const std::size_t bodyAt = out.size();
        const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), m_data.size());
        out.resize(bodyAt + bound + 4 + 12);  // the body, its CRC and the IEND chunk
        const std::size_t size =
            libdeflate_zlib_compress(compressor.get(), m_data.data(), m_data.size(), out.data() + bodyAt, bound);
        if (size == 0) {
            out.clear();
            error = "PNG: cannot be compressed";
            return false;
        }
        out.resize(bodyAt + size);
        for (int i = 0; i < 4; ++i)
            out[lengthAt + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
        PutBigEndian(out, libdeflate_crc32(0, out.data() + bodyAt - 4, size + 4));
        PutChunk(out, "IEND", {});
        // The file is kept (a record holds it for the whole run): no room left over.
        out.shrink_to_fit();
    } catch (const std::bad_alloc&) {
        out.clear();
        error = "PNG: out of memory";
        return false;
    }
    return true;
}

}  // namespace imaging::codec
