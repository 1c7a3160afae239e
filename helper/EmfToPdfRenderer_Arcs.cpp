// The EMF renderer's arcs, chords, pies and rounded rectangles, built from quarter-turn
// Bezier pieces, and the flattening and widening of the current path.

#include "helper/EmfToPdfRenderer.h"

#include "helper/HelperDebugLog.h"
#include "helper/EmfRecordFields.h"
#include "platform/pdfl/PDEContent.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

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
    EMR_ANGLEARC = 41, EMR_ROUNDRECT = 44, EMR_ARC = 45, EMR_CHORD = 46, EMR_PIE = 47, EMR_ARCTO = 55,
    EMR_SETARCDIRECTION = 57, EMR_SETMITERLIMIT = 58, EMR_FLATTENPATH = 65, EMR_WIDENPATH = 66,
};
constexpr int32_t AD_CLOCKWISE = 2;
constexpr double kPi = std::numbers::pi;
constexpr double kHalfPi = kPi / 2;
// Arc kinds of BuildArc.
enum class ArcKind { To, Open, Chord, Pie };
// Flattening: a curve piece is a line when its control points lie within this many
// points of its chord, or after this many halvings.
constexpr double kFlatness = 0.1;
constexpr int kMaxFlattenDepth = 10;
// Segments of one flattened or widened path: far beyond a page, far below memory.
constexpr std::size_t kMaxPathSegments = std::size_t(1) << 20;
// Segments of a path that is still widened (each point may become a round join).
constexpr std::size_t kMaxWidenedSegments = std::size_t(1) << 16;
// Round caps and joins: one line per this angle at most.
constexpr double kRoundStep = kPi / 16;
constexpr uint32_t PS_ENDCAP_SQUARE = 0x100, PS_ENDCAP_FLAT = 0x200;
constexpr uint32_t PS_JOIN_BEVEL = 0x1000, PS_JOIN_MITER = 0x2000;
constexpr uint32_t PS_GEOMETRIC = 0x10000;

struct Box {
    double left, top, right, bottom;
    // A point of the box's unit circle (y down, as logical units run on screen).
    void Map(double ux, double uy, double& x, double& y) const
    {
        x = left + (right - left) * (ux + 1) / 2;
        y = top + (bottom - top) * (uy + 1) / 2;
    }
};

// One piece of at most a quarter turn from angle a to b, as one cubic curve; lead is the
// operator that goes to the piece's start first (move-to or line-to), or -1 for none.
void AppendArcPiece(std::vector<EmfPathSegment>& figure, const Box& box, double a, double b, int32_t lead)
{
    const double h = (b - a) / 2;
    double x0, y0, x1, y1, x2, y2, x3, y3;
    box.Map(std::cos(a), std::sin(a), x0, y0);
    double k = 0;
    if (std::fabs(h) > 1e-8) {
        k = (1 - std::cos(h)) * 4 / 3 / std::sin(h);
    }
    box.Map(std::cos(a) - k * std::sin(a), std::sin(a) + k * std::cos(a), x1, y1);
    box.Map(std::cos(b) + k * std::sin(b), std::sin(b) - k * std::cos(b), x2, y2);
    box.Map(std::cos(b), std::sin(b), x3, y3);
    if (lead >= 0) {
        figure.push_back({lead, {x0, y0}});
    }
    figure.push_back({pdfl::kPDECurveTo, {x1, y1, x2, y2, x3, y3}});
}

