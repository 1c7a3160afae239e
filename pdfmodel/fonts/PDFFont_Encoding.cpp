// PDFFont: the encoding side of the code table (base encodings, glyph names, the font
// program's own encoding, the Cyrillic and case repairs).

#include "pdfmodel/fonts/PDFFont.h"

#include "pdfmodel/fonts/FontNameData.h"
#include "pdfmodel/fonts/FontNames.h"
#include "pdfmodel/fonts/FontStatistics.h"
#include "pdfmodel/fonts/PDFFontFileCollection.h"

#include "platform/pdfl/CMap.h"
#include "platform/pdfl/Encoding.h"
#include "platform/pdfl/GlyphList.h"
#include "platform/pdfl/PdflError.h"

#include <algorithm>

namespace {

// A CIDToGIDMap stream larger than this is cut: it covers every two-byte CID already.
constexpr std::size_t kMaxCidToGidBytes = 131072;
// Composite fonts nest one level; anything deeper is damaged input.
constexpr int kMaxDescendantDepth = 2;

constexpr std::string_view kStandard14Families[] = {"Times", "Helvetica", "Courier"};
constexpr std::string_view kStandard14Names[] = {
    "Times-Roman", "Times-Bold",   "Times-Italic",      "Times-BoldItalic",       "Helvetica",        "Helvetica-Bold",
    "Helvetica-Oblique", "Helvetica-BoldOblique", "Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique"};

int EncodingKindOfName(std::string_view name) {
    if (name == "StandardEncoding") return kEncodingStandard;
    if (name == "MacRomanEncoding") return kEncodingMacRoman;
    if (name == "WinAnsiEncoding") return kEncodingWinAnsi;
    if (name == "PDFDocEncoding") return kEncodingPDFDoc;
    if (name == "MacExpertEncoding") return kEncodingMacExpert;
    return kEncodingNone;
}

bool IsDingbatFamily(std::string_view family) {
    return StartsWithNoCase(family, "Wingdings") || StartsWithNoCase(family, "Webdings");
}

}  // namespace

void PDFFont::SetupEncoding(const pdfl::CosObj& fontDict, const PDFFontFile* installedFile) {
    if (!installedFile) {
        try {
            pdfl::CosObj encoding = pdfl::CosDictGetKeyString(fontDict, "Encoding");
            if (pdfl::CosObjGetType(encoding) == pdfl::CosDict)
                encoding = pdfl::CosDictGetKeyString(encoding, "BaseEncoding");
            if (pdfl::CosObjGetType(encoding) == pdfl::CosName) {
                m_encodingName = pdfl::CosNameBytes(encoding).substr(0, 127);
                m_encodingKind = EncodingKindOfName(m_encodingName);
                if (m_encodingName == "Identity-H") m_identityH = true;
            }
        } catch (const pdfl::PdflError&) {
        }
        if (m_encodingKind == kEncodingNone && !m_embedded) {
            if (std::find(std::begin(kStandard14Families), std::end(kStandard14Families), m_familyName) !=
                    std::end(kStandard14Families) ||
                std::find(std::begin(kStandard14Names), std::end(kStandard14Names), m_rawName) !=
                    std::end(kStandard14Names))
                m_encodingKind = kEncodingPDFDoc;
            else if (m_rawName == "Symbol")
                m_encodingKind = kEncodingSymbol;
            // Any Dingbats name (URW's D050000L, "Dingbats", renamings) is shown with the
            // Zapf Dingbats face and its built-in encoding, installed file or not.
            else if (m_dingbatsFamily)
                m_encodingKind = kEncodingZapfDingbats;
        }
        if (!m_fontProgram) LoadFontProgram(fontDict, 0);
        // No embedded program tells which codes are unused: the control characters count.
        if (m_controlCodes == ControlCodes::kPending) RefuseMap();
    }

    const std::vector<int> nameValues = GlyphNameValues(installedFile);
    if (!installedFile) {
        BuildCodeTable(nameValues, true);
        return;
    }
    BuildBaseTable(installedFile);
    for (int code = 0; code < 256 && code < static_cast<int>(m_unicodeTable.Size()); ++code)
        if (nameValues[code] != kUnicodeNotGiven) m_unicodeTable.Set(code, nameValues[code]);
}

