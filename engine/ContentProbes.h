#pragma once

// Probes over the content of a form or a Type 3 glyph procedure: the union of what it
// paints, what kind of elements it holds, and the bits of its only stencil mask. The
// engine hands them to the fonts (EngineType3Probes) so that Type 3 glyphs get their
// boxes and bitmap glyphs reach glyph recognition.

#include "pdfmodel/fonts/Type3ContentProbes.h"
#include "platform/pdfl/ASFixed.h"
#include "platform/pdfl/PDEContent.h"

#include <cstdint>
#include <vector>

// Union (16.16, least x and y in left and top) of the bounds of the content's filled or
// stroked paths and of its images under `matrix`; false when the content holds any other
// element kind. An empty content gives an inverted rectangle.
bool GetContentBounds(const pdfl::PDEContent& content, const pdfl::ASFixedMatrix& matrix, pdfl::ASFixedRect* out);

// 1 empty, 2 images only, 3 paths (with or without images), 0 anything else present.
int ClassifyContent(const pdfl::PDEContent& content);

// The one-bit rows (unpadded, top-down, 1 = painted) of a stencil mask without soft
// mask; empty for any other image or when its data cannot be read.
std::vector<std::uint8_t> GetImageMaskBits(const pdfl::PDEImage& image, int* width, int* height);

// GetImageMaskBits of the content's only element when that element is an image.
std::vector<std::uint8_t> GetSoleImageMask(const pdfl::PDEContent& content, int* width, int* height);

// The fonts' probes of glyph procedures, built on the content reader.
class EngineType3Probes final : public Type3ContentProbes {
public:
    std::optional<Type3GlyphContent> Probe(const pdfl::CosObj& procedure, const pdfl::CosObj& resources) override;
};
