#include "platform/pdfl/PDFont.h"

#include "platform/pdfl/CosCacheKey.h"
#include "platform/pdfl/CosShareTable.h"
#include "platform/pdfl/CosNumberArray.h"
#include "platform/pdfl/Encoding.h"
#include "platform/pdfl/GlyphList.h"
#include "platform/pdfl/PDFontProgram.h"
#include "platform/pdfl/PdflError.h"
#include "platform/pdfl/StandardFonts.h"
#include "platform/pdfl/internal/IdentityAdvances.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pdfl {

namespace {

constexpr std::size_t kMaxNameBytes = 127;
constexpr std::size_t kMaxDifferences = 4096;
constexpr std::size_t kMaxWidthsEntries = 65536;
constexpr std::size_t kMaxCidToGidBytes = 131072;
constexpr std::uint32_t kMaxCid = 0xFFFF;
constexpr std::size_t kMaxXlateCodes = 65536;
constexpr std::size_t kFontCacheSize = 32;
// A composite font keeps the advance of each CID below this bound (2 bytes each).
constexpr std::uint32_t kMaxCidAdvances = 8192;
// The table holds fewer CIDs than a slot number can name, so it never runs out of slots.
static_assert(kMaxCidAdvances < UINT16_MAX);

struct CidWidth {
    std::uint32_t first;
    std::uint32_t last;
    double width;
};

// A number object's value; false for other objects and non-finite numbers.
bool FiniteNumber(const CosObj& obj, double& out) {
    const CosType type = CosObjGetType(obj);
    if (type != CosInteger && type != CosReal) return false;
    out = CosFloatValue(obj);
    return std::isfinite(out);
}

double CidRangeValue(const std::vector<CidWidth>& ranges, std::uint32_t cid, double fallback) {
    auto it = std::upper_bound(ranges.begin(), ranges.end(), cid,
                               [](std::uint32_t c, const CidWidth& r) { return c < r.first; });
    for (int steps = 0; it != ranges.begin() && steps < 16; ++steps) {
        --it;
        if (cid >= it->first && cid <= it->last) return it->width;
    }
    return fallback;
}


std::string NameOf(const CosObj& obj) {
    if (CosObjGetType(obj) != CosName) return {};
    std::string name = CosNameBytes(obj);
    if (name.size() > kMaxNameBytes) name.resize(kMaxNameBytes);
    return name;
}

std::string StringOf(const CosObj& obj) {
    return CosObjGetType(obj) == CosString ? CosStringValue(obj) : std::string();
}

CosObj DictOrNull(const CosObj& dict, std::string_view key) {
    CosObj value = CosDictGetKeyString(dict, key);
    return CosObjGetType(value) == CosDict ? value : CosObj();
}

std::shared_ptr<const CMap> ResolveCMap(std::string_view name, int depth) { return LoadPredefinedCMap(name, depth); }

// What FreeType reads of a program's bytes; null when it cannot read them.
std::unique_ptr<const PDFontProgramInfo> HeldProgramInfo(const std::string& bytes) {
    std::optional<PDFontProgramInfo> info = ReadFontProgram(std::as_bytes(std::span(bytes.data(), bytes.size())));
    return info ? std::make_unique<const PDFontProgramInfo>(std::move(*info)) : nullptr;
}

// The embedded program a font descriptor names; a null object when none.
CosObj ProgramStreamIn(const CosObj& descriptor) {
    for (const char* key : {"FontFile", "FontFile2", "FontFile3"}) {
        CosObj stream = CosDictGetKeyString(descriptor, key);
        if (CosObjGetType(stream) == CosStream) return stream;
    }
    return CosObj();
}

}  // namespace

namespace detail {

struct PDFontReading;

// What a font dictionary reads as: the same for every reading of the same unchanged file,
// so the page workers' readings of a font share one (see CosShareTable). Its objects (dict,
// programStream) are the reading's own and are let go once it is read.
struct PDFontData {
    CosObj dict;
    std::string name;
    std::string subtype;
    bool embedded = false;
    bool multiByte = false;
    bool type3 = false;
    const StandardFontMetrics* standard = nullptr;

