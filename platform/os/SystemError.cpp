#include "platform/os/SystemError.h"

#include <cstring>
#include <locale.h>

namespace os {

std::string GetErrorText(int error)
{
    // The "C" locale gives the English texts whatever the user's language.
    locale_t locale = ::newlocale(LC_MESSAGES_MASK, "C", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) {
        return {};
    }
    std::string text = ::strerror_l(error, locale);
    ::freelocale(locale);
    if (text.rfind("Unknown error", 0) == 0) {
        return {};
    }
    return text;
}

} // namespace os
