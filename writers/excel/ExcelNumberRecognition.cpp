/*
 * Decides whether a text is a number and, if so, gives its value and a format code that follows
 * the way it was written. RecognizeNumber takes off outer blanks, sign and exponent in that order,
 * works out which separator marks the decimals and which groups digits, and gathers what it sees
 * in NumberFacts. The text's own shape settles the separators where it can; the locale's pair is
 * the fallback. FormatCode then works from the facts alone and never sees the value or its sign. A
 * failed check ends the work with no result.
 */
#include "writers/excel/ExcelNumberRecognition.h"

#include "foundation/TextConversions.h"
#include "platform/os/Locale.h"
#include "writers/MSWordRecords.h"

#include <charconv>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMaxNumberText = 255;

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsSeparator(char16_t c) { return c == u'.' || c == u',' || c == u' '; }

// The facts of a number that its format code keeps.
struct NumberFacts {
    // Counts digits only: "1,234" has 4.
    int integerDigits = 0;
    // Also set for the single zero of "0.5"; FormatCode tells that case apart by integerDigits.
    bool leadingZero = false;
    int fractionDigits = 0;
    bool trailingZero = false;
    int grouping = -1;  // -1 none found, 0 no separators, 1 threes, 2 twos after a three, 3 one before the last three
    bool hasExponent = false;
    int exponent = 0;
    // Without the sign: "E+05" has 2.
    int exponentDigits = 0;
    bool exponentLeadingZero = false;
};

// Digit-group lengths of an integer part split at its group separators.
std::vector<std::size_t> GroupLengths(std::u16string_view text, char16_t group)
{
    // Starts with one empty group, so the result is never empty and callers may read the first and
    // last entry. A separator at either end leaves a group of length 0.
    std::vector<std::size_t> lengths{0};
    for (char16_t c : text) {
        if (c == group)
            lengths.push_back(0);
        else
            ++lengths.back();
    }
    return lengths;
}

// "1,234,567" splits into 1, 3, 3 and gives 1; "12,34,567" into 2, 2, 3 and gives 2; "1234,567"
// into 4, 3 and gives 3. The order matters: "12,345" would also pass the second test. -1 does not
// refuse the number, it only leaves the separator out of the format code.
int GroupingStyle(std::u16string_view integer, char16_t group)
{
    const auto lengths = GroupLengths(integer, group);
    const std::size_t n = lengths.size();
    if (n == 1)
        return 0;
    const auto all = [&](std::size_t from, std::size_t to, std::size_t length) {
        for (std::size_t i = from; i < to; ++i)
            if (lengths[i] != length)
                return false;
        return true;
    };
    if (lengths[0] >= 1 && lengths[0] <= 3 && all(1, n, 3))
        return 1;
    if (lengths[n - 1] == 3 && lengths[0] >= 1 && lengths[0] <= 2 && all(1, n - 1, 2))
        return 2;
    if (n == 2 && lengths[1] == 3 && lengths[0] >= 1)
        return 3;
    return -1;
}

std::u16string FormatCode(const NumberFacts& f)
{
    // Leading zeros have to be shown, so "007" needs three places and becomes "000"; other integer
    // parts need one place, and ".5" has none.
    int width = f.leadingZero ? f.integerDigits : (f.integerDigits > 0 ? 1 : 0);
    const bool grouped = f.grouping >= 1 && f.grouping <= 3;
    // Four places are the least that can show a group separator, and they keep the insert position
    // below inside the string: "1,234" gives "###0", then "#,##0".
    if (grouped && width < 4)
        width = 4;
    std::u16string code;
    if (width == 0) {
        code.push_back(u'#');
    } else {
        const int zeros = f.leadingZero ? f.integerDigits : 1;
        for (int i = 0; i < width; ++i)
            code.push_back(i >= width - zeros ? u'0' : u'#');
        if (grouped)
            code.insert(code.size() - 3, 1, u',');
    }
    // A final zero is kept by fixed places: "1.50" gives "0.00", while "1.25" gives "0.##".
    if (f.fractionDigits > 0) {
        code.push_back(u'.');
        code.append(static_cast<std::size_t>(f.fractionDigits), f.trailingZero ? u'0' : u'#');
    }
    if (f.hasExponent)
        code.append(u"E+").append(f.exponentLeadingZero && f.exponentDigits == 1 ? 1 : 2, u'0');

    // These forms would lose something visible under General: the zeros of "007", the last zero of
    // "1.50", the separators of "1,234". A lone zero before the decimals, as in "0.5", does not
    // count.
    const bool keep = (f.leadingZero && f.integerDigits != 1) || f.trailingZero || grouped;
    if (keep)
        return code;
    const int i = f.integerDigits;
    const int fr = f.fractionDigits;
    // General is chosen only for short numbers. "1234.5678" counts 4 + 4 + 1 = 9 characters and
    // qualifies; "123456.789012" counts 13 and keeps "0.######". "1.5E+20" counts 2 + 1 + 1 + 3 =
    // 7 and qualifies, but "1E+5" keeps "0E+00" because its exponent is not above 10.
    bool general = false;
    if (f.hasExponent)
        general = f.exponent > 10 && i == 1 && (f.exponentDigits + fr + i + 3 <= 11 || fr == 0);
    else
        general = (i >= 1 && fr + i + 1 <= 11) || (fr == 0 && i <= 11);
    return general ? u"General" : code;
}

}  // namespace

