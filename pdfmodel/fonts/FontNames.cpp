/*
 * Reads font names and glyph names by rules and constant tables. A font name is first freed of
 * tags, prefixes and suffixes, then cut at its separators from the end, each piece giving up its
 * style words until the family is left. A glyph name is looked up in hashed indexes of the glyph
 * list and the supplementary names, and only then parsed as a number in one of several spellings.
 * The indexes and the WinAnsi table are built on first use and only read afterwards. Other lookups
 * walk their tables in order, so the first matching row wins.
 */
#include "pdfmodel/fonts/FontNames.h"

#include "pdfmodel/fonts/FontNameData.h"

#include "platform/crypto/Fnv1a.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace fonts::data;

constexpr std::size_t kMaxGlyphNameLength = 127;

bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpperHex(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F'); }

bool SixCapitals(std::string_view s, std::size_t from) {
    if (from + 6 > s.size()) return false;
    for (std::size_t i = from; i < from + 6; ++i)
        if (!IsCapital(s[i])) return false;
    return true;
}

bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// One pass of prefix and subset-tag removal; true when the name changed.
bool StripPrefixesOnce(std::string& name) {
    // At most one prefix goes in a pass, but a subset tag behind it goes in the same pass. Each
    // change shortens the name, so the caller's loop must end.
    bool changed = false;
    static constexpr std::array<std::string_view, 8> kPrefixes{
        "pdf-", "TeX-", "AdobeCorpID-", "Apple-", "VSV-", "MMMaths-", "Gen_", "Gen."};
    bool removed = false;
    for (std::string_view prefix : kPrefixes) {
        if (name.starts_with(prefix)) {
            name.erase(0, prefix.size());
            removed = true;
            break;
        }
    }
    if (!removed && !name.empty() && (name[0] == '|' || name[0] == '_')) {
        name.erase(0, 1);
        removed = true;
    }
    if (!removed && name.starts_with("Adv")) {
        name.erase(0, 3);
        removed = true;
    }
    changed |= removed;
    // Subset tag: six capitals and "+" (or "-").
    if (name.size() > 6 && (name[6] == '+' || name[6] == '-') && SixCapitals(name, 0)) {
        name.erase(0, 7);
        changed = true;
    }
    // A tag further in: "...+ABCDEF+rest".
    if (name.size() >= 8) {
        // Everything up to and including the second "+" goes: "X+ABCDEF+Arial" matches at k = 1,
        // loses 9 characters and leaves "Arial". The bound k + 8 keeps name[k + 7] inside the
        // name.
        for (std::size_t k = 0; k + 8 <= name.size(); ++k) {
            if (name[k] == '+' && name[k + 7] == '+' && SixCapitals(name, k + 1)) {
                name.erase(0, k + 8);
                changed = true;
                break;
            }
        }
    }
    return changed;
}

bool StripSuffixesOnce(std::string& name, bool stripMtPs) {
    bool changed = false;
    // One of these endings at most is removed in a pass. The "-" that often stood before it goes
    // just below, so "Arial-Identity-H" becomes "Arial" in a single pass.
    if (name.size() >= 10 && EndsWith(name, "Identity-H")) {
        name.resize(name.size() - 10);
        changed = true;
    } else if (name.size() >= 11 && EndsWith(name, "90pv-RKSJ-H")) {
        name.resize(name.size() - 11);
        changed = true;
    } else if (name.size() >= 4 && EndsWith(name, "+T42")) {
        name.resize(name.size() - 4);
        changed = true;
    } else if (name.size() >= 2 && name[name.size() - 2] == '+' && IsDigit(name.back())) {
        name.resize(name.size() - 2);
        changed = true;
    }
    if (!name.empty() && name.back() == '-') {
        name.pop_back();
        changed = true;
    }
    // A "+" seventh from the end starts a tag set behind the name: "Arial+ABCDEF" has it at index
    // 12 - 7 = 5 and becomes "Arial". The six characters after it are not tested for capitals.
    if (name.size() > 6 && name[name.size() - 7] == '+') {
        name.resize(name.size() - 7);
        changed = true;
    }
    if (name.size() >= 9) {
        for (std::size_t k = 0; k + 9 <= name.size(); ++k) {
            if (name.compare(k, 3, "OV-") == 0 && SixCapitals(name, k + 3)) {
                name.erase(k, 9);
                changed = true;
                break;
            }
        }
    }
    // "MT" is tested before "PS", so "TimesNewRomanPSMT" loses both in one pass. A name that is
    // nothing but "MT" or "PS" is kept, or no name would be left.
    if (stripMtPs) {
        if (name.size() > 2 && EndsWith(name, "MT")) {
            name.resize(name.size() - 2);
            changed = true;
        }
        if (name.size() > 2 && EndsWith(name, "PS")) {
            name.resize(name.size() - 2);
            changed = true;
        }
    }
    return changed;
}

// A zero or false in the row means that the keyword says nothing about that attribute, so what
// earlier words gave stays. A weight or width that the row does give replaces the earlier one.
void ApplyStyleRow(const StyleKeyword& row, FontNameStyle& style) {
    if (row.weight != 0) style.weight = row.weight;
    if (row.widthClass != 0) style.widthClass = row.widthClass;
    if (row.italic) style.italic = true;
    if (row.script) style.script = true;
    if (row.smallCaps) style.smallCaps = true;
}

// NormalizeFontName sees only the end of the whole name. In "TimesNewRomanPS-BoldMT" the "PS"
// comes to the end only once "-Bold" has been cut off, so the tail is tested again after each cut.
void StripMtPsTail(std::string& name) {
    if (name.size() > 2 && EndsWith(name, "MT")) name.resize(name.size() - 2);
    if (name.size() > 2 && EndsWith(name, "PS")) name.resize(name.size() - 2);
}

// Takes capitals only, so "uni00e9" is refused with -1. Callers pass four to six digits, which an
// int holds; no digits at all would give 0.
int ParseHex(std::string_view digits) {
    int value = 0;
    for (char c : digits) {
        if (!IsUpperHex(c)) return -1;
        value = value * 16 + (IsDigit(c) ? c - '0' : c - 'A' + 10);
    }
    return value;
}

// Names found by a hash of their bytes: a glyph name is looked up for every glyph of every
// font program that names its glyphs, tens of thousands of times for a large CJK font, and
// a binary search over thousands of names cost several hundred instructions each time.
// Open addressing over a power of two at least twice the names; the first row of a name
// is the one found, as the first of equal names is in a sorted search.
class NameIndex {
public:
    // At most half the slots are filled, so a free one always ends the probing here and in Find:
    // 100 names double 16 up to 256 slots. The index copies the views but not their characters,
    // which must outlive it.
    explicit NameIndex(const std::vector<std::string_view>& names) : m_names(names)
    {
        std::size_t size = 16;
        while (size < 2 * names.size()) size *= 2;
        m_slots.assign(size, kFree);
        for (std::size_t i = 0; i < names.size(); ++i) {
            // The size is a power of two, so the mask does the work of a remainder. A probe stops
            // at a free slot or at an equal name; in the second case the earlier row keeps the
            // slot.
            std::size_t slot = Hash(names[i]) & (size - 1);
            while (m_slots[slot] != kFree && m_names[m_slots[slot]] != names[i]) slot = (slot + 1) & (size - 1);
            if (m_slots[slot] == kFree) m_slots[slot] = static_cast<std::uint32_t>(i);
        }
    }

    // The row of the name, or -1.
    int Find(std::string_view name) const
    {
        const std::size_t mask = m_slots.size() - 1;
        // Probes in the same order as the constructor. Nothing is ever removed, so a free slot
        // proves that the name is absent.
        for (std::size_t slot = Hash(name) & mask; m_slots[slot] != kFree; slot = (slot + 1) & mask)
            if (m_names[m_slots[slot]] == name) return static_cast<int>(m_slots[slot]);
        return -1;
    }

private:
    static constexpr std::uint32_t kFree = UINT32_MAX;

    static std::size_t Hash(std::string_view name)
    {
        const std::uint64_t h = crypto::Fnv1a(name);
        // The mask keeps only the low bits, so the upper half of the hash is folded into them.
        return static_cast<std::size_t>(h ^ (h >> 32));
    }

    std::vector<std::string_view> m_names;
    std::vector<std::uint32_t> m_slots;
};

// The glyph list's names, each found at its row.
const NameIndex& GlyphListIndex() {
    // A local static is initialised once, even when several threads arrive together. The names go
    // in by table order, so a row found here is also the index into GlyphList().
    static const NameIndex index = [] {
        std::vector<std::string_view> names;
        names.reserve(GlyphList().size());
        for (const GlyphListRow& row : GlyphList()) names.emplace_back(row.name);
        return NameIndex(names);
    }();
    return index;
}

// The supplementary names that give a character, with that character; where a name has
// several such rows, the first in table order.
struct SupplementaryIndex {
    // values[i] belongs to the i-th name given to the index; the two must be filled side by side.
    std::vector<int> values;
    NameIndex names;
};

const SupplementaryIndex& SupplementaryCharacters() {
    static const SupplementaryIndex index = [] {
        std::vector<std::string_view> names;
        std::vector<int> values;
        for (const SupplementaryRow& row : kSupplementaryGlyphNames) {
            // Rows without a character are left out, so GlyphNameToUnicode goes on to its spelling
            // rules for such names instead of ending here.
            if (row.value != kNoCharacter) {
                names.emplace_back(row.name);
                values.push_back(row.value);
            }
        }
        return SupplementaryIndex{std::move(values), NameIndex(names)};
    }();
    return index;
}

}  // namespace

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds A to Z by hand, so the locale has no say and bytes above 127 must be equal as they
        // stand.
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string ToLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// Each end is worked on until a pass changes nothing, since one removal can uncover the next:
// "pdf-ABCDEF+TeX-cmr10" becomes "TeX-cmr10" in the first pass and "cmr10" in the second. The text
// from "~" or "*" on is cut before the suffixes are looked for, because those are found only at
// the very end.
void NormalizeFontName(std::string& name, bool stripMtPs) {
    while (StripPrefixesOnce(name)) {
    }
    if (auto tilde = name.find('~'); tilde != std::string::npos) name.resize(tilde);
    if (auto star = name.find('*'); star != std::string::npos) name.resize(star);
    while (StripSuffixesOnce(name, stripMtPs)) {
    }
}

