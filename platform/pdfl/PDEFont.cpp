/*
 * Wraps a PDFont in a shared, immutable handle and forwards queries on it to the PDFont functions,
 * after one common check for an empty handle.
 */
#include "platform/pdfl/PDEFont.h"

#include "platform/pdfl/PdflError.h"

namespace pdfl {

namespace {
// The reference points into the handle's shared data, so it must not outlive the last handle.
const PDFont& Checked(const PDEFont& font) {
    if (!font) ASRaise(kErrBadParameter, "empty PDE font");
    return font->font;
}
}  // namespace

// Each call allocates a new handle, even for the same dictionary.
PDEFont PDEFontCreateFromCosObj(const CosObj& fontDict) { return std::make_shared<const PDEFontData>(PDFontFromCosObj(fontDict)); }
bool PDEFontIsMultiByte(const PDEFont& font) { return PDFontIsMultiByte(Checked(font)); }
CosObj PDEFontGetCosObj(const PDEFont& font) { return PDFontGetCosObj(Checked(font)); }
PDFont PDEFontGetPDFont(const PDEFont& font) { return Checked(font); }

CharCode PDEFontNextCharCode(const PDEFont& font, std::span<const std::uint8_t> bytes) {
    return PDFontNextCharCode(Checked(font), bytes);
}

double PDEFontGetCharAdvance(const PDEFont& font, CharCode code) {
    return PDFontGetCharAdvance(Checked(font), code);
}

}  // namespace pdfl
