#pragma once
// Finds a real font for an EMF logical font and makes it into a PDF font, once per document
// for each distinct request: a font file of the requested name in the user's temporary
// folder first, then the installed faces scored against the request (character set, pitch,
// name, family, slant, weight, underline and strike-out; the lowest score wins), with the
// catalogue giving the chosen face's file and metrics. The common Windows faces that print
// jobs name are looked for under their metric-compatible free stand-ins when they are not
// installed themselves. Every decision is written to the debug log.

#include "helper/HelperFontCatalogue.h"
#include "helper/HelperFontFile.h"
#include "platform/pdfl/PDDoc.h"
#include "platform/pdfl/PDEFont.h"
#include "platform/pdfl/PDSysFont.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace helper {

// The fields of a GDI logical font (LOGFONTW) the matcher reads.
struct HelperLogFont {
    int32_t height = 0;
    int32_t width = 0;
    int32_t escapement = 0;
    int32_t orientation = 0;
    int32_t weight = 0;
    uint8_t italic = 0;
    uint8_t underline = 0;
    uint8_t strikeOut = 0;
    uint8_t charSet = 0;
    uint8_t pitchAndFamily = 0;  // pitch in the low 2 bits, family in the high 4
    std::u16string faceName;

    bool operator==(const HelperLogFont&) const = default;
};

// The logical-font description of an installed face.
struct SystemFontPlatform {
    std::string faceName;
    std::string postScriptName;  // tells apart faces that share the rest (normal and condensed)
    int32_t weight = 0;
    uint8_t italic = 0;
    uint8_t underline = 0;
    uint8_t strikeOut = 0;
    uint8_t pitchAndFamily = 0;

    bool operator==(const SystemFontPlatform&) const = default;
};

struct SystemFontRecord {
    pdfl::PDSysFont font;
    pdfl::PDSysFontAttrs attrs;
    SystemFontPlatform platform;
    std::optional<WINDOWS_FONT> catalogue;
    int32_t score = 0;
};

struct FontCacheEntry {
    int32_t useCount = 0;     // glyphs drawn with the font
    pdfl::PDEFont font;
    std::unique_ptr<PDFFontFile> fontFile;
    int32_t winAscent = 0;
    int32_t winDescent = 0;   // negative
    int32_t unitsPerEm = 0;
    int32_t weight = 0;       // of the face itself
    bool italic = false;
    HelperLogFont key;        // the request without height and rotation
    SystemFontPlatform chosen;
    std::string requestedName;
};

// The code-page bit (as in a font's OS/2 code-page range) of a GDI character set; 0 for
// character sets without one.
uint32_t CodePageMaskOfCharset(uint8_t charSet);
// The pitch and family a face is given from its fixed-pitch flag and Panose numbers.
uint8_t PitchAndFamilyOf(bool fixedPitch, const std::optional<WINDOWS_FONT>& catalogue);

class HelperFontMatcher {
public:
    HelperFontMatcher() = default;
    HelperFontMatcher(const HelperFontMatcher&) = delete;
    HelperFontMatcher& operator=(const HelperFontMatcher&) = delete;

    // The document the fonts are made in; forgets every font of an earlier document.
    void Start(const pdfl::PDDoc& doc);
    // The font for a logical font (its character set may be changed), or null.
    FontCacheEntry* MatchFont(HelperLogFont& lf);
    // Before the save: finishes every font that was used.
    void FinishFonts();
    // Releases every font and the system-font list.
    void Clear();

    CFontEnumerator& Catalogue();
    // The folder looked in for a font file named like the requested face.
    void SetTempFolder(std::string folder) { m_tempFolder = std::move(folder); }

private:
    void BuildSystemFontList();
    FontCacheEntry* FromTempFile(std::unique_ptr<FontCacheEntry> entry);
    FontCacheEntry* Store(std::unique_ptr<FontCacheEntry> entry);

    std::optional<pdfl::PDDoc> m_doc;
    CFontEnumerator m_catalogue;
    bool m_catalogueBuilt = false;
    std::vector<SystemFontRecord> m_systemFonts;
    std::vector<std::unique_ptr<FontCacheEntry>> m_cache;
    std::optional<std::string> m_tempFolder;
};

} // namespace helper