// An elliptic arc of the box from the radial through (startX, startY) to the one through
// (endX, endY), in the direction the state gives; equal radials give the whole ellipse.
void BuildArc(std::vector<EmfPathSegment>& figure, Box box, double startX, double startY, double endX, double endY,
              ArcKind kind, bool clockwise, double currentX, double currentY)
{
    if (box.left == box.right || box.top == box.bottom) {
        return;
    }
    if (box.left > box.right) std::swap(box.left, box.right);
    if (box.top > box.bottom) std::swap(box.top, box.bottom);
    const double w = box.right - box.left, h = box.bottom - box.top;
    const double a1 = std::atan2((startY - box.top) / h * 2 - 1, (startX - box.left) / w * 2 - 1);
    double a2 = std::atan2((endY - box.top) / h * 2 - 1, (endX - box.left) / w * 2 - 1);
    if (!std::isfinite(a1) || !std::isfinite(a2)) {
        return;
    }
    if (clockwise) {
        if (a2 <= a1) a2 += 2 * kPi;
    } else if (a2 >= a1) {
        a2 -= 2 * kPi;
    }
    if (kind == ArcKind::To && figure.empty()) {
        figure.push_back({pdfl::kPDEMoveTo, {currentX, currentY}});
    }
    int32_t lead = kind == ArcKind::To ? pdfl::kPDELineTo : pdfl::kPDEMoveTo;
    double from = a1;
    // Pieces end on the quarter angles, so each is at most a quarter turn.
    double to = clockwise ? (std::floor(a1 / kHalfPi) + 1) * kHalfPi : (std::ceil(a1 / kHalfPi) - 1) * kHalfPi;
    for (int piece = 0; piece < 8; ++piece) {
        const bool last = clockwise ? to >= a2 : to <= a2;
        if (last) to = a2;
        AppendArcPiece(figure, box, from, to, lead);
        lead = -1;
        if (last) break;
        from = to;
        to += clockwise ? kHalfPi : -kHalfPi;
    }
    if (kind == ArcKind::Chord) {
        figure.push_back({pdfl::kPDEClosePath, {}});
    } else if (kind == ArcKind::Pie) {
        figure.push_back({pdfl::kPDELineTo, {(box.left + box.right) / 2, (box.top + box.bottom) / 2}});
        figure.push_back({pdfl::kPDEClosePath, {}});
    }
}

struct Point {
    double x = 0, y = 0;
};

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator*(Point a, double k) { return {a.x * k, a.y * k}; }

Point Unit(Point a, Point b)
{
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    return length > 0 ? Point {(b.x - a.x) / length, (b.y - a.y) / length} : Point {1, 0};
}

// Left normal of a unit direction (PDF space, y up).
Point Normal(Point d) { return {-d.y, d.x}; }

void Flatten(std::vector<Point>& out, Point p1, Point p2, Point p3, Point p4, int depth)
{
    const double dx = p4.x - p1.x, dy = p4.y - p1.y;
    const double chord = std::hypot(dx, dy);
    auto distance = [&](Point p) {
        return chord > 0 ? std::fabs((p.x - p1.x) * dy - (p.y - p1.y) * dx) / chord : std::hypot(p.x - p1.x, p.y - p1.y);
    };
    if (depth >= kMaxFlattenDepth || std::max(distance(p2), distance(p3)) <= kFlatness) {
        out.push_back(p4);
        return;
    }
    const Point p12 = (p1 + p2) * 0.5, p23 = (p2 + p3) * 0.5, p34 = (p3 + p4) * 0.5;
    const Point p123 = (p12 + p23) * 0.5, p234 = (p23 + p34) * 0.5, mid = (p123 + p234) * 0.5;
    Flatten(out, p1, p12, p123, mid, depth + 1);
    Flatten(out, mid, p234, p34, p4, depth + 1);
}

// A figure of a flattened path in points: its points and whether it is closed.
struct Figure {
    std::vector<Point> points;
    bool closed = false;
};

// Curves of a path (in points) replaced by lines.
std::vector<EmfPathSegment> FlattenPath(const std::vector<EmfPathSegment>& path)
{
    std::vector<EmfPathSegment> out;
    Point current, start;
    for (const EmfPathSegment& s : path) {
        if (out.size() > kMaxPathSegments) break;
        switch (s.op) {
        case pdfl::kPDEMoveTo:
            current = start = {s.points[0], s.points[1]};
            out.push_back(s);
            break;
        case pdfl::kPDELineTo:
            current = {s.points[0], s.points[1]};
            out.push_back(s);
            break;
        case pdfl::kPDECurveTo: {
            std::vector<Point> points;
            Flatten(points, current, {s.points[0], s.points[1]}, {s.points[2], s.points[3]}, {s.points[4], s.points[5]}, 0);
            for (Point p : points) out.push_back({pdfl::kPDELineTo, {p.x, p.y}});
            current = {s.points[4], s.points[5]};
            break;
        }
        case pdfl::kPDEClosePath:
            current = start;
            out.push_back(s);
            break;
        default: break;
        }
    }
    return out;
}

