/*
 * Answers a font request from the cache, from a file in the temporary folder or from the
 * best-scoring installed face. MatchFont tries these in that order and searches the cache again
 * once a face is chosen, so requests that end at the same face share one PDF font. Start has to
 * come first: without a document MatchFont returns null and FinishFonts does nothing. The cache
 * owns the entries, so a returned pointer holds until Clear or the next Start.
 */
#include "helper/HelperFontMatcher.h"

#include "foundation/TextConversions.h"
#include "helper/HelperDebugLog.h"
#include "pdfmodel/fonts/FontNames.h"
#include "platform/os/SpecialFolders.h"
#include "platform/pdfl/PDEFontWrite.h"
#include "platform/pdfl/PdflError.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>

namespace helper {

namespace {

constexpr uint8_t SYMBOL_CHARSET = 2;
constexpr uint8_t FIXED_PITCH = 1;
constexpr uint8_t VARIABLE_PITCH = 2;
constexpr uint8_t FF_ROMAN = 0x10;
constexpr uint8_t FF_SWISS = 0x20;
constexpr uint8_t FF_MODERN = 0x30;
constexpr uint8_t FF_SCRIPT = 0x40;
constexpr uint8_t FF_DECORATIVE = 0x50;

bool EndsWith(std::string_view text, std::string_view suffix)
{
    // The length test comes first: with a longer suffix the subtraction would wrap around and
    // substr would throw.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The face name as single-byte text, at most 32 characters.
std::string SingleByteName(std::u16string_view name)
{
    std::string out;
    for (char16_t c : name.substr(0, std::min<std::size_t>(name.size(), 32))) {
        if (c == 0) break;
        // U+00E9 stays the single byte 0xE9, while U+0416 becomes a question mark.
        out += c < 0x100 ? static_cast<char>(c) : '?';
    }
    return out;
}

// The faces print jobs name most, and the metric-compatible free faces that stand in for
// them where they are not installed. Names are compared without blanks too, as PDF font
// names carry them ("TimesNewRoman").
std::string StandIn(const std::string& name)
{
    std::string compact;
    for (char c : name) {
        if (c != ' ') compact += c;
    }
    static const std::pair<const char*, const char*> kStandIns[] = {
        {"Arial", "Liberation Sans"},      {"TimesNewRoman", "Liberation Serif"},
        {"CourierNew", "Liberation Mono"}, {"Calibri", "Carlito"},
        {"Cambria", "Caladea"},
    };
    // The whole compact name has to agree: "Times New Roman" gives "Liberation Serif", but "Arial
    // Narrow" has no row and comes back unchanged.
    for (const auto& [windows, free] : kStandIns) {
        if (EqualsNoCase(compact, windows)) return free;
    }
    return name;
}

// A name that no installed face carries is looked for under its stand-in.
std::string Installed(const std::string& name, const std::vector<SystemFontRecord>& fonts)
{
    if (name.empty() || std::any_of(fonts.begin(), fonts.end(), [&](const SystemFontRecord& font) {
            return EqualsNoCase(font.platform.faceName, name);
        })) {
        return name;
    }
    return StandIn(name);
}

// The style-free name of a request such as "Arial Bold" with weight 700.
std::string StyleFreeName(const std::string& name, const HelperLogFont& lf)
{
    const auto cut = [&](std::string_view suffix) { return name.substr(0, name.size() - suffix.size()); };
    // A suffix is cut only when weight or slant ask for the same style, so the request loses
    // nothing. Without a cut the empty result switches off the second name test in Score.
    if (EndsWith(name, " Bold") && lf.weight == 700) return cut(" Bold");
    if (EndsWith(name, " Italic") && lf.italic) return cut(" Italic");
    if (EndsWith(name, " BoldItalic") && lf.weight == 700 && lf.italic) return cut(" BoldItalic");
    return {};
}

// Adds up penalties, so 0 is a perfect match. Their sizes rank the criteria: a missing code page
// (65000) outweighs pitch, name and family together (at most 15000 + 10000 + 17000 = 42000). For
// "Arial" at 700, an Arial face of 400 costs 300 / 10 * 3 = 90, a bold face of another name 10000.
int32_t Score(const SystemFontRecord& candidate, const HelperLogFont& lf, uint32_t mask, const std::string& requested,
              const std::string& styleFree)
{
    const SystemFontPlatform& p = candidate.platform;
    const uint8_t pitch = lf.pitchAndFamily & 3, family = lf.pitchAndFamily & 0xF0;
    const uint8_t theirPitch = p.pitchAndFamily & 3, theirFamily = p.pitchAndFamily & 0xF0;
    int32_t score = 0;
    // A face without a catalogue record escapes this penalty, since its code pages are not known.
    if (mask != 0 && candidate.catalogue && (candidate.catalogue->codePageRange[0] & mask) == 0) score += 65000;
    if (pitch == FIXED_PITCH && theirPitch != FIXED_PITCH) score += 15000;
    if (!requested.empty() && !EqualsNoCase(requested, p.faceName)) {
        score += 10000;
        // A request for "Arial Bold" at 700 thus takes faces named "Arial" as name matches, and
        // the weight term picks the bold one.
        if (!styleFree.empty() && EqualsNoCase(styleFree, p.faceName)) score -= 10000;
    }
    if (family != 0 && family != theirFamily) score += 9000;
    // Comes on top of the 9000 above, so a face of unknown family costs 17000, more than one of a
    // different known family.
    if (family != 0 && theirFamily == 0) score += 8000;
    if (pitch == VARIABLE_PITCH && theirPitch != VARIABLE_PITCH) score += 350;
    if ((lf.italic != 0) != (p.italic != 0)) score += 4;
    // The division drops the remainder first, so a difference under 10 costs nothing; a requested
    // weight of 0 leaves weight out.
    if (lf.weight != 0) score += std::abs(lf.weight - p.weight) / 10 * 3;
    if ((lf.underline != 0) != (p.underline != 0)) score += 3;
    if ((lf.strikeOut != 0) != (p.strikeOut != 0)) score += 3;
    return score;
}

// A font file in the temporary folder named exactly like the requested face: only a plain
// file of the user's own under a single safe name (a face name comes from the print job).
std::optional<std::string> TempFontPath(const std::string& folder, const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos || folder.empty()) {
        return std::nullopt;
    }
    const std::string path = folder + "/" + name;
    struct stat info {};
    // lstat examines a symbolic link itself, so a link fails the regular-file test whatever it
    // points to.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
        return std::nullopt;
    }
    return path;
}

} // namespace

