/*
 * Checks how cell text is told apart from numbers, and which value and Excel format code a
 * recognised number gets. RecognizeNumber takes the text and the locale's separators and returns
 * an optional result. One table covers accepted and refused spellings under English separators,
 * and two further tests cover an ambiguous separator and the length limit.
 */
#include "writers/excel/ExcelNumberRecognition.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Cuts each UTF-16 unit to one char, which is exact for the ASCII format codes. In traces,
// characters such as the euro sign come out garbled, which affects the failure message alone.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

struct NumberCase {
    const char16_t* text;
    bool isNumber;
    double value;
    // Null for refused texts; the loop moves on before reading it.
    const char16_t* format;
};

}  // namespace

TEST(ExcelNumberRecognition, RecognisesNumbersWithTheFormatsTheyShow)
{
    const NumberSeparators english{u'.', u','};
    const NumberCase cases[] = {
        {u"1,234.50", true, 1234.5, u"#,##0.00"},
        {u"007", true, 7, u"000"},
        {u"8,591\n917", false, 0, nullptr},
        {u"12.5", true, 12.5, u"General"},
        {u"123", true, 123, u"General"},
        {u"(15)", true, -15, u"General"},
        {u"15-", true, -15, u"General"},
        {u"- 15", true, -15, u"General"},
        {u"-3.25", true, -3.25, u"General"},
        {u"+8", true, 8, u"General"},
        {u"1.5e+03", true, 1500, u"0.#E+00"},
        {u"1 234", true, 1234, u"#,##0"},
        {u"1\u00A0234\u00A0567", true, 1234567, u"#,##0"},
        {u"1.23", true, 1.23, u"General"},
        {u"12,5", true, 12.5, u"General"},
        {u"1.234.567,89", true, 1234567.89, u"#,##0.##"},
        {u"12,34,567", true, 1234567, u"#,##0"},
        {u"5.", true, 5, u"General"},
        {u".5", true, 0.5, u"#.#"},
        {u"0.50", true, 0.5, u"0.00"},
        {u"  42  ", true, 42, u"General"},
        {u"123456789012", true, 123456789012.0, u"0"},
        {u"1e5", false, 0, nullptr},
        {u"--5", false, 0, nullptr},
        {u"5..", false, 0, nullptr},
        {u"1,2.3 4", false, 0, nullptr},
        {u"12%", false, 0, nullptr},
        {u"$12.00", false, 0, nullptr},
        {u"12.00 \u20AC", false, 0, nullptr},
        {u"2024-01-05", false, 0, nullptr},
        {u"N/A", false, 0, nullptr},
        {u"", false, 0, nullptr},
        {u"   ", false, 0, nullptr},
        {u"-", false, 0, nullptr},
        {u"1e+999", false, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        const auto number = RecognizeNumber(c.text, english);
        // ASSERT rather than EXPECT, because the lines below dereference the optional. A mismatch
        // ends the whole test, so later cases do not run.
        ASSERT_EQ(number.has_value(), c.isNumber);
        if (!c.isNumber)
            continue;
        EXPECT_DOUBLE_EQ(number->value, c.value);
        EXPECT_EQ(Narrow(number->formatCode), Narrow(c.format));
    }
}

TEST(ExcelNumberRecognition, LetsTheLocaleDecideAnAmbiguousSeparator)
{
    const auto english = RecognizeNumber(u"1.234", {u'.', u','});
    ASSERT_TRUE(english);
    EXPECT_DOUBLE_EQ(english->value, 1.234);
    const auto german = RecognizeNumber(u"1.234", {u',', u'.'});
    ASSERT_TRUE(german);
    EXPECT_DOUBLE_EQ(german->value, 1234);
    EXPECT_EQ(Narrow(german->formatCode), "#,##0");
}

TEST(ExcelNumberRecognition, RefusesTextsLongerThan255Characters)
{
    // 255 ones are about 1.1e254, still within a double's range, so length is what separates the
    // two cases.
    const std::u16string longest(255, u'1');
    EXPECT_TRUE(RecognizeNumber(longest, {}));
    EXPECT_FALSE(RecognizeNumber(std::u16string(256, u'1'), {}));
}