std::vector<Figure> SplitFigures(const std::vector<EmfPathSegment>& path)
{
    std::vector<Figure> figures;
    for (const EmfPathSegment& s : path) {
        if (s.op == pdfl::kPDEClosePath) {
            if (!figures.empty()) figures.back().closed = true;
            continue;
        }
        const Point p {s.points[0], s.points[1]};
        if (s.op == pdfl::kPDEMoveTo || figures.empty()) {
            figures.push_back({});
        } else if (figures.back().closed) {
            // A line after a close starts a new figure at the closed one's first point.
            const Point start = figures.back().points.empty() ? p : figures.back().points.front();
            figures.push_back({{start}, false});
        }
        Figure& figure = figures.back();
        if (figure.points.empty() || std::hypot(p.x - figure.points.back().x, p.y - figure.points.back().y) > 1e-9) {
            figure.points.push_back(p);
        }
    }
    for (Figure& figure : figures) {
        if (figure.closed && figure.points.size() > 2 &&
            std::hypot(figure.points.front().x - figure.points.back().x, figure.points.front().y - figure.points.back().y) < 1e-9) {
            figure.points.pop_back();
        }
    }
    return figures;
}

// Points from `from` to `to` around `centre` by the given turn (radians), both ends included.
void AppendRound(std::vector<Point>& out, Point centre, Point from, double sweep)
{
    const double radius = std::hypot(from.x - centre.x, from.y - centre.y);
    const double start = std::atan2(from.y - centre.y, from.x - centre.x);
    const int steps = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / kRoundStep)));
    for (int i = 0; i <= steps; ++i) {
        const double a = start + sweep * i / steps;
        out.push_back({centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)});
    }
}

// One side of a figure, offset by half (sign +1 the left side, -1 the right), with the
// pen's joins on the outer side of each turn.
std::vector<Point> Side(const Figure& figure, double half, double sign, uint32_t join, double miterLimit)
{
    const auto& p = figure.points;
    const std::size_t n = p.size();
    const std::size_t segments = figure.closed ? n : n - 1;
    std::vector<Point> out;
    auto direction = [&](std::size_t i) { return Unit(p[i % n], p[(i + 1) % n]); };
    for (std::size_t i = 0; i < segments; ++i) {
        const Point a = p[i];
        const Point d = direction(i);
        const Point offset = Normal(d) * (half * sign);
        if (i == 0 && !figure.closed) {
            out.push_back(a + offset);
        } else {
            const Point dp = direction(i == 0 ? segments - 1 : i - 1);
            const Point previous = Normal(dp) * (half * sign);
            const double cross = dp.x * d.y - dp.y * d.x;
            const double dot = dp.x * d.x + dp.y * d.y;
            if (std::fabs(cross) < 1e-12 && dot > 0) {
                out.push_back(a + offset);  // straight on
            } else if (cross * sign > 0) {
                // The inner side of the turn: both offset points (the outline crosses itself
                // there, which the non-zero rule fills).
                out.push_back(a + previous);
                out.push_back(a + offset);
            } else if (join == PS_JOIN_MITER && dot > -0.999999) {
                const Point bisector = Unit({0, 0}, previous + offset);
                const double cosHalf = bisector.x * Normal(d).x * sign + bisector.y * Normal(d).y * sign;
                const double ratio = cosHalf > 1e-9 ? 1 / cosHalf : 1e9;
                if (ratio <= miterLimit) {
                    out.push_back(a + bisector * (half * ratio));
                } else {
                    out.push_back(a + previous);
                    out.push_back(a + offset);
                }
            } else if (join == 0) {
                double sweep = std::atan2(offset.y, offset.x) - std::atan2(previous.y, previous.x);
                while (sweep > kPi) sweep -= 2 * kPi;
                while (sweep < -kPi) sweep += 2 * kPi;
                AppendRound(out, a, a + previous, sweep);
            } else {
                out.push_back(a + previous);
                out.push_back(a + offset);
            }
        }
        if (i == segments - 1 && !figure.closed) {
            out.push_back(p[i + 1] + offset);
        }
    }
    return out;
}

// Cap points at end point e, where d is the direction arriving at it: from the left side
// around the front to the right side.
void AppendCap(std::vector<Point>& out, Point e, Point d, double half, uint32_t cap)
{
    const Point n = Normal(d) * half;
    if (cap == PS_ENDCAP_SQUARE) {
        out.push_back(e + n + d * half);
        out.push_back(e - n + d * half);
    } else if (cap == 0) {
        AppendRound(out, e, e + n, -kPi);
    }
}

