// Reading a shape's path: counts, rectangles, bounds, containment and page fit.

#include "pdfmodel/objects/PDFShape.h"

#include "pdfmodel/objects/ShapeGeometry.h"

#include <algorithm>

namespace {

// The integer counterpart of a point lookup in either space. For PDF space the TwipsPoint holds
// raw 16.16 values, not twips, so results built from it are in those units too.
TwipsPoint PointIn(const PATH_SEGMENT& seg, int i, bool useDevicePoints)
{
    if (useDevicePoints) {
        return seg.devicePoints[i];
    }
    return {seg.pdfPoints[i].h, seg.pdfPoints[i].v};
}

// The true box of a CurveTo segment in the chosen space.
TwipsRect CurveBox(const PATH_SEGMENT& seg, bool useDevicePoints)
{
    // The bounds are computed in doubles from all four points, the first being the current point
    // where the curve starts.
    MatrixPoint p[4];
    for (int k = 0; k < 4; ++k) {
        const TwipsPoint t = PointIn(seg, k, useDevicePoints);
        p[k] = {static_cast<double>(t.x), static_cast<double>(t.y)};
    }
    return GetBezierBounds(p);
}

// A Rect is a complete subpath by itself, so it starts one just as a MoveTo does.
bool StartsSubpath(const PATH_SEGMENT& seg)
{
    return seg.type == kSegMoveTo || seg.type == kSegRect;
}

// Device box of segments [first, last); a side of zero length counts as one twip.
TwipsRect SubpathBox(const std::vector<PATH_SEGMENT>& segs, size_t first, size_t last,
                     bool widenFlatSides = true)
{
    TwipsRect box = TwipsRect::Empty();
    for (size_t i = first; i < last; ++i) {
        // The clamp keeps the loop inside the four-element point array whatever pointCount says.
        // Curves contribute their control points, so the box can be larger than the curve itself.
        const int count = segs[i].type == kSegClosePath ? 0 : std::clamp(segs[i].pointCount, 0, 4);
        for (int k = 0; k < count; ++k) {
            box.Include(segs[i].devicePoints[k]);
        }
    }
    // BoxesOverlap compares with strict signs, so a flat box could miss an overlap. A horizontal
    // line at y = 100 gets top 100 and bottom 101.
    if (widenFlatSides && !box.IsEmpty()) {
        if (box.right == box.left) ++box.right;
        if (box.bottom == box.top) ++box.bottom;
    }
    return box;
}

bool BoxesOverlap(const TwipsRect& a, const TwipsRect& b)
{
    if (a.IsEmpty() || b.IsEmpty()) {
        return false;
    }
    // Boxes that only touch do not overlap: one ending at x = 10 and one starting there pass as
    // separate. Equal boxes count as overlapping whatever their size.
    return a == b || (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom);
}

// [start, end) index ranges of the subpaths: each begins at a MoveTo or Rect (segments
// before the first one form a subpath of their own).
std::vector<std::pair<size_t, size_t>> SubpathRanges(const std::vector<PATH_SEGMENT>& segs)
{
    // The ranges cover all segments in order without gaps. MoveTo, LineTo, LineTo, Rect, MoveTo,
    // LineTo gives [0, 3), [3, 4) and [4, 6); an empty path gives none.
    std::vector<std::pair<size_t, size_t>> ranges;
    size_t start = 0;
    // The extra step at i == size() closes the last range.
    for (size_t i = 1; i <= segs.size(); ++i) {
        if (i == segs.size() || StartsSubpath(segs[i])) {
            if (i > start) {
                ranges.emplace_back(start, i);
            }
            start = i;
        }
    }
    return ranges;
}

}  // namespace

// Counts MoveTo and Rect segments only. Segments before the first of these are not counted here,
// though SubpathRanges gives them a range.
int PDFShape::GetSubpathCount() const
{
    return static_cast<int>(std::count_if(m_segments.begin(), m_segments.end(), StartsSubpath));
}

// Counts points as a written-out path would need them, which differs from the sum of pointCount. A
// curve adds 3 because its start belongs to the segment before it, and a Rect adds 5 for its
// corners and the return to the first. MoveTo, CurveTo, ClosePath gives 1 + 3 + 1 = 5.
int PDFShape::GetPointCount() const
{
    int count = 0;
    for (const PATH_SEGMENT& seg : m_segments) {
        switch (seg.type) {
        case kSegMoveTo:
        case kSegLineTo:
        case kSegClosePath: count += 1; break;
        case kSegCurveTo: count += 3; break;
        case kSegRect: count += 5; break;
        default: break;
        }
    }
    return count;
}

