// Shapes as polygons for the clipper: flattening, polygon building, paths from polygons
// and polygon comparison.

#include "pdfmodel/objects/PDFShape.h"

#include "pdfmodel/objects/ShapeGeometry.h"
#include "pdfmodel/objects/UnitConversions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using polyclip::gpc_contour;
using polyclip::gpc_polygon;
using polyclip::gpc_vertex;

// Adaptive subdivision of a cubic curve into line segments (the classic recursive
// de Casteljau scheme with a distance and an angle tolerance).
class CurveSubdivider {
public:
    // The shape passed in receives the points through AddFlatPoint. toPoints converts the working
    // twips back into the shape's own units: 1 for device points, 0.05 * kFixedOne for PDF space.
    CurveSubdivider(PDFShape& shape, bool useDevicePoints, double toPoints)
        : m_shape(shape), m_device(useDevicePoints), m_unscale(toPoints) {}

    // Adds the inner points of the curve in path order. It adds neither end point itself: the
    // start is already the last point of the path, and FlattenCurve appends the end after the
    // call.
    void Subdivide(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                   double y4, int level);

private:
    // Levels 0 to 10 are examined, so a curve that never gets flat enough, such as one with a
    // sharp cusp, still ends the recursion.
    static constexpr int kMaxLevel = 10;
    static constexpr double kCollinearEpsilon = 1e-30;
    // A distance of 2 twips. The tests compare squares, which saves taking roots.
    static constexpr double kDistanceTolerance2 = 4.0;  // squared, in twips
    // 15 degrees. Where both control points are off the chord, the two turns together must stay
    // below it.
    static constexpr double kAngleTolerance = std::numbers::pi / 12;

    void Add(double x, double y) { m_shape.AddFlatPoint(x * m_unscale, y * m_unscale, m_device); }

    // Change of heading between a->b and b->c, folded into 0..pi. Headings of 170 and -170 degrees
    // differ by 340, which is really a turn of 20.
    static double Turn(double ax, double ay, double bx, double by, double cx, double cy)
    {
        double da = std::fabs(std::atan2(cy - by, cx - bx) - std::atan2(by - ay, bx - ax));
        if (da >= std::numbers::pi) {
            da = 2 * std::numbers::pi - da;
        }
        return da;
    }

    PDFShape& m_shape;
    bool m_device;
    double m_unscale;
};

