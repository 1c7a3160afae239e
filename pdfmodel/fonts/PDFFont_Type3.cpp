// PDFFont: Type 3 glyphs. Each CharProcs entry is read for its width operator (d0/d1) and
// probed for what it draws: a glyph that paints nothing decodes as a blank, and a glyph
// that is one image mask goes to glyph recognition.

#include "pdfmodel/fonts/PDFFont.h"

#include "pdfmodel/fonts/FontNames.h"
#include "pdfmodel/fonts/FontStatistics.h"
#include "pdfmodel/fonts/GlyphAnswerStore.h"
#include "pdfmodel/fonts/GlyphRecognitionBridge.h"
#include "pdfmodel/fonts/GlyphScriptChoice.h"
#include "pdfmodel/fonts/KeptLineRecognizer.h"
#include "pdfmodel/fonts/Type3ContentProbes.h"
#include "pdfmodel/fonts/Type3LineReading.h"

#include "platform/pdfl/PdflError.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <sstream>

namespace {

// Numbered glyph names ("g65" at code 65) are taken for the codes' own characters when at
// least this many glyphs read as letters, and this share of them, read as the letter their
// code is: a font that numbers its glyphs in another encoding (a Cyrillic code page) meets
// its readings only on digits and punctuation.
constexpr int kNumberedLettersNeeded = 4;
constexpr double kNumberedLettersAgreeing = 0.6;

// Only the start of a procedure is read for its width operator.
constexpr std::size_t kWidthOperatorBytes = 255;
// A hostile font may carry any number of procedures; only 256 codes can use them.
constexpr int kMaxCharProcs = 4096;

pdfl::ASFixed ToFixed(double v) {
    const double scaled = v * 65536.0;
    if (!(scaled == scaled)) return 0;
    if (scaled >= 2147483647.0) return INT32_MAX;
    if (scaled <= -2147483648.0) return INT32_MIN;
    return static_cast<pdfl::ASFixed>(scaled);
}

// Reads numbers followed by an operator word from the start of a procedure.
bool ParseWidthOperator(std::string_view text, std::vector<double>& numbers, std::string& word) {
    numbers.clear();
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        std::size_t end = at;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
        if (end == at) break;
        std::string token(text.substr(at, end - at));
        at = end;
        char* stop = nullptr;
        double value = std::strtod(token.c_str(), &stop);
        if (stop && *stop == '\0' && !token.empty()) {
            numbers.push_back(value);
            if (numbers.size() > 6) return false;
            continue;
        }
        word = token;
        return true;
    }
    return false;
}

