#include "helper/HelperFontCatalogue.h"

#include "helper/HelperFontFile.h"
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

struct StyleRow {
    const char* key;
    int32_t weight;
    int32_t width;
    bool italic;
    bool script;
    bool smallCaps;
};

// Whole style texts, compared exactly.
constexpr StyleRow kWholeStyles[] = {
    {"R", 0, 0, false, false, false},   {"BI", 700, 0, true, false, false}, {"O", 0, 0, true, false, false},
    {"NBI", 700, 3, true, false, false}, {"I", 0, 0, true, false, false},  {"B", 700, 0, false, false, false},
};

// Style keywords, searched in this order as substrings.
constexpr const char* kKeywords[] = {
    "SC900", "SC700", "Swash", "Caption", "Capt", "Capitals", "Outline", "Titling", "LF", "Tilt", "Alternates",
    "Alternate", "Alt", "Display", "Disp", "Subh", "SquaredCaps", "Rounded", "Thirteen", "Eighteen", "Nineteen",
    "Twenty", "Twent1", "Thirty", "Sixty", "One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine",
    "AB", "BC", "90ms-RKSJ-H", "W3H", "W3", "W4", "W5", "Basic", "OsF", "DTC", "ORB2", "Typewriter", "ent", "Ent",
    "Text", "Fill", "Forms", "Fraction", "Gothic", "Greco", "Figures", "Design", "Baroque", "Bars", "Adobe",
    "Andante", "Headline", "Cursive", "Contour", "Dakota", "Extension", "Sketch", "Solid", "Angle", "Fine",
    "Symbols", "Symbol", "Expert", "UpDown", "Upright", "BT", "US", "Arrows", "Shadow", "NewYork", "Tape", "RCL",
    "ThCnO", "ThCn", "BdCnO", "UltraCondensed", "UltraCond", "SmallCaps", "Smallcaps", "SmCp", "SmCaps", "SC",
    "Caps", "Slanted", "Slant_167", "B5", "B6", "B7i", "B7", "B8", "B9", "BetterBlack", "BetterBlac1", "ExtraBlack",
    "ExtBlack", "XBlk", "ExtraLight", "UltraBlack", "UltraLight", "UltraLig", "UltLt", "ExtraBold", "Extrabold",
    "ExtraBd", "Exbold", "XBold", "XBd", "UltraBold", "DemiBold", "SemiBold", "SemiBd", "Semibold", "SemBol",
    "Super", "Heavy", "Heav", "Hv", "Black", "Blac1", "Blac", "Bld", "Blk", "Bl", "Smbd", "Demi", "Dem", "Dm",
    "Medium", "Mediu1", "Medi", "Med", "Mdm", "Md", "[BOLD]", "Bold", "Bol", "Bd", "Normal", "Book", "Boo1", "Bk",
    "Regular", "Regula1", "regular", "Plain", "Regu", "Reg", "Light", "Ligh", "Lgt", "Lt", "Thin", "Ultra", "Fat",
    "Italic", "Itali1", "Ital", "Itl", "Ita", "It", "Oblique", "Ob1", "Obl", "Roman", "Roma", "Rmn", "Script", "Scr",
    "Compact", "SemiCn", "SemiExt", "ExtraCompressed", "ExtraComp", "XComp", "XCp", "Compressed", "Comp", "Cmpr",
    "Cp", "ExtraCondensed", "ExtraCond", "ExtraCn", "Condensed", "Condense1", "Cond", "Con1", "Cnd", "Cd", "Cn",
    "Expa", "Exp", "Extra", "Extended", "Exte", "Ext", "Ex", "Narrow", "Wide",
};