NumberSeparators NumberSeparators::FromLocale()
{
    const std::u16string decimal = Utf8ToUtf16(os::GetLocaleDecimalSeparator());
    const std::u16string group = Utf8ToUtf16(os::GetLocaleThousandsSeparator());
    NumberSeparators result;
    // Both separators are taken or neither, so a locale's sign is never mixed with a default one.
    // A white-space group separator becomes a plain blank because RecognizeNumber does the same to
    // the text it compares.
    if (decimal.size() == 1 && group.size() == 1) {
        result.decimal = decimal[0];
        result.group = IsWhiteSpaceChar(group[0]) ? u' ' : group[0];
    }
    return result;
}

std::optional<RecognizedNumber> RecognizeNumber(std::u16string_view input, const NumberSeparators& locale)
{
    if (input.empty() || input.size() > kMaxNumberText)
        return std::nullopt;
    // Lines of a cell are separate values: joined at the break they would read as one
    // large number made of their digit groups.
    if (input.find_first_of(u"\n\r") != std::u16string_view::npos)
        return std::nullopt;

    // 1. White space becomes blanks; blanks at either end go.
    std::u16string text;
    for (char16_t c : input)
        text.push_back(IsWhiteSpaceChar(c) ? u' ' : c);
    const auto first = text.find_first_not_of(u' ');
    if (first == std::u16string::npos)
        return std::nullopt;
    text = text.substr(first, text.find_last_not_of(u' ') - first + 1);

    // 2. Sign forms.
    bool negative = true;
    // The length before any sign is cut; the tests below run on the uncut text, and only one form
    // is removed. A second sign, as in "(-5)" or "--5", stays in the text and is refused in step
    // 4.
    const std::size_t n = text.size();
    if (n >= 2 && text.front() == u'(' && text.back() == u')')
        text = text.substr(1, n - 2);
    else if (n >= 2 && text[0] == u'-' && text[1] == u' ')
        text = text.substr(2);
    else if (text.front() == u'-')
        text = text.substr(1);
    else if (n >= 2 && text[n - 2] == u' ' && text[n - 1] == u'-')
        text.resize(n - 2);
    else if (text.back() == u'-')
        text.resize(n - 1);
    else {
        negative = false;
        if (text.front() == u'+')
            text = text.substr(1);
    }

    // 3. Exponent.
    NumberFacts facts;
    const auto e = text.find_last_of(u"eE");
    if (e != std::u16string::npos) {
        const std::u16string_view rest = std::u16string_view(text).substr(e + 1);
        // A sign and one to three digits are required, so "1E5" is not a number here but "1E+5"
        // is.
        if (rest.size() < 2 || rest.size() > 4 || (rest[0] != u'+' && rest[0] != u'-'))
            return std::nullopt;
        int value = 0;
        for (char16_t c : rest.substr(1)) {
            if (!IsDigit(c))
                return std::nullopt;
            value = value * 10 + (c - u'0');
        }
        // 308 is the largest decimal exponent a double can hold.
        if (value > 308)
            return std::nullopt;
        facts.hasExponent = true;
        facts.exponent = rest[0] == u'-' ? -value : value;
        facts.exponentDigits = static_cast<int>(rest.size() - 1);
        facts.exponentLeadingZero = rest[1] == u'0';
        // The mantissa must stand alone from here on, since step 5 counts the digits after the
        // last separator.
        text.resize(e);
    }

    // 4. Only digits and separators, never two separators together.
    int dots = 0, commas = 0, blanks = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (IsDigit(c))
            continue;
        if (!IsSeparator(c) || (i > 0 && IsSeparator(text[i - 1])))
            return std::nullopt;
        dots += c == u'.';
        commas += c == u',';
        blanks += c == u' ';
    }
    // Catches a blank left behind a removed sign, as in "( 5)" or "+ 5".
    if (!text.empty() && text[0] == u' ')
        return std::nullopt;
    char16_t decimal = 0;
    char16_t group = 0;
    // Nothing can be grouped before a leading separator, so it marks the decimals whatever the
    // locale says: ",5" is 0.5.
    if (!text.empty() && (text[0] == u'.' || text[0] == u',')) {
        decimal = text[0];
        group = u' ';
    } else {
        // 5. Which separator is which.
        if (dots > 0 && commas > 0) {
            if (blanks > 0)
                return std::nullopt;
        } else if (blanks > 0) {
            decimal = u',';
        }
        // A separator that occurs twice must be grouping, so the other one marks the decimals:
        // "1,234,567" makes '.' the decimal sign.
        if (blanks == 0) {
            if (commas >= 2)
                decimal = u'.';
            else if (dots >= 2)
                decimal = u',';
        }
        // Unless exactly three digits follow, the last separator marks the decimals: "1,25" is
        // 1.25 in any locale. "1,234" stays open and goes to the locale: 1234 where ',' groups,
        // 1.234 where ',' is the decimal sign.
        if (dots > 0 || (commas > 0 && decimal == 0)) {
            const auto last = text.find_last_of(u".,");
            if (text.size() - last - 1 != 3)
                decimal = text[last];
        }
        if (decimal == u'.')
            group = blanks > 0 ? u' ' : u',';
        else if (decimal == u',')
            group = dots > 0 ? u'.' : u' ';
        else {
            decimal = locale.decimal;
            group = locale.group;
        }
    }

    // 6. Integer part with group separators only, fraction of digits only.
    const auto point = text.find(decimal);
    const std::u16string_view integer = std::u16string_view(text).substr(0, point);
    const std::u16string_view fraction =
        point == std::u16string::npos ? std::u16string_view{} : std::u16string_view(text).substr(point + 1);
    std::string digits;
    for (char16_t c : integer) {
        if (IsDigit(c))
            digits.push_back(static_cast<char>(c));
        else if (c != group)
            return std::nullopt;
    }
    facts.integerDigits = static_cast<int>(digits.size());
    facts.leadingZero = !digits.empty() && digits[0] == '0';
    std::string fractionDigits;
    for (char16_t c : fraction) {
        if (!IsDigit(c))
            return std::nullopt;
        fractionDigits.push_back(static_cast<char>(c));
    }
    facts.fractionDigits = static_cast<int>(fractionDigits.size());
    facts.trailingZero = !fractionDigits.empty() && fractionDigits.back() == '0';
    // Reached with no digits by a lone sign such as "-", or by an exponent without a mantissa such
    // as "E+5".
    if (digits.empty() && fractionDigits.empty())
        return std::nullopt;

    // 7. Grouping of a longer integer part.
    if (integer.size() > 4)
        facts.grouping = GroupingStyle(integer, group);

    // 8. The value, read without regard to the process locale.
    std::string number = (digits.empty() ? "0" : digits) + "." + (fractionDigits.empty() ? "0" : fractionDigits);
    if (facts.hasExponent && facts.exponent != 0)
        number += "e" + std::to_string(facts.exponent);
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The exponent limit alone does not rule out overflow: "9E+308" passes it and is refused here
    // as out of range.
    if (error != std::errc{} || end != number.data() + number.size())
        return std::nullopt;
    return RecognizedNumber{negative ? -value : value, FormatCode(facts)};
}
