/*
 * Builds a path segment by segment, folding redundant pieces as they arrive, and later derives its
 * device quad. AddSegment brings PDF points into page space, then drops the segment, rewrites the
 * tail of the list or appends; Transform computes device points and the box around them. The
 * editing methods keep pathSum in step with m_segments, which lets IsEqual reject differing paths
 * before it compares points. The matrix and the synthetic flag steer AddSegment, so both must be
 * set before the first segment goes in.
 */
#include "pdfmodel/objects/PDFShape.h"

#include "pdfmodel/objects/UnitConversions.h"

#include <algorithm>
#include <new>

bool ArePathSegmentsEqual(const PATH_SEGMENT& a, const PATH_SEGMENT& b)
{
    if (a.type != b.type || a.pointCount != b.pointCount) {
        return false;
    }
    // The second bound keeps reads inside the four-point array whatever pointCount says. Device
    // points take no part, so the result is the same before and after Transform.
    for (int i = 0; i < a.pointCount && i < 4; ++i) {
        if (!(a.pdfPoints[i] == b.pdfPoints[i])) {
            return false;
        }
    }
    return true;
}

PDFShape::PDFShape() : PDFObject(kPDFShape)
{
    strokeWidth = 0;
}

PDFShape::~PDFShape()
{
    // Unlinks the shape from its chain first, so that neighbours are not left pointing at a
    // destroyed object.
    SetDeleted();
    ClearSegments();
}

bool PDFShape::IsFilled() const
{
    // The range test counts any operator numbered between these two as filling, so the order of
    // the enumerators matters.
    return paintOp >= kPaintFill && paintOp <= kPaintEOFillStroke;
}

bool PDFShape::IsStroked() const
{
    if (paintOp == kPaintStroke) {
        return true;
    }
    if (paintOp == kPaintFillStroke || paintOp == kPaintEOFillStroke) {
        // A hairline stroke in the fill's own colour and opacity adds nothing to the fill.
        return !(fillColor == strokeColor && strokeWidth <= 0 && fillOpacity == strokeOpacity);
    }
    return false;
}

bool PDFShape::IsOpaque() const
{
    return IsFilled() && opaqueContext != 0 && opaque != 0;
}

bool PDFShape::IsEqual(const PDFObject* other) const
{
    if (other == nullptr || other->GetType() != kPDFShape) {
        return false;
    }
    const auto* shape = static_cast<const PDFShape*>(other);
    // The cheap fields are tested first. Matching sums do not prove matching paths, since points
    // (1,2) and (2,1) both add 3, so the loop below still has to compare the segments one by one.
    if (shape->pathHash != pathHash || shape->pathSum != pathSum || !PDFObject::IsEqual(other) ||
        shape->paintOp != paintOp || shape->m_segments.size() != m_segments.size()) {
        return false;
    }
    for (size_t i = 0; i < m_segments.size(); ++i) {
        if (!ArePathSegmentsEqual(m_segments[i], shape->m_segments[i])) {
            return false;
        }
    }
    return true;
}

std::unique_ptr<PDFObject> PDFShape::Clone() const
{
    auto copy = std::make_unique<PDFShape>();
    CopyTo(copy.get());
    copy->paintOp = paintOp;
    if (!copy->Reserve(GetSegmentCount())) {
        return nullptr;
    }
    for (const PATH_SEGMENT& seg : m_segments) {
        // The stored points are already in page space; passing false would apply the matrix a
        // second time. CopyTo has set the synthetic flag by now, so a synthetic path is copied
        // without folding.
        if (!copy->AddSegment(seg, true)) {
            return nullptr;
        }
    }
    copy->m_fillImage = m_fillImage;
    copy->fillTileWidth = fillTileWidth;
    copy->fillTileHeight = fillTileHeight;
    return copy;
}