    // Simple fonts
    std::shared_ptr<std::array<std::string, 256>> encoding;
    std::array<double, 256> widths{};  // glyph space (1/1000 em, or Type 3 glyph units)
    // Each code's PDFontGetCharAdvance, worked out once: the content parser asks it of
    // every glyph shown.
    std::array<double, 256> advances{};
    std::array<bool, 256> hasWidth{};
    // Each code's text by its glyph name: code c's is codeText[codeStart[c], codeStart[c + 1])
    // (one string for all 256 rather than 256 strings, ~7 KB less per font).
    std::u16string codeText;
    std::array<std::uint32_t, 257> codeStart{};
    // Composite fonts
    std::shared_ptr<const CMap> encodingCMap;
    std::vector<CidWidth> cidWidths;
    double defaultWidth = 1000;
    std::vector<CidWidth> cidVerticalAdvances;  // W2's w1y per CID range
    double defaultVerticalAdvance = -1000;       // DW2's second number
    std::string registry, ordering;
    // The identity maps: a two-byte code is its own CID, so the map need not be asked.
    bool identityCodes = false;
    // Each CID's PDFontGetCharAdvance up to the last CID W gives (or the bound), worked
    // out once from the ranges: the content parser asks it of every glyph shown.
    // A CID's advance is advanceValues[cidAdvances[cid]]: fonts have few distinct widths.
    std::vector<std::uint16_t> cidAdvances;
    std::vector<double> advanceValues;  // [0] is the default width's
    std::uint32_t cidWidthsEnd = 0;     // one past the highest CID a W range covers
    double defaultAdvance = 1;
    std::shared_ptr<const std::vector<char32_t>> cidToUnicode;
    std::vector<std::uint16_t> cidToGid;
    // Both
    std::shared_ptr<const CMap> toUnicode;
    // Simple fonts: the program's own encoding and glyph map, read with the font for the
    // encoding and widths and let go once they are read (every page worker holds each
    // font of its pages, and the built-in encoding alone is a few kilobytes).
    std::unique_ptr<const PDFontProgramInfo> program;
    CosObj programStream;  // the embedded program, when there is one
    PDFontMetrics metrics;
    double missingWidth = 0;
    double matrix[6] = {0.001, 0, 0, 0.001, 0, 0};

    static PDFont Wrap(std::shared_ptr<const PDFontReading> reading) {
        PDFont font;
        font.m_reading = std::move(reading);
        return font;
    }
    static const PDFontReading& ReadingOf(const PDFont& font) {
        if (!font.m_reading) ASRaise(kErrBadParameter, "empty font handle");
        return *font.m_reading;
    }
    static const PDFontData& Of(const PDFont& font);