// The keywords that carry values; every other keyword carries none.
constexpr StyleRow kKeywordValues[] = {
    {"ThCnO", 100, 3, true, false, false}, {"ThCn", 100, 3, false, false, false}, {"BdCnO", 700, 3, true, false, false},
    {"B7i", 700, 0, true, false, false},   {"Thin", 100, 0, false, false, false},
    {"ExtraLight", 200, 0, false, false, false}, {"UltraLight", 200, 0, false, false, false},
    {"UltraLig", 200, 0, false, false, false}, {"UltLt", 200, 0, false, false, false},
    {"Light", 300, 0, false, false, false}, {"Ligh", 300, 0, false, false, false}, {"Lgt", 300, 0, false, false, false},
    {"Lt", 300, 0, false, false, false},
    {"Normal", 400, 0, false, false, false}, {"Book", 400, 0, false, false, false}, {"Boo1", 400, 0, false, false, false},
    {"Bk", 400, 0, false, false, false}, {"Regular", 400, 0, false, false, false}, {"Regula1", 400, 0, false, false, false},
    {"regular", 400, 0, false, false, false}, {"Plain", 400, 0, false, false, false}, {"Regu", 400, 0, false, false, false},
    {"Reg", 400, 0, false, false, false},
    {"B5", 500, 0, false, false, false}, {"Medium", 500, 0, false, false, false}, {"Mediu1", 500, 0, false, false, false},
    {"Medi", 500, 0, false, false, false}, {"Med", 500, 0, false, false, false}, {"Mdm", 500, 0, false, false, false},
    {"Md", 500, 0, false, false, false},
    {"B6", 600, 0, false, false, false}, {"DemiBold", 600, 0, false, false, false}, {"SemiBold", 600, 0, false, false, false},
    {"SemiBd", 600, 0, false, false, false}, {"Semibold", 600, 0, false, false, false}, {"SemBol", 600, 0, false, false, false},
    {"Smbd", 600, 0, false, false, false}, {"Demi", 600, 0, false, false, false}, {"Dem", 600, 0, false, false, false},
    {"Dm", 600, 0, false, false, false},
    {"B7", 700, 0, false, false, false}, {"Bld", 700, 0, false, false, false}, {"[BOLD]", 700, 0, false, false, false},
    {"Bold", 700, 0, false, false, false}, {"Bol", 700, 0, false, false, false}, {"Bd", 700, 0, false, false, false},
    {"B8", 800, 0, false, false, false}, {"ExtraBold", 800, 0, false, false, false}, {"Extrabold", 800, 0, false, false, false},
    {"ExtraBd", 800, 0, false, false, false}, {"Exbold", 800, 0, false, false, false}, {"XBold", 800, 0, false, false, false},
    {"XBd", 800, 0, false, false, false}, {"UltraBold", 800, 0, false, false, false},
    {"B9", 900, 0, false, false, false}, {"BetterBlack", 900, 0, false, false, false},
    {"BetterBlac1", 900, 0, false, false, false}, {"UltraBlack", 900, 0, false, false, false},
    {"Super", 900, 0, false, false, false}, {"Heavy", 900, 0, false, false, false}, {"Heav", 900, 0, false, false, false},
    {"Hv", 900, 0, false, false, false}, {"Black", 900, 0, false, false, false}, {"Blac1", 900, 0, false, false, false},
    {"Blac", 900, 0, false, false, false}, {"Blk", 900, 0, false, false, false}, {"Bl", 900, 0, false, false, false},
    {"Ultra", 900, 0, false, false, false},
    {"ExtraBlack", 1000, 0, false, false, false}, {"ExtBlack", 1000, 0, false, false, false},
    {"XBlk", 1000, 0, false, false, false}, {"Fat", 1000, 0, false, false, false},
    {"UltraCondensed", 0, 1, false, false, false}, {"UltraCond", 0, 1, false, false, false},
    {"ExtraCompressed", 0, 1, false, false, false}, {"ExtraComp", 0, 1, false, false, false},
    {"XComp", 0, 1, false, false, false}, {"XCp", 0, 1, false, false, false},
    {"Compressed", 0, 2, false, false, false}, {"Comp", 0, 2, false, false, false}, {"Cmpr", 0, 2, false, false, false},
    {"Cp", 0, 2, false, false, false}, {"ExtraCondensed", 0, 2, false, false, false},
    {"ExtraCond", 0, 2, false, false, false}, {"ExtraCn", 0, 2, false, false, false},
    {"Condensed", 0, 3, false, false, false}, {"Condense1", 0, 3, false, false, false}, {"Cond", 0, 3, false, false, false},
    {"Con1", 0, 3, false, false, false}, {"Cnd", 0, 3, false, false, false}, {"Cd", 0, 3, false, false, false},
    {"Cn", 0, 3, false, false, false}, {"Narrow", 0, 3, false, false, false},
    {"SemiExt", 0, 6, false, false, false},
    {"Expa", 0, 7, false, false, false}, {"Exp", 0, 7, false, false, false}, {"Extended", 0, 7, false, false, false},
    {"Exte", 0, 7, false, false, false}, {"Ext", 0, 7, false, false, false}, {"Ex", 0, 7, false, false, false},
    {"Slanted", 0, 0, true, false, false}, {"Slant_167", 0, 0, true, false, false}, {"Italic", 0, 0, true, false, false},
    {"Itali1", 0, 0, true, false, false}, {"Ital", 0, 0, true, false, false}, {"Itl", 0, 0, true, false, false},
    {"Ita", 0, 0, true, false, false}, {"It", 0, 0, true, false, false}, {"Oblique", 0, 0, true, false, false},
    {"Ob1", 0, 0, true, false, false}, {"Obl", 0, 0, true, false, false},
    {"Script", 0, 0, false, true, false}, {"Scr", 0, 0, false, true, false},
    {"SmallCaps", 0, 0, false, false, true}, {"Smallcaps", 0, 0, false, false, true}, {"SmCp", 0, 0, false, false, true},
    {"SmCaps", 0, 0, false, false, true}, {"SC", 0, 0, false, false, true}, {"Caps", 0, 0, false, false, true},
};

