// PDFFont: the ToUnicode side of the code table. Every code is translated once through the
// library; a pattern pass spots producers that repeat each character, a value pass turns
// the translations into table values, and sanity checks refuse maps that cannot be right
// (everything on one character, only private-use symbols outside the Symbol family, control
// characters).

#include "pdfmodel/fonts/PDFFont.h"

#include "pdfmodel/fonts/FontNameData.h"
#include "pdfmodel/fonts/FontNames.h"
#include "pdfmodel/fonts/FontStatistics.h"

#include "platform/pdfl/CMap.h"
#include "platform/pdfl/PdflError.h"

#include <algorithm>

namespace {

// The library answers at most this many bytes per code.
constexpr std::size_t kMaxTranslationBytes = 16;
constexpr int kMaxZeroCodePairs = 127;
// ToUnicode maps larger than this are damaged or hostile; they translate nothing.
constexpr int64_t kMaxToUnicodeStreamBytes = 16 << 20;

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

bool IsTripled(const std::u16string& u) {
    if (u.size() == 3) return u[0] == u[1] && u[1] == u[2];
    if (u.size() == 5) return u[0] == u[2] && u[2] == u[4] && u[1] == u[3];
    if (u.size() == 6) return u[0] == u[2] && u[2] == u[4] && u[1] == u[3] && u[3] == u[5];
    return false;
}

bool IsDoubled(const std::u16string& u) {
    if (u.size() == 2) return u[0] == u[1];
    if (u.size() == 3) return u[2] == u[0] && u[1] != u[0];
    return false;
}

// Office writes U+F0xx for byte xx of a symbol font. In the Symbol family that byte reads
// through the Symbol encoding; a byte the encoding leaves empty gives no value. True when
// some value was read.
bool ReadSymbolBytes(std::vector<int>& values) {
    bool read = false;
    for (int& value : values) {
        if (value < 0xF000 || value > 0xF0FF) continue;
        const char* name = fonts::data::kSymbolEncoding[static_cast<std::size_t>(value - 0xF000)];
        const int unicode = name ? GlyphNameToUnicode(name) : kNoCharacter;
        value = unicode > 31 ? unicode : kUnicodeNone;
        read = read || value != kUnicodeNone;
    }
    return read;
}

}  // namespace

void PDFFont::ReadTranslations(const pdfl::PDFont&, const pdfl::CosObj& fontDict) {
    m_translations = {};
    std::shared_ptr<const pdfl::CMap> map;
    try {
        const pdfl::CosObj stream = pdfl::CosDictGetKeyString(fontDict, "ToUnicode");
        if (pdfl::CosObjGetType(stream) != pdfl::CosStream) return;
        m_translations.present = true;
        if (pdfl::CosStreamLength(stream) > kMaxToUnicodeStreamBytes) return;
        const std::string text = pdfl::CosStreamReadAll(stream);
        if (text.size() > kMaxToUnicodeStreamBytes) return;
        map = pdfl::CMap::Parse(text, pdfl::LoadPredefinedCMap);
    } catch (const pdfl::PdflError&) {
        return;  // an unreadable map translates nothing
    }
    if (!map) return;
    m_translations.codeCount = m_unicodeTable.Size();
    const uint8_t length = m_multiByte ? 2 : 1;
    // Only codes some mapping covers can translate: a two-byte font's map names a few
    // hundred of its 65,536 codes.
    for (const auto& [low, high] : map->UnicodeCodeSpans()) {
        if (low >= m_unicodeTable.Size()) break;
        const std::size_t last = std::min<std::size_t>(high, m_unicodeTable.Size() - 1);
        for (std::size_t code = low; code <= last; ++code) {
            auto units = map->LookupUnicode(pdfl::CharCode{static_cast<uint32_t>(code), length});
            if (!units || units->empty()) continue;
            // The library answers at most 16 bytes per code.
            units->resize(std::min(units->size(), kMaxTranslationBytes / 2));
            m_translations.units.emplace_back(static_cast<uint32_t>(code), std::move(*units));
        }
    }
    m_translations.units.shrink_to_fit();
}