void PDFFont::BuildCodeTable(const std::vector<int>& nameValues, bool firstBuild) {
    m_namesFromProgram = false;
    BuildBaseTable(nullptr);
    const bool baseFromProgram = m_namesFromProgram;
    for (int code = 0; code < 256 && code < static_cast<int>(m_unicodeTable.Size()); ++code)
        if (nameValues[code] != kUnicodeNotGiven) m_unicodeTable.Set(code, nameValues[code]);

    XlateTable map;
    if (m_translations.present) {
        map = BuildXlateTable(true);
        if (firstBuild && map.accepted && map.identity) Count(kStatFontToUnicodeIdentity);
        ApplyXlateTable(map);
    }
    const bool cyrillicRepair = m_familyName == "CyrillicII" || m_familyName == "CyrillicIISans" ||
                                m_familyName == "BalticaBold" || m_familyName == "BalticaPlain" ||
                                m_familyName == "BalticaItalic";
    if (cyrillicRepair) m_unicodeTable.Transform([](int value) { return RepairCyrillicValue(value); });
    const bool fromProgramOnly = m_unicodeTable.AllOf([](int v) { return v == kUnicodeNone; });
    if (fromProgramOnly) BuildFromFontProgram();
    if (!m_isType0) CaseRepair();
    if (firstBuild) {
        // Read from the program alone, the table is the base table itself when the base is
        // the program's names and nothing else (glyph names, repair) goes over it: names
        // that arrive later then change only the codes that show their glyphs.
        const bool programAlone = baseFromProgram && !cyrillicRepair &&
                                  std::all_of(nameValues.begin(), nameValues.end(),
                                              [](int value) { return value == kUnicodeNotGiven; });
        NoteAwaitedCodes(nameValues, map, fromProgramOnly && !programAlone);
    }
}

int PDFFont::ProgramGlyphOfCode(std::size_t code) const {
    // Past the CID map a code shows the glyph of its own number.
    if (!m_identityH) return m_fontProgram->CodeToGlyph(static_cast<int64_t>(code));
    return code < m_cidToGid.size() ? m_cidToGid[code] : static_cast<int>(code);
}

bool PDFFont::ValueAwaitsPlugin(std::size_t code) const {
    if (!m_namesFromProgram || !m_fontProgram) return false;
    if (GlyphName(code)) return false;  // the encoding's name gave it
    return m_fontProgram->AwaitsRecognition(ProgramGlyphOfCode(code));
}

void PDFFont::NoteAwaitedCodes(const std::vector<int>& nameValues, const XlateTable& map, bool fromProgramOnly) {
    m_awaitedCodes.clear();
    if (!m_namesFromProgram || !m_fontProgram->HasPendingRecognition()) return;
    // A value the encoding's glyph name or the map gives stands however the glyph is
    // named, unless the table was built again from the program alone. A map's letter
    // stands too: a name the plug-in gives does not turn it into a capital or a small
    // capital (ValueAwaitsPlugin).
    auto givenElsewhere = [&](std::size_t code) {
        if (fromProgramOnly) return false;
        if (code < nameValues.size() && nameValues[code] != kUnicodeNotGiven) return true;
        if (!map.accepted || code >= map.values.size()) return false;
        const int value = map.values[code];
        return value == kUnicodeSequence || value > 31;
    };
    const std::size_t size = m_unicodeTable.Size();
    std::vector<bool> awaited(size, false);
    bool any = false;
    // The codes BuildFromFontProgram reads through a glyph whose name waits. Past the CID
    // map a code shows the glyph of its own number, and only the first glyphs can wait.
    constexpr auto kWaiting = static_cast<std::size_t>(PDFFontFile::kPluginGlyphs);
    const std::size_t routed =
        std::min(size, m_identityH ? std::max(m_cidToGid.size(), kWaiting) : std::size_t{256});
    for (std::size_t code = 0; code < routed; ++code)
        if (m_fontProgram->AwaitsRecognition(ProgramGlyphOfCode(code)) && !givenElsewhere(code))
            awaited[code] = any = true;
    if (!any) return;
    m_awaitedCodes = std::move(awaited);
    // Decisions over the whole table read the waiting names now: the rebuild from the
    // program alone when something else gave values it would replace, the case repair
    // over the letters.
    bool lettersAwait = false;
    for (std::size_t code = 'A'; code <= 'z' && code < size; ++code)
        lettersAwait = lettersAwait || (m_awaitedCodes[code] && (code <= 'Z' || code >= 'a'));
    if (fromProgramOnly || (!m_isType0 && lettersAwait)) CompleteRecognition();
}

