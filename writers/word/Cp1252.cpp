/*
 * Encodes UTF-16 in one pass, one output byte per character: code points equal to their byte pass
 * straight through, the rest are searched for in a 32-entry table.
 */
#include "writers/word/Cp1252.h"

namespace {

// Unicode of the bytes 0x80-0x9F; 0 where the code page has no character.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

char ToByte(char16_t c)
{
    // U+0080 to U+009F must not pass: those byte values mean other characters here.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    // The index gives the byte: U+2026 at index 5 becomes 0x85.
    for (int i = 0; i < 32; ++i)
        if (kHighControls[i] != 0 && kHighControls[i] == c)
            return static_cast<char>(0x80 + i);
    return '?';
}

}  // namespace

std::string ToWindows1252(std::u16string_view text, std::size_t maxBytes)
{
    std::string out;
    for (std::size_t i = 0; i < text.size() && out.size() < maxBytes; ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            ++i;  // a pair stands for one character
        // An unpaired surrogate also yields one '?'.
        out.push_back(c >= 0xD800 && c <= 0xDFFF ? '?' : ToByte(c));
    }
    return out;
}
