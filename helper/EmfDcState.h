#pragma once
// The emulated device context of the EMF renderer: drawing state, its save stack's element,
// the GDI objects the records create, and the coordinate transforms from EMF logical units
// to device pixels.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace helper {

// XFORM: x' = m11 x + m21 y + dx, y' = m12 x + m22 y + dy.
struct EmfTransform {
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;

    // This transform followed by `then`.
    EmfTransform Then(const EmfTransform& then) const
    {
        return {m11 * then.m11 + m12 * then.m21, m11 * then.m12 + m12 * then.m22,
                m21 * then.m11 + m22 * then.m21, m21 * then.m12 + m22 * then.m22,
                dx * then.m11 + dy * then.m21 + then.dx, dx * then.m12 + dy * then.m22 + then.dy};
    }
};

struct EmfPen {
    uint32_t style = 0;       // PS_* bits; dash style 5 draws nothing
    int32_t width = 0;        // logical units; 0 is one device pixel
    uint32_t colour = 0;      // 0x00BBGGRR
};

struct EmfBrush {
    uint32_t style = 0;       // BS_SOLID 0, BS_NULL 1, others drawn solid
    uint32_t colour = 0x00FFFFFF;
};

struct EmfFont {
    int32_t height = 0;       // LOGFONT height: negative the em size, positive the cell height
    int32_t weight = 400;
    bool italic = false;
    std::u16string faceName;
    int32_t width = 0;        // the rest of the LOGFONT, for matching the face
    int32_t escapement = 0;
    int32_t orientation = 0;
    uint8_t underline = 0;
    uint8_t strikeOut = 0;
    uint8_t charSet = 0;
    uint8_t pitchAndFamily = 0;
};

// One segment of a path in logical units: the PDF path operators move, line, curve, close.
struct EmfPathSegment {
    int32_t op = 0;
    std::array<double, 6> points {};
};

struct EmfDcState {
    int32_t polyFillMode = 1;     // ALTERNATE; 2 WINDING
    uint32_t textColour = 0;
    int32_t mapMode = 1;          // MM_TEXT
    int32_t windowOrgX = 0, windowOrgY = 0, windowExtX = 1, windowExtY = 1;
    int32_t viewportOrgX = 0, viewportOrgY = 0, viewportExtX = 1, viewportExtY = 1;
    EmfTransform world;
    EmfPen pen;
    EmfBrush brush;
    EmfFont font;
    uint32_t textAlign = 0;       // TA_* bits
    double currentX = 0, currentY = 0;
    std::vector<EmfPathSegment> path;
};

// A GDI object made by a record, kept in the object table by its EMF index.
struct EmfObject {
    enum class Kind { Pen, Brush, Font } kind = Kind::Pen;
    EmfPen pen;
    EmfBrush brush;
    EmfFont font;
};

} // namespace helper