void StripStyleKeywords(std::string& styleText, FontNameStyle& style) {
    // A text that is a style name as a whole is settled here, before the search below could take a
    // shorter keyword out of it.
    for (const StyleKeyword& row : kExactStyleNames) {
        if (styleText == row.keyword) {
            styleText.clear();
            ApplyStyleRow(row, style);
            return;
        }
    }
    bool found = true;
    // Each round takes out the first keyword in table order that occurs anywhere, then starts
    // again at the first row. A keyword containing another must therefore stand before it: were
    // "Bold" tried before "SemiBold", "Semi" would stay behind. An empty keyword would always be
    // found and the loop would not end.
    while (found && !styleText.empty()) {
        found = false;
        for (const StyleKeyword& row : kStyleKeywords) {
            auto at = styleText.find(row.keyword);
            if (at != std::string::npos) {
                styleText.erase(at, std::strlen(row.keyword));
                ApplyStyleRow(row, style);
                found = true;
                break;
            }
        }
    }
}

void TrimNameTail(std::string& name) {
    while (!name.empty() &&
           (name.back() == '+' || name.back() == ',' || name.back() == '-' || name.back() == '_'))
        name.pop_back();
}

FontNameAnalysis AnalyzeFontName(std::string_view rawName) {
    FontNameAnalysis result;
    std::string family(rawName);
    NormalizeFontName(family, true);
    // Kept before the splitting below, so it still holds the style words.
    result.normalizedName = family;

    if (family.find("SCaps") != std::string::npos) result.style.smallCaps = true;
    const std::string lower = ToLowerAscii(family);
    if (lower.find("smallcaps") != std::string::npos || lower.find("smcaps") != std::string::npos ||
        lower.find("smcap") != std::string::npos)
        result.style.smallCaps = true;

    // Only the first row whose keyword occurs counts, and its values replace those in the result.
    // Style words read further down can still add to them.
    for (const TexKeyword& tex : kTexKeywords) {
        if (lower.find(tex.keyword) != std::string::npos) {
            result.serif = tex.serif;
            result.sansSerif = tex.sansSerif;
            result.bold = tex.bold;
            result.style.italic = tex.italic;
            result.fixedPitch = tex.fixedPitch;
            result.style.smallCaps = tex.smallCaps;
            result.style.widthClass = tex.widthClass;
            break;
        }
    }

    for (const char* prefix : kDoubleByteFontPrefixes) {
        if (lower.starts_with(prefix)) {
            // A "-" in third place belongs to the prefix. Left in, it would be a separator for the
            // loop below, and "AB-Name" would end as family "AB" instead of "ABName".
            if (family.size() > 2 && family[2] == '-') family.erase(2, 1);
            break;
        }
    }

    bool separatorFound = true;
    // Cuts at the last separator each time and ends after a turn that finds none, so the family is
    // what stands before the first separator; pieces that are no style words are dropped. Words
    // nearer the family are read later, and their weight replaces one found further right.
    while (separatorFound) {
        if (auto comma = family.rfind(','); comma != std::string::npos) family[comma] = '-';
        std::string styleText;
        auto cut = family.find_last_of("-,._");
        separatorFound = cut != std::string::npos;
        if (separatorFound) {
            styleText = family.substr(cut + 1);
            family.resize(cut);
        }
        // A space is no separator, so a bold written after one is looked for by itself. It is
        // tested after the cut, when the family's own end is exposed, and before the style text,
        // whose weight may replace the 700.
        if (family.size() > 5 && EqualsNoCase(std::string_view(family).substr(family.size() - 5), " BOLD")) {
            family.resize(family.size() - 5);
            result.bold = true;
            result.style.weight = 700;
        }
        StripStyleKeywords(styleText, result.style);
        TrimNameTail(family);
        StripMtPsTail(family);
    }
    result.familyName = family;
    return result;
}