void Apply(const StyleRow& row, int32_t& weight, int32_t& width, bool& italic, bool& script, bool& smallCaps)
{
    if (row.weight > 0) weight = row.weight;
    if (row.width != 0) width = row.width;
    if (row.italic) italic = true;
    if (row.script) script = true;
    if (row.smallCaps) smallCaps = true;
}

std::string WithoutBlanks(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c != ' ') out += c;
    }
    return out;
}

char Lower(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

bool StartsNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool IsUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}

bool SixUpper(std::string_view text, std::size_t at)
{
    if (at + 6 > text.size()) return false;
    for (std::size_t i = at; i < at + 6; ++i) {
        if (!IsUpper(text[i])) return false;
    }
    return true;
}

bool IsFonFile(const std::string& name)
{
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = Lower(c);
    return tail == ".fon";
}

} // namespace

void NormalizeFontName(std::string& name, bool stripSuffix)
{
    static const char* const kPrefixes[] = {"pdf-", "TeX-", "AdobeCorpID-", "Apple-", "VSV-", "MMMaths-", "Gen_", "Gen."};
    for (bool changed = true; changed;) {
        changed = false;
        bool prefixDone = false;
        for (const char* prefix : kPrefixes) {
            if (name.starts_with(prefix)) {
                name.erase(0, std::char_traits<char>::length(prefix));
                prefixDone = changed = true;
                break;
            }
        }
        if (!prefixDone && !name.empty() && (name[0] == '|' || name[0] == '_')) {
            name.erase(0, 1);
            changed = true;
        } else if (!prefixDone && name.starts_with("Adv")) {
            name.erase(0, 3);
            changed = true;
        }
        if (name.size() >= 7 && SixUpper(name, 0) && (name[6] == '+' || name[6] == '-')) {
            name.erase(0, 7);
            changed = true;
        }
        for (std::size_t at = 1; at + 8 <= name.size(); ++at) {
            if (name[at] == '+' && SixUpper(name, at + 1) && name[at + 7] == '+') {
                name.erase(0, at + 8);
                changed = true;
                break;
            }
        }
    }
    if (const auto tilde = name.find('~'); tilde != std::string::npos) name.resize(tilde);
    if (const auto star = name.find('*'); star != std::string::npos) name.resize(star);
    for (bool changed = true; changed;) {
        changed = false;
        if (name.size() >= 10 && EndsWith(name, "Identity-H")) {
            name.resize(name.size() - 10);
            changed = true;
        } else if (name.size() >= 11 && EndsWith(name, "90pv-RKSJ-H")) {
            name.resize(name.size() - 11);
            changed = true;
        } else if (name.size() >= 4 && EndsWith(name, "+T42")) {
            name.resize(name.size() - 4);
            changed = true;
        } else if (name.size() >= 2 && name[name.size() - 2] == '+' &&
                   std::isdigit(static_cast<unsigned char>(name.back()))) {
            name.resize(name.size() - 2);
            changed = true;
        }
        if (!name.empty() && name.back() == '-') {
            name.pop_back();
            changed = true;
        }
        if (name.size() >= 7 && name[name.size() - 7] == '+') {
            name.resize(name.size() - 7);
            changed = true;
        }
        for (std::size_t at = 0; at + 9 <= name.size(); ++at) {
            if (name[at] == 'O' && name[at + 1] == 'V' && name[at + 2] == '-' && SixUpper(name, at + 3)) {
                name.erase(at, 9);
                changed = true;
                break;
            }
        }
        if (stripSuffix && name.size() > 2 && (EndsWith(name, "MT") || EndsWith(name, "PS"))) {
            name.resize(name.size() - 2);
            changed = true;
        }
    }
}

