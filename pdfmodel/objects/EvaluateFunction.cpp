// Our own evaluator of the exponential and stitching functions that tint transforms use,
// for when the library cannot evaluate one.

#include "pdfmodel/objects/PDFColorCollector.h"

#include "pdfmodel/objects/ReadCosStream.h"
#include "platform/pdfl/PDFunction.h"
#include "platform/pdfl/PdflError.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kMaxDepth = 8;        // stitching inside stitching
constexpr int kMaxStitched = 256;   // sub-functions of one stitching function

// Declared ahead because Stitching and Evaluate call each other.
bool Evaluate(const pdfl::CosObj& function, float x, float* out, int n, bool noLibrary, int depth);

// Sizes values to count before reading, so the reader has room for all of them. After a false
// return the callers replace the values, ignore them or give up.
bool ReadNumbers(const pdfl::CosObj& dict, const char* key, std::vector<float>& values, int count)
{
    values.assign(static_cast<std::size_t>(count), 0.0f);
    return ReadFloatArray(dict, key, values.data(), count);
}

// Each output is C0 + x^N * (C1 - C0), then clamped. With C0 0.2, C1 0.8, N 2 and x 0.5 the power
// is 0.25 and the output 0.2 + 0.25 * 0.6 = 0.35. C0 falls back to zeros when it cannot be read,
// but C1 falls back to ones only when the key is absent. Nothing is written to out before every
// check has passed.
bool Exponential(const pdfl::CosObj& dict, float x, float* out, int n, const float domain[2])
{
    std::vector<float> c0, c1, range;
    if (!ReadNumbers(dict, "C0", c0, n)) {
        c0.assign(static_cast<std::size_t>(n), 0.0f);
    }
    if (pdfl::CosDictKnown(dict, "C1")) {
        if (!ReadNumbers(dict, "C1", c1, n)) {
            return false;  // an array of another length
        }
    } else {
        c1.assign(static_cast<std::size_t>(n), 1.0f);
    }
    const pdfl::CosObj exponent = pdfl::CosDictGetKeyString(dict, "N");
    const pdfl::CosType type = pdfl::CosObjGetType(exponent);
    if (type != pdfl::CosInteger && type != pdfl::CosReal) {
        return false;
    }
    const double e = pdfl::CosFloatValue(exponent);
    const bool haveRange = ReadNumbers(dict, "Range", range, 2 * n);
    x = std::clamp(x, domain[0], domain[1]);
    const double power = std::pow(static_cast<double>(x), e);
    // Zero to a negative power is infinite and a negative x to a fractional power is not a number;
    // neither may reach the outputs.
    if (!std::isfinite(power)) {
        return false;
    }
    for (int i = 0; i < n; ++i) {
        double v = c0[static_cast<std::size_t>(i)] + power * (c1[static_cast<std::size_t>(i)] - c0[static_cast<std::size_t>(i)]);
        const double low = haveRange ? range[static_cast<std::size_t>(2 * i)] : 0.0;
        const double high = haveRange ? range[static_cast<std::size_t>(2 * i + 1)] : 1.0;
        // Without a Range the output is held to 0..1. A Range pair may come reversed, and
        // std::clamp needs its low bound first.
        out[i] = static_cast<float>(std::clamp(v, std::min(low, high), std::max(low, high)));
    }
    return true;
}

