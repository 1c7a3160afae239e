/*
 * Compiles the text of a calculator function into a flat list of instructions and runs that list
 * on a bounded operand stack. Parse hands the text to Compiler, which walks it once, turns nested
 * blocks into forward jumps and gives back the instruction list the object keeps. Run builds a
 * fresh Stack for each call, pushes the inputs, steps a program counter through the list and takes
 * the outputs from the top of the stack. The compiled program is not changed by a run, so one
 * object can be evaluated repeatedly. Syntax, type and stack errors raise, while arithmetic with
 * no finite result yields 0 and the run goes on.
 */
#include "platform/pdfl/PDFunctionPostScript.h"

#include "platform/pdfl/PdflError.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <string>

namespace pdfl {

// Blocks are compiled to jumps: "{ a } if" becomes JumpIfFalse(end) a; "{ a } { b } ifelse"
// becomes JumpIfFalse(else) a Jump(end) b.
enum class PDFunctionPostScript::Op : std::uint8_t {
    // These four carry an operand in Instr::value: the literal, 1 or 0 for a boolean, or the index
    // of the jump target. The operators below leave it 0.
    Number, Bool, JumpIfFalse, Jump,
    Abs, Add, Atan, Ceiling, Cos, Cvi, Cvr, Div, Exp, Floor, Idiv, Ln, Log, Mod, Mul, Neg,
    Round, Sin, Sqrt, Sub, Truncate, And, Or, Not, Xor, Bitshift, Eq, Ge, Gt, Le, Lt, Ne,
    Copy, Dup, Exch, Index, Pop, Roll,
};

namespace {

using Op = PDFunctionPostScript::Op;
using Instr = PDFunctionPostScript::Instr;

struct Named {
    std::string_view name;
    Op op;
};

// The words if and ifelse are absent because Conditional consumes them after a block; a stray one
// reaches Token, fails to read as a number and raises.
constexpr Named kOperators[] = {
    {"abs", Op::Abs}, {"add", Op::Add}, {"atan", Op::Atan}, {"ceiling", Op::Ceiling}, {"cos", Op::Cos},
    {"cvi", Op::Cvi}, {"cvr", Op::Cvr}, {"div", Op::Div}, {"exp", Op::Exp}, {"floor", Op::Floor},
    {"idiv", Op::Idiv}, {"ln", Op::Ln}, {"log", Op::Log}, {"mod", Op::Mod}, {"mul", Op::Mul},
    {"neg", Op::Neg}, {"round", Op::Round}, {"sin", Op::Sin}, {"sqrt", Op::Sqrt}, {"sub", Op::Sub},
    {"truncate", Op::Truncate}, {"and", Op::And}, {"or", Op::Or}, {"not", Op::Not}, {"xor", Op::Xor},
    {"bitshift", Op::Bitshift}, {"eq", Op::Eq}, {"ge", Op::Ge}, {"gt", Op::Gt}, {"le", Op::Le},
    {"lt", Op::Lt}, {"ne", Op::Ne}, {"copy", Op::Copy}, {"dup", Op::Dup}, {"exch", Op::Exch},
    {"index", Op::Index}, {"pop", Op::Pop}, {"roll", Op::Roll},
};

[[noreturn]] void Bad(const char* what) { ASRaise(kErrBadParameter, what); }

// Recursive descent over the text: Block and Conditional call each other once per nesting level
// and append to one shared m_out, so instruction indexes are absolute across all levels.
class Compiler {
public:
    explicit Compiler(std::string_view text) : m_text(text) {}

    std::vector<Instr> Compile() {
        SkipWhite();
        if (!Eat('{')) Bad("calculator function does not start with {");
        Block(0);
        // Moves the list out, so a Compiler serves for one Compile call.
        return std::move(m_out);
    }

private:
    // A % comment runs up to the line end, which the next turn of the loop then skips as ordinary
    // white space.
    void SkipWhite() {
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (c == '%') {
                while (m_pos < m_text.size() && m_text[m_pos] != '\n' && m_text[m_pos] != '\r') ++m_pos;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0') {
                ++m_pos;
            } else {
                break;
            }
        }
    }
    bool Eat(char c) {
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    // Returns a view into the text, empty at a delimiter or at the end. Braces end a word, so
    // "neg}" yields neg and leaves the brace for Block.
    std::string_view Word() {
        const std::size_t start = m_pos;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (c == '{' || c == '}' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' ||
                c == '%' || c == '\0')
                break;
            ++m_pos;
        }
        return m_text.substr(start, m_pos - start);
    }
    void Emit(Op op, double value = 0) {
        // The cap also keeps every jump target small enough to be held exactly in the double
        // value.
        if (m_out.size() >= PDFunctionPostScript::kMaxProgramOps) Bad("calculator program too long");
        m_out.push_back({op, value});
    }

