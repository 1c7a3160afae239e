// The EMF renderer's device context and its line and shape records.

#include "helper/EmfToPdfRenderer.h"

#include "helper/HelperDebugLog.h"
#include "helper/EmfRecordFields.h"
#include "platform/pdfl/ASAtom.h"
#include "platform/pdfl/PDEColorSpace.h"
#include "platform/pdfl/PDEContentWrite.h"
#include "platform/pdfl/PdflError.h"

#include <cmath>
#include <cstring>

using helper::EmfDcState;
using helper::EmfObject;
using helper::EmfPathSegment;
using helper::EmfTransform;
using helper::ReadI32;
using helper::Inside;
using helper::ReadFloat;
using helper::ReadTransform;
using helper::ReadU32;

namespace {

// Record types of the device context and of lines and shapes.
enum : uint32_t {
    // The 16-bit types 85 to 91 run in the same order as 2 to 8; PlayDrawingRecord relies on this
    // when it maps one to the other by subtraction.
    EMR_POLYBEZIER = 2, EMR_POLYGON = 3, EMR_POLYLINE = 4, EMR_POLYBEZIERTO = 5, EMR_POLYLINETO = 6,
    EMR_POLYPOLYLINE = 7, EMR_POLYPOLYGON = 8, EMR_SETWINDOWEXTEX = 9, EMR_SETWINDOWORGEX = 10,
    EMR_SETVIEWPORTEXTEX = 11, EMR_SETVIEWPORTORGEX = 12, EMR_SETMAPMODE = 17, EMR_SETBKMODE = 18,
    EMR_SETPOLYFILLMODE = 19, EMR_SETTEXTCOLOR = 24, EMR_SETBKCOLOR = 25, EMR_MOVETOEX = 27,
    EMR_SAVEDC = 33, EMR_RESTOREDC = 34, EMR_SETWORLDTRANSFORM = 35, EMR_MODIFYWORLDTRANSFORM = 36,
    EMR_SELECTOBJECT = 37, EMR_CREATEPEN = 38, EMR_CREATEBRUSHINDIRECT = 39, EMR_DELETEOBJECT = 40,
    EMR_ELLIPSE = 42, EMR_RECTANGLE = 43, EMR_LINETO = 54, EMR_BEGINPATH = 59, EMR_ENDPATH = 60,
    EMR_CLOSEFIGURE = 61, EMR_FILLPATH = 62, EMR_STROKEANDFILLPATH = 63, EMR_STROKEPATH = 64,
    EMR_ABORTPATH = 68, EMR_POLYBEZIER16 = 85, EMR_POLYGON16 = 86, EMR_POLYLINE16 = 87,
    EMR_POLYBEZIERTO16 = 88, EMR_POLYLINETO16 = 89, EMR_POLYPOLYLINE16 = 90, EMR_POLYPOLYGON16 = 91,
    EMR_EXTCREATEPEN = 95,
};

constexpr int32_t MM_TEXT = 1, MM_LOMETRIC = 2, MM_HIMETRIC = 3, MM_LOENGLISH = 4, MM_HIENGLISH = 5,
                  MM_TWIPS = 6, MM_ISOTROPIC = 7, MM_ANISOTROPIC = 8;
constexpr uint32_t PS_NULL = 5;
constexpr uint32_t BS_NULL = 1;
constexpr uint32_t kBsHatched = 2;
// Of the raster operations, Paint treats just these specially: 1 and 16 force black and white, 11
// leaves the page as it is, and 9 lets a pattern brush show what lies below.
constexpr int32_t kR2Black = 1, kR2MaskPen = 9, kR2Nop = 11, kR2White = 16;
// The top bit marks a stock object and the remaining bits number it: 0x80000005 is the null brush.
constexpr uint32_t kStockObject = 0x80000000u;
// Points of one record: far more than any page draws, far less than memory allows.
constexpr uint32_t kMaxPoints = 1u << 20;
constexpr int kMaxSavedStates = 1024;
// Segments of one path bracket.
constexpr std::size_t kMaxPathSegments = std::size_t(1) << 20;
// Path and clip segments the whole save stack may hold.
constexpr std::size_t kMaxStackSegments = std::size_t(1) << 22;
// Bezier circle constant.
constexpr double kKappa = 0.5522847498;

// One NaN or infinity in the world transform would spread to the coordinates of later figures, so
// transforms are tested before they are stored.
bool Finite(const EmfTransform& t)
{
    return std::isfinite(t.m11) && std::isfinite(t.m12) && std::isfinite(t.m21) && std::isfinite(t.m22) &&
           std::isfinite(t.dx) && std::isfinite(t.dy);
}

// Coordinates an operator does not use stay 0, so a close needs no arguments.
EmfPathSegment Segment(int32_t op, double x1 = 0, double y1 = 0, double x2 = 0, double y2 = 0, double x3 = 0,
                       double y3 = 0)
{
    return {op, {x1, y1, x2, y2, x3, y3}};
}

// Four Bezier quarters, starting at the middle of the right side. For a radius of 100 the control
// points lie about 55.23 from the axes. Swapped corners give negative radii, which trace the same
// outline from another starting point.
std::vector<EmfPathSegment> EllipseFigure(double left, double top, double right, double bottom)
{
    const double cx = (left + right) / 2, cy = (top + bottom) / 2;
    const double rx = (right - left) / 2, ry = (bottom - top) / 2;
    const double kx = rx * kKappa, ky = ry * kKappa;
    return {
        Segment(pdfl::kPDEMoveTo, cx + rx, cy),
        Segment(pdfl::kPDECurveTo, cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry),
        Segment(pdfl::kPDECurveTo, cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy),
        Segment(pdfl::kPDECurveTo, cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry),
        Segment(pdfl::kPDECurveTo, cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy),
        Segment(pdfl::kPDEClosePath),
    };
}

std::vector<double> ColourOf(uint32_t colour)
{
    return {(colour & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, ((colour >> 16) & 0xFF) / 255.0};
}

} // namespace

// One default state always remains, because the other methods read m_states.back() without a test.
// Handles made before the reset no longer resolve.
void EmfToPdfRenderer::ResetState()
{
    m_states.assign(1, EmfDcState());
    m_objects.clear();
    m_inPath = false;
}

// Copies the object's values into the current state. Deleting a handle later, or reusing it for
// another object, therefore does not change what is selected.
void EmfToPdfRenderer::SelectObject(uint32_t handle)
{
    EmfDcState& state = State();
    // Stock numbers are resolved here and never looked up in m_objects.
    if (handle & kStockObject) {
        switch (handle & ~kStockObject) {
        case 0: state.brush = {0, 0x00FFFFFF}; break;  // WHITE_BRUSH
        case 1: state.brush = {0, 0x00C0C0C0}; break;  // LTGRAY_BRUSH
        case 2: state.brush = {0, 0x00808080}; break;  // GRAY_BRUSH
        case 3: state.brush = {0, 0x00404040}; break;  // DKGRAY_BRUSH
        case 4: state.brush = {0, 0}; break;           // BLACK_BRUSH
        case 5: state.brush = {BS_NULL, 0}; break;     // NULL_BRUSH
        case 6: state.pen = {0, 0, 0x00FFFFFF}; break; // WHITE_PEN
        case 7: state.pen = {0, 0, 0}; break;          // BLACK_PEN
        case 8: state.pen = {PS_NULL, 0, 0}; break;    // NULL_PEN
        // The stock fonts, by the LOGFONT each stands for (height, width, weight, face).
        case 10: state.font = {.height = 12, .width = 8, .weight = 400, .faceName = u"Terminal"}; break;         // OEM_FIXED_FONT
        case 11: state.font = {.height = 12, .width = 9, .weight = 400, .faceName = u"Courier"}; break;          // ANSI_FIXED_FONT
        case 12: state.font = {.height = 12, .width = 9, .weight = 400, .faceName = u"MS Sans Serif"}; break;    // ANSI_VAR_FONT
        case 13: case 14: case 17: state.font = {.height = 16, .width = 7, .weight = 700, .faceName = u"System"}; break;
        case 16: state.font = {.height = 15, .width = 8, .weight = 400, .faceName = u"Fixedsys"}; break;         // SYSTEM_FIXED_FONT
        default: break;                                // palettes
        }
        return;
    }
    const auto found = m_objects.find(handle);
    // The previous selection stays in force, so drawing goes on.
    if (found == m_objects.end()) {
        HelperDebugLog("EMF object %u selected but never made\n", handle);
        return;
    }
    switch (found->second.kind) {
    case EmfObject::Kind::Pen: state.pen = found->second.pen; break;
    case EmfObject::Kind::Brush: state.brush = found->second.brush; break;
    case EmfObject::Kind::Font: state.font = found->second.font; break;
    }
}

// Maps a logical position to the page. With an identity world, equal extents, origins at 0, a
// scale of 0.12 and a page 792 points high, (600, 1200) becomes (72, 648).
void EmfToPdfRenderer::ToPoints(double x, double y, double& px, double& py) const
{
    const EmfDcState& state = m_states.back();
    // World transform, then window to viewport, then device pixels to points.
    const double wx = x * state.world.m11 + y * state.world.m21 + state.world.dx;
    const double wy = x * state.world.m12 + y * state.world.m22 + state.world.dy;
    // Device pixels per logical unit: every mapping mode keeps its scale in the extents.
    const double unitsX = state.windowExtX != 0 ? static_cast<double>(state.viewportExtX) / state.windowExtX : 1;
    // A zero window extent cannot be a divisor, so that axis falls back to a scale of 1.
    const double unitsY = state.windowExtY != 0 ? static_cast<double>(state.viewportExtY) / state.windowExtY : 1;
    // The window origin is in logical units and goes off before scaling; the viewport origin is in
    // pixels and is added after it.
    const double dx = (wx - state.windowOrgX) * unitsX + state.viewportOrgX;
    const double dy = (wy - state.windowOrgY) * unitsY + state.viewportOrgY;
    px = dx * m_scaleX;
    // Device y grows downwards and page y upwards, hence the subtraction from the page height.
    py = m_pageHeight - dy * m_scaleY;
}

// Expresses each mode as a pair of extents, so that ToPoints needs no case for the mode. An
// unknown mode changes nothing.
void EmfToPdfRenderer::SetMapMode(int32_t mode)
{
    EmfDcState& state = State();
    if (mode < MM_TEXT || mode > MM_ANISOTROPIC) {
        return;
    }
    if (mode == state.mapMode && (mode == MM_ISOTROPIC || mode == MM_ANISOTROPIC)) {
        return;  // the extents set in between stay
    }
    // Adding half the divisor rounds to nearest for these positive values: 1000 * 210 / 254 is
    // 826.77 and gives 827, where plain division would give 826.
    const auto muldiv = [](int64_t a, int64_t b, int64_t c) {
        return static_cast<int32_t>((a * b + c / 2) / c);
    };
    const int32_t mmX = m_reference.millimetresX, mmY = m_reference.millimetresY;
    int32_t windowX = 1, windowY = 1;
    // The window extent is the reference device's size in the mode's own unit. A width of 210 mm
    // is 2100 tenths of a millimetre, 827 hundredths of an inch or 11906 twips. MM_ISOTROPIC
    // starts out like MM_LOMETRIC.
    switch (mode) {
    case MM_TEXT: break;
    case MM_LOMETRIC: case MM_ISOTROPIC: windowX = mmX * 10; windowY = mmY * 10; break;
    case MM_HIMETRIC: windowX = mmX * 100; windowY = mmY * 100; break;
    case MM_LOENGLISH: windowX = muldiv(1000, mmX, 254); windowY = muldiv(1000, mmY, 254); break;
    case MM_HIENGLISH: windowX = muldiv(10000, mmX, 254); windowY = muldiv(10000, mmY, 254); break;
    case MM_TWIPS: windowX = muldiv(14400, mmX, 254); windowY = muldiv(14400, mmY, 254); break;
    case MM_ANISOTROPIC: break;
    }
    if (mode != MM_ANISOTROPIC) {
        // The fixed modes run y upwards; MM_ANISOTROPIC keeps the extents it finds.
        state.windowExtX = windowX;
        state.windowExtY = windowY;
        state.viewportExtX = mode == MM_TEXT ? 1 : m_reference.pixelsX;
        // The negative extent is what turns the y axis upwards.
        state.viewportExtY = mode == MM_TEXT ? 1 : -m_reference.pixelsY;
    }
    state.mapMode = mode;
}

void EmfToPdfRenderer::AdjustIsotropicExtents()
{
    // One logical unit as long on both axes: the longer viewport extent shrinks.
    EmfDcState& state = State();
    if (state.windowExtX == 0 || state.windowExtY == 0) {
        return;
    }
    // Millimetres per logical unit: viewport over window gives pixels per unit, and the reference
    // device gives millimetres per pixel. At 0.1 mm per pixel, window extents of 100 by 100 and
    // viewport extents of 400 by 200 give ux = 0.4 and uy = 0.2, so the x extent is halved to 200.
    const double ux = std::fabs(static_cast<double>(m_reference.millimetresX) * state.viewportExtX /
                                (static_cast<double>(state.windowExtX) * m_reference.pixelsX));
    const double uy = std::fabs(static_cast<double>(m_reference.millimetresY) * state.viewportExtY /
                                (static_cast<double>(state.windowExtY) * m_reference.pixelsY));
    // Written as a negation so that NaN, as from 0 / 0, is turned away too.
    if (!(ux > 0) || !(uy > 0)) {
        return;
    }
    // Rounds half away from zero and never returns 0. The factor is positive, so a mirrored axis
    // keeps its sign: -0.3 becomes -1.
    const auto shrink = [](int32_t extent, double factor) {
        const double scaled = extent * factor;
        const auto rounded = static_cast<int32_t>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
        return rounded != 0 ? rounded : (extent < 0 ? -1 : 1);
    };
    if (ux > uy) {
        state.viewportExtX = shrink(state.viewportExtX, uy / ux);
    } else {
        state.viewportExtY = shrink(state.viewportExtY, ux / uy);
    }
}

double EmfToPdfRenderer::PenWidthPoints() const
{
    const EmfDcState& state = m_states.back();
    if (state.pen.width <= 0) {
        return m_scaleX;  // a cosmetic pen is one device pixel wide
    }
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ToPoints(0, 0, x0, y0);
    ToPoints(state.pen.width, 0, x1, y1);
    return std::hypot(x1 - x0, y1 - y0);
}

// Inside a path bracket the fill and stroke flags are dropped: the record that later paints the
// path decides them.
void EmfToPdfRenderer::Emit(std::vector<EmfPathSegment> segments, bool fill, bool stroke)
{
    if (m_inPath) {
        AddToPath(segments);
        return;
    }
    Paint(segments, fill, stroke);
}

void EmfToPdfRenderer::AddToPath(const std::vector<EmfPathSegment>& logical)
{
    // A figure takes the transform in force when it is added: the path is kept in points,
    // so a later change of transform moves only the figures added after it.
    std::vector<EmfPathSegment>& path = State().path;
    // A figure goes in whole or not at all, so the path never ends in half a figure.
    if (path.size() + logical.size() > kMaxPathSegments) {
        HelperDebugLog("EMF figure left out of the path: the path is too long\n");
        return;
    }
    // Converted into a separate list first, so a failed conversion leaves the path as it was.
    std::vector<EmfPathSegment> points;
    if (!SegmentsToPoints(logical, points)) {
        HelperDebugLog("EMF figure left out of the path: its transform is not finite\n");
        return;
    }
    path.insert(path.end(), points.begin(), points.end());
}

// Adds one path element for the segments, using the pen, brush, raster operation and clip in force
// now. With inPoints the coordinates are taken as page points, which is how a path bracket stores
// them; otherwise they are logical and converted here.
void EmfToPdfRenderer::Paint(const std::vector<EmfPathSegment>& segments, bool fill, bool stroke, bool inPoints)
{
    const EmfDcState& state = m_states.back();
    // The null brush and null pen cancel their part of the work; when neither part is left,
    // nothing is added.
    fill = fill && state.brush.style != BS_NULL;
    stroke = stroke && (state.pen.style & 0x0F) != PS_NULL;
    if (segments.empty() || (!fill && !stroke) || !m_content || state.rop2 == kR2Nop) {
        return;
    }
    std::vector<EmfPathSegment> points;
    if (inPoints) {
        points = segments;
    } else if (!SegmentsToPoints(segments, points)) {
        return;  // an absurd transform: nothing sensible to draw
    }
    if (fill && state.brush.style == kBsHatched) {
        // Hatching becomes an element of its own, added first so that the outline lies on top of
        // it. Clearing fill keeps the code below from covering it with a solid colour.
        PaintHatch(points);
        fill = false;
        if (!stroke) return;
    }
    try {
        pdfl::PDEPath path = pdfl::PDEPathCreate();
        for (const EmfPathSegment& segment : points) {
            pdfl::PDEPathAddSegment(path, segment.op, pdfl::ASFloatToFixed(segment.points[0]),
                                    pdfl::ASFloatToFixed(segment.points[1]), pdfl::ASFloatToFixed(segment.points[2]),
                                    pdfl::ASFloatToFixed(segment.points[3]), pdfl::ASFloatToFixed(segment.points[4]),
                                    pdfl::ASFloatToFixed(segment.points[5]));
        }
        int32_t paint = 0;
        if (fill) {
            // Mode 2 is the nonzero winding rule; any other value gives even-odd.
            paint |= state.polyFillMode == 2 ? pdfl::kPDEFill : pdfl::kPDEEoFill;
        }
        if (stroke) {
            paint |= pdfl::kPDEStroke;
        }
        pdfl::PDEPathSetPaintOp(path, paint);
        pdfl::PDEGraphicState graphics = pdfl::PDEDefaultGState();
        const auto rgb = pdfl::PDEColorSpaceCreateFromName(pdfl::ASAtomFromString("DeviceRGB"));
        graphics.fillColorSpec.space = rgb;
        graphics.strokeColorSpec.space = rgb;
        // The two-operand raster operations that give a fixed colour.
        uint32_t brushColour = state.brush.colour;
        uint32_t penColour = state.pen.colour;
        if (state.brush.pattern && state.rop2 == kR2MaskPen) {
            // A pattern laid over the page: black as translucent as the pattern is dark, or
            // the colour of the PATINVERT pair around it.
            const auto& [left, top, right, bottom] = m_elementBounds;
            const auto& [outerLeft, outerTop, outerRight, outerBottom] = m_patInvertRect;
            // The pair's colour applies only when the element has a valid box lying wholly within
            // the pair's rectangle. Otherwise the pattern is painted black.
            const bool inside = left <= right && top <= bottom && outerLeft <= left && outerTop <= top &&
                                outerRight >= right && outerBottom >= bottom;
            brushColour = m_patInvertActive && inside ? m_patInvertColour : 0;
        }
        // Set after the pattern's colour, as these two operations ignore what pen and brush hold.
        if (state.rop2 == kR2Black) brushColour = penColour = 0;
        if (state.rop2 == kR2White) brushColour = penColour = 0x00FFFFFF;
        // Cleared first so that exactly the three components of DeviceRGB remain after the loop.
        graphics.fillColorSpec.value.color.clear();
        for (double c : ColourOf(brushColour)) {
            graphics.fillColorSpec.value.color.push_back(pdfl::ASFloatToFixed(c));
        }
        graphics.strokeColorSpec.value.color.clear();
        for (double c : ColourOf(penColour)) {
            graphics.strokeColorSpec.value.color.push_back(pdfl::ASFloatToFixed(c));
        }
        // The cap keeps the width within 16.16, whose range ends just below 32768.
        const double width = std::min(PenWidthPoints(), 10000.0);
        graphics.lineWidth = pdfl::ASFloatToFixed(width);
        if (stroke) {
            // Dashes are multiples of the width, so this gets the same capped value as lineWidth.
            ApplyPenStyle(graphics, width);
        }
        if (fill && state.brush.pattern && state.rop2 == kR2MaskPen) {
            // A pattern laid over what is below: as translucent as the pattern is light.
            const pdfl::PDEExtGState translucent = pdfl::PDEExtGStateCreateNew();
            pdfl::PDEExtGStateSetOpacityFill(translucent, pdfl::ASFloatToFixed(state.brush.opacity));
            graphics.extGState = translucent;
        }
        pdfl::PDEElementSetGState(path, graphics);
        // An empty clip means that nothing limits the figure, and the element is added without
        // one.
        if (const pdfl::PDEClip clip = CurrentClip()) {
            pdfl::PDEElementSetClip(path, clip);
        }
        pdfl::PDEContentAddElem(*m_content, pdfl::kPDEAfterLast, path);
    } catch (const pdfl::PdflError& error) {
        // An error costs this one shape; the records after it are still played.
        HelperDebugLog("EMF shape not drawn: %s\n", error.what());
    }
}

// Plays records that change the device context or the object table. It returns false when a record
// is too short for its fields, and true with handled cleared for a type that belongs elsewhere.
bool EmfToPdfRenderer::PlayStateRecord(uint32_t type, std::span<const uint8_t> record, bool& handled)
{
    EmfDcState& state = State();
    handled = true;
    auto need = [&](uint64_t size) { return Inside(record, 0, size); };
    switch (type) {
    case EMR_SETWINDOWEXTEX:
    case EMR_SETWINDOWORGEX:
    case EMR_SETVIEWPORTEXTEX:
    case EMR_SETVIEWPORTORGEX:
    case EMR_MOVETOEX: {
        if (!need(16)) return false;
        const int32_t x = ReadI32(record, 8), y = ReadI32(record, 12);
        if (type == EMR_SETWINDOWEXTEX || type == EMR_SETVIEWPORTEXTEX) {
            // Only the two scalable modes take extents, and an extent of 0 would flatten
            // the page.
            if ((state.mapMode != MM_ISOTROPIC && state.mapMode != MM_ANISOTROPIC) || x == 0 || y == 0) return true;
            if (type == EMR_SETWINDOWEXTEX) { state.windowExtX = x; state.windowExtY = y; }
            else { state.viewportExtX = x; state.viewportExtY = y; }
            // Either extent can upset the equal scale, so it is restored after each change.
            if (state.mapMode == MM_ISOTROPIC) AdjustIsotropicExtents();
        }
        else if (type == EMR_SETWINDOWORGEX) { state.windowOrgX = x; state.windowOrgY = y; }
        else if (type == EMR_SETVIEWPORTORGEX) { state.viewportOrgX = x; state.viewportOrgY = y; }
        else {
            state.currentX = x;
            state.currentY = y;
            // A move inside a bracket starts a new subpath; without it the next line would
            // continue the previous figure.
            if (m_inPath) AddToPath({Segment(pdfl::kPDEMoveTo, x, y)});
        }
        return true;
    }
    case EMR_SETMAPMODE:
        if (!need(12)) return false;
        SetMapMode(ReadI32(record, 8));
        return true;
    case EMR_SETPOLYFILLMODE:
        if (!need(12)) return false;
        state.polyFillMode = ReadI32(record, 8);
        return true;
    case EMR_SETTEXTCOLOR:
        if (!need(12)) return false;
        state.textColour = ReadU32(record, 8);
        return true;
    case EMR_SETBKMODE:
        if (!need(12)) return false;
        state.backgroundMode = ReadI32(record, 8);
        return true;
    case EMR_SETBKCOLOR:
        if (!need(12)) return false;
        state.backgroundColour = ReadU32(record, 8);
        return true;
    case EMR_SAVEDC: {
        // Every saved state holds its own path and clip paths: the stack as a whole is bounded.
        std::size_t segments = 0;
        for (const EmfDcState& saved : m_states) {
            segments += saved.path.size();
            for (const auto* list : {&saved.clipPaths, &saved.metaClipPaths}) {
                for (const auto& member : *list) segments += member.segments.size();
            }
        }
        // Tested on what is held before the copy. With a path of 1,048,576 segments in each state,
        // four states hold exactly the limit and may still grow to five; the sixth is refused.
        if (static_cast<int>(m_states.size()) >= kMaxSavedStates || segments > kMaxStackSegments) {
            HelperDebugLog("EMR_SAVEDC skipped: %zu states holding %zu path segments are saved already\n",
                           m_states.size(), segments);
            return true;
        }
        // The copy on top becomes the current state and the one beneath keeps the saved values.
        // From here on, state no longer names the current one, so the case returns at once.
        m_states.push_back(m_states.back());
        return true;
    }
    case EMR_RESTOREDC: {
        if (!need(12)) return false;
        const int32_t relative = ReadI32(record, 8);
        // -1 the last saved state, -2 the one before, ...; others are ignored.
        if (relative < 0 && static_cast<int64_t>(m_states.size()) + relative >= 1) {
            m_states.resize(static_cast<std::size_t>(static_cast<int64_t>(m_states.size()) + relative));
        }
        return true;
    }
    case EMR_SETWORLDTRANSFORM: {
        if (!need(32)) return false;
        const EmfTransform t = ReadTransform(record, 8);
        if (Finite(t)) state.world = t;
        return true;
    }
    case EMR_MODIFYWORLDTRANSFORM: {
        if (!need(36)) return false;
        const EmfTransform t = ReadTransform(record, 8);
        if (!Finite(t)) return true;
        // The order matters because matrices do not commute: a left multiplication puts the
        // record's matrix before the present one, a right multiplication after it.
        switch (ReadU32(record, 32)) {
        case 1: state.world = EmfTransform(); break;       // MWT_IDENTITY
        case 2: state.world = t.Then(state.world); break;  // MWT_LEFTMULTIPLY
        case 3: state.world = state.world.Then(t); break;  // MWT_RIGHTMULTIPLY
        case 4: state.world = t; break;                    // MWT_SET
        default: break;
        }
        return true;
    }
    case EMR_SELECTOBJECT:
        if (!need(12)) return false;
        SelectObject(ReadU32(record, 8));
        return true;
    case EMR_CREATEPEN:
        if (!need(28)) return false;
        // The width is a point of which only x counts, so the four bytes at 20 are passed over. A
        // handle already in use gets the new object.
        m_objects[ReadU32(record, 8)] = {EmfObject::Kind::Pen, {ReadU32(record, 12), ReadI32(record, 16), ReadU32(record, 24)}, {}, {}};
        return true;
    case EMR_EXTCREATEPEN:
        if (!need(44)) return false;
    {
        // The final true marks an extended pen, whose own join EMR_RECTANGLE respects.
        EmfObject pen {EmfObject::Kind::Pen, {ReadU32(record, 28), ReadI32(record, 32), ReadU32(record, 40), true}, {}, {}};
        // PS_USERSTYLE: the dash and gap lengths follow the pen (at most 16 of them).
        const uint32_t entries = need(52) ? ReadU32(record, 48) : 0;
        // Three entries need 52 + 12 = 64 bytes. If the list does not fit, the pen is kept without
        // dashes and ApplyPenStyle draws it solid.
        if ((pen.pen.style & 0x0F) == 7 && entries <= 16 && need(52 + entries * 4ull)) {
            for (uint32_t i = 0; i < entries; ++i) pen.pen.dashes.push_back(ReadU32(record, 52 + i * 4));
        }
        m_objects[ReadU32(record, 8)] = std::move(pen);
        return true;
    }
    case EMR_CREATEBRUSHINDIRECT:
        if (!need(24)) return false;
        m_objects[ReadU32(record, 8)] = {EmfObject::Kind::Brush, {}, {ReadU32(record, 12), ReadU32(record, 16), ReadU32(record, 20)}, {}};
        return true;
    case EMR_DELETEOBJECT:
        if (!need(12)) return false;
        m_objects.erase(ReadU32(record, 8));
        return true;
    default:
        handled = false;
        return true;
    }
}

// Turns line, shape and path records into segments. Most go through Emit, which chooses between
// the open path and the page; the records that paint a finished path call Paint with points.
bool EmfToPdfRenderer::PlayDrawingRecord(uint32_t type, std::span<const uint8_t> record, bool& handled)
{
    EmfDcState& state = State();
    handled = true;
    switch (type) {
    case EMR_LINETO: {
        if (!Inside(record, 0, 16)) return false;
        const double x = ReadI32(record, 8), y = ReadI32(record, 12);
        if (m_inPath) {
            // A line needs a starting point, so an empty path first gets the current position.
            if (state.path.empty()) AddToPath({Segment(pdfl::kPDEMoveTo, state.currentX, state.currentY)});
            AddToPath({Segment(pdfl::kPDELineTo, x, y)});
        } else {
            Paint({Segment(pdfl::kPDEMoveTo, state.currentX, state.currentY), Segment(pdfl::kPDELineTo, x, y)}, false, true);
        }
        state.currentX = x;
        state.currentY = y;
        return true;
    }
    case EMR_RECTANGLE:
    case EMR_ELLIPSE: {
        if (!Inside(record, 0, 24)) return false;
        const double left = ReadI32(record, 8), top = ReadI32(record, 12);
        const double right = ReadI32(record, 16), bottom = ReadI32(record, 20);
        std::vector<EmfPathSegment> figure;
        if (type == EMR_RECTANGLE) {
            figure = {Segment(pdfl::kPDEMoveTo, left, top), Segment(pdfl::kPDELineTo, right, top),
                      Segment(pdfl::kPDELineTo, right, bottom), Segment(pdfl::kPDELineTo, left, bottom),
                      Segment(pdfl::kPDEClosePath)};
        } else {
            figure = EllipseFigure(left, top, right, bottom);
        }
        // GDI draws a rectangle's corners mitered whatever the join of a simple pen.
        const uint32_t style = state.pen.style;
        // 0x2000 is the miter join. The pen stays selected after this figure, so its style is put
        // back below.
        if (type == EMR_RECTANGLE && !state.pen.extended) state.pen.style = (style & ~0xF000u) | 0x2000u;
        Emit(std::move(figure), true, true);
        State().pen.style = style;
        return true;
    }
    case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYBEZIER: case EMR_POLYBEZIERTO: case EMR_POLYLINETO:
    case EMR_POLYGON16: case EMR_POLYLINE16: case EMR_POLYBEZIER16: case EMR_POLYBEZIERTO16: case EMR_POLYLINETO16: {
        // bounds (16 bytes), count, points (two int32 or two int16 each)
        const bool small = type >= EMR_POLYBEZIER16;
        // Maps the 16-bit types onto their 32-bit twins: 87 - 85 + 2 = 4, a polyline. One set of
        // tests then serves both.
        const uint32_t kind = small ? type - EMR_POLYBEZIER16 + EMR_POLYBEZIER : type;
        if (!Inside(record, 0, 28)) return false;
        const uint32_t count = ReadU32(record, 24);
        const uint64_t size = small ? 4 : 8;
        // size has 64 bits, so the product cannot wrap before it is compared with the record's
        // length.
        if (count > kMaxPoints || !Inside(record, 28, count * size)) return false;
        auto point = [&](uint32_t i, double& x, double& y) {
            const std::size_t at = 28 + i * size;
            if (small) {
                // The cast restores the sign: 0xFFFE is -2, not 65534.
                x = static_cast<int16_t>(helper::ReadU16(record, at));
                y = static_cast<int16_t>(helper::ReadU16(record, at + 2));
            } else {
                x = ReadI32(record, at);
                y = ReadI32(record, at + 4);
            }
        };
        std::vector<EmfPathSegment> figure;
        const bool continues = kind == EMR_POLYBEZIERTO || kind == EMR_POLYLINETO;
        uint32_t first = 0;
        // The "to" records start at the current position and treat all their points as drawn; the
        // others spend their first point on the move.
        if (continues) {
            figure.push_back(Segment(pdfl::kPDEMoveTo, state.currentX, state.currentY));
        } else if (count > 0) {
            double x = 0, y = 0;
            point(0, x, y);
            figure.push_back(Segment(pdfl::kPDEMoveTo, x, y));
            first = 1;
        }
        const bool curves = kind == EMR_POLYBEZIER || kind == EMR_POLYBEZIERTO;
        for (uint32_t i = first; i < count;) {
            if (curves) {
                // Points left over that do not fill a curve are ignored: six points in a plain
                // Bezier record give a start, one curve and two unused points.
                if (i + 3 > count) break;
                double x1, y1, x2, y2, x3, y3;
                point(i, x1, y1);
                point(i + 1, x2, y2);
                point(i + 2, x3, y3);
                figure.push_back(Segment(pdfl::kPDECurveTo, x1, y1, x2, y2, x3, y3));
                i += 3;
            } else {
                double x, y;
                point(i, x, y);
                figure.push_back(Segment(pdfl::kPDELineTo, x, y));
                ++i;
            }
        }
        if (figure.size() > 1) {
            const auto& last = figure.back();
            // A curve ends at its third point and a line at its first. This is read before the
            // close is appended, as a close has no coordinates.
            const int lastPoint = last.op == pdfl::kPDECurveTo ? 2 : 0;
            if (continues) {
                state.currentX = last.points[lastPoint * 2];
                state.currentY = last.points[lastPoint * 2 + 1];
            }
        }
        const bool polygon = kind == EMR_POLYGON;
        if (polygon) figure.push_back(Segment(pdfl::kPDEClosePath));
        if (m_inPath && continues && !state.path.empty()) figure.erase(figure.begin());  // the path goes on
        Emit(std::move(figure), polygon, true);
        return true;
    }
    case EMR_POLYPOLYLINE: case EMR_POLYPOLYGON: case EMR_POLYPOLYLINE16: case EMR_POLYPOLYGON16: {
        // bounds, number of figures, number of points, the figures' counts, the points
        const bool small = type >= EMR_POLYPOLYLINE16;
        const bool polygon = type == EMR_POLYPOLYGON || type == EMR_POLYPOLYGON16;
        if (!Inside(record, 0, 32)) return false;
        const uint32_t figures = ReadU32(record, 24);
        const uint32_t count = ReadU32(record, 28);
        const uint64_t size = small ? 4 : 8;
        if (figures > kMaxPoints || count > kMaxPoints || !Inside(record, 32, figures * 4ull + count * size)) return false;
        std::vector<EmfPathSegment> all;
        uint64_t next = 0;
        for (uint32_t f = 0; f < figures; ++f) {
            const uint32_t points = ReadU32(record, 32 + f * 4);
            // A total of 10 points with figures of 6 and 5 fails at the second figure. Emit comes
            // after the loop, so nothing of such a record is drawn.
            if (next + points > count) return false;  // counts that lie about the points
            for (uint32_t i = 0; i < points; ++i) {
                const std::size_t at = 32 + figures * 4 + (next + i) * size;
                const double x = small ? static_cast<int16_t>(helper::ReadU16(record, at)) : ReadI32(record, at);
                const double y = small ? static_cast<int16_t>(helper::ReadU16(record, at + 2)) : ReadI32(record, at + 4);
                all.push_back(Segment(i == 0 ? pdfl::kPDEMoveTo : pdfl::kPDELineTo, x, y));
            }
            if (polygon && points > 0) all.push_back(Segment(pdfl::kPDEClosePath));
            next += points;
        }
        Emit(std::move(all), polygon, true);
        return true;
    }
    case EMR_BEGINPATH:
        // Starting a bracket discards a path that was never painted.
        m_inPath = true;
        state.path.clear();
        return true;
    case EMR_ENDPATH:
        // The path itself is kept for the fill or stroke record that follows.
        m_inPath = false;
        return true;
    case EMR_ABORTPATH:
        m_inPath = false;
        state.path.clear();
        return true;
    case EMR_CLOSEFIGURE:
        // A close has no coordinates to convert, so it skips AddToPath and needs its own length
        // test.
        if (m_inPath && !state.path.empty() && state.path.size() < kMaxPathSegments) {
            state.path.push_back(Segment(pdfl::kPDEClosePath));
        }
        return true;
    case EMR_FILLPATH:
    case EMR_STROKEPATH:
    case EMR_STROKEANDFILLPATH: {
        // Painting uses up the path: a second stroke record would find it empty. The clear gives
        // the moved-from vector a definite state.
        const std::vector<EmfPathSegment> path = std::move(state.path);
        state.path.clear();
        m_inPath = false;
        // The last argument says that the coordinates are points already; converting them again
        // would misplace the path. Pen and brush are those selected now, not those in force when
        // the figures were added.
        Paint(path, type != EMR_STROKEPATH, type != EMR_FILLPATH, true);
        return true;
    }
    default:
        handled = false;
        return true;
    }
}
