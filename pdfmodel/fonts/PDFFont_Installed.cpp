// PDFFont: metrics, style decisions and the installed faces the writers name.

#include "pdfmodel/fonts/PDFFont.h"

#include "pdfmodel/fonts/FontNames.h"
#include "pdfmodel/fonts/FontStatistics.h"
#include "pdfmodel/fonts/FontSubstitution.h"
#include "pdfmodel/fonts/GlyphDatabaseKnownFonts.h"
#include "pdfmodel/fonts/PDFFontFileCollection.h"

#include "platform/pdfl/PdflError.h"

#include <algorithm>
#include <map>
#include <span>

namespace {

// A substitution chain longer than this loops (the table has no loop, but names may).
constexpr int kMaxSubstitutionSteps = 16;

// Drops U+0020 and nothing else, so "Courier New" becomes "CourierNew", the blank-free spelling
// that MatchInstalledFont compares against and that its fallback names use.
std::string WithoutBlanks(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != ' ') out.push_back(c);
    return out;
}

// The advance most of a font's codes share, when at least three quarters of the codes with
// a width have it (a typewriter font: every glyph one cell wide); 0 otherwise.
int CommonAdvance(std::span<const int16_t> widths) {
    std::map<int, int> counts;
    int total = 0;
    for (const int16_t width : widths)
        if (width > 0) {
            ++counts[width];
            ++total;
        }
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    // With 100 codes that have a width, 75 at 600 pass (300 >= 300) and give 600, while 74 give 0.
    // When no code has a width the map is empty, and the end() test must come first so that
    // nothing is dereferenced.
    return most != counts.end() && most->second * 4 >= total * 3 ? most->first : 0;
}

}  // namespace

// A zero or empty value in the table entry means "not stated" and leaves the member alone; a
// stated weight replaces the present one. The family name changes only if it begins with "MSTT" or
// "TT".
void PDFFont::ApplyKnownFont() {
    const KNOWN_FONT* known = GetKnownFont(m_knownFontIndex);
    if (!known) return;
    if (known->weight != 0) m_weight = known->weight;
    if (known->italicAngle != 0) m_italicByName = true;
    if (known->panose[0] != 0) m_panose = known->panose;
    if ((m_familyName.starts_with("MSTT") || m_familyName.starts_with("TT")) && known->familyName &&
        *known->familyName)
        m_familyName = known->familyName;
}

void PDFFont::ReadMetrics(const pdfl::PDFont& font) {
    pdfl::PDFontMetrics metrics;
    pdfl::PDFontGetMetrics(font, metrics);
    // The metrics are 16.16 fixed point. The shift rounds down and the division below rounds
    // toward zero, so -217.5 becomes -218 as a descent but -217 as a box bottom.
    m_ascent = metrics.ascent >> 16;
    m_descent = metrics.descent >> 16;
    m_bboxTop = metrics.fontBBox.top / 65536;
    m_bboxBottom = metrics.fontBBox.bottom / 65536;
    // Fills just the bytes still zero, so PANOSE values set earlier win over the descriptor's
    // Style. Bytes 0 and 3 are the ones ClassifiedMonospaced tests.
    for (int i = 0; i < 4; ++i)
        if (m_panose[i] == 0) m_panose[i] = metrics.style[i];
    const uint32_t flags = metrics.flags;
    m_descriptorFixedPitch = flags & 0x1;
    m_descriptorSerif = flags & 0x2;
    // The descriptor has no sans-serif bit, so this is simply the absence of the serif bit and is
    // weak evidence.
    m_descriptorSansSerif = !m_descriptorSerif;
    m_descriptorSymbolic = flags & 0x4;
    m_descriptorScript = flags & 0x8;
    m_descriptorNonSymbolic = flags & 0x20;
    m_descriptorItalic = flags & 0x40;
    m_descriptorAllCap = flags & 0x10000;
    m_descriptorSmallCap = flags & 0x20000;
    m_descriptorForceBold = flags & 0x40000;
    m_capHeightDescriptor = metrics.capHeight >> 16;
    m_xHeightDescriptor = metrics.xHeight >> 16;
}

