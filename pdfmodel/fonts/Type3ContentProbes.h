#pragma once

// What a Type 3 font needs to know about one glyph procedure's drawn content: its bounds,
// what kind of elements it holds, and the bits of its only image mask. The document
// engine supplies the full probes (built on its content reader); the default probe here
// reads the procedure's operators itself and only recognises content that draws nothing.

#include "platform/pdfl/ASFixed.h"
#include "platform/pdfl/CosObj.h"

#include <cstdint>
#include <optional>
#include <vector>

enum class ContentKind : int {
    Other = 0,       // any other element present
    Empty = 1,       // no elements
    ImagesOnly = 2,  // only images
    Paths = 3,       // paths, with or without images
};

struct Type3GlyphContent {
    // Union of the painted paths and images in glyph space (16.16); nothing when the
    // bounds cannot be found. A box without area means the glyph paints nothing.
    std::optional<pdfl::ASFixedRect> bounds;
    ContentKind kind = ContentKind::Other;
    // For a content that is one image mask: its 1-bit rows (unpadded, top-down, 1 = ink).
    std::vector<uint8_t> maskBits;
    int32_t maskWidth = 0;
    int32_t maskHeight = 0;
};

class Type3ContentProbes {
public:
    virtual ~Type3ContentProbes() = default;
    // Reads the glyph procedure with the given resources (null: none). Nothing when its
    // content cannot be built.
    virtual std::optional<Type3GlyphContent> Probe(const pdfl::CosObj& procedure, const pdfl::CosObj& resources) = 0;
};

// Recognises procedures that paint nothing (only d0/d1 and graphics-state operators);
// everything else is reported as "other" without bounds.
class BasicType3ContentProbes final : public Type3ContentProbes {
public:
    std::optional<Type3GlyphContent> Probe(const pdfl::CosObj& procedure, const pdfl::CosObj& resources) override;
};
