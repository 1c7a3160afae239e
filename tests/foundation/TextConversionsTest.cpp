/*
 * Pins down the conversions between UTF-8, UTF-16 and code page 1252, including what bad input
 * turns into. Malformed text is replaced rather than refused, and a null pointer gives an empty
 * string plus a message to a handler set beforehand; the null test collects those messages and
 * then removes its handler.
 */
#include "foundation/TextConversions.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// The handler is a plain function without a context argument, so what it records has to live
// outside the test.
std::vector<std::u16string> g_reported;

void Record(std::u16string_view message)
{
    g_reported.emplace_back(message);
}

} // namespace

TEST(TextConversions, Utf8AndUtf16RoundTrip)
{
    const std::u16string texts[] = {u"", u"plain", u"Grüße €", u"\U0001F600 emoji", u"日本語"};
    for (const std::u16string& text : texts) {
        SCOPED_TRACE(Utf16ToUtf8(text));
        EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
    }
    // Fixed bytes are needed too: a round trip alone would pass if both directions shared the same
    // mistake.
    EXPECT_EQ(Utf16ToUtf8(u"€"), "\xE2\x82\xAC");
    EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), u"\U0001F600");
}

TEST(TextConversions, MalformedInputBecomesReplacementCharacters)
{
    struct Case {
        std::string utf8;
        std::u16string expected;
    };
    const Case cases[] = {
        {"a\xFFz", u"a\uFFFDz"},             // byte that never starts a sequence
        {"a\xE2\x82", u"a\uFFFD"},            // truncated sequence at the end
        {"\xC0\xAF", u"\uFFFD\uFFFD"},        // overlong form of '/'
        {"\xED\xA0\x80", u"\uFFFD"},          // encoded surrogate
        {"\x80x", u"\uFFFDx"},                // stray continuation byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.expected);
    }
    const char16_t loneSurrogate[] = {u'a', 0xD800, u'b', 0};
    // The literal is split because "\xBDb" would be read as one longer hexadecimal escape.
    EXPECT_EQ(Utf16ToUtf8(loneSurrogate), "a\xEF\xBF\xBD" "b");
}

TEST(TextConversions, NullInputsAreReportedOnceEach)
{
    g_reported.clear();
    SetTextConversionErrorHandler(Record);
    EXPECT_EQ(Utf16ToUtf8(static_cast<const char16_t*>(nullptr)), "");
    EXPECT_EQ(Utf8ToUtf16(static_cast<const char*>(nullptr)), u"");
    EXPECT_EQ(Cp1252ToUtf16(static_cast<const char*>(nullptr)), u"");
    SetTextConversionErrorHandler(nullptr);
    EXPECT_EQ(Utf8ToUtf16(static_cast<const char*>(nullptr)), u""); // no handler: dropped
    EXPECT_EQ(g_reported, (std::vector<std::u16string> {u"NULL string detected (utf16to8)",
                                                        u"NULL string detected (utf8to16)",
                                                        u"NULL string detected (cp1252to16)"}));
}

TEST(TextConversions, CodePage1252MapsItsHighBytes)
{
    EXPECT_EQ(Cp1252ToUtf16("\x80\x93\x94\x9F\xE9"), u"€“”Ÿé");
    EXPECT_EQ(Cp1252ToUtf16("\x81\x8D"), u"\u0081\u008D"); // unassigned bytes keep their code point
    EXPECT_EQ(Utf16ToCp1252(u"€ café – Ω \U0001F600"), "\x80 caf\xE9 \x96 ? ?");
    EXPECT_TRUE(IsCp1252Representable(u"€ café"));
    EXPECT_FALSE(IsCp1252Representable(u"Ω"));
    for (int byte = 0; byte < 256; ++byte) {
        // Built by length, so byte 0 is tested as a one-character string and not as an empty one.
        const std::string one(1, static_cast<char>(byte));
        EXPECT_EQ(Utf16ToCp1252(Cp1252ToUtf16(one)), one) << byte;
    }
}