int FindGlyphListCode(std::string_view name) {
    const int row = GlyphListIndex().Find(name);
    if (row < 0) return -1;
    return static_cast<int>(GlyphList()[static_cast<std::size_t>(row)].codePoints[0]);
}

const char* FindGlyphListName(char32_t codePoint) {
    // Any code point of a row counts, not just its first. The name returned may thus be that of a
    // sequence, for which FindGlyphListCode gives another value.
    for (const GlyphListRow& row : GlyphList())
        for (int i = 0; i < row.count; ++i)
            if (row.codePoints[i] == codePoint) return row.name;
    return nullptr;
}

// The tables come first, so a listed name is never read as a number. After them the order of the
// spelling rules decides, as one name can fit several.
int GlyphNameToUnicode(std::string_view name) {
    if (name.empty()) return kNoCharacter;
    if (name.size() <= kMaxGlyphNameLength) {
        if (int code = FindGlyphListCode(name); code >= 0) return code;
    }
    const SupplementaryIndex& supplementary = SupplementaryCharacters();
    if (const int row = supplementary.names.Find(name); row >= 0)
        return supplementary.values[static_cast<std::size_t>(row)];

    // "C65", "L12", "MT7": a decimal code after a known prefix, only for short names.
    std::size_t prefixLength = 0;
    if (name.starts_with("MT")) prefixLength = 2;
    else if (name[0] == 'C' || name[0] == 'L') prefixLength = 1;
    // With one of these prefixes the answer is final and no later rule is tried. "C65" gives 65,
    // while "C300" is past one byte and gives kNoCharacter. The limit of six characters also keeps
    // the sum within an int.
    if (prefixLength > 0) {
        std::string_view digits = name.substr(prefixLength);
        if (digits.empty() || name.size() > 6 || !std::all_of(digits.begin(), digits.end(), IsDigit))
            return kNoCharacter;
        int value = 0;
        for (char c : digits) value = value * 10 + (c - '0');
        return value < 256 ? value : kNoCharacter;
    }
    if (name.size() == 7 && name.starts_with("uni")) {
        if (int value = ParseHex(name.substr(3)); value >= 0) return value;
    }
    if (name.size() == 5 && name[0] == 'u') {
        if (int value = ParseHex(name.substr(1)); value >= 0) return value;
    }
    // "u" with five or six digits names a character beyond U+FFFF; the code table keeps
    // whole code points, so such glyphs keep their character.
    if ((name.size() == 6 || name.size() == 7) && name[0] == 'u' && !name.starts_with("uni")) {
        // "u1F600" gives 0x1F600 = 128512. A value up to 0xFFFF is refused in this longer form, so
        // "u00041" gives no character.
        if (int value = ParseHex(name.substr(1)); value > 0xFFFF && value <= 0x10FFFF) return value;
    }
    // Through unsigned char, as a byte above 127 could otherwise turn negative and be taken for
    // one of the special values.
    if (name.size() == 1) return static_cast<unsigned char>(name[0]);
    // Nine digits are at most 999,999,999, which fits an int.
    if (name.size() != 5 && name.size() != 7 && name.size() <= 9 &&
        std::all_of(name.begin(), name.end(), IsDigit)) {
        int value = 0;
        for (char c : name) value = value * 10 + (c - '0');
        return value;
    }
    return kNoCharacter;
}