// True when nothing would be drawn: only moves and closes, or no segments at all.
bool PDFShape::IsEmptyPath() const
{
    return std::all_of(m_segments.begin(), m_segments.end(), [](const PATH_SEGMENT& s) {
        return s.type == kSegMoveTo || s.type == kSegClosePath;
    });
}

bool PDFShape::HasNoCurves() const
{
    return std::none_of(m_segments.begin(), m_segments.end(),
                        [](const PATH_SEGMENT& s) { return s.type == kSegCurveTo; });
}

// Recognises a single Rect segment, or four corners joined by lines with or without a ClosePath.
// The quad receives the corners in path order, not sorted, and stays untouched when the result is
// false.
bool PDFShape::GetRectangle(Quad* quad, bool useDevicePoints) const
{
    const size_t n = m_segments.size();
    // A Rect is accepted without checking its corners. This is also the only form that can succeed
    // with a null quad.
    if (n == 1 && m_segments[0].type == kSegRect) {
        if (quad != nullptr) {
            for (int i = 0; i < 4; ++i) {
                (*quad)[i] = PointIn(m_segments[0], i, useDevicePoints);
            }
        }
        return true;
    }
    if (quad == nullptr || (n != 4 && n != 5)) {
        return false;
    }
    const auto& s = m_segments;
    if (s[0].type != kSegMoveTo || s[1].type != kSegLineTo || s[2].type != kSegLineTo ||
        s[3].type != kSegLineTo || (n == 5 && s[4].type != kSegClosePath)) {
        return false;
    }
    const TwipsPoint p0 = PointIn(s[0], 0, useDevicePoints), p1 = PointIn(s[1], 0, useDevicePoints);
    const TwipsPoint p2 = PointIn(s[2], 0, useDevicePoints), p3 = PointIn(s[3], 0, useDevicePoints);
    // Sides must alternate between horizontal and vertical, compared exactly. (0,0), (10,0),
    // (10,5), (0,5) passes as horizontalFirst; the same corners walked the other way round pass as
    // verticalFirst. A rotated rectangle fails both.
    const bool horizontalFirst = p0.y == p1.y && p1.x == p2.x && p2.y == p3.y && p3.x == p0.x;
    const bool verticalFirst = p0.x == p1.x && p1.y == p2.y && p2.x == p3.x && p3.y == p0.y;
    if (!horizontalFirst && !verticalFirst) {
        return false;
    }
    *quad = {p0, p1, p2, p3};
    return true;
}

// Looks only at paint and segment types, so any filled four-cornered path of lines passes,
// whatever its angles, while a Rect segment does not. GetRectangle is the one that compares
// coordinates.
bool PDFShape::IsFilledBox() const
{
    if (!IsFilled() || IsStroked()) {
        return false;
    }
    const size_t n = m_segments.size();
    if (n != 4 && n != 5) {
        return false;
    }
    const auto& s = m_segments;
    return s[0].type == kSegMoveTo && s[1].type == kSegLineTo && s[2].type == kSegLineTo &&
           s[3].type == kSegLineTo && (n == 4 || s[4].type == kSegClosePath);
}

// Works on device points. Rectangles may share an edge but not overlap, and a path with no
// segments is not a set.
bool PDFShape::IsDisjointRectSet() const
{
    if (!IsFilled() || IsStroked() || m_segments.empty()) {
        return false;
    }
    std::vector<TwipsRect> boxes;
    for (size_t i = 0; i < m_segments.size(); ++i) {
        if (m_segments[i].type != kSegRect) {
            return false;
        }
        boxes.push_back(SubpathBox(m_segments, i, i + 1));
    }
    // Every pair is compared, so the time grows with the square of the number of rectangles.
    for (size_t i = 0; i < boxes.size(); ++i) {
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            if (BoxesOverlap(boxes[i], boxes[j])) {
                return false;
            }
        }
    }
    return true;
}

