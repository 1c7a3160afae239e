#pragma once
// Conversions between the program's UTF-16 text, UTF-8 and Windows-1252.
//
// Invalid input never fails: a malformed UTF-8 sequence or a lone surrogate becomes
// U+FFFD. A null pointer gives an empty result and sends "NULL string detected (...)" to
// the process-wide conversion-error handler. All functions may be called from any thread.

#include <string>
#include <string_view>

using TextConversionErrorHandler = void (*)(std::u16string_view message);

// Installs the handler of conversion errors (null: errors are dropped, the default).
void SetTextConversionErrorHandler(TextConversionErrorHandler handler);

std::u16string Utf8ToUtf16(const char* text);
std::u16string Utf8ToUtf16(std::string_view text);

std::string Utf16ToUtf8(const char16_t* text);
std::string Utf16ToUtf8(std::u16string_view text);

std::u16string Cp1252ToUtf16(const char* text);
std::u16string Cp1252ToUtf16(std::string_view text);

// Windows-1252 form of the text; characters the code page lacks become `replacement`.
std::string Utf16ToCp1252(std::u16string_view text, char replacement = '?');
// True when every character of the text has a Windows-1252 form.
bool IsCp1252Representable(std::u16string_view text);
