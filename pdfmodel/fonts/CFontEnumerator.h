#pragma once

// CFontEnumerator: the process-wide catalogue of installed fonts. It reads every scalable
// font file that fontconfig lists (our stand-in for the Windows Fonts folder) with
// FreeType, keeps the faces whose family the system offers, and answers MatchFont: which
// installed face best stands for a PDF font name with a weight, width and slant.
//
// Documents name Windows faces ("Arial", "Times New Roman", "Calibri"...). Where such a
// face is missing but its metric-compatible free face is installed (Liberation, Carlito,
// Caladea), the catalogue also lists that face under the Windows name, so widths come from
// the free face while the writers name the face the reader's office program will find.
//
// One catalogue exists per process. EnumerateFonts and Clear take its lock; MatchFont and
// FindFontFile read without it and rely on the catalogue being filled before conversions
// look fonts up and never emptied while they run.

#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Unicode and code-page coverage of a face, as the OS/2 table gives it.
struct FontSignatureBits {
    std::array<uint32_t, 4> unicodeRanges{};
    std::array<uint32_t, 2> codePageRanges{};
    bool operator==(const FontSignatureBits&) const = default;
};

// One scalable face of an installed font file.
struct WINDOWS_FONT {
    std::string postScriptName;
    std::string fullName;
    std::string fullNameNoBlanks;
    std::string familyName;
    std::string gdiFaceName;  // the system's family name without blanks
    std::filesystem::path path;
    int faceIndex = 0;
    int ascender = 0;
    int descender = 0;
    int winAscent = -1;
    int winDescent = -1;  // negated
    int lineGap = 0;
    int unitsPerEm = 0;
    int glyphCount = 0;
    std::array<uint8_t, 10> panose{};
    bool italicByAngle = false;
    bool italicByStyle = false;
    bool boldByStyle = false;
    int weight = 0;
    int widthClass = 5;
    int charset = 1;
    FontSignatureBits signature;
    bool operator==(const WINDOWS_FONT&) const = default;
};

struct MatchFontOptions {
    bool ignoreItalic = false;
    bool prefixOnly = false;
    bool skipPrefixPasses = false;
};

class CFontEnumerator {
public:
    // configFile: a fontconfig configuration to use instead of the system's (tests pin a
    // known font set with it). cacheFile: where the faces read from the listed files are
    // kept for the next process (see InstalledFontCache); none reads every file each time.
    explicit CFontEnumerator(std::optional<std::filesystem::path> configFile = std::nullopt,
                             std::optional<std::filesystem::path> cacheFile = std::nullopt);
    virtual ~CFontEnumerator();
    CFontEnumerator(const CFontEnumerator&) = delete;
    CFontEnumerator& operator=(const CFontEnumerator&) = delete;

    // Fills the catalogue once; later calls return at once while it holds any face.
    void EnumerateFonts();
    // How many listed font files the last enumeration read with FreeType (the others came
    // from the cache).
    std::size_t GetFilesRead() const { return m_filesRead; }

    // The face that stands for a font name, with its family name; nothing when none.
    std::optional<WINDOWS_FONT> MatchFont(std::string_view name, int weight, int widthClass, bool italic,
                                          const MatchFontOptions& options) const;

    // The file and face index of the first face with exactly that PostScript name.
    std::optional<std::pair<std::filesystem::path, int>> FindFontFile(std::string_view postScriptName) const;

    void Clear();

    // Reads every face of one font file into records (faces that fail are skipped).
    static std::vector<WINDOWS_FONT> ReadFontFile(const std::filesystem::path& path);

    // For tests and the helper: adds one record as if it had been read.
    void AddFace(WINDOWS_FONT face);
    std::size_t GetFaceCount() const { return m_faces.size(); }
    const std::vector<WINDOWS_FONT>& GetFaces() const { return m_faces; }

private:
    void AddWindowsNameAliases();

    std::optional<std::filesystem::path> m_configFile;
    std::optional<std::filesystem::path> m_cacheFile;
    std::size_t m_filesRead = 0;
    std::vector<std::string> m_systemFaceNames;
    std::vector<WINDOWS_FONT> m_faces;
    std::mutex m_lock;
};