    void Read(const CosObj& fontDict);
    void ReadDescriptor(const CosObj& descriptor);
    void ReadSimpleWidths();
    void ReadSimpleEncoding();
    void ReadComposite();
    void ReadCidWidths(const CosObj& cidFont);
    void ReadCidVerticalMetrics(const CosObj& cidFont);
    void ReadProgram(const CosObj& descriptor);
    double CodeWidth(CharCode code) const;  // simple fonts
    void BuildCidAdvances();
    double CompositeAdvance(CharCode code) const;
    // A glyph-space width as an advance in text space for size 1.
    double Advance(double width) const { return type3 ? width * matrix[0] : width / 1000.0; }
    void AppendUnicode(CharCode code, std::u16string& out, const PDFontReading& reading) const;
};

// One reading's font: its own objects and the font as read (maybe by another reading).
struct PDFontReading {
    CosObj dict;
    CosObj programStream;
    std::shared_ptr<const PDFontData> data;
    // A composite font asks its program only for the Unicode of a glyph that neither its
    // ToUnicode map nor its character collection gives, which most never do; reading a
    // CJK program through FreeType costs more than the rest of the font, so it is read
    // on that first need.
    mutable std::once_flag compositeProgramOnce;
    // (Held apart: a program's information is a few kilobytes even when never read.)
    mutable std::unique_ptr<const PDFontProgramInfo> compositeProgram;
    const PDFontProgramInfo* CompositeProgram() const;
};

const PDFontData& PDFontData::Of(const PDFont& font) { return *ReadingOf(font).data; }

void PDFontData::Read(const CosObj& fontDict) {
    if (CosObjGetType(fontDict) != CosDict) ASRaise(kErrBadFont, "font is not a dictionary");
    dict = fontDict;
    subtype = NameOf(CosDictGetKeyString(fontDict, "Subtype"));
    if (subtype.empty()) {
        // Some writers leave Subtype out; a dictionary that is neither typed as a font
        // nor names a base font is not one.
        if (NameOf(CosDictGetKeyString(fontDict, "Type")) != "Font" &&
            CosObjGetType(CosDictGetKeyString(fontDict, "BaseFont")) != CosName)
            ASRaise(kErrBadFont, "dictionary is not a font");
        subtype = "Type1";
    }
    if (subtype != "Type1" && subtype != "MMType1" && subtype != "TrueType" && subtype != "Type3" &&
        subtype != "Type0")
        ASRaise(kErrBadFont, "unknown font subtype " + subtype);
    type3 = subtype == "Type3";
    multiByte = subtype == "Type0";
    name = NameOf(CosDictGetKeyString(fontDict, type3 ? "Name" : "BaseFont"));

    if (type3) {
        if (auto m = CosDictNumberArray(fontDict, "FontMatrix", 6); m && m->size() == 6)
            std::copy(m->begin(), m->end(), matrix);
        embedded = true;
    }
    if (multiByte) {
        ReadComposite();
    } else {
        standard = FindStandardFont(name);
        const CosObj descriptor = DictOrNull(fontDict, "FontDescriptor");
        if (CosObjGetType(descriptor) == CosDict) {
            ReadDescriptor(descriptor);
            ReadProgram(descriptor);
        } else if (standard && !type3) {
            // The standard 14 fonts may come without a descriptor: their own metrics stand in.
            metrics.flags = standard->flags;
            metrics.fontBBox = {ASInt32ToFixed(standard->bbox[0]), ASInt32ToFixed(standard->bbox[3]),
                                ASInt32ToFixed(standard->bbox[2]), ASInt32ToFixed(standard->bbox[1])};
            metrics.capHeight = ASInt32ToFixed(standard->capHeight);
            metrics.xHeight = ASInt32ToFixed(standard->xHeight);
            metrics.ascent = ASInt32ToFixed(standard->ascent);
            metrics.descent = ASInt32ToFixed(standard->descent);
            metrics.italicAngle = ASFloatToFixed(standard->italicAngle);
            metrics.stemV = ASInt32ToFixed(standard->stemV);
            metrics.weight = standard->weight;
            if (metrics.flags & 1) metrics.style[3] = 9;
        }
        ReadSimpleEncoding();
        ReadSimpleWidths();
        program.reset();
    }
    if (type3) {
        // A Type 3 font's box lives in its dictionary, in glyph space like its glyphs.
        if (auto box = CosDictNumberArray(fontDict, "FontBBox", 4); box && box->size() == 4) {
            metrics.fontBBox = {ASFloatToFixed(std::min((*box)[0], (*box)[2])), ASFloatToFixed(std::max((*box)[1], (*box)[3])),
                                ASFloatToFixed(std::max((*box)[0], (*box)[2])), ASFloatToFixed(std::min((*box)[1], (*box)[3]))};
        }
    }
    const CosObj toUnicodeStream = CosDictGetKeyString(fontDict, "ToUnicode");
    if (CosObjGetType(toUnicodeStream) == CosStream) {
        try {
            toUnicode = CMap::Parse(CosStreamReadAll(toUnicodeStream), &ResolveCMap);
        } catch (const PdflError&) {
            // An unreadable map only loses the map; the encoding still translates.
        }
    }
    if (!multiByte) {
        // "a73" is a dingbat only in a Dingbats font; elsewhere it is a plain numbered name.
        const bool dingbats = IsDingbatsFontName(name);
        for (std::size_t code = 0; code < 256; ++code) {
            codeStart[code] = static_cast<std::uint32_t>(codeText.size());
            const std::string& glyph = (*encoding)[code];
            if (glyph.empty()) continue;
            if (const char32_t dingbat = dingbats ? DingbatsGlyphLookup(glyph) : 0) {
                AppendUtf16(codeText, dingbat);
                continue;
            }
            for (char32_t c : GlyphNameToUnicode(glyph)) AppendUtf16(codeText, c);
        }
        codeStart[256] = static_cast<std::uint32_t>(codeText.size());
        codeText.shrink_to_fit();
        for (std::size_t code = 0; code < 256; ++code) advances[code] = Advance(widths[code]);
    }
}

void PDFontData::ReadDescriptor(const CosObj& descriptor) {
    metrics.flags = static_cast<std::uint32_t>(CosDictNumber(descriptor, "Flags", 0));
    if (auto box = CosDictNumberArray(descriptor, "FontBBox", 4); box && box->size() == 4) {
        metrics.fontBBox = {ASFloatToFixed(std::min((*box)[0], (*box)[2])), ASFloatToFixed(std::max((*box)[1], (*box)[3])),
                            ASFloatToFixed(std::max((*box)[0], (*box)[2])), ASFloatToFixed(std::min((*box)[1], (*box)[3]))};
    }
    missingWidth = CosDictNumber(descriptor, "MissingWidth", 0);
    metrics.missingWidth = ASFloatToFixed(missingWidth);
    metrics.stemV = ASFloatToFixed(CosDictNumber(descriptor, "StemV", 0));
    metrics.capHeight = ASFloatToFixed(CosDictNumber(descriptor, "CapHeight", 0));
    metrics.xHeight = ASFloatToFixed(CosDictNumber(descriptor, "XHeight", 0));
    metrics.ascent = ASFloatToFixed(CosDictNumber(descriptor, "Ascent", 0));
    metrics.descent = ASFloatToFixed(CosDictNumber(descriptor, "Descent", 0));
    metrics.italicAngle = ASFloatToFixed(CosDictNumber(descriptor, "ItalicAngle", 0));
    metrics.weight = static_cast<std::int32_t>(std::clamp(CosDictNumber(descriptor, "FontWeight", 0), 0.0, 1000.0));
    const CosObj style = DictOrNull(descriptor, "Style");
    if (CosObjGetType(style) == CosDict) {
        // Panose: two bytes of family class, then the ten PANOSE bytes.
        const std::string panose = StringOf(CosDictGetKeyString(style, "Panose"));
        for (std::size_t i = 0; i < 4 && i + 2 < panose.size(); ++i)
            metrics.style[i] = static_cast<std::uint8_t>(panose[i + 2]);
    }
    if ((metrics.flags & 1) && metrics.style[3] == 0) metrics.style[3] = 9;
}

void PDFontData::ReadProgram(const CosObj& descriptor) {
    const CosObj stream = ProgramStreamIn(descriptor);
    if (CosObjGetType(stream) != CosStream) return;
    embedded = true;
    programStream = stream;
    if (multiByte) return;  // CompositeProgram
    try {
        const std::string bytes = CosStreamReadAll(stream);
        program = HeldProgramInfo(bytes);
    } catch (const PdflError&) {
        program.reset();  // a broken program leaves the dictionary's own information
    }
}

const PDFontProgramInfo* PDFontReading::CompositeProgram() const {
    std::call_once(compositeProgramOnce, [this] {
        if (CosObjGetType(programStream) != CosStream) return;
        try {
            const std::string bytes = CosStreamReadAll(programStream);
            compositeProgram = HeldProgramInfo(bytes);
        } catch (const PdflError&) {
            compositeProgram.reset();  // a broken program gives no glyph's Unicode
        } catch (const std::bad_alloc&) {
            compositeProgram.reset();
        }
    });
    return compositeProgram.get();
}

void PDFontData::ReadSimpleEncoding() {
    encoding = std::make_shared<std::array<std::string, 256>>();
    const CosObj enc = CosDictGetKeyString(dict, "Encoding");
    const EncodingTable* base = nullptr;
    CosObj differences;
    if (CosObjGetType(enc) == CosName) {
        base = FindEncodingByName(NameOf(enc));
    } else if (CosObjGetType(enc) == CosDict) {
        base = FindEncodingByName(NameOf(CosDictGetKeyString(enc, "BaseEncoding")));
        differences = CosDictGetKeyString(enc, "Differences");
    }
    const bool symbolic = (metrics.flags & 4) != 0 && (metrics.flags & 0x20) == 0;
    if (!base && !type3) {
        if (program && program->hasBuiltinEncoding && (subtype != "TrueType" || symbolic || CosObjIsNull(enc))) {
            *encoding = program->builtinEncoding;
        } else if (standard && std::string_view(standard->name) == "Symbol") {
            base = &GetStandardEncoding(StandardEncodingKind::Symbol);
        } else if ((standard && std::string_view(standard->name) == "ZapfDingbats") ||
                   (subtype != "TrueType" && IsDingbatsFontName(name))) {
            // Every Dingbats name (URW's D050000L, "Dingbats", renamings) is shown with the
            // Zapf Dingbats face, whose built-in encoding its codes follow.
            base = &GetStandardEncoding(StandardEncodingKind::ZapfDingbats);
        } else if (subtype == "TrueType") {
            base = &GetStandardEncoding(StandardEncodingKind::WinAnsi);
        } else {
            base = &GetStandardEncoding(StandardEncodingKind::Standard);
        }
    }
    if (base) {
        for (std::size_t code = 0; code < 256; ++code) {
            if ((*base)[code]) (*encoding)[code] = (*base)[code];
        }
    }
    if (CosObjGetType(differences) == CosArray) {
        const std::int32_t count = std::min<std::int32_t>(CosArrayLength(differences), kMaxDifferences);
        long code = -1;
        for (std::int32_t i = 0; i < count; ++i) {
            const CosObj item = CosArrayGet(differences, i);
            const CosType type = CosObjGetType(item);
            if (type == CosInteger || type == CosReal) {
                code = CosIntegerValue(item);
            } else if (type == CosName) {
                if (code >= 0 && code < 256) (*encoding)[static_cast<std::size_t>(code)] = NameOf(item);
                if (code >= 0) ++code;
            }
        }
    }
    for (auto& glyph : *encoding) {
        if (glyph == ".notdef") glyph.clear();
    }
}

void PDFontData::ReadSimpleWidths() {
    const CosObj widthsArray = CosDictGetKeyString(dict, "Widths");
    if (CosObjGetType(widthsArray) == CosArray) {
        const double firstChar = CosDictNumber(dict, "FirstChar", 0);
        const long first = firstChar > -1e6 && firstChar < 1e6 ? static_cast<long>(firstChar) : 256;
        const std::int32_t count = std::min<std::int32_t>(CosArrayLength(widthsArray), 256);
        for (std::int32_t i = 0; i < count; ++i) {
            const long code = first + i;
            if (code < 0 || code > 255) continue;
            const CosObj w = CosArrayGet(widthsArray, i);
            if (CosObjGetType(w) != CosInteger && CosObjGetType(w) != CosReal) continue;
            const double value = CosFloatValue(w);
            widths[static_cast<std::size_t>(code)] = std::isfinite(value) ? std::clamp(value, -32768.0, 32767.0) : 0;
            hasWidth[static_cast<std::size_t>(code)] = true;
        }
        for (std::size_t code = 0; code < 256; ++code) {
            if (!hasWidth[code]) widths[code] = missingWidth;
        }
        return;
    }
    if (program && !type3) {
        // No Widths array: the embedded program's own advances stand in.
        try {
            const std::string bytes = CosStreamReadAll(programStream);
            if (auto measured = MeasureFontProgram(std::as_bytes(std::span(bytes.data(), bytes.size())), *encoding)) {
                for (std::size_t code = 0; code < 256; ++code) {
                    hasWidth[code] = (*measured)[code] >= 0;
                    widths[code] = hasWidth[code] ? (*measured)[code] : missingWidth;
                }
                return;
            }
        } catch (const PdflError&) {
            // fall through to the standard metrics or the missing width
        }
    }
    if (standard && !type3) {
        for (std::size_t code = 0; code < 256; ++code) {
            const std::string& glyph = (*encoding)[code];
            const int w = glyph.empty() ? -1 : StandardGlyphWidthOf(*standard, glyph);
            widths[code] = w >= 0 ? w : missingWidth;
            hasWidth[code] = w >= 0;
        }
        return;
    }
    widths.fill(missingWidth);
}

void PDFontData::ReadComposite() {
    const CosObj descendants = CosDictGetKeyString(dict, "DescendantFonts");
    CosObj cidFont;
    if (CosObjGetType(descendants) == CosArray && CosArrayLength(descendants) > 0)
        cidFont = CosArrayGet(descendants, 0);
    if (CosObjGetType(cidFont) != CosDict) ASRaise(kErrBadFont, "composite font without a descendant font");

    const CosObj enc = CosDictGetKeyString(dict, "Encoding");
    if (CosObjGetType(enc) == CosName) {
        encodingCMap = LoadPredefinedCMap(NameOf(enc));
    } else if (CosObjGetType(enc) == CosStream) {
        try {
            encodingCMap = CMap::Parse(CosStreamReadAll(enc), &ResolveCMap);
        } catch (const PdflError&) {
            encodingCMap.reset();
        }
    }
    // An unknown or broken encoding reads two-byte codes as CIDs, the common case.
    if (!encodingCMap) encodingCMap = CMap::Identity(false);

    const CosObj info = DictOrNull(cidFont, "CIDSystemInfo");
    if (CosObjGetType(info) == CosDict) {
        registry = StringOf(CosDictGetKeyString(info, "Registry"));
        ordering = StringOf(CosDictGetKeyString(info, "Ordering"));
    }
    if (registry.empty()) registry = encodingCMap->Registry();
    if (ordering.empty() || ordering == "Identity") {
        if (!encodingCMap->Ordering().empty() && encodingCMap->Ordering() != "Identity")
            ordering = encodingCMap->Ordering();
    }
    if (registry == "Adobe" && !ordering.empty() && ordering != "Identity") cidToUnicode = LoadCidToUnicode(registry, ordering);

    const CosObj descriptor = DictOrNull(cidFont, "FontDescriptor");
    if (CosObjGetType(descriptor) == CosDict) {
        ReadDescriptor(descriptor);
        ReadProgram(descriptor);
    }
    const CosObj cidToGidMap = CosDictGetKeyString(cidFont, "CIDToGIDMap");
    if (CosObjGetType(cidToGidMap) == CosStream) {
        try {
            std::string bytes = CosStreamReadAll(cidToGidMap);
            if (bytes.size() > kMaxCidToGidBytes) bytes.resize(kMaxCidToGidBytes);
            for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
                cidToGid.push_back(static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                                              static_cast<unsigned char>(bytes[i + 1])));
        } catch (const PdflError&) {
            cidToGid.clear();
        }
    }
    ReadCidWidths(cidFont);
    if (encodingCMap->IsVertical()) ReadCidVerticalMetrics(cidFont);
    missingWidth = defaultWidth;
    identityCodes = encodingCMap->IsIdentity();
    BuildCidAdvances();
}

