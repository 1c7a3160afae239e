/*
 * Combines two polygons by difference, intersection, exclusive or, or union. Contours are rounded
 * to Clipper's integer paths, clipped there, and turned back into contours with hole flags.
 * Failures reported by Clipper leave as PolyClipError, so callers need not know the library's own
 * exception.
 */
#include "platform/polyclip/PolyClip.h"

#include <polyclipping/clipper.hpp>

#include <cmath>

namespace polyclip {
namespace {

// Clipper's range for exact arithmetic with its 64-bit integers.
constexpr double kMaxCoordinate = 1.0e15;

ClipperLib::cInt ToClipper(double value)
{
    // Tested before rounding, because llround has no defined result for NaN or values beyond its
    // type. Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    if (!std::isfinite(value) || std::fabs(value) > kMaxCoordinate) {
        throw PolyClipError("polygon coordinate out of range");
    }
    return static_cast<ClipperLib::cInt>(std::llround(value));
}

// The hole flags are not read; the even-odd rule finds holes by nesting. A 4 by 4 square inside a
// 10 by 10 one leaves an area of 84 whatever the flags say.
ClipperLib::Paths ToPaths(const gpc_polygon& polygon)
{
    ClipperLib::Paths paths;
    paths.reserve(polygon.contours.size());
    for (const gpc_contour& contour : polygon.contours) {
        // Skipped before conversion, so an out-of-range vertex in such a contour raises no error.
        if (contour.vertices.size() < 3) {
            continue;
        }
        ClipperLib::Path path;
        path.reserve(contour.vertices.size());
        for (const gpc_vertex& v : contour.vertices) {
            path.emplace_back(ToClipper(v.x), ToClipper(v.y));
        }
        paths.push_back(std::move(path));
    }
    return paths;
}

ClipperLib::ClipType ToClipType(gpc_op op)
{
    switch (op) {
    case GPC_DIFF: return ClipperLib::ctDifference;
    case GPC_INT: return ClipperLib::ctIntersection;
    case GPC_XOR: return ClipperLib::ctXor;
    case GPC_UNION: return ClipperLib::ctUnion;
    }
    return ClipperLib::ctIntersection;
}

}  // namespace

void gpc_polygon_clip(gpc_op op, const gpc_polygon& subject, const gpc_polygon& clip,
                      gpc_polygon& result)
{
    // Built apart from result, which keeps its old value if anything throws and may be the same
    // object as subject or clip.
    gpc_polygon out;
    try {
        ClipperLib::Clipper clipper;
        clipper.AddPaths(ToPaths(subject), ClipperLib::ptSubject, true);
        clipper.AddPaths(ToPaths(clip), ClipperLib::ptClip, true);
        ClipperLib::Paths solution;
        if (!clipper.Execute(ToClipType(op), solution, ClipperLib::pftEvenOdd,
                             ClipperLib::pftEvenOdd)) {
            throw PolyClipError("polygon clipping failed");
        }
        for (const ClipperLib::Path& path : solution) {
            gpc_contour contour;
            // Clipper turns outer boundaries one way and holes the other.
            contour.hole = !ClipperLib::Orientation(path);
            contour.vertices.reserve(path.size());
            for (const ClipperLib::IntPoint& p : path) {
                contour.vertices.push_back({static_cast<double>(p.X), static_cast<double>(p.Y)});
            }
            out.contours.push_back(std::move(contour));
        }
    } catch (const ClipperLib::clipperException& e) {
        throw PolyClipError(e.what());
    }
    result = std::move(out);
}

void gpc_free_polygon(gpc_polygon& polygon) noexcept
{
    polygon.contours.clear();
    polygon.contours.shrink_to_fit();
}

}  // namespace polyclip
