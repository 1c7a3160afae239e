#pragma once

// Cutting a TrueType font program down to the glyphs a document uses, glyph numbers kept
// (text in Identity-H codes stays valid): the outlines of every other glyph are emptied
// and the tables a PDF reader does not need for an embedded CID font are dropped.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace pdfl::detail {

// The subset program, or nothing when the font cannot be read as TrueType outlines (the
// caller then embeds the whole program). Glyph 0 and the components of composite glyphs
// are always kept.
std::optional<std::string> SubsetTrueType(std::string_view font, const std::set<uint16_t>& glyphs);

}  // namespace pdfl::detail
