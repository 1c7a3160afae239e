#include "platform/os/Locale.h"

#include <langinfo.h>
#include <locale.h>

namespace os {
namespace {

std::string NumericItem(nl_item item, const char* fallback)
{
    locale_t locale = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) {
        return fallback;
    }
    const char* value = ::nl_langinfo_l(item, locale);
    std::string result = value ? value : fallback;
    ::freelocale(locale);
    return result;
}

} // namespace

std::string GetLocaleDecimalSeparator()
{
    std::string separator = NumericItem(RADIXCHAR, ".");
    return separator.empty() ? "." : separator;
}

std::string GetLocaleThousandsSeparator()
{
    return NumericItem(THOUSEP, "");
}

} // namespace os
