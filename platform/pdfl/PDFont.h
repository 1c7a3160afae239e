#pragma once
// PDF fonts as the library reads them from a font dictionary: name, widths, metrics
// (the standard 14 fonts' own when the PDF gives none), font matrix, encoding and the
// translation of character codes to Unicode (ToUnicode maps, predefined CMaps with
// CID-to-Unicode tables, standard encodings and glyph names, and the built-in encodings
// of embedded font programs).
//
// A PDFont is a value sharing one immutable reading of the dictionary; the last copy
// frees it. Each thread keeps a few recently read fonts, so asking twice for the same
// indirect font dictionary does not read it twice, and readings of the same unchanged
// file on other threads share what they read of the same font (see CosShareKeyOf).

#include "platform/pdfl/ASFixed.h"
#include "platform/pdfl/CMap.h"
#include "platform/pdfl/CosObj.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace pdfl {

namespace detail {
struct PDFontData;
struct PDFontReading;
}

class PDFont {
public:
    PDFont() = default;
    bool IsValid() const noexcept { return m_reading != nullptr; }
    explicit operator bool() const noexcept { return IsValid(); }

private:
    friend struct detail::PDFontData;
    std::shared_ptr<const detail::PDFontReading> m_reading;
};

// Font descriptor values, in 1/1000 em as 16.16 numbers; a Type 3 font's values are in
// its glyph space (its font matrix takes them to text space).
struct PDFontMetrics {
    std::uint32_t flags = 0;  // the descriptor's Flags word (1 fixed pitch, 2 serif, 4 symbolic, ...)
    ASFixedRect fontBBox;     // left, top, right, bottom
    ASFixed missingWidth = 0;
    ASFixed stemV = 0;
    ASFixed capHeight = 0;
    ASFixed xHeight = 0;
    ASFixed ascent = 0;
    ASFixed descent = 0;
    ASFixed italicAngle = 0;   // degrees
    std::int32_t weight = 0;   // FontWeight, 0 unknown
    // PANOSE bytes 0 to 3 (family kind, serif style, weight, proportion) when the
    // descriptor's Style dictionary gives them, else 0 (proportion 9 for fixed pitch).
    std::uint8_t style[4] = {0, 0, 0, 0};
};

// Glyph names by code (simple fonts; empty strings where a code has none).
using PDFontEncodingArray = std::shared_ptr<const std::array<std::string, 256>>;

// Raises PdflError(kErrBadFont) when obj is not a font dictionary.
PDFont PDFontFromCosObj(const CosObj& fontDict);
CosObj PDFontGetCosObj(const PDFont& font);

// BaseFont (Type 3: Name, or "" when it has none); at most 127 bytes.
std::string PDFontGetName(const PDFont& font);
// Subtype: "Type1", "MMType1", "TrueType", "Type3", "Type0".
std::string PDFontGetSubtype(const PDFont& font);
bool PDFontIsEmbedded(const PDFont& font);

// Advance widths of codes 0..255 in 1/1000 em (Type 3: glyph widths scaled by the font
// matrix); codes outside FirstChar..LastChar get MissingWidth; a standard-14 font
// without Widths takes its own metrics. Multi-byte fonts: the widths of CIDs 0..255.
void PDFontGetWidths(const PDFont& font, std::span<std::int16_t, 256> widths);
void PDFontGetMetrics(const PDFont& font, PDFontMetrics& metrics);
// Type 3: its FontMatrix; every other font: the identity.
void PDFontGetFontMatrix(const PDFont& font, ASFixedMatrix& matrix);

// Null for multi-byte fonts. Release is a no-op kept for the library's call pairs.
PDFontEncodingArray PDFontAcquireEncodingArray(const PDFont& font);
inline void PDFontEncodingArrayRelease(PDFontEncodingArray& array) noexcept { array.reset(); }

// Translates the bytes of one or more character codes to big-endian UTF-16 (surrogate
// pairs kept). Returns the byte count of the whole translation; writes as much as fits
// in out (an empty out only asks for the size). 0 when no code translates.
std::size_t PDFontXlateToUCS(const PDFont& font, std::span<const std::uint8_t> codes,
                             std::span<std::uint8_t> out);
// The same as UTF-16 in native order.
std::u16string PDFontXlateToUnicode(const PDFont& font, std::span<const std::uint8_t> codes);

// Text-layer helpers (shared with PDEFont):
bool PDFontIsMultiByte(const PDFont& font);
// Splits the next character code off a text string (never longer than bytes; at least
// one byte when bytes is not empty).
CharCode PDFontNextCharCode(const PDFont& font, std::span<const std::uint8_t> bytes);
// Horizontal advance of a code in text-space units for a font size of 1 (the glyph
// width / 1000, or through the font matrix for Type 3).
double PDFontGetCharAdvance(const PDFont& font, CharCode code);
// A simple font's PDFontGetCharAdvance of every one-byte code, held by the font; null for
// a composite font, whose codes PDFontNextCharCode splits off.
const std::array<double, 256>* PDFontSimpleAdvances(const PDFont& font);
// Vertical writing: composite fonts whose CMap has WMode 1 (Identity-V and the other
// "-V" CMaps).
bool PDFontIsVertical(const PDFont& font);
// The vertical displacement w1y of a code in text space for size 1 (W2 / DW2 of a
// vertical font; -1 by default, that is one em downward). 0 for horizontal fonts.
double PDFontGetCharVerticalAdvance(const PDFont& font, CharCode code);
// CID of a code of a multi-byte font; the code itself for simple fonts.
std::uint32_t PDFontGetCID(const PDFont& font, CharCode code);

}  // namespace pdfl