uint32_t CodePageMaskOfCharset(uint8_t charSet)
{
    static const std::pair<uint8_t, uint32_t> kCharsets[] = {
        {0, 1u << 0},    {238, 1u << 1},  {204, 1u << 2},  {161, 1u << 3},  {162, 1u << 4},  {177, 1u << 5},
        {178, 1u << 6},  {186, 1u << 7},  {163, 1u << 8},  {222, 1u << 16}, {128, 1u << 17}, {134, 1u << 18},
        {129, 1u << 19}, {136, 1u << 20}, {130, 1u << 21}, {2, 1u << 31},
    };
    for (const auto& [set, mask] : kCharsets) {
        if (set == charSet) return mask;
    }
    // Zero makes Score skip the code-page test, so such a request counts against no face.
    return 0;
}

uint8_t PitchAndFamilyOf(bool fixedPitch, const std::optional<WINDOWS_FONT>& catalogue)
{
    uint8_t family = 0;
    if (fixedPitch) {
        family = FF_MODERN;
    } else if (catalogue) {
        // Panose: family kind, then serif style (11 to 13 are the sans-serif styles).
        const uint8_t kind = catalogue->panose[0], serif = catalogue->panose[1];
        // The sans-serif test has to stand before the last one, which would also accept 11 to 13.
        // Panose 2, 11 gives 0x20 | 2 = 0x22; numbers that fit no case leave the family 0.
        if (kind == 3) family = FF_SCRIPT;
        else if (kind == 4 || kind == 5) family = FF_DECORATIVE;
        else if (kind == 2 && serif >= 11 && serif <= 13) family = FF_SWISS;
        else if (kind == 2 && serif >= 2) family = FF_ROMAN;
    }
    return static_cast<uint8_t>(family | (fixedPitch ? FIXED_PITCH : VARIABLE_PITCH));
}

