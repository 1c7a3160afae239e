/*
 * Builds the list of installed font faces in memory and searches it for the face that best fits a
 * requested name and style. EnumerateFonts takes each listed file's faces from the cache or has
 * ReadFontFileWith and ReadFace extract them, then drops families the system does not list and
 * lets AddWindowsNameAliases append renamed copies. MatchFont and FindFontFile scan m_faces from
 * the front, so the order of insertion decides ties and real faces come before aliases. The list
 * has to be filled before lookups, and a face added by AddFace beforehand makes EnumerateFonts
 * return without reading anything.
 */
#include "pdfmodel/fonts/CFontEnumerator.h"

#include "pdfmodel/fonts/FontNames.h"
#include "pdfmodel/fonts/InstalledFontCache.h"
#include "pdfmodel/fonts/SfntNames.h"

#include "platform/fontprogram/FontFace.h"
#include "platform/fontprogram/FontLibrary.h"
#include "platform/fontprogram/FontProgramError.h"
#include "platform/fontprogram/InstalledFontList.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

struct WeightName {
    const char* name;
    int weight;
};
// Weight words of Type 1 font information; the first match wins.
constexpr WeightName kCatalogueWeightNames[] = {
    {"Thin", 100},      {"UltraLight", 200}, {"ExtraLight", 200}, {"Light", 300},      {"Book", 400},
    {"Regular", 400},   {"Normal", 400},     {"Medium", 500},     {"Demi", 600},       {"DemiBold", 600},
    {"SemiBold", 600},  {"Bold", 700},       {"ExtraBold", 800},  {"Extra Bold", 800}, {"UltraBold", 800},
    {"Heavy", 900},     {"Black", 900},      {"Ultra", 900},      {"UltraBlack", 900}, {"Fat", 1000},
    {"ExtraBlack", 1000},
};

// Windows charset of each code-page bit of the font signature (TranslateCharsetInfo).
int CharsetOfCodePageBit(int bit) {
    switch (bit) {
    case 0: return 0;     // ANSI
    case 1: return 238;   // Eastern Europe
    case 2: return 204;   // Cyrillic
    case 3: return 161;   // Greek
    case 4: return 162;   // Turkish
    case 5: return 177;   // Hebrew
    case 6: return 178;   // Arabic
    case 7: return 186;   // Baltic
    case 8: return 163;   // Vietnamese
    case 16: return 222;  // Thai
    case 17: return 128;  // Shift-JIS
    case 18: return 134;  // GB2312
    case 19: return 129;  // Hangul
    case 20: return 136;  // Big5
    case 21: return 130;  // Johab
    case 31: return 2;    // Symbol
    // 1 doubles as "no charset for this bit": ReadFace skips it, so an unlisted bit never replaces
    // a charset already found.
    default: return 1;
    }
}

std::string WithoutBlanks(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != ' ') out.push_back(c);
    return out;
}

// Metric-compatible free faces and the Windows faces they stand for, with the Windows
// PostScript names of the regular, bold, italic and bold italic styles.
struct WindowsAlias {
    const char* freeFamily;
    const char* windowsFamily;
    std::array<const char*, 4> postScriptNames;
};
// Row order is a preference: once one row has supplied a Windows family, later rows for it are
// skipped, so Liberation Sans stands for Arial before Nimbus Sans does.
constexpr WindowsAlias kWindowsAliases[] = {
    {"Liberation Sans", "Arial", {"ArialMT", "Arial-BoldMT", "Arial-ItalicMT", "Arial-BoldItalicMT"}},
    {"Liberation Serif", "Times New Roman",
     {"TimesNewRomanPSMT", "TimesNewRomanPS-BoldMT", "TimesNewRomanPS-ItalicMT", "TimesNewRomanPS-BoldItalicMT"}},
    {"Liberation Mono", "Courier New",
     {"CourierNewPSMT", "CourierNewPS-BoldMT", "CourierNewPS-ItalicMT", "CourierNewPS-BoldItalicMT"}},
    {"Liberation Sans Narrow", "Arial Narrow",
     {"ArialNarrow", "ArialNarrow-Bold", "ArialNarrow-Italic", "ArialNarrow-BoldItalic"}},
    {"Carlito", "Calibri", {"Calibri", "Calibri-Bold", "Calibri-Italic", "Calibri-BoldItalic"}},
    {"Caladea", "Cambria", {"Cambria", "Cambria-Bold", "Cambria-Italic", "Cambria-BoldItalic"}},
    {"Nimbus Sans", "Arial", {"ArialMT", "Arial-BoldMT", "Arial-ItalicMT", "Arial-BoldItalicMT"}},
    {"Nimbus Roman", "Times New Roman",
     {"TimesNewRomanPSMT", "TimesNewRomanPS-BoldMT", "TimesNewRomanPS-ItalicMT", "TimesNewRomanPS-BoldItalicMT"}},
    {"Nimbus Mono PS", "Courier New",
     {"CourierNewPSMT", "CourierNewPS-BoldMT", "CourierNewPS-ItalicMT", "CourierNewPS-BoldItalicMT"}},
};

