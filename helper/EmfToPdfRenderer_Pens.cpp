// The EMF renderer's pen styles (dashes, end caps, joins) and hatched brushes.

#include "helper/EmfToPdfRenderer.h"

#include "helper/HelperDebugLog.h"
#include "platform/pdfl/ASAtom.h"
#include "platform/pdfl/PDEColorSpace.h"
#include "platform/pdfl/PDEContentWrite.h"
#include "platform/pdfl/PdflError.h"

#include <algorithm>
#include <cmath>

using helper::EmfDcState;
using helper::EmfPathSegment;
using helper::EmfTransform;

namespace {

// Turns the selected pen and brush into page graphics. ApplyPenStyle reads the pen of the current
// state and writes dashes, cap, join and miter limit into the caller's graphics state. PaintHatch
// takes a figure already in points, lays down the background when that is opaque, then adds lines
// across the figure's bounding box as one stroked path clipped to the figure. Both work on the top
// of m_states, and PaintHatch appends to m_content, which must be set before the call.
constexpr uint32_t PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_USERSTYLE = 7, PS_ALTERNATE = 8;
constexpr uint32_t PS_GEOMETRIC = 0x10000;
constexpr uint32_t PS_ENDCAP_SQUARE = 0x100, PS_ENDCAP_FLAT = 0x200;
constexpr uint32_t PS_JOIN_BEVEL = 0x1000, PS_JOIN_MITER = 0x2000;
constexpr uint32_t HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3, HS_CROSS = 4,
                   HS_DIAGCROSS = 5;
// Hatch lines are this many device pixels apart, as GDI draws them, but never closer than
// kMinHatchSpacing points, and at most kMaxHatchLines lines cross one figure.
constexpr double kHatchPixels = 8;
constexpr double kMinHatchSpacing = 1.5;
constexpr double kMaxHatchLines = 4000;

pdfl::ASFixed Fixed(double v)
{
    return pdfl::ASFloatToFixed(v);
}

// The lowest byte is red: 0x000080FF gives red 1.0, green about 0.502 and blue 0.
void SetColour(pdfl::PDEColorSpec& spec, uint32_t colour)
{
    spec.space = pdfl::PDEColorSpaceCreateFromName(pdfl::ASAtomFromString("DeviceRGB"));
    spec.value.color = {Fixed((colour & 0xFF) / 255.0), Fixed(((colour >> 8) & 0xFF) / 255.0),
                        Fixed(((colour >> 16) & 0xFF) / 255.0)};
}

// All six numbers go along with each segment, whatever its operator. The coordinates must be in
// points already, as nothing is transformed here.
pdfl::PDEPath BuildPath(const std::vector<EmfPathSegment>& points, int32_t paint)
{
    pdfl::PDEPath path = pdfl::PDEPathCreate();
    for (const EmfPathSegment& s : points) {
        pdfl::PDEPathAddSegment(path, s.op, Fixed(s.points[0]), Fixed(s.points[1]), Fixed(s.points[2]),
                                Fixed(s.points[3]), Fixed(s.points[4]), Fixed(s.points[5]));
    }
    pdfl::PDEPathSetPaintOp(path, paint);
    return path;
}

} // namespace

