/*
 * Converts text between UTF-16, UTF-8 and Windows-1252. UTF-8 work goes to the os layer, while
 * Windows-1252 uses one 32-entry table, indexed directly to decode and searched in reverse to
 * encode. The pointer overloads report null through the shared atomic handler; otherwise they pass
 * a view to the overload that converts.
 */
#include "foundation/TextConversions.h"

#include "platform/os/Unicode.h"

#include <array>
#include <atomic>

namespace {

std::atomic<TextConversionErrorHandler> g_errorHandler {nullptr};

void ReportConversionError(std::u16string_view message)
{
    // Loaded once into a local, so another thread resetting the handler between test and call
    // cannot cause a null call.
    if (TextConversionErrorHandler handler = g_errorHandler.load()) {
        handler(message);
    }
}

// Bytes 0x80..0x9F of Windows-1252; the five unassigned bytes keep their C1 code point,
// as the Windows conversion does.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

void SetTextConversionErrorHandler(TextConversionErrorHandler handler)
{
    g_errorHandler.store(handler);
}

std::u16string Utf8ToUtf16(const char* text)
{
    if (!text) {
        ReportConversionError(u"NULL string detected (utf8to16)");
        return {};
    }
    return Utf8ToUtf16(std::string_view(text));
}

std::u16string Utf8ToUtf16(std::string_view text)
{
    return os::DecodeUtf8(text);
}

std::string Utf16ToUtf8(const char16_t* text)
{
    if (!text) {
        ReportConversionError(u"NULL string detected (utf16to8)");
        return {};
    }
    return Utf16ToUtf8(std::u16string_view(text));
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    return os::EncodeUtf8(text);
}

std::u16string Cp1252ToUtf16(const char* text)
{
    if (!text) {
        ReportConversionError(u"NULL string detected (cp1252to16)");
        return {};
    }
    return Cp1252ToUtf16(std::string_view(text));
}

std::u16string Cp1252ToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (char byte : text) {
        // Where char is signed, byte 0x80 would be negative and miss the table range without this
        // cast.
        const auto value = static_cast<unsigned char>(byte);
        // Byte 0x80 takes entry 0, U+20AC; 0xE9 lies outside the table and becomes U+00E9
        // unchanged.
        out += value >= 0x80 && value <= 0x9F ? kCp1252High[value - 0x80] : static_cast<char16_t>(value);
    }
    return out;
}

namespace {

// Gives the byte for c, or -1 when there is none; int keeps -1 distinct from byte 0xFF.
int ToCp1252(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        return c;
    }
    // For example, U+2122 is found at index 25 and gives 0x99.
    for (size_t k = 0; k < kCp1252High.size(); ++k) {
        if (kCp1252High[k] == c) {
            return static_cast<int>(0x80 + k);
        }
    }
    return -1;
}

} // namespace

std::string Utf16ToCp1252(std::u16string_view text, char replacement)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        int byte = ToCp1252(text[i]);
        out += byte < 0 ? replacement : static_cast<char>(byte);
        // A surrogate pair is one character and gets one replacement.
        if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            ++i;
        }
    }
    return out;
}

// Surrogates have no table entry, so a character beyond U+FFFF gives false; empty text gives true.
bool IsCp1252Representable(std::u16string_view text)
{
    for (char16_t c : text) {
        if (ToCp1252(c) < 0) {
            return false;
        }
    }
    return true;
}
