#pragma once
// The printer helper's reader of one font file: names, format, the metrics a PDF font
// descriptor needs, per-glyph advance widths, the character maps and the VDMX table,
// extracted once when the file is loaded. Later questions are answered from these arrays,
// so no font library object outlives the load.

#include "platform/fontprogram/FontFace.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace fontprogram {
class FontLibrary;
}

namespace helper {

// The PostScript weight names ("Bold", "Light", ...): the weight, or 0 for an unknown name.
// Trailing blanks are ignored and so is case.
int32_t WeightFromName(std::string_view name);

// Name-table texts as the catalogue takes them: entries 1 (family), 2 (style) and 4 (full
// name). Windows-platform US-English entries in plain ASCII win (the last one); the family
// name falls back to the Macintosh Roman entry; nothing when neither exists.
std::optional<std::string> ReadSfntFamilyName(const fontprogram::FontFace& face);
std::optional<std::string> ReadSfntStyleName(const fontprogram::FontFace& face);
std::optional<std::string> ReadSfntFullName(const fontprogram::FontFace& face);

class PDFFontFile {
public:
    PDFFontFile() = default;
    virtual ~PDFFontFile() = default;

    // Reads the whole file and parses face faceIndex; false when the file is missing,
    // empty or not a font the reader knows (the object is then empty).
    bool LoadFromFile(const std::string& path, int32_t faceIndex);
    bool LoadFromMemory(std::span<const uint8_t> bytes);

    // The glyph of a character code: -1 when the map has none, -2 for a negative code,
    // -3 when the font has no usable map. A symbol font answers codes through its
    // 0xF000 page.
    int32_t GetGlyphForCode(int32_t code) const;
    // The advance of a glyph as a fraction of the em; 0 outside the font.
    double GetGlyphAdvance(int32_t glyph) const;
    // Pixels per em for a LOGFONT height (negative: the character height; positive: the
    // cell height) from the VDMX table, with its ascent and descent; 0 when the table has
    // no answer (ascent and descent are then left as they were).
    int32_t GetVdmxMetrics(int32_t height, int32_t& descent, int32_t& ascent) const;

    int32_t GetGlyphCount() const { return m_glyphCount; }
    int32_t GetUnitsPerEm() const { return m_unitsPerEm; }
    int32_t GetWinAscent() const { return m_winAscent; }
    int32_t GetWinDescent() const { return m_winDescent; }  // negative below the baseline
    int32_t GetXHeight() const { return m_xHeight; }
    int32_t GetCapHeight() const { return m_capHeight; }
    int32_t GetItalicAngle() const { return m_italicAngle; }
    int32_t GetWeight() const { return m_weight; }
    int32_t GetWidthClass() const { return m_widthClass; }
    // Left, top, right, bottom in 1/1000 em.
    void GetBBox(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) const;
    const std::string& GetFormatName() const { return m_formatName; }
    const std::string& GetPostScriptName() const { return m_postScriptName; }
    const std::string& GetFamilyName() const { return m_familyName; }
    const std::string& GetFullName() const { return m_fullName; }
    const std::string& GetPath() const { return m_path; }
    int32_t GetFaceIndex() const { return m_faceIndex; }
    // The average width times scale per em; the stored value itself when it is negative
    // (the font has no OS/2 table).
    int32_t GetAverageWidth(int32_t scale) const;
    const std::vector<fontprogram::CharMapInfo>& GetCharMaps() const { return m_charMaps; }

private:
    void Reset();

    std::string m_fullName;
    std::string m_familyName;
    std::string m_postScriptName;
    std::string m_formatName;
    std::vector<fontprogram::CharMapInfo> m_charMaps;
    std::vector<int32_t> m_advances;  // font units
    int32_t m_glyphCount = 0;
    int32_t m_unitsPerEm = 1000;
    int32_t m_weight = 0;
    int32_t m_widthClass = 0;
    int32_t m_xHeight = 0;
    int32_t m_capHeight = 0;
    int32_t m_averageWidth = -1;
    int32_t m_winAscent = 0;
    int32_t m_winDescent = 0;
    int32_t m_italicAngle = 0;
    int32_t m_bbox[4] = {};  // left, top, right, bottom
    std::vector<uint8_t> m_vdmx;
    std::string m_path;
    int32_t m_faceIndex = -1;
};

} // namespace helper
