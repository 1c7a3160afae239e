#pragma once
// The printer helper's catalogue of installed fonts: every scalable face of every installed
// font file read once per conversion (names, metrics, weight, width class, slant, code-page
// ranges), kept only when its family is one the system offers to programs. It answers one
// question for the font matcher: which face, in which file, stands for a face name, weight
// and slant. Only the conversion thread uses it, so it takes no lock.
//
// On this platform fontconfig lists the font files and the family names programs see (the
// Windows Fonts folder and GDI's face list); FreeType reads the files.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fontprogram {
class FontLibrary;
}

namespace helper {

// One scalable face read from a font file.
struct WINDOWS_FONT {
    std::string postScriptName;
    std::string fullName;
    std::string fullNameNoBlanks;
    std::string familyName;
    std::string familyNameNoBlanks;  // as the system's face-name list has it
    // The typographic family, under which the system lists faces such as "DejaVu Sans
    // Condensed" ("DejaVu Sans"); a face is known when either name is listed.
    std::string typographicFamily;
    std::string path;
    int32_t faceIndex = 0;
    int32_t ascender = 0;
    int32_t descender = 0;
    int32_t winAscent = -1;
    int32_t winDescent = -1;   // negative below the baseline
    int32_t unitsPerEm = 0;
    int32_t glyphCount = 0;
    std::array<uint8_t, 10> panose {};
    bool italic = false;
    bool italicByStyleName = false;
    bool boldByStyleName = false;
    int32_t weight = 400;      // 100 .. 1000
    int32_t widthClass = 5;    // 1 .. 9
    std::array<uint32_t, 4> unicodeRange {};
    std::array<uint32_t, 2> codePageRange {};
};

// A face name programs see, and the same without blanks.
struct FONTNAME {
    std::string name;
    std::string nameNoBlanks;
};

// Applies the weight, width class and slant that a style text ("BoldOblique", "Cn", "B")
// names; script and small capitals are reported too.
void MatchStyleKeyword(std::string style, int32_t& weight, int32_t& widthClass, bool& italic, bool& script,
                       bool& smallCaps);

class CFontEnumerator {
public:
    CFontEnumerator() = default;
    virtual ~CFontEnumerator() { Clear(); }
    CFontEnumerator(const CFontEnumerator&) = delete;
    CFontEnumerator& operator=(const CFontEnumerator&) = delete;

    // Builds the catalogue from the installed fonts; nothing when it is already built.
    void EnumerateFonts();
    // Builds it from these font files and face names instead (tests pin a known set).
    void EnumerateFonts(const std::vector<std::filesystem::path>& files, const std::vector<std::string>& faceNames);
    // Appends the scalable faces of one file; a file that cannot be read adds nothing.
    bool ReadFontFile(fontprogram::FontLibrary& library, const std::string& path);

    // The face standing for a name, weight (0 any), width class (0 any) and slant: the
    // record, or nothing. Exact names first (PostScript name, full name), then PostScript
    // names with a style suffix, then family names; each first among the faces that also
    // agree with weight, width and slant, then among all of them.
    std::optional<WINDOWS_FONT> MatchFont(std::string_view name, int32_t weight, int32_t widthClass, bool italic) const;

    void Clear();
    const std::vector<WINDOWS_FONT>& GetFonts() const { return m_fonts; }

    // The weight, width class and slant that a PostScript name's style part gives.
    static void ParseStyleFromName(std::string_view postScriptName, int32_t& weight, int32_t& widthClass, bool& italic);

private:
    void KeepKnownFamilies();

    std::vector<FONTNAME> m_names;
    std::vector<WINDOWS_FONT> m_fonts;
};

} // namespace helper