// Sources are read from weakest to strongest, so the order of the blocks matters. The weight comes
// first from the Type 1 font information, is replaced by the OS/2 weight class, and is replaced
// again by a weight word in the PostScript name.
void ReadFace(fontprogram::FontFace& face, WINDOWS_FONT& record) {
    record.ascender = face.Ascender();
    record.descender = face.Descender();
    // The descender counts as negative here: height 1200, descender -200 and ascender 900 leave a
    // gap of 100. A height smaller than the two extents gives 0, not a negative gap.
    record.lineGap = std::max(0, face.Height() + face.Descender() - face.Ascender());
    record.unitsPerEm = face.UnitsPerEm();
    record.glyphCount = face.GlyphCount();
    record.postScriptName = face.PostScriptName();
    int32_t italicAngle = 0;
    if (auto info = face.GetPsFontInfo()) {
        italicAngle = info->italicAngle;
        std::string word = info->weight;
        while (!word.empty() && word.back() == ' ') word.pop_back();
        for (const WeightName& row : kCatalogueWeightNames)
            if (EqualsNoCase(word, row.name)) {
                record.weight = row.weight;
                break;
            }
    }
    if (face.IsSfnt()) {
        record.familyName = ReadSfntFamilyName(face).value_or("");
        record.fullName = ReadSfntFullName(face).value_or("");
        const std::string style = ReadSfntStyleName(face).value_or("");
        // The whole style name has to match. "Semibold Italic", for example, sets neither flag and
        // leaves the style to the weight and the italic angle.
        if (EqualsNoCase(style, "Bold")) record.boldByStyle = true;
        else if (EqualsNoCase(style, "Bold Italic")) record.boldByStyle = record.italicByStyle = true;
        else if (EqualsNoCase(style, "Italic")) record.italicByStyle = true;
        if (auto os2 = face.GetOs2()) {
            record.winAscent = os2->winAscent;
            record.winDescent = -static_cast<int>(os2->winDescent);
            record.lineGap = std::max(0, face.Height() - os2->winAscent - os2->winDescent);
            record.panose = os2->panose;
            record.weight = os2->weightClass;
            record.widthClass = os2->widthClass;
            record.signature.unicodeRanges = os2->unicodeRange;
            record.signature.codePageRanges = os2->codePageRange;
            // A version 0 OS/2 table has no code-page fields, so the coverage is inferred from the
            // first mapped character: above 255 sets bit 31 (symbol), otherwise bit 0 (ANSI).
            if (os2->version == 0)
                record.signature.codePageRanges[0] |= face.FirstCharCode() > 255 ? 0x80000000u : 1u;
        }
        if (auto angle = face.GetPostItalicAngle(); angle && *angle != 0) italicAngle = *angle;
    }
    // The angle may come in whole degrees or as 16.16 fixed point. A magnitude of 65536 or more is
    // taken as fixed point, so -786432 becomes -12, while a plain -12 stays as it is. The next
    // test then ignores anything beyond 45 degrees either way.
    if (italicAngle >= 65536 || italicAngle <= -65536) italicAngle /= 65536;
    if (italicAngle != 0 && italicAngle >= -45 && italicAngle <= 45) record.italicByAngle = true;
    if (record.familyName.empty()) record.familyName = face.FamilyName();
    // Both values still hold their initial -1 when no OS/2 table was read; the general ascender
    // and descender then take their place.
    if (record.winAscent == -1 && record.winDescent == -1) {
        record.winAscent = record.ascender;
        record.winDescent = record.descender;
    }
    // The highest recognised bit wins, because each hit overwrites the one before. Bits 0 and 2
    // together give 204, and bit 31 overrides all others. With no recognised bit the charset keeps
    // its initial 1.
    for (int bit = 0; bit < 32; ++bit) {
        if (!(record.signature.codePageRanges[0] & (1u << bit))) continue;
        int charset = CharsetOfCodePageBit(bit);
        if (charset != 1) record.charset = charset;
    }
    std::string styled = record.postScriptName;
    NormalizeFontName(styled, true);
    if (auto comma = styled.rfind(','); comma != std::string::npos) styled[comma] = '-';
    // Only the text after the last separator is searched for style words, so "Foo,Bold" yields
    // "Bold" and a family name that merely contains such a word is not misread. A name without a
    // separator changes nothing, and a parsed weight or width of 0 means none was found.
    if (auto cut = styled.find_last_of("-,._"); cut != std::string::npos) {
        std::string styleText = styled.substr(cut + 1);
        FontNameStyle parsed;
        StripStyleKeywords(styleText, parsed);
        if (parsed.weight != 0) record.weight = parsed.weight;
        if (parsed.widthClass != 0) record.widthClass = parsed.widthClass;
        if (parsed.italic) record.italicByAngle = true;
    }
    if (record.widthClass == 0) record.widthClass = 5;
    record.fullNameNoBlanks = WithoutBlanks(record.fullName);
}

