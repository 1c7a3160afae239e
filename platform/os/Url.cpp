/*
 * Splits the text at its first colon and tests each side unit by unit; non-ASCII characters are
 * refused in the scheme but pass after the colon.
 */
#include "platform/os/Url.h"

namespace os {
namespace {

bool IsAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

} // namespace

bool IsValidUrl(std::u16string_view text)
{
    const size_t colon = text.find(u':');
    if (colon == std::u16string_view::npos || colon == 0 || colon + 1 >= text.size() || !IsAsciiLetter(text[0])) {
        return false;
    }
    // Starts at 1 because the first letter is already checked.
    for (char16_t c : text.substr(1, colon - 1)) {
        if (!IsAsciiLetter(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'-' && c != u'.') {
            return false;
        }
    }
    for (char16_t c : text.substr(colon + 1)) {
        if (c <= u' ' || c == 0x7F) {
            return false;
        }
    }
    return true;
}

} // namespace os
