#pragma once
// URL syntax checks.

#include <string_view>

namespace os {

// True when the text has the form of an absolute URL: a scheme (a letter, then letters,
// digits, "+", "-" or "."), a colon and a non-empty rest without spaces or control
// characters. Only the form is checked; nothing is looked up.
bool IsValidUrl(std::u16string_view text);

} // namespace os
