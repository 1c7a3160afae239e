/*
 * Expands message patterns with numbered inserts, looks up resource strings and shows exceptions
 * in logged message boxes. FormatMessageText walks the pattern, ParseInsertFormat reads an
 * optional printf type, and FormatText or FormatNumber renders the insert. A malformed pattern or
 * a missing insert ends in a FormatError, so callers get no partial text. The code keeps no state
 * between calls.
 */
#include "foundation/ResourceStrings.h"

#include "foundation/Log.h"
#include "foundation/TextConversions.h"
#include "resources/StringTable.h"

#include <cstdio>

namespace {

constexpr unsigned kMfcErrorString = 51;
constexpr size_t kMfcErrorMessageCapacity = 1024;

struct InsertFormat {
    // Holds just the characters isFlag accepts. A "*" is not among them, so snprintf is not made
    // to look for a width argument that was not passed.
    std::string flags; // printf flags, width and precision, e.g. "-08.3"
    char conversion = 's';
};

// Parses the printf type between "!" marks: flags, width, precision, an optional length
// (h, l, ll, I64, I32, w) and one conversion character.
InsertFormat ParseInsertFormat(std::u16string_view spec)
{
    InsertFormat format;
    size_t i = 0;
    auto isFlag = [](char16_t c) {
        return c == u'-' || c == u'+' || c == u' ' || c == u'#' || c == u'0' || (c >= u'1' && c <= u'9') || c == u'.';
    };
    while (i < spec.size() && isFlag(spec[i])) {
        format.flags += static_cast<char>(spec[i++]);
    }
    std::u16string_view rest = spec.substr(i);
    // The length is dropped because FormatNumber passes 64-bit integers and adds its own "ll":
    // "08I64X" leaves flags "08" and conversion 'X'. "ll" must be tried before "l", or "lld" would
    // leave "ld" and be refused below.
    for (std::u16string_view length : {u"I64", u"I32", u"ll", u"l", u"h", u"w"}) {
        if (rest.substr(0, length.size()) == length && rest.size() > length.size()) {
            rest.remove_prefix(length.size());
            break;
        }
    }
    // Exactly one conversion character must remain, so an empty type ("!!") is refused too.
    if (rest.size() != 1) {
        throw FormatError("bad insert format");
    }
    format.conversion = static_cast<char>(rest[0]);
    return format;
}

std::u16string FormatNumber(const InsertFormat& format, const FormatInsert& insert)
{
    std::string pattern = "%" + format.flags;
    char buffer[128];
    int length = -1;
    const auto& value = insert.Value();
    switch (format.conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
    case 'c': {
        long long number = 0;
        if (const int64_t* s = std::get_if<int64_t>(&value)) {
            number = *s;
        } else if (const uint64_t* u = std::get_if<uint64_t>(&value)) {
            // The bits survive this cast and the one back to unsigned below, so values above the
            // signed range print correctly with u, x and o. A signed -1 printed with x gives
            // sixteen f digits.
            number = static_cast<long long>(*u);
        } else {
            throw FormatError("number expected for insert");
        }
        // The number is taken as one UTF-16 unit; flags and width do not apply to it.
        if (format.conversion == 'c') {
            std::u16string text(1, static_cast<char16_t>(number));
            return text;
        }
        pattern += "ll";
        pattern += format.conversion;
        if (format.conversion == 'd' || format.conversion == 'i') {
            length = std::snprintf(buffer, sizeof buffer, pattern.c_str(), number);
        } else {
            length = std::snprintf(buffer, sizeof buffer, pattern.c_str(), static_cast<unsigned long long>(number));
        }
        break;
    }
    case 'f':
    case 'e':
    case 'E':
    case 'g':
    case 'G': {
        double number = 0;
        if (const double* d = std::get_if<double>(&value)) {
            // Integer inserts are accepted for floating-point types and converted first, so 3 with
            // ".1f" prints "3.0".
            number = *d;
        } else if (const int64_t* s = std::get_if<int64_t>(&value)) {
            number = static_cast<double>(*s);
        } else {
            number = static_cast<double>(std::get<uint64_t>(value));
        }
        pattern += format.conversion;
        length = std::snprintf(buffer, sizeof buffer, pattern.c_str(), number);
        break;
    }
    default:
        throw FormatError("unknown insert type");
    }
    if (length < 0) {
        throw FormatError("insert cannot be formatted");
    }
    // snprintf returns the length the full text would need, which can exceed the buffer. The limit
    // keeps the view within the 127 characters actually written.
    return Utf8ToUtf16(std::string_view(buffer, std::min<size_t>(static_cast<size_t>(length), sizeof buffer - 1)));
}

// Done by hand because the text is UTF-16, which snprintf's char strings cannot take. With flags
// "-8.3", "abcdef" is first cut to "abc" and then gets five spaces on the right; without "-" they
// go on the left.
std::u16string FormatText(const InsertFormat& format, std::u16string_view text)
{
    // Width and precision count characters, as they do for wide strings.
    bool left = false;
    size_t width = 0;
    size_t precision = std::u16string_view::npos;
    size_t i = 0;
    while (i < format.flags.size() && (format.flags[i] == '-' || format.flags[i] == '0' || format.flags[i] == '+' ||
                                       format.flags[i] == ' ' || format.flags[i] == '#')) {
        left = left || format.flags[i] == '-';
        ++i;
    }
    while (i < format.flags.size() && format.flags[i] >= '0' && format.flags[i] <= '9') {
        // Limited at each digit, so a long run of digits can neither overflow nor ask for huge
        // padding.
        width = std::min<size_t>(width * 10 + static_cast<size_t>(format.flags[i++] - '0'), 4096);
    }
    if (i < format.flags.size() && format.flags[i] == '.') {
        // A dot without digits means precision 0, as in printf, and leaves no text but the
        // padding.
        precision = 0;
        for (++i; i < format.flags.size() && format.flags[i] >= '0' && format.flags[i] <= '9'; ++i) {
            precision = std::min<size_t>(precision * 10 + static_cast<size_t>(format.flags[i] - '0'), 1 << 20);
        }
    }
    std::u16string result(text.substr(0, precision));
    if (result.size() < width) {
        std::u16string padding(width - result.size(), u' ');
        result = left ? result + padding : padding + result;
    }
    return result;
}

} // namespace

