/*
 * Checks that PDF functions evaluate to values worked out by hand and that broken ones fail with
 * an error. The fixture tests build a document whose catalog holds the functions as Fn0, Fn1 and
 * so on, fetch one by its index and evaluate it through PDApplyFunction, where 0 means success.
 * The calculator tests need no document: they go straight through Parse and Run, which report
 * trouble by throwing PdflError. The last test sends generated programs down the same path and
 * accepts either finite results or that error.
 */
#include "platform/pdfl/PDFunction.h"

#include "platform/pdfl/PDDoc.h"
#include "platform/pdfl/PdflError.h"
#include "platform/pdfl/PdflSession.h"
#include "tests/platform/pdfl/FontTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

#include <random>
#include <string>
#include <vector>

namespace pdfl {
namespace {

using testing::Stream;

class PDFunctionTest : public ::testing::Test {
protected:
    // The function at position n of a test's object list is Fn n here and object n + 4 in the
    // file, so "4 0 R" inside a list names its first entry.
    CosObj Function(const PDDoc& doc, int index) {
        return CosDictGetKeyString(PDDocGetCatalog(doc), "Fn" + std::to_string(index));
    }
    PdflSession m_session;
};

TEST_F(PDFunctionTest, EvaluatesEveryFunctionType) {
    // The data starts with a zero byte, so its length is passed; read as a C string it would be
    // empty. It holds three samples of two outputs: (0, 255), (128, 128) and (255, 0). Input 0.25
    // lands at 0.25 x 2 = 0.5, halfway between the first two samples, which gives 0.5 x 128 / 255
    // for the first output.
    const std::string sampled = Stream("/FunctionType 0 /Domain [0 1] /Range [0 1 0 1] /Size [3] /BitsPerSample 8",
                                       std::string("\x00\xFF\x80\x80\xFF\x00", 6));
    PDDoc doc = PDDocOpenFromMemory(testing::PdfWithObjects({
        "<< /FunctionType 2 /Domain [0 1] /C0 [0] /N 1 >>",
        "<< /FunctionType 2 /Domain [0 1] /C0 [1 0] /C1 [0 1] /N 2 >>",
        "<< /FunctionType 3 /Domain [0 1] /Functions [4 0 R 4 0 R] /Bounds [0.5] /Encode [0 1 0 1] >>",
        Stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 10 0 1]", "{ 2 copy add 3 1 roll gt { 1 } { 0 } ifelse }"),
        sampled,
        "[4 0 R 4 0 R]",
    }));
    struct Case {
        int function;
        std::vector<float> in;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {0, {0.25f}, {0.25f}},            // C1 defaults to 1
        {0, {2.0f}, {1.0f}},              // input clipped to the domain
        {1, {0.5f}, {0.75f, 0.25f}},      // x^2 between C0 and C1
        {2, {0.75f}, {0.5f}},             // second function at (0.75 - 0.5) / 0.5
        {2, {0.25f}, {0.5f}},
        {3, {0.75f, 0.25f}, {1.0f, 1.0f}},  // sum, then 0.75 > 0.25
        {3, {0.1f, 0.9f}, {1.0f, 0.0f}},
        {4, {0.0f}, {0.0f, 1.0f}},
        {4, {0.25f}, {0.5f * (128.0f / 255.0f), 0.5f + 0.5f * (128.0f / 255.0f)}},
        {4, {1.0f}, {1.0f, 0.0f}},
        {5, {0.25f}, {0.25f, 0.25f}},     // an array of one-output functions
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "function " << c.function << " at " << c.in[0]);
        // No expected value is -1, so an output the call leaves unwritten fails the comparison.
        std::vector<float> out(c.expected.size(), -1.0f);
        ASSERT_EQ(PDApplyFunction(Function(doc, c.function), c.in, out), 0);
        for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-4);
    }
    PDDocClose(doc);
}

TEST_F(PDFunctionTest, FailsOnMalformedOrHostileFunctions) {
    PDDoc doc = PDDocOpenFromMemory(testing::PdfWithObjects({
        "<< /FunctionType 7 /Domain [0 1] >>",
        "<< /FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [1] /N 1 >>",
        "<< /FunctionType 3 /Domain [0 1] /Functions [6 0 R] /Bounds [] /Encode [0 1] >>",  // refers to itself
        Stream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [99999999] /BitsPerSample 8", ""),
        Stream("/FunctionType 4 /Domain [0 1] /Range [0 1]", "{ pop pop pop }"),
        Stream("/FunctionType 4 /Domain [0 1] /Range [0 1]", "{ 1 2 quux }"),
        Stream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 7", "ab"),
        "<< /Domain [0 1] >>",
    }));
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        std::vector<float> in{0.5f}, out(2);
        EXPECT_NE(PDApplyFunction(Function(doc, i), in, out), 0);
    }
    // The cycle ends at the depth bound with its own error.
    try {
        // PDApplyFunction above only shows that some error came back. FromCosObj throws, which
        // lets the code tell the depth bound from other failures.
        PDFunction::FromCosObj(Function(doc, 2));
        FAIL();
    } catch (const PdflError& e) {
        EXPECT_EQ(e.Code(), kErrTooDeep);
    }
    PDDocClose(doc);
}