void PDFFont::CompleteRecognition() const {
    if (m_awaitedCodes.empty()) return;
    m_awaitedCodes.clear();
    m_fontProgram->ResolveRecognition();
    // A font is decoded on its document's conversion thread; only its table changes here.
    auto& self = const_cast<PDFFont&>(*this);
    self.m_unicodeTable.Assign(m_unicodeTable.Size(), kUnicodeNone);
    self.m_sequences.clear();
    self.BuildCodeTable(GlyphNameValues(nullptr), false);
}

void PDFFont::LoadFontProgram(const pdfl::CosObj& fontDict, int depth) {
    if (depth >= kMaxDescendantDepth || !m_fontFileCollection) return;
    try {
        const pdfl::CosObj descendants = pdfl::CosDictGetKeyString(fontDict, "DescendantFonts");
        if (pdfl::CosObjGetType(descendants) == pdfl::CosArray) {
            if (pdfl::CosArrayLength(descendants) > 1) Count(kStatFontDescendants);
            if (pdfl::CosArrayLength(descendants) > 0) {
                const pdfl::CosObj first = pdfl::CosArrayGet(descendants, 0);
                if (pdfl::CosObjGetType(first) == pdfl::CosDict) LoadFontProgram(first, depth + 1);
            }
            return;
        }
        const pdfl::CosObj cidToGid = pdfl::CosDictGetKeyString(fontDict, "CIDToGIDMap");
        if (pdfl::CosObjGetType(cidToGid) == pdfl::CosStream) {
            std::string bytes = pdfl::CosStreamReadAll(cidToGid);
            if (bytes.size() > kMaxCidToGidBytes) bytes.resize(kMaxCidToGidBytes);
            if (!bytes.empty() && bytes.size() % 2 == 0) {
                m_cidToGid.resize(bytes.size() / 2);
                for (std::size_t i = 0; i < m_cidToGid.size(); ++i)
                    m_cidToGid[i] = static_cast<uint16_t>((static_cast<unsigned char>(bytes[2 * i]) << 8) |
                                                          static_cast<unsigned char>(bytes[2 * i + 1]));
            }
        } else if (pdfl::CosObjGetType(cidToGid) == pdfl::CosName) {
            Count(kStatFontCidToGidName);
        }
        const pdfl::CosObj descriptor = pdfl::CosDictGetKeyString(fontDict, "FontDescriptor");
        if (pdfl::CosObjGetType(descriptor) != pdfl::CosDict) return;
        const PDFFontFile* program = nullptr;
        for (const char* key : {"FontFile", "FontFile2", "FontFile3"}) {
            const pdfl::CosObj stream = pdfl::CosDictGetKeyString(descriptor, key);
            if (pdfl::CosObjGetType(stream) != pdfl::CosStream) continue;
            CodesWithUnicode codes = CodesNamedByMap();
            // Codes that do not reach the program's glyphs cannot be told unused.
            if (m_controlCodes != ControlCodes::kCounted && codes.byCode.Empty()) RefuseMap();
            CodesWithUnicode routing;
            if (m_controlCodes != ControlCodes::kCounted) {
                routing.glyphNumbers = codes.glyphNumbers;
                routing.cidToGid = codes.cidToGid;
                routing.controlCodes = codes.controlCodes;
            }
            // A composite font without a usable map whose program names no glyph (a
            // CID-keyed CFF) is read by its outlines from named copies of the same font.
            std::vector<pdfl::CosObj> copies;
            if (depth > 0 && codes.byCode.Empty()) copies = FindNamedCopies(fontDict, stream);
            // Without a map of its own, a font of a standard character collection is read
            // through the collection's table; the recogniser is asked only about glyphs that
            // no code of the table shows.
            if (depth > 0 && codes.byCode.Empty() && m_identityH) codes = CodesNamedByCollection(fontDict);
            program = m_fontFileCollection->GetEmbeddedFontFile(stream, m_knownFontIndex, m_mappingSuspect,
                                                                m_encodingKind, std::move(codes), std::move(copies));
            // The program refused the map itself when it shows the control-valued codes.
            if (program && m_controlCodes != ControlCodes::kCounted) {
                if (program->ShowsControlCodes(routing)) RefuseMap();
                else m_controlCodes = ControlCodes::kUnused;
            }
        }
        if (program) m_fontProgram = program;
    } catch (const pdfl::PdflError&) {
    }
}