std::vector<WINDOWS_FONT> ReadFontFileWith(fontprogram::FontLibrary& library, const std::filesystem::path& path) {
    std::vector<WINDOWS_FONT> records;
    // Starts at 1 so that face 0 is tried; that face then tells how many the file holds. The loop
    // stops at 256 faces whatever the file claims.
    long faceCount = 1;
    for (long index = 0; index < faceCount && index < 256; ++index) {
        try {
            auto face = fontprogram::FontFace::OpenFile(library, path, index);
            if (index == 0) faceCount = face.FaceCount();
            if (!face.IsScalable()) continue;
            WINDOWS_FONT record;
            record.path = path;
            record.faceIndex = static_cast<int>(index);
            ReadFace(face, record);
            records.push_back(std::move(record));
        } catch (const fontprogram::FontProgramError&) {
            // A failure on face 0 ends the file with no records. On a later face only that face is
            // lost.
            if (index == 0) break;
        }
    }
    return records;
}

bool PrefixNoCase(std::string_view text, std::string_view prefix) {
    // An empty prefix would match every face, so it matches none.
    return !prefix.empty() && StartsWithNoCase(text, prefix);
}

}  // namespace

CFontEnumerator::CFontEnumerator(std::optional<std::filesystem::path> configFile,
                                 std::optional<std::filesystem::path> cacheFile)
    : m_configFile(std::move(configFile)), m_cacheFile(std::move(cacheFile)) {}

CFontEnumerator::~CFontEnumerator() { Clear(); }

// Works without the catalogue or its lock. The records have an empty gdiFaceName, which only
// EnumerateFonts and AddFace fill in.
std::vector<WINDOWS_FONT> CFontEnumerator::ReadFontFile(const std::filesystem::path& path) {
    fontprogram::FontLibrary library;
    return ReadFontFileWith(library, path);
}

void CFontEnumerator::EnumerateFonts() {
    std::lock_guard lock(m_lock);
    if (!m_faces.empty()) return;
    fontprogram::InstalledFontList list;
    try {
        list = fontprogram::ListInstalledFonts(m_configFile);
    } catch (const fontprogram::FontProgramError&) {
        // The list stays empty, so the next call tries again.
        return;  // no catalogue: fonts fall back on their substitutes
    }
    std::optional<InstalledFontCache> cache;
    if (m_cacheFile) {
        cache.emplace(*m_cacheFile, InstalledFontCache::CurrentProgram());
        cache->Load();
    }
    std::optional<fontprogram::FontLibrary> library;
    m_filesRead = 0;
    for (const auto& file : list.files) {
        // A stamp exists only when there is a cache, which is why the later uses of cache need no
        // test beyond the one for stamp. A file without a stamp is read afresh and not kept.
        const auto stamp = cache ? InstalledFontCache::StampOf(file.path) : std::nullopt;
        if (stamp) {
            if (const std::vector<WINDOWS_FONT>* kept = cache->Find(file.path, *stamp)) {
                m_faces.insert(m_faces.end(), kept->begin(), kept->end());
                cache->Keep(file.path, *stamp, *kept);
                continue;
            }
        }
        // Created at the first file that has to be read, so a run served wholly from the cache
        // never sets up the font library.
        if (!library) library.emplace();
        std::vector<WINDOWS_FONT> records = ReadFontFileWith(*library, file.path);
        ++m_filesRead;
        // A file that changed while it was read is read again by the next process.
        if (stamp && InstalledFontCache::StampOf(file.path) == stamp) cache->Keep(file.path, *stamp, records);
        // Has to follow the Keep call above, since it moves the records out. The cache therefore
        // gets each file's faces as read, before the family filter and the aliases.
        for (WINDOWS_FONT& record : records) m_faces.push_back(std::move(record));
    }
    if (cache) cache->Save();
    m_systemFaceNames = list.families;
    // Keep the faces whose family the system offers under that name.
    std::erase_if(m_faces, [&](WINDOWS_FONT& face) {
        auto it = std::find_if(m_systemFaceNames.begin(), m_systemFaceNames.end(),
                               [&](const std::string& family) { return family == face.familyName; });
        if (it == m_systemFaceNames.end()) return true;
        if (face.gdiFaceName.empty()) face.gdiFaceName = WithoutBlanks(*it);
        return false;
    });
    // Has to run after the filter: an alias bears a family name the system does not list and would
    // be removed by it.
    AddWindowsNameAliases();
}