CFontEnumerator& HelperFontMatcher::Catalogue()
{
    // Enumerated on first use and kept across documents, as Clear does not touch the catalogue or
    // this flag.
    if (!m_catalogueBuilt) {
        m_catalogue.EnumerateFonts();
        m_catalogueBuilt = true;
    }
    return m_catalogue;
}

void HelperFontMatcher::Start(const pdfl::PDDoc& doc)
{
    // Clear also resets m_doc, so the new document has to be set after it.
    Clear();
    m_doc = doc;
}

void HelperFontMatcher::Clear()
{
    // The entries go first, while m_doc still holds their document; pointers handed out by
    // MatchFont dangle from here on.
    m_cache.clear();
    m_systemFonts.clear();
    m_doc.reset();
}

void HelperFontMatcher::BuildSystemFontList()
{
    // Built once per document, as Clear empties it; a list that came out empty is built again at
    // the next request.
    if (!m_systemFonts.empty()) return;
    CFontEnumerator& catalogue = Catalogue();
    pdfl::PDEnumSysFonts([&](const pdfl::PDSysFont& font) {
        SystemFontRecord record;
        record.font = font;
        try {
            pdfl::PDSysFontGetAttrs(font, record.attrs);
        } catch (const pdfl::PdflError&) {
            // Returning true goes on with the next face, so one unreadable face does not end the
            // enumeration.
            return true;
        }
        // The writing side makes PDF fonts from TrueType and OpenType files that hold one
        // face; a face it cannot write would win matches and then draw nothing.
        if (record.attrs.fontType == pdfl::kPDSysFontType1 || record.attrs.faceIndex != 0) return true;
        const auto platform = pdfl::PDSysFontAcquirePlatformData(font);
        if (!platform) return true;
        record.platform.faceName = Utf16ToUtf8(platform->faceName);
        record.platform.postScriptName = record.attrs.postScriptName;
        record.platform.weight = platform->weight;
        record.platform.italic = platform->italic ? 1 : 0;
        // The font list names the face's file: its own record answers, even where one face
        // is installed twice (two formats, two packages) and a name would not be unique.
        for (const WINDOWS_FONT& font : catalogue.GetFonts()) {
            if (font.path == record.attrs.filePath && font.faceIndex == record.attrs.faceIndex) {
                record.catalogue = font;
                break;
            }
        }
        if (!record.catalogue) {
            record.catalogue = catalogue.MatchFont(record.attrs.postScriptName, record.attrs.weight, 0, record.attrs.italic);
        }
        // The face stays in the list and can still win, but MatchFont then has no file to load for
        // it and returns null.
        if (!record.catalogue) {
            HelperDebugLog("Font enumerated not matched #1: %s\n", record.platform.faceName.c_str());
        }
        // Has to follow the catalogue lookup, which supplies the Panose numbers; a proportional
        // face without a record gets family 0.
        record.platform.pitchAndFamily = PitchAndFamilyOf(platform->fixedPitch, record.catalogue);
        m_systemFonts.push_back(std::move(record));
        return true;
    });
}

FontCacheEntry* HelperFontMatcher::Store(std::unique_ptr<FontCacheEntry> entry)
{
    // The vector holds pointers, so the returned address stays valid when later entries make it
    // grow.
    m_cache.push_back(std::move(entry));
    return m_cache.back().get();
}

