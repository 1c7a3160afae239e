#include "writers/officeart/EightBitText.h"

#include "foundation/TextConversions.h"

namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

}  // namespace

std::u16string WidenEightBitText(std::string_view text)
{
    std::u16string wide = Utf8ToUtf16(text);
    // A replacement character the text did not spell out means it was no UTF-8: the
    // bytes are then Windows-1252, as Windows programs write them.
    if (wide.find(kReplacement) != std::u16string::npos && text.find(kReplacementUtf8) == std::string_view::npos)
        return Cp1252ToUtf16(text);
    return wide;
}
