/*
 * Reads the names, metrics and style of font faces into a list and picks the face that best fits a
 * requested name, weight, width and slant. Building has a fixed order: ReadFontFile appends faces
 * to m_fonts, the offered face names go into m_names, and KeepKnownFamilies then drops faces whose
 * family is not among those names. MatchFont only reads the finished list, so it finds nothing
 * until faces have been read. A font program error is caught here and simply leaves fewer records.
 */
#include "helper/HelperFontCatalogue.h"

#include "helper/HelperFontFile.h"
#include "pdfmodel/fonts/FontNames.h"
#include "platform/fontprogram/FontFace.h"
#include "platform/fontprogram/FontLibrary.h"
#include "platform/fontprogram/FontProgramError.h"
#include "platform/fontprogram/InstalledFontList.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>

namespace helper {

namespace {

std::string WithoutBlanks(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c != ' ') out += c;
    }
    return out;
}

// Compares the last four characters without regard to case, so "VGA.FON" counts too.
bool IsFonFile(const std::string& name)
{
    if (name.size() < 4) return false;
    return ToLowerAscii(name.substr(name.size() - 4)) == ".fon";
}

} // namespace

// Values that the text does not name keep what the caller passed in, and the flags are only ever
// switched on. With weight 400 and italic true, a text that yields just weight 700 gives 700 and
// leaves italic true.
void MatchStyleKeyword(std::string style, int32_t& weight, int32_t& widthClass, bool& italic, bool& script,
                       bool& smallCaps)
{
    FontNameStyle found;
    StripStyleKeywords(style, found);
    if (found.weight > 0) weight = found.weight;
    if (found.widthClass != 0) widthClass = found.widthClass;
    italic = italic || found.italic;
    script = script || found.script;
    smallCaps = smallCaps || found.smallCaps;
}

void CFontEnumerator::ParseStyleFromName(std::string_view postScriptName, int32_t& weight, int32_t& widthClass, bool& italic)
{
    std::string name(postScriptName);
    ::NormalizeFontName(name, true);
    if (const auto comma = name.rfind(','); comma != std::string::npos) name[comma] = '-';
    // The style is whatever follows the last separator. If normalising leaves "Some_Face-Bold",
    // the search stops at the hyphen and "Bold" is passed on; without a separator the outputs stay
    // untouched.
    const auto separator = name.find_last_of(",-._");
    if (separator == std::string::npos) return;
    bool script = false, smallCaps = false;
    MatchStyleKeyword(name.substr(separator + 1), weight, widthClass, italic, script, smallCaps);
}

void CFontEnumerator::Clear()
{
    m_names.clear();
    m_fonts.clear();
}

void CFontEnumerator::EnumerateFonts()
{
    // A non-empty m_fonts is the sign of a built catalogue, so a build that kept no face is tried
    // again on the next call.
    if (!m_fonts.empty()) return;
    std::vector<std::filesystem::path> files;
    std::vector<std::string> families;
    try {
        const auto installed = fontprogram::ListInstalledFonts();
        for (const auto& file : installed.files) files.push_back(file.path);
        families = installed.families;
    } catch (const fontprogram::FontProgramError&) {
        // No font list: the catalogue stays empty and every lookup fails.
    }
    EnumerateFonts(files, families);
}

void CFontEnumerator::EnumerateFonts(const std::vector<std::filesystem::path>& files, const std::vector<std::string>& faceNames)
{
    if (!m_fonts.empty()) return;
    // m_names may still hold entries from a build that ended without faces; they must not mix with
    // the new set.
    Clear();
    try {
        fontprogram::FontLibrary library;
        for (const auto& file : files) {
            if (!IsFonFile(file.filename().string())) ReadFontFile(library, file.string());
        }
    } catch (const fontprogram::FontProgramError&) {
        // FreeType cannot start: no file records.
    }
    for (const std::string& face : faceNames) {
        // Cut before the duplicate test, so names that agree in their first 31 bytes share one
        // entry.
        const std::string name = face.substr(0, 31);
        if (std::none_of(m_names.begin(), m_names.end(), [&](const FONTNAME& known) { return known.name == name; })) {
            m_names.push_back({name, WithoutBlanks(name)});
        }
    }
    KeepKnownFamilies();
}