void MatchStyleKeyword(std::string style, int32_t& weight, int32_t& widthClass, bool& italic, bool& script,
                       bool& smallCaps)
{
    for (const auto& row : kWholeStyles) {
        if (style == row.key) {
            Apply(row, weight, widthClass, italic, script, smallCaps);
            return;
        }
    }
    for (bool found = true; found;) {
        found = false;
        for (const char* key : kKeywords) {
            const auto at = style.find(key);
            if (at == std::string::npos) continue;
            style.erase(at, std::char_traits<char>::length(key));
            for (const auto& row : kKeywordValues) {
                if (std::string_view(row.key) == key) {
                    Apply(row, weight, widthClass, italic, script, smallCaps);
                    break;
                }
            }
            found = true;
            break;
        }
    }
}

void CFontEnumerator::ParseStyleFromName(std::string_view postScriptName, int32_t& weight, int32_t& widthClass, bool& italic)
{
    std::string name(postScriptName);
    NormalizeFontName(name, true);
    if (const auto comma = name.rfind(','); comma != std::string::npos) name[comma] = '-';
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
        const std::string name = face.substr(0, 31);
        if (std::none_of(m_names.begin(), m_names.end(), [&](const FONTNAME& known) { return known.name == name; })) {
            m_names.push_back({name, WithoutBlanks(name)});
        }
    }
    KeepKnownFamilies();
}