// The number a glyph name ends with after its letters ("g65", "a65", "c65"); -1 for any
// other name.
int NumberInName(std::string_view name) {
    std::size_t letters = 0;
    while (letters < name.size() && std::isalpha(static_cast<unsigned char>(name[letters]))) ++letters;
    const std::string_view digits = name.substr(letters);
    if (letters == 0 || digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0')) return -1;
    int value = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc() && end == digits.data() + digits.size() ? value : -1;
}

// A name the code table reads as a bare code number ("C65", "L65", "MT65", "65"), not as a
// character's name: in a Type 3 font it may number a code page's codes.
bool IsCodeNumberName(std::string_view name) {
    if (FindGlyphListCode(name) >= 0) return false;
    const std::size_t prefix = name.starts_with("MT") ? 2 : !name.empty() && (name[0] == 'C' || name[0] == 'L') ? 1 : 0;
    const std::string_view digits = name.substr(prefix);
    return !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A table value that names a character: the glyph is not read from its bitmap.
bool NamesCharacter(int value) {
    return value > 0 || value == kUnicodeTh || value == kUnicodeFj || value == kUnicodeFt || value == kUnicodeSequence;
}

// The character a one-byte code stands for read as Latin-1; 0 for control codes.
char16_t Latin1Character(int code) {
    return (code >= 0x20 && code < 0x7F) || (code >= 0xA0 && code <= 0xFF) ? static_cast<char16_t>(code) : 0;
}

char16_t FoldLatin1Case(char16_t c) {
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<char16_t>(c + 0x20);
    return c;
}

}  // namespace

bool PDFFont::HasNumberedType3Names() const {
    bool any = false;
    for (int code = 0; code < 256; ++code) {
        const std::string* name = GlyphName(static_cast<std::size_t>(code));
        if (!name || !Type3GlyphAt(static_cast<std::size_t>(code)).maskGlyph) continue;
        if (NumberInName(*name) != code) return false;
        any = true;
    }
    return any;
}

bool PDFFont::NumberedNamesMatchReadings(const std::vector<int>& codes, const std::vector<char16_t>& chosen) const {
    int letters = 0, agreeing = 0;
    for (std::size_t i = 0; i < chosen.size() && i < codes.size(); ++i) {
        if (ScriptOfLetter(chosen[i]) == GlyphScript::None) continue;
        ++letters;
        if (FoldLatin1Case(chosen[i]) == FoldLatin1Case(Latin1Character(codes[i]))) ++agreeing;
    }
    return letters >= kNumberedLettersNeeded && agreeing >= kNumberedLettersAgreeing * letters;
}

void PDFFont::LoadType3Glyphs(const pdfl::CosObj& charProcs) {
    if (!static_cast<bool>(m_page)) return;
    // The glyphs are read with the resources and the lines of the page that showed the
    // font first, and stay so for the whole document.
    Count(kStatFontReadOnPage);
    m_type3Glyphs = std::make_unique<std::array<Type3Glyph, 256>>();
    // A character the font gives itself (ToUnicode, a glyph name that names one) is what
    // the producer meant; a bitmap is read only for the glyphs nothing else reads.
    // Numbers read as codes are no such word: they are weighed against the readings below.
    const CodesWithUnicode mapped = CodesNamedByMap();
    std::array<bool, 256> named{};
    for (int code = 0; code < 256 && code < static_cast<int>(m_unicodeTable.Size()); ++code) {
        const auto at = static_cast<std::size_t>(code);
        const bool byMap = at < mapped.byCode.Size() && mapped.byCode[at];
        const std::string* glyphName = GlyphName(at);
        const bool byNumber = glyphName && IsCodeNumberName(*glyphName);
        named[at] = NamesCharacter(m_unicodeTable[code]) && (byMap || !byNumber);
    }
    int seen = 0;
    std::vector<int> recognizedCodes;
    std::vector<std::vector<GlyphCandidate>> readings;
    std::vector<std::pair<int, pdfl::CosObj>> maskProcedures;
    std::vector<Type3Ask> asks;
    pdfl::CosObjEnum(charProcs, [&](const pdfl::CosObj& key, const pdfl::CosObj& value) {
        if (++seen > kMaxCharProcs) return false;
        std::string name;
        try {
            name = pdfl::CosNameBytes(key);
        } catch (const pdfl::PdflError&) {
            return true;
        }
        for (int code = 0; code < 256; ++code) {
            if (const std::string* glyphName = GlyphName(static_cast<std::size_t>(code)); glyphName && *glyphName == name) {
                LoadType3Glyph(value, code, !named[static_cast<std::size_t>(code)], asks);
                if ((*m_type3Glyphs)[static_cast<std::size_t>(code)].maskGlyph) maskProcedures.emplace_back(code, value);
                break;
            }
        }
        return true;
    });
    std::vector<uint8_t> bitmaps;
    std::vector<GlyphRecognitionResult> asked = ReadType3Asks(asks, bitmaps);
    for (std::size_t i = 0; i < asks.size(); ++i) {
        if (!asked[i].candidates.empty()) {
            recognizedCodes.push_back(asks[i].code);
            readings.push_back(std::move(asked[i].candidates));
        }
    }
    ReadType3GlyphsInContext(maskProcedures, recognizedCodes, readings, bitmaps);
    // A font's glyphs are read one by one, and a recogniser takes a Cyrillic letter for its
    // Latin look-alike as readily as not: the font's majority script decides.
    const std::vector<char16_t> chosen = ChooseScriptConsistent(readings);
    for (std::size_t i = 0; i < chosen.size(); ++i)
        if (chosen[i] != 0 && !named[static_cast<std::size_t>(recognizedCodes[i])])
            m_unicodeTable.Set(static_cast<std::size_t>(recognizedCodes[i]), chosen[i]);
    // Glyphs named by their codes' numbers say nothing alone; when the readings show the
    // codes are the characters' own (most letters read as their code), the codes win over
    // the readings, which misread a few letters of any bitmap font (g as a, y as u).
    if (HasNumberedType3Names() && NumberedNamesMatchReadings(recognizedCodes, chosen)) {
        Count(kStatType3NumberedNames);
        for (int code = 0; code < 256 && code < static_cast<int>(m_unicodeTable.Size()); ++code)
            if (const char16_t character = Latin1Character(code);
                character != 0 && (*m_type3Glyphs)[static_cast<std::size_t>(code)].maskGlyph && !named[static_cast<std::size_t>(code)])
                m_unicodeTable.Set(static_cast<std::size_t>(code), character);
    }
    for (int code = 0; code < 256 && code < static_cast<int>(m_unicodeTable.Size()); ++code)
        if ((*m_type3Glyphs)[static_cast<std::size_t>(code)].empty) m_unicodeTable.Set(code, ' ');
    ComputeType3Bounds();
}

void PDFFont::ReadType3GlyphsInContext(const std::vector<std::pair<int, pdfl::CosObj>>& procedures,
                                       std::vector<int>& codes, std::vector<std::vector<GlyphCandidate>>& readings,
                                       std::span<const uint8_t> bitmaps) {
    // Nothing read alone means no recogniser answers: the lines are not drawn for nothing.
    if (!m_services.recognizer || procedures.empty() || codes.empty() || m_objectId < 0 || !static_cast<bool>(m_page))
        return;
    // The masks again, this time kept for drawing the lines.
    auto masks = std::make_unique<std::array<std::optional<Type3GlyphMask>, 256>>();
    BasicType3ContentProbes basic;
    Type3ContentProbes& probes = m_services.type3Probes ? *m_services.type3Probes : basic;
    for (const auto& [code, procedure] : procedures) {
        std::optional<Type3GlyphContent> content;
        try {
            content = probes.Probe(procedure, pdfl::CosObj());
            if (!content) content = probes.Probe(procedure, pdfl::PDPageGetCosResources(m_page));
        } catch (const pdfl::PdflError&) {
            continue;
        }
        if (!content || content->kind != ContentKind::ImagesOnly || content->maskBits.empty() || !content->bounds) continue;
        (*masks)[static_cast<std::size_t>(code)] =
            Type3GlyphMask{std::move(content->maskBits), content->maskWidth, content->maskHeight, *content->bounds};
    }
    pdfl::ASFixedMatrix fontMatrix{};
    try {
        pdfl::PDFontGetFontMatrix(m_pdFont, fontMatrix);
    } catch (const pdfl::PdflError&) {
        return;
    }
    // The line readings' file is not the glyph answers' own.
    std::vector<uint8_t> program(bitmaps.begin(), bitmaps.end());
    if (!program.empty()) program.insert(program.end(), {'l', 'i', 'n', 'e', 's'});
    KeptLineRecognizer recognizer(*m_services.recognizer, program);
    const Type3LineReadings lines = ReadType3GlyphsInLines(m_page, m_objectId, fontMatrix, *masks, recognizer);
    // A character the lines agree on goes first among the glyph's candidates; the glyph's
    // own readings stay behind it for the script choice.
    for (int code = 0; code < 256; ++code) {
        const char16_t character = lines.characters[static_cast<std::size_t>(code)];
        if (character == 0) continue;
        Count(kStatType3ReadInLine);
        const auto found = std::find(codes.begin(), codes.end(), code);
        if (found == codes.end()) {
            codes.push_back(code);
            readings.push_back({GlyphCandidate{character, 0, 0}});
            continue;
        }
        std::vector<GlyphCandidate>& candidates = readings[static_cast<std::size_t>(found - codes.begin())];
        candidates.insert(candidates.begin(), GlyphCandidate{character, 0, 0});
    }
}

void PDFFont::LoadType3Glyph(const pdfl::CosObj& procedure, int code, bool recognize, std::vector<Type3Ask>& asks) {
    if (code < 0 || code > 255) {
        Count(kStatType3OutOfRange);
        return;
    }
    std::string start;
    try {
        if (pdfl::CosObjGetType(procedure) != pdfl::CosStream) return;
        pdfl::ASStm stm = pdfl::CosStreamOpenStm(procedure);
        start.resize(kWidthOperatorBytes);
        start.resize(pdfl::ASStmRead(std::as_writable_bytes(std::span(start)), stm));
        pdfl::ASStmClose(stm);
    } catch (const pdfl::PdflError&) {
        return;
    }
    BasicType3ContentProbes basic;
    Type3ContentProbes& probes = m_services.type3Probes ? *m_services.type3Probes : basic;
    std::optional<Type3GlyphContent> content;
    try {
        content = probes.Probe(procedure, pdfl::CosObj());
        if (!content && static_cast<bool>(m_page)) content = probes.Probe(procedure, pdfl::PDPageGetCosResources(m_page));
    } catch (const pdfl::PdflError&) {
        content.reset();
    }
    if (!content) {
        Count(kStatType3NoContent);
        return;
    }
    Type3Glyph& glyph = (*m_type3Glyphs)[static_cast<std::size_t>(code)];
    std::vector<double> numbers;
    std::string word;
    if (ParseWidthOperator(start, numbers, word) && word == "d1" && numbers.size() == 6) {
        glyph.advanceX = ToFixed(numbers[0]);
        glyph.advanceY = ToFixed(numbers[1]);
        glyph.box = {ToFixed(numbers[2]), ToFixed(numbers[3]), ToFixed(numbers[4]), ToFixed(numbers[5])};
    } else if (word == "d0" && numbers.size() == 2) {
        glyph.advanceX = ToFixed(numbers[0]);
        glyph.advanceY = ToFixed(numbers[1]);
    } else {
        Count(kStatType3NoWidth);
    }
    if (content->bounds) {
        const pdfl::ASFixedRect& b = *content->bounds;
        if (b.left < b.right && b.top < b.bottom) glyph.box = b;
        else glyph.empty = true;
    }
    switch (content->kind) {
    case ContentKind::ImagesOnly:
        if (code < static_cast<int>(m_unicodeTable.Size())) {
            if (content->maskBits.empty() || content->maskWidth <= 0 || content->maskHeight <= 0) {
                Count(kStatType3NoMask);
                break;
            }
            // A mask without ink is a space drawn as a picture; a recogniser reads its blank
            // as a dash or anything else.
            if (std::all_of(content->maskBits.begin(), content->maskBits.end(), [](uint8_t b) { return b == 0; })) {
                glyph.empty = true;
                Count(kStatType3Empty);
                break;
            }
            glyph.maskGlyph = true;
            if (!recognize) Count(kStatType3Named);
            else asks.push_back({code, std::move(content->maskBits), content->maskWidth, content->maskHeight});
        }
        break;
    case ContentKind::Empty: Count(kStatType3Empty); break;
    case ContentKind::Paths: Count(kStatType3Paths); break;
    case ContentKind::Other: Count(kStatType3Other); break;
    }
}

std::vector<GlyphRecognitionResult> PDFFont::ReadType3Asks(const std::vector<Type3Ask>& asks,
                                                           std::vector<uint8_t>& bitmaps) {
    std::vector<GlyphRecognitionResult> readings(asks.size());
    if (asks.empty() || !m_services.recognizer) return readings;
    std::vector<GlyphRequest> requests(asks.size());
    std::vector<std::string> keys(asks.size());
    for (std::size_t i = 0; i < asks.size(); ++i) {
        GlyphRequest& request = requests[i];
        request.bitmap = asks[i].mask;
        request.width = asks[i].width;
        request.height = asks[i].height;
        request.bytesPerRow = (asks[i].width + 7) / 8;
        request.source = GlyphSource::Type3Mask;
        keys[i] = GlyphAnswerStore::KeyOf(request);
        bitmaps.insert(bitmaps.end(), keys[i].begin(), keys[i].end());
    }
    std::optional<GlyphAnswerStore> store;
    if (const GlyphAnswerKeeping keeping = m_services.recognizer->AnswerKeeping();
        !keeping.folder.empty() && !keeping.version.empty())
        store.emplace(keeping, bitmaps);
    for (std::size_t i = 0; i < asks.size(); ++i) {
        GlyphRecognitionResult& reading = readings[i];
        bool recognised = false;
        if (const auto* kept = store ? store->Find(keys[i]) : nullptr) {
            recognised = kept->first;
            reading = kept->second;
        } else {
            recognised = RecognizeGlyph(requests[i], reading);
            // The recogniser may have given up keeping on loading (another version, or none).
            if (store && m_services.recognizer->AnswerKeeping().version == store->Version())
                store->Add(keys[i], recognised, reading);
        }
        if (recognised && !reading.candidates.empty()) Count(kStatType3Recognized);
        else reading.candidates.clear();
    }
    if (store) store->Save();
    return readings;
}

void PDFFont::ComputeType3Bounds() {
    if (!m_type3Glyphs) return;
    for (const Type3Glyph& glyph : *m_type3Glyphs) {
        const pdfl::ASFixedRect& b = glyph.box;
        if (b.left == 0 && b.top == 0 && b.right == 0 && b.bottom == 0) continue;
        m_type3Bounds.left = std::min(m_type3Bounds.left, b.left);
        m_type3Bounds.top = std::min(m_type3Bounds.top, b.top);
        m_type3Bounds.right = std::max(m_type3Bounds.right, b.right);
        m_type3Bounds.bottom = std::max(m_type3Bounds.bottom, b.bottom);
    }
}
