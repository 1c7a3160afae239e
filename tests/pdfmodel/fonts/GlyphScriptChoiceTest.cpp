// The script-consistent choice among a font's recognised glyph readings.

#include "pdfmodel/fonts/GlyphScriptChoice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<GlyphCandidate> Reading(std::u16string characters)
{
    std::vector<GlyphCandidate> candidates;
    int distance = 10;
    for (const char16_t c : characters)
        candidates.push_back({c, distance += 5, 0});
    return candidates;
}

std::u16string Choose(const std::vector<std::vector<GlyphCandidate>>& glyphs)
{
    std::u16string text;
    for (const char16_t c : ChooseScriptConsistent(glyphs))
        text += c == 0 ? u'?' : c;
    return text;
}

TEST(GlyphScriptChoice, CyrillicFontTakesTheCyrillicReadingOfLookAlikes)
{
    // Ж, П and Я are read Cyrillic; "a" has a Cyrillic candidate behind it; "o" has none but a
    // Cyrillic look-alike; digits and punctuation stay as read.
    const std::vector<std::vector<GlyphCandidate>> glyphs{
        Reading(u"Ж"), Reading(u"П"), Reading(u"Я"), Reading(u"aа"), Reading(u"o"),
        Reading(u"p"), Reading(u"3з"), Reading(u","), Reading(u""), Reading(u"Sb")};
    EXPECT_EQ(DominantScript(glyphs), GlyphScript::Cyrillic);
    EXPECT_EQ(Choose(glyphs), u"ЖПЯаор3,?S");
}

TEST(GlyphScriptChoice, LatinFontTakesTheLatinReading)
{
    const std::vector<std::vector<GlyphCandidate>> glyphs{
        Reading(u"b"), Reading(u"d"), Reading(u"f"), Reading(u"сc"), Reading(u"е"), Reading(u"Ж")};
    EXPECT_EQ(DominantScript(glyphs), GlyphScript::Latin);
    // Ж has neither a Latin candidate nor a Latin look-alike: it stays.
    EXPECT_EQ(Choose(glyphs), u"bdfceЖ");
}

TEST(GlyphScriptChoice, NoMajorityLeavesEveryReadingAsRead)
{
    const std::vector<std::vector<GlyphCandidate>> table[] = {
        {Reading(u"b"), Reading(u"Ж"), Reading(u"aа"), Reading(u"е")},  // one vote each
        {Reading(u"1"), Reading(u"-"), Reading(u"")},                    // no letters at all
        {},
    };
    for (const auto& glyphs : table) {
        EXPECT_EQ(DominantScript(glyphs), GlyphScript::None);
        std::u16string expected;
        for (const auto& candidates : glyphs)
            expected += candidates.empty() ? u'?' : candidates.front().character;
        EXPECT_EQ(Choose(glyphs), expected);
    }
}

TEST(GlyphScriptChoice, AmbiguousLettersDecideOnlyWithoutClearOnes)
{
    // Only look-alikes: they vote, and the majority is Latin.
    const std::vector<std::vector<GlyphCandidate>> latin{Reading(u"a"), Reading(u"e"), Reading(u"о")};
    EXPECT_EQ(DominantScript(latin), GlyphScript::Latin);
    EXPECT_EQ(Choose(latin), u"aeo");
    // One clear Cyrillic letter outweighs any number of look-alikes.
    const std::vector<std::vector<GlyphCandidate>> cyrillic{Reading(u"a"), Reading(u"e"), Reading(u"x"), Reading(u"Щ")};
    EXPECT_EQ(DominantScript(cyrillic), GlyphScript::Cyrillic);
    EXPECT_EQ(Choose(cyrillic), u"аехЩ");
}

TEST(GlyphScriptChoice, ScriptsAndLookAlikes)
{
    EXPECT_EQ(ScriptOfLetter(u'q'), GlyphScript::Latin);
    EXPECT_EQ(ScriptOfLetter(u'é'), GlyphScript::Latin);
    EXPECT_EQ(ScriptOfLetter(u'ї'), GlyphScript::Cyrillic);
    EXPECT_EQ(ScriptOfLetter(u'λ'), GlyphScript::Greek);
    EXPECT_EQ(ScriptOfLetter(u'7'), GlyphScript::None);
    EXPECT_EQ(ScriptOfLetter(u'×'), GlyphScript::None);
    EXPECT_EQ(LookAlikeIn(u'x', GlyphScript::Cyrillic), u'х');
    EXPECT_EQ(LookAlikeIn(u'Р', GlyphScript::Latin), u'P');
    EXPECT_EQ(LookAlikeIn(u'q', GlyphScript::Cyrillic), 0);
    EXPECT_EQ(LookAlikeIn(u'5', GlyphScript::Cyrillic), 0);
}

}  // namespace
