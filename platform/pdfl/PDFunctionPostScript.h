#pragma once
// The PostScript calculator of type 4 functions: a program of numbers, operators and
// { } blocks for if / ifelse, parsed once and run per evaluation. There are no loops,
// so a run ends after at most one pass over the program; the operand stack and block
// nesting are bounded.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace pdfl {

class PDFunctionPostScript {
public:
    static constexpr std::size_t kMaxStack = 100;
    static constexpr std::size_t kMaxProgramOps = 65536;
    static constexpr int kMaxNesting = 32;

    // Raises PdflError(kErrBadParameter) on a syntax error, an unknown operator or a
    // program over the bounds.
    static PDFunctionPostScript Parse(std::string_view text);

    // Runs the program on the inputs; the top outputs.size() values of the final stack
    // are the outputs. Raises PdflError(kErrBadParameter) on a stack underflow or
    // overflow, a type error, or too few results.
    void Run(std::span<const double> inputs, std::span<double> outputs) const;

    enum class Op : std::uint8_t;
    struct Instr {
        Op op;
        double value;  // number literal, or index of the jump target for blocks
    };

private:
    std::vector<Instr> m_program;
};

}  // namespace pdfl
