#pragma once

#include "platform/pdfl/ASFixed.h"
#include "platform/pdfl/PDEContent.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

class PDFGraphicState;
class PDFShape;

// Index of the Darken blend mode in the page model's blend-mode list.
inline constexpr std::int32_t kBlendModeDarken = 5;

// The shape of one path element of the content, or null when the path draws
// nothing: empty or misaligned data, no segment, or only white paint under an
// enclosing Darken blend. `matrix` is the element matrix; the state may be null (the
// default state). A clip member (asClipMember) is kept as a translucent blue fill
// so that clip debugging shows it.
std::unique_ptr<PDFShape> BuildShapeFromPath(const pdfl::PDEPath& path, const pdfl::ASFixedMatrix& matrix,
                                             const PDFGraphicState* state, pdfl::ASFixed fillOpacityFactor,
                                             pdfl::ASFixed strokeOpacityFactor, bool asClipMember,
                                             std::int32_t enclosingBlendMode);

// Rewrites a path whose last subpath is an axis-aligned rectangle drawn as a moveto
// and three linetos (with an optional lineto back to the start and closepath) into
// one rect operator, in place. wordCount shrinks accordingly. True when the data
// changed. Only the closing rectangle of the data is rewritten.
bool ConvertRectanglePaths(std::span<std::int32_t> pathData, std::size_t& wordCount);
