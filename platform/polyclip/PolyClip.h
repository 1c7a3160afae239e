#pragma once

// The polygon clipper the page model uses for clip paths: the General Polygon Clipper's
// polygon form (contours of double vertices with hole flags) and its two calls,
// gpc_polygon_clip and gpc_free_polygon, over Clipper.
//
// Polygons are plain values; gpc_free_polygon only empties one. Coordinates are whole
// numbers in practice (twips or raw 16.16 values); the clipper works on integers, so
// vertices are rounded to the nearest integer on the way in, and the vertices of a
// result are integers. Contours are read with the even-odd rule. The clipper may start a
// contour at another vertex, turn it the other way round or list contours in another
// order than its input: compare results with ArePolygonsEqual of the page model, never
// with ==. Thread-safe: no shared state.

#include <stdexcept>
#include <vector>

namespace polyclip {

struct gpc_vertex {
    double x = 0;
    double y = 0;
    bool operator==(const gpc_vertex&) const = default;
};

struct gpc_contour {
    std::vector<gpc_vertex> vertices;
    bool hole = false;  // an inner boundary
    bool operator==(const gpc_contour&) const = default;
};

struct gpc_polygon {
    std::vector<gpc_contour> contours;
    int num_contours() const { return static_cast<int>(contours.size()); }
    bool operator==(const gpc_polygon&) const = default;
};

enum gpc_op { GPC_DIFF, GPC_INT, GPC_XOR, GPC_UNION };

// Thrown when the clipper refuses its input (coordinates out of its range, not finite).
class PolyClipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// result = subject <op> clip, holes kept and flagged. Contours with fewer than three
// vertices add no area and are ignored.
void gpc_polygon_clip(gpc_op op, const gpc_polygon& subject, const gpc_polygon& clip,
                      gpc_polygon& result);

// Empties the polygon.
void gpc_free_polygon(gpc_polygon& polygon) noexcept;

}  // namespace polyclip