void PDFontData::BuildCidAdvances() {
    defaultAdvance = Advance(defaultWidth);
    bool disjoint = true;
    for (const CidWidth& r : cidWidths) {
        if (r.first < cidWidthsEnd) disjoint = false;
        cidWidthsEnd = std::max(cidWidthsEnd, r.last + 1);
    }
    const std::uint32_t size = std::min(cidWidthsEnd, kMaxCidAdvances);
    if (size == 0) return;
    // Values are told apart by their bits, so each CID gets back exactly its advance.
    std::unordered_map<std::uint64_t, std::uint16_t> slots;
    auto slotOf = [&](double advance) {
        const auto [it, added] =
            slots.emplace(std::bit_cast<std::uint64_t>(advance), static_cast<std::uint16_t>(advanceValues.size()));
        if (added) advanceValues.push_back(advance);
        return it->second;
    };
    slotOf(defaultAdvance);
    cidAdvances.assign(size, 0);
    if (!disjoint) {
        // Overlapping ranges: the range search decides each CID, as it does past the table.
        for (std::uint32_t cid = 0; cid < size; ++cid)
            cidAdvances[cid] = slotOf(Advance(CidRangeValue(cidWidths, cid, defaultWidth)));
    } else {
        // Disjoint ranges: a CID's one range, if any, is the one the search finds.
        for (const CidWidth& r : cidWidths) {
            if (r.first >= size) break;
            const std::uint16_t slot = slotOf(Advance(r.width));
            for (std::uint32_t cid = r.first; cid <= r.last && cid < size; ++cid) cidAdvances[cid] = slot;
        }
    }
    advanceValues.shrink_to_fit();
}

