/*
 * Turns a text into a PDF font, the string of codes that shows the text in it, and the text's
 * width at font size 1. MakeTextFace splits the UTF-16 text into code points and takes unembedded
 * Helvetica, one byte per character, when WinAnsi has them all. Otherwise EmbeddedFace picks an
 * installed face through FreeType, embeds its whole program and builds a font with two-byte codes;
 * if that fails, Helvetica is used with question marks for what it lacks. The codes have meaning
 * only together with the font returned beside them.
 */
#include "platform/pdftoolsplugin/TextFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace molvira {
namespace {

// Advance widths (1/1000 em) of Helvetica for the WinAnsi codes 32 to 255.
constexpr std::array<uint16_t, 224> kHelveticaWidths = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,
    333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,
    556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584, 556,
    556, 350, 222, 556, 333, 1000, 556, 556, 333, 1000, 667, 333, 1000, 350, 611, 350,
    350, 222, 222, 333, 333, 350, 556, 1000, 333, 1000, 500, 333, 944, 350, 500, 667,
    278, 333, 556, 556, 556, 556, 260, 556, 333, 737, 370, 556, 584, 333, 737, 333,
    400, 584, 333, 333, 333, 556, 537, 278, 333, 333, 365, 556, 834, 834, 834, 611,
    667, 667, 667, 667, 667, 667, 1000, 722, 667, 667, 667, 667, 278, 278, 278, 278,
    722, 722, 778, 778, 778, 778, 778, 584, 778, 722, 722, 722, 722, 667, 667, 611,
    556, 556, 556, 556, 556, 556, 889, 500, 556, 556, 556, 556, 222, 222, 222, 222,
    556, 556, 556, 556, 556, 556, 556, 584, 611, 556, 556, 556, 556, 500, 556, 500,
};

// The characters of WinAnsi codes 0x80 to 0x9F (0 where the code is unused).
constexpr std::array<char16_t, 32> kWinAnsiHigh = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

// Installed faces tried in order for text beyond WinAnsi (from the packages the program
// installs with).
constexpr std::array<const char*, 3> kUnicodeFaces = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/freefont/FreeSans.ttf",
};

// The code points of the text; line breaks and other controls become blanks.
std::vector<char32_t> CodePoints(const std::u16string& text)
{
    std::vector<char32_t> points;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
            // The extra step of i skips the second half.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A surrogate without its partner becomes the replacement character, which WinAnsi
            // lacks, so it sends the text to EmbeddedFace.
            c = 0xFFFD;
        }
        points.push_back(c < 0x20 ? U' ' : c);
    }
    return points;
}

// The WinAnsi code of the character; 0 when the encoding lacks it.
unsigned char WinAnsiCode(char32_t c)
{
    // In these two ranges the WinAnsi code equals the code point; 0x7F to 0x9F are left to the
    // table search.
    if ((c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF))
        return static_cast<unsigned char>(c);
    const auto found = std::find(kWinAnsiHigh.begin(), kWinAnsiHigh.end(), c);
    // Unused slots of the table hold 0, so without the test for c a zero character would match the
    // slot of 0x81. U+2019 is found at index 18 and gives 0x92.
    return c != 0 && found != kWinAnsiHigh.end() ? static_cast<unsigned char>(0x80 + (found - kWinAnsiHigh.begin())) : 0;
}

TextFace HelveticaFace(QPDF& pdf, const std::vector<char32_t>& points)
{
    TextFace face;
    face.font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    double width = 0;
    for (char32_t c : points) {
        unsigned char code = WinAnsiCode(c);
        // Reached only when EmbeddedFace gave nothing. The replacement also keeps the table index
        // below from going under zero.
        if (code == 0)
            code = '?';
        face.codes += static_cast<char>(code);
        width += kHelveticaWidths[code - 32];
    }
    // Thousandths of an em become ems: "Hi" is 722 + 222 = 944, so 0.944, to be multiplied by the
    // font size.
    face.unitWidth = width / 1000.0;
    return face;
}

struct LibraryFree { void operator()(FT_Library l) const { FT_Done_FreeType(l); } };
struct FaceFree { void operator()(FT_Face f) const { FT_Done_Face(f); } };

std::string Hex4(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
    return text;
}

