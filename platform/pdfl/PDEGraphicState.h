#pragma once

// Graphic state of content elements: colours with their spaces and patterns, line style,
// dash, rendering intent and the transparency / overprint values of ExtGState
// dictionaries (gathered into one PDEExtGState reflecting every "gs" in force).

#include "platform/pdfl/ASAtom.h"
#include "platform/pdfl/ASFixed.h"
#include "platform/pdfl/CosObj.h"
#include "platform/pdfl/PDEColorSpace.h"
#include "platform/pdfl/PDEObject.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace pdfl {

class PDEPatternData final : public PDEObjectBase {
public:
    PDEPatternData() noexcept : PDEObjectBase(kPDEPattern) {}
    CosObj cosObj;  // the pattern dictionary or stream
};
using PDEPattern = std::shared_ptr<const PDEPatternData>;
CosObj PDEPatternGetCosObj(const PDEPattern& pattern);

// Soft-mask, opacity, blend and overprint values in force.
class PDEExtGStateData final : public PDEObjectBase {
public:
    PDEExtGStateData() noexcept : PDEObjectBase(kPDEExtGState) {}
    CosObj cosObj;                        // the last ExtGState dictionary applied
    ASFixed opacityFill = kASFixedOne;    // /ca
    ASFixed opacityStroke = kASFixedOne;  // /CA
    bool overprintFill = false;           // /op (defaults to /OP)
    bool overprintStroke = false;         // /OP
    int32_t overprintMode = 0;            // /OPM
    ASAtom blendMode = ASAtomNull;        // first usable name of /BM; null = Normal
    CosObj softMask;                      // /SMask dictionary, null when none
    bool alphaIsShape = false;            // /AIS
};
using PDEExtGState = std::shared_ptr<const PDEExtGStateData>;

ASFixed PDEExtGStateGetOpacityFill(const PDEExtGState& gs);
ASFixed PDEExtGStateGetOpacityStroke(const PDEExtGState& gs);
bool PDEExtGStateGetOPFill(const PDEExtGState& gs);
bool PDEExtGStateGetOPStroke(const PDEExtGState& gs);
int32_t PDEExtGStateGetOPM(const PDEExtGState& gs);
ASAtom PDEExtGStateGetBlendMode(const PDEExtGState& gs);  // "Normal" when none was set
CosObj PDEExtGStateGetSoftMask(const PDEExtGState& gs);

// A colour value: one 16.16 number per component of its space (as written, not
// clamped); for a Pattern space the pattern, plus the components of an uncoloured one.
struct PDEColorValue {
    std::vector<ASFixed> color;
    PDEPattern pattern;
};

struct PDEColorSpec {
    PDEColorSpace space;  // never null inside a graphic state
    PDEColorValue value;
};

// The value of component index of a colour (0 past the end): DeviceN and other
// many-component colours.
ASFixed PDEDeviceNColorsGetColorValue(const PDEColorValue& value, int32_t index);

struct PDEDash {
    ASFixed phase = 0;
    std::vector<ASFixed> dashes;  // empty = solid
};

inline constexpr int32_t kPDELineCapButt = 0;
inline constexpr int32_t kPDELineJoinMiter = 0;

struct PDEGraphicState {
    PDEColorSpec fillColorSpec;
    PDEColorSpec strokeColorSpec;
    ASFixed lineWidth = kASFixedOne;
    int32_t lineCap = 0;
    int32_t lineJoin = 0;
    ASFixed miterLimit = 10 * kASFixedOne;
    ASFixed flatness = 0;
    PDEDash dash;
    ASAtom renderingIntent = ASAtomNull;  // null = RelativeColorimetric
    PDEExtGState extGState;               // null = every default
};

// A graphic state with the defaults of a new content stream (DeviceGray black).
PDEGraphicState PDEDefaultGState();

// Text state of a character or run.
struct PDETextState {
    ASFixed charSpacing = 0;   // Tc, unscaled text space units
    ASFixed wordSpacing = 0;   // Tw
    int32_t renderMode = 0;    // Tr 0..7
    ASFixed fontSize = 0;      // Tf size
    ASFixed hScale = kASFixedOne;  // Tz / 100
    ASFixed textRise = 0;      // Ts
    ASFixed leading = 0;       // TL
};

}  // namespace pdfl