// The first matching branch wins: script (4), then monospaced (3), serif (1) and sans serif (2);
// symbol (6) overrides them at the end. MatchInstalledFonts picks its fallback family from this
// class and may overwrite m_familyName, so the class has to be settled before it runs.
void PDFFont::ComputeFamilyClass() {
    if (m_scriptByName || m_descriptorScript) m_familyClass = 4;
    else if (IsFixedPitch() || ClassifiedMonospaced()) m_familyClass = 3;
    else if (m_serifByName || (!m_sansSerifByName && m_descriptorSerif)) m_familyClass = 1;
    else m_familyClass = 2;
    if (m_encodingKind == kEncodingSymbol || m_familyName == "Symbol") m_familyClass = 6;
}

// Takes a font as all capitals when its lowercase letters stand as tall as its capitals. On the
// early return m_allCaps keeps its earlier value.
void PDFFont::ComputeAllCaps() {
    if (!m_embedded || StartsWithNoCase(m_familyName, "Wingdings")) return;
    if (m_fontProgram && m_fontProgram->GetCapHeight() != 0) {
        m_allCaps = m_fontProgram->GetXHeight() == m_fontProgram->GetCapHeight();
    } else {
        // The descriptor is used when the program gives no cap height. Two missing heights would
        // compare equal as 0, hence the first test. Cap and x-height of 700 count under an ascent
        // of 750, but not under 650.
        m_allCaps = m_capHeightDescriptor != 0 && m_capHeightDescriptor <= m_ascent &&
                    m_capHeightDescriptor == m_xHeightDescriptor;
    }
}

void PDFFont::SettleWeight() {
    const int programWidth = m_fontProgram ? m_fontProgram->GetWidthClass() : 0;
    const int programWeight = m_fontProgram ? m_fontProgram->GetWeight() : 0;
    if (m_widthClass == 0) m_widthClass = programWidth != 0 ? programWidth : 5;
    // A weight from 1 to 400 is kept whatever the program says. So 400 stays 400 beside a program
    // weight of 700, while 0 becomes 700, and 600 rises to 800 if the program says 800.
    if ((m_weight == 0 || m_weight > 400) && programWeight > m_weight) m_weight = programWeight;
    if ((m_boldByName || m_descriptorForceBold) && m_weight <= 500) m_weight = 700;
    // Has to come last: the steps above read 0 as "unknown", which a default of 400 set earlier
    // would hide.
    if (m_weight == 0) m_weight = 400;
}

// Fills four slots: 0 the font's own style, 1 bold, 2 italic, 3 bold italic. Slot 0 goes first
// because the others search under the family it found.
void PDFFont::MatchInstalledFonts() {
    // Read before slot 0 is filled, since IsItalic also consults the face matched there.
    const bool italic = IsItalic();
    const int boldWeight = m_weight <= 500 ? 700 : m_weight;
    MatchInstalledFont(0, m_weight, italic);
    if (!m_installedFonts[0]) {
        // Nothing matched under the font's own name, so the family is replaced for good by one
        // chosen from the class. Script fonts (4) end up with Arial, like sans-serif ones.
        m_familyName = (m_familyClass == 1 || m_familyClass == 6) ? "TimesNewRoman"
                     : m_familyClass == 3                         ? "CourierNew"
                                                                  : "Arial";
        MatchInstalledFont(0, m_weight, italic);
    }
    MatchInstalledFont(1, boldWeight, false);
    MatchInstalledFont(2, m_weight, true);
    MatchInstalledFont(3, boldWeight, true);
    if (m_fontFileCollection)
        for (int variant = 0; variant < 4; ++variant)
            if (m_installedFonts[variant])
                m_installedFiles[variant] = m_fontFileCollection->GetFontFileFromDisk(
                    m_installedFonts[variant]->path, m_installedFonts[variant]->faceIndex);
}

