/*
 * Turns the candidate lists of a font's glyphs into one character each, in two passes. The first
 * lets every glyph with a letter candidate vote for a script; the second walks the glyphs again
 * and swaps letters of other scripts for a reading in the winning one where there is such a
 * reading. Both passes rest on the same script ranges and the same look-alike table, and no state
 * is kept between calls.
 */
#include "pdfmodel/fonts/GlyphScriptChoice.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Latin letters and the Cyrillic letters drawn alike, upright or italic (r/г, n/п, u/и).
// The rare Cyrillic letters shaped like s, j and h are left out: a stray Latin S in a
// Cyrillic font is more likely an S.
constexpr std::array<std::pair<char16_t, char16_t>, 25> kLatinCyrillic{{
    {u'a', u'а'}, {u'c', u'с'}, {u'e', u'е'}, {u'i', u'і'}, {u'o', u'о'}, {u'p', u'р'},
    {u'x', u'х'}, {u'y', u'у'}, {u'A', u'А'}, {u'B', u'В'}, {u'C', u'С'}, {u'E', u'Е'},
    {u'H', u'Н'}, {u'I', u'І'}, {u'K', u'К'}, {u'M', u'М'}, {u'O', u'О'}, {u'P', u'Р'},
    {u'T', u'Т'}, {u'X', u'Х'}, {u'Y', u'У'}, {u'k', u'к'}, {u'r', u'г'}, {u'n', u'п'},
    {u'u', u'и'},
}};

bool IsLetterOf(const GlyphCandidate& candidate, GlyphScript script)
{
    return ScriptOfLetter(candidate.character) == script;
}

const GlyphCandidate* FirstLetter(const std::vector<GlyphCandidate>& candidates)
{
    for (const GlyphCandidate& candidate : candidates)
        if (ScriptOfLetter(candidate.character) != GlyphScript::None)
            return &candidate;
    return nullptr;
}

}  // namespace

GlyphScript ScriptOfLetter(char16_t c)
{
    // The multiplication sign (D7) and division sign (F7) lie inside the accented Latin range but
    // are not letters.
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= 0x00C0 && c <= 0x024F && c != 0x00D7 && c != 0x00F7))
        return GlyphScript::Latin;
    if (c >= 0x0400 && c <= 0x052F)
        return GlyphScript::Cyrillic;
    if (c >= 0x0370 && c <= 0x03FF)
        return GlyphScript::Greek;
    return GlyphScript::None;
}

// Each letter appears once on its side of the table, so a swap there and back gives the same
// letter. Greek has no pairs: a Greek letter asked for in Latin or Cyrillic gives 0.
char16_t LookAlikeIn(char16_t character, GlyphScript script)
{
    const GlyphScript from = ScriptOfLetter(character);
    if (from == script)
        return character;
    for (const auto& [latin, cyrillic] : kLatinCyrillic) {
        if (from == GlyphScript::Latin && script == GlyphScript::Cyrillic && latin == character)
            return cyrillic;
        if (from == GlyphScript::Cyrillic && script == GlyphScript::Latin && cyrillic == character)
            return latin;
    }
    return 0;
}

GlyphScript DominantScript(std::span<const std::vector<GlyphCandidate>> glyphs)
{
    // Votes of unambiguous letters, then of all letters.
    std::array<int, 4> clear{};
    std::array<int, 4> all{};
    for (const std::vector<GlyphCandidate>& candidates : glyphs) {
        const GlyphCandidate* letter = FirstLetter(candidates);
        if (letter == nullptr)
            continue;
        const GlyphScript script = ScriptOfLetter(letter->character);
        ++all[static_cast<int>(script)];
        bool ambiguous = false;
        // Latin a is ambiguous because Cyrillic has its twin, while Latin b is not; a Greek letter
        // is never ambiguous.
        for (const GlyphScript other : {GlyphScript::Latin, GlyphScript::Cyrillic})
            ambiguous = ambiguous || (other != script && LookAlikeIn(letter->character, other) != 0);
        if (!ambiguous)
            ++clear[static_cast<int>(script)];
    }
    // Index 0 is GlyphScript::None and gets no votes, so counting starts at 1.
    const std::array<int, 4>& votes = (clear[1] + clear[2] + clear[3] > 0) ? clear : all;
    const auto best = std::max_element(votes.begin() + 1, votes.end());
    int total = 0;
    for (std::size_t i = 1; i < votes.size(); ++i)
        total += votes[i];
    // A strict majority is needed: 3 votes of 4 win (6 > 4), while 2 against 2 gives None (4 <=
    // 4).
    if (*best == 0 || *best * 2 <= total)
        return GlyphScript::None;
    return static_cast<GlyphScript>(best - votes.begin());
}

std::vector<char16_t> ChooseScriptConsistent(std::span<const std::vector<GlyphCandidate>> glyphs)
{
    const GlyphScript dominant = DominantScript(glyphs);
    std::vector<char16_t> chosen;
    chosen.reserve(glyphs.size());
    for (const std::vector<GlyphCandidate>& candidates : glyphs) {
        if (candidates.empty()) {
            chosen.push_back(0);
            continue;
        }
        char16_t character = candidates.front().character;
        const GlyphScript script = ScriptOfLetter(character);
        // Digits and punctuation belong to no script and keep their first reading.
        if (dominant != GlyphScript::None && script != GlyphScript::None && script != dominant) {
            const auto same = std::find_if(candidates.begin(), candidates.end(),
                                           [&](const GlyphCandidate& c) { return IsLetterOf(c, dominant); });
            // A real candidate of the dominant script, even a low-ranked one, goes before the
            // table. With neither, the first reading stays, as a Latin s does in a Cyrillic font.
            if (same != candidates.end())
                character = same->character;
            else if (const char16_t alike = LookAlikeIn(character, dominant))
                character = alike;
        }
        chosen.push_back(character);
    }
    return chosen;
}
