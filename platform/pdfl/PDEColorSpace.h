#pragma once
// Colour spaces of the content layer, read from a colour-space name or array: family,
// component count, the base and lookup table of Indexed spaces, the alternate space and
// tint transform of Separation and DeviceN, the profile stream of ICCBased, the
// parameters of the calibrated spaces, and the underlying space of Pattern. Sizes are
// checked when the space is made: at most 32 components, Indexed tables of at most 256
// entries, nesting of at most kMaxColorSpaceDepth spaces. Handles follow the content
// layer's model (shared, released with PDERelease).

#include "platform/pdfl/ACColor.h"
#include "platform/pdfl/ASAtom.h"
#include "platform/pdfl/CosObj.h"
#include "platform/pdfl/PDEObject.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace pdfl {

// The reading of one colour space; shared by every element that uses it.
class PDEColorSpaceData final : public PDEObjectBase {
public:
    PDEColorSpaceData() noexcept : PDEObjectBase(kPDEColorSpace) {}

    ASAtom family = ASAtomNull;  // the family name, as PDEColorSpaceGetName gives it
    CosObj object;
    int numComps = 1;
    std::shared_ptr<const PDEColorSpaceData> base;
    int hiVal = 0;
    std::vector<std::uint8_t> lookup;
    CosObj tintTransform;
    CosObj iccStream;
    std::vector<ASAtom> colorants;
    std::vector<double> ranges;  // low, high per component
    ACCalRGBParams cal;          // CalGray uses whitePoint, blackPoint and gamma[0]
    ACCalLabParams lab;
};
using PDEColorSpace = std::shared_ptr<const PDEColorSpaceData>;

inline constexpr int kMaxColorComponents = 32;
inline constexpr int kMaxColorSpaceDepth = 4;

// A device family by name ("DeviceGray", "DeviceRGB", "DeviceCMYK", "Pattern", and the
// inline-image abbreviations "G", "RGB", "CMYK"). Raises PdflError(kErrBadColor) for
// other names.
PDEColorSpace PDEColorSpaceCreateFromName(ASAtom name);
// A colour-space name or array (already resolved from the resources). Raises
// PdflError(kErrBadColor) for unknown families and malformed or oversized spaces.
PDEColorSpace PDEColorSpaceCreateFromCosObj(const CosObj& space);

// The family name: DeviceGray, DeviceRGB, DeviceCMYK, CalGray, CalRGB, Lab, ICCBased,
// Indexed, Separation, DeviceN or Pattern.
ASAtom PDEColorSpaceGetName(const PDEColorSpace& space);
// Components of a colour value in this space (Pattern: those of its underlying space,
// 0 when it has none; Indexed: 1).
std::int32_t PDEColorSpaceGetNumComps(const PDEColorSpace& space);
// The object the space was made from (a name for device families).
CosObj PDEColorSpaceGetCosObj(const PDEColorSpace& space);

// Indexed: components of the base space, the highest index, and the lookup table
// ((hiVal + 1) x base components bytes; a short table is padded with zeros).
std::int32_t PDEColorSpaceGetBaseNumComps(const PDEColorSpace& space);
std::int32_t PDEColorSpaceGetHiVal(const PDEColorSpace& space);
// Copies the table into out; returns its full size in bytes.
std::size_t PDEColorSpaceGetCTable(const PDEColorSpace& space, std::span<std::uint8_t> out);

// The base space of Indexed, the alternate of Separation, DeviceN and ICCBased (for
// ICCBased without one, the device space of its component count), and the underlying
// space of Pattern. Invalid when the family has none.
PDEColorSpace PDEColorSpaceGetBase(const PDEColorSpace& space);
// Separation and DeviceN: the tint transform function object (null otherwise).
CosObj PDEColorSpaceGetTintTransform(const PDEColorSpace& space);
// Separation and DeviceN: the colorant names.
std::vector<ASAtom> PDEColorSpaceGetColorants(const PDEColorSpace& space);
// ICCBased: the profile stream (null otherwise).
CosObj PDEColorSpaceGetICCStream(const PDEColorSpace& space);

// CalGray, CalRGB and Lab: their parameters, defaults filled in. False for other
// families.
bool PDEColorSpaceGetCalGray(const PDEColorSpace& space, ACCalGrayParams& params);
bool PDEColorSpaceGetCalRGB(const PDEColorSpace& space, ACCalRGBParams& params);
bool PDEColorSpaceGetLab(const PDEColorSpace& space, ACCalLabParams& params);
// Default decode range of component i (Lab: L 0..100, a and b from Range; Indexed:
// 0..hiVal; ICCBased: its Range; else 0..1).
void PDEColorSpaceGetDefaultRange(const PDEColorSpace& space, int component, double& low, double& high);

}  // namespace pdfl