// Tries the name, then its substitutes in turn, until a face matches. A slot already filled is
// kept, and variants 1 to 3 stay empty when slot 0 is.
void PDFFont::MatchInstalledFont(int variant, int weight, bool italic) {
    if (m_installedFonts[variant] || !m_services.installedFonts) return;
    if (variant > 0 && !m_installedFonts[0]) return;
    std::string name = WithoutBlanks(variant == 0 ? m_familyName : m_installedFonts[0]->familyName);
    MatchFontOptions options;
    options.skipPrefixPasses = variant > 0;
    for (int step = 0; step < kMaxSubstitutionSteps && !name.empty(); ++step) {
        // Narrow is tested before heavy: width class 3 with weight 900 looks for ArialNarrow, not
        // ArialBlack.
        if (name == "Arial") {
            if (m_widthClass == 3) name = "ArialNarrow";
            else if (m_weight >= 800) name = "ArialBlack";
        }
        // "Arial1" is looked up as "Arial", while "ArialMT" is left as it is. As this follows the
        // test above, such a name does not turn into ArialNarrow or ArialBlack in the same step.
        if (name.size() > 5 && name.starts_with("Arial") &&
            std::all_of(name.begin() + 5, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            name = "Arial";
        if (!name.starts_with("Arial") && EqualsNoCase(name, "Symbol")) name = "TimesNewRoman";
        if (auto face = m_services.installedFonts->MatchFont(name, weight, m_widthClass, italic, options)) {
            // The name must be copied before the move on the next line empties face. From here on
            // m_familyName is the installed family, not the one the PDF gave.
            if (variant == 0) m_familyName = face->familyName;
            m_installedFonts[variant] = std::move(face);
            Count(kStatFontInstalledMatched);
            return;
        }
        const char* next = GetSubstituteFontName(name);
        if (!next) return;
        name = next;
    }
}

bool PDFFont::RemapsSymbolFont() const {
    if (!m_installedFonts[0] || !m_installedFiles[0]) return false;
    const std::string& face = m_installedFonts[0]->familyName;
    return StartsWithNoCase(face, "Wingdings") || StartsWithNoCase(face, "Webdings");
}

void PDFFont::RemapSymbolFont(const pdfl::CosObj& fontDict) {
    if (!RemapsSymbolFont()) return;
    m_encodingName.clear();
    // Builds the encoding from the installed symbol face. If that leaves every code without a
    // Unicode value, it is built again without the file.
    SetupEncoding(fontDict, m_installedFiles[0]);
    if (m_unicodeTable.AllOf([](int v) { return v < 0; }))
        SetupEncoding(fontDict, nullptr);
}

void PDFFont::ComputeSpaceWidth() {
    if (m_fontProgram) m_spaceWidth = m_fontProgram->GetSpaceWidth();
    else if (!m_embedded && m_installedFiles[0]) m_spaceWidth = m_installedFiles[0]->GetSpaceWidth();
    else {
        // Without a program or a usable installed file, the blank is the one code mapped to
        // U+0020. Two such codes are ambiguous and give -1, as does a width below 1. Testing count
        // first also keeps found = -1 from being used as an index.
        int found = -1, count = 0;
        for (int code = 0; code < 256 && code < static_cast<int>(m_unicodeTable.Size()); ++code)
            if (m_unicodeTable[code] == 32) {
                found = code;
                ++count;
            }
        m_spaceWidth = (count == 1 && m_widths[found] >= 1) ? m_widths[found] : -1;
    }
    // A typewriter font without a blank of its own (TeX's typewriter fonts hold a visible
    // space at 32) sets its word spaces one cell wide; the stand-in's blank can be wider.
    m_cellBlankWidth = m_spaceWidth < 0 && m_embedded && m_fontType != 3 && IsFixedPitch() ? CommonAdvance(m_widths) : 0;
    // Must follow the m_cellBlankWidth step, which needs the negative width to tell that the font
    // has no blank of its own.
    if (m_spaceWidth < 0 && m_installedFiles[0]) m_spaceWidth = m_installedFiles[0]->GetSpaceWidth();
    if (m_installedFiles[0]) m_installedSpaceWidth = std::max(0, m_installedFiles[0]->GetSpaceWidth());
}

bool PDFFont::IsItalic() const {
    if (m_installedFonts[0] && m_installedFonts[0]->italicByStyle) return true;
    return (m_fontProgram && m_fontProgram->IsItalic()) || m_italicByName || m_descriptorItalic;
}

bool PDFFont::IsBold() const {
    if (m_installedFonts[0]) return m_installedFonts[0]->boldByStyle;
    return m_boldByName || m_descriptorForceBold || m_weight >= 600;
}

// Refuses only when slot 1 holds a face that is not bold by style; an empty slot 1 allows bold.
bool PDFFont::AllowsBold() const {
    if (m_installedFonts[1] && !m_installedFonts[1]->boldByStyle) {
        Count(kStatFontBoldRefused);
        return false;
    }
    return true;
}

// A subset may lose every fixed-pitch flag (XeTeX's FreeMono: descriptor flags serif and
// symbolic, no 'post' table) yet keep its PANOSE class, in the descriptor's Style or the
// program's OS/2 table. Only the stand-in face follows it: the layout keeps reading such
// a font as proportional, as URLs set in it sit inside running prose.
bool PDFFont::ClassifiedMonospaced() const {
    if (PanoseSaysMonospaced(m_panose[0], m_panose[3])) return true;
    std::array<uint8_t, 10> programPanose{};
    return m_fontProgram && m_fontProgram->GetPanose(programPanose) &&
           PanoseSaysMonospaced(programPanose[0], programPanose[3]);
}

bool PDFFont::IsFixedPitch() const {
    return m_fixedPitchByName || m_descriptorFixedPitch || (m_fontProgram && m_fontProgram->IsFixedPitch());
}

std::array<uint8_t, 10> PDFFont::GetPanose() const {
    std::array<uint8_t, 10> panose = m_panose;
    if (m_installedFonts[0]) {
        panose = m_installedFonts[0]->panose;
    } else if (m_fontProgram) {
        std::array<uint8_t, 10> programPanose{};
        if (m_fontProgram->GetPanose(programPanose)) panose = programPanose;
    }
    // In PANOSE, 9 in the fourth byte means monospaced. It is filled in only where the chosen
    // source left 0.
    if (panose[3] == 0 && IsFixedPitch()) panose[3] = 9;
    return panose;
}

bool PDFFont::GetFontSignature(FontSignatureBits& out) const {
    out = {};
    if (!m_installedFonts[0]) return false;
    out = m_installedFonts[0]->signature;
    return true;
}

int PDFFont::GetSubscriptScale() const {
    const int size = m_installedFiles[0] ? m_installedFiles[0]->GetSubscriptSize() : 0;
    return size > 0 ? size : 700;
}

int PDFFont::GetSuperscriptScale() const {
    const int size = m_installedFiles[0] ? m_installedFiles[0]->GetSuperscriptSize() : 0;
    return size > 0 ? size : 700;
}

bool PDFFont::GetInstalledMetrics(double* ascent, double* descent, double* lineGap) const {
    const auto& face = m_installedFonts[0];
    // On false the outputs are left untouched. Otherwise they are fractions of the em: a winAscent
    // of 1854 at 2048 units gives about 0.905.
    if (!face || face->winAscent == 0 || face->winDescent == 0 || face->unitsPerEm <= 0) return false;
    *ascent = static_cast<double>(face->winAscent) / face->unitsPerEm;
    *descent = static_cast<double>(face->winDescent) / face->unitsPerEm;
    *lineGap = static_cast<double>(face->lineGap) / face->unitsPerEm;
    return true;
}

namespace {

// The installed file MeasureText measures with: the bold or italic variant when the run
// asks for a style the font itself lacks. The font's own style is asked only for a style
// the run asks for: most runs ask for none, and they are measured by the million.
int InstalledVariant(bool bold, bool italic, const PDFFont& font, const std::array<const PDFFontFile*, 4>& files) {
    const bool addsItalic = italic && !font.IsItalic();
    if (bold && !font.IsBold()) {
        // If the bold italic file is missing, the run falls back to slot 0, not to the bold or the
        // italic file alone.
        if (addsItalic) return files[3] ? 3 : 0;
        return files[1] ? 1 : 0;
    }
    if (addsItalic && files[2]) return 2;
    return 0;
}

}  // namespace

bool PDFFont::InstalledFaceHasGlyphs(std::u16string_view text, bool bold, bool italic) const {
    const PDFFontFile* file = m_installedFiles[InstalledVariant(bold, italic, *this, m_installedFiles)];
    // Without a file there is nothing to check against, so the answer is true; MeasureText returns
    // -1 in the same case.
    if (!file) return true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        int64_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. An
            // unpaired surrogate is looked up under its own value.
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (file->GetCharWidth(code, true, nullptr) < 0) return false;
    }
    return true;
}

// Sums the advances without kerning. It returns -1 when there is no file or an advance is
// negative, and *complete is then not written; empty text gives 0 and complete.
double PDFFont::MeasureText(std::u16string_view text, bool bold, bool italic, bool* complete) const {
    const PDFFontFile* file = m_installedFiles[InstalledVariant(bold, italic, *this, m_installedFiles)];
    if (!file) return -1;
    double width = 0;
    bool all = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        int64_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        bool found = true;
        // Passing complete also selects the lookup that reports whether the character was found. A
        // character not found still adds its advance and merely clears the flag.
        const double advance = complete != nullptr ? file->GetCharWidthFound(code, &found) : file->GetCharWidth(code, false, nullptr);
        if (advance < 0) return -1;
        all = all && found;
        width += advance;
    }
    if (complete != nullptr) *complete = all;
    return width;
}