double PDFontData::CompositeAdvance(CharCode code) const {
    std::optional<std::uint32_t> cid;
    if (identityCodes) {
        if (code.length == 2 && code.value <= 0xFFFF) cid = code.value;
    } else {
        cid = encodingCMap->LookupCid(code);
    }
    if (!cid) return defaultAdvance;
    if (*cid < cidAdvances.size()) return advanceValues[cidAdvances[*cid]];
    if (*cid >= cidWidthsEnd) return defaultAdvance;
    return Advance(CidRangeValue(cidWidths, *cid, defaultWidth));
}

void PDFontData::ReadCidWidths(const CosObj& cidFont) {
    defaultWidth = CosDictNumber(cidFont, "DW", 1000);
    const CosObj w = CosDictGetKeyString(cidFont, "W");
    if (CosObjGetType(w) != CosArray) return;
    const std::int32_t n = std::min<std::int32_t>(CosArrayLength(w), kMaxWidthsEntries);
    std::size_t entries = 0;
    for (std::int32_t i = 0; i < n && entries < kMaxWidthsEntries;) {
        double first = 0;
        if (!FiniteNumber(CosArrayGet(w, i), first) || first < 0 || first > kMaxCid) break;
        const CosObj next = CosArrayGet(w, i + 1);
        if (CosObjGetType(next) == CosArray) {
            const std::int32_t count = CosArrayLength(next);
            for (std::int32_t j = 0; j < count && entries < kMaxWidthsEntries; ++j) {
                double width = 0;
                const double cid = first + j;
                if (cid > kMaxCid) break;
                if (!FiniteNumber(CosArrayGet(next, j), width)) continue;
                cidWidths.push_back({static_cast<std::uint32_t>(cid), static_cast<std::uint32_t>(cid), width});
                ++entries;
            }
            i += 2;
        } else {
            double last = 0, width = 0;
            if (!FiniteNumber(next, last) || !FiniteNumber(CosArrayGet(w, i + 2), width)) break;
            last = std::min<double>(last, kMaxCid);
            if (last >= first) {
                cidWidths.push_back({static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last), width});
                ++entries;
            }
            i += 3;
        }
    }
    std::stable_sort(cidWidths.begin(), cidWidths.end(), [](const CidWidth& a, const CidWidth& b) { return a.first < b.first; });
}