// Picks the sub-function whose interval holds x, maps x from that interval to its Encode pair and
// evaluates there. With domain 0..1, Bounds {0.4} and Encode {0, 1, 1, 0}, x = 0.7 falls in the
// second interval, and 1 + 0.3 / 0.6 * (0 - 1) gives 0.5 as its input.
bool Stitching(const pdfl::CosObj& dict, float x, float* out, int n, const float domain[2], int depth)
{
    const pdfl::CosObj functions = pdfl::CosDictGetKeyString(dict, "Functions");
    if (pdfl::CosObjGetType(functions) != pdfl::CosArray) {
        return false;
    }
    const int k = pdfl::CosArrayLength(functions);
    if (k <= 0 || k > kMaxStitched) {
        return false;
    }
    std::vector<float> bounds, encode;
    // A single sub-function has no inner bounds, so Bounds is read only when k is above 1.
    if ((k > 1 && !ReadNumbers(dict, "Bounds", bounds, k - 1)) || !ReadNumbers(dict, "Encode", encode, 2 * k)) {
        return false;
    }
    x = std::clamp(x, domain[0], domain[1]);
    int chosen = -1;
    float lower = domain[0];
    float upper = domain[1];
    for (int i = 0; i < k - 1; ++i) {
        // Intervals are half open: an x equal to a bound belongs to the next sub-function.
        if (lower <= x && x < bounds[static_cast<std::size_t>(i)]) {
            chosen = i;
            upper = bounds[static_cast<std::size_t>(i)];
            break;
        }
        lower = bounds[static_cast<std::size_t>(i)];
    }
    // No bound lies above x, so the last sub-function takes it, the domain's upper end included.
    if (chosen < 0) {
        if (x < lower || x > domain[1]) {
            return false;
        }
        chosen = k - 1;
        upper = domain[1];
    }
    const float e0 = encode[static_cast<std::size_t>(2 * chosen)];
    const float e1 = encode[static_cast<std::size_t>(2 * chosen + 1)];
    // An interval of no width, as when the last bound equals the domain's end, gives e0 instead of
    // a division by zero.
    const float xs = upper > lower ? e0 + (x - lower) / (upper - lower) * (e1 - e0) : e0;
    // noLibrary binds the outer function only: a sub-function that is neither type 2 nor 3 goes to
    // the library. The growing depth ends functions that contain themselves.
    return Evaluate(pdfl::CosArrayGet(functions, chosen), xs, out, n, false, depth + 1);
}

bool Evaluate(const pdfl::CosObj& function, float x, float* out, int n, bool noLibrary, int depth)
{
    if (depth > kMaxDepth || n <= 0 || n > PDFColorCollector::kMaxComponents) {
        return false;
    }
    const pdfl::CosObj dict =
        pdfl::CosObjGetType(function) == pdfl::CosStream ? pdfl::CosStreamDict(function) : function;
    const pdfl::CosObj typeObj = pdfl::CosDictGetKeyString(dict, "FunctionType");
    if (pdfl::CosObjGetType(typeObj) != pdfl::CosInteger) {
        return false;
    }
    float domain[2] = {0.0f, 1.0f};
    if (!ReadFloatArray(dict, "Domain", domain, 2)) {
        domain[0] = 0.0f;
        domain[1] = 1.0f;
    }
    // Exponential and Stitching clamp x to the domain, and std::clamp requires its bounds in
    // order.
    if (domain[0] > domain[1]) {
        std::swap(domain[0], domain[1]);
    }
    switch (pdfl::CosIntegerValue(typeObj)) {
    case 2: return Exponential(dict, x, out, n, domain);
    case 3: return Stitching(dict, x, out, n, domain, depth);
    default:
        if (noLibrary) {
            return false;
        }
        // The library gets the function object itself, not dict, because a stream function's data
        // lies outside its dictionary.
        return pdfl::PDApplyFunction(function, std::span(&x, 1), std::span(out, static_cast<std::size_t>(n))) == 0;
    }
}

}  // namespace

// Reads one input, in[0], whatever the function declares. A library error raised on the way
// becomes false, like a malformed function.
bool EvaluateFunction(const pdfl::CosObj& function, const float* in, float* out, int outputCount, bool noLibrary)
{
    if (in == nullptr || out == nullptr) {
        return false;
    }
    try {
        return Evaluate(function, in[0], out, outputCount, noLibrary, 0);
    } catch (const pdfl::PdflError&) {
        return false;
    }
}