void EmfToPdfRenderer::ApplyPenStyle(pdfl::PDEGraphicState& graphics, double width) const
{
    const EmfDcState& state = m_states.back();
    const uint32_t style = state.pen.style;
    const uint32_t cap = style & 0xF00;
    const uint32_t join = style & 0xF000;
    // Dash lengths are multiples of the width, so a width of 0 would collapse every pattern; 0.05
    // is the floor.
    const double w = std::max(width, 0.05);
    // Round and square caps add half a width at each end of a dash. The patterns for them are
    // therefore one width shorter in the dash and one longer in the gap: with w = 2, {4, 4} shows
    // as 6 on and 2 off, the same as the flat {6, 2}. A dot becomes a dash of length 0 that
    // consists of its caps alone.
    const bool flat = cap != 0 && cap != PS_ENDCAP_SQUARE;
    std::vector<double> dashes;
    switch (style & 0x0F) {
    case PS_DASH: dashes = flat ? std::vector {3 * w, w} : std::vector {2 * w, 2 * w}; break;
    case PS_DOT:
    case PS_ALTERNATE: dashes = flat ? std::vector {w, w} : std::vector {0.0, 2 * w}; break;
    case PS_DASHDOT: dashes = flat ? std::vector {3 * w, w, w, w} : std::vector {2 * w, 2 * w, 0.0, 2 * w}; break;
    case PS_DASHDOTDOT:
        dashes = flat ? std::vector {3 * w, w, w, w, w, w} : std::vector {2 * w, 2 * w, 0.0, 2 * w, 0.0, 2 * w};
        break;
    case PS_USERSTYLE: {
        // Lengths in logical units for a geometric pen, in device pixels for a cosmetic one.
        const EmfTransform map = LogicalToPoints();
        // For a geometric pen this is the length in points of one logical unit along the x axis,
        // so a rotation does not change it.
        const double unit = (style & PS_GEOMETRIC) ? std::hypot(map.m11, map.m12) : std::fabs(m_scaleX);
        double sum = 0;
        for (uint32_t d : state.pen.dashes) {
            // The cap keeps each length inside the range of a 16.16 number.
            dashes.push_back(std::min(d * unit, 10000.0));
            sum += dashes.back();
        }
        if (dashes.size() % 2 == 1) dashes.insert(dashes.end(), dashes.begin(), dashes.end());
        // A pattern whose lengths are all zero can draw no dashes, so the pen becomes a solid
        // line.
        if (!(sum > 0) || !std::isfinite(sum)) dashes.clear();
        break;
    }
    default: break;
    }
    graphics.dash.phase = 0;
    graphics.dash.dashes.clear();
    for (double d : dashes) {
        graphics.dash.dashes.push_back(Fixed(d));
    }
    // Cap bits of 0 mean round, which is 1 in PDF. Bits that match no known style leave the value
    // the graphics state came with; the join below works alike.
    graphics.lineCap = cap == 0 ? 1 : cap == PS_ENDCAP_SQUARE ? 2 : cap == PS_ENDCAP_FLAT ? 0 : graphics.lineCap;
    graphics.lineJoin = join == 0 ? 1 : join == PS_JOIN_BEVEL ? 2 : join == PS_JOIN_MITER ? 0 : graphics.lineJoin;
    // PDF has no miter limit below 1, so such a value becomes 10.
    graphics.miterLimit = Fixed(state.miterLimit < 1 ? 10.0 : std::min(state.miterLimit, 1000.0));
}

