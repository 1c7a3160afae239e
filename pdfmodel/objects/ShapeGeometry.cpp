/*
 * Solves the small planar problems of curves and segments in doubles, keeping no state. The bounds
 * of a cubic come from its derivative: the quadratic solver finds where each coordinate turns, the
 * curve is evaluated there, and only the finished box is rounded to integers.
 */
#include "pdfmodel/objects/ShapeGeometry.h"

#include "pdfmodel/objects/UnitConversions.h"

#include <cmath>

int SolveQuadratic(double a, double b, double c, double roots[2])
{
    // Only an exact zero takes the linear path, which also keeps the divisions by 2a below
    // defined.
    if (a == 0) {
        if (b == 0) {
            return 0;
        }
        roots[0] = -c / b;
        return 1;
    }
    const double disc = b * b - 4 * a * c;
    if (disc < 0) {
        return 0;
    }
    const double s = std::sqrt(disc);
    // A zero discriminant writes the same root twice and still returns 2. The order follows the
    // sign of a: 1, -3, 2 gives 2 then 1, while -1, 3, -2 gives 1 then 2.
    roots[0] = (-b + s) / (2 * a);
    roots[1] = (-b - s) / (2 * a);
    return 2;
}

namespace {

double BezierAt(double p0, double p1, double p2, double p3, double t)
{
    const double u = 1 - t;
    return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
}

}  // namespace

TwipsRect GetBezierBounds(const MatrixPoint p[4])
{
    double minX = std::fmin(p[0].x, p[3].x), maxX = std::fmax(p[0].x, p[3].x);
    double minY = std::fmin(p[0].y, p[3].y), maxY = std::fmax(p[0].y, p[3].y);
    for (int axis = 0; axis < 2; ++axis) {
        const double v0 = axis == 0 ? p[0].x : p[0].y;
        const double v1 = axis == 0 ? p[1].x : p[1].y;
        const double v2 = axis == 0 ? p[2].x : p[2].y;
        const double v3 = axis == 0 ? p[3].x : p[3].y;
        // Derivative of the cubic: 3 (a t² + b t + c).
        const double a = -v0 + 3 * v1 - 3 * v2 + v3;
        // Heights 0, 100, 100, 0 give a = 0, b = -200, c = 100, hence the single root 0.5 and a
        // peak of 75, below the control points' 100.
        const double b = 2 * (v0 - 2 * v1 + v2);
        const double c = v1 - v0;
        double roots[2];
        const int count = SolveQuadratic(a, b, c, roots);
        for (int i = 0; i < count; ++i) {
            // Roots at 0 or 1 are the end points, already in the box; those outside lie on no part
            // of the curve.
            if (roots[i] > 0 && roots[i] < 1) {
                const double x = BezierAt(p[0].x, p[1].x, p[2].x, p[3].x, roots[i]);
                const double y = BezierAt(p[0].y, p[1].y, p[2].y, p[3].y, roots[i]);
                minX = std::fmin(minX, x);
                maxX = std::fmax(maxX, x);
                minY = std::fmin(minY, y);
                maxY = std::fmax(maxY, y);
            }
        }
    }
    return {units::RoundNearest(minX), units::RoundNearest(minY), units::RoundNearest(maxX),
            units::RoundNearest(maxY)};
}

double GetSquaredDistance(double x1, double y1, double x2, double y2)
{
    const double dx = x2 - x1;
    const double dy = y2 - y1;
    return dx * dx + dy * dy;
}

SegmentIntersection IntersectSegments(MatrixPoint a0, MatrixPoint a1, MatrixPoint b0, MatrixPoint b1,
                                      MatrixPoint* at)
{
    const double rx = a1.x - a0.x, ry = a1.y - a0.y;
    const double sx = b1.x - b0.x, sy = b1.y - b0.y;
    // Cross product of the two directions, zero when they are parallel; at is then left unwritten.
    const double denom = rx * sy - ry * sx;
    const double qpx = b0.x - a0.x, qpy = b0.y - a0.y;
    if (denom == 0) {
        return (qpx * ry - qpy * rx) == 0 ? kLinesCollinear : kLinesParallel;
    }
    // t runs along a and u along b. For (0,0)-(10,0) against (5,-5)-(5,5), denom is 100 and both
    // are 0.5, so the point is (5,0).
    const double t = (qpx * sy - qpy * sx) / denom;
    const double u = (qpx * ry - qpy * rx) / denom;
    if (at != nullptr) {
        *at = {a0.x + t * rx, a0.y + t * ry};
    }
    return (t >= 0 && t <= 1 && u >= 0 && u <= 1) ? kSegmentsCross : kLinesCrossOutside;
}