CodesWithUnicode PDFFont::CodesNamedByCollection(const pdfl::CosObj& cidFont) const {
    CodesWithUnicode codes;
    try {
        const pdfl::CosObj info = pdfl::CosDictGetKeyString(cidFont, "CIDSystemInfo");
        if (pdfl::CosObjGetType(info) != pdfl::CosDict) return codes;
        const pdfl::CosObj registry = pdfl::CosDictGetKeyString(info, "Registry");
        const pdfl::CosObj ordering = pdfl::CosDictGetKeyString(info, "Ordering");
        if (pdfl::CosObjGetType(registry) != pdfl::CosString || pdfl::CosObjGetType(ordering) != pdfl::CosString)
            return codes;
        const std::string collectionOrdering = pdfl::CosStringValue(ordering);
        if (pdfl::CosStringValue(registry) != "Adobe" ||
            (collectionOrdering != "Japan1" && collectionOrdering != "GB1" && collectionOrdering != "CNS1" &&
             collectionOrdering != "Korea1"))
            return codes;
        const auto table = pdfl::LoadCidToUnicode("Adobe", collectionOrdering);
        if (!table) return codes;
        codes.byCode.Resize(std::min<std::size_t>(table->size(), m_unicodeTable.Size()));
        for (std::size_t cid = 0; cid < codes.byCode.Size(); ++cid)
            codes.byCode.Set(cid, (*table)[cid] > 31);
        if (!codes.byCode.Any()) return {};
        codes.glyphNumbers = true;
        codes.cidToGid = m_cidToGid;
    } catch (const pdfl::PdflError&) {
        return {};
    }
    return codes;
}

int PDFFont::ConvertGlyphName(std::string_view name, const PDFFontFile* installedFile, bool replaceRecognized) const {
    std::string glyph(name);
    if (replaceRecognized && m_fontProgram) {
        if (const char* recognized = m_fontProgram->RecognizedNameFor(glyph)) glyph = recognized;
    }
    if (installedFile) {
        // The code under which the installed file's character map holds the named glyph.
        return installedFile->CodeForGlyphName(glyph);
    }
    if (m_fontProgram) {
        if (const char* recognized = m_fontProgram->RecognizedNameFor(glyph)) glyph = recognized;
    }
    // "a73" is a dingbat only in a Dingbats font; elsewhere numbered names keep their rules.
    if (m_dingbatsFamily) {
        if (const char32_t dingbat = pdfl::DingbatsGlyphLookup(glyph)) return static_cast<int>(dingbat);
    }
    return GlyphNameToUnicode(glyph);
}

std::vector<int> PDFFont::GlyphNameValues(const PDFFontFile* installedFile) const {
    std::vector<int> values(256, kUnicodeNotGiven);
    for (int code = 0; code < 256; ++code)
        if (const std::string* name = GlyphName(static_cast<std::size_t>(code)))
            values[code] = ConvertGlyphName(*name, installedFile, true);
    return values;
}

