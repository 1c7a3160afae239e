#include "writers/word/StoryText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::u16string Visited(const StoryText& text)
{
    std::u16string units;
    text.ForEach([&](char16_t unit) { units.push_back(unit); });
    return units;
}

StoryText Make(const std::u16string& units)
{
    StoryText text;
    for (const char16_t unit : units)
        text.Append(unit);
    return text;
}

TEST(StoryTextTest, GivesBackEveryUnitInOrder)
{
    // Plain text, Latin-1, a quotation mark here and there, stretches of another script
    // with spaces between words, units just above a high byte's change, and gaps of
    // plain units just within and just beyond the distance that joins two stretches.
    const std::vector<std::u16string> cases = {
        u"",
        u"plain text, nothing else",
        u"caf\u00E9 na\u00EFve \u00FF\u0001\u0000",
        u"\u201CQuoted\u201D and it\u2019s",
        u"\u2019",
        u"\u65E5\u672C\u8A9E \u306E \u6587\u7AE0 text \u6587",
        u"\u0100\u00FF\u0100\u01FF\uFFFF\uFF00",
        u"\u2013" + std::u16string(8, u'a') + u"\u2014",
        u"\u2013" + std::u16string(9, u'a') + u"\u2014",
        u"\u2013" + std::u16string(7, u'a') + u"\u2014" + std::u16string(9, u'b') + u"\u2015" + u"tail",
        u"\U0001F600 surrogate pairs \U0010FFFF",
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(c);
        const StoryText text = Make(cases[c]);
        EXPECT_EQ(text.Size(), cases[c].size());
        EXPECT_EQ(text.ToString(), cases[c]);
        EXPECT_EQ(Visited(text), cases[c]);
    }
}

TEST(StoryTextTest, KeepsALongMixedText)
{
    // Every unit value, then a pattern with wide units at changing distances.
    std::u16string units;
    for (std::uint32_t v = 0; v <= 0xFFFF; ++v)
        units.push_back(static_cast<char16_t>(v));
    for (std::uint32_t i = 0; i < 100000; ++i)
        units.push_back(i % 97 == 0 || i % 13 == 5 ? static_cast<char16_t>(0x2000 + i % 512)
                                                   : static_cast<char16_t>(u'a' + i % 26));
    const StoryText text = Make(units);
    EXPECT_EQ(text.ToString(), units);
}

TEST(StoryTextTest, ClearEmptiesAndTakesNewText)
{
    StoryText text = Make(u"\u201Cgone\u201D");
    text.Clear();
    EXPECT_EQ(text.Size(), 0u);
    EXPECT_EQ(text.ToString(), u"");
    text.Append(u'x');
    text.Append(u'\u2019');
    EXPECT_EQ(text.ToString(), u"x\u2019");
}

}  // namespace
