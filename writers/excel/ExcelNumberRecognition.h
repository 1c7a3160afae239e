#pragma once

// Recognition of table-cell texts that are numbers, for the Excel writer: the value and
// a number format code that reproduces how the text was written (leading zeros,
// trailing zeros of the fraction, thousands grouping, exponent), or "General" when
// nothing needs keeping. Separators may be written the English or the European way;
// where the text does not tell which is the decimal separator, the locale's decides.
// Percent signs and currency symbols are not numbers here: such cells stay text.

#include <optional>
#include <string>
#include <string_view>

// The decimal and group separators to use where the text leaves them open.
struct NumberSeparators {
    char16_t decimal = u'.';
    char16_t group = u',';  // a blank stands for any white-space separator

    // The user's locale: both separators when each is one character (a white-space
    // thousands separator counts as a blank), else "." and ",".
    [[nodiscard]] static NumberSeparators FromLocale();
};

struct RecognizedNumber {
    double value = 0;
    std::u16string formatCode;
};

// The number the text shows, or none. Texts of 0 or more than 255 characters never are.
[[nodiscard]] std::optional<RecognizedNumber> RecognizeNumber(std::u16string_view text,
                                                              const NumberSeparators& locale);
