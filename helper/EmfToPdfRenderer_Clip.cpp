// The EMF renderer's clip and meta regions: rectangles, region data and paths kept as PDF
// paths whose intersection every drawn element is clipped to.

#include "helper/EmfToPdfRenderer.h"

#include "helper/HelperDebugLog.h"
#include "helper/EmfRecordFields.h"
#include "platform/pdfl/PDEContentWrite.h"
#include "platform/pdfl/PdflError.h"

#include <algorithm>
#include <cmath>

using helper::EmfClipPath;
using helper::EmfDcState;
using helper::EmfPathSegment;
using helper::EmfTransform;
using helper::ReadI32;
using helper::Inside;
using helper::ReadFloat;
using helper::ReadTransform;
using helper::ReadU32;

namespace {

enum : uint32_t {
    EMR_OFFSETCLIPRGN = 26, EMR_SETMETARGN = 28, EMR_EXCLUDECLIPRECT = 29, EMR_INTERSECTCLIPRECT = 30,
    EMR_SELECTCLIPPATH = 67, EMR_EXTSELECTCLIPRGN = 75,
};
constexpr int32_t RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5;
// PDF coordinates stay inside what 16.16 numbers hold.
constexpr double kLargestCoordinate = 30000;
// A rectangle around every page: the outside of an excluded area.
constexpr double kOutside = 29000;
// Clip paths and their segments one state may hold: every drawn element carries them all.
constexpr std::size_t kMaxClipPaths = 256;
constexpr std::size_t kMaxClipSegments = std::size_t(1) << 16;
// Rectangles of one region record; a page has far fewer.
constexpr uint32_t kMaxRegionRects = 1u << 16;

// A closed rectangle, always in the same turning direction, so that the rectangles of one
// path join into their union under the non-zero rule.
void AppendRect(std::vector<EmfPathSegment>& path, double x0, double y0, double x1, double y1)
{
    const double left = std::min(x0, x1), right = std::max(x0, x1);
    const double bottom = std::min(y0, y1), top = std::max(y0, y1);
    path.push_back({pdfl::kPDEMoveTo, {right, top}});
    path.push_back({pdfl::kPDELineTo, {left, top}});
    path.push_back({pdfl::kPDELineTo, {left, bottom}});
    path.push_back({pdfl::kPDELineTo, {right, bottom}});
    path.push_back({pdfl::kPDEClosePath, {}});
}

// Whether the state can take one more clip path of this many segments.
bool ClipRoom(const EmfDcState& state, std::size_t segments)
{
    std::size_t paths = 0, total = segments;
    for (const auto* list : {&state.clipPaths, &state.metaClipPaths}) {
        paths += list->size();
        for (const EmfClipPath& member : *list) total += member.segments.size();
    }
    if (paths < kMaxClipPaths && total <= kMaxClipSegments) return true;
    HelperDebugLog("EMF clip path of %zu segments left out: the clip holds %zu paths already\n", segments, paths);
    return false;
}

int PointCount(int32_t op)
{
    return op == pdfl::kPDECurveTo ? 3 : op == pdfl::kPDEClosePath ? 0 : 1;
}

} // namespace

EmfTransform EmfToPdfRenderer::LogicalToPoints() const
{
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ToPoints(0, 0, x0, y0);
    ToPoints(1, 0, x1, y1);
    ToPoints(0, 1, x2, y2);
    return {x1 - x0, y1 - y0, x2 - x0, y2 - y0, x0, y0};
}

bool EmfToPdfRenderer::SegmentsToPoints(const std::vector<EmfPathSegment>& in, std::vector<EmfPathSegment>& out) const
{
    out.clear();
    out.reserve(in.size());
    for (const EmfPathSegment& segment : in) {
        EmfPathSegment converted {segment.op, {}};
        for (int i = 0; i < PointCount(segment.op); ++i) {
            double px = 0, py = 0;
            ToPoints(segment.points[i * 2], segment.points[i * 2 + 1], px, py);
            if (!std::isfinite(px) || !std::isfinite(py)) {
                return false;
            }
            converted.points[i * 2] = std::clamp(px, -kLargestCoordinate, kLargestCoordinate);
            converted.points[i * 2 + 1] = std::clamp(py, -kLargestCoordinate, kLargestCoordinate);
        }
        out.push_back(converted);
    }
    return true;
}