bool PDFShape::HasOverlappingSubpaths() const
{
    // With an even-odd fill two subpaths are enough for true; their positions are not looked at.
    if (paintOp == kPaintEOFill || paintOp == kPaintEOFillStroke) {
        return GetSubpathCount() >= 2;
    }
    if (!IsFilled()) {
        return false;
    }
    const auto ranges = SubpathRanges(m_segments);
    // Compares the boxes of subpaths that follow one another in the path, not every pair. A hit
    // means that the boxes overlap, not necessarily the outlines.
    for (size_t i = 1; i < ranges.size(); ++i) {
        const TwipsRect before = SubpathBox(m_segments, ranges[i - 1].first, ranges[i - 1].second);
        const TwipsRect box = SubpathBox(m_segments, ranges[i].first, ranges[i].second);
        if (BoxesOverlap(before, box)) {
            return true;
        }
    }
    return false;
}

bool PDFShape::GetBounds(TwipsRect* out, bool useDevicePoints) const
{
    return GetSegmentRangeBounds(0, GetSegmentCount(), out, useDevicePoints);
}

// Covers segments [first, last). A bad or empty range sets out to the empty box and returns false,
// which is also how GetBounds reports a path without segments.
bool PDFShape::GetSegmentRangeBounds(int first, int last, TwipsRect* out, bool useDevicePoints) const
{
    TwipsRect box = TwipsRect::Empty();
    if (first < 0 || last > GetSegmentCount() || first >= last) {
        *out = box;
        return false;
    }
    for (int i = first; i < last; ++i) {
        const PATH_SEGMENT& seg = m_segments[static_cast<size_t>(i)];
        switch (seg.type) {
        case kSegMoveTo:
        case kSegLineTo: box.Include(PointIn(seg, 0, useDevicePoints)); break;
        case kSegRect:
            for (int k = 0; k < 4; ++k) {
                box.Include(PointIn(seg, k, useDevicePoints));
            }
            break;
        case kSegCurveTo: {
            // Uses the extent of the curve itself, so control points that lie outside it do not
            // enlarge the result as they do in SubpathBox.
            const TwipsRect curve = CurveBox(seg, useDevicePoints);
            box.Include(curve.left, curve.top);
            box.Include(curve.right, curve.bottom);
            break;
        }
        // A ClosePath has no points of its own, so a range of nothing else returns true with the
        // box still empty.
        default: break;
        }
    }
    *out = box;
    return true;
}

// Tests points with no tolerance and ignores the stroke width. For a convex quad the ends of a
// line are enough, because the line between two inside points stays inside.
bool PDFShape::IsPathInsideQuad(const Quad& quad, bool useDevicePoints) const
{
    // Without this a path that draws nothing would pass, as none of its points could fail.
    if (IsEmptyPath()) {
        return false;
    }
    const auto inside = [&](TwipsPoint p) { return IsPointInQuad(quad, p, 0); };
    for (const PATH_SEGMENT& seg : m_segments) {
        switch (seg.type) {
        case kSegMoveTo:
        case kSegLineTo:
            if (!inside(PointIn(seg, 0, useDevicePoints))) return false;
            break;
        case kSegRect:
            for (int k = 0; k < 4; ++k) {
                if (!inside(PointIn(seg, k, useDevicePoints))) return false;
            }
            break;
        case kSegCurveTo: {
            // All corners of the curve's box must be inside. This never accepts a curve that
            // leaves a convex quad, but it can turn down one that fits a slanted quad when a
            // corner of its box sticks out.
            for (const TwipsPoint& corner : QuadFromRect(CurveBox(seg, useDevicePoints))) {
                if (!inside(corner)) return false;
            }
            break;
        }
        default: break;
        }
    }
    return true;
}

