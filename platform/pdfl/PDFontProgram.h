#pragma once
// What the font layer reads from an embedded font program through FreeType: the
// program's built-in encoding (as glyph names by code) and the Unicode of its glyphs
// from its own Unicode character map. FreeType stays inside the .cpp; each read opens
// and closes its own FreeType library, so nothing is shared between threads.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

namespace pdfl {

struct PDFontProgramInfo {
    // Glyph names by code from the program's own encoding (Type 1 and CFF encoding
    // vectors, TrueType (3,0) or (1,0) maps with their post names); empty where none.
    std::array<std::string, 256> builtinEncoding;
    bool hasBuiltinEncoding = false;
    // Unicode by glyph id from the program's Unicode map.
    std::unordered_map<std::uint32_t, char32_t> glyphToUnicode;
    std::uint32_t glyphCount = 0;
};

inline constexpr std::size_t kMaxFontProgramBytes = std::size_t(64) << 20;

// Nullopt when FreeType cannot open the program (or it is over kMaxFontProgramBytes).
std::optional<PDFontProgramInfo> ReadFontProgram(std::span<const std::byte> data);

// Advances in 1/1000 em of the glyphs a simple font's codes select: by the glyph name
// of the code when the program has that name, else through the program's own encoding.
// -1 where no glyph is found; nullopt when FreeType cannot open the program. For fonts
// that come without a Widths array.
std::optional<std::array<int, 256>> MeasureFontProgram(std::span<const std::byte> data,
                                                       const std::array<std::string, 256>& glyphNames);

}  // namespace pdfl
