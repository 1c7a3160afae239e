// Renders the glyphs of free fonts with the same metrics as the known fonts into the
// glyph database "RecData.bin", at 48 pixels per em as 1-bit bitmaps without hinting
// (the way glyph recognition renders the glyphs it looks up), and writes the C++ source
// with the glyph-name table, the record count, the pool size and the two check values.
//
//   recdata-generator --fonts-root /usr/share/fonts --output RecData.bin --source GlyphDatabaseData.cpp
//
// Each known font is represented by a free face of the same metrics: Liberation for Arial
// and Times New Roman, URW base 35 for the PostScript core fonts, Carlito and Caladea for
// Calibri and Cambria. Codes are the fonts' WinAnsiEncoding codes (the Symbol font's own
// codes for Symbol).

#include "pdfmodel/fonts/GlyphDatabase.h"
#include "pdfmodel/fonts/GlyphDatabaseKnownFonts.h"
#include "platform/fontprogram/FontFace.h"
#include "platform/fontprogram/FontLibrary.h"
#include "platform/fontprogram/FontProgramError.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

struct FaceSource {
    const char* postScriptName;  // the known-font row
    const char* file;            // below the fonts root
    bool symbolic;
};

constexpr FaceSource kFaces[] = {
    {"ArialMT", "truetype/liberation2/LiberationSans-Regular.ttf", false},
    {"Arial-BoldMT", "truetype/liberation2/LiberationSans-Bold.ttf", false},
    {"Arial-ItalicMT", "truetype/liberation2/LiberationSans-Italic.ttf", false},
    {"Arial-BoldItalicMT", "truetype/liberation2/LiberationSans-BoldItalic.ttf", false},
    {"TimesNewRomanPSMT", "truetype/liberation2/LiberationSerif-Regular.ttf", false},
    {"TimesNewRomanPS-BoldMT", "truetype/liberation2/LiberationSerif-Bold.ttf", false},
    {"TimesNewRomanPS-ItalicMT", "truetype/liberation2/LiberationSerif-Italic.ttf", false},
    {"TimesNewRomanPS-BoldItalicMT", "truetype/liberation2/LiberationSerif-BoldItalic.ttf", false},
    {"Calibri", "truetype/crosextra/Carlito-Regular.ttf", false},
    {"Calibri-Bold", "truetype/crosextra/Carlito-Bold.ttf", false},
    {"Calibri-Italic", "truetype/crosextra/Carlito-Italic.ttf", false},
    {"Calibri-BoldItalic", "truetype/crosextra/Carlito-BoldItalic.ttf", false},
    {"Cambria", "truetype/crosextra/Caladea-Regular.ttf", false},
    {"Cambria-Bold", "truetype/crosextra/Caladea-Bold.ttf", false},
    {"Cambria-Italic", "truetype/crosextra/Caladea-Italic.ttf", false},
    {"Cambria-BoldItalic", "truetype/crosextra/Caladea-BoldItalic.ttf", false},
    {"Helvetica", "opentype/urw-base35/NimbusSans-Regular.otf", false},
    {"Helvetica-Bold", "opentype/urw-base35/NimbusSans-Bold.otf", false},
    {"Helvetica-Oblique", "opentype/urw-base35/NimbusSans-Italic.otf", false},
    {"Helvetica-BoldOblique", "opentype/urw-base35/NimbusSans-BoldItalic.otf", false},
    {"Helvetica-Condensed", "opentype/urw-base35/NimbusSansNarrow-Regular.otf", false},
    {"Helvetica-Condensed-Bold", "opentype/urw-base35/NimbusSansNarrow-Bold.otf", false},
    {"Helvetica-Condensed-Oblique", "opentype/urw-base35/NimbusSansNarrow-Oblique.otf", false},
    {"Helvetica-Condensed-BoldObl", "opentype/urw-base35/NimbusSansNarrow-BoldOblique.otf", false},
    {"PalatinoLinotype-Roman", "opentype/urw-base35/P052-Roman.otf", false},
    {"PalatinoLinotype-Bold", "opentype/urw-base35/P052-Bold.otf", false},
    {"PalatinoLinotype-Italic", "opentype/urw-base35/P052-Italic.otf", false},
    {"PalatinoLinotype-BoldItalic", "opentype/urw-base35/P052-BoldItalic.otf", false},
    {"BookmanOldStyle", "opentype/urw-base35/URWBookman-Light.otf", false},
    {"BookmanOldStyle-Bold", "opentype/urw-base35/URWBookman-Demi.otf", false},
    {"BookmanOldStyle-Italic", "opentype/urw-base35/URWBookman-LightItalic.otf", false},
    {"BookmanOldStyle-BoldItalic", "opentype/urw-base35/URWBookman-DemiItalic.otf", false},
    {"SymbolMT", "opentype/urw-base35/StandardSymbolsPS.otf", true},
};