// The return value says whether the test applies; the answer is in found. Each subpath is tested
// on its own, so crossings between two subpaths are not reported.
bool PDFShape::HasSelfIntersection(bool* found, bool useDevicePoints) const
{
    for (const PATH_SEGMENT& seg : m_segments) {
        if (seg.type != kSegMoveTo && seg.type != kSegLineTo && seg.type != kSegClosePath) {
            return false;
        }
    }
    *found = false;
    for (const auto& [first, last] : SubpathRanges(m_segments)) {
        std::vector<MatrixPoint> pts;
        for (size_t i = first; i < last; ++i) {
            // The polygon is treated as closed anyway, with or without a ClosePath.
            if (m_segments[i].type == kSegClosePath) {
                continue;
            }
            const TwipsPoint t = PointIn(m_segments[i], 0, useDevicePoints);
            pts.push_back({static_cast<double>(t.x), static_cast<double>(t.y)});
        }
        // Repeated closing points do not make an edge of their own.
        while (pts.size() > 1 && pts.back().x == pts.front().x && pts.back().y == pts.front().y) {
            pts.pop_back();
        }
        const size_t n = pts.size();
        // A triangle has no two edges that are not neighbours.
        if (n < 4) {
            continue;
        }
        // Edges of the closed polygon; edge i runs from pts[i] to pts[i + 1 mod n].
        for (size_t i = 0; i < n; ++i) {
            // Starting at i + 2 skips the next edge, which shares a vertex with edge i. For (0,0),
            // (10,10), (10,0), (0,10) edges 0 and 2 are compared and cross at (5,5).
            for (size_t j = i + 2; j < n; ++j) {
                if (i == 0 && j == n - 1) {
                    continue;  // adjacent through the closing vertex
                }
                MatrixPoint at;
                // Only a result of kSegmentsCross counts; the crossing point itself is not used.
                if (IntersectSegments(pts[i], pts[(i + 1) % n], pts[j], pts[(j + 1) % n], &at) ==
                    kSegmentsCross) {
                    *found = true;
                    return true;
                }
            }
        }
    }
    return true;
}

// Prints device points only, even for a segment that has PDF points.
void PDFShape::Dump(std::FILE* out, const char* prefix) const
{
    if (out == nullptr) {
        return;
    }
    std::fprintf(out, "%s.Shape(%d).PaintOp = %d\n", prefix != nullptr ? prefix : "", zOrder, paintOp);
    for (const PATH_SEGMENT& seg : m_segments) {
        const char* name = "";
        switch (seg.type) {
        case kSegMoveTo: name = "::MoveTo "; break;
        case kSegLineTo: name = "::LineTo "; break;
        case kSegCurveTo: name = "::CurveTo "; break;
        case kSegRect: name = "::Rect "; break;
        case kSegClosePath: name = "::ClosePath "; break;
        default: break;
        }
        std::fputs(name, out);
        // The second limit keeps the loop inside the point array whatever pointCount holds.
        for (int k = 0; k < seg.pointCount && k < 4; ++k) {
            std::fprintf(out, "[%d, %d] ", seg.devicePoints[k].x, seg.devicePoints[k].y);
        }
        std::fputc('\n', out);
    }
}

// The box holds the bare path points in twips, without the stroke width. Curve control points are
// part of it, so a curve near the edge is more likely to be kept than dropped.
int PDFShape::DropSubpathsOutside(std::int32_t pageWidth, std::int32_t pageHeight)
{
    if (!IsStroked() || IsFilled()) {
        return GetSegmentCount();
    }
    std::vector<PATH_SEGMENT> kept;
    for (const auto& [first, last] : SubpathRanges(m_segments)) {
        // Flat sides stay flat here. A line along y = 0 has bottom 0 and counts as outside;
        // widening would make it 1 and keep the line.
        const TwipsRect box = SubpathBox(m_segments, first, last, false);
        // A box is outside when it ends at or before 0, or starts at or beyond the page size. On a
        // page 12000 wide, left = 12000 is outside and 11999 is not. A subpath without points has
        // an empty box and is kept.
        const bool outside = !box.IsEmpty() && (box.right < 1 || box.bottom < 1 ||
                                                box.left >= pageWidth || box.top >= pageHeight);
        if (!outside) {
            kept.insert(kept.end(), m_segments.begin() + static_cast<long>(first),
                        m_segments.begin() + static_cast<long>(last));
        }
    }
    // The kept segments are a subset in the original order, so equal sizes mean that nothing was
    // dropped and the path is left alone.
    if (kept.size() != m_segments.size()) {
        // kept holds copies, so the path can be cleared before they are put back. AppendRaw
        // restores them without running the simplification again.
        ClearSegments();
        for (const PATH_SEGMENT& seg : kept) {
            AppendRaw(seg);
        }
        // Marks the shape deleted only when this call dropped its last subpath; a path that was
        // empty before does not get here.
        if (m_segments.empty()) {
            SetDeleted();
        }
    }
    return GetSegmentCount();
}

// Trims the path first, so that what follows sees only the subpaths that reach the page. False
// means the shape is deleted and leaves nothing to test.
bool PDFShape::PrepareOffPageTest(std::int32_t pageWidth, std::int32_t pageHeight)
{
    DropSubpathsOutside(pageWidth, pageHeight);
    return !IsDeleted();
}