TEST(PDFunctionPostScript, RunsTheCalculatorOperators) {
    struct Case {
        const char* program;
        std::vector<double> in;
        double expected;
    };
    // The result is what lies on top of the stack; operands may be left below it. In "1 2 3 2
    // index add add" the index copies the 1, then 3 + 1 = 4 and 2 + 4 = 6, with the first 1 still
    // beneath. A half rounds up: 3 + 2 = 5.
    const Case cases[] = {
        {"{ 3 4 exch sub }", {}, 1},
        {"{ 7 2 idiv }", {}, 3},
        {"{ -7 2 mod }", {}, -1},
        {"{ 2 sqrt dup mul }", {}, 2},
        {"{ 0 1 atan }", {}, 0},
        {"{ 1 0 atan }", {}, 90},
        {"{ 90 sin }", {}, 1},
        {"{ 1 3 bitshift }", {}, 8},
        {"{ 2.5 round 2.5 truncate add }", {}, 5},
        {"{ 1 2 3 3 -1 roll pop pop }", {}, 2},
        {"{ 1 2 3 2 index add add }", {}, 6},
        {"{ true false or { 5 } if }", {}, 5},
        {"{ 1 0 div }", {}, 0},  // no infinities escape
        {"{ dup mul }", {3}, 9},
        {"{ 1 2 eq not { 10 } { 20 } ifelse }", {}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        double out = -99;
        PDFunctionPostScript::Parse(c.program).Run(c.in, std::span(&out, 1));
        EXPECT_NEAR(out, c.expected, 1e-9);
    }
}

TEST(PDFunctionPostScript, RefusesBrokenPrograms) {
    // In order: no braces, no closing brace, a block that no operator uses, two blocks for an if
    // that takes one, nesting 200 deep, and an unknown operator.
    const std::string broken[] = {"1 2 add", "{ 1 2 add", "{ { 1 } }", "{ 1 { 2 } { 3 } if }",
                                  std::string(200, '{') + std::string(200, '}'), "{ nope }"};
    for (const std::string& text : broken) {
        SCOPED_TRACE(text.substr(0, 30));
        EXPECT_THROW(PDFunctionPostScript::Parse(text), PdflError);
    }
    std::string deep = "{";
    for (int i = 0; i < 150; ++i) deep += " 1";
    deep += " }";
    double out = 0;
    EXPECT_THROW(PDFunctionPostScript::Parse(deep).Run({}, std::span(&out, 1)), PdflError);  // stack bound
    EXPECT_THROW(PDFunctionPostScript::Parse("{ true add }").Run({}, std::span(&out, 1)), PdflError);
    // After index takes its 2, only 1 and 2 remain, at positions 1 and 0, so position 2 is below
    // the bottom of the stack.
    EXPECT_THROW(PDFunctionPostScript::Parse("{ 1 2 2 index }").Run({}, std::span(&out, 1)), PdflError);
}

TEST(PDFunctionPostScript, SurvivesRandomPrograms) {
    // Programs of random operators and numbers: each either runs or raises PdflError.
    const char* words[] = {"add", "sub", "mul", "div", "idiv", "mod", "exp", "ln", "sqrt", "atan", "dup", "exch",
                           "pop", "copy", "index", "roll", "eq", "gt", "not", "and", "bitshift", "true",
                           "1", "-3", "0", "2.5", "1e300", "{", "}", "if", "ifelse", "cvi", "round"};
    // The fixed seed and the plain remainders give the same programs on every run, so a failure
    // can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 1000; ++round) {
        std::string program = "{";
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i) program += std::string(" ") + words[random() % std::size(words)];
        program += " }";
        try {
            double in[2] = {0.5, -2}, out[2] = {0, 0};
            PDFunctionPostScript::Parse(program).Run(in, out);
            // Products such as 1e300 x 1e300 overflow a double, so results have to be kept finite
            // by the calculator itself.
            EXPECT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1])) << program;
        } catch (const PdflError&) {
        }
    }
}

}  // namespace
}  // namespace pdfl