FontCacheEntry* HelperFontMatcher::FromTempFile(std::unique_ptr<FontCacheEntry> entry)
{
    const std::string& name = entry->requestedName;
    const auto path = TempFontPath(m_tempFolder.value_or(os::GetTempFolder()), name);
    if (!path) return nullptr;
    HelperDebugLog("Temp File Found: %s\n", name.c_str());
    entry->fontFile = std::make_unique<PDFFontFile>();
    // A failure here or below is MatchFont's answer too: the installed faces are not tried, and
    // nothing is cached.
    if (!entry->fontFile->LoadFromFile(*path, 0)) return nullptr;
    entry->winAscent = entry->fontFile->GetWinAscent();
    entry->winDescent = entry->fontFile->GetWinDescent();
    entry->unitsPerEm = entry->fontFile->GetUnitsPerEm();
    entry->weight = entry->fontFile->GetWeight();
    entry->italic = entry->fontFile->GetItalicAngle() != 0;
    try {
        entry->font = pdfl::PDEFontCreateFromFile(*m_doc, *path, pdfl::kPDEFontCreateEmbedded | pdfl::kPDEFontWillSubset);
    } catch (const pdfl::PdflError& error) {
        HelperDebugLog("Font creation error: %s\n", error.what());
        HelperDebugLog("Font can't be created from file #2: %s\n", name.c_str());
        return nullptr;
    }
    return Store(std::move(entry));
}

FontCacheEntry* HelperFontMatcher::MatchFont(HelperLogFont& lf)
{
    if (!m_doc) return nullptr;
    // Done before the key is copied, so the cache compares the changed character set.
    if (lf.faceName == u"Symbol") lf.charSet = SYMBOL_CHARSET;
    auto entry = std::make_unique<FontCacheEntry>();
    entry->requestedName = SingleByteName(lf.faceName);
    entry->key = lf;
    // Size and rotation do not affect which face is chosen, so a run at 10 and one at 20 units
    // share an entry.
    entry->key.height = entry->key.escapement = entry->key.orientation = 0;
    std::string& requested = entry->requestedName;
    // Only requestedName changes, the key keeps the original name. "Helvetica" becomes "Arial",
    // which Installed may turn into "Liberation Sans".
    if (requested == "Courier") requested = "Courier New";
    else if (requested == "Times") requested = "Times New Roman";
    else if (requested == "Helvetica") requested = "Arial";
    for (const auto& cached : m_cache) {
        if (cached->key == entry->key) return cached.get();
    }
    if (TempFontPath(m_tempFolder.value_or(os::GetTempFolder()), requested)) {
        return FromTempFile(std::move(entry));
    }

    BuildSystemFontList();
    std::vector<SystemFontRecord*> candidates;
    // These point into m_systemFonts, which must not change until the choice is made; each request
    // overwrites the scores kept there.
    for (auto& font : m_systemFonts) candidates.push_back(&font);
    const uint32_t mask = CodePageMaskOfCharset(lf.charSet);
    const std::string name = Installed(requested, m_systemFonts);
    const std::string styleFree = Installed(StyleFreeName(requested, lf), m_systemFonts);
    int32_t best = std::numeric_limits<int32_t>::max();
    for (auto* candidate : candidates) {
        candidate->score = Score(*candidate, lf, mask, name, styleFree);
        best = std::min(best, candidate->score);
    }
    std::erase_if(candidates, [&](const SystemFontRecord* candidate) { return candidate->score != best; });
    if (candidates.size() > 1) {
        const uint8_t pitch = lf.pitchAndFamily & 3, family = lf.pitchAndFamily & 0xF0;
        // Breaks a tie by a standard face for the requested pitch and family. When none of the
        // tied faces carries that name, the tie stays.
        const std::string preferred = Installed((pitch & 1) || family == FF_MODERN ? "Courier New"
                                                : family == FF_ROMAN               ? "Times New Roman"
                                                                                   : "Arial",
                                                m_systemFonts);
        if (std::any_of(candidates.begin(), candidates.end(),
                        [&](const SystemFontRecord* c) { return EqualsNoCase(c->platform.faceName, preferred); })) {
            std::erase_if(candidates, [&](const SystemFontRecord* c) { return !EqualsNoCase(c->platform.faceName, preferred); });
        }
    }
    if (candidates.empty()) {
        HelperDebugLog("Font not matched #3: %s\n", requested.c_str());
        return nullptr;
    }
    if (candidates.size() > 1) {
        HelperDebugLog("Fonts matched more than one (%s) -> %d\n", requested.c_str(), static_cast<int>(candidates.size()));
        for (const auto* candidate : candidates) HelperDebugLog("\t%s\n", candidate->platform.faceName.c_str());
    }
    // A remaining tie goes to the face enumerated first.
    const SystemFontRecord& chosen = *candidates.front();
    if (requested != chosen.platform.faceName) {
        HelperDebugLog("Font name changed: %s -> %s\n", requested.c_str(), chosen.platform.faceName.c_str());
    }
    if (lf.weight != chosen.platform.weight) {
        HelperDebugLog("Font weight changed: %s (%d -> %d)\n", requested.c_str(), lf.weight, chosen.platform.weight);
    }
    if ((lf.italic != 0) != (chosen.platform.italic != 0)) {
        HelperDebugLog("Italic changed: %s (%d -> %d)\n", requested.c_str(), lf.italic, chosen.platform.italic);
    }
    entry->chosen = chosen.platform;
    // Different keys can lead here to one face, such as "Helvetica" and "Arial" or an underlined
    // and a plain request. The found entry keeps its first key, so the second request is scored
    // again each time.
    for (const auto& cached : m_cache) {
        if (cached->chosen == entry->chosen) return cached.get();
    }
    entry->weight = chosen.platform.weight;
    entry->italic = chosen.platform.italic != 0;
    if (!chosen.catalogue) {
        HelperDebugLog("Font not matched #1: %s\n", chosen.platform.faceName.c_str());
    } else {
        auto file = std::make_unique<PDFFontFile>();
        // Assigned only after a successful load, so the null test below covers both a missing
        // record and an unreadable file.
        if (file->LoadFromFile(chosen.catalogue->path, chosen.catalogue->faceIndex)) entry->fontFile = std::move(file);
        entry->winAscent = chosen.catalogue->winAscent;
        entry->winDescent = chosen.catalogue->winDescent;
        entry->unitsPerEm = chosen.catalogue->unitsPerEm;
    }
    if (!entry->fontFile) {
        // The text needs the face's own metrics and widths.
        HelperDebugLog("Font file needed: %s\n", requested.c_str());
        return nullptr;
    }
    try {
        // The flags only announce embedding and subsetting; FinishFonts carries them out once the
        // text is drawn.
        entry->font = pdfl::PDEFontCreateFromSysFont(*m_doc, chosen.font,
                                                     pdfl::kPDEFontCreateEmbedded | pdfl::kPDEFontWillSubset);
    } catch (const pdfl::PdflError& error) {
        HelperDebugLog("Font not matched #2: %s (%s)\n", requested.c_str(), error.what());
        return nullptr;
    }
    return Store(std::move(entry));
}

