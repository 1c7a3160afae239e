#pragma once

// Fonts made for writing: an installed font (or a font file) becomes a composite font
// with two-byte codes that are its glyph numbers (Identity-H), with the widths of every
// glyph, a ToUnicode map (so text extraction gives the characters back) and, where the
// font's licence allows it, the font program embedded. The font is complete when it is
// made; the finishing calls the printer helper makes before saving have nothing left
// to do and succeed.

#include "platform/pdfl/PDDoc.h"
#include "platform/pdfl/PDEFont.h"
#include "platform/pdfl/PDSysFont.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace pdfl {

// Creation flags.
inline constexpr uint32_t kPDEFontCreateEmbedded = 0x0001;  // embed the program (when allowed)
inline constexpr uint32_t kPDEFontWillSubset = 0x0002;      // accepted; the whole program is embedded
inline constexpr uint32_t kPDEFontDoNotEmbed = 0x0004;

// Need flags of PDEFontGetCreateNeedFlags.
inline constexpr uint32_t kPDEFontNeedWidths = 0x10000;
inline constexpr uint32_t kPDEFontNeedToUnicode = 0x20000;
inline constexpr uint32_t kPDEFontNeedEmbed = 0x40000;

// From an installed font (TrueType or OpenType outlines; a Type 1 file or a face inside
// a collection raises kErrUnsupported).
PDEFont PDEFontCreateFromSysFont(const PDDoc& doc, const PDSysFont& font, uint32_t flags);
PDEFont PDEFontCreateFromFile(const PDDoc& doc, const std::filesystem::path& file, uint32_t flags);

// The codes of text in a font made above: two bytes (the glyph number) per character;
// characters without a glyph become glyph 0 and are counted in *missing.
std::string PDEFontEncodeUnicode(const PDEFont& font, std::u16string_view text, int32_t* missing = nullptr);

uint32_t PDEFontGetCreateNeedFlags(const PDEFont& font);
void PDEFontSubsetNow(const PDEFont& font, const PDDoc& doc);
void PDEFontCreateWidthsNow(const PDEFont& font);
void PDEFontCreateToUnicodeNow(const PDEFont& font, const PDDoc& doc);
void PDEFontEmbedNow(const PDEFont& font, const PDDoc& doc);

}  // namespace pdfl
