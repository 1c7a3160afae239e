#pragma once

// One face of a font program opened with FreeType: names, metrics, SFNT tables, character
// maps, glyph names, outlines and monochrome bitmaps. The face keeps its own copy of the
// program bytes, so it stays valid however the caller's buffer lives. Font programs are
// hostile input: every query is bounded, and a FreeType failure either throws
// FontProgramError (opening) or answers "nothing" (single glyphs and tables).
//
// A face belongs to the thread of the FontLibrary it was opened from and must be destroyed
// before that library.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace fontprogram {

class FontLibrary;

// Type 1 font information (FT_Get_PS_Font_Info).
struct PsFontInfo {
    std::string fullName;
    std::string familyName;
    std::string weight;
    int32_t italicAngle = 0;  // 16.16 degrees
    bool fixedPitch = false;
};

// The OS/2 table fields the font layer reads.
struct Os2Info {
    uint16_t version = 0;
    int16_t averageCharWidth = 0;
    uint16_t weightClass = 0;
    uint16_t widthClass = 0;
    int16_t subscriptXSize = 0;
    int16_t superscriptXSize = 0;
    std::array<uint8_t, 10> panose{};
    std::array<uint32_t, 4> unicodeRange{};
    std::array<uint32_t, 2> codePageRange{};
    int16_t typoAscender = 0;
    int16_t typoDescender = 0;
    uint16_t winAscent = 0;
    uint16_t winDescent = 0;
    int16_t xHeight = 0;    // version 2 and later
    int16_t capHeight = 0;  // version 2 and later
};

// One character map with all its (code, glyph) pairs.
struct CharMapInfo {
    uint32_t encodingTag = 0;  // FreeType encoding tag, such as 'unic'
    int platformId = -1;
    int encodingId = -1;
    bool isCurrent = false;  // FreeType's selected map of the face
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
};

// Unscaled glyph metrics in font units.
struct GlyphMetrics {
    long advance = 0;
    long bearingX = 0;
    long bearingY = 0;
    long width = 0;
    long height = 0;
};

// Contours of an unscaled glyph outline.
struct OutlineInfo {
    int contourCount = 0;
    bool onlyOnCurvePoints = true;
};

// An unscaled glyph outline in font units: the index of each contour's last point, the
// points, and each point's curve kind (0 off-curve conic, 1 on-curve, 2 off-curve cubic).
struct GlyphOutline {
    std::vector<int> contourEnds;
    std::vector<std::pair<long, long>> points;
    std::vector<uint8_t> kinds;
};

// A rendered 1-bit glyph: rows padded to 16 bits, most significant bit first, set bit = ink.
struct GlyphBitmap {
    int width = 0;
    int rows = 0;
    int bytesPerRow = 0;
    int left = 0;  // bitmap offset from the pen, pixels
    int top = 0;   // top row above the baseline, pixels
    long advance = 0;  // 26.6 pixels
    std::vector<uint8_t> bits;
};

// One entry of the SFNT name table, its bytes as stored.
struct NameEntry {
    int platformId = 0;
    int encodingId = 0;
    int languageId = 0;
    int nameId = 0;
    std::string bytes;
};

class FontFace {
public:
    // Upper bounds that keep a hostile program from costing unbounded time or memory.
    static constexpr int kMaxGlyphs = 65536;
    static constexpr std::size_t kMaxCharMapPairs = 1u << 20;

    // Opens face faceIndex of a program in memory (the bytes are copied), of bytes the
    // face takes over (no copy: a program is held once while it is read) or of a file.
    // Throws FontProgramError when FreeType cannot open it.
    static FontFace OpenMemory(FontLibrary& library, std::span<const uint8_t> data, long faceIndex);
    static FontFace OpenOwned(FontLibrary& library, std::vector<uint8_t> data, long faceIndex);
    static FontFace OpenFile(FontLibrary& library, const std::filesystem::path& path, long faceIndex);
    // Opens face faceIndex of bytes the caller keeps unchanged for the face's whole life
    // (no copy: for a short look into a program held elsewhere).
    static FontFace OpenBorrowed(FontLibrary& library, std::span<const uint8_t> data, long faceIndex);

    FontFace(FontFace&&) noexcept;
    FontFace& operator=(FontFace&&) noexcept;
    ~FontFace();

    long FaceCount() const;
    std::string FormatName() const;
    int GlyphCount() const;  // limited to kMaxGlyphs
    int UnitsPerEm() const;
    int Ascender() const;
    int Descender() const;
    int Height() const;
    std::array<long, 4> BBox() const;  // xMin, yMin, xMax, yMax in font units
    std::string FamilyName() const;
    std::string StyleName() const;
    std::string PostScriptName() const;
    bool IsScalable() const;
    bool IsSfnt() const;
    bool HasGlyphNames() const;
    bool IsFixedWidth() const;

    std::optional<PsFontInfo> GetPsFontInfo() const;
    std::optional<Os2Info> GetOs2() const;
    std::optional<int32_t> GetPostItalicAngle() const;  // 16.16 degrees
    // The raw bytes of an SFNT table (tag as four characters), empty when absent or huge.
    std::vector<uint8_t> LoadSfntTable(std::string_view tag) const;
    std::vector<NameEntry> GetNameEntries() const;

    // Every character map with its pairs (bounded by kMaxCharMapPairs in all).
    std::vector<CharMapInfo> GetCharMaps() const;
    // The first character code of the current map, 0 when none.
    uint32_t FirstCharCode() const;

    // Glyph name, empty when the face has none or FreeType fails.
    std::string GetGlyphName(int glyph) const;
    std::optional<GlyphMetrics> GetUnscaledMetrics(int glyph) const;
    std::optional<OutlineInfo> GetOutlineInfo(int glyph) const;
    // The glyph's unscaled outline; nothing for a glyph without an outline or with an
    // empty one.
    std::optional<GlyphOutline> GetUnscaledOutline(int glyph) const;

    // Sets the character size in 26.6 points at the default resolution; false on failure.
    bool SetCharSize(long size26_6);
    // Renders a glyph as an unhinted, cropped 1-bit bitmap at the current size.
    std::optional<GlyphBitmap> RenderMonochrome(int glyph);

private:
    struct Impl;
    explicit FontFace(std::unique_ptr<Impl> impl);
    // Opens the face of data, which impl keeps or the caller does, into impl.
    static FontFace OpenImpl(FontLibrary& library, std::unique_ptr<Impl> impl, std::span<const uint8_t> data,
                             long faceIndex);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace fontprogram
