// Simplifying a clip container before clipping is applied: at most one clip polygon,
// no clips that restrict nothing, and clips that leave nothing visible detected.

#include "pdfmodel/objects/PDFClipContainer.h"

#include "pdfmodel/objects/PDFDocumentContext.h"
#include "pdfmodel/objects/PDFShape.h"

#include <algorithm>

namespace {

// Filters members for the shape steps below. A null, deleted or non-shape member gives nullptr, so
// a shape marked deleted drops out of later tests even before RemoveDeleted runs.
PDFShape* AsShape(const std::unique_ptr<PDFObject>& member)
{
    if (!member || member->IsDeleted() || member->GetType() != kPDFShape) {
        return nullptr;
    }
    return static_cast<PDFShape*>(member.get());
}

// An even-odd fill of the same rectangle twice: everything inside is painted an even
// number of times, so nothing is visible.
bool IsSelfCancellingRect(const PDFShape& shape, bool useDevicePoints)
{
    const auto& segs = shape.Segments();
    if (shape.paintOp != kPaintEOFill || segs.size() != 2 || segs[0].type != kSegRect ||
        segs[1].type != kSegRect) {
        return false;
    }
    // Corners are compared index by index, so the two rectangles match only when both list their
    // corners from the same start and in the same direction.
    for (int i = 0; i < 4; ++i) {
        if (useDevicePoints ? !(segs[0].devicePoints[i] == segs[1].devicePoints[i])
                            : !(segs[0].pdfPoints[i] == segs[1].pdfPoints[i])) {
            return false;
        }
    }
    return true;
}

// The test depends on the member's type: a domain is inside when the corners of its refreshed
// bounds are, a shape tests its own path. Any other type counts as outside, which keeps the
// rectangle being tested.
bool IsInside(PDFObject& member, const Quad& quad, bool useDevicePoints)
{
    if (member.GetType() == kPDFObjectDomain) {
        member.UpdateBounds();
        const TwipsRect& b = member.bounds;
        for (const TwipsPoint& corner : QuadFromRect(b)) {
            if (!IsPointInQuad(quad, corner, 2)) {
                return false;
            }
        }
        return true;
    }
    if (member.GetType() == kPDFShape) {
        return static_cast<PDFShape&>(member).IsPathInsideQuad(quad, useDevicePoints);
    }
    return false;
}

}  // namespace

// Works in stages that mark members deleted and then call RemoveDeleted, so each stage starts from
// live members. If a polygon cannot be built or intersected, the members stay as they are at that
// point, and more than one clip can remain.
void PDFClipContainer::Simplify(const TwipsRect& pageRect, bool useDevicePoints)
{
    ConversionStatistics* statistics = m_owner != nullptr ? &m_owner->GetStatistics() : nullptr;
    RemoveDeleted();

    if (m_members.size() == 1) {
        PDFShape* shape = AsShape(m_members[0]);
        if (shape != nullptr && IsSelfCancellingRect(*shape, useDevicePoints)) {
            RemoveMemberAt(0);
            m_emptyArea = 1;
            ConversionStatistics::Count(statistics, kStatEmptyClipArea);
            return;
        }
    }

    // A rectangle that wholly holds another clip restricts nothing the inner one does not.
    if (m_members.size() > 1) {
        for (size_t i = 0; i < m_members.size(); ++i) {
            PDFShape* rect = AsShape(m_members[i]);
            Quad quad;
            if (rect == nullptr || !rect->GetRectangle(&quad, useDevicePoints)) {
                continue;
            }
            for (size_t j = 0; j < m_members.size(); ++j) {
                // Skipping deleted members keeps one of two equal rectangles: the first is deleted
                // for holding the second, and when the second is tested the first no longer
                // counts, so the second survives.
                if (j != i && m_members[j] && !m_members[j]->IsDeleted() &&
                    IsInside(*m_members[j], quad, useDevicePoints)) {
                    // Only marked here, because removing the member now would shift the positions
                    // that i and j refer to.
                    rect->SetDeleted();
                    break;
                }
            }
        }
        RemoveDeleted();
    }

    // A rectangle that covers the page restricts nothing.
    for (const auto& member : m_members) {
        PDFShape* rect = AsShape(member);
        Quad quad;
        if (rect == nullptr || !rect->GetRectangle(&quad, useDevicePoints)) {
            continue;
        }
        // A tilted quad is left alone, since its bounding box can cover the page while the quad
        // itself does not.
        if (quad[0].x != quad[1].x && quad[0].y != quad[1].y) {
            continue;  // not axis-parallel
        }
        const TwipsRect box = GetQuadRect(quad);
        if (box.left <= pageRect.left && box.top <= pageRect.bottom && box.right >= pageRect.right &&
            box.bottom >= pageRect.top) {
            rect->SetDeleted();
        }
    }
    RemoveDeleted();

    // Intersect the shape members pairwise into the first one.
    if (m_members.size() < 2 || AsShape(m_members[0]) == nullptr) {
        return;
    }
    polyclip::gpc_polygon p;
    if (!AsShape(m_members[0])->GetPolygon(&p, useDevicePoints, false)) {
        ConversionStatistics::Count(statistics, kStatClipPolygonFailed);
        return;
    }
    for (;;) {
        // Both shapes are searched afresh in each round because RemoveDeleted can move members. A
        // completed round deletes one of the two, so the loop ends with a single shape or at a
        // break.
        auto firstShape = std::find_if(m_members.begin(), m_members.end(),
                                       [](const auto& m) { return AsShape(m) != nullptr; });
        if (firstShape == m_members.end()) {
            break;
        }
        auto secondShape = std::find_if(firstShape + 1, m_members.end(),
                                        [](const auto& m) { return AsShape(m) != nullptr; });
        if (secondShape == m_members.end()) {
            break;
        }
        PDFShape* a = AsShape(*firstShape);
        PDFShape* b = AsShape(*secondShape);
        polyclip::gpc_polygon q;
        if (!b->GetPolygon(&q, useDevicePoints, false)) {
            ConversionStatistics::Count(statistics, kStatClipPolygonFailed);
            break;
        }
        polyclip::gpc_polygon r;
        try {
            polyclip::gpc_polygon_clip(polyclip::GPC_INT, p, q, r);
        } catch (const polyclip::PolyClipError&) {
            ConversionStatistics::Count(statistics, kStatClipPolygonFailed);
            break;
        }
        // p is the polygon of the first shape. If the intersection equals p, b restricts nothing
        // further; if it equals q, a is the redundant one and q becomes the running polygon.
        if (ArePolygonsEqual(r, p)) {
            b->SetDeleted();
        } else if (ArePolygonsEqual(r, q)) {
            a->SetDeleted();
            p = std::move(q);
        } else {
            if (r.contours.empty()) {
                m_emptyArea = 1;
                ConversionStatistics::Count(statistics, kStatEmptyClipArea);
                DeleteAll();
                break;
            }
            // Neither polygon holds the other, so a takes over the intersection. p has to follow
            // it, or the next round would intersect with the old outline.
            a->SetFromPolygon(r, useDevicePoints);
            p = std::move(r);
            b->SetDeleted();
        }
        RemoveDeleted();
    }
    polyclip::gpc_free_polygon(p);
}