pdfl::PDEClip EmfToPdfRenderer::CurrentClip() const
{
    const EmfDcState& state = m_states.back();
    if (state.clipPaths.empty() && state.metaClipPaths.empty()) {
        return nullptr;
    }
    pdfl::PDEClip clip = pdfl::PDEClipCreate();
    for (const auto* list : {&state.clipPaths, &state.metaClipPaths}) {
        for (const EmfClipPath& member : *list) {
            pdfl::PDEPath path = pdfl::PDEPathCreate();
            for (const EmfPathSegment& s : member.segments) {
                pdfl::PDEPathAddSegment(path, s.op, pdfl::ASFloatToFixed(s.points[0]), pdfl::ASFloatToFixed(s.points[1]),
                                        pdfl::ASFloatToFixed(s.points[2]), pdfl::ASFloatToFixed(s.points[3]),
                                        pdfl::ASFloatToFixed(s.points[4]), pdfl::ASFloatToFixed(s.points[5]));
            }
            pdfl::PDEPathSetPaintOp(path, member.evenOdd ? pdfl::kPDEEoFill : pdfl::kPDEFill);
            pdfl::PDEClipAddElem(clip, pdfl::kPDEAfterLast, path);
        }
    }
    return clip;
}

bool EmfToPdfRenderer::PlayClipRecord(uint32_t type, std::span<const uint8_t> record, bool& handled)
{
    handled = true;
    EmfDcState& state = State();
    switch (type) {
    case EMR_INTERSECTCLIPRECT:
    case EMR_EXCLUDECLIPRECT: {
        if (!Inside(record, 0, 24)) return false;
        const double left = ReadI32(record, 8), top = ReadI32(record, 12);
        const double right = ReadI32(record, 16), bottom = ReadI32(record, 20);
        std::vector<EmfPathSegment> logical;
        logical.push_back({pdfl::kPDEMoveTo, {right, top}});
        logical.push_back({pdfl::kPDELineTo, {left, top}});
        logical.push_back({pdfl::kPDELineTo, {left, bottom}});
        logical.push_back({pdfl::kPDELineTo, {right, bottom}});
        logical.push_back({pdfl::kPDEClosePath, {}});
        EmfClipPath member;
        if (!SegmentsToPoints(logical, member.segments)) {
            HelperDebugLog("EMF clip rectangle skipped: its transform is not finite\n");
            return true;
        }
        if (type == EMR_EXCLUDECLIPRECT) {
            // Everything but the rectangle: a frame around the page with the rectangle as
            // its hole.
            std::vector<EmfPathSegment> frame;
            AppendRect(frame, -kOutside, -kOutside, kOutside, kOutside);
            member.segments.insert(member.segments.begin(), frame.begin(), frame.end());
            member.evenOdd = true;
        }
        if (ClipRoom(state, member.segments.size())) state.clipPaths.push_back(std::move(member));
        return true;
    }
    case EMR_EXTSELECTCLIPRGN: {
        // cbRgnData, iMode, then RGNDATA: header (size, type, count, size, bounds), rectangles.
        if (!Inside(record, 0, 16)) return false;
        const uint32_t dataSize = ReadU32(record, 8);
        const int32_t mode = ReadI32(record, 12);
        if (mode == RGN_OR || mode == RGN_XOR) {
            // A union cannot be written as an intersection of paths; leaving the clip as it is
            // shows too much rather than too little.
            HelperDebugLog("EMF clip region combination %d not emulated; clip unchanged\n", mode);
            return true;
        }
        std::vector<EmfPathSegment> region;
        if (dataSize != 0) {
            if (dataSize < 32 || !Inside(record, 16, dataSize)) return false;
            const uint32_t count = ReadU32(record, 24);
            if (count > kMaxRegionRects || !Inside(record, 48, count * 16ull) || 32 + count * 16ull > dataSize) {
                return false;
            }
            for (uint32_t i = 0; i < count; ++i) {
                const std::size_t at = 48 + i * 16;
                // Device units: only the scale to points applies.
                AppendRect(region, ReadI32(record, at) * m_scaleX, m_pageHeight - ReadI32(record, at + 4) * m_scaleY,
                           ReadI32(record, at + 8) * m_scaleX, m_pageHeight - ReadI32(record, at + 12) * m_scaleY);
            }
            for (EmfPathSegment& s : region) {
                for (double& v : s.points) v = std::clamp(v, -kLargestCoordinate, kLargestCoordinate);
            }
        }
        if (mode == RGN_COPY) {
            state.clipPaths.clear();
        }
        if (mode == RGN_DIFF) {
            if (region.empty()) return true;
            // The region's rectangles do not overlap: with a frame around the page they are
            // holes under the even-odd rule.
            std::vector<EmfPathSegment> frame;
            AppendRect(frame, -kOutside, -kOutside, kOutside, kOutside);
            region.insert(region.begin(), frame.begin(), frame.end());
            if (ClipRoom(state, region.size())) state.clipPaths.push_back({std::move(region), true});
            return true;
        }
        if (!region.empty()) {
            if (ClipRoom(state, region.size())) state.clipPaths.push_back({std::move(region), false});
        } else if (dataSize != 0 && mode != RGN_COPY && ClipRoom(state, 5)) {
            // An empty region intersected: nothing is visible.
            EmfClipPath nothing;
            AppendRect(nothing.segments, 0, 0, 0, 0);
            state.clipPaths.push_back(std::move(nothing));
        }
        return true;
    }
    case EMR_SELECTCLIPPATH: {
        if (!Inside(record, 0, 12)) return false;
        if (m_inPath) return true;  // the bracket is still open
        const int32_t mode = ReadI32(record, 8);
        if (!state.path.empty()) {
            if (mode == RGN_OR || mode == RGN_XOR || mode == RGN_DIFF) {
                HelperDebugLog("EMF clip path combination %d not emulated; clip unchanged\n", mode);
                return true;
            }
            EmfClipPath member {state.path, false};  // the path is kept in points already
            if (mode == RGN_COPY) state.clipPaths.clear();
            if (ClipRoom(state, member.segments.size())) state.clipPaths.push_back(std::move(member));
        }
        state.path.clear();
        return true;
    }
    case EMR_SETMETARGN:
        state.metaClipPaths.insert(state.metaClipPaths.end(), state.clipPaths.begin(), state.clipPaths.end());
        state.clipPaths.clear();
        return true;
    case EMR_OFFSETCLIPRGN: {
        if (!Inside(record, 0, 16)) return false;
        // The offset is in logical units: moved by the linear part of the transform.
        const EmfTransform map = LogicalToPoints();
        const double x = ReadI32(record, 8), y = ReadI32(record, 12);
        const double dx = x * map.m11 + y * map.m21, dy = x * map.m12 + y * map.m22;
        if (!std::isfinite(dx) || !std::isfinite(dy)) return true;
        for (EmfClipPath& member : state.clipPaths) {
            // An excluded rectangle's frame stays where it is (it only stands for "outside").
            const std::size_t skip = member.evenOdd ? 5 : 0;
            for (std::size_t i = skip; i < member.segments.size(); ++i) {
                EmfPathSegment& s = member.segments[i];
                for (int p = 0; p < PointCount(s.op); ++p) {
                    s.points[p * 2] = std::clamp(s.points[p * 2] + dx, -kLargestCoordinate, kLargestCoordinate);
                    s.points[p * 2 + 1] = std::clamp(s.points[p * 2 + 1] + dy, -kLargestCoordinate, kLargestCoordinate);
                }
            }
        }
        return true;
    }
    default:
        handled = false;
        return true;
    }
}