std::unique_ptr<PDFShape> PDFShape::CreateFrom(const PDFShape& source, bool attributesOnly)
{
    auto shape = std::make_unique<PDFShape>();
    if (attributesOnly) {
        shape->fillColor = source.fillColor;
        shape->strokeColor = source.strokeColor;
        shape->SetGraphicState(source.GetGraphicState(), source.fillOpacity, source.strokeOpacity);
        shape->zOrder = source.zOrder;
    } else {
        try {
            shape->m_segments = source.m_segments;
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        // The vector copy also copied the owner pointers, which still name the source; each must
        // point to the new shape.
        for (PATH_SEGMENT& seg : shape->m_segments) {
            seg.owner = shape.get();
        }
        shape->pathSum = source.pathSum;
    }
    shape->matrix = source.matrix;
    shape->quad = source.quad;
    shape->bounds = source.bounds;
    shape->strokeWidth = source.strokeWidth;
    shape->paintOp = source.paintOp;
    shape->m_fillImage = source.m_fillImage;
    shape->fillTileWidth = source.fillTileWidth;
    shape->fillTileHeight = source.fillTileHeight;
    shape->synthetic = source.synthetic;
    return shape;
}

void PDFShape::Transform(const pdfl::ASFixedMatrix& pageMatrix, double scale)
{
    // A path without segments has nothing to draw, so the shape is marked deleted and its quad
    // stays as it was.
    if (m_segments.empty()) {
        SetDeleted();
        return;
    }
    TwipsRect box = TwipsRect::Empty();
    for (PATH_SEGMENT& seg : m_segments) {
        for (int i = 0; i < seg.pointCount && i < 4; ++i) {
            // Device points are recomputed from the page-space points, so a second call does not
            // compound the first. Segments without PDF points keep the device points they came
            // with and still widen the box.
            if (seg.hasPdfPoints) {
                const pdfl::ASFixedPoint p = pdfl::ASFixedMatrixTransform(pageMatrix, seg.pdfPoints[i]);
                seg.devicePoints[i] = FixedPointToTwips(p.h, p.v, scale);
            }
            box.Include(seg.devicePoints[i]);
        }
    }
    // When no segment holds a point, the box is still in its starting state; a zero rectangle
    // takes its place before the quad is made.
    if (box.IsEmpty()) {
        box = TwipsRect{};
    }
    quad = QuadFromRect(box);
}

bool PDFShape::Reserve(int n)
{
    if (n < 0) {
        return false;
    }
    // Rounds up to a multiple of four: n = 5 asks for 8. With capacity 8, n = 9 gives 12, but
    // doubling wins and 16 is reserved.
    const size_t wanted = (static_cast<size_t>(n) + 3) / 4 * 4;
    try {
        // Grow geometrically: paths arrive one segment at a time, and growing by the
        // four-segment step alone makes long paths quadratic.
        if (wanted > m_segments.capacity()) {
            m_segments.reserve(std::max(wanted, m_segments.capacity() * 2));
        }
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

void PDFShape::ClearSegments()
{
    m_segments.clear();
    m_segments.shrink_to_fit();
    pathSum = 0;
}

const PATH_SEGMENT* PDFShape::GetSegments(int* count) const
{
    if (count != nullptr) {
        *count = GetSegmentCount();
    }
    return m_segments.empty() ? nullptr : m_segments.data();
}

std::int32_t PDFShape::SegmentSum(const PATH_SEGMENT& seg) const
{
    // Wrapping arithmetic: the sum is a fingerprint, not a quantity.
    std::uint32_t sum = static_cast<std::uint32_t>(seg.type + 1) + static_cast<std::uint32_t>(seg.pointCount) +
                        seg.hasPdfPoints;
    // Only PDF points enter the sum. AddSegment zeroes them when they are not valid, so leftover
    // coordinates cannot change it.
    for (int i = 0; i < seg.pointCount && i < 4; ++i) {
        sum += static_cast<std::uint32_t>(seg.pdfPoints[i].h) + static_cast<std::uint32_t>(seg.pdfPoints[i].v);
    }
    return static_cast<std::int32_t>(sum);
}

void PDFShape::AppendRaw(const PATH_SEGMENT& seg)
{
    m_segments.push_back(seg);
    m_segments.back().owner = this;
    pathSum = static_cast<std::int32_t>(static_cast<std::uint32_t>(pathSum) +
                                        static_cast<std::uint32_t>(SegmentSum(seg)));
}

void PDFShape::EraseSegment(int index)
{
    if (index < 0 || index >= GetSegmentCount()) {
        return;
    }
    // Works on a copy because ReplaceAt needs the old segment intact to take its sum out. Turning
    // a line into a MoveTo keeps its end point and the indexes of later segments: move A, line B,
    // line C with index 1 erased becomes move A, move B, line C, so only the stretch from A to B
    // goes.
    PATH_SEGMENT seg = m_segments[static_cast<size_t>(index)];
    if (seg.type == kSegLineTo) {
        seg.type = kSegMoveTo;
    } else if (seg.type == kSegRect) {
        seg.type = kSegMoveTo;
        // The MoveTo keeps the rectangle's first corner; the other three stay in the array but lie
        // beyond pointCount and are ignored.
        seg.pointCount = 1;
    } else {
        return;
    }
    ReplaceAt(index, seg);
}

void PDFShape::ReplaceAt(int index, const PATH_SEGMENT& seg)
{
    PATH_SEGMENT& slot = m_segments[static_cast<size_t>(index)];
    // The old sum must be read before the slot is overwritten. With a total of 100, an old part of
    // 30 and a new one of 12, pathSum becomes 82. The index is not checked here; callers pass a
    // valid one.
    pathSum = static_cast<std::int32_t>(static_cast<std::uint32_t>(pathSum) -
                                        static_cast<std::uint32_t>(SegmentSum(slot)) +
                                        static_cast<std::uint32_t>(SegmentSum(seg)));
    slot = seg;
    slot.owner = this;
}

namespace {

// The point of a segment in the space its comparisons use: PDF points when they are
// valid, else device points, widened to 64 bits.
struct ComparePoint {
    std::int64_t x;
    std::int64_t y;
};

ComparePoint PointOf(const PATH_SEGMENT& seg, int i)
{
    if (seg.hasPdfPoints) {
        return {seg.pdfPoints[i].h, seg.pdfPoints[i].v};
    }
    return {seg.devicePoints[i].x, seg.devicePoints[i].y};
}

bool Between(std::int64_t a, std::int64_t b, std::int64_t c)
{
    // Accepts b between a and c in either direction, ends included.
    return (a <= b && b <= c) || (c <= b && b <= a);
}

}  // namespace

bool PDFShape::AddSegment(const PATH_SEGMENT& input, bool pointsArePdf)
{
    // Room for one more segment is secured before anything changes, so a failure leaves the path
    // as it was and the later append needs no allocation.
    if (!Reserve(GetSegmentCount() + 1)) {
        return false;
    }
    PATH_SEGMENT seg = input;
    seg.pointCount = std::clamp(seg.pointCount, 0, 4);
    if (seg.hasPdfPoints) {
        // Points in the shape's own coordinates are mapped once, here; changing the matrix
        // afterwards does not move segments already stored.
        if (!pointsArePdf) {
            for (int i = 0; i < seg.pointCount; ++i) {
                seg.pdfPoints[i] = pdfl::ASFixedMatrixTransform(matrix, seg.pdfPoints[i]);
            }
        }
    } else {
        for (auto& p : seg.pdfPoints) {
            p = {};
        }
    }
    seg.owner = this;

    const int n = GetSegmentCount();
    // Synthetic shapes skip all folding and keep their segments as given.
    if (synthetic == 0 && n > 0) {
        const PATH_SEGMENT& last = m_segments[static_cast<size_t>(n - 1)];
        switch (seg.type) {
        case kSegMoveTo:
            // A MoveTo straight after another draws nothing for the first, so the newer start
            // replaces it.
            if (last.type == kSegMoveTo) {
                ReplaceAt(n - 1, seg);
                return true;
            }
            break;
        case kSegLineTo: {
            // A repeated end point adds nothing and is dropped. A line onto the point of a
            // preceding MoveTo is kept, because the last segment must itself be a line.
            if (last.type == kSegLineTo && last.hasPdfPoints && seg.hasPdfPoints &&
                last.pdfPoints[0] == seg.pdfPoints[0]) {
                return true;
            }
            if (n >= 2 && last.type == kSegLineTo) {
                const PATH_SEGMENT& a = m_segments[static_cast<size_t>(n - 2)];
                if ((a.type == kSegMoveTo || a.type == kSegLineTo) && a.hasPdfPoints &&
                    last.hasPdfPoints && seg.hasPdfPoints) {
                    const auto& pa = a.pdfPoints[0];
                    const auto& pb = last.pdfPoints[0];
                    const auto& pn = seg.pdfPoints[0];
                    const bool horizontal = pa.v == pb.v && pb.v == pn.v && Between(pa.h, pb.h, pn.h);
                    const bool vertical = pa.h == pb.h && pb.h == pn.h && Between(pa.v, pb.v, pn.v);
                    // Joins lines that run on along an axis: 0 to 10 and then to 25 becomes 0 to
                    // 25. A line turning back from 10 to 5 is kept, since joining would lose the
                    // stretch from 5 to 10.
                    if (horizontal || vertical) {
                        ReplaceAt(n - 1, seg);
                        return true;
                    }
                }
            }
            break;
        }
        case kSegClosePath:
            // Nothing is open to close here, so the call succeeds without storing a segment.
            if (last.type == kSegMoveTo || last.type == kSegRect || last.type == kSegClosePath) {
                return true;
            }
            if (n >= 2 && last.type == kSegLineTo && m_segments[static_cast<size_t>(n - 2)].type == kSegMoveTo &&
                last.hasPdfPoints && m_segments[static_cast<size_t>(n - 2)].hasPdfPoints) {
                // A closed two-point path draws its line twice; start over at its origin.
                const PATH_SEGMENT moveTo = m_segments[static_cast<size_t>(n - 2)];
                // Move A, line B, close is stored as move A, line B, move A, so a following line
                // starts at A, as it would after a close.
                AppendRaw(moveTo);
                return true;
            }
            if (n >= 4) {
                const PATH_SEGMENT* s = &m_segments[static_cast<size_t>(n - 4)];
                const bool shapeMatches = s[0].type == kSegMoveTo && s[1].type == kSegLineTo &&
                                          s[2].type == kSegLineTo && s[3].type == kSegLineTo;
                // The closing segment's flag must match too; this keeps the four corners in one
                // coordinate space for the comparison.
                const bool flagsMatch = s[0].hasPdfPoints == seg.hasPdfPoints &&
                                        s[1].hasPdfPoints == seg.hasPdfPoints &&
                                        s[2].hasPdfPoints == seg.hasPdfPoints &&
                                        s[3].hasPdfPoints == seg.hasPdfPoints;
                if (shapeMatches && flagsMatch) {
                    const ComparePoint p0 = PointOf(s[0], 0), p1 = PointOf(s[1], 0);
                    const ComparePoint p2 = PointOf(s[2], 0), p3 = PointOf(s[3], 0);
                    // The first edge must be horizontal: (0,0), (10,0), (10,5), (0,5) becomes a
                    // rectangle, while (0,0), (0,5), (10,5), (10,0) stays as lines with a close.
                    if (p1.y == p0.y && p2.x == p1.x && p3.x == p0.x && p3.y == p2.y) {
                        PATH_SEGMENT rect;
                        rect.type = kSegRect;
                        rect.pointCount = 4;
                        rect.hasPdfPoints = seg.hasPdfPoints;
                        for (int i = 0; i < 4; ++i) {
                            rect.pdfPoints[i] = s[i].pdfPoints[0];
                            rect.devicePoints[i] = s[i].devicePoints[0];
                        }
                        // The corners are already copied into rect, so the four segments can go;
                        // each one's sum is taken out before it is popped.
                        for (int i = 0; i < 4; ++i) {
                            pathSum = static_cast<std::int32_t>(static_cast<std::uint32_t>(pathSum) -
                                                                static_cast<std::uint32_t>(SegmentSum(m_segments.back())));
                            m_segments.pop_back();
                        }
                        AppendRaw(rect);
                        return true;
                    }
                }
            }
            break;
        default:
            break;
        }
    }
    AppendRaw(seg);
    return true;
}