void CurveSubdivider::Subdivide(double x1, double y1, double x2, double y2, double x3, double y3,
                                double x4, double y4, int level)
{
    // Nothing is added here, because the neighbouring pieces and the final end point keep the path
    // connected.
    if (level > kMaxLevel) {
        return;
    }
    // Midpoints of de Casteljau's scheme at t = 0.5. (x1234, y1234) lies on the curve; the points
    // 1, 12, 123, 1234 control the first half and 1234, 234, 34, 4 the second.
    const double x12 = (x1 + x2) / 2, y12 = (y1 + y2) / 2;
    const double x23 = (x2 + x3) / 2, y23 = (y2 + y3) / 2;
    const double x34 = (x3 + x4) / 2, y34 = (y3 + y4) / 2;
    const double x123 = (x12 + x23) / 2, y123 = (y12 + y23) / 2;
    const double x234 = (x23 + x34) / 2, y234 = (y23 + y34) / 2;
    const double x1234 = (x123 + x234) / 2, y1234 = (y123 + y234) / 2;

    const double dx = x4 - x1, dy = y4 - y1;
    // Cross products: the distance of each control point from the chord times the chord length.
    // That is why the tests below square them and compare with the tolerance times chord2. With a
    // chord of 100 and a control point 1 twip off, d is 100, and 10000 <= 4 * 10000 passes.
    double d2 = std::fabs((x2 - x4) * dy - (y2 - y4) * dx);
    double d3 = std::fabs((x3 - x4) * dy - (y3 - y4) * dx);
    const double chord2 = dx * dx + dy * dy;

    // Both control points lie on the line through the ends, or the ends coincide, which makes both
    // products zero. From here d2 and d3 are replaced by plain squared distances, so they are
    // compared with the tolerance directly.
    if (d2 <= kCollinearEpsilon && d3 <= kCollinearEpsilon) {
        // A chord of no length has no direction to project on, and 1 / chord2 would divide by
        // zero. Each control point is measured from its own end instead.
        if (dx == 0 && dy == 0) {
            d2 = GetSquaredDistance(x1, y1, x2, y2);
            d3 = GetSquaredDistance(x4, y4, x3, y3);
        } else {
            const double k = 1 / chord2;
            // Positions of the control points along the chord, 0 at the start and 1 at the end.
            const double t2 = k * ((x2 - x1) * dx + (y2 - y1) * dy);
            const double t3 = k * ((x3 - x1) * dx + (y3 - y1) * dy);
            // Both control points fall between the ends, so the curve never leaves the chord and
            // the line to the end point covers it.
            if (t2 > 0 && t2 < 1 && t3 > 0 && t3 < 1) {
                return;
            }
            // A control point beyond an end is measured from that end, so d2 and d3 say how far
            // the curve may overshoot the chord.
            d2 = t2 <= 0   ? GetSquaredDistance(x2, y2, x1, y1)
                 : t2 >= 1 ? GetSquaredDistance(x2, y2, x4, y4)
                           : GetSquaredDistance(x2, y2, x1 + t2 * dx, y1 + t2 * dy);
            d3 = t3 <= 0   ? GetSquaredDistance(x3, y3, x1, y1)
                 : t3 >= 1 ? GetSquaredDistance(x3, y3, x4, y4)
                           : GetSquaredDistance(x3, y3, x1 + t3 * dx, y1 + t3 * dy);
        }
        // The control point that reaches farther decides. For a chord from x = 0 to 100 with the
        // second control point at 101, d3 is 1, below 4, and that point is added to keep the
        // overshoot. A larger overshoot goes on to the split below.
        if (d2 > d3) {
            if (d2 < kDistanceTolerance2) {
                Add(x2, y2);
                return;
            }
        } else if (d3 < kDistanceTolerance2) {
            Add(x3, y3);
            return;
        }
    } else if (d2 <= kCollinearEpsilon) {
        // Only the second control point is off the chord line, so the bend is measured there.
        if (d3 * d3 <= kDistanceTolerance2 * chord2 &&
            Turn(x2, y2, x3, y3, x4, y4) < kAngleTolerance) {
            Add(x2, y2);
            Add(x3, y3);
            return;
        }
    } else if (d3 <= kCollinearEpsilon) {
        // The mirror case: only the first control point is off the line, and the bend is measured
        // at it.
        if (d2 * d2 <= kDistanceTolerance2 * chord2 &&
            Turn(x1, y1, x2, y2, x3, y3) < kAngleTolerance) {
            Add(x2, y2);
            Add(x3, y3);
            return;
        }
    } else if ((d2 + d3) * (d2 + d3) <= kDistanceTolerance2 * chord2) {
        // Close to the chord is not enough: a short piece can still bend sharply, so the turns at
        // both control points are added up as well. If they pass, the middle of the two control
        // points stands for the whole piece.
        if (Turn(x1, y1, x2, y2, x3, y3) + Turn(x2, y2, x3, y3, x4, y4) < kAngleTolerance) {
            Add(x23, y23);
            return;
        }
    }
    // Reached when no test accepted the piece. The first half must go before the second, since the
    // points are appended in the order they are found.
    Subdivide(x1, y1, x12, y12, x123, y123, x1234, y1234, level + 1);
    Subdivide(x1234, y1234, x234, y234, x34, y34, x4, y4, level + 1);
}

// Fills only the chosen space; the points of the other space stay zero and hasPdfPoints tells
// which one is valid. A flattened curve can therefore be read only in the space it was flattened
// in.
void PDFShape::AddFlatPoint(double x, double y, bool useDevicePoints)
{
    PATH_SEGMENT seg;
    seg.type = kSegLineTo;
    seg.pointCount = 1;
    if (useDevicePoints) {
        seg.devicePoints[0] = {units::TruncateToInt(x), units::TruncateToInt(y)};
    } else {
        seg.hasPdfPoints = 1;
        seg.pdfPoints[0] = {units::TruncateToInt(x), units::TruncateToInt(y)};
    }
    // Appended without the merging that AddSegment does while a path grows.
    AppendRaw(seg);
}

