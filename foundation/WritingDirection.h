#pragma once

// Characters read from right to left: Hebrew, Arabic, Syriac, Thaana, N'Ko and the Arabic
// supplements, and the Hebrew and Arabic presentation forms that many PDF producers write
// instead of the base letters (a shaped Persian or Arabic text is made of them).

namespace writingdirection {

[[nodiscard]] constexpr bool IsRightToLeftChar(char16_t c) noexcept
{
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

}  // namespace writingdirection