void PDFFont::BuildBaseTable(const PDFFontFile* installedFile) {
    const int count = static_cast<int>(m_unicodeTable.Size());
    switch (m_encodingKind) {
    case kEncodingStandard:
    case kEncodingMacRoman:
    case kEncodingWinAnsi:
    case kEncodingPDFDoc:
        m_unicodeTable.Fill(kUnicodeBlank);
        if (IsDingbatFamily(m_familyName)) {
            for (int code = 32; code < count; ++code) m_unicodeTable.Set(code, 0xF000 + code);
        } else {
            for (const auto& row : fonts::data::kLatinCharset) {
                const int code = m_encodingKind == kEncodingStandard ? row.standard
                               : m_encodingKind == kEncodingMacRoman ? row.macRoman
                               : m_encodingKind == kEncodingWinAnsi  ? row.winAnsi
                                                                     : row.pdfDoc;
                if (code >= 0 && code < count) m_unicodeTable.Set(code, ConvertGlyphName(row.name, installedFile, false));
            }
        }
        break;
    case kEncodingSymbol:
        for (int code = 0; code < 256 && code < count; ++code)
            if (const char* name = fonts::data::kSymbolEncoding[code])
                m_unicodeTable.Set(code, ConvertGlyphName(name, installedFile, false));
        break;
    case kEncodingZapfDingbats: {
        const pdfl::EncodingTable& names = pdfl::GetStandardEncoding(pdfl::StandardEncodingKind::ZapfDingbats);
        for (int code = 0; code < 256 && code < count; ++code)
            if (const char* name = names[static_cast<std::size_t>(code)])
                m_unicodeTable.Set(code, ConvertGlyphName(name, installedFile, false));
        break;
    }
    default:
        BuildFromFontProgram();
        break;
    }
}

void PDFFont::BuildFromFontProgram() {
    if (!m_fontProgram) return;
    m_namesFromProgram = true;
    if (m_identityH) {
        // A code beyond the CID map shows the glyph of its own number, and glyphs beyond the
        // program's have no name: past both (and the widths' codes) every code has none.
        const std::size_t named = std::max({m_cidToGid.size(), std::size_t{256},
                                            static_cast<std::size_t>(std::max(m_fontProgram->GetGlyphCount(), 0))});
        const int count = static_cast<int>(std::min(m_unicodeTable.Size(), named));
        for (int code = 0; code < count; ++code) {
            m_unicodeTable.Set(code, kUnicodeNone);
            const int glyph = !m_cidToGid.empty() && code < static_cast<int>(m_cidToGid.size()) ? m_cidToGid[code] : code;
            if (const char* name = m_fontProgram->GetGlyphName(glyph))
                m_unicodeTable.Set(code, ConvertGlyphName(name, nullptr, true));
            if (code < 256) m_widths[code] = static_cast<int16_t>(m_fontProgram->GetGlyphAdvance(glyph, nullptr));
        }
        m_unicodeTable.Fill(static_cast<std::size_t>(count), m_unicodeTable.Size(), kUnicodeNone);
        return;
    }
    for (int code = 0; code < 256 && code < static_cast<int>(m_unicodeTable.Size()); ++code) {
        m_unicodeTable.Set(code, kUnicodeNone);
        if (const char* name = m_fontProgram->GetGlyphNameForCode(code))
            m_unicodeTable.Set(code, ConvertGlyphName(name, nullptr, true));
        m_widths[code] = static_cast<int16_t>(m_fontProgram->GetCodeWidth(code));
    }
}

void PDFFont::CaseRepair() {
    if (m_unicodeTable.Size() < 128) return;
    bool anyLowered = false;
    for (int code = 'A'; code <= 'Z'; ++code) {
        const int value = m_unicodeTable[code];
        if (value == code + 32) anyLowered = true;
        else if (value != code && value >= 0) return;
    }
    for (int code = 'a'; code <= 'z'; ++code) {
        const int value = m_unicodeTable[code];
        if (value != code && value >= 0 && value != code - 32) return;
    }
    if (!anyLowered) return;
    for (int code = 'A'; code <= 'Z'; ++code)
        if (m_unicodeTable[code] > 0) m_unicodeTable.Set(code, code);
}
