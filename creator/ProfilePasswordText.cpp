#include "creator/ProfilePasswordText.h"

#include <array>

namespace {

// PDFDocEncoding 0x80-0xA0, where it departs from ISO Latin-1 (0 = no character).
constexpr std::array<char16_t, 0x21> kHighCodes = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0x0000, 0x20AC,
};

// The character of one byte; 0 for the bytes that have none (controls, 0x9F, 0xAD).
char16_t CharacterOf(unsigned char byte)
{
    if (byte >= 0x20 && byte < 0x7F)
        return byte;
    if (byte >= 0x80 && byte <= 0xA0)
        return kHighCodes[byte - 0x80];
    if (byte > 0xA0 && byte != 0xAD)
        return byte;
    return 0;
}

} // namespace

std::optional<std::string> PasswordToPdfDocEncoding(std::u16string_view typed)
{
    std::string bytes;
    bytes.reserve(typed.size());
    for (char16_t c : typed) {
        bool found = false;
        for (unsigned code = 0x20; code <= 0xFF && !found; ++code) {
            if (CharacterOf(static_cast<unsigned char>(code)) == c) {
                bytes.push_back(static_cast<char>(code));
                found = true;
            }
        }
        if (!found || c == 0)
            return std::nullopt;
    }
    return bytes;
}

std::u16string PasswordFromPdfDocEncoding(std::string_view stored)
{
    std::u16string text;
    text.reserve(stored.size());
    for (char byte : stored) {
        const char16_t c = CharacterOf(static_cast<unsigned char>(byte));
        // A byte with no character (only an older profile could hold one) stays visible
        // as its Latin-1 character, so the box still shows that a password is set.
        text.push_back(c ? c : static_cast<char16_t>(static_cast<unsigned char>(byte)));
    }
    return text;
}
