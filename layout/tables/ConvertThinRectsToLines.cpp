/*
 * Prepares shapes for ruling detection: filled rectangles that are thin on exactly one side become
 * stroked lines, and shapes with an empty path are deleted. The conversion handles the given
 * domain's own objects, while the removal also descends into nested domains. A separate test tells
 * whether the first image of a framed domain fills a given frame.
 */
#include "layout/tables/RulingPasses.h"

#include "layout/domains/PDFObjectDomain.h"
#include "layout/tables/HVLine.h"
#include "pdfmodel/objects/PDFShape.h"
#include "pdfmodel/objects/UnitConversions.h"

#include <algorithm>

namespace layout {

namespace {

// Miter limit of a line made from a rectangle, as a stroked path sets it by default.
constexpr pdfl::ASFixed kLineMiterLimit = 8 * pdfl::kASFixedOne;

// Leaves the shape untouched unless it is a plain fill of one rectangle with a graphic state of
// its own.
void ConvertShape(PDFShape& shape)
{
    if (shape.GetFillImage() != nullptr || (shape.paintOp != kPaintFill && shape.paintOp != kPaintEOFill) ||
        shape.GetSegmentCount() != 1 || shape.GraphicState().IsDefault()) {
        return;
    }
    // A copy, so the corners do not depend on the segment list that is cleared further down.
    const PATH_SEGMENT seg = shape.Segments()[0];
    if (seg.type != kSegRect) {
        return;
    }
    const TwipsPoint* p = seg.devicePoints;
    const std::int32_t sideA = GetDistance(p[0].x, p[0].y, p[3].x, p[3].y);  // corner 0 to 3
    const std::int32_t sideB = GetDistance(p[0].x, p[0].y, p[1].x, p[1].y);  // corner 0 to 1
    const bool longA = sideA > kMaxRulingThickness;
    const bool longB = sideB > kMaxRulingThickness;
    // Two long sides make a real box and two short ones a dot; neither has one direction for a
    // line to follow.
    if (longA == longB) {
        return;
    }
    const std::int32_t shortSide = longA ? sideB : sideA;
    // The line joins the middles of the two short sides.
    TwipsPoint from;
    // Corners (100,200), (110,200), (110,900), (100,900) have sides 700 and 10. With the thickness
    // limit between these, the line runs from (105,200) to (105,900) and is 10 twips wide.
    TwipsPoint to;
    if (longA) {  // corner 0 to 3 is long: short sides are 0-1 and 3-2
        from = {(p[0].x + p[1].x) / 2, (p[0].y + p[1].y) / 2};
        to = {(p[3].x + p[2].x) / 2, (p[3].y + p[2].y) / 2};
    } else {
        from = {(p[0].x + p[3].x) / 2, (p[0].y + p[3].y) / 2};
        to = {(p[1].x + p[2].x) / 2, (p[1].y + p[2].y) / 2};
    }
    // Saved first, because the fill colour is cleared once the stroke has taken it over.
    const std::int32_t color = shape.fillColor;
    shape.paintOp = kPaintStroke;
    shape.strokeColor = color;
    shape.strokeWidth = shortSide * units::kEmuPerTwip;
    shape.fillColor = kColorNone;
    PDFGraphicState& gs = shape.EditGraphicState();
    gs.dashCount = 0;
    gs.dashPhase = 0;
    gs.fillRGB = kColorNone;
    gs.strokeRGB = color;
    gs.miterLimit = kLineMiterLimit;
    gs.lineCap = 0;
    gs.lineJoin = 0;
    shape.synthetic = 1;
    shape.ClearSegments();
    PATH_SEGMENT move;
    move.type = kSegMoveTo;
    move.pointCount = 1;
    move.devicePoints[0] = from;
    PATH_SEGMENT line = move;
    line.type = kSegLineTo;
    line.devicePoints[0] = to;
    (void)shape.AddSegment(move, true);
    (void)shape.AddSegment(line, true);
}

}  // namespace

void ConvertThinRectsToLines(PDFObjectDomain& domain)
{
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (IsLive(o) && o->GetType() == kPDFShape) {
            ConvertShape(*static_cast<PDFShape*>(o));
        }
    }
}

// Returns the number of shapes deleted, those in nested domains included.
int RemoveEmptyShapes(PDFObjectDomain& domain)
{
    int removed = 0;
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (!IsLive(o)) {
            continue;
        }
        if (IsDomainKind(o)) {
            removed += RemoveEmptyShapes(*static_cast<PDFObjectDomain*>(o));
        } else if (o->GetType() == kPDFShape && static_cast<PDFShape*>(o)->IsEmptyPath()) {
            o->SetDeleted();
            ++removed;
        }
    }
    return removed;
}

// Sorts the domain as a side effect, so that object 0 is the first by index. Each image edge must
// lie on the outer edge or at most w + 3 inside it: with w = 20, an outer left of 1000 accepts
// 1000 to 1023.
bool IsFramedImage(PDFObjectDomain& domain, const TwipsRect& outer, std::int32_t w)
{
    if (!domain.IsFramed()) {
        return false;
    }
    domain.SortByIndex();
    PDFObject* first = domain.GetObject(0);
    if (first == nullptr || first->GetType() != kPDFImage) {
        return false;
    }
    first->UpdateBounds();
    const TwipsRect& b = first->bounds;
    return outer.left <= b.left && b.left <= outer.left + w + 3 && outer.top <= b.top &&
           b.top <= outer.top + w + 3 && outer.right - w - 3 <= b.right && b.right <= outer.right &&
           outer.bottom - w - 3 <= b.bottom && b.bottom <= outer.bottom;
}

}  // namespace layout