void PDFontData::ReadCidVerticalMetrics(const CosObj& cidFont) {
    if (auto dw2 = CosDictNumberArray(cidFont, "DW2", 2); dw2 && dw2->size() == 2) defaultVerticalAdvance = (*dw2)[1];
    const CosObj w2 = CosDictGetKeyString(cidFont, "W2");
    if (CosObjGetType(w2) != CosArray) return;
    const std::int32_t n = std::min<std::int32_t>(CosArrayLength(w2), kMaxWidthsEntries);
    // Entries: c [w1y v1x v1y ...] or cfirst clast w1y v1x v1y.
    for (std::int32_t i = 0; i < n && cidVerticalAdvances.size() < kMaxWidthsEntries;) {
        double first = 0;
        if (!FiniteNumber(CosArrayGet(w2, i), first) || first < 0 || first > kMaxCid) break;
        const CosObj next = CosArrayGet(w2, i + 1);
        if (CosObjGetType(next) == CosArray) {
            const std::int32_t count = CosArrayLength(next) / 3;
            for (std::int32_t j = 0; j < count && first + j <= kMaxCid; ++j) {
                double w1y = 0;
                if (!FiniteNumber(CosArrayGet(next, 3 * j), w1y)) continue;
                const auto cid = static_cast<std::uint32_t>(first + j);
                cidVerticalAdvances.push_back({cid, cid, w1y});
            }
            i += 2;
        } else {
            double last = 0, w1y = 0;
            if (!FiniteNumber(next, last) || !FiniteNumber(CosArrayGet(w2, i + 2), w1y)) break;
            last = std::min<double>(last, kMaxCid);
            if (last >= first)
                cidVerticalAdvances.push_back({static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last), w1y});
            i += 5;
        }
    }
    std::stable_sort(cidVerticalAdvances.begin(), cidVerticalAdvances.end(),
                     [](const CidWidth& a, const CidWidth& b) { return a.first < b.first; });
}

double PDFontData::CodeWidth(CharCode code) const {
    return code.value < 256 ? widths[code.value] : 0;
}

