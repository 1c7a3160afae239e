#pragma once
// PDF functions (types 0 sampled, 2 exponential, 3 stitching, 4 PostScript calculator),
// parsed once from their Cos object into a tree and evaluated many times. Every size is
// bounded: inputs, outputs, sample tables, stitched sub-functions and nesting depth.

#include "platform/pdfl/CosObj.h"
#include "platform/pdfl/PDFunctionPostScript.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace pdfl {

class PDFunction {
public:
    static constexpr int kMaxInputs = 8;
    static constexpr int kMaxOutputs = 32;
    static constexpr int kMaxDepth = 8;
    static constexpr int kMaxStitched = 256;
    static constexpr std::size_t kMaxSamples = std::size_t(4) << 20;

    // Raises PdflError (kErrBadParameter for a malformed function, kErrTooDeep past
    // kMaxDepth, kErrNoMemory for a sample table over kMaxSamples). An array of
    // one-output functions is accepted as one function with that many outputs.
    static std::shared_ptr<const PDFunction> FromCosObj(const CosObj& function);

    int InputCount() const { return m_inputs; }
    int OutputCount() const { return m_outputs; }

    // in.size() must be at least InputCount() and out.size() at least OutputCount();
    // otherwise raises kErrBadParameter. Inputs are clipped to the domain and outputs
    // to the range.
    void Evaluate(std::span<const double> in, std::span<double> out) const;

    enum class Kind { Sampled, Exponential, Stitching, Calculator, Array };

private:
    static std::shared_ptr<const PDFunction> Parse(const CosObj& function, int depth);
    void ParseSampled(const CosObj& dict);
    void ParseExponential(const CosObj& dict);
    void ParseStitching(const CosObj& dict, int depth);
    void ParseCalculator(const CosObj& stream);
    void EvaluateSampled(std::span<const double> in, std::span<double> out) const;

    Kind m_kind = Kind::Exponential;
    int m_inputs = 1;
    int m_outputs = 1;
    std::vector<double> m_domain;  // 2 x inputs
    std::vector<double> m_range;   // 2 x outputs, empty when the function has none
    // Sampled
    std::vector<int> m_size;
    std::vector<double> m_encode;
    std::vector<double> m_decode;
    std::vector<float> m_samples;  // normalised 0..1, outputs per sample point
    // Exponential
    std::vector<double> m_c0, m_c1;
    double m_exponent = 1;
    // Stitching and arrays
    std::vector<std::shared_ptr<const PDFunction>> m_children;
    std::vector<double> m_bounds;
    // Calculator
    std::shared_ptr<const PDFunctionPostScript> m_program;
};

// The library form: evaluates a function object; 0 on success, else the error code
// (nothing is raised). in and out must hold the function's input and output counts.
std::int32_t PDApplyFunction(const CosObj& function, std::span<const float> in, std::span<float> out);

}  // namespace pdfl