std::vector<EmfPathSegment> WidenFigures(const std::vector<Figure>& figures, double width, uint32_t style, double miterLimit)
{
    const double half = width / 2;
    const uint32_t cap = style & 0xF00, join = style & 0xF000;
    std::vector<EmfPathSegment> out;
    auto contour = [&](const std::vector<Point>& points) {
        for (std::size_t i = 0; i < points.size() && out.size() < kMaxPathSegments; ++i) {
            out.push_back({i == 0 ? pdfl::kPDEMoveTo : pdfl::kPDELineTo, {points[i].x, points[i].y}});
        }
        if (!points.empty()) out.push_back({pdfl::kPDEClosePath, {}});
    };
    for (const Figure& figure : figures) {
        if (figure.points.size() < 2) continue;
        std::vector<Point> left = Side(figure, half, 1, join, miterLimit);
        std::vector<Point> right = Side(figure, half, -1, join, miterLimit);
        std::reverse(right.begin(), right.end());
        if (figure.closed) {
            contour(left);
            contour(right);
            continue;
        }
        const auto& p = figure.points;
        std::vector<Point> outline = std::move(left);
        AppendCap(outline, p.back(), Unit(p[p.size() - 2], p.back()), half, cap);
        outline.insert(outline.end(), right.begin(), right.end());
        AppendCap(outline, p.front(), Unit(p[1], p.front()), half, cap);
        contour(outline);
    }
    return out;
}

} // namespace

