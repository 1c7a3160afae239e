#pragma once
// Texts of the string table and message formatting with numbered inserts.
//
// Patterns use the message-formatting syntax of the program's string table:
//   %1 .. %99        an insert, optionally with a printf type: %2!d!, %1!04X!, %3!s!
//   %%               a percent sign       %n   a line break ("\n")
//   %t               a tab                %r   a carriage return
//   %0               ends the text here   %.  %!  %space   the character itself
// Inserts are UTF-16 texts or numbers; a number without a type prints in decimal. A text
// insert used with a number type (or the other way round) or a missing insert throws
// FormatError.

#include <array>
#include <cstdint>
#include <exception>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

// A pattern that cannot be filled with the given inserts.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One insert of a formatted message. Holds a view: the text must outlive the call.
class FormatInsert {
public:
    FormatInsert(std::u16string_view text) : m_value(text) {}
    FormatInsert(const std::u16string& text) : m_value(std::u16string_view(text)) {}
    FormatInsert(const char16_t* text) : m_value(std::u16string_view(text ? text : u"")) {}
    template <typename T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char16_t>)
    FormatInsert(T value)
    {
        if constexpr (std::is_signed_v<T>) {
            m_value = static_cast<int64_t>(value);
        } else {
            m_value = static_cast<uint64_t>(value);
        }
    }
    FormatInsert(double value) : m_value(value) {}

    const std::variant<std::u16string_view, int64_t, uint64_t, double>& Value() const { return m_value; }

private:
    std::variant<std::u16string_view, int64_t, uint64_t, double> m_value;
};

// Fills the pattern's inserts; throws FormatError for a malformed pattern or a missing insert.
std::u16string FormatMessageText(std::u16string_view pattern, std::span<const FormatInsert> inserts);

// The string-table text of the id; "???" when the table has none.
std::u16string LoadResString(unsigned id);

template <typename... Inserts>
std::u16string FormatString(std::u16string_view pattern, const Inserts&... inserts)
{
    const std::array<FormatInsert, sizeof...(Inserts)> list {FormatInsert(inserts)...};
    return FormatMessageText(pattern, list);
}

// The string-table text of the id with its inserts filled; "???" when the table has none.
template <typename... Inserts>
std::u16string FormatResString(unsigned id, const Inserts&... inserts)
{
    return FormatString(LoadResString(id), inserts...);
}

// Shows a framework error (string 51, "MFC Error:\n%1", with the message cut to 1,024
// characters) in a logged message box.
void ReportMfcException(std::u16string_view errorMessage);
// Shows the exception's message (UTF-8) in a logged message box; nothing when it is empty.
void ReportStdException(const std::exception& error);