void PDFShape::FlattenCurve(const MatrixPoint points[4], bool useDevicePoints)
{
    // PDF-space curves are flattened in twips so the tolerances mean the same everywhere;
    // their points go back to 16.16 on the way out.
    const double scale = useDevicePoints ? 1.0 : 20.0 / units::kFixedOne;
    // The inverse of scale. One PDF unit, 65536 in 16.16, becomes 20 twips going in, and 20 twips
    // become 65536 again coming out.
    const double unscale = useDevicePoints ? 1.0 : 0.05 * units::kFixedOne;
    CurveSubdivider subdivider(*this, useDevicePoints, unscale);
    subdivider.Subdivide(points[0].x * scale, points[0].y * scale, points[1].x * scale,
                         points[1].y * scale, points[2].x * scale, points[2].y * scale,
                         points[3].x * scale, points[3].y * scale, 0);
    // The end is taken from the caller's unscaled point, so it does not go through the conversion
    // to twips and back. It also guarantees at least one LineTo when Subdivide adds nothing, as
    // for a straight curve.
    AddFlatPoint(points[3].x, points[3].y, useDevicePoints);
}

namespace {

// PDF values stay raw 16.16 numbers (1.0 reads as 65536); nothing is divided or mapped through a
// matrix. Vertices built from them are in the same units, which SetFromPolygon expects when it
// writes PDF points.
MatrixPoint RawPoint(const PATH_SEGMENT& seg, int i, bool useDevicePoints)
{
    if (useDevicePoints) {
        return {static_cast<double>(seg.devicePoints[i].x), static_cast<double>(seg.devicePoints[i].y)};
    }
    return {static_cast<double>(seg.pdfPoints[i].h), static_cast<double>(seg.pdfPoints[i].v)};
}

}  // namespace

// Builds a shape of MoveTo, LineTo and ClosePath segments only, with the attributes of this one.
// Returns null when the copy cannot be made or a segment has an unknown type. Straight segments
// keep both spaces, curve points only the chosen one.
std::unique_ptr<PDFShape> PDFShape::FlattenCurves(bool useDevicePoints) const
{
    std::unique_ptr<PDFShape> flat = CreateFrom(*this, true);
    if (!flat) {
        return nullptr;
    }
    // A synthetic shape is not simplified by AddSegment, so the pieces stay as they are generated.
    flat->synthetic = 1;
    for (const PATH_SEGMENT& seg : m_segments) {
        switch (seg.type) {
        case kSegMoveTo:
        case kSegLineTo:
        case kSegClosePath: flat->AppendRaw(seg); break;
        case kSegCurveTo: {
            MatrixPoint p[4];
            for (int i = 0; i < 4; ++i) {
                p[i] = RawPoint(seg, i, useDevicePoints);
            }
            flat->FlattenCurve(p, useDevicePoints);
            break;
        }
        case kSegRect:
            for (int i = 0; i < 4; ++i) {
                // Copying the whole segment carries hasPdfPoints over; pointCount 1 then makes
                // only the first point count. A rectangle becomes a MoveTo, three LineTos and a
                // ClosePath.
                PATH_SEGMENT corner = seg;
                corner.type = i == 0 ? kSegMoveTo : kSegLineTo;
                corner.pointCount = 1;
                corner.pdfPoints[0] = seg.pdfPoints[i];
                corner.devicePoints[0] = seg.devicePoints[i];
                flat->AppendRaw(corner);
            }
            {
                PATH_SEGMENT close;
                close.type = kSegClosePath;
                close.hasPdfPoints = seg.hasPdfPoints;
                flat->AppendRaw(close);
            }
            break;
        default: return nullptr;
        }
    }
    return flat;
}