// For example, "%1!04d! of %2" with the integers 7 and 12 gives "0007 of 12". Within the loop, i
// rests on the last character consumed, and the loop's own step moves past it.
std::u16string FormatMessageText(std::u16string_view pattern, std::span<const FormatInsert> inserts)
{
    std::u16string out;
    out.reserve(pattern.size() + 32);
    for (size_t i = 0; i < pattern.size(); ++i) {
        char16_t c = pattern[i];
        if (c != u'%') {
            out += c;
            continue;
        }
        if (++i >= pattern.size()) {
            break; // a lone trailing percent sign is dropped
        }
        c = pattern[i];
        // "%0" ends the message: the rest of the pattern is ignored.
        if (c == u'0') {
            return out;
        }
        if (c >= u'1' && c <= u'9') {
            size_t number = static_cast<size_t>(c - u'0');
            // A second digit belongs to the number, so "%12" is insert 12. To print text insert 1
            // followed by a "2", write "%1!s!2".
            if (i + 1 < pattern.size() && pattern[i + 1] >= u'0' && pattern[i + 1] <= u'9') {
                number = number * 10 + static_cast<size_t>(pattern[++i] - u'0');
            }
            // The first digit is 1 to 9, so the number is at least 1 and the index number - 1
            // below cannot wrap.
            if (number > inserts.size()) {
                throw FormatError("insert %" + std::to_string(number) + " missing");
            }
            InsertFormat format;
            bool typed = false;
            if (i + 1 < pattern.size() && pattern[i + 1] == u'!') {
                typed = true;
                size_t end = pattern.find(u'!', i + 2);
                if (end == std::u16string_view::npos) {
                    throw FormatError("unterminated insert format");
                }
                format = ParseInsertFormat(pattern.substr(i + 2, end - i - 2));
                // Moves to the closing mark, so the text after it is copied as usual.
                i = end;
            }
            const FormatInsert& insert = inserts[number - 1];
            // An explicit type is taken at its word: "!s!" with a number is an error, not a
            // conversion.
            if (!typed && !std::holds_alternative<std::u16string_view>(insert.Value())) {
                // A number given without a type prints plainly, as its printf type would.
                format.conversion = std::holds_alternative<double>(insert.Value()) ? 'g' : 'd';
                if (std::holds_alternative<uint64_t>(insert.Value())) {
                    format.conversion = 'u';
                }
            }
            if (format.conversion == 's' || format.conversion == 'S') {
                const auto* text = std::get_if<std::u16string_view>(&insert.Value());
                if (!text) {
                    throw FormatError("text expected for insert");
                }
                out += format.flags.empty() ? std::u16string(*text) : FormatText(format, *text);
            } else {
                out += FormatNumber(format, insert);
            }
            continue;
        }
        switch (c) {
        case u'n': out += u'\n'; break;
        case u'r': out += u'\r'; break;
        case u't': out += u'\t'; break;
        default: out += c; break; // %% %. %! %space and any other character
        }
    }
    return out;
}

std::u16string LoadResString(unsigned id)
{
    std::optional<std::u16string_view> text = resources::FindString(id);
    return text ? std::u16string(*text) : std::u16string(u"???");
}

void ReportMfcException(std::u16string_view errorMessage)
{
    std::u16string text = FormatResString(kMfcErrorString, errorMessage.substr(0, kMfcErrorMessageCapacity));
    // The text goes in as an argument, not as the format, so percent signs in an error message are
    // printed as they are.
    LogMessageBox("%s", Utf16ToUtf8(text).c_str());
}

void ReportStdException(const std::exception& error)
{
    const char* message = error.what();
    // An exception without a message shows no box, and nothing is logged here.
    if (!message || !*message) {
        return;
    }
    LogMessageBox("%s", Utf16ToUtf8(Utf8ToUtf16(message)).c_str());
}
