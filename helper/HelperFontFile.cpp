/*
 * Reads names from sfnt name tables, turns weight words into numbers, and copies one face's
 * metrics, advance widths and character maps into a PDFFontFile. LoadFromFile reads the bytes and
 * hands them to LoadFromMemory, which opens the face, fills the members and lets the face go. The
 * query methods then work from those members alone, so a load has to succeed before their answers
 * mean anything. A failed load resets the object but keeps its path and face index.
 */
#include "helper/HelperFontFile.h"

#include "helper/spool/EmfSpoolReader.h"
#include "pdfmodel/fonts/FontNames.h"
#include "platform/fontprogram/FontLibrary.h"
#include "platform/fontprogram/FontProgramError.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string_view>

namespace helper {

namespace {

// Font files larger than this are not fonts a printed page needs.
constexpr std::uintmax_t kMaxFontFileBytes = std::uintmax_t(64) << 20;
constexpr uint32_t kUnicodeTag = 0x756E6963;  // 'unic'

// A Windows-platform US-English name in plain ASCII, as single-byte text.
std::optional<std::string> AsciiWindowsName(const fontprogram::NameEntry& entry)
{
    // The bytes are UTF-16 pairs, so an odd length is malformed, and the limit of 255 bytes allows
    // at most 127 characters.
    if (entry.platformId != 3 || entry.languageId != 1033 || (entry.encodingId != 0 && entry.encodingId != 1) ||
        entry.bytes.size() > 255 || entry.bytes.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string text;
    for (std::size_t i = 0; i + 1 < entry.bytes.size(); i += 2) {
        // High byte first: 0x00 0x41 gives 0x41, "A". The casts stop a signed char above 0x7F from
        // being sign-extended into the result.
        const unsigned unit = (static_cast<uint8_t>(entry.bytes[i]) << 8) | static_cast<uint8_t>(entry.bytes[i + 1]);
        // One character outside the range rejects the whole name, so callers never see a name with
        // letters missing.
        if (unit < 32 || unit > 127) {
            return std::nullopt;
        }
        text += static_cast<char>(unit);
    }
    return text;
}

bool IsMacRoman(const fontprogram::NameEntry& entry)
{
    return entry.platformId == 1 && entry.encodingId == 0 && entry.languageId == 0 && entry.bytes.size() <= 255;
}

// The last usable entry wins; a later one that AsciiWindowsName rejects does not undo an earlier
// find.
std::optional<std::string> WindowsName(const std::vector<fontprogram::NameEntry>& names, int nameId)
{
    std::optional<std::string> found;
    for (const auto& entry : names) {
        if (entry.nameId == nameId) {
            if (auto text = AsciiWindowsName(entry)) {
                found = std::move(text);
            }
        }
    }
    return found;
}

// Does no bounds check: the caller must make sure that at + 1 lies inside the table.
uint16_t Be16(std::span<const uint8_t> table, std::size_t at)
{
    return static_cast<uint16_t>((table[at] << 8) | table[at + 1]);
}

} // namespace

// Compares the whole text without regard to case once trailing blanks are gone, so "bold " gives
// 700 but "Bold Italic" gives 0, which callers treat as unknown.
int32_t WeightFromName(std::string_view name)
{
    static const std::pair<const char*, int32_t> kWeights[] = {
        {"Thin", 100},      {"UltraLight", 200}, {"ExtraLight", 200}, {"Light", 300},     {"Book", 400},
        {"Regular", 400},   {"Normal", 400},     {"Medium", 500},     {"Demi", 600},      {"DemiBold", 600},
        {"SemiBold", 600},  {"Bold", 700},       {"ExtraBold", 800},  {"Extra Bold", 800}, {"UltraBold", 800},
        {"Heavy", 900},     {"Black", 900},      {"Ultra", 900},      {"UltraBlack", 900}, {"Fat", 1000},
        {"ExtraBlack", 1000},
    };
    while (!name.empty() && name.back() == ' ') {
        name.remove_suffix(1);
    }
    for (const auto& [text, weight] : kWeights) {
        if (EqualsNoCase(name, text)) {
            return weight;
        }
    }
    return 0;
}

// A Windows name is preferred; a Mac Roman one, returned as its raw bytes, serves only when no
// Windows entry is usable.
std::optional<std::string> ReadSfntFamilyName(const fontprogram::FontFace& face)
{
    const auto names = face.GetNameEntries();
    if (auto windows = WindowsName(names, 1)) {
        return windows;
    }
    std::optional<std::string> mac;
    for (const auto& entry : names) {
        if (entry.nameId == 1 && IsMacRoman(entry)) {
            mac = entry.bytes;
        }
    }
    return mac;
}

std::optional<std::string> ReadSfntStyleName(const fontprogram::FontFace& face)
{
    return WindowsName(face.GetNameEntries(), 2);
}

// Takes the first Mac Roman entry and has no Windows fallback, so a font with Windows names alone
// yields nothing.
std::optional<std::string> ReadSfntFullName(const fontprogram::FontFace& face)
{
    for (const auto& entry : face.GetNameEntries()) {
        if (entry.nameId == 4 && IsMacRoman(entry)) {
            return entry.bytes;
        }
    }
    return std::nullopt;
}

// The path and index must survive, because LoadFromMemory resets first and then reads the face
// index that LoadFromFile has just set.
void PDFFontFile::Reset()
{
    const std::string path = m_path;
    const int32_t index = m_faceIndex;
    *this = PDFFontFile();
    m_path = path;
    m_faceIndex = index;
}

bool PDFFontFile::LoadFromFile(const std::string& path, int32_t faceIndex)
{
    m_path = path.substr(0, 4096);
    m_faceIndex = faceIndex;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        Reset();
        return false;
    }
    file.seekg(0, std::ios::end);
    const auto size = file.tellg();
    file.seekg(0, std::ios::beg);
    // A failed tellg gives -1, which the first test catches before the cast to unsigned.
    if (size <= 0 || static_cast<std::uintmax_t>(size) > kMaxFontFileBytes) {
        Reset();
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    if (!file.read(reinterpret_cast<char*>(bytes.data()), size)) {
        Reset();
        return false;
    }
    return LoadFromMemory(bytes);
}

bool PDFFontFile::LoadFromMemory(std::span<const uint8_t> bytes)
{
    Reset();
    try {
        // Declared before the face so that it is destroyed after it; a FreeType face must not
        // outlive its library.
        fontprogram::FontLibrary library;
        const auto face = fontprogram::FontFace::OpenMemory(library, bytes, std::max(m_faceIndex, 0));
        m_postScriptName = face.PostScriptName();
        m_glyphCount = face.GlyphCount();
        // Later scaling divides by this value, so it must never be zero.
        m_unitsPerEm = face.UnitsPerEm() > 0 ? face.UnitsPerEm() : 1000;
        m_winAscent = face.Ascender();
        m_winDescent = face.Descender();
        const auto box = face.BBox();  // xMin, yMin, xMax, yMax
        m_bbox[0] = MulDiv(static_cast<int32_t>(box[0]), 1000, m_unitsPerEm);
        // The box is stored as left, top, right, bottom in thousandths of an em, hence yMax goes
        // second. With 2048 units per em, a yMax of 1901 becomes 928.
        m_bbox[1] = MulDiv(static_cast<int32_t>(box[3]), 1000, m_unitsPerEm);
        m_bbox[2] = MulDiv(static_cast<int32_t>(box[2]), 1000, m_unitsPerEm);
        m_bbox[3] = MulDiv(static_cast<int32_t>(box[1]), 1000, m_unitsPerEm);
        m_familyName = face.FamilyName();
        m_formatName = face.FormatName();
        if (const auto info = face.GetPsFontInfo()) {
            m_italicAngle = info->italicAngle;
            m_fullName = info->fullName.substr(0, 127);
            if (!info->familyName.empty()) {
                m_familyName = info->familyName.substr(0, 127);
            }
            m_weight = WeightFromName(info->weight);
        }
        m_vdmx = face.LoadSfntTable("VDMX");
        if (face.IsSfnt()) {
            if (const auto os2 = face.GetOs2()) {
                m_averageWidth = os2->averageCharWidth;
                // A weight word from the PostScript information takes precedence; the OS/2 class
                // fills in only when that gave 0.
                if (m_weight == 0) {
                    m_weight = os2->weightClass;
                }
                m_widthClass = os2->widthClass;
                // The x-height and capital height fields exist only from version 2 of the OS/2
                // table.
                if (os2->version >= 2) {
                    m_xHeight = os2->xHeight;
                    m_capHeight = os2->capHeight;
                }
                m_winAscent = os2->winAscent;
                m_winDescent = -static_cast<int32_t>(os2->winDescent);
                // The post table holds 16.16 fixed-point degrees, so -786432 becomes -12. This
                // replaces the PostScript angle, even with 0 when no post angle is present.
                m_italicAngle = MulDiv(face.GetPostItalicAngle().value_or(0), 1, 65536);
            }
        }
        // One slot per glyph, indexed by glyph number; a glyph without metrics keeps an advance of
        // 0.
        m_advances.assign(static_cast<std::size_t>(std::max(m_glyphCount, 0)), 0);
        for (int32_t glyph = 0; glyph < m_glyphCount; ++glyph) {
            if (const auto metrics = face.GetUnscaledMetrics(glyph)) {
                m_advances[static_cast<std::size_t>(glyph)] = static_cast<int32_t>(metrics->advance);
            }
        }
        m_charMaps = face.GetCharMaps();
        if (m_charMaps.size() == 1) {
            m_charMaps.front().isCurrent = true;
        }
        // These fixed values must come after the PostScript and OS/2 readings, which would
        // otherwise overwrite them.
        if (m_fullName == "Franklin Gothic No. 2 Roman") {
            m_weight = 900;
        } else if (m_fullName == "Franklin Gothic Extra Condensed") {
            m_weight = 900;
            m_widthClass = 2;
        }
        return true;
    } catch (const fontprogram::FontProgramError&) {
        Reset();
        return false;
    }
}

// Returns the glyph number or a negative code: -1 when the chosen map lacks the character, -2 for
// a negative code, -3 when no map is suitable. The first suitable map decides alone; a miss there
// does not lead on to the next.
int32_t PDFFontFile::GetGlyphForCode(int32_t code) const
{
    if (code < 0) {
        return -2;
    }
    const auto lookUp = [](const fontprogram::CharMapInfo& map, uint32_t wanted) -> int32_t {
        for (const auto& [c, glyph] : map.pairs) {
            if (c == wanted) {
                return static_cast<int32_t>(glyph);
            }
        }
        return -1;
    };
    for (const auto& map : m_charMaps) {
        // The check for an empty map is needed because all_of is true for an empty range.
        const bool symbol = map.platformId == 3 && map.encodingId == 0 && !map.pairs.empty() &&
                            std::all_of(map.pairs.begin(), map.pairs.end(),
                                        [](const auto& pair) { return pair.first >= 0xF000 && pair.first <= 0xF0FF; });
        if (symbol) {
            // Such maps hold their characters at 0xF000 to 0xF0FF, so code 0x41 is looked up as
            // 0xF041.
            return lookUp(map, static_cast<uint32_t>(code) | 0xF000);
        }
    }
    for (const auto& map : m_charMaps) {
        const bool unicode = map.platformId == 0 || (map.platformId == 2 && map.encodingId == 1) ||
                             (map.platformId == 3 && (map.encodingId == 0 || map.encodingId == 1)) ||
                             map.encodingTag == kUnicodeTag;
        if (unicode) {
            return lookUp(map, static_cast<uint32_t>(code));
        }
    }
    return -3;
}

// The advance is a fraction of the em: 1139 units at 2048 per em give about 0.556. A glyph number
// out of range gives 0.
double PDFFontFile::GetGlyphAdvance(int32_t glyph) const
{
    if (glyph < 0 || static_cast<std::size_t>(glyph) >= m_advances.size()) {
        return 0;
    }
    return static_cast<double>(m_advances[static_cast<std::size_t>(glyph)]) / m_unitsPerEm;
}

void PDFFontFile::GetBBox(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) const
{
    left = m_bbox[0];
    top = m_bbox[1];
    right = m_bbox[2];
    bottom = m_bbox[3];
}

int32_t PDFFontFile::GetAverageWidth(int32_t scale) const
{
    // A negative average is passed back unscaled.
    return m_averageWidth < 0 ? m_averageWidth : MulDiv(m_averageWidth, scale, m_unitsPerEm);
}

// A positive height is a cell height, matched against yMax - yMin; zero or a negative one gives
// the pixels per em directly. Returns the pixels per em, or 0 when the table cannot answer. The
// ascent and descent are written only when an entry is used, so the caller must set them
// beforehand.
int32_t PDFFontFile::GetVdmxMetrics(int32_t height, int32_t& descent, int32_t& ascent) const
{
    const std::span<const uint8_t> table(m_vdmx);
    if (table.size() < 6) {
        return 0;
    }
    const std::size_t ratios = Be16(table, 4);
    const std::size_t offsets = 6 + ratios * 4;
    if (offsets + ratios * 2 > table.size()) {
        return 0;
    }
    std::optional<std::size_t> group;
    for (std::size_t i = 0; i < ratios; ++i) {
        const uint8_t x = table[6 + i * 4 + 1], start = table[6 + i * 4 + 2], end = table[6 + i * 4 + 3];
        // Accepts the first ratio record that covers 1:1, or the all-zero record that stands for
        // every ratio.
        if ((x == 1 && start < 2 && end >= 1) || (x == 0 && start == 0 && end == 0)) {
            group = Be16(table, offsets + i * 2);
            break;
        }
    }
    if (!group || *group + 4 > table.size()) {
        return 0;
    }
    const std::size_t count = Be16(table, *group);
    const int32_t first = table[*group + 2], last = table[*group + 3];
    const std::size_t entries = *group + 4;
    // Counts only entries that fit completely: if the group claims 10 but 20 bytes remain, 3 are
    // read.
    const std::size_t available = std::min(count, (table.size() - entries) / 6);
    const auto entry = [&](std::size_t i, int32_t& pels, int32_t& yMax, int32_t& yMin) {
        pels = Be16(table, entries + i * 6);
        // The extents are signed, so 0xFFFD must become -3, not 65533.
        yMax = static_cast<int16_t>(Be16(table, entries + i * 6 + 2));
        yMin = static_cast<int16_t>(Be16(table, entries + i * 6 + 4));
    };
    int32_t pels = 0, yMax = 0, yMin = 0;
    if (height <= 0) {
        const int32_t wanted = -height;
        if (wanted >= first && wanted <= last) {
            for (std::size_t i = 0; i < available; ++i) {
                entry(i, pels, yMax, yMin);
                if (pels == wanted) {
                    ascent = yMax;
                    descent = yMin;
                    break;
                }
            }
        }
        // The requested size is returned even when no entry matches; the ascent and descent then
        // keep the caller's values.
        return wanted;
    }
    int32_t result = 0;
    for (std::size_t i = 0; i < available; ++i) {
        entry(i, pels, yMax, yMin);
        if (yMax - yMin == height) {
            ascent = yMax;
            descent = yMin;
            result = pels;
            break;
        }
        // Relies on entries growing in height. For height 16 and entries of 14 and 17, the second
        // is too tall, so the first is used. If the very first is too tall, or all are too short,
        // the result stays 0.
        if (yMax - yMin > height) {
            if (i > 0) {
                entry(i - 1, pels, yMax, yMin);
                ascent = yMax;
                descent = yMin;
                result = pels;
            }
            break;
        }
    }
    // An ascent of 0 counts as no answer, even when an entry was matched.
    return ascent == 0 ? 0 : result;
}

} // namespace helper
