// The outline of a stroked path, for clipping by the area the stroke paints.
//
// Each subpath gets a left and a right offset polyline. The stroke width w is split into
// a larger half o1 = (w + 1) / 2 and a smaller half o2 = w / 2; caps put o1 on the left
// of the path and o2 on the right, joins put o1 on the outside of the turn and o2 on the
// inside:
//
//        left (o1)   ------------------+  outside of the turn: miter, arc or bevel at o1
//        path        ===============+  |
//        right (o2)  -------------+ |  |  inside: both edges' offset points at o2

#include "pdfmodel/objects/PDFShape.h"

#include "pdfmodel/objects/UnitConversions.h"

#include <cmath>
#include <numbers>

namespace {

// A point or direction in the unit StrokeOutline picked, twips or 16.16 points. Offsets are worked
// out in doubles.
struct Vec {
    double x = 0;
    double y = 0;
};

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(Vec a, double k) { return {a.x * k, a.y * k}; }
Vec operator-(Vec a) { return {-a.x, -a.y}; }
// Exact comparison is enough to find repeated points, since StrokeOutline fills path points from
// integer fields.
bool operator==(Vec a, Vec b) { return a.x == b.x && a.y == b.y; }

// A zero vector stays zero instead of dividing by zero.
Vec Unit(Vec v)
{
    const double len = std::hypot(v.x, v.y);
    return len > 0 ? Vec{v.x / len, v.y / len} : Vec{};
}

// A quarter turn from +x towards +y: (1, 0) gives (0, 1). A positive angle from atan2 in AddJoin
// is therefore a turn towards this normal.
Vec LeftNormal(Vec u) { return {-u.y, u.x}; }

Vec Rotate(Vec v, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}

// Turns one subpath at a time into closed contours. It holds only the stroke's settings, so one
// builder serves all subpaths of a shape. The width and the points must be in the same unit.
class StrokeBuilder {
public:
    StrokeBuilder(const PDFShape& source, bool useDevicePoints, double width)
        : m_device(useDevicePoints), m_width(width), m_outer(std::floor((width + 1) / 2)),
          m_inner(std::floor(width / 2)), m_join(source.GraphicState().lineJoin),
          m_cap(source.GraphicState().lineCap),
          m_miterLimit(FixedToDouble(source.GraphicState().miterLimit)),
          m_oneTwip(useDevicePoints ? 1.0 : units::kFixedOne / 20.0)
    {
    }

    // Appends the outline contours of one subpath.
    void AddSubpath(std::vector<Vec> pts, bool closed, std::vector<std::vector<Vec>>& contours) const
    {
        // Consecutive equal points would make an edge of zero length, which has no direction and
        // would spoil the joins and caps beside it.
        std::vector<Vec> unique;
        for (const Vec& p : pts) {
            if (unique.empty() || !(unique.back() == p)) {
                unique.push_back(p);
            }
        }
        // A closed path that also draws its last line back to the start repeats that point: A B C
        // A becomes A B C, and the wrap-around edge C to A replaces the drawn one.
        if (closed && unique.size() > 1 && unique.back() == unique.front()) {
            unique.pop_back();
        }
        // A subpath that shrinks to a single point leaves no contour, whatever the cap.
        if (unique.size() < 2) {
            return;
        }
        // Two points enclose nothing, so a closed A B is outlined as an open line with caps.
        closed = closed && unique.size() >= 3;
        const size_t n = unique.size();
        // A closed path has one more edge, from the last vertex back to the first.
        const size_t edgeCount = closed ? n : n - 1;
        std::vector<Vec> dir(edgeCount);
        for (size_t i = 0; i < edgeCount; ++i) {
            dir[i] = Unit(unique[(i + 1) % n] - unique[i]);
        }
        std::vector<Vec> left;
        std::vector<Vec> right;
        if (closed) {
            for (size_t i = 0; i < n; ++i) {
                // The incoming edge of vertex 0 is the last one, hence the wrap-around index.
                AddJoin(unique[i], dir[(i + edgeCount - 1) % edgeCount], dir[i], left, right);
            }
            contours.push_back(left);
            // The right side runs backwards, so the two contours of a simple ring wind in opposite
            // directions and a nonzero fill leaves its middle empty.
            contours.emplace_back(right.rbegin(), right.rend());
            return;
        }
        for (size_t i = 1; i + 1 < n; ++i) {
            AddJoin(unique[i], dir[i - 1], dir[i], left, right);
        }
        // One contour goes round the whole open stroke: start cap, left side forwards, end cap,
        // right side backwards. Each cap supplies the offset points of its end vertex, so only
        // inner vertices need joins.
        std::vector<Vec> contour = StartCap(unique[0], dir[0]);
        contour.insert(contour.end(), left.begin(), left.end());
        const std::vector<Vec> endCap = EndCap(unique[n - 1], dir[edgeCount - 1]);
        contour.insert(contour.end(), endCap.begin(), endCap.end());
        contour.insert(contour.end(), right.rbegin(), right.rend());
        contours.push_back(std::move(contour));
    }

private:
    // From the right side to the left side at the first vertex (d: path direction).
    std::vector<Vec> StartCap(Vec e, Vec d) const
    {
        const Vec n = LeftNormal(d);
        const Vec a = e + n * m_outer;
        const Vec b = e - n * m_inner;
        switch (m_cap) {
        // A cubic with its controls pushed out by 2/3 of the width peaks at 3/4 of that, half the
        // width: for width 12 the controls lie 8 out and the curve reaches 6.
        case 1: return Arc(b, b - d * (2 * m_width / 3), a - d * (2 * m_width / 3), a);
        // The factors on d are negative, so the corners lie behind the vertex: with width 12 both
        // halves are 6 and both corners go back 6.
        case 2: return {e - n * m_inner + d * (m_inner - m_width), e + n * m_outer + d * (m_outer - m_width)};
        default: return {b, a};
        }
    }