PDFFont::XlateTable PDFFont::BuildXlateTable(bool withProgram) const {
    XlateTable table;
    const auto& all = m_translations.units;
    // Only translated codes (and the blank, below) take values: a two-byte font's table
    // ends after its highest translated code instead of holding all 65,536, which each
    // reading of the file built several times per font.
    std::size_t end = std::min<std::size_t>(m_translations.codeCount, 33);
    for (const auto& entry : all) end = std::max<std::size_t>(end, std::size_t{entry.first} + 1);
    table.values.assign(std::min(end, m_translations.codeCount), kUnicodeNone);

    // Pattern pass.
    int translated = 0, zeroPairs = 0;
    bool allTripled = true, allDoubled = true, broken = false;
    for (const auto& [code, u] : all) {
        ++translated;
        const bool tripled = IsTripled(u);
        const bool doubled = IsDoubled(u);
        const bool zeroPair = u.size() == 2 && u[0] == 0 && uint32_t{u[1]} == code;
        zeroPairs += zeroPair;
        allTripled &= tripled;
        allDoubled &= doubled;
        if (!tripled && !doubled && !zeroPair) {
            broken = true;
            break;
        }
        if (zeroPairs > kMaxZeroCodePairs) break;
    }
    if (zeroPairs > kMaxZeroCodePairs) {
        table.values.resize(m_translations.codeCount);
        for (std::size_t code = 0; code < table.values.size(); ++code) table.values[code] = static_cast<int>(code);
        table.accepted = true;
        table.identity = true;
        return table;
    }
    const bool firstUnitOnly = !broken && translated >= 2 && (allTripled || allDoubled);

    // Value pass.
    for (const auto& [code, units] : all) {
        std::u16string u = units;
        if (firstUnitOnly) u.resize(1);
        int value = kUnicodeNone;
        if (u.size() == 1) {
            if (!IsHighSurrogate(u[0]) && !IsLowSurrogate(u[0])) value = u[0];
        } else if (u.size() == 2) {
            const char16_t a = u[0], b = u[1];
            if (a == 'f' && b == 'f') value = 0xFB00;
            else if (a == 'f' && b == 'i') value = 0xFB01;
            else if (a == 'f' && b == 'l') value = 0xFB02;
            else if (a == 'T' && b == 'h') value = kUnicodeTh;
            else if (a == 'f' && b == 'j') value = kUnicodeFj;
            else if (a == 'f' && b == 't') value = kUnicodeFt;
            else if (a == 0xB7 && b == 0x2219) value = 0x2219;
            else if (a == ' ' && b == 0xA0) value = ' ';
            else if (a == '-' && b == 0xAD) value = '-';
            else if ((a == '(' || a == ')') && b == 0xFFFF) value = a;
            else if (a == ' ' && b == '.') value = '.';
            else if (a >= 0x80 && a <= 0x9F) value = b;
            else if (IsHighSurrogate(a) && IsLowSurrogate(b)) value = 0x10000 + ((a - 0xD800) << 10) + (b - 0xDC00);
            else value = kUnicodeSequence;
        } else if (u.size() == 3) {
            if (u == u"-\u00AD\u2010") value = '-';
            else if (u == u"\t\r ") value = ' ';
            else if (u == u"ffi") value = 0xFB03;
            else if (u == u"ffl") value = 0xFB04;
            else value = kUnicodeSequence;
        } else if (u == u"\t\r \u00A0") {
            value = ' ';
        } else {
            value = kUnicodeSequence;
        }
        if (value == kUnicodeSequence) {
            // Several characters for one glyph (conjuncts, decomposed letters): kept whole.
            table.sequences[static_cast<int>(code)] = u;
        }
        if (withProgram && value == '.' && m_fontProgram) {
            GlyphBox box;
            if (GetGlyphWidth(static_cast<int>(code), &box) > 0 && box.top == box.bottom && box.right > box.left)
                value = ' ';
        }
        table.values[code] = value;
    }

    // Only the translated codes hold values; ReadTranslations reads them in ascending order.
    table.valuedKnown = std::adjacent_find(all.begin(), all.end(), [](const auto& a, const auto& b) {
                            return a.first >= b.first;
                        }) == all.end();
    if (table.valuedKnown) {
        table.valued.reserve(all.size() + 1);
        for (const auto& entry : all) table.valued.push_back(entry.first);
    }

    // Checks.
    int selfBelow128 = 0, mappedBelow128 = 0, mapped = 0, controls = 0;
    bool oneValue = true, allPrivateSymbols = true;
    int firstValue = kUnicodeNone;
    table.ForEachValued([&](std::size_t code) {
        const int value = table.values[code];
        if (value == kUnicodeNone) return;
        if (value == kUnicodeSequence) {
            allPrivateSymbols = false;
            return;
        }
        ++mapped;
        if (firstValue == kUnicodeNone) firstValue = value;
        else if (value != firstValue) oneValue = false;
        if (value < 0xF000 || value > 0xF0FF) allPrivateSymbols = false;
        if (value >= 0 && value <= 8) {
            ++controls;
            table.controlCodes.push_back(static_cast<uint32_t>(code));
        }
        if (code < 128) {
            ++mappedBelow128;
            selfBelow128 += value == static_cast<int>(code);
        }
    });
    if (selfBelow128 > 2 && selfBelow128 >= mappedBelow128 - 1 && m_translations.codeCount > 32) {
        table.values[32] = ' ';
        if (table.valuedKnown) {
            const auto at = std::lower_bound(table.valued.begin(), table.valued.end(), 32u);
            if (at == table.valued.end() || *at != 32u) table.valued.insert(at, 32u);
        }
    }
    const bool dingbats = StartsWithNoCase(m_familyName, "Wingdings") || StartsWithNoCase(m_familyName, "Webdings");
    // Other symbol fonts' bytes cannot be read: their maps stay refused.
    if (allPrivateSymbols && m_symbolFamily && ReadSymbolBytes(table.values)) allPrivateSymbols = false;
    if ((mapped >= 2 && oneValue) || (!dingbats && allPrivateSymbols)) return table;
    if (controls >= kShownControlsRefusingMap && m_controlCodes == ControlCodes::kCounted) {
        table.refusedForControls = true;
        return table;
    }
    table.accepted = true;
    table.ForEachValued([&](std::size_t code) {
        if (code >= m_unicodeTable.Size()) return;
        const int value = table.values[code];
        if (value >= 'a' && value <= 'z' && value == m_unicodeTable[code] + 32 && !ValueAwaitsPlugin(code))
            table.values[code] = m_unicodeTable[code];
    });
    return table;
}

