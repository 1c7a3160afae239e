/*
 * Parses PDF function objects into trees of PDFunction nodes and evaluates them. Parse reads
 * Domain and Range before handing over to the parser for the function type, because those arrays
 * fix the input and output counts the type parsers check against. Arrays and stitching functions
 * parse their children recursively. Evaluate clips the inputs to the domain, computes by kind and
 * clips the results to the range when there is one. PDApplyFunction wraps this for callers that
 * want error codes, and keeps recently parsed functions in a small cache for each thread.
 */
#include "platform/pdfl/PDFunction.h"

#include "platform/pdfl/CosCacheKey.h"
#include "platform/pdfl/CosNumberArray.h"
#include "platform/pdfl/PdflError.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace pdfl {

namespace {

// Raises a PdflError, which PDApplyFunction turns back into a return code; direct callers of
// FromCosObj or Evaluate see the exception.
[[noreturn]] void Bad(const char* what) { ASRaise(kErrBadParameter, what); }

// Maps x linearly without clamping, so x outside xMin..xMax extrapolates. An empty interval gives
// yMin instead of dividing by zero. For example, 0.5 in 0..1 maps to 127.5 in 0..255.
double Interpolate(double x, double xMin, double xMax, double yMin, double yMax) {
    if (xMax == xMin) return yMin;
    return yMin + (x - xMin) * (yMax - yMin) / (xMax - xMin);
}

double Clip(double v, double lo, double hi) {
    // std::clamp requires ordered limits, so a pair written high to low is swapped first.
    if (lo > hi) std::swap(lo, hi);
    return std::clamp(v, lo, hi);
}

// Demands the exact length, because evaluation indexes these arrays without further checks.
std::vector<double> RequireNumbers(const CosObj& dict, std::string_view key, std::size_t count, const char* what) {
    auto values = CosDictNumberArray(dict, key, count);
    if (!values || values->size() != count) Bad(what);
    return *values;
}

// Reads samples of bitsPerSample bits, most significant first, normalised to 0..1.
std::vector<float> UnpackSamples(const std::string& data, std::size_t count, int bitsPerSample) {
    std::vector<float> samples(count, 0.0f);
    // The largest sample value maps to 1: 8 bits divide by 255. Working in double keeps 32-bit
    // samples exact, where an int shift would overflow.
    const double scale = 1.0 / (std::ldexp(1.0, bitsPerSample) - 1.0);
    const std::size_t availableBits = data.size() * 8;
    std::size_t bit = 0;
    // Samples follow each other without padding, so the bit position runs on across bytes. With
    // 12-bit samples, the second one starts at bit 12, in the middle of byte 1.
    for (std::size_t i = 0; i < count; ++i, bit += static_cast<std::size_t>(bitsPerSample)) {
        // A short stream leaves the rest of the table at 0.
        if (bit + static_cast<std::size_t>(bitsPerSample) > availableBits) break;
        std::uint64_t value = 0;
        for (int b = 0; b < bitsPerSample; ++b) {
            const std::size_t at = bit + static_cast<std::size_t>(b);
            // Bit 12 is in byte 1 and is reached by shifting right by 3, since bit 0 of the stream
            // is the top bit of byte 0.
            value = (value << 1) | ((static_cast<unsigned char>(data[at / 8]) >> (7 - at % 8)) & 1u);
        }
        samples[i] = static_cast<float>(static_cast<double>(value) * scale);
    }
    return samples;
}

}  // namespace

std::shared_ptr<const PDFunction> PDFunction::FromCosObj(const CosObj& function) { return Parse(function, 0); }