void CFontEnumerator::KeepKnownFamilies()
{
    // Runs backwards because erasing shifts only the later records, which have already been
    // checked.
    for (std::size_t i = m_fonts.size(); i-- > 0;) {
        WINDOWS_FONT& font = m_fonts[i];
        auto known = std::find_if(m_names.begin(), m_names.end(),
                                  [&](const FONTNAME& name) { return name.name == font.familyName; });
        if (known == m_names.end() && !font.typographicFamily.empty()) {
            known = std::find_if(m_names.begin(), m_names.end(),
                                 [&](const FONTNAME& name) { return name.name == font.typographicFamily; });
        }
        if (font.familyName.empty() || known == m_names.end()) {
            m_fonts.erase(m_fonts.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (font.familyNameNoBlanks.empty()) {
            // When just the typographic family is listed, known holds that other name, so the
            // blanks are taken out of the face's own family: "DejaVu Sans Condensed" becomes
            // "DejaVuSansCondensed", not "DejaVuSans".
            font.familyNameNoBlanks = known->name == font.familyName ? known->nameNoBlanks : WithoutBlanks(font.familyName);
        }
    }
}

bool CFontEnumerator::ReadFontFile(fontprogram::FontLibrary& library, const std::string& path)
{
    // The real count is known only once face 0 is open. If that fails, the count stays 1 and the
    // file is done; a later face that fails is skipped alone.
    long faces = 1;
    for (long index = 0; index < faces; ++index) {
        try {
            const auto face = fontprogram::FontFace::OpenFile(library, path, index);
            if (index == 0) faces = std::clamp<long>(face.FaceCount(), 1, 256);
            if (!face.IsScalable()) continue;
            WINDOWS_FONT font;
            font.postScriptName = face.PostScriptName();
            font.path = path;
            font.faceIndex = static_cast<int32_t>(index);
            font.ascender = face.Ascender();
            font.descender = face.Descender();
            font.unitsPerEm = face.UnitsPerEm();
            font.glyphCount = face.GlyphCount();
            // Zero means not yet known, overriding the record's default of 5, which is put back at
            // the end if neither the OS/2 table nor the PostScript name gives a width.
            font.widthClass = 0;
            int32_t italicAngle = 0;
            if (const auto info = face.GetPsFontInfo()) {
                italicAngle = info->italicAngle;
                if (const int32_t weight = WeightFromName(info->weight)) font.weight = weight;
            }
            if (face.IsSfnt()) {
                font.familyName = ReadSfntFamilyName(face).value_or("");
                font.fullName = ReadSfntFullName(face).value_or("");
                const std::string style = ReadSfntStyleName(face).value_or("");
                if (EqualsNoCase(style, "Bold")) {
                    font.boldByStyleName = true;
                    font.italicByStyleName = false;
                } else if (EqualsNoCase(style, "Bold Italic")) {
                    font.boldByStyleName = font.italicByStyleName = true;
                } else if (EqualsNoCase(style, "Italic")) {
                    font.italicByStyleName = true;
                    font.boldByStyleName = false;
                } else if (EqualsNoCase(style, "Regular")) {
                    font.boldByStyleName = font.italicByStyleName = false;
                }
                if (const auto os2 = face.GetOs2()) {
                    font.winAscent = os2->winAscent;
                    // The table gives the descent as a positive distance below the baseline, while
                    // the record keeps it negative.
                    font.winDescent = -static_cast<int32_t>(os2->winDescent);
                    font.panose = os2->panose;
                    if (os2->weightClass != 0) font.weight = os2->weightClass;
                    font.widthClass = os2->widthClass;
                    font.unicodeRange = os2->unicodeRange;
                    font.codePageRange = os2->codePageRange;
                    // Version 0 of the OS/2 table has no code page fields, so one bit is derived
                    // from the face's first character code: 0xF020 sets bit 31 (symbol), 0x20 sets
                    // bit 0 (Latin 1).
                    if (os2->version == 0) {
                        font.codePageRange[0] |= face.FirstCharCode() > 255 ? 0x80000000u : 0x1u;
                    }
                }
                if (const int32_t post = face.GetPostItalicAngle().value_or(0); post != 0) italicAngle = post;
            }
            // Large values are 16.16 fixed-point degrees: -786432 becomes -12. Smaller ones are
            // taken as whole degrees already.
            if (italicAngle >= 65536 || italicAngle <= -65536) italicAngle /= 65536;
            if (italicAngle != 0 && italicAngle > -45 && italicAngle < 45) font.italic = true;
            font.typographicFamily = face.FamilyName();
            // Faces that are not sfnt get their family here; a record without one would be dropped
            // by KeepKnownFamilies.
            if (font.familyName.empty()) font.familyName = font.typographicFamily;
            // Both still at -1 means that no OS/2 values were read.
            if (font.winAscent == -1 && font.winDescent == -1) {
                font.winAscent = font.ascender;
                font.winDescent = font.descender;
            }
            font.weight = std::clamp(font.weight, 100, 1000);
            if (!font.postScriptName.empty()) {
                // Comes last because the name overrides the other sources: the weight starts at
                // 400, then takes the PostScript weight word, a nonzero OS/2 class, and finally
                // this style part, which is not clamped.
                ParseStyleFromName(font.postScriptName, font.weight, font.widthClass, font.italic);
            }
            if (font.widthClass == 0) font.widthClass = 5;
            font.fullNameNoBlanks = WithoutBlanks(font.fullName);
            m_fonts.push_back(std::move(font));
        } catch (const fontprogram::FontProgramError&) {
            // A face FreeType cannot open is left out.
        }
    }
    return true;
}

// The result is a copy of the record, so it stays valid after Clear.
std::optional<WINDOWS_FONT> CFontEnumerator::MatchFont(std::string_view name, int32_t weight, int32_t widthClass,
                                                       bool italic) const
{
    if (name.empty()) return std::nullopt;
    for (int sweep = 0; sweep < 2; ++sweep) {
        const auto qualifies = [&](const WINDOWS_FONT& font) {
            // Weight and width of 0 accept any face, but slant has no such value and must agree in
            // the first sweep.
            return sweep == 1 || ((weight == 0 || font.weight == weight) &&
                                  (widthClass == 0 || font.widthClass == widthClass) && font.italic == italic);
        };
        // 1. Exact PostScript or full names.
        std::vector<const WINDOWS_FONT*> found;
        for (const auto& font : m_fonts) {
            if (StartsWithNoCase(font.postScriptName, name) && qualifies(font)) found.push_back(&font);
        }
        // The prefix search also collects longer names, so a single hit is not enough: "Arial" may
        // find just "ArialMT", which is left to the suffix stage. Full names are tried only when
        // no qualifying PostScript name starts with the text.
        if (found.size() == 1 && EqualsNoCase(found[0]->postScriptName, name)) return *found[0];
        if (found.empty()) {
            for (const auto& font : m_fonts) {
                if ((StartsWithNoCase(font.fullName, name) || StartsWithNoCase(font.fullNameNoBlanks, name)) && qualifies(font)) {
                    found.push_back(&font);
                }
            }
            if (found.size() == 1 &&
                (EqualsNoCase(found[0]->fullName, name) || EqualsNoCase(found[0]->fullNameNoBlanks, name))) {
                return *found[0];
            }
        }
        // 2. PostScript names with a style suffix.
        found.clear();
        for (const auto& font : m_fonts) {
            if (!StartsWithNoCase(font.postScriptName, name) || !qualifies(font)) continue;
            const std::string_view rest = std::string_view(font.postScriptName).substr(name.size());
            // For "Arial" at weight 400, upright, "ArialMT" passes here, while "Arial-BoldMT" at
            // 700 has already failed qualifies, so one face is left. "ArialNarrow" has neither
            // suffix and is ignored.
            if (rest.starts_with('-') || rest.starts_with("MT")) found.push_back(&font);
        }
        if (found.size() == 1) return *found[0];
        // 3. Family names.
        found.clear();
        for (const auto& font : m_fonts) {
            if ((EqualsNoCase(font.familyName, name) || EqualsNoCase(font.familyNameNoBlanks, name)) && qualifies(font)) {
                found.push_back(&font);
            }
        }
        if (found.size() == 1) return *found[0];
        if (sweep == 1 && found.size() > 1) {
            const auto keepNearest = [&](auto distance) {
                int32_t best = std::numeric_limits<int32_t>::max();
                for (const auto* font : found) best = std::min(best, distance(*font));
                // The best distance comes from the list itself, so at least one face remains, and
                // ties all stay.
                std::erase_if(found, [&](const WINDOWS_FONT* font) { return distance(*font) != best; });
            };
            // Weight is narrowed before width. For weight 600, faces of 400 and 700 are 200 and
            // 100 away, so only the 700 ones reach the width test.
            if (weight != 0) keepNearest([&](const WINDOWS_FONT& font) { return std::abs(font.weight - weight); });
            if (widthClass != 0) keepNearest([&](const WINDOWS_FONT& font) { return std::abs(font.widthClass - widthClass); });
            // Slant is a preference here: without this check the list could become empty and
            // front() would be invalid.
            if (std::any_of(found.begin(), found.end(), [&](const WINDOWS_FONT* font) { return font->italic == italic; })) {
                std::erase_if(found, [&](const WINDOWS_FONT* font) { return font->italic != italic; });
            }
            return *found.front();
        }
    }
    return std::nullopt;
}

} // namespace helper