// Runs with m_lock already held by EnumerateFonts and must not take it again, as the mutex is not
// recursive.
void CFontEnumerator::AddWindowsNameAliases() {
    std::vector<std::string> covered;
    for (const WINDOWS_FONT& face : m_faces) covered.push_back(face.familyName);
    // Collected apart because adding to m_faces inside the loop over it would invalidate the
    // iteration.
    std::vector<WINDOWS_FONT> aliases;
    for (const WindowsAlias& alias : kWindowsAliases) {
        if (std::find(covered.begin(), covered.end(), alias.windowsFamily) != covered.end()) continue;
        bool added = false;
        for (const WINDOWS_FONT& face : m_faces) {
            if (face.familyName != alias.freeFamily) continue;
            const bool bold = face.boldByStyle || face.weight >= 600;
            const bool italic = face.italicByStyle || face.italicByAngle;
            WINDOWS_FONT copy = face;
            copy.familyName = alias.windowsFamily;
            copy.gdiFaceName = WithoutBlanks(alias.windowsFamily);
            // Bold adds 1 and italic adds 2. A Liberation Sans face of weight 700 without slant
            // gives index 1, "Arial-BoldMT", and a bold italic one gives 3. The path, face index
            // and metrics remain those of the free face.
            copy.postScriptName = alias.postScriptNames[(bold ? 1 : 0) + (italic ? 2 : 0)];
            copy.fullName = std::string(alias.windowsFamily) +
                            (bold && italic ? " Bold Italic" : bold ? " Bold" : italic ? " Italic" : "");
            copy.fullNameNoBlanks = WithoutBlanks(copy.fullName);
            aliases.push_back(std::move(copy));
            added = true;
        }
        // Marked only after the whole row, so every style of the free family gets its alias.
        if (added) covered.push_back(alias.windowsFamily);
    }
    for (WINDOWS_FONT& alias : aliases) m_faces.push_back(std::move(alias));
}

void CFontEnumerator::Clear() {
    std::lock_guard lock(m_lock);
    m_faces.clear();
    m_systemFaceNames.clear();
}

// Fills in the two blank-free names that lookups compare, if the caller left them empty. Neither
// the family filter nor the aliasing is applied.
void CFontEnumerator::AddFace(WINDOWS_FONT face) {
    std::lock_guard lock(m_lock);
    if (face.gdiFaceName.empty()) face.gdiFaceName = WithoutBlanks(face.familyName);
    if (face.fullNameNoBlanks.empty()) face.fullNameNoBlanks = WithoutBlanks(face.fullName);
    m_faces.push_back(std::move(face));
}

// The comparison is exact, including case. An alias name is found too, and leads to the free
// face's file.
std::optional<std::pair<std::filesystem::path, int>> CFontEnumerator::FindFontFile(
    std::string_view postScriptName) const {
    for (const WINDOWS_FONT& face : m_faces)
        if (face.postScriptName == postScriptName) return std::make_pair(face.path, face.faceIndex);
    return std::nullopt;
}

