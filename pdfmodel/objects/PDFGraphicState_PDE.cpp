// Filling a graphic state from the library's element graphic state.

#include "pdfmodel/objects/PDFGraphicState.h"

#include "pdfmodel/objects/PDFColorCollector.h"
#include "platform/pdfl/PDEGraphicState.h"
#include "platform/pdfl/PdflError.h"

#include <algorithm>

namespace {

struct ConvertedColour {
    std::int32_t rgb = -1;
    std::int32_t transformId = 0;
    std::int32_t family = 0;
};

// Turns one colour into RGB, transform id and family. Library errors are caught here, so a bad
// fill colour does not stop the stroke colour or the rest of the state from being read.
ConvertedColour Convert(PDFColorCollector& collector, const pdfl::PDEColorSpec& spec, pdfl::ASAtom intent)
{
    ConvertedColour out;
    try {
        // The family is looked up before the conversion, so it is still reported when the
        // conversion fails.
        if (spec.space) {
            if (const ColorSpaceFamilyRow* row = LookupColorSpaceFamily(pdfl::PDEColorSpaceGetName(spec.space))) {
                out.family = row->code;
            }
        }
        // Kept in a local so that a value written by a failed conversion does not reach the
        // result.
        std::int32_t rgb = -1;
        if (collector.ConvertColorSpec(spec, &rgb, intent)) {
            out.rgb = rgb;
            // Read at once, because the collector is shared and the stroke conversion may replace
            // the fill's transform.
            out.transformId = collector.GetTransform();
        }
    } catch (const pdfl::PdflError&) {
        out.rgb = -1;
        out.transformId = 0;
    }
    return out;
}

}  // namespace

void PDFGraphicState::SetFromPDE(const pdfl::PDEGraphicState& gs, PDFColorTransformCollection* transforms)
{
    PDFColorCollector collector(transforms);
    isDefault = 0;
    setFlags = 0;
    fillColorValue.fill(0);
    const auto& fillValue = gs.fillColorSpec.value.color;
    // Copies at most kColorComponents values; a colour with more components loses the rest here,
    // but its conversion below uses the full specification.
    std::copy_n(fillValue.begin(), std::min<std::size_t>(fillValue.size(), fillColorValue.size()), fillColorValue.begin());
    // Holds just 1 or 0 for whether a pattern is present, not a usable handle.
    fillColorObject = gs.fillColorSpec.value.pattern ? 1 : 0;
    fillColorObject2 = 0;

    const ConvertedColour fill = Convert(collector, gs.fillColorSpec, gs.renderingIntent);
    fillRGB = fill.rgb;
    fillTransformId = fill.transformId;
    fillFamily = fill.family;
    const ConvertedColour stroke = Convert(collector, gs.strokeColorSpec, gs.renderingIntent);
    strokeRGB = stroke.rgb;
    strokeTransformId = stroke.transformId;
    strokeFamily = stroke.family;

    dashPhase = gs.dash.phase;
    // Clamping the count to kMaxDashValues keeps the copy inside the array; later dashes are
    // dropped.
    dashCount = static_cast<std::int32_t>(std::min<std::size_t>(gs.dash.dashes.size(), kMaxDashValues));
    dashValues.fill(0);
    std::copy_n(gs.dash.dashes.begin(), dashCount, dashValues.begin());
    lineWidth = gs.lineWidth;
    miterLimit = gs.miterLimit;
    flatness = gs.flatness;
    lineCap = gs.lineCap;
    lineJoin = gs.lineJoin;

    // Set before the ExtGState is read, so that a state without one is opaque and Compatible.
    blendMode = kBlendCompatible;
    overprintFill = 0;
    fillOpacity = pdfl::kASFixedOne;
    strokeOpacity = pdfl::kASFixedOne;
    if (gs.extGState) {
        // The order of the reads decides what survives an error: if the stroke opacity fails, the
        // fill opacity is kept and the other three fields stay at their defaults.
        try {
            fillOpacity = pdfl::PDEExtGStateGetOpacityFill(gs.extGState);
            strokeOpacity = pdfl::PDEExtGStateGetOpacityStroke(gs.extGState);
            overprintFill = pdfl::PDEExtGStateGetOPFill(gs.extGState) ? 1 : 0;
            blendMode = LookupBlendMode(pdfl::ASAtomGetString(pdfl::PDEExtGStateGetBlendMode(gs.extGState)));
        } catch (const pdfl::PdflError&) {
            // Keep what was read so far.
        }
    }
}
