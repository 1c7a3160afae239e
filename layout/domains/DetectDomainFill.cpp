// The background colour of a table cell or row, recognised from the filled rectangles
// painted under it: the lowest box, grown by boxes of its colour stacked under it, lying
// inside it or continuing it in three pieces, becomes the cell's fill when it covers the
// cell, and stops being drawn as a shape.

#include "layout/domains/FlowingLines.h"

#include "layout/domains/BoxOverlap.h"
#include "layout/domains/PDFObjectDomain.h"
#include "layout/tables/HVLine.h"
#include "layout/tables/RulingPasses.h"

#include <algorithm>
#include <cstdlib>

namespace layout {
namespace {

// Pieces within this distance (twips) touch.
constexpr std::int32_t kTouch = 1;
// Pieces of one row may differ this much in height (twips).
constexpr std::int32_t kPieceHeightSlack = 5;
// A fill covers its cell when it reaches within these distances (twips) of its edges.
constexpr std::int32_t kCellSideSlack = 3;
constexpr std::int32_t kCellBottomSlack = 5;

void Absorb(HVLine& into, HVLine& from)
{
    into.sources.insert(into.sources.end(), from.sources.begin(), from.sources.end());
    from.sources.clear();
    from.deleted = 1;
}

TwipsRect RectOf(const HVLine& l) { return {l.left, l.top, l.Right(), l.Bottom()}; }

void Stack(HVLineList& lines, std::int32_t c)
{
    HVLine& r = lines[0];
    for (std::size_t i = 1; i < lines.size(); ++i) {
        HVLine& s = lines[i];
        if (s.color != c) {
            continue;
        }
        if (s.left != r.left || s.width != r.width || std::abs(s.top - r.Bottom()) > kTouch) {
            break;
        }
        r.height = s.Bottom() - r.top;
        Absorb(r, s);
    }
    SweepHVLines(lines);
}

void AbsorbInside(HVLineList& lines, std::int32_t c)
{
    HVLine& r = lines[0];
    for (std::size_t i = 1; i < lines.size(); ++i) {
        HVLine& s = lines[i];
        const bool inside = s.left >= r.left && s.top >= r.top && s.Right() <= r.Right() && s.Bottom() <= r.Bottom();
        if (s.color != c || !inside) {
            break;
        }
        Absorb(r, s);
    }
    SweepHVLines(lines);
}

bool JoinThreeSideBySide(HVLineList& lines, std::int32_t c)
{
    std::array<HVLine*, 3> p{&lines[0], &lines[1], &lines[2]};
    std::sort(p.begin(), p.end(), [](const HVLine* a, const HVLine* b) {
        return a->left != b->left ? a->left < b->left : a->top < b->top;
    });
    const HVLine& x = *p[0];
    const HVLine& y = *p[1];
    const HVLine& z = *p[2];
    const bool fits = x.left < y.left && y.left < z.left && z.top == x.top && std::abs(x.top - y.top) <= kTouch &&
                      z.height == x.height && x.color == c && y.color == c && z.color == c &&
                      std::abs(y.left - x.Right()) <= kTouch && std::abs(z.left - y.Right()) <= kTouch &&
                      std::abs(x.height - y.height) <= kPieceHeightSlack;
    if (!fits) {
        return false;
    }
    const std::int32_t left = x.left, right = z.Right();
    const std::int32_t top = std::min(x.top, y.top), bottom = std::max(x.Bottom(), y.Bottom());
    HVLine& r = lines[0];
    r.left = left;
    r.width = right - left;
    r.top = top;
    r.height = bottom - top;
    Absorb(r, lines[1]);
    Absorb(r, lines[2]);
    SweepHVLines(lines);
    return true;
}

// Two pieces of a row with a split middle column:  V | U | W  with L under U.
void JoinSplitMiddle(HVLineList& lines, std::int32_t c)
{
    const bool qUpper = lines[2].top <= lines[3].top;
    HVLine& u = qUpper ? lines[2] : lines[3];
    HVLine& l = qUpper ? lines[3] : lines[2];
    const bool rLeft = lines[0].left <= lines[1].left;
    const HVLine& v = rLeft ? lines[0] : lines[1];
    const HVLine& w = rLeft ? lines[1] : lines[0];
    const bool fits = u.top == v.top && v.top == w.top && std::abs(u.left - v.Right()) <= kTouch &&
                      std::abs(w.left - u.Right()) <= kTouch && std::abs(l.top - u.Bottom()) <= kTouch &&
                      w.color == c && u.color == c && l.color == c && v.height == w.height && u.left == l.left &&
                      u.width == l.width;
    if (!fits) {
        return;
    }
    const std::int32_t left = v.left, right = w.Right();
    HVLine& r = lines[0];
    r.left = left;
    r.width = right - left;
    Absorb(r, lines[1]);
    Absorb(r, u);
    Absorb(r, l);
    SweepHVLines(lines);
}

}  // namespace

void DetectDomainFill(PDFObjectDomain& domain, const TwipsRect& cell)
{
    if (domain.GetFillColor() != kColorNone) {
        return;
    }
    domain.SortByIndex();
    HVLineOptions options;
    options.ownShapesOnly = true;
    HVLineList lines = CollectHVLines(domain, options);
    if (lines.empty()) {
        return;
    }
    const std::int32_t c = lines[0].color;
    Stack(lines, c);
    AbsorbInside(lines, c);
    if (lines.size() >= 3 && !JoinThreeSideBySide(lines, c) && lines.size() >= 4) {
        JoinSplitMiddle(lines, c);
    }
    const HVLine& r = lines[0];
    const TwipsRect box = RectOf(r);
    if (BoxesOverlap(box, cell) && box.left - cell.left <= kCellSideSlack && box.top - cell.top <= kCellSideSlack &&
        cell.right - box.right <= kCellSideSlack && cell.bottom - box.bottom <= kCellBottomSlack) {
        EraseHVLineSources(r);
        RemoveEmptyShapes(domain);
        domain.Compact();
        domain.SetFillColor(c);
    }
}

}  // namespace layout