namespace {

// Tidies one contour in place; it may come out empty. Vertices are compared exactly, with no
// tolerance.
void CleanContour(std::vector<gpc_vertex>& v)
{
    std::vector<gpc_vertex> merged;
    for (const gpc_vertex& p : v) {
        if (merged.empty() || !(merged.back() == p)) {
            merged.push_back(p);
        }
    }
    // Drops the copy of the first vertex that GetPolygon adds for a ClosePath. One removal is
    // enough, since neighbouring duplicates are already merged and the vertex before it must
    // differ.
    if (merged.size() > 1 && merged.back() == merged.front()) {
        merged.pop_back();
    }
    // A single point encloses nothing, so the contour is emptied.
    if (merged.size() <= 1) {
        merged.clear();
    }
    // Middle vertices of horizontal and vertical runs add nothing to the outline.
    for (int pass = 0; pass < 4 && merged.size() > 2; ++pass) {
        bool removed = false;
        // The index stays put after a removal, so the vertex that moved into the gap is tested
        // against its new neighbours. The modulo lets the first and last vertices be tested too.
        for (size_t i = 0; i < merged.size() && merged.size() > 2;) {
            const gpc_vertex& a = merged[(i + merged.size() - 1) % merged.size()];
            const gpc_vertex& b = merged[i];
            const gpc_vertex& c = merged[(i + 1) % merged.size()];
            // The strict order keeps vertices where the path doubles back. In x = 0, 5, 10 the 5
            // is removed; in 0, 10, 5 the 10 stays, because it is the tip of a spike.
            const bool horizontal = a.y == b.y && c.y == b.y &&
                                    ((a.x < b.x && b.x < c.x) || (c.x < b.x && b.x < a.x));
            const bool vertical = a.x == b.x && c.x == b.x &&
                                  ((a.y < b.y && b.y < c.y) || (c.y < b.y && b.y < a.y));
            if (horizontal || vertical) {
                merged.erase(merged.begin() + static_cast<long>(i));
                removed = true;
            } else {
                ++i;
            }
        }
        if (!removed) {
            break;
        }
    }
    v = std::move(merged);
}

}  // namespace

// Contours come either from the flattened path or from the outline of its stroke. The result is
// built in a local polygon and moved to out at the end, so out is empty whenever false is
// returned.
bool PDFShape::GetPolygon(gpc_polygon* out, bool useDevicePoints, bool strokeOutline) const
{
    polyclip::gpc_free_polygon(*out);
    std::unique_ptr<PDFShape> flat = strokeOutline ? StrokeOutline(useDevicePoints) : FlattenCurves(useDevicePoints);
    if (!flat || flat->GetSubpathCount() == 0) {
        return false;
    }
    gpc_polygon polygon;
    gpc_contour* contour = nullptr;
    for (const PATH_SEGMENT& seg : flat->m_segments) {
        switch (seg.type) {
        case kSegMoveTo:
            polygon.contours.emplace_back();
            // The pointer is taken again after each emplace_back, because growing the vector can
            // move the contours.
            contour = &polygon.contours.back();
            [[fallthrough]];
        case kSegLineTo: {
            // A line with no MoveTo before it opens a contour of its own.
            if (contour == nullptr) {
                polygon.contours.emplace_back();
                contour = &polygon.contours.back();
            }
            const MatrixPoint p = RawPoint(seg, 0, useDevicePoints);
            contour->vertices.push_back({p.x, p.y});
            break;
        }
        case kSegClosePath:
            if (contour != nullptr && !contour->vertices.empty()) {
                // Repeating the first vertex also returns to the start of the subpath, so a LineTo
                // after the close goes on from there. CleanContour removes the repeat if it ends
                // up last.
                contour->vertices.push_back(contour->vertices.front());
            }
            break;
        // FlattenCurves has already split its rectangles, so only a shape from StrokeOutline can
        // bring one here.
        case kSegRect:
            polygon.contours.emplace_back();
            contour = &polygon.contours.back();
            for (int i = 0; i < 4; ++i) {
                const MatrixPoint p = RawPoint(seg, i, useDevicePoints);
                contour->vertices.push_back({p.x, p.y});
            }
            break;
        default: return false;
        }
    }
    // Contours emptied by the cleaning stay in the list, so the polygon can hold contours without
    // vertices.
    for (gpc_contour& c : polygon.contours) {
        CleanContour(c.vertices);
    }
    *out = std::move(polygon);
    return true;
}

// The vertices must be in the units GetPolygon produces for the same useDevicePoints: twips or raw
// 16.16 values.
void PDFShape::SetFromPolygon(const gpc_polygon& poly, bool useDevicePoints)
{
    ClearSegments();
    if (poly.contours.empty()) {
        SetDeleted();
        return;
    }
    // The vertices are already in their final space, so the old matrix no longer applies to them.
    matrix = pdfl::ASFixedMatrix{};
    for (const gpc_contour& contour : poly.contours) {
        if (contour.vertices.empty()) {
            continue;
        }
        // Runs one step past the last vertex to add the ClosePath. Four vertices give a MoveTo,
        // three LineTos and a ClosePath, which AddSegment may simplify unless the shape is
        // synthetic.
        for (size_t i = 0; i <= contour.vertices.size(); ++i) {
            PATH_SEGMENT seg;
            if (i == contour.vertices.size()) {
                seg.type = kSegClosePath;
                seg.hasPdfPoints = useDevicePoints ? 0 : 1;
            } else {
                seg.type = i == 0 ? kSegMoveTo : kSegLineTo;
                seg.pointCount = 1;
                const std::int32_t x = units::TruncateToInt(contour.vertices[i].x);
                const std::int32_t y = units::TruncateToInt(contour.vertices[i].y);
                if (useDevicePoints) {
                    seg.devicePoints[0] = {x, y};
                } else {
                    seg.hasPdfPoints = 1;
                    seg.pdfPoints[0] = {x, y};
                }
            }
            if (!AddSegment(seg, true)) {
                return;
            }
        }
    }
}

