/*
 * Reads embedded font programs through FreeType and returns plain data, so no FreeType handle
 * leaves this code. Both public functions go through Open, which creates a library and a face that
 * live until the function returns. ReadFontProgram collects the Unicode map first and then the
 * built-in encoding, which borrows Unicode values for glyphs without names. MeasureFontProgram
 * picks a glyph for each one-byte code and reads its advance. Both select character maps on the
 * face, and that selection is state every later code lookup depends on.
 */
#include "platform/pdfl/PDFontProgram.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace pdfl {

namespace {

struct LibraryDeleter {
    void operator()(FT_Library library) const noexcept { FT_Done_FreeType(library); }
};
struct FaceDeleter {
    void operator()(FT_Face face) const noexcept { FT_Done_Face(face); }
};
using LibraryPtr = std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryDeleter>;
using FacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceDeleter>;

// Caps the reported glyph count, and four times this value bounds the walk through a character
// map.
constexpr std::uint32_t kMaxGlyphs = 65536;

// Empty means no usable name: glyph 0, a face without names, a failed lookup and ".notdef" all
// give it, so callers need a single test.
std::string GlyphName(FT_Face face, FT_UInt glyph) {
    if (glyph == 0 || !FT_HAS_GLYPH_NAMES(face)) return {};
    char buffer[128] = {};
    if (FT_Get_Glyph_Name(face, glyph, buffer, sizeof buffer) != 0) return {};
    std::string name(buffer);
    return name == ".notdef" ? std::string() : name;
}

FT_CharMap FindCharMap(FT_Face face, FT_Encoding encoding) {
    for (FT_Int i = 0; i < face->num_charmaps; ++i) {
        if (face->charmaps[i]->encoding == encoding) return face->charmaps[i];
    }
    return nullptr;
}

FT_CharMap FindCharMap(FT_Face face, FT_UShort platform, FT_UShort encoding) {
    for (FT_Int i = 0; i < face->num_charmaps; ++i) {
        if (face->charmaps[i]->platform_id == platform && face->charmaps[i]->encoding_id == encoding)
            return face->charmaps[i];
    }
    return nullptr;
}

// Leaves the Unicode map selected on the face, so code lookups made afterwards must select their
// own map first.
void ReadUnicodeMap(FT_Face face, PDFontProgramInfo& info) {
    FT_CharMap unicode = FindCharMap(face, FT_ENCODING_UNICODE);
    if (!unicode || FT_Set_Charmap(face, unicode) != 0) return;
    FT_UInt glyph = 0;
    FT_ULong code = FT_Get_First_Char(face, &glyph);
    std::size_t steps = 0;
    // FreeType reports the end of the map by setting glyph to 0. The step limit ends the walk even
    // if a damaged map keeps yielding codes.
    while (glyph != 0 && steps++ < 4 * kMaxGlyphs) {
        // The first code mapping to a glyph wins (the usual, canonical one).
        info.glyphToUnicode.emplace(glyph, static_cast<char32_t>(code));
        code = FT_Get_Next_Char(face, code, &glyph);
    }
}

// Selects the program's own code-to-glyph map: the encoding vector of Type 1 and CFF
// programs, or a TrueType symbol map (codes at U+F000 + code) or Macintosh Roman map.
// False when there is none; symbolMap tells the codes to try at U+F000 too.
bool SelectBuiltinMap(FT_Face face, bool& symbolMap) {
    FT_CharMap map = nullptr;
    // The encodings are tried in this order and the first one present wins, so a program's custom
    // vector goes before the standard ones.
    for (FT_Encoding e : {FT_ENCODING_ADOBE_CUSTOM, FT_ENCODING_ADOBE_STANDARD, FT_ENCODING_ADOBE_EXPERT,
                          FT_ENCODING_ADOBE_LATIN_1}) {
        if ((map = FindCharMap(face, e))) break;
    }
    symbolMap = false;
    if (!map) {
        // Platform 3 encoding 0 is the symbol map; Macintosh Roman (1,0) is used when that is
        // absent.
        if ((map = FindCharMap(face, 3, 0))) symbolMap = true;
        else map = FindCharMap(face, 1, 0);
    }
    return map && FT_Set_Charmap(face, map) == 0;
}

// The plain code goes first. With a symbol map, code 0x41 that finds nothing is tried again as
// 0xF041. Returns 0 when neither finds a glyph.
FT_UInt BuiltinGlyph(FT_Face face, FT_ULong code, bool symbolMap) {
    FT_UInt glyph = FT_Get_Char_Index(face, code);
    if (glyph == 0 && symbolMap) glyph = FT_Get_Char_Index(face, 0xF000 + code);
    return glyph;
}

// Needs info.glyphToUnicode filled beforehand, since glyphs without a name get one made from their
// Unicode value.
void ReadBuiltinEncoding(FT_Face face, PDFontProgramInfo& info) {
    bool symbolMap = false;
    if (!SelectBuiltinMap(face, symbolMap)) return;
    std::unordered_map<FT_UInt, char32_t> reverse;
    for (const auto& [glyph, unicode] : info.glyphToUnicode) reverse.emplace(glyph, unicode);
    for (FT_ULong code = 0; code < 256; ++code) {
        const FT_UInt glyph = BuiltinGlyph(face, code, symbolMap);
        if (glyph == 0) continue;
        std::string name = GlyphName(face, glyph);
        if (name.empty()) {
            if (auto it = reverse.find(glyph); it != reverse.end()) {
                char buffer[16];
                // Makes names in the usual glyph-name forms: U+0041 becomes "uni0041" and U+1F600
                // becomes "u01F600".
                std::snprintf(buffer, sizeof buffer, it->second > 0xFFFF ? "u%06X" : "uni%04X",
                              static_cast<unsigned>(it->second));
                name = buffer;
            }
        }
        if (name.empty()) continue;
        // The flag is set with the first stored name, so a program whose map yields no names
        // counts as having no built-in encoding.
        info.builtinEncoding[code] = std::move(name);
        info.hasBuiltinEncoding = true;
    }
}

struct OpenFace {
    LibraryPtr library;
    FacePtr face;
};

// The library is declared first so that the face is released before it.
std::optional<OpenFace> Open(std::span<const std::byte> data) {
    // The size limit also keeps the length within FT_Long for the cast below.
    if (data.empty() || data.size() > kMaxFontProgramBytes) return std::nullopt;
    FT_Library rawLibrary = nullptr;
    if (FT_Init_FreeType(&rawLibrary) != 0) return std::nullopt;
    // Owned from here on, so a failure to open the face still frees the library.
    OpenFace open{LibraryPtr(rawLibrary), nullptr};
    FT_Face rawFace = nullptr;
    // FreeType reads from the caller's buffer without copying it, so data must outlive the
    // returned face.
    if (FT_New_Memory_Face(open.library.get(), reinterpret_cast<const FT_Byte*>(data.data()),
                           static_cast<FT_Long>(data.size()), 0, &rawFace) != 0)
        return std::nullopt;
    open.face.reset(rawFace);
    return open;
}

}  // namespace

