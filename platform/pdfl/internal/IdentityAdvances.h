#pragma once

// The advance table of a composite font with identity codes (a two-byte code is its own
// CID), held by the font: the content parser takes it once per font and looks a glyph's
// advance up itself, instead of two calls on the font for every glyph shown. Only
// platform/pdfl sources use it.

#include "platform/pdfl/PDFont.h"

#include <cstdint>
#include <optional>
#include <span>

namespace pdfl::detail {

struct IdentityAdvances {
    // A CID below slots.size() advances values[slots[cid]], which is what
    // PDFontGetCharAdvance gives its two-byte code; any other code is the font's to answer.
    std::span<const std::uint16_t> slots;
    std::span<const double> values;
};

// The table of a composite font with identity codes; nothing for any other font.
std::optional<IdentityAdvances> PDFontIdentityAdvances(const PDFont& font);

}  // namespace pdfl::detail
