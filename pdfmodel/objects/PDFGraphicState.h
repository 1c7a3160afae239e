#pragma once

// The program's copy of the PDF graphic state that painted a page object: both colours
// already converted to RGB, the line and dash parameters, and the transparency settings
// of the ExtGState. The content reader fills one per element (SetFromPDE) and every page
// object keeps an embedded copy (PDFObject::SetGraphicState). Plain value; two states are
// equal when every field is equal.

#include "platform/pdfl/ASFixed.h"

#include <array>
#include <cstdint>
#include <string_view>

class PDFColorTransformCollection;
namespace pdfl {
struct PDEGraphicState;
}

// Blend-mode codes as stored in the state; the index into kBlendModeNames.
enum BlendMode : std::int32_t {
    kBlendCompatible = 0,
    kBlendNormal = 1,
    kBlendMultiply = 2,
};

// The OfficeArt line-dashing codes that GetDashStyle returns (MSOLINEDASHING).
enum LineDashing : std::int32_t {
    kDashSolid = 0,
    kDashSys = 1,
    kDashSysDot = 2,
    kDashSysDashDot = 3,
    kDashSysDashDotDot = 4,
    kDashDotGEL = 5,
    kDashDashGEL = 6,
    kDashLongDashGEL = 7,
    kDashDashDotGEL = 8,
    kDashLongDashDotGEL = 9,
    kDashLongDashDotDotGEL = 10,
};

class PDFGraphicState {
public:
    static constexpr int kMaxDashValues = 11;
    static constexpr int kColorComponents = 7;

    PDFGraphicState() = default;  // the default state (see Reset)
    PDFGraphicState(const PDFGraphicState&) = default;
    PDFGraphicState& operator=(const PDFGraphicState&) = default;
    virtual ~PDFGraphicState() = default;

    bool operator==(const PDFGraphicState&) const = default;

    // Every field back to its default: the "no graphic state" value.
    void Reset();
    bool IsDefault() const { return isDefault != 0; }
    int GetDashCount() const { return IsDefault() ? 0 : dashCount; }

    // Fills the state from the library's element graphic state, converting both colours
    // through a colour collector on the given cache (null: no cached transforms). Colours
    // that cannot be converted become -1; nothing is reported.
    void SetFromPDE(const pdfl::PDEGraphicState& gs, PDFColorTransformCollection* transforms);

    // The OfficeArt dashing code that best matches the dash; may shorten the stored dash
    // count to 2 when the pattern repeats its first pair.
    int GetDashStyle();

    // The stored code of an ExtGState BM name; names compare case-sensitively, unknown
    // names give 0 (Compatible).
    static std::int32_t LookupBlendMode(std::string_view name);

    // Fields, public as in a record: the content reader fills them and the passes and the
    // emitter read them.
    std::uint32_t setFlags = 0;
    std::array<pdfl::ASFixed, kColorComponents> fillColorValue{};  // as the PDF gave it
    std::uintptr_t fillColorObject = 0;   // pattern or DeviceN colours handle, as read
    std::uintptr_t fillColorObject2 = 0;
    std::int32_t fillRGB = -1;            // 0x00BBGGRR, -1 none
    std::int32_t fillTransformId = 0;
    std::int32_t strokeRGB = -1;
    std::int32_t strokeTransformId = 0;
    pdfl::ASFixed dashPhase = 0;
    std::int32_t dashCount = 0;
    std::array<pdfl::ASFixed, kMaxDashValues> dashValues{};
    pdfl::ASFixed lineWidth = pdfl::kASFixedOne;
    pdfl::ASFixed miterLimit = 10 * pdfl::kASFixedOne;
    pdfl::ASFixed flatness = 0;
    std::int32_t lineCap = 0;   // 0 butt, 1 round, 2 projecting square
    std::int32_t lineJoin = 0;  // 0 miter, 1 round, 2 bevel
    std::int32_t blendMode = kBlendCompatible;
    std::int16_t overprintFill = 0;
    pdfl::ASFixed fillOpacity = pdfl::kASFixedOne;
    pdfl::ASFixed strokeOpacity = pdfl::kASFixedOne;
    std::uint8_t isDefault = 1;
    // Colour-space families of the two colours (1 to 11, 0 unknown), for the reader's counters.
    std::int32_t fillFamily = 0;
    std::int32_t strokeFamily = 0;
};
