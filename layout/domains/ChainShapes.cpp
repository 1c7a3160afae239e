/*
 * Walks a domain's objects once in index order, compares each live shape with the shape before it,
 * and links the two when their drawing settings match. The previous shape and a running point
 * count are the state carried along; a nested domain is walked by recursion with its own.
 */
#include "layout/domains/LineChaining.h"

#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFShape.h"

namespace layout {

namespace {

bool AreLikeShapes(const PDFShape& r, const PDFShape& s)
{
    if (r.IsFilled() || r.paintOp != s.paintOp || r.strokeWidth != s.strokeWidth || r.fillColor != s.fillColor ||
        r.strokeColor != s.strokeColor || r.GetFillOpacity() != s.GetFillOpacity() ||
        r.GetStrokeOpacity() != s.GetStrokeOpacity() || r.GetClipContainer() != nullptr ||
        s.GetClipContainer() != nullptr) {
        return false;
    }
    const PDFGraphicState* a = r.GetGraphicState();
    const PDFGraphicState* b = s.GetGraphicState();
    // Graphic states are compared by value, so two separate but equal ones match; one present and
    // one null do not.
    return (a == nullptr && b == nullptr) || (a != nullptr && b != nullptr && *a == *b);
}

}  // namespace

// Consecutive unfilled shapes drawn alike become one chain, so that the writers emit them
// as one drawing (a hatched area stroked line by line, say), up to a point budget.
void ChainShapes(PDFObjectDomain& domain)
{
    PDFShape* previous = nullptr;
    int points = 0;
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (!IsLive(o)) {
            // A skipped object leaves previous as it is, so a chain can run across it.
            continue;
        }
        if (o->GetType() != kPDFShape) {
            if (o->GetType() == kPDFObjectDomain) {
                ChainShapes(*static_cast<PDFObjectDomain*>(o));
            }
            previous = nullptr;
            continue;
        }
        if (!domain.IsShapeJoining()) {
            continue;
        }
        auto* s = static_cast<PDFShape*>(o);
        const int count = s->GetPointCount();
        if (previous != nullptr && previous->next == nullptr && s->prev == nullptr && AreLikeShapes(*previous, *s) &&
            points + count <= kMaxShapeChainPoints) {
            previous->LinkNext(s);
            points += count;
        } else if (s->prev == nullptr) {
            // This shape starts a new count: three alike two-point lines bring points to 2, 4,
            // then 6.
            points = count;
        }
        previous = s;
    }
}

}  // namespace layout