    // From the left side to the right side at the last vertex.
    std::vector<Vec> EndCap(Vec e, Vec d) const
    {
        const Vec n = LeftNormal(d);
        const Vec a = e + n * m_outer;
        const Vec b = e - n * m_inner;
        switch (m_cap) {
        case 1: return Arc(a, a + d * (2 * m_width / 3), b + d * (2 * m_width / 3), b);
        case 2: return {e + n * m_outer + d * (m_width - m_outer), e - n * m_inner + d * (m_width - m_inner)};
        default: return {a, b};
        }
    }

    // Flattens the cap's curve with PDFShape's own FlattenCurve on a scratch shape and reads the
    // points back in the builder's unit; p0 is put in front by hand.
    std::vector<Vec> Arc(Vec p0, Vec p1, Vec p2, Vec p3) const
    {
        PDFShape scratch;
        scratch.synthetic = 1;
        const MatrixPoint control[4] = {{p0.x, p0.y}, {p1.x, p1.y}, {p2.x, p2.y}, {p3.x, p3.y}};
        scratch.FlattenCurve(control, m_device);
        std::vector<Vec> points{p0};
        for (const PATH_SEGMENT& seg : scratch.Segments()) {
            points.push_back(m_device ? Vec{double(seg.devicePoints[0].x), double(seg.devicePoints[0].y)}
                                      : Vec{double(seg.pdfPoints[0].h), double(seg.pdfPoints[0].v)});
        }
        return points;
    }

    // Adds the points of vertex v to both sides, in path order; d1 and d2 are the unit directions
    // of the edges into and out of it.
    void AddJoin(Vec v, Vec d1, Vec d2, std::vector<Vec>& left, std::vector<Vec>& right) const
    {
        const double cross = d1.x * d2.y - d1.y * d2.x;
        const double dot = d1.x * d2.x + d1.y * d2.y;
        const double turn = std::atan2(cross, dot);
        // On a straight run the neighbouring points already give both offset lines.
        if (turn == 0) {
            return;
        }
        const Vec n1 = LeftNormal(d1);
        const Vec n2 = LeftNormal(d2);
        // Turning toward the left normal puts the left side inside the turn.
        const bool leftInside = turn > 0;
        std::vector<Vec>& inside = leftInside ? left : right;
        std::vector<Vec>& outside = leftInside ? right : left;
        // m1 and m2 are the edge normals pointing out of the turn, so the code below need not know
        // which side is outside.
        const Vec m1 = leftInside ? -n1 : n1;
        const Vec m2 = leftInside ? -n2 : n2;
        inside.push_back(v - m1 * m_inner);
        inside.push_back(v - m2 * m_inner);

        const double r = m_outer;
        const double halfTurnCos = std::cos(std::fabs(turn) / 2);
        // For a 90 degree turn this is 1 / cos 45 = 1.414, so with r = 10 the miter tip lies 14.14
        // from the vertex.
        const double ratio = halfTurnCos > 0 ? 1 / halfTurnCos : INFINITY;  // miter length / width
        const Vec miter = v + Unit(m1 + m2) * (r * ratio);
        const auto bevel = [&] {
            outside.push_back(v + m1 * r);
            outside.push_back(v + m2 * r);
        };
        switch (m_join) {
        case 0:
            if (ratio > m_miterLimit) {
                bevel();
            } else {
                outside.push_back(miter);
            }
            break;
        case 1: {
            // The largest angle whose chord strays from the arc by at most one twip: r = 20 twips
            // gives 2 * acos(0.95), about 36 degrees.
            double step = r > 0 ? 2 * std::acos((r - m_oneTwip) / r) : 0;
            // When r is under half a twip, acos gets a value below -1 and returns NaN. The negated
            // test catches that as well as zero, and 30 degrees is used.
            if (r < 1 || !(step > 0)) {
                step = std::numbers::pi / 6;
            }
            const double span = std::fabs(turn);
            // In a shallow turn the miter tip is within one twip of the arc, so one point will do.
            if (r > 0 && ratio <= (r + m_oneTwip) / r) {
                outside.push_back(miter);
            } else if (span <= step) {
                bevel();
            } else {
                // Rounding up keeps each step below the limit: at r = 20 twips a 90 degree turn
                // gives 2.47, so 3 steps of 30 degrees and 4 points, both edge offsets included.
                const int steps = static_cast<int>(span / step) + 1;
                // The outside normals turn the same way as the path.
                const double signedStep = std::copysign(span / steps, turn);
                for (int k = 0; k <= steps; ++k) {
                    outside.push_back(v + Rotate(m1, signedStep * k) * r);
                }
            }
            break;
        }
        default: bevel(); break;
        }
    }