CodesWithUnicode PDFFont::CodesNamedByMap() const {
    CodesWithUnicode codes;
    // A composite font whose codes are not glyph numbers (a named CMap) is read whole.
    if (!m_translations.present || m_mappingSuspect || (m_isType0 && !m_identityH)) return codes;
    const XlateTable table = BuildXlateTable(false);
    if (!table.accepted) return codes;
    codes.byCode.Resize(m_translations.codeCount);
    auto note = [&](std::size_t code) {
        const int value = table.values[code];
        // ApplyXlateTable writes sequences and every value above the control characters.
        codes.byCode.Set(code, value == kUnicodeSequence || value > 31);
    };
    table.ForEachValued(note);
    if (!codes.byCode.Any()) return {};
    codes.glyphNumbers = m_identityH;
    if (m_identityH) codes.cidToGid = m_cidToGid;
    if (m_controlCodes != ControlCodes::kCounted) codes.controlCodes = table.controlCodes;
    return codes;
}

void PDFFont::RefuseMap() {
    m_controlCodes = ControlCodes::kCounted;
    m_mappingSuspect = true;
    Count(kStatFontToUnicodeRefused);
}

void PDFFont::ApplyXlateTable(const XlateTable& table) {
    if (!table.accepted) return;
    auto apply = [&](std::size_t code) {
        if (code >= table.values.size() || code >= m_unicodeTable.Size()) return;
        const int value = table.values[code];
        const int current = m_unicodeTable[code];
        if (value == kUnicodeSequence) {
            m_unicodeTable.Set(code, value);
            m_sequences[static_cast<int>(code)] = table.sequences.at(static_cast<int>(code));
            return;
        }
        if (value <= 31) return;
        const bool letter = (value >= 'a' && value <= 'z') || (value >= 'A' && value <= 'Z');
        if (letter && current >= 0xF761 && current <= 0xF77A && (value | 0x20) == 'a' + (current - 0xF761) &&
            !ValueAwaitsPlugin(code))
            return;
        m_unicodeTable.Set(code, value);
    };
    table.ForEachValued(apply);
}