std::optional<WINDOWS_FONT> CFontEnumerator::MatchFont(std::string_view name, int weight, int widthClass,
                                                       bool italic, const MatchFontOptions& options) const {
    if (name.empty()) return std::nullopt;
    // The first sweep admits only faces with the requested style, the second admits any. In the
    // first, a weight or width of 0 means no preference, and slant is judged by italicByAngle
    // alone.
    for (int sweep = 0; sweep < 2; ++sweep) {
        const bool strict = sweep == 0;
        auto qualifies = [&](const WINDOWS_FONT& face) {
            if (!strict) return true;
            return (weight == 0 || weight == face.weight) && (widthClass == 0 || widthClass == face.widthClass) &&
                   (options.ignoreItalic || italic == face.italicByAngle);
        };
        auto collect = [&](auto&& predicate) {
            // These pointers refer into m_faces and hold only while the catalogue is unchanged;
            // the result is returned as a copy.
            std::vector<const WINDOWS_FONT*> found;
            for (const WINDOWS_FONT& face : m_faces)
                if (qualifies(face) && predicate(face)) found.push_back(&face);
            return found;
        };
        if (!options.skipPrefixPasses) {
            auto passA = collect([&](const WINDOWS_FONT& f) { return PrefixNoCase(f.postScriptName, name); });
            bool runB = passA.empty();
            // A single hit counts only if it is the whole name. Several hits, or one longer name,
            // skip the full-name pass and leave the choice to the passes below.
            if (passA.size() == 1 && EqualsNoCase(passA[0]->postScriptName, name)) return *passA[0];
            if (runB) {
                auto passB = collect([&](const WINDOWS_FONT& f) {
                    return PrefixNoCase(f.fullName, name) || PrefixNoCase(f.fullNameNoBlanks, name);
                });
                std::vector<const WINDOWS_FONT*> equal;
                for (const WINDOWS_FONT* f : passB)
                    if (EqualsNoCase(f->fullName, name) || EqualsNoCase(f->fullNameNoBlanks, name)) equal.push_back(f);
                if (equal.size() == 1) return *equal[0];
            }
        }
        // With prefixOnly the loose sweep still gets its turn at the prefix passes before the
        // search gives up. Combined with skipPrefixPasses, it finds nothing.
        if (options.prefixOnly && strict) continue;
        if (options.prefixOnly) return std::nullopt;
        // Covers PostScript names that extend the family name. For "Arial" at weight 400 and
        // upright, the strict sweep rules out an "Arial-BoldMT" of weight 700 and leaves "ArialMT"
        // as the single hit.
        const std::string withHyphen = std::string(name) + "-";
        const std::string withMt = std::string(name) + "MT";
        auto passC = collect([&](const WINDOWS_FONT& f) {
            return PrefixNoCase(f.postScriptName, withHyphen) || PrefixNoCase(f.postScriptName, withMt);
        });
        if (passC.size() == 1) return *passC[0];
        // The blank-free family name lets "TimesNewRoman" find "Times New Roman".
        auto passD = collect([&](const WINDOWS_FONT& f) {
            return EqualsNoCase(f.familyName, name) || EqualsNoCase(f.gdiFaceName, name);
        });
        if (passD.size() == 1) return *passD[0];
        // Several faces of the family remain, so they are narrowed by weight, then width, then
        // slant; an earlier criterion outranks a later one. No step can empty the list, so front()
        // is valid, and remaining ties go to the face listed first.
        if (!strict && passD.size() > 1) {
            auto keepClosest = [&](auto&& distance) {
                int best = INT_MAX;
                for (const WINDOWS_FONT* f : passD) best = std::min(best, distance(*f));
                // Keeps every face at the smallest distance. For weight 600, faces of 400 and 700
                // are 200 and 100 away, so 700 stays; for 550 both are 150 away and both stay.
                std::erase_if(passD, [&](const WINDOWS_FONT* f) { return distance(*f) != best; });
            };
            if (weight != 0) keepClosest([&](const WINDOWS_FONT& f) { return std::abs(f.weight - weight); });
            if (widthClass != 0) keepClosest([&](const WINDOWS_FONT& f) { return std::abs(f.widthClass - widthClass); });
            // Slant filters only if some remaining face has the wanted one. Otherwise an upright
            // bold may answer a request for bold italic.
            if (!options.ignoreItalic &&
                std::any_of(passD.begin(), passD.end(), [&](const WINDOWS_FONT* f) { return f->italicByAngle == italic; }))
                std::erase_if(passD, [&](const WINDOWS_FONT* f) { return f->italicByAngle != italic; });
            return *passD.front();
        }
    }
    return std::nullopt;
}
