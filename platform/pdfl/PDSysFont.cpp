/*
 * Builds a process-wide catalogue of installed fonts from fontconfig and hands out its entries as
 * PDSysFont handles. The first enumeration makes SystemFonts run ReadSystemFonts, which turns
 * fontconfig patterns into attribute records, drops the unusable ones and sorts the rest. After
 * that the list is not changed, so threads can read it without a lock. Each handle shares
 * ownership of its record, and the attribute and platform data calls read straight from it without
 * going back to fontconfig.
 */
#include "platform/pdfl/PDSysFont.h"

#include "platform/pdfl/PdflError.h"

#include "platform/fontprogram/InstalledFontConfig.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace pdfl {

namespace detail {

// The record behind a PDSysFont. As a friend of that class it is the one place that sets or reads
// the handle's pointer: Wrap fills it, and Of raises kErrBadParameter for a default-constructed
// handle. platform stays null for Type 1 fonts.
struct PDSysFontData {
    PDSysFontAttrs attrs;
    std::shared_ptr<const PDSysFontPlatformData> platform;

    static PDSysFont Wrap(std::shared_ptr<const PDSysFontData> data) {
        PDSysFont font;
        font.m_data = std::move(data);
        return font;
    }
    static const PDSysFontData& Of(const PDSysFont& font) {
        if (!font.m_data) ASRaise(kErrBadParameter, "empty system font");
        return *font.m_data;
    }
};

}  // namespace detail

namespace {

using detail::PDSysFontData;

// Takes the first value when a pattern lists several, such as family names in different languages.
// The string belongs to the pattern, so it is copied; a missing one gives an empty string.
std::string StringOf(FcPattern* pattern, const char* object) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || !value) return {};
    return reinterpret_cast<const char*>(value);
}

int IntOf(FcPattern* pattern, const char* object, int fallback) {
    int value = 0;
    return FcPatternGetInteger(pattern, object, 0, &value) == FcResultMatch ? value : fallback;
}

// Picks the nearest fontconfig width step and returns its position from 1 to 9. A width of 80 is 5
// away from condensed (75) and 7 from semi-condensed (87), so it gives 3. On a tie the narrower
// class wins, because only a smaller distance replaces the best.
std::int32_t WidthClass(int fcWidth) {
    constexpr int kSteps[] = {FC_WIDTH_ULTRACONDENSED, FC_WIDTH_EXTRACONDENSED, FC_WIDTH_CONDENSED,
                              FC_WIDTH_SEMICONDENSED, FC_WIDTH_NORMAL, FC_WIDTH_SEMIEXPANDED,
                              FC_WIDTH_EXPANDED, FC_WIDTH_EXTRAEXPANDED, FC_WIDTH_ULTRAEXPANDED};
    std::int32_t best = 5;
    int bestDistance = 1 << 30;
    for (int i = 0; i < 9; ++i) {
        const int d = std::abs(kSteps[i] - fcWidth);
        if (d < bestDistance) {
            bestDistance = d;
            best = i + 1;
        }
    }
    return best;
}

std::u16string Utf8ToUtf16(const std::string& text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A byte that cannot start a sequence keeps this replacement character and is skipped
        // alone.
        char32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (c < 0x80) cp = c;
        else if ((c >> 5) == 6) { cp = c & 0x1F; len = 2; }
        else if ((c >> 4) == 14) { cp = c & 0x0F; len = 3; }
        else if ((c >> 3) == 30) { cp = c & 0x07; len = 4; }
        // A sequence cut off by the end of the text ends the conversion; what was converted before
        // it is kept.
        if (i + len > text.size()) break;
        for (std::size_t j = 1; j < len; ++j) cp = (cp << 6) | (static_cast<unsigned char>(text[i + j]) & 0x3F);
        if (cp < 0x10000) out.push_back(static_cast<char16_t>(cp));
        else if (cp <= 0x10FFFF) {
            // Code points above 0xFFFF need a surrogate pair: U+1F600 leaves 0xF600, which splits
            // into 0xD83D and 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        }
        i += len;
    }
    return out;
}