std::optional<std::array<int, 256>> MeasureFontProgram(std::span<const std::byte> data,
                                                       const std::array<std::string, 256>& glyphNames) {
    auto open = Open(data);
    if (!open) return std::nullopt;
    FT_Face face = open->face.get();
    // Faces without an em size are measured as if it were 1000.
    const double unitsPerEm = face->units_per_EM > 0 ? face->units_per_EM : 1000;
    bool symbolMap = false;
    const bool builtin = SelectBuiltinMap(face, symbolMap);
    std::array<int, 256> widths;
    widths.fill(-1);
    for (FT_ULong code = 0; code < 256; ++code) {
        FT_UInt glyph = 0;
        // A name the program lacks gives glyph 0, which lets the built-in encoding below try the
        // code.
        if (!glyphNames[code].empty() && FT_HAS_GLYPH_NAMES(face))
            glyph = FT_Get_Name_Index(face, const_cast<FT_String*>(glyphNames[code].c_str()));
        if (glyph == 0 && builtin) glyph = BuiltinGlyph(face, code, symbolMap);
        // Unscaled loading gives advances in font units, so no size has to be set on the face. A
        // glyph that fails to load keeps -1.
        if (glyph == 0 || FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_IGNORE_TRANSFORM) != 0)
            continue;
        // With 2048 units per em, an advance of 1229 gives 600.1 and is stored as 600.
        widths[code] = static_cast<int>(std::lround(face->glyph->metrics.horiAdvance * 1000.0 / unitsPerEm));
    }
    return widths;
}

std::optional<PDFontProgramInfo> ReadFontProgram(std::span<const std::byte> data) {
    auto open = Open(data);
    if (!open) return std::nullopt;
    FacePtr& face = open->face;
    PDFontProgramInfo info;
    info.glyphCount = static_cast<std::uint32_t>(std::min<FT_Long>(face->num_glyphs, kMaxGlyphs));
    ReadUnicodeMap(face.get(), info);
    ReadBuiltinEncoding(face.get(), info);
    return info;
}

}  // namespace pdfl
