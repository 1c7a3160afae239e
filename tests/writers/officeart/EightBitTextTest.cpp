#include "writers/officeart/EightBitText.h"

#include <gtest/gtest.h>

TEST(EightBitText, ReadsUtf8AndFallsBackToWindows1252)
{
    const struct {
        const char* input;
        std::u16string expected;
    } cases[] = {
        {"Arial", u"Arial"},
        {"Caf\xC3\xA9", u"Caf\u00E9"},        // UTF-8
        {"Caf\xE9", u"Caf\u00E9"},            // not UTF-8: Windows-1252
        {"\x80uro", u"\u20ACuro"},
        {"a\xEF\xBF\xBD", u"a\uFFFD"},        // a replacement character that was meant
        {"\xF0\x9D\x84\x9E", u"\U0001D11E"},  // outside the basic plane
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(WidenEightBitText(c.input), c.expected);
    }
}