bool IsLatinGlyphName(std::string_view name) {
    return std::any_of(kLatinCharset.begin(), kLatinCharset.end(),
                       [&](const LatinRow& row) { return name == row.name; });
}

const char* GetWinAnsiGlyphName(int code) { return GetLatinGlyphName(2, code); }

const char* GetLatinGlyphName(int encodingKind, int code) {
    // An unknown encodingKind makes rowCode -1 below; without this test a code of -1 would then
    // match the first row.
    if (code < 0) return nullptr;
    for (const LatinRow& row : kLatinCharset) {
        int rowCode = encodingKind == 0 ? row.standard
                    : encodingKind == 1 ? row.macRoman
                    : encodingKind == 2 ? row.winAnsi
                    : encodingKind == 3 ? row.pdfDoc
                                        : -1;
        if (rowCode == code) return row.name;
    }
    return nullptr;
}

// The result views either the caller's characters or the constant table, so the argument must live
// as long as the result is used.
std::string_view AfiiAlias(std::string_view name) {
    if (!name.starts_with("afii")) return name;
    const auto glyphList = GlyphList();
    auto it = std::find_if(glyphList.begin(), glyphList.end(),
                           [&](const GlyphListRow& row) { return name == row.name; });
    if (it == glyphList.end() || it->count != 1) return name;
    for (const GlyphListRow& row : glyphList) {
        const char32_t* first = row.codePoints;
        const char32_t* last = row.codePoints + row.count;
        if (std::find(first, last, it->codePoints[0]) != last && !std::string_view(row.name).starts_with("afii"))
            return row.name;
    }
    return name;
}

int WinAnsiCodeOf(char16_t unit) {
    static const std::array<int, 256> table = [] {
        std::array<int, 256> values{};
        for (int code = 0; code < 256; ++code) {
            const char* glyph = GetWinAnsiGlyphName(code);
            // A code without a glyph holds -1, which no char16_t equals once both are ints. Where
            // two codes have the same character, the search below gives the lower.
            values[code] = glyph ? FindGlyphListCode(glyph) : -1;
        }
        return values;
    }();
    for (int code = 0; code < 256; ++code)
        if (table[code] == unit) return code;
    return -1;
}

int RepairCyrillicValue(int value) {
    for (const CyrillicRepair& pair : kCyrillicRepair)
        if (pair.from == value) return pair.to;
    return value;
}