namespace {

// A contour without repeated vertices and without vertices in the middle of a straight
// run, so that outlines that differ only in how they were written compare equal.
std::vector<gpc_vertex> NormaliseContour(std::vector<gpc_vertex> v)
{
    bool changed = true;
    // Passes repeat until nothing changes, since removing a vertex can make an earlier one
    // redundant.
    while (changed && v.size() >= 3) {
        changed = false;
        for (size_t i = 0; i < v.size() && v.size() >= 3;) {
            const gpc_vertex& a = v[(i + v.size() - 1) % v.size()];
            const gpc_vertex& b = v[i];
            const gpc_vertex& c = v[(i + 1) % v.size()];
            // Zero when a, b and c lie on one line at any angle, unlike CleanContour, which
            // handles only horizontal and vertical runs. For (0,0), (5,5), (10,10) it is 5 * 5 - 5
            // * 5 = 0 and the middle vertex goes. Spikes that double back go as well.
            const double cross = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
            if (a == b || cross == 0) {
                v.erase(v.begin() + static_cast<long>(i));
                changed = true;
            } else {
                ++i;
            }
        }
    }
    // Fewer than three vertices enclose no area; NormalisePolygon leaves such contours out.
    if (v.size() < 3) {
        v.clear();
    }
    return v;
}

// Tries each vertex of b as the partner of a[0] and walks b both ways from it. The inner loop
// stops once both directions have failed; the worst case grows with the square of n.
bool SameCycle(const std::vector<gpc_vertex>& a, const std::vector<gpc_vertex>& b)
{
    const size_t n = a.size();
    if (n != b.size()) {
        return false;
    }
    for (size_t shift = 0; shift < n; ++shift) {
        bool forward = true;
        bool backward = true;
        for (size_t i = 0; i < n && (forward || backward); ++i) {
            forward = forward && a[i] == b[(shift + i) % n];
            // Adding n before subtracting i keeps the unsigned index from wrapping below zero.
            // With n = 4 and shift = 1 the walk visits 1, 0, 3, 2.
            backward = backward && a[i] == b[(shift + n - i) % n];
        }
        if (forward || backward) {
            return true;
        }
    }
    return false;
}

// Leaving out contours without area keeps them from upsetting the contour count that
// ArePolygonsEqual compares.
std::vector<std::vector<gpc_vertex>> NormalisePolygon(const gpc_polygon& p)
{
    std::vector<std::vector<gpc_vertex>> contours;
    for (const gpc_contour& c : p.contours) {
        auto v = NormaliseContour(c.vertices);
        if (!v.empty()) {
            contours.push_back(std::move(v));
        }
    }
    return contours;
}

}  // namespace

bool ArePolygonsEqual(const gpc_polygon& a, const gpc_polygon& b)
{
    // Hole flags are not compared: contours are read with the even-odd rule, so a hole is
    // a hole by its nesting, and the clipper flags what our own polygons leave unflagged.
    const auto ca = NormalisePolygon(a);
    const auto cb = NormalisePolygon(b);
    // Two polygons with nothing left after normalising are not equal either.
    if (ca.empty() || cb.empty() || ca.size() != cb.size()) {
        return false;
    }
    // Contours may match in any order, but each one of b only once. With A, A against A, B the
    // second A finds its partner used and the polygons differ.
    std::vector<bool> used(cb.size(), false);
    for (const auto& contour : ca) {
        bool matched = false;
        for (size_t j = 0; j < cb.size() && !matched; ++j) {
            if (!used[j] && SameCycle(contour, cb[j])) {
                used[j] = true;
                matched = true;
            }
        }
        if (!matched) {
            return false;
        }
    }
    return true;
}