// WinAnsiEncoding 0x80-0x9F; 0 = undefined. 0x20-0x7E are ASCII, 0xA0-0xFF Latin-1.
constexpr char32_t kWinAnsiHigh[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

char32_t WinAnsiToUnicode(int code)
{
    if (code >= 0x20 && code <= 0x7E) return static_cast<char32_t>(code);
    if (code >= 0x80 && code <= 0x9F) return kWinAnsiHigh[code - 0x80];
    if (code >= 0xA0 && code <= 0xFF) return static_cast<char32_t>(code);
    return 0;
}

constexpr std::uint32_t Tag(char a, char b, char c, char d)
{
    return (std::uint32_t(std::uint8_t(a)) << 24) | (std::uint32_t(std::uint8_t(b)) << 16) |
           (std::uint32_t(std::uint8_t(c)) << 8) | std::uint32_t(std::uint8_t(d));
}

struct Entry {
    GlyphDatabase::Record record;
    std::vector<std::uint8_t> bits;
};

// The code -> glyph pairs to render: WinAnsi codes through the Unicode map, or for a
// symbolic face the codes of its own (Adobe custom or Microsoft symbol) map.
std::map<int, std::uint32_t> CodesToGlyphs(const fontprogram::FontFace& face, bool symbolic)
{
    std::map<int, std::uint32_t> result;
    const auto maps = face.GetCharMaps();
    if (symbolic) {
        for (std::uint32_t wanted : {Tag('A', 'D', 'B', 'C'), Tag('s', 'y', 'm', 'b')}) {
            for (const auto& map : maps) {
                if (map.encodingTag != wanted) continue;
                for (const auto& [code, glyph] : map.pairs) {
                    const int c = static_cast<int>(code & 0xFF);
                    if (glyph != 0 && c >= 0x20 && (code <= 0xFF || (code & 0xFF00) == 0xF000)) {
                        result.emplace(c, glyph);
                    }
                }
                if (!result.empty()) return result;
            }
        }
        return result;
    }
    for (const auto& map : maps) {
        if (map.encodingTag != Tag('u', 'n', 'i', 'c')) continue;
        std::map<std::uint32_t, std::uint32_t> unicode(map.pairs.begin(), map.pairs.end());
        for (int code = 0x20; code <= 0xFF; ++code) {
            const char32_t u = WinAnsiToUnicode(code);
            auto it = u != 0 ? unicode.find(u) : unicode.end();
            if (it != unicode.end() && it->second != 0) {
                result.emplace(code, it->second);
            }
        }
        break;
    }
    return result;
}

bool WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string CString(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv)
{
    std::string fontsRoot = "/usr/share/fonts";
    std::string outputPath;
    std::string sourcePath;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--fonts-root") fontsRoot = argv[i + 1];
        else if (key == "--output") outputPath = argv[i + 1];
        else if (key == "--source") sourcePath = argv[i + 1];
    }
    if (outputPath.empty() || sourcePath.empty()) {
        std::cerr << "usage: recdata-generator [--fonts-root DIR] --output RecData.bin --source Data.cpp\n";
        return 2;
    }

    std::vector<std::string> names{".notdef", ".null"};
    std::map<std::string, int> nameIndex{{".notdef", 0}, {".null", 1}};
    std::vector<Entry> entries;
    try {
        fontprogram::FontLibrary library;
        for (const FaceSource& source : kFaces) {
            const int fontKey = FindKnownFont(source.postScriptName);
            if (fontKey < 0) {
                std::cerr << "recdata-generator: no known-font row " << source.postScriptName << "\n";
                return 1;
            }
            fontprogram::FontFace face =
                fontprogram::FontFace::OpenFile(library, std::string(fontsRoot) + "/" + source.file, 0);
            if (!face.SetCharSize(48 * 64)) {
                std::cerr << "recdata-generator: cannot size " << source.file << "\n";
                return 1;
            }
            for (const auto& [code, glyph] : CodesToGlyphs(face, source.symbolic)) {
                const auto bitmap = face.RenderMonochrome(static_cast<int>(glyph));
                std::string name = face.GetGlyphName(static_cast<int>(glyph));
                if (!bitmap || name.empty() || bitmap->width > 255 || bitmap->rows > 255 || bitmap->left < -128 ||
                    bitmap->left > 127 || bitmap->top < -128 || bitmap->top > 127 || bitmap->advance > 32767 ||
                    bitmap->advance < 0) {
                    continue;
                }
                auto [it, added] = nameIndex.emplace(name, static_cast<int>(names.size()));
                if (added) names.push_back(name);
                Entry entry{};
                entry.record.xOffset = static_cast<std::int8_t>(bitmap->left);
                entry.record.yOffset = static_cast<std::int8_t>(bitmap->top);
                entry.record.width = static_cast<std::uint8_t>(bitmap->width);
                entry.record.height = static_cast<std::uint8_t>(bitmap->rows);
                entry.record.sortKey = static_cast<std::int16_t>(bitmap->advance);
                entry.record.code = static_cast<std::uint16_t>(code);
                entry.record.fontKey = static_cast<std::int16_t>(fontKey);
                entry.record.nameIndex = static_cast<std::int16_t>(it->second);
                const int rowBytes = GlyphRowBytes(bitmap->width);
                for (int row = 0; row < bitmap->rows; ++row) {
                    for (int b = 0; b < rowBytes; ++b) {
                        const std::size_t at = static_cast<std::size_t>(row) * bitmap->bytesPerRow + b;
                        entry.bits.push_back(b < bitmap->bytesPerRow && at < bitmap->bits.size() ? bitmap->bits[at] : 0);
                    }
                }
                entries.push_back(std::move(entry));
            }
        }
    } catch (const fontprogram::FontProgramError& e) {
        std::cerr << "recdata-generator: " << e.what() << "\n";
        return 1;
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.record.sortKey < b.record.sortKey; });

    std::string records;
    std::string pool;
    for (Entry& entry : entries) {
        GlyphDatabase::Record& r = entry.record;
        r.poolOffset = static_cast<std::uint32_t>(pool.size());
        pool.append(entry.bits.begin(), entry.bits.end());
        const auto put16 = [&](std::uint16_t v) { records += char(v & 0xFF); records += char(v >> 8); };
        records += char(r.xOffset);
        records += char(r.yOffset);
        records += char(r.width);
        records += char(r.height);
        put16(static_cast<std::uint16_t>(r.sortKey));
        put16(r.code);
        put16(static_cast<std::uint16_t>(r.fontKey));
        put16(static_cast<std::uint16_t>(r.nameIndex));
        for (int k = 0; k < 4; ++k) records += char((r.poolOffset >> (8 * k)) & 0xFF);
    }
    const auto bytesOf = [](const std::string& s) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    const std::uint32_t recordsCrc = ComputeCrc32(bytesOf(records));
    const std::uint32_t poolCrc = ComputeCrc32(bytesOf(pool));

    // Check the result with the program's own loader before handing it over.
    std::vector<const char*> namePointers;
    for (const std::string& n : names) namePointers.push_back(n.c_str());
    const GlyphDatabaseFormat format{static_cast<std::uint32_t>(entries.size()), static_cast<std::uint32_t>(pool.size()),
                                     recordsCrc, poolCrc, namePointers};
    GlyphDatabase check;
    std::vector<std::uint8_t> fileBytes(records.begin(), records.end());
    fileBytes.insert(fileBytes.end(), pool.begin(), pool.end());
    if (!check.Load(fileBytes, format)) {
        std::cerr << "recdata-generator: the written database does not load\n";
        return 1;
    }

    std::string source =
        "// Generated by tools/recdata/recdata-generator together with RecData.bin; do not edit.\n"
        "#include \"pdfmodel/fonts/GlyphDatabase.h\"\n\nnamespace {\n\nconstexpr const char* kGlyphNames[] = {\n";
    for (const std::string& n : names) source += "    " + CString(n) + ",\n";
    char buffer[512];
    std::snprintf(buffer, sizeof buffer,
                  "};\n\n}  // namespace\n\nconst GlyphDatabaseFormat& GetBuiltInGlyphDatabaseFormat()\n{\n"
                  "    static const GlyphDatabaseFormat format{%zuu, %zuu, 0x%08Xu, 0x%08Xu, kGlyphNames};\n"
                  "    return format;\n}\n",
                  entries.size(), pool.size(), recordsCrc, poolCrc);
    source += buffer;
    if (!WriteFile(outputPath, std::string(fileBytes.begin(), fileBytes.end())) || !WriteFile(sourcePath, source)) {
        std::cerr << "recdata-generator: cannot write the output\n";
        return 1;
    }
    std::cout << "recdata-generator: " << entries.size() << " glyphs, " << names.size() << " names, pool "
              << pool.size() << " bytes\n";
    return 0;
}