    // Compiles up to the closing brace of the block just opened.
    void Block(int depth) {
        // Checked before anything is read, which bounds the recursion of this parser on deeply
        // nested input.
        if (depth > PDFunctionPostScript::kMaxNesting) Bad("calculator blocks nested too deep");
        for (;;) {
            SkipWhite();
            if (m_pos >= m_text.size()) Bad("calculator function is not closed");
            if (Eat('}')) return;
            if (Eat('{')) {
                Conditional(depth);
                continue;
            }
            const std::string_view word = Word();
            if (word.empty()) Bad("unexpected character in calculator function");
            Token(word);
        }
    }

    void Conditional(int depth) {
        // The position is kept as an index, not a reference, because emitting the block can
        // reallocate m_out. The target is filled in once the block's length is known.
        const std::size_t firstJump = m_out.size();
        Emit(Op::JumpIfFalse);
        Block(depth + 1);
        SkipWhite();
        if (Eat('{')) {
            const std::size_t elseJump = m_out.size();
            Emit(Op::Jump);
            // The else target is taken after the Jump is emitted, so a false condition skips that
            // Jump too. For "{ 0 gt { 1 } { 2 } ifelse }" JumpIfFalse sits at 2 with target 5, and
            // Jump sits at 4 with target 6, the end of the program.
            m_out[firstJump].value = static_cast<double>(m_out.size());
            Block(depth + 1);
            m_out[elseJump].value = static_cast<double>(m_out.size());
            SkipWhite();
            if (Word() != "ifelse") Bad("two blocks without ifelse");
        } else {
            m_out[firstJump].value = static_cast<double>(m_out.size());
            if (Word() != "if") Bad("block without if");
        }
    }

    void Token(std::string_view word) {
        if (word == "true" || word == "false") {
            Emit(Op::Bool, word == "true" ? 1 : 0);
            return;
        }
        for (const Named& named : kOperators) {
            if (named.name == word) {
                Emit(named.op);
                return;
            }
        }
        // strtod needs a terminated string, which a view into the text is not. The whole word must
        // be consumed, so "12abc" is refused, and so is a literal that overflows to infinity.
        const std::string copy(word);
        char* end = nullptr;
        const double value = std::strtod(copy.c_str(), &end);
        if (end != copy.c_str() + copy.size() || !std::isfinite(value)) Bad("unknown calculator operator");
        Emit(Op::Number, value);
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    std::vector<Instr> m_out;
};

// Operand stack: values with a flag for booleans (the calculator's type checks).
class Stack {
public:
    void Push(double v, bool isBool = false) {
        if (m_size >= PDFunctionPostScript::kMaxStack) Bad("calculator stack overflow");
        m_values[m_size] = v;
        m_bools[m_size] = isBool;
        ++m_size;
    }
    // The boolean flag is lost here; a caller that needs it must ask TopIsBool first.
    double Pop() {
        if (m_size == 0) Bad("calculator stack underflow");
        --m_size;
        return m_values[m_size];
    }
    bool PopBool() {
        if (m_size == 0) Bad("calculator stack underflow");
        if (!m_bools[m_size - 1]) Bad("calculator expected a boolean");
        return Pop() != 0;
    }
    bool TopIsBool(std::size_t depth = 0) const {
        if (m_size <= depth) Bad("calculator stack underflow");
        return m_bools[m_size - 1 - depth];
    }
    std::size_t Size() const { return m_size; }
    // At and BoolAt do no bounds check: the caller must make sure that fromTop is below Size().
    double At(std::size_t fromTop) const { return m_values[m_size - 1 - fromTop]; }
    bool BoolAt(std::size_t fromTop) const { return m_bools[m_size - 1 - fromTop]; }
    // Moves the top n values up by j places, wrapping round; a negative j moves them down. With a
    // b c (c on top) and n = 3, j = 1 gives c a b and j = -1 gives b c a.
    void Roll(std::size_t n, long long j) {
        if (n > m_size) Bad("calculator stack underflow");
        // Must come before the remainder below, which would otherwise divide by zero.
        if (n == 0) return;
        j %= static_cast<long long>(n);
        if (j < 0) j += static_cast<long long>(n);
        // The values go through a copy because writing them in place would overwrite ones not yet
        // moved.
        std::array<double, PDFunctionPostScript::kMaxStack> v{};
        std::array<bool, PDFunctionPostScript::kMaxStack> b{};
        const std::size_t base = m_size - n;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t to = (i + static_cast<std::size_t>(j)) % n;
            v[to] = m_values[base + i];
            b[to] = m_bools[base + i];
        }
        for (std::size_t i = 0; i < n; ++i) {
            m_values[base + i] = v[i];
            m_bools[base + i] = b[i];
        }
    }

private:
    std::array<double, PDFunctionPostScript::kMaxStack> m_values{};
    std::array<bool, PDFunctionPostScript::kMaxStack> m_bools{};
    std::size_t m_size = 0;
};

// Truncates toward zero and saturates, since casting a double outside the range of long long is
// undefined. The cut at 9.0e18 lies a little inside the real limit of about 9.22e18; NaN and
// infinities become 0.
long long ToInt(double v) {
    if (!std::isfinite(v)) return 0;
    if (v > 9.0e18) return std::numeric_limits<long long>::max();
    if (v < -9.0e18) return std::numeric_limits<long long>::min();
    return static_cast<long long>(v);
}

double Finite(double v) { return std::isfinite(v) ? v : 0.0; }

}  // namespace

