#include "platform/pdfl/PDFontProgram.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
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

constexpr std::uint32_t kMaxGlyphs = 65536;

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

void ReadUnicodeMap(FT_Face face, PDFontProgramInfo& info) {
    FT_CharMap unicode = FindCharMap(face, FT_ENCODING_UNICODE);
    if (!unicode || FT_Set_Charmap(face, unicode) != 0) return;
    FT_UInt glyph = 0;
    FT_ULong code = FT_Get_First_Char(face, &glyph);
    std::size_t steps = 0;
    while (glyph != 0 && steps++ < 4 * kMaxGlyphs) {
        // The first code mapping to a glyph wins (the usual, canonical one).
        info.glyphToUnicode.emplace(glyph, static_cast<char32_t>(code));
        code = FT_Get_Next_Char(face, code, &glyph);
    }
}

void ReadBuiltinEncoding(FT_Face face, PDFontProgramInfo& info) {
    // Type 1 and CFF programs: their encoding vector, as FreeType exposes it.
    FT_CharMap map = nullptr;
    for (FT_Encoding e : {FT_ENCODING_ADOBE_CUSTOM, FT_ENCODING_ADOBE_STANDARD, FT_ENCODING_ADOBE_EXPERT,
                          FT_ENCODING_ADOBE_LATIN_1}) {
        if ((map = FindCharMap(face, e))) break;
    }
    bool symbolMap = false;
    if (!map) {
        // TrueType: the symbol map (codes at U+F000 + code) or the Macintosh Roman map.
        if ((map = FindCharMap(face, 3, 0))) symbolMap = true;
        else map = FindCharMap(face, 1, 0);
    }
    if (!map || FT_Set_Charmap(face, map) != 0) return;
    std::unordered_map<FT_UInt, char32_t> reverse;
    for (const auto& [glyph, unicode] : info.glyphToUnicode) reverse.emplace(glyph, unicode);
    for (FT_ULong code = 0; code < 256; ++code) {
        FT_UInt glyph = FT_Get_Char_Index(face, code);
        if (glyph == 0 && symbolMap) glyph = FT_Get_Char_Index(face, 0xF000 + code);
        if (glyph == 0) continue;
        std::string name = GlyphName(face, glyph);
        if (name.empty()) {
            if (auto it = reverse.find(glyph); it != reverse.end()) {
                char buffer[16];
                std::snprintf(buffer, sizeof buffer, it->second > 0xFFFF ? "u%06X" : "uni%04X",
                              static_cast<unsigned>(it->second));
                name = buffer;
            }
        }
        if (name.empty()) continue;
        info.builtinEncoding[code] = std::move(name);
        info.hasBuiltinEncoding = true;
    }
}

}  // namespace

std::optional<PDFontProgramInfo> ReadFontProgram(std::span<const std::byte> data) {
    if (data.empty() || data.size() > kMaxFontProgramBytes) return std::nullopt;
    FT_Library rawLibrary = nullptr;
    if (FT_Init_FreeType(&rawLibrary) != 0) return std::nullopt;
    LibraryPtr library(rawLibrary);
    FT_Face rawFace = nullptr;
    if (FT_New_Memory_Face(library.get(), reinterpret_cast<const FT_Byte*>(data.data()),
                           static_cast<FT_Long>(data.size()), 0, &rawFace) != 0)
        return std::nullopt;
    FacePtr face(rawFace);
    PDFontProgramInfo info;
    info.glyphCount = static_cast<std::uint32_t>(std::min<FT_Long>(face->num_glyphs, kMaxGlyphs));
    ReadUnicodeMap(face.get(), info);
    ReadBuiltinEncoding(face.get(), info);
    return info;
}

}  // namespace pdfl