bool EmfToPdfRenderer::PlayArcRecord(uint32_t type, std::span<const uint8_t> record, bool& handled)
{
    handled = true;
    EmfDcState& state = State();
    const bool clockwise = state.arcDirection == AD_CLOCKWISE;
    switch (type) {
    case EMR_SETARCDIRECTION:
        if (!Inside(record, 0, 12)) return false;
        state.arcDirection = ReadI32(record, 8);
        return true;
    case EMR_SETMITERLIMIT: {
        if (!Inside(record, 0, 12)) return false;
        // Written as a float by most producers and as an integer by some: a tiny float is
        // an integer's bits.
        const uint32_t bits = ReadU32(record, 8);
        const float value = ReadFloat(record, 8);
        state.miterLimit = bits < 0x00800000u ? static_cast<double>(bits) : std::isfinite(value) ? value : 10.0;
        return true;
    }
    case EMR_ARC:
    case EMR_CHORD:
    case EMR_PIE:
    case EMR_ARCTO: {
        // box, start point, end point
        if (!Inside(record, 0, 40)) return false;
        const Box box {static_cast<double>(ReadI32(record, 8)), static_cast<double>(ReadI32(record, 12)),
                       static_cast<double>(ReadI32(record, 16)), static_cast<double>(ReadI32(record, 20))};
        const double startX = ReadI32(record, 24), startY = ReadI32(record, 28);
        const double endX = ReadI32(record, 32), endY = ReadI32(record, 36);
        const ArcKind kind = type == EMR_ARC ? ArcKind::Open : type == EMR_CHORD ? ArcKind::Chord
                           : type == EMR_PIE ? ArcKind::Pie : ArcKind::To;
        std::vector<EmfPathSegment> figure;
        BuildArc(figure, box, startX, startY, endX, endY, kind, clockwise, state.currentX, state.currentY);
        if (kind == ArcKind::To) {
            if (m_inPath && !state.path.empty() && !figure.empty()) figure.erase(figure.begin());  // the path goes on
            // The current position moves to where the end radial meets the ellipse.
            const double w = std::fabs(box.right - box.left), h = std::fabs(box.bottom - box.top);
            if (w > 0 && h > 0) {
                const double cx = std::min(box.left, box.right) + w / 2, cy = std::min(box.top, box.bottom) + h / 2;
                const double t = std::atan2((endY - cy) / h, (endX - cx) / w);
                state.currentX = std::trunc(cx + w / 2 * std::cos(t));
                state.currentY = std::trunc(cy + h / 2 * std::sin(t));
            }
        }
        if (!figure.empty()) Emit(std::move(figure), kind == ArcKind::Chord || kind == ArcKind::Pie, true);
        return true;
    }
    case EMR_ANGLEARC: {
        // centre, radius, start and sweep angles in degrees
        if (!Inside(record, 0, 28)) return false;
        const double cx = ReadI32(record, 8), cy = ReadI32(record, 12);
        const int32_t radius = ReadI32(record, 16);
        const double startAngle = ReadFloat(record, 20), sweepAngle = ReadFloat(record, 24);
        if (radius < 0 || !std::isfinite(startAngle) || !std::isfinite(sweepAngle)) {
            HelperDebugLog("AngleArc failed!\n");
            return true;
        }
        const double r = radius;
        const double s = startAngle * kPi / 180, e = (startAngle + sweepAngle) * kPi / 180;
        const double sx = std::trunc(cx + r * std::cos(s)), sy = std::trunc(cy - r * std::sin(s));
        const double ex = std::trunc(cx + r * std::cos(e)), ey = std::trunc(cy - r * std::sin(e));
        std::vector<EmfPathSegment> figure;
        if (radius == 0 || sweepAngle == 0) {
            figure = {{pdfl::kPDEMoveTo, {state.currentX, state.currentY}}, {pdfl::kPDELineTo, {sx, sy}}};
        } else {
            // A positive sweep turns counter-clockwise on the page; whole turns are not
            // repeated.
            BuildArc(figure, {cx - r, cy - r, cx + r, cy + r}, sx, sy, ex, ey, ArcKind::To, sweepAngle < 0,
                     state.currentX, state.currentY);
        }
        if (m_inPath && !state.path.empty() && !figure.empty()) figure.erase(figure.begin());
        state.currentX = ex;
        state.currentY = ey;
        Emit(std::move(figure), false, true);
        return true;
    }
    case EMR_ROUNDRECT: {
        // box, corner size
        if (!Inside(record, 0, 32)) return false;
        double left = ReadI32(record, 8), top = ReadI32(record, 12), right = ReadI32(record, 16), bottom = ReadI32(record, 20);
        if (left > right) std::swap(left, right);
        if (top > bottom) std::swap(top, bottom);
        const double cw = std::min<double>(std::abs(static_cast<int64_t>(ReadI32(record, 24))), right - left);
        const double ch = std::min<double>(std::abs(static_cast<int64_t>(ReadI32(record, 28))), bottom - top);
        std::vector<EmfPathSegment> figure;
        if (cw <= 0 || ch <= 0) {
            figure = {{pdfl::kPDEMoveTo, {right, top}}, {pdfl::kPDELineTo, {left, top}},
                      {pdfl::kPDELineTo, {left, bottom}}, {pdfl::kPDELineTo, {right, bottom}},
                      {pdfl::kPDEClosePath, {}}};
        } else {
            AppendArcPiece(figure, {right - cw, top, right, top + ch}, 0, -kHalfPi, pdfl::kPDEMoveTo);
            figure.push_back({pdfl::kPDELineTo, {left + cw / 2, top}});
            AppendArcPiece(figure, {left, top, left + cw, top + ch}, -kHalfPi, -kPi, -1);
            figure.push_back({pdfl::kPDELineTo, {left, bottom - ch / 2}});
            AppendArcPiece(figure, {left, bottom - ch, left + cw, bottom}, kPi, kHalfPi, -1);
            figure.push_back({pdfl::kPDELineTo, {right - cw / 2, bottom}});
            AppendArcPiece(figure, {right - cw, bottom - ch, right, bottom}, kHalfPi, 0, -1);
            figure.push_back({pdfl::kPDEClosePath, {}});
        }
        Emit(std::move(figure), true, true);
        return true;
    }
    case EMR_FLATTENPATH:
    case EMR_WIDENPATH: {
        if (m_inPath || state.path.empty()) return true;
        // The path is kept in points, where the flatness and the pen width are measured.
        const std::vector<EmfPathSegment>& points = state.path;
        const std::size_t before = points.size();
        std::vector<EmfPathSegment> result = FlattenPath(points);
        HelperDebugLog("FlattenPath: %d -> %d\n", static_cast<int>(before), static_cast<int>(result.size()));
        if (type == EMR_WIDENPATH) {
            const bool cosmetic = state.pen.extended && (state.pen.style & 0xF0000) != PS_GEOMETRIC;
            if (!cosmetic && result.size() > kMaxWidenedSegments) {
                HelperDebugLog("EMF path not widened: %d segments are too many\n", static_cast<int>(result.size()));
            } else if (!cosmetic) {
                const std::size_t flattened = result.size();
                result = WidenFigures(SplitFigures(result), PenWidthPoints(), state.pen.style,
                                      state.miterLimit < 1 ? 10 : state.miterLimit);
                HelperDebugLog("WidenPath: %d -> %d\n", static_cast<int>(flattened), static_cast<int>(result.size()));
            }
        }
        state.path = std::move(result);
        return true;
    }
    default:
        handled = false;
        return true;
    }
}