std::vector<std::shared_ptr<const PDSysFontData>> ReadSystemFonts(FcConfig* config) {
    std::vector<std::shared_ptr<const PDSysFontData>> fonts;
    const fontprogram::FontSetHandle set =
        fontprogram::ListScalableFonts(config, {FC_FILE, FC_INDEX, FC_FAMILY, FC_STYLE, FC_FULLNAME, FC_POSTSCRIPT_NAME,
                                                FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_SPACING, FC_FONTFORMAT});
    if (!set) return fonts;
    for (int i = 0; i < set->nfont; ++i) {
        FcPattern* p = set->fonts[i];
        auto data = std::make_shared<PDSysFontData>();
        PDSysFontAttrs& a = data->attrs;
        a.postScriptName = StringOf(p, FC_POSTSCRIPT_NAME);
        a.familyName = StringOf(p, FC_FAMILY);
        a.styleName = StringOf(p, FC_STYLE);
        a.fullName = StringOf(p, FC_FULLNAME);
        a.filePath = StringOf(p, FC_FILE);
        // A font needs a name to be identified by, a family to be sorted by and a file to be read
        // from.
        if (a.postScriptName.empty() || a.familyName.empty() || a.filePath.empty()) continue;
        a.name = ASAtomFromString(a.postScriptName);
        a.faceIndex = IntOf(p, FC_INDEX, 0) & 0xFFFF;  // the upper bits name variable instances
        // For example, index 0x10002 is instance 1 of face 2 and is dropped, while index 2 is kept
        // as face 2.
        if (IntOf(p, FC_INDEX, 0) >> 16) continue;    // named instances repeat their base face
        // fontconfig has its own weight scale, on which regular is 80; the conversion turns that
        // into 400.
        a.weight = std::clamp(static_cast<std::int32_t>(FcWeightToOpenType(IntOf(p, FC_WEIGHT, FC_WEIGHT_REGULAR))), 100, 1000);
        a.widthClass = WidthClass(IntOf(p, FC_WIDTH, FC_WIDTH_NORMAL));
        a.italic = IntOf(p, FC_SLANT, FC_SLANT_ROMAN) != FC_SLANT_ROMAN;
        // Dual-width fonts rank below FC_MONO and so do not count as fixed pitch.
        a.fixedPitch = IntOf(p, FC_SPACING, FC_PROPORTIONAL) >= FC_MONO;
        const std::string format = StringOf(p, FC_FONTFORMAT);
        if (format == "CFF") a.fontType = kPDSysFontCFF;
        else if (format == "Type 1") a.fontType = kPDSysFontType1;
        else if (format == "TrueType") a.fontType = kPDSysFontTrueType;
        else continue;  // bitmap and other formats cannot stand in for PDF fonts
        a.fileRequirement = a.fontType == kPDSysFontType1 ? 1 : 0;
        a.flags = kPDSysFontEmbeddable | kPDSysFontSubsettable;
        if (a.fileRequirement == 0) {
            auto platform = std::make_shared<PDSysFontPlatformData>();
            platform->faceName = Utf8ToUtf16(a.familyName);
            platform->weight = a.weight;
            platform->italic = a.italic;
            platform->fixedPitch = a.fixedPitch;
            data->platform = std::move(platform);
        }
        fonts.push_back(std::move(data));
    }
    // Orders by family, then PostScript name, then path, comparing bytes, so upper case sorts
    // before lower case. Full ties keep fontconfig's order.
    std::stable_sort(fonts.begin(), fonts.end(), [](const auto& x, const auto& y) {
        if (x->attrs.familyName != y->attrs.familyName) return x->attrs.familyName < y->attrs.familyName;
        if (x->attrs.postScriptName != y->attrs.postScriptName) return x->attrs.postScriptName < y->attrs.postScriptName;
        return x->attrs.filePath < y->attrs.filePath;
    });
    return fonts;
}

const std::vector<std::shared_ptr<const PDSysFontData>>& SystemFonts() {
    static std::once_flag once;
    static std::vector<std::shared_ptr<const PDSysFontData>> fonts;
    // The configuration the installed-font catalogue was listed from, when it was: the
    // same fonts, without loading it again. Without one there are no system fonts.
    std::call_once(once, [] {
        if (const fontprogram::FontConfigHandle config = fontprogram::TakeInstalledFontConfig())
            fonts = ReadSystemFonts(config.get());
    });
    return fonts;
}

}  // namespace

bool PDEnumSysFonts(const std::function<bool(const PDSysFont&)>& proc) {
    // proc may keep the handle after the enumeration, since it shares ownership of the record.
    for (const auto& data : SystemFonts()) {
        if (!proc(PDSysFontData::Wrap(data))) return false;
    }
    return true;
}

// An empty font raises before the assignment, so attrs is then left unchanged.
void PDSysFontGetAttrs(const PDSysFont& font, PDSysFontAttrs& attrs) { attrs = PDSysFontData::Of(font).attrs; }

std::shared_ptr<const PDSysFontPlatformData> PDSysFontAcquirePlatformData(const PDSysFont& font) {
    return PDSysFontData::Of(font).platform;
}

}  // namespace pdfl