PDFunctionPostScript PDFunctionPostScript::Parse(std::string_view text) {
    PDFunctionPostScript fn;
    fn.m_program = Compiler(text).Compile();
    return fn;
}

void PDFunctionPostScript::Run(std::span<const double> inputs, std::span<double> outputs) const {
    Stack s;
    for (double v : inputs) s.Push(v);
    std::size_t pc = 0;
    while (pc < m_program.size()) {
        // The counter moves on before the switch, so a jump simply overwrites it. A target equal
        // to the program size ends the run.
        const Instr& in = m_program[pc++];
        switch (in.op) {
        case Op::Number: s.Push(in.value); break;
        case Op::Bool: s.Push(in.value, true); break;
        case Op::JumpIfFalse:
            if (!s.PopBool()) pc = static_cast<std::size_t>(in.value);
            break;
        case Op::Jump: pc = static_cast<std::size_t>(in.value); break;
        case Op::Abs: s.Push(std::fabs(s.Pop())); break;
        // The right operand is on top and is popped in a statement of its own, because the order
        // in which the two sides of an expression are evaluated is not fixed.
        case Op::Add: { const double b = s.Pop(); s.Push(Finite(s.Pop() + b)); break; }
        case Op::Sub: { const double b = s.Pop(); s.Push(Finite(s.Pop() - b)); break; }
        case Op::Mul: { const double b = s.Pop(); s.Push(Finite(s.Pop() * b)); break; }
        case Op::Div: { const double b = s.Pop(); const double a = s.Pop(); s.Push(b == 0 ? 0 : Finite(a / b)); break; }
        case Op::Idiv: {
            const long long b = ToInt(s.Pop()), a = ToInt(s.Pop());
            // Besides zero, the smallest integer divided by -1 is caught, as its quotient does not
            // fit. The quotient is truncated: -7 idiv 2 gives -3.
            s.Push(b == 0 || (b == -1 && a == std::numeric_limits<long long>::min()) ? 0 : double(a / b));
            break;
        }
        case Op::Mod: {
            const long long b = ToInt(s.Pop()), a = ToInt(s.Pop());
            // A divisor of -1 leaves no remainder, and answering 0 directly avoids the same
            // overflow. The sign follows the dividend: -5 mod 3 gives -2.
            s.Push(b == 0 || b == -1 ? 0 : double(a % b));
            break;
        }
        case Op::Atan: {
            const double den = s.Pop(), num = s.Pop();
            double deg = std::atan2(num, den) * 180.0 / std::numbers::pi;
            // atan2 gives negative angles for a negative numerator; they are moved up a full turn,
            // so -1 over 0 gives 270 and not -90.
            if (deg < 0) deg += 360.0;
            s.Push(Finite(deg));
            break;
        }
        case Op::Ceiling: s.Push(std::ceil(s.Pop())); break;
        case Op::Floor: s.Push(std::floor(s.Pop())); break;
        // Halves go up, not away from zero: 2.5 gives 3 and -2.5 gives -2.
        case Op::Round: s.Push(std::floor(s.Pop() + 0.5)); break;
        case Op::Truncate: s.Push(std::trunc(s.Pop())); break;
        case Op::Cvi: s.Push(double(ToInt(s.Pop()))); break;
        // The number is unchanged, but a boolean comes back as a plain number.
        case Op::Cvr: s.Push(s.Pop()); break;
        case Op::Cos: s.Push(std::cos(s.Pop() * std::numbers::pi / 180.0)); break;
        case Op::Sin: s.Push(std::sin(s.Pop() * std::numbers::pi / 180.0)); break;
        case Op::Exp: { const double e = s.Pop(); s.Push(Finite(std::pow(s.Pop(), e))); break; }
        case Op::Ln: { const double v = s.Pop(); s.Push(v > 0 ? std::log(v) : 0); break; }
        case Op::Log: { const double v = s.Pop(); s.Push(v > 0 ? std::log10(v) : 0); break; }
        case Op::Sqrt: { const double v = s.Pop(); s.Push(v >= 0 ? std::sqrt(v) : 0); break; }
        case Op::Neg: s.Push(-s.Pop()); break;
        case Op::And: case Op::Or: case Op::Xor: {
            // Read before the pops discard the flags. Booleans are held as 1 and 0, so the bitwise
            // operators serve both kinds, and the result is boolean when both operands are.
            const bool boolean = s.TopIsBool() && s.TopIsBool(1);
            const long long b = ToInt(s.Pop()), a = ToInt(s.Pop());
            const long long r = in.op == Op::And ? (a & b) : in.op == Op::Or ? (a | b) : (a ^ b);
            s.Push(double(r), boolean);
            break;
        }
        case Op::Not:
            if (s.TopIsBool()) s.Push(s.PopBool() ? 0 : 1, true);
            else s.Push(double(~ToInt(s.Pop())));
            break;
        case Op::Bitshift: {
            const long long shift = ToInt(s.Pop());
            const long long v = ToInt(s.Pop());
            // Works on the low 32 bits and reads the result as signed: 1 shifted by 31 gives
            // -2147483648. A negative shift goes right and keeps the sign, so -8 shifted by -1
            // gives -4. Shifts of 32 or more either way give 0.
            const auto bits = static_cast<unsigned long long>(v) & 0xFFFFFFFFull;
            long long r = 0;
            if (shift > 0 && shift < 32) r = static_cast<std::int32_t>((bits << shift) & 0xFFFFFFFFull);
            else if (shift < 0 && shift > -32) r = static_cast<std::int32_t>(bits) >> (-shift);
            else if (shift == 0) r = static_cast<std::int32_t>(bits);
            s.Push(double(r));
            break;
        }
        case Op::Eq: case Op::Ne: case Op::Ge: case Op::Gt: case Op::Le: case Op::Lt: {
            const double b = s.Pop(), a = s.Pop();
            bool r = false;
            switch (in.op) {
            case Op::Eq: r = a == b; break;
            case Op::Ne: r = a != b; break;
            case Op::Ge: r = a >= b; break;
            case Op::Gt: r = a > b; break;
            case Op::Le: r = a <= b; break;
            default: r = a < b; break;
            }
            s.Push(r ? 1 : 0, true);
            break;
        }
        case Op::Copy: {
            const long long n = ToInt(s.Pop());
            if (n < 0 || static_cast<std::size_t>(n) > s.Size()) Bad("calculator copy out of range");
            for (long long i = 0; i < n; ++i) {
                // The offset stays fixed because each push moves the top up by one: with a b and n
                // = 2, offset 1 finds a, then b.
                const std::size_t from = static_cast<std::size_t>(n - 1);
                s.Push(s.At(from), s.BoolAt(from));
            }
            break;
        }
        case Op::Dup: { const bool b = s.TopIsBool(); const double v = s.Pop(); s.Push(v, b); s.Push(v, b); break; }
        case Op::Exch: s.Roll(2, 1); break;
        case Op::Index: {
            const long long n = ToInt(s.Pop());
            // n has already been popped, so 0 means the value now on top. This check is what makes
            // the unchecked At valid.
            if (n < 0 || static_cast<std::size_t>(n) >= s.Size()) Bad("calculator index out of range");
            s.Push(s.At(static_cast<std::size_t>(n)), s.BoolAt(static_cast<std::size_t>(n)));
            break;
        }
        case Op::Pop: s.Pop(); break;
        case Op::Roll: {
            // The shift j lies on top of the count n, so it is popped first.
            const long long j = ToInt(s.Pop());
            const long long n = ToInt(s.Pop());
            if (n < 0 || static_cast<std::size_t>(n) > s.Size()) Bad("calculator roll out of range");
            s.Roll(static_cast<std::size_t>(n), j);
            break;
        }
        }
    }
    if (s.Size() < outputs.size()) Bad("calculator gave too few results");
    // Filled from the back, since the top of the stack is the last output: 1 2 3 with two outputs
    // gives 2 and 3. Values further down are ignored.
    for (std::size_t i = outputs.size(); i-- > 0;) outputs[i] = s.Pop();
}

}  // namespace pdfl