void PDFontData::AppendUnicode(CharCode code, std::u16string& out, const PDFontReading& reading) const {
    if (toUnicode) {
        if (auto text = toUnicode->LookupUnicode(code)) {
            out += *text;
            return;
        }
    }
    if (!multiByte) {
        if (code.value < 256)
            out.append(codeText, codeStart[code.value], codeStart[code.value + 1] - codeStart[code.value]);
        return;
    }
    const auto cid = encodingCMap->LookupCid(code);
    if (!cid) return;
    if (cidToUnicode) {
        if (*cid < cidToUnicode->size() && (*cidToUnicode)[*cid] != 0) AppendUtf16(out, (*cidToUnicode)[*cid]);
        return;
    }
    if (const PDFontProgramInfo* program = reading.CompositeProgram()) {
        const std::uint32_t glyph = *cid < cidToGid.size() ? cidToGid[*cid] : *cid;
        if (auto it = program->glyphToUnicode.find(glyph); it != program->glyphToUnicode.end())
            AppendUtf16(out, it->second);
    }
}

}  // namespace detail

namespace {

using detail::PDFontData;

using detail::PDFontReading;

struct CachedFont {
    CosCacheKey key;
    std::shared_ptr<const PDFontReading> reading;
};
thread_local std::vector<CachedFont> t_fontCache;

// The fonts read from files: every page worker shows the same fonts.
CosShareTable<PDFontData>& SharedFonts() {
    static CosShareTable<PDFontData> fonts;
    return fonts;
}

// The program a read font's dictionary names, as PDFontData::Read found it.
CosObj ProgramStreamOf(const CosObj& fontDict, bool multiByte) {
    CosObj holder = fontDict;
    if (multiByte) {
        const CosObj descendants = CosDictGetKeyString(fontDict, "DescendantFonts");
        if (CosObjGetType(descendants) != CosArray || CosArrayLength(descendants) == 0) return CosObj();
        holder = CosArrayGet(descendants, 0);
        if (CosObjGetType(holder) != CosDict) return CosObj();
    }
    const CosObj descriptor = DictOrNull(holder, "FontDescriptor");
    return CosObjGetType(descriptor) == CosDict ? ProgramStreamIn(descriptor) : CosObj();
}

}  // namespace

void detail::ForgetCachedFonts(std::uint64_t document) noexcept {
    std::erase_if(t_fontCache, [document](const CachedFont& entry) { return entry.key.document == document; });
}

PDFont PDFontFromCosObj(const CosObj& fontDict) {
    const std::optional<CosCacheKey> key = CosCacheKeyOf(fontDict);
    if (key) {
        for (auto it = t_fontCache.begin(); it != t_fontCache.end(); ++it) {
            if (it->key == *key) {
                auto reading = it->reading;
                std::rotate(it, it + 1, t_fontCache.end());  // most recent last
                return PDFontData::Wrap(std::move(reading));
            }
        }
    }
    auto reading = std::make_shared<PDFontReading>();
    const std::optional<CosShareKey> shareKey = CosShareKeyOf(fontDict);
    if (shareKey) reading->data = SharedFonts().Find(*shareKey);
    if (reading->data) {
        reading->dict = fontDict;
        if (reading->data->multiByte && reading->data->embedded)
            reading->programStream = ProgramStreamOf(fontDict, true);
    } else {
        auto data = std::make_shared<PDFontData>();
        try {
            data->Read(fontDict);
        } catch (const PdflError& error) {
            if (error.Code() == kErrBadFont || error.Code() == kErrNoMemory) throw;
            ASRaise(kErrBadFont, std::string("font cannot be read: ") + error.what());
        }
        reading->dict = std::exchange(data->dict, CosObj());
        reading->programStream = std::exchange(data->programStream, CosObj());
        // A reading that warned while reading the font may have read it otherwise.
        if (shareKey && CosShareKeyOf(fontDict)) reading->data = SharedFonts().Keep(*shareKey, std::move(data));
        else reading->data = std::move(data);
    }
    if (key) {
        if (t_fontCache.size() >= kFontCacheSize) t_fontCache.erase(t_fontCache.begin());
        t_fontCache.push_back({*key, reading});
    }
    return PDFontData::Wrap(std::move(reading));
}

CosObj PDFontGetCosObj(const PDFont& font) { return PDFontData::ReadingOf(font).dict; }
std::string PDFontGetName(const PDFont& font) { return PDFontData::Of(font).name; }
std::string PDFontGetSubtype(const PDFont& font) { return PDFontData::Of(font).subtype; }
bool PDFontIsEmbedded(const PDFont& font) { return PDFontData::Of(font).embedded; }
bool PDFontIsMultiByte(const PDFont& font) { return PDFontData::Of(font).multiByte; }

