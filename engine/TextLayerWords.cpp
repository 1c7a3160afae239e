#include "engine/TextLayerWords.h"

#include <algorithm>

namespace {

// Fewer judged words than this say too little about the layer to set it aside.
constexpr std::int32_t kLeastJudgedWords = 20;
// Share of word-like words a usable layer reaches: layers of good scans give 0.94 to 0.99
// (a received-stamp or a struck-out line read as noise costs a few per cent); a layer
// that mostly holds noise is not the page's text.
constexpr double kLeastWordLikeShare = 0.6;
// A Latin word this long has a vowel (or y); "CQMh" and "lllil" do not.
constexpr std::size_t kVowelFreeLength = 4;

enum class LetterCase : std::uint8_t { kNone, kUpper, kLower };

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The case of a letter of the Latin, Greek and Cyrillic blocks; kNone for anything else.
// Where a block alternates capital and small letter by code (Latin Extended-A, the
// Cyrillic supplements) an even code is the capital.
LetterCase CaseOf(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return LetterCase::kUpper;
    if (c >= u'a' && c <= u'z')
        return LetterCase::kLower;
    if (c >= 0x00C0 && c <= 0x00DE && c != 0x00D7)
        return LetterCase::kUpper;
    if (c >= 0x00DF && c <= 0x00FF && c != 0x00F7)
        return LetterCase::kLower;
    if (c >= 0x0100 && c <= 0x017F)
        return c % 2 == 0 ? LetterCase::kUpper : LetterCase::kLower;
    if (c >= 0x0391 && c <= 0x03A9)
        return LetterCase::kUpper;
    if (c >= 0x03AC && c <= 0x03CE)
        return LetterCase::kLower;
    if (c >= 0x0400 && c <= 0x042F)
        return LetterCase::kUpper;
    if (c >= 0x0430 && c <= 0x045F)
        return LetterCase::kLower;
    if (c >= 0x0460 && c <= 0x04FF)
        return c % 2 == 0 ? LetterCase::kUpper : LetterCase::kLower;
    return LetterCase::kNone;
}

bool IsLatinVowel(char16_t c)
{
    switch (c | 0x20) {
    case u'a': case u'e': case u'i': case u'o': case u'u': case u'y': return true;
    default: return false;
    }
}

// Marks a word may carry inside it: a hyphen, an apostrophe, a slash or a full stop
// ("Hapag-Lloyd", "d'Arenc", "d/b/a", "S.A.").
bool IsJoiner(char16_t c)
{
    return c == u'-' || c == u'\'' || c == u'\u2019' || c == u'/' || c == u'.' || c == u'\u2010' || c == u'\u2013' ||
           c == u'\u2014';
}

// A letter or digit of the scripts judged, or a letter of another script (which the test
// does not judge); punctuation and symbols are not.
bool IsWordChar(char16_t c)
{
    return IsDigit(c) || CaseOf(c) != LetterCase::kNone ||
           (c >= 0x0250 && !(c >= 0x2000 && c <= 0x2BFF) && !(c >= 0x3000 && c <= 0x303F) && c < 0xFFF0);
}

// One part of a word between joiners.
LayerWordLook JudgePart(std::u16string_view part)
{
    if (part.empty())
        return LayerWordLook::kWordLike;
    if (std::all_of(part.begin(), part.end(), IsDigit))
        return LayerWordLook::kWordLike;
    // An ordinal: 17th, 2nd, 1st, 3rd.
    const std::size_t digits = static_cast<std::size_t>(
        std::find_if(part.begin(), part.end(), [](char16_t c) { return !IsDigit(c); }) - part.begin());
    if (digits > 0) {
        const std::u16string_view rest = part.substr(digits);
        return rest == u"st" || rest == u"nd" || rest == u"rd" || rest == u"th" ? LayerWordLook::kWordLike
                                                                                 : LayerWordLook::kNoise;
    }
    bool latin = true;
    bool vowel = false;
    for (std::size_t i = 0; i < part.size(); ++i) {
        const LetterCase letterCase = CaseOf(part[i]);
        if (letterCase == LetterCase::kNone)
            return IsWordChar(part[i]) && !IsDigit(part[i]) ? LayerWordLook::kNotJudged : LayerWordLook::kNoise;
        // Lower case throughout, capitals throughout, or one capital first.
        if (i >= 1 && letterCase != CaseOf(part[1]))
            return LayerWordLook::kNoise;
        if (i == 1 && letterCase == LetterCase::kUpper && CaseOf(part[0]) == LetterCase::kLower)
            return LayerWordLook::kNoise;
        latin = latin && part[i] < 0x0080;
        vowel = vowel || IsLatinVowel(part[i]);
    }
    if (latin && !vowel && part.size() >= kVowelFreeLength)
        return LayerWordLook::kNoise;
    return LayerWordLook::kWordLike;
}

}  // namespace

LayerWordLook JudgeLayerWord(std::u16string_view word)
{
    // Brackets, quotes and sentence marks around a word are not part of it.
    const auto first = std::find_if(word.begin(), word.end(), IsWordChar);
    if (first == word.end())
        return LayerWordLook::kNotJudged;
    const auto last = std::find_if(word.rbegin(), word.rend(), IsWordChar).base();
    const std::u16string_view core(&*first, static_cast<std::size_t>(last - first));
    LayerWordLook look = LayerWordLook::kWordLike;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= core.size(); ++i) {
        if (i < core.size() && !IsJoiner(core[i])) {
            if (!IsWordChar(core[i]))
                return LayerWordLook::kNoise;
            continue;
        }
        const LayerWordLook part = JudgePart(core.substr(start, i - start));
        if (part == LayerWordLook::kNoise)
            return part;
        if (part == LayerWordLook::kNotJudged)
            look = part;
        start = i + 1;
    }
    return look;
}

bool LayerWordCounts::IsPoor() const
{
    return judged >= kLeastJudgedWords && wordLike < kLeastWordLikeShare * judged;
}
