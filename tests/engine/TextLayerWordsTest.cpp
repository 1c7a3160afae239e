// The look of a text layer's words: what a recogniser writes for a page it read well, and
// what it writes for noise.

#include "engine/TextLayerWords.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct WordCase {
    std::u16string word;
    LayerWordLook look;
};

class LayerWord : public ::testing::TestWithParam<WordCase> {};

TEST_P(LayerWord, IsJudgedByItsShape)
{
    EXPECT_EQ(JudgeLayerWord(GetParam().word), GetParam().look);
}

INSTANTIATE_TEST_SUITE_P(
    Words, LayerWord,
    ::testing::Values(WordCase{u"American", LayerWordLook::kWordLike}, WordCase{u"people", LayerWordLook::kWordLike},
                      WordCase{u"CCNI", LayerWordLook::kWordLike}, WordCase{u"(Group)", LayerWordLook::kWordLike},
                      WordCase{u"d'Arenc", LayerWordLook::kWordLike}, WordCase{u"d/b/a", LayerWordLook::kWordLike},
                      WordCase{u"Hapag-Lloyd", LayerWordLook::kWordLike}, WordCase{u"S.A.", LayerWordLook::kWordLike},
                      WordCase{u"85254-1781", LayerWordLook::kWordLike}, WordCase{u"#14-01", LayerWordLook::kWordLike},
                      WordCase{u"17th", LayerWordLook::kWordLike}, WordCase{u"rhythm", LayerWordLook::kWordLike},
                      WordCase{u"sounded\u2014every", LayerWordLook::kWordLike},
                      WordCase{u"\u041F\u0440\u0430\u0432\u043E\u043F\u0438\u0441", LayerWordLook::kWordLike},
                      WordCase{u"\u00C9cole", LayerWordLook::kWordLike},
                      // Noise: mixed case inside a word, letters and digits mixed, a long
                      // Latin word without a vowel, marks inside a word.
                      WordCase{u"CQMh", LayerWordLook::kNoise}, WordCase{u"i6", LayerWordLook::kNoise},
                      WordCase{u"lIlI", LayerWordLook::kNoise}, WordCase{u"rFl':EOf", LayerWordLook::kNoise},
                      WordCase{u"i-EDLHALHARlllilE", LayerWordLook::kNoise}, WordCase{u"aB", LayerWordLook::kNoise},
                      WordCase{u"Wq;z", LayerWordLook::kNoise},
                      // Not judged: no letter or digit, or a script the test does not know.
                      WordCase{u"--", LayerWordLook::kNotJudged}, WordCase{u"\u2014", LayerWordLook::kNotJudged},
                      WordCase{u"\u6F22\u5B57", LayerWordLook::kNotJudged}, WordCase{u"", LayerWordLook::kNotJudged}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// A layer is poor only when it has enough words to judge and most of them are noise.
TEST(LayerWordCounts, APoorLayerHasEnoughWordsMostlyNoise)
{
    auto counts = [](int wordLike, int noise, int notJudged) {
        LayerWordCounts c;
        for (int i = 0; i < wordLike; ++i) c.Add(LayerWordLook::kWordLike);
        for (int i = 0; i < noise; ++i) c.Add(LayerWordLook::kNoise);
        for (int i = 0; i < notJudged; ++i) c.Add(LayerWordLook::kNotJudged);
        return c;
    };
    EXPECT_TRUE(counts(5, 20, 0).IsPoor());
    EXPECT_FALSE(counts(94, 6, 0).IsPoor());   // a good scan with a stamp read as noise
    EXPECT_FALSE(counts(2, 15, 0).IsPoor());   // too few words to say
    EXPECT_FALSE(counts(2, 10, 100).IsPoor()); // mostly a script the test does not judge
    EXPECT_FALSE(counts(0, 0, 0).IsPoor());
}

}  // namespace