// Builds one node and, through recursion, its children. Any malformed part raises, so a caller
// gets a complete function or none.
std::shared_ptr<const PDFunction> PDFunction::Parse(const CosObj& function, int depth) {
    // The limit also ends the recursion when a function refers to itself through its children.
    if (depth > kMaxDepth) ASRaise(kErrTooDeep, "functions nested too deep");
    auto fn = std::make_shared<PDFunction>();
    const CosType type = CosObjGetType(function);
    if (type == CosArray) {
        const std::int32_t count = CosArrayLength(function);
        if (count < 1 || count > kMaxOutputs) Bad("function array size out of range");
        fn->m_kind = Kind::Array;
        for (std::int32_t i = 0; i < count; ++i) {
            auto child = Parse(CosArrayGet(function, i), depth + 1);
            // The children share one input list and each fills one output, so the first child sets
            // the input count the others must match.
            if (child->OutputCount() != 1 || (i > 0 && child->InputCount() != fn->m_inputs))
                Bad("functions of an array must each give one output");
            fn->m_inputs = child->InputCount();
            fn->m_children.push_back(std::move(child));
        }
        // An array node has no domain or range of its own; each child clips to its own when
        // evaluated.
        fn->m_outputs = count;
        return fn;
    }
    if (type != CosDict && type != CosStream) Bad("function is not a dictionary or stream");
    const CosObj functionType = CosDictGetKeyString(function, "FunctionType");
    if (CosObjGetType(functionType) != CosInteger) Bad("function has no FunctionType");

    auto domain = CosDictNumberArray(function, "Domain", 2 * kMaxInputs);
    // Each input takes a low and a high value, so a domain of four numbers means two inputs.
    if (!domain || domain->empty() || domain->size() % 2 != 0) Bad("function domain is missing or malformed");
    fn->m_domain = std::move(*domain);
    fn->m_inputs = static_cast<int>(fn->m_domain.size() / 2);
    // Range is optional at this point. Sampled and calculator functions insist on it and take
    // their output count from it, while the other two types set the count from their own data.
    if (auto range = CosDictNumberArray(function, "Range", 2 * kMaxOutputs)) {
        if (range->empty() || range->size() % 2 != 0) Bad("function range is malformed");
        fn->m_range = std::move(*range);
        fn->m_outputs = static_cast<int>(fn->m_range.size() / 2);
    }

    switch (CosIntegerValue(functionType)) {
    case 0: fn->ParseSampled(function); break;
    case 2: fn->ParseExponential(function); break;
    case 3: fn->ParseStitching(function, depth); break;
    case 4: fn->ParseCalculator(function); break;
    default: Bad("unknown function type");
    }
    return fn;
}

// Builds a table with m_outputs values for each grid point. Expects Parse to have set m_inputs,
// m_outputs and m_range.
void PDFunction::ParseSampled(const CosObj& stream) {
    m_kind = Kind::Sampled;
    if (CosObjGetType(stream) != CosStream) Bad("sampled function is not a stream");
    if (m_range.empty()) Bad("sampled function has no range");
    const std::size_t m = static_cast<std::size_t>(m_inputs);
    const std::size_t n = static_cast<std::size_t>(m_outputs);
    const std::vector<double> size = RequireNumbers(stream, "Size", m, "sampled function size is malformed");
    std::size_t points = 1;
    for (double s : size) {
        if (s < 1 || s > double(kMaxSamples)) Bad("sampled function size out of range");
        m_size.push_back(static_cast<int>(s));
        points *= static_cast<std::size_t>(s);
        // Tested after each dimension, so the product is stopped as soon as it passes the limit
        // and before the table is allocated.
        if (points * n > kMaxSamples) ASRaise(kErrNoMemory, "sampled function table too large");
    }
    const int bits = static_cast<int>(CosDictNumber(stream, "BitsPerSample", 0));
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 12 && bits != 16 && bits != 24 && bits != 32)
        Bad("sampled function has an invalid BitsPerSample");
    // An Encode array of the wrong length is treated as absent. The default spreads the domain
    // over the whole grid: a size of 4 gives 0 to 3.
    if (auto encode = CosDictNumberArray(stream, "Encode", 2 * m); encode && encode->size() == 2 * m) {
        m_encode = std::move(*encode);
    } else {
        for (int s : m_size) {
            m_encode.push_back(0);
            m_encode.push_back(s - 1);
        }
    }
    // Without a usable Decode, samples are spread over the output range.
    if (auto decode = CosDictNumberArray(stream, "Decode", 2 * n); decode && decode->size() == 2 * n)
        m_decode = std::move(*decode);
    else
        m_decode = m_range;
    m_samples = UnpackSamples(CosStreamReadAll(stream), points * n, bits);
}