void HelperFontMatcher::FinishFonts()
{
    if (!m_doc) return;
    for (const auto& entry : m_cache) {
        // Fonts matched but never drawn with are left unfinished.
        if (entry->useCount <= 0 || !entry->font) continue;
        try {
            pdfl::PDEFontSubsetNow(entry->font, *m_doc);
            uint32_t needs = pdfl::PDEFontGetCreateNeedFlags(entry->font);
            // No reported need is taken as all three, so widths, ToUnicode map and embedding are
            // then all made.
            if (needs == 0) needs = pdfl::kPDEFontNeedWidths | pdfl::kPDEFontNeedToUnicode | pdfl::kPDEFontNeedEmbed;
            if (needs & pdfl::kPDEFontNeedWidths) pdfl::PDEFontCreateWidthsNow(entry->font);
            if (needs & pdfl::kPDEFontNeedToUnicode) pdfl::PDEFontCreateToUnicodeNow(entry->font, *m_doc);
            if (needs & pdfl::kPDEFontNeedEmbed) pdfl::PDEFontEmbedNow(entry->font, *m_doc);
        } catch (const pdfl::PdflError& error) {
            // Caught per entry: the failed font skips its remaining steps, the others are still
            // finished.
            HelperDebugLog("font not finished: %s\n", error.what());
        }
    }
}

} // namespace helper
