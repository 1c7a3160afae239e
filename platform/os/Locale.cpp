/*
 * Looks up single items of the environment's locale through a temporary locale object, made and
 * freed within each lookup.
 */
#include "platform/os/Locale.h"

#include <langinfo.h>
#include <locale.h>

namespace os {
namespace {

std::string LocaleItem(int mask, nl_item item, const char* fallback)
{
    locale_t locale = ::newlocale(mask, "", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) {
        return fallback;
    }
    const char* value = ::nl_langinfo_l(item, locale);
    // Copied before freelocale, since the text belongs to the locale object.
    std::string result = value ? value : fallback;
    ::freelocale(locale);
    return result;
}

std::string NumericItem(nl_item item, const char* fallback)
{
    return LocaleItem(LC_NUMERIC_MASK, item, fallback);
}

} // namespace

std::string GetLocaleDecimalSeparator()
{
    std::string separator = NumericItem(RADIXCHAR, ".");
    // The fallback above serves when the locale cannot be loaded; this test serves a locale whose
    // separator is empty.
    return separator.empty() ? "." : separator;
}

std::string GetLocaleThousandsSeparator()
{
    return NumericItem(THOUSEP, "");
}

std::string GetLocaleCountryCode()
{
    return LocaleItem(LC_TELEPHONE_MASK, _NL_TELEPHONE_INT_PREFIX, "");
}

} // namespace os