void PDFunction::ParseExponential(const CosObj& dict) {
    m_kind = Kind::Exponential;
    if (m_inputs != 1) Bad("exponential function takes one input");
    // Defaults for missing entries: one output running from 0 to 1.
    m_c0 = {0.0};
    m_c1 = {1.0};
    if (auto c0 = CosDictNumberArray(dict, "C0", kMaxOutputs)) m_c0 = std::move(*c0);
    if (auto c1 = CosDictNumberArray(dict, "C1", kMaxOutputs)) m_c1 = std::move(*c1);
    if (m_c0.empty() || m_c0.size() != m_c1.size()) Bad("exponential function C0 and C1 differ in length");
    const CosObj exponent = CosDictGetKeyString(dict, "N");
    if (CosObjGetType(exponent) != CosInteger && CosObjGetType(exponent) != CosReal)
        Bad("exponential function has no exponent");
    m_exponent = CosFloatValue(exponent);
    if (!std::isfinite(m_exponent)) Bad("exponential function exponent is not finite");
    m_outputs = static_cast<int>(m_c0.size());
    // C0 and C1 decide the output count. A Range of another length is dropped, since Evaluate
    // would otherwise index it by the wrong number of outputs.
    if (!m_range.empty() && m_range.size() != 2 * m_c0.size()) m_range.clear();
}

void PDFunction::ParseStitching(const CosObj& dict, int depth) {
    m_kind = Kind::Stitching;
    if (m_inputs != 1) Bad("stitching function takes one input");
    const CosObj functions = CosDictGetKeyString(dict, "Functions");
    if (CosObjGetType(functions) != CosArray) Bad("stitching function has no Functions");
    const std::int32_t k = CosArrayLength(functions);
    if (k < 1 || k > kMaxStitched) Bad("stitching function count out of range");
    for (std::int32_t i = 0; i < k; ++i) {
        auto child = Parse(CosArrayGet(functions, i), depth + 1);
        // The first child sets the output count, so whichever child is chosen fills the same
        // outputs.
        if (child->InputCount() != 1 || (i > 0 && child->OutputCount() != m_children[0]->OutputCount()))
            Bad("stitched functions do not fit together");
        m_children.push_back(std::move(child));
    }
    // Three functions need two bounds between them and six Encode values, a pair for each child.
    m_bounds = RequireNumbers(dict, "Bounds", static_cast<std::size_t>(k - 1), "stitching bounds are malformed");
    m_encode = RequireNumbers(dict, "Encode", static_cast<std::size_t>(2 * k), "stitching encode is malformed");
    // Evaluate finds the interval by stepping through the bounds, which works when they ascend.
    // Equal neighbours are accepted.
    if (!std::is_sorted(m_bounds.begin(), m_bounds.end())) Bad("stitching bounds are not in order");
    const int childOutputs = m_children[0]->OutputCount();
    // As for exponential functions, a Range that does not fit the real output count is dropped.
    if (!m_range.empty() && m_outputs != childOutputs) m_range.clear();
    m_outputs = childOutputs;
}

void PDFunction::ParseCalculator(const CosObj& stream) {
    m_kind = Kind::Calculator;
    if (CosObjGetType(stream) != CosStream) Bad("calculator function is not a stream");
    if (m_range.empty()) Bad("calculator function has no range");
    m_program = std::make_shared<const PDFunctionPostScript>(PDFunctionPostScript::Parse(CosStreamReadAll(stream)));
}

