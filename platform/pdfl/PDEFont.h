#pragma once
// The content layer's font: what a text element holds. It shares the reading of its
// font dictionary with PDFont, and gives the text layer what it needs per character:
// the split of a text string into codes and each code's advance.

#include "platform/pdfl/PDEObject.h"
#include "platform/pdfl/PDFont.h"

namespace pdfl {

class PDEFontData final : public PDEObjectBase {
public:
    explicit PDEFontData(PDFont pdFont) noexcept : PDEObjectBase(kPDEFont), font(std::move(pdFont)) {}
    PDFont font;
};
// Shared handle in the content layer's model (released with PDERelease).
using PDEFont = std::shared_ptr<const PDEFontData>;

// Raises PdflError(kErrBadFont) when obj is not a font dictionary.
PDEFont PDEFontCreateFromCosObj(const CosObj& fontDict);
// True for composite (Type 0) fonts, whose codes may be longer than one byte.
bool PDEFontIsMultiByte(const PDEFont& font);
CosObj PDEFontGetCosObj(const PDEFont& font);
PDFont PDEFontGetPDFont(const PDEFont& font);

// The next character code of a text string (see PDFontNextCharCode).
CharCode PDEFontNextCharCode(const PDEFont& font, std::span<const std::uint8_t> bytes);
// Horizontal advance of a code in text space for font size 1, before character and
// word spacing and horizontal scaling (see PDFontGetCharAdvance).
double PDEFontGetCharAdvance(const PDEFont& font, CharCode code);
// Word spacing applies to the single-byte code 32 only.
inline bool PDEFontIsWordSpace(CharCode code) noexcept { return code.length == 1 && code.value == 32; }

}  // namespace pdfl