// The UTF-16BE hex of a code point, for the Unicode map.
std::string Utf16Hex(char32_t c)
{
    if (c < 0x10000)
        return Hex4(c);
    // The reverse of the joining in CodePoints: U+1F600 leaves 0xF600 here and is written as
    // D83DDE00.
    c -= 0x10000;
    return Hex4(0xD800 + (c >> 10)) + Hex4(0xDC00 + (c & 0x3FF));
}

// The installed face covering most of the characters (all, when one does); nothing when
// none loads.
std::optional<TextFace> EmbeddedFace(QPDF& pdf, const std::vector<char32_t>& points)
{
    FT_Library raw = nullptr;
    if (FT_Init_FreeType(&raw) != 0)
        return std::nullopt;
    // Declared before the faces so that it is destroyed after them: FT_Done_FreeType also discards
    // the faces still open, and FT_Done_Face would then run on freed memory.
    std::unique_ptr<FT_LibraryRec_, LibraryFree> library(raw);
    std::unique_ptr<FT_FaceRec_, FaceFree> best;
    std::string bestPath;
    std::size_t bestCovered = 0;
    for (const char* path : kUnicodeFaces) {
        FT_Face loaded = nullptr;
        if (FT_New_Face(library.get(), path, 0, &loaded) != 0)
            continue;
        std::unique_ptr<FT_FaceRec_, FaceFree> candidate(loaded);
        // The program is embedded as TrueType data, hence the test for an sfnt file with a head
        // table. The Unicode charmap must be selected because the lookups below pass code points.
        // A rejected face is closed by candidate.
        if (!FT_IS_SFNT(loaded) || !FT_Get_Sfnt_Table(loaded, FT_SFNT_HEAD) || FT_Select_Charmap(loaded, FT_ENCODING_UNICODE) != 0)
            continue;
        // Repeated characters count each time, so the result can be compared with points.size().
        const std::size_t covered = static_cast<std::size_t>(std::count_if(
            points.begin(), points.end(), [&](char32_t c) { return FT_Get_Char_Index(loaded, c) != 0; }));
        // The first usable face is taken even if it covers nothing; later ones must cover strictly
        // more, so a tie goes to the earlier path.
        if (!best || covered > bestCovered) {
            best = std::move(candidate);
            bestPath = path;
            bestCovered = covered;
            if (covered == points.size())
                break;
        }
    }
    if (!best)
        return std::nullopt;
    // The PDF needs the raw bytes of the file, so it is read again here; a file that cannot be
    // opened leaves program empty.
    std::ifstream in(bestPath, std::ios::binary);
    const std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (program.empty())
        return std::nullopt;

    FT_Face face = best.get();
    // Font units to thousandths of an em: with 2048 units per em, an advance of 1024 becomes 500.
    // The lower bound of 1 prevents a division by zero.
    const double perUnit = 1000.0 / std::max<FT_UShort>(face->units_per_EM, 1);
    // One code per distinct character, from 1; code 0 stays the missing glyph.
    std::map<char32_t, unsigned> codeOf;
    // Both vectors are indexed by code - 1, and a character and its advance must be added
    // together.
    std::vector<char32_t> characters;
    std::vector<double> advances;
    TextFace result;
    double width = 0;
    std::string widths = "[";
    // The two zero bytes map code 0 to glyph 0. The entry of code n then lies at bytes 2n and 2n +
    // 1, so glyphs must be appended in code order.
    std::string glyphMap(2, '\0');
    for (char32_t c : points) {
        // A repeated character keeps its first code, as emplace does not overwrite: "ABA" gets the
        // codes 1, 2, 1.
        auto [found, added] = codeOf.emplace(c, static_cast<unsigned>(characters.size() + 1));
        if (added) {
            // Keeps the highest code at 0xFFFE, within the two bytes written for each code.
            if (characters.size() >= 0xFFFE)
                return std::nullopt;
            characters.push_back(c);
            // A character the face lacks gives glyph 0 but still gets a code of its own, so it is
            // drawn as the missing glyph while the Unicode map keeps its real value.
            const FT_UInt glyph = FT_Get_Char_Index(face, c);
            double advance = 500;
            // Unscaled loading returns metrics in font units, so no character size has to be set
            // first. If the load fails, the advance stays 500.
            if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) == 0)
                advance = face->glyph->metrics.horiAdvance * perUnit;
            advances.push_back(advance);
            // Adds one "code [width]" group, rounded to the nearest integer, such as "1 [636] ".
            widths += std::to_string(found->second) + " [" + std::to_string(static_cast<long>(advance + 0.5)) + "] ";
            glyphMap += static_cast<char>(glyph >> 8);
            glyphMap += static_cast<char>(glyph & 0xFF);
        }
        const unsigned code = found->second;
        // Identity-H reads two bytes per character, high byte first, and takes the value as the
        // CID, so the same number selects the width, the glyph and the Unicode entry.
        result.codes += static_cast<char>(code >> 8);
        result.codes += static_cast<char>(code & 0xFF);
        // Sums the unrounded advances, so rounding in the width array does not add up over a long
        // text.
        width += advances[code - 1];
    }
    widths += "]";
    result.unitWidth = width / 1000.0;

    std::string unicodeMap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
        "1 begincodespacerange <0000> <FFFF> endcodespacerange\n";
    // A CMap allows at most 100 entries in a bfchar block, so 250 characters are written as blocks
    // of 100, 100 and 50.
    for (std::size_t start = 0; start < characters.size(); start += 100) {
        const std::size_t count = std::min<std::size_t>(100, characters.size() - start);
        unicodeMap += std::to_string(count) + " beginbfchar\n";
        for (std::size_t i = start; i < start + count; ++i)
            unicodeMap += "<" + Hex4(static_cast<unsigned>(i + 1)) + "> <" + Utf16Hex(characters[i]) + ">\n";
        unicodeMap += "endbfchar\n";
    }
    unicodeMap += "endcmap CMapName currentdict /CMap defineresource pop end end\n";

    const char* postscript = FT_Get_Postscript_Name(face);
    std::string name = "/";
    // The name is pasted into PDF text that is parsed below, so only characters that need no
    // escape in a PDF name are kept.
    for (const char* p = postscript ? postscript : "EmbeddedSans"; *p; ++p)
        if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '-')
            name += *p;
    // Converts to thousandths of an em and cuts toward zero: -483 at 2048 units per em gives -235.
    const auto scaled = [&](long value) { return std::to_string(static_cast<long>(value * perUnit)); };

    QPDFObjectHandle fontFile = QPDFObjectHandle::newStream(&pdf, program);
    // Length1 is the size of the font program before compression.
    fontFile.getDict().replaceKey("/Length1", QPDFObjectHandle::newInteger(static_cast<long long>(program.size())));
    QPDFObjectHandle descriptor = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /FontDescriptor /FontName " + name + " /Flags 32 /FontBBox [" + scaled(face->bbox.xMin) + " " +
        scaled(face->bbox.yMin) + " " + scaled(face->bbox.xMax) + " " + scaled(face->bbox.yMax) +
        "] /ItalicAngle 0 /Ascent " + scaled(face->ascender) + " /Descent " + scaled(face->descender) +
        " /CapHeight " + scaled(face->ascender) + " /StemV 80 >>"));
    // Streams cannot stand inside a parsed dictionary, so they are made separately and attached as
    // references.
    descriptor.replaceKey("/FontFile2", fontFile);
    QPDFObjectHandle cidToGid = QPDFObjectHandle::newStream(&pdf, glyphMap);
    QPDFObjectHandle descendant = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont " + name +
        " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 1000 /W " + widths + " >>"));
    descendant.replaceKey("/FontDescriptor", descriptor);
    // Codes follow the order of first appearance, not the font's glyph numbers, so without this
    // map a reader would draw the wrong glyphs.
    descendant.replaceKey("/CIDToGIDMap", cidToGid);
    result.font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type0 /BaseFont " + name + " /Encoding /Identity-H >>"));
    result.font.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({descendant}));
    // Lets readers search and copy the text, whose codes mean nothing by themselves.
    result.font.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(&pdf, unicodeMap));
    return result;
}

} // namespace

TextFace MakeTextFace(QPDF& pdf, const std::u16string& text)
{
    const std::vector<char32_t> points = CodePoints(text);
    // True for an empty text too, which therefore yields Helvetica with no codes and width 0.
    const bool winAnsi = std::all_of(points.begin(), points.end(), [](char32_t c) { return WinAnsiCode(c) != 0; });
    // One font serves the whole text, so a single character outside WinAnsi moves all of it to the
    // embedded face.
    if (!winAnsi)
        if (auto embedded = EmbeddedFace(pdf, points))
            return *embedded;
    return HelveticaFace(pdf, points);
}

} // namespace molvira
