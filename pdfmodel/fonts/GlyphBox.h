#pragma once

// A glyph box in 1/1000 em, y upward: left, top, right, bottom.
struct GlyphBox {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const GlyphBox&) const = default;
};