    bool m_device;
    double m_width;
    double m_outer;
    double m_inner;
    std::int32_t m_join;
    std::int32_t m_cap;
    double m_miterLimit;
    // One twip in the builder's unit: 1, or 65536 / 20 = 3276.8 in 16.16 points.
    double m_oneTwip;
};

}  // namespace

// Null means there is no stroke to outline or a step failed. A stroke whose subpaths all vanish
// still returns a shape, with no contours added.
std::unique_ptr<PDFShape> PDFShape::StrokeOutline(bool useDevicePoints) const
{
    if ((paintOp != kPaintStroke && paintOp != kPaintFillStroke && paintOp != kPaintEOFillStroke) ||
        strokeWidth <= 0) {
        return nullptr;
    }
    std::unique_ptr<PDFShape> flat = FlattenCurves(useDevicePoints);
    if (!flat) {
        return nullptr;
    }
    const double width = useDevicePoints ? EmuToTwips(strokeWidth).value : EmuToFixed(strokeWidth);
    const StrokeBuilder builder(*this, useDevicePoints, width);

    std::vector<std::vector<Vec>> contours;
    std::vector<Vec> points;
    bool open = false;
    // Hands the collected points to the builder and resets for the next subpath; with nothing
    // collected it only clears.
    const auto finish = [&](bool closed) {
        if (open) {
            builder.AddSubpath(points, closed, contours);
        }
        points.clear();
        open = false;
    };
    for (const PATH_SEGMENT& seg : flat->Segments()) {
        const Vec p = useDevicePoints ? Vec{double(seg.devicePoints[0].x), double(seg.devicePoints[0].y)}
                                      : Vec{double(seg.pdfPoints[0].h), double(seg.pdfPoints[0].v)};
        switch (seg.type) {
        case kSegMoveTo:
            finish(false);
            points.push_back(p);
            open = true;
            break;
        case kSegLineTo:
            points.push_back(p);
            open = true;
            break;
        case kSegClosePath: finish(true); break;
        // Only moves, lines and closes are handled; another segment type gives up the whole
        // outline rather than return part of it.
        default: return nullptr;
        }
    }
    finish(false);

    std::unique_ptr<PDFShape> outline = CreateFrom(*this, true);
    if (!outline) {
        return nullptr;
    }
    outline->synthetic = 1;
    for (const auto& contour : contours) {
        // The extra pass at i == size appends the close: 4 points become a move, 3 lines and a
        // close.
        for (size_t i = 0; i <= contour.size(); ++i) {
            PATH_SEGMENT seg;
            if (i == contour.size()) {
                seg.type = kSegClosePath;
                seg.hasPdfPoints = useDevicePoints ? 0 : 1;
            } else {
                seg.type = i == 0 ? kSegMoveTo : kSegLineTo;
                seg.pointCount = 1;
                const std::int32_t x = units::RoundHalfUp(contour[i].x);
                const std::int32_t y = units::RoundHalfUp(contour[i].y);
                if (useDevicePoints) {
                    seg.devicePoints[0] = {x, y};
                } else {
                    seg.hasPdfPoints = 1;
                    seg.pdfPoints[0] = {x, y};
                }
            }
            outline->AppendRaw(seg);
        }
    }
    return outline;
}