void PDFontGetWidths(const PDFont& font, std::span<std::int16_t, 256> out) {
    const PDFontData& data = PDFontData::Of(font);
    const double scale = data.type3 ? data.matrix[0] * 1000 : 1.0;
    for (std::uint32_t code = 0; code < 256; ++code) {
        double w;
        if (data.multiByte) {
            auto it = std::find_if(data.cidWidths.begin(), data.cidWidths.end(),
                                   [code](const CidWidth& r) { return code >= r.first && code <= r.last; });
            w = it != data.cidWidths.end() ? it->width : data.defaultWidth;
        } else {
            w = data.widths[code] * scale;
        }
        out[code] = static_cast<std::int16_t>(std::lround(std::isfinite(w) ? std::clamp(w, -32768.0, 32767.0) : 0.0));
    }
}

void PDFontGetMetrics(const PDFont& font, PDFontMetrics& metrics) { metrics = PDFontData::Of(font).metrics; }

void PDFontGetFontMatrix(const PDFont& font, ASFixedMatrix& matrix) {
    const PDFontData& data = PDFontData::Of(font);
    if (!data.type3) {
        matrix = kASFixedIdentity;
        return;
    }
    matrix = {ASFloatToFixed(data.matrix[0]), ASFloatToFixed(data.matrix[1]), ASFloatToFixed(data.matrix[2]),
              ASFloatToFixed(data.matrix[3]), ASFloatToFixed(data.matrix[4]), ASFloatToFixed(data.matrix[5])};
}

PDFontEncodingArray PDFontAcquireEncodingArray(const PDFont& font) {
    const PDFontData& data = PDFontData::Of(font);
    if (data.multiByte) return nullptr;
    return data.encoding;
}

CharCode PDFontNextCharCode(const PDFont& font, std::span<const std::uint8_t> bytes) {
    const PDFontData& data = PDFontData::Of(font);
    if (bytes.empty()) return {};
    if (!data.multiByte) return CharCode{bytes[0], 1};
    if (data.identityCodes) {
        // Two-byte codes; a lone last byte is a code of its own.
        if (bytes.size() < 2) return CharCode{bytes[0], 1};
        return CharCode{static_cast<std::uint32_t>(bytes[0]) << 8 | bytes[1], 2};
    }
    return data.encodingCMap->NextCode(bytes, 2);
}

double PDFontGetCharAdvance(const PDFont& font, CharCode code) {
    const PDFontData& data = PDFontData::Of(font);
    return data.multiByte ? data.CompositeAdvance(code) : data.Advance(data.CodeWidth(code));
}

const std::array<double, 256>* PDFontSimpleAdvances(const PDFont& font) {
    const PDFontData& data = PDFontData::Of(font);
    return data.multiByte ? nullptr : &data.advances;
}

namespace detail {

std::optional<IdentityAdvances> PDFontIdentityAdvances(const PDFont& font) {
    const PDFontData& data = PDFontData::Of(font);
    if (!data.multiByte || !data.identityCodes) return std::nullopt;
    return IdentityAdvances{data.cidAdvances, data.advanceValues};
}

}  // namespace detail

bool PDFontIsVertical(const PDFont& font) {
    const PDFontData& data = PDFontData::Of(font);
    return data.multiByte && data.encodingCMap->IsVertical();
}

double PDFontGetCharVerticalAdvance(const PDFont& font, CharCode code) {
    const PDFontData& data = PDFontData::Of(font);
    if (!PDFontIsVertical(font)) return 0;
    const auto cid = data.encodingCMap->LookupCid(code);
    const double w1y = cid ? CidRangeValue(data.cidVerticalAdvances, *cid, data.defaultVerticalAdvance)
                           : data.defaultVerticalAdvance;
    return w1y / 1000.0;
}

std::uint32_t PDFontGetCID(const PDFont& font, CharCode code) {
    const PDFontData& data = PDFontData::Of(font);
    if (!data.multiByte) return code.value;
    return data.encodingCMap->LookupCid(code).value_or(0);
}

std::u16string PDFontXlateToUnicode(const PDFont& font, std::span<const std::uint8_t> codes) {
    const PDFontData& data = PDFontData::Of(font);
    std::u16string out;
    std::size_t steps = 0;
    while (!codes.empty() && steps++ < kMaxXlateCodes) {
        const CharCode code = PDFontNextCharCode(font, codes);
        if (code.length == 0) break;
        data.AppendUnicode(code, out, PDFontData::ReadingOf(font));
        codes = codes.subspan(std::min<std::size_t>(code.length, codes.size()));
    }
    return out;
}

std::size_t PDFontXlateToUCS(const PDFont& font, std::span<const std::uint8_t> codes, std::span<std::uint8_t> out) {
    const std::u16string text = PDFontXlateToUnicode(font, codes);
    for (std::size_t i = 0; i < text.size() && 2 * i + 1 < out.size(); ++i) {
        out[2 * i] = static_cast<std::uint8_t>(text[i] >> 8);
        out[2 * i + 1] = static_cast<std::uint8_t>(text[i] & 0xFF);
    }
    return text.size() * 2;
}

}  // namespace pdfl