// Spans may be longer than needed; outputs past m_outputs are left alone. The parsed function is
// not changed by evaluation.
void PDFunction::Evaluate(std::span<const double> in, std::span<double> out) const {
    if (in.size() < static_cast<std::size_t>(m_inputs) || out.size() < static_cast<std::size_t>(m_outputs))
        Bad("function given too few inputs or outputs");
    std::array<double, kMaxInputs> x{};
    for (int i = 0; i < m_inputs; ++i) {
        // Infinities and NaN become 0 before clipping, because NaN would pass through the clamp
        // and later be turned into a table index.
        const double v = std::isfinite(in[i]) ? in[i] : 0.0;
        x[i] = m_domain.empty() ? v : Clip(v, m_domain[2 * i], m_domain[2 * i + 1]);
    }
    switch (m_kind) {
    case Kind::Array:
        // Children clip both their inputs and their result, so nothing remains to be done after
        // this loop.
        for (std::size_t i = 0; i < m_children.size(); ++i) {
            double one = 0;
            m_children[i]->Evaluate(std::span<const double>(x.data(), m_inputs), std::span<double>(&one, 1));
            out[i] = one;
        }
        return;
    case Kind::Exponential: {
        double p = std::pow(x[0], m_exponent);
        // A zero input with a negative exponent, or a negative input with a fractional one, has no
        // finite power. Using 0 makes the result C0.
        if (!std::isfinite(p)) p = 0;
        // With C0 0, C1 1 and exponent 2, an input of 0.5 gives 0.25.
        for (int i = 0; i < m_outputs; ++i) out[i] = m_c0[i] + p * (m_c1[i] - m_c0[i]);
        break;
    }
    case Kind::Stitching: {
        const std::size_t k = m_children.size();
        // An input equal to a bound belongs to the interval above it. With bounds 0.3 and 0.7, 0.3
        // selects child 1 and 0.7 selects child 2. The index cannot pass the last child, since
        // there is one bound fewer than children.
        std::size_t i = 0;
        while (i < m_bounds.size() && x[0] >= m_bounds[i]) ++i;
        // The outer intervals end at the domain limits. Continuing the example, an input of 0.5
        // lies halfway through 0.3..0.7, so an Encode pair of 0 and 1 hands 0.5 to child 1.
        const double lower = i == 0 ? m_domain[0] : m_bounds[i - 1];
        const double upper = i == k - 1 ? m_domain[1] : m_bounds[i];
        const double encoded = Interpolate(x[0], lower, upper, m_encode[2 * i], m_encode[2 * i + 1]);
        m_children[i]->Evaluate(std::span<const double>(&encoded, 1), out);
        break;
    }
    case Kind::Calculator:
        m_program->Run(std::span<const double>(x.data(), m_inputs), out.first(m_outputs));
        break;
    case Kind::Sampled:
        EvaluateSampled(std::span<const double>(x.data(), m_inputs), out);
        break;
    }
    if (!m_range.empty()) {
        for (int i = 0; i < m_outputs; ++i) out[i] = Clip(out[i], m_range[2 * i], m_range[2 * i + 1]);
    }
}

// Finds the grid cell holding the input and blends the samples at its corners. Expects x already
// clipped to the domain, and writes decoded values that Evaluate then clips to the range.
void PDFunction::EvaluateSampled(std::span<const double> x, std::span<double> out) const {
    const std::size_t m = static_cast<std::size_t>(m_inputs);
    const std::size_t n = static_cast<std::size_t>(m_outputs);
    std::array<std::size_t, kMaxInputs> base{};
    std::array<double, kMaxInputs> frac{};
    std::array<std::size_t, kMaxInputs> stride{};
    // The outputs of one grid point lie together and the first input varies fastest. Sizes 4 and 3
    // with three outputs give strides of 3 and 12.
    std::size_t s = n;
    for (std::size_t i = 0; i < m; ++i) {
        stride[i] = s;
        s *= static_cast<std::size_t>(m_size[i]);
        const double last = m_size[i] - 1;
        double e = Interpolate(x[i], m_domain[2 * i], m_domain[2 * i + 1], m_encode[2 * i], m_encode[2 * i + 1]);
        // Encode may point outside the table, so the grid position is held between the first and
        // last sample.
        e = std::clamp(e, 0.0, last);
        double whole = std::floor(e);
        // At the last sample the cell moves back by one, keeping the upper corner inside the
        // table. With size 4, position 3 becomes base 2 and fraction 1, which still reads sample
        // 3.
        if (whole >= last && last > 0) whole = last - 1;
        base[i] = static_cast<std::size_t>(whole);
        frac[i] = e - whole;
    }
    for (std::size_t j = 0; j < n; ++j) out[j] = 0;
    // Multilinear interpolation over the 2^m corners of the sample cell.
    for (std::size_t corner = 0; corner < (std::size_t(1) << m); ++corner) {
        double weight = 1;
        std::size_t offset = 0;
        for (std::size_t i = 0; i < m; ++i) {
            // Bit i of the corner number tells whether input i uses the upper neighbour. For one
            // input at position 1.25, sample 1 weighs 0.75 and sample 2 weighs 0.25.
            const bool high = (corner >> i) & 1;
            // An axis with a single sample has no upper neighbour; its lower corner carries the
            // full weight.
            if (high && m_size[i] == 1) {
                weight = 0;
                break;
            }
            weight *= high ? frac[i] : 1 - frac[i];
            offset += (base[i] + (high ? 1 : 0)) * stride[i];
        }
        if (weight == 0) continue;
        for (std::size_t j = 0; j < n; ++j) out[j] += weight * m_samples[offset + j];
    }
    // The blend lies in 0..1 and is stretched over each Decode pair: 0.75 in -100..100 gives 50.
    for (std::size_t j = 0; j < n; ++j) out[j] = m_decode[2 * j] + out[j] * (m_decode[2 * j + 1] - m_decode[2 * j]);
}

