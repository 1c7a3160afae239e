/*
 * Checks the helpers that turn document text into EPUB markup, comparing exact output strings.
 * EscapeXmlText and MakeLinkHref run through tables of cases, each traced by its own text.
 * ChangeCase edits its string in place, so its second call works on the result of the first.
 * SurrogateJoiner keeps state between calls, so the order of its checks matters.
 */
#include "writers/epub/XmlText.h"

#include <gtest/gtest.h>

using namespace xmltext;

TEST(EscapeXmlText, WritesSevenBitTextWithReferences)
{
    struct Case {
        std::u16string_view text;
        std::string_view expected;
    };
    const Case cases[] = {
        {u"Tom & \"Jerry\" <b>", "Tom &amp; &quot;Jerry&quot; &lt;b&gt;"},
        {u"it's", "it's"},
        {u"caf\u00E9 \u20AC", "caf&#233; &#8364;"},
        {u"a\tb\nc\u0001", "a b c "},
        {u"\U0001F600", "&#128512;"},  // one reference, not two surrogates
        {u"x\xD800y\xDC00z", "x y z"},  // unpaired surrogates
        {u"\uFFFE\uFFFF\uFFFD", "  &#65533;"},
        {u"\x7F", "\x7F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.expected));
        EXPECT_EQ(EscapeXmlText(c.text), c.expected);
    }
}

TEST(MakeLinkHref, EscapesAddressesAndRefusesUnsafeOnes)
{
    struct Case {
        const char* target;
        std::optional<std::string> href;
    };
    const Case cases[] = {
        {"http://example.com/a?b=1&c=2", "http://example.com/a?b=1&amp;c=2"},
        {"  https://x.org/a b\"<>", "https://x.org/a%20b%22%3C%3E"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"http://ex.com/\xC3\xA9", "http://ex.com/%C3%A9"},
        {"www.example.com", "http://www.example.com"},
        {"JavaScript:alert(1)", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"data:text/html,x", std::nullopt},
        {"other.pdf", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(MakeLinkHref(c.target), c.href);
    }
}

TEST(ChangeCase, KeepsEntityAndCharacterReferences)
{
    // The names inside references must keep their case, since &AMP; is no XML entity. The x
    // between &lt; and &gt; is plain text and does change.
    std::string text = "fish &amp; chips &#233; &lt;x&gt;";
    ChangeCase(text, true);
    EXPECT_EQ(text, "FISH &amp; CHIPS &#233; &lt;X&gt;");
    ChangeCase(text, false);
    EXPECT_EQ(text, "fish &amp; chips &#233; &lt;x&gt;");
}

TEST(CssString, QuotesAndEscapesNonAscii)
{
    EXPECT_EQ(CssString("Times New Roman"), "\"Times New Roman\"");
    // The space after each hexadecimal escape ends it. Without it, \5C followed by the letter C
    // would be read as the single escape \5CC.
    EXPECT_EQ(CssString("A\"B\\C"), "\"A\\22 B\\5C C\"");
    EXPECT_EQ(CssString("Caf\xC3\xA9"), "\"Caf\\E9 \"");  // UTF-8
    EXPECT_EQ(CssString("Caf\xE9"), "\"Caf\\E9 \"");      // not UTF-8: taken as Latin-1
}

TEST(SurrogateJoiner, JoinsCharacterSplitOverTwoTexts)
{
    SurrogateJoiner joiner;
    EXPECT_EQ(joiner.Join(u"a\xD834"), u"a");
    // The held half D834 meets DD1E: 0x10000 + 0x34 * 0x400 + 0x11E gives U+1D11E.
    EXPECT_EQ(joiner.Join(u"\xDD1E" u"b"), u"\U0001D11E" u"b");
    EXPECT_EQ(joiner.Join(u"\xD834"), u"");
    EXPECT_EQ(joiner.Join(u"x"), u"\xD834x");  // no partner: stays a lone half
    EXPECT_EQ(joiner.Join(u"\xD834"), u"");
    // Reset() discards the held half, so the next text comes out without it.
    joiner.Reset();
    EXPECT_EQ(joiner.Join(u"y"), u"y");
}