void EmfToPdfRenderer::PaintHatch(const std::vector<EmfPathSegment>& points)
{
    const EmfDcState& state = m_states.back();
    double left = 1e300, bottom = 1e300, right = -1e300, top = -1e300;
    for (const EmfPathSegment& s : points) {
        // A curve counts with its control points, so the box may be larger than the figure. That
        // only lengthens the lines, which are clipped later. A close operator has no coordinates.
        const int count = s.op == pdfl::kPDECurveTo ? 3 : s.op == pdfl::kPDEClosePath ? 0 : 1;
        for (int i = 0; i < count; ++i) {
            left = std::min(left, s.points[i * 2]);
            right = std::max(right, s.points[i * 2]);
            bottom = std::min(bottom, s.points[i * 2 + 1]);
            top = std::max(top, s.points[i * 2 + 1]);
        }
    }
    // Without a single point the box still has its inverted starting values.
    if (left > right || bottom > top) {
        return;
    }
    const int32_t rule = state.polyFillMode == 2 ? pdfl::kPDEFill : pdfl::kPDEEoFill;
    try {
        if (state.backgroundMode == 2) {  // OPAQUE: the gaps show the background colour
            pdfl::PDEPath ground = BuildPath(points, rule);
            pdfl::PDEGraphicState graphics = pdfl::PDEDefaultGState();
            SetColour(graphics.fillColorSpec, state.backgroundColour);
            SetColour(graphics.strokeColorSpec, state.backgroundColour);
            pdfl::PDEElementSetGState(ground, graphics);
            if (const pdfl::PDEClip clip = CurrentClip()) pdfl::PDEElementSetClip(ground, clip);
            pdfl::PDEContentAddElem(*m_content, pdfl::kPDEAfterLast, ground);
        }
        const double extent = std::max(right - left, top - bottom) * 2;
        // At 0.75 points per pixel the lines are 6 points apart; at 0.12 the result would be 0.96,
        // so 1.5 applies. The last term grows with the figure: a side of 6000 points gives 12000 /
        // 4000 = 3, which keeps each family below 4000 lines.
        const double spacing =
            std::max({kHatchPixels * std::fabs(m_scaleX), kMinHatchSpacing, extent / kMaxHatchLines});
        const uint32_t hatch = state.brush.hatch;
        std::vector<EmfPathSegment> lines;
        auto family = [&](double dirX, double dirY) {
            // Lines along (dirX, dirY), spaced along its normal, anchored at the page origin
            // so that neighbouring fills line up.
            const double nx = -dirY, ny = dirX;
            const double length = std::hypot(nx, ny);
            // The box's four corners projected on the normal give the range of distances the lines
            // must cover.
            double lo = 1e300, hi = -1e300;
            for (double x : {left, right}) {
                for (double y : {bottom, top}) {
                    const double d = (x * nx + y * ny) / length;
                    lo = std::min(lo, d);
                    hi = std::max(hi, d);
                }
            }
            // Half the length of each line. It exceeds the box's diagonal, so a line centred near
            // the box crosses it at any angle.
            const double reach = std::hypot(right - left, top - bottom) + spacing;
            const double cx = (left + right) / 2, cy = (bottom + top) / 2;
            const double along = (cx * dirX + cy * dirY) / std::hypot(dirX, dirY);
            // Starting at a multiple of the spacing gives the common grid: with a spacing of 6, a
            // box from 100 starts at 96 and one from 130 at 126, which is five steps further on.
            for (double d = std::floor(lo / spacing) * spacing; d <= hi; d += spacing) {
                const double ux = dirX / std::hypot(dirX, dirY), uy = dirY / std::hypot(dirX, dirY);
                const double px = nx / length * d + ux * along, py = ny / length * d + uy * along;
                lines.push_back({pdfl::kPDEMoveTo, {px - ux * reach, py - uy * reach}});
                lines.push_back({pdfl::kPDELineTo, {px + ux * reach, py + uy * reach}});
            }
        };
        if (hatch == HS_HORIZONTAL || hatch == HS_CROSS) family(1, 0);
        if (hatch == HS_VERTICAL || hatch == HS_CROSS) family(0, 1);
        // Points have y upwards, so (1, -1) falls from left to right.
        if (hatch == HS_FDIAGONAL || hatch == HS_DIAGCROSS) family(1, -1);
        if (hatch == HS_BDIAGONAL || hatch == HS_DIAGCROSS) family(1, 1);
        if (hatch > HS_DIAGCROSS) family(1, 0);
        if (lines.empty()) return;
        pdfl::PDEPath strokes = BuildPath(lines, pdfl::kPDEStroke);
        pdfl::PDEGraphicState graphics = pdfl::PDEDefaultGState();
        SetColour(graphics.fillColorSpec, state.brush.colour);
        SetColour(graphics.strokeColorSpec, state.brush.colour);
        graphics.lineWidth = Fixed(std::max(std::fabs(m_scaleX), 0.25));
        pdfl::PDEElementSetGState(strokes, graphics);
        // The lines stay inside the figure and the clip.
        pdfl::PDEClip clip = CurrentClip();
        if (!clip) clip = pdfl::PDEClipCreate();
        pdfl::PDEClipAddElem(clip, pdfl::kPDEAfterLast, BuildPath(points, rule));
        pdfl::PDEElementSetClip(strokes, clip);
        pdfl::PDEContentAddElem(*m_content, pdfl::kPDEAfterLast, strokes);
    } catch (const pdfl::PdflError& error) {
        // A background added before the error stays on the page.
        HelperDebugLog("EMF hatch not drawn: %s\n", error.what());
    }
}