namespace {

// Colour conversions apply the same tint transform to many pixels: the last few parsed
// functions of this thread are kept, keyed by their indirect object.
struct CachedFunction {
    CosCacheKey key;
    std::shared_ptr<const PDFunction> function;
};
constexpr std::size_t kFunctionCacheSize = 8;
// Each thread has its own list, so no locking is needed.
thread_local std::vector<CachedFunction> t_functionCache;

// Functions without a key are parsed on every call. A failed parse raises before anything is
// stored, so errors are not cached.
std::shared_ptr<const PDFunction> CachedParse(const CosObj& function) {
    const std::optional<CosCacheKey> key = CosCacheKeyOf(function);
    if (!key) return PDFunction::FromCosObj(function);
    for (const CachedFunction& entry : t_functionCache) {
        if (entry.key == *key) return entry.function;
    }
    auto parsed = PDFunction::FromCosObj(function);
    // Drops the entry added earliest; a hit does not move an entry. Callers still using the
    // dropped function keep it alive through their shared pointer.
    if (t_functionCache.size() >= kFunctionCacheSize) t_functionCache.erase(t_functionCache.begin());
    t_functionCache.push_back({*key, parsed});
    return parsed;
}

}  // namespace

// Clears the calling thread's entries for the document; lists on other threads are untouched.
void detail::ForgetCachedFunctions(std::uint64_t document) noexcept {
    std::erase_if(t_functionCache, [document](const CachedFunction& entry) { return entry.key.document == document; });
}

// Parse and evaluation errors and failed allocations come back as codes. Results are gathered in y
// first, so out keeps its contents on any of these failures.
std::int32_t PDApplyFunction(const CosObj& function, std::span<const float> in, std::span<float> out) {
    try {
        const auto parsed = CachedParse(function);
        std::array<double, PDFunction::kMaxInputs> x{};
        std::array<double, PDFunction::kMaxOutputs> y{};
        if (in.size() < static_cast<std::size_t>(parsed->InputCount()) ||
            out.size() < static_cast<std::size_t>(parsed->OutputCount()))
            return kErrBadParameter;
        for (int i = 0; i < parsed->InputCount(); ++i) x[i] = in[i];
        parsed->Evaluate(std::span<const double>(x.data(), parsed->InputCount()),
                         std::span<double>(y.data(), parsed->OutputCount()));
        for (int i = 0; i < parsed->OutputCount(); ++i) out[i] = static_cast<float>(y[i]);
        return kErrNone;
    } catch (const PdflError& error) {
        // An error object carrying kErrNone is reported as a general error, so a failure cannot
        // look like success.
        return error.Code() != kErrNone ? error.Code() : kErrGeneral;
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
}

}  // namespace pdfl