void CFontEnumerator::KeepKnownFamilies()
{
    for (std::size_t i = m_fonts.size(); i-- > 0;) {
        WINDOWS_FONT& font = m_fonts[i];
        const auto known = std::find_if(m_names.begin(), m_names.end(),
                                         [&](const FONTNAME& name) { return name.name == font.familyName; });
        if (font.familyName.empty() || known == m_names.end()) {
            m_fonts.erase(m_fonts.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (font.familyNameNoBlanks.empty()) {
            font.familyNameNoBlanks = known->nameNoBlanks;
        }
    }
}

bool CFontEnumerator::ReadFontFile(fontprogram::FontLibrary& library, const std::string& path)
{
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
                if (EqualNoCase(style, "Bold")) {
                    font.boldByStyleName = true;
                    font.italicByStyleName = false;
                } else if (EqualNoCase(style, "Bold Italic")) {
                    font.boldByStyleName = font.italicByStyleName = true;
                } else if (EqualNoCase(style, "Italic")) {
                    font.italicByStyleName = true;
                    font.boldByStyleName = false;
                } else if (EqualNoCase(style, "Regular")) {
                    font.boldByStyleName = font.italicByStyleName = false;
                }
                if (const auto os2 = face.GetOs2()) {
                    font.winAscent = os2->winAscent;
                    font.winDescent = -static_cast<int32_t>(os2->winDescent);
                    font.panose = os2->panose;
                    if (os2->weightClass != 0) font.weight = os2->weightClass;
                    font.widthClass = os2->widthClass;
                    font.unicodeRange = os2->unicodeRange;
                    font.codePageRange = os2->codePageRange;
                    if (os2->version == 0) {
                        font.codePageRange[0] |= face.FirstCharCode() > 255 ? 0x80000000u : 0x1u;
                    }
                }
                if (const int32_t post = face.GetPostItalicAngle().value_or(0); post != 0) italicAngle = post;
            }
            if (italicAngle >= 65536 || italicAngle <= -65536) italicAngle /= 65536;
            if (italicAngle != 0 && italicAngle > -45 && italicAngle < 45) font.italic = true;
            if (font.familyName.empty()) font.familyName = face.FamilyName();
            if (font.winAscent == -1 && font.winDescent == -1) {
                font.winAscent = font.ascender;
                font.winDescent = font.descender;
            }
            font.weight = std::clamp(font.weight, 100, 1000);
            if (!font.postScriptName.empty()) {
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

std::optional<WINDOWS_FONT> CFontEnumerator::MatchFont(std::string_view name, int32_t weight, int32_t widthClass,
                                                       bool italic) const
{
    if (name.empty()) return std::nullopt;
    for (int sweep = 0; sweep < 2; ++sweep) {
        const auto qualifies = [&](const WINDOWS_FONT& font) {
            return sweep == 1 || ((weight == 0 || font.weight == weight) &&
                                  (widthClass == 0 || font.widthClass == widthClass) && font.italic == italic);
        };
        // 1. Exact PostScript or full names.
        std::vector<const WINDOWS_FONT*> found;
        for (const auto& font : m_fonts) {
            if (StartsNoCase(font.postScriptName, name) && qualifies(font)) found.push_back(&font);
        }
        if (found.size() == 1 && EqualNoCase(found[0]->postScriptName, name)) return *found[0];
        if (found.empty()) {
            for (const auto& font : m_fonts) {
                if ((StartsNoCase(font.fullName, name) || StartsNoCase(font.fullNameNoBlanks, name)) && qualifies(font)) {
                    found.push_back(&font);
                }
            }
            if (found.size() == 1 &&
                (EqualNoCase(found[0]->fullName, name) || EqualNoCase(found[0]->fullNameNoBlanks, name))) {
                return *found[0];
            }
        }
        // 2. PostScript names with a style suffix.
        found.clear();
        for (const auto& font : m_fonts) {
            if (!StartsNoCase(font.postScriptName, name) || !qualifies(font)) continue;
            const std::string_view rest = std::string_view(font.postScriptName).substr(name.size());
            if (rest.starts_with('-') || rest.starts_with("MT")) found.push_back(&font);
        }
        if (found.size() == 1) return *found[0];
        // 3. Family names.
        found.clear();
        for (const auto& font : m_fonts) {
            if ((EqualNoCase(font.familyName, name) || EqualNoCase(font.familyNameNoBlanks, name)) && qualifies(font)) {
                found.push_back(&font);
            }
        }
        if (found.size() == 1) return *found[0];
        if (sweep == 1 && found.size() > 1) {
            const auto keepNearest = [&](auto distance) {
                int32_t best = std::numeric_limits<int32_t>::max();
                for (const auto* font : found) best = std::min(best, distance(*font));
                std::erase_if(found, [&](const WINDOWS_FONT* font) { return distance(*font) != best; });
            };
            if (weight != 0) keepNearest([&](const WINDOWS_FONT& font) { return std::abs(font.weight - weight); });
            if (widthClass != 0) keepNearest([&](const WINDOWS_FONT& font) { return std::abs(font.widthClass - widthClass); });
            if (std::any_of(found.begin(), found.end(), [&](const WINDOWS_FONT* font) { return font->italic == italic; })) {
                std::erase_if(found, [&](const WINDOWS_FONT* font) { return font->italic != italic; });
            }
            return *found.front();
        }
    }
    return std::nullopt;
}

} // namespace helper
