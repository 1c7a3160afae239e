/*
 * Classifies single UTF-16 units by fixed code ranges, without a locale; the letter test builds on
 * the lower-case test and adds capitals and wider ranges.
 */
#include "foundation/LetterCase.h"

namespace lettercase {

bool IsLowerCaseLetter(char16_t c) noexcept
{
    if (c >= u'a' && c <= u'z')
        return true;
    if (c >= 0x00DF && c <= 0x00FF)
        return c != 0x00F7;
    // U+0101 is odd and small; in the two swapped ranges the even one is small, as U+013A.
    if (c >= 0x0100 && c <= 0x017F)  // Latin Extended-A pairs capital, small (a few swap)
        return (c & 1) == ((c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E) ? 0 : 1);
    if (c >= 0x03AC && c <= 0x03CE)  // Greek
        return true;
    return c >= 0x0430 && c <= 0x045F;  // Cyrillic
}

bool IsLetter(char16_t c) noexcept
{
    if ((c >= u'A' && c <= u'Z') || IsLowerCaseLetter(c))
        return true;
    if (c >= 0x00C0 && c <= 0x00DE)
        return c != 0x00D7;
    return (c >= 0x0100 && c <= 0x024F) || (c >= 0x0386 && c <= 0x03FF) || (c >= 0x0400 && c <= 0x04FF);
}

}  // namespace lettercase
