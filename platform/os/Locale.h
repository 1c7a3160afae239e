#pragma once
// Number separators of the user's locale (LC_NUMERIC of the environment), read without
// changing the process's own C locale.

#include <string>

namespace os {

// The decimal separator, "." when the locale gives none.
std::string GetLocaleDecimalSeparator();
// The thousands separator; may be empty.
std::string GetLocaleThousandsSeparator();
// The country's international telephone prefix ("49"), which serves as the Windows
// country code; empty when the locale gives none.
std::string GetLocaleCountryCode();

} // namespace os
