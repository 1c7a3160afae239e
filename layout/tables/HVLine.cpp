/*
 * Turns the straight strokes and filled rectangles of a domain's shapes into a list of
 * axis-parallel bars and boxes, then joins pieces that together paint one ruling or area. The
 * merges run during collection compare neighbours, so list order matters to them. A merge hands
 * the sources of the absorbed pieces to the survivor, marks the pieces deleted and then drops
 * them; pointers into the list hold only until that drop. The shapes stay unchanged until a caller
 * sweeps entries it has marked deleted, or erases an entry's sources directly.
 */
#include "layout/tables/HVLine.h"

#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFShape.h"
#include "pdfmodel/objects/UnitConversions.h"

#include <algorithm>
#include <cstdlib>

namespace layout {

namespace {

// Pieces that meet within this many twips count as touching.
constexpr std::int32_t kJoinSlack = 1;
// Collinear rulings this close (twips) are one ruling.
constexpr std::int32_t kCollinearGap = 3;
// A band must be at least this high (twips) to take a stacked band below it.
constexpr std::int32_t kMinBandHeight = 10;
// Height difference (twips) tolerated for the middle piece of three side by side.
constexpr std::int32_t kMiddleHeightSlack = 5;

bool Near(std::int32_t a, std::int32_t b, std::int32_t slack = kJoinSlack)
{
    return std::abs(a - b) <= slack;
}

// Shifts the remaining entries down in their old order, so pointers and indices into the list must
// be taken again afterwards. The shapes are not touched.
void DropDeleted(HVLineList& lines)
{
    std::erase_if(lines, [](const HVLine& l) { return l.deleted != 0; });
}

// The survivor takes the other's box and sources; the other is left without sources, so
// that dropping it erases nothing.
void Absorb(HVLine& survivor, HVLine& other)
{
    // Right() and Bottom() depend on left, top and size, so both are read before the survivor's
    // box changes. Spans 100 to 150 and 140 to 200 give left 100 and width 100.
    const std::int32_t right = std::max(survivor.Right(), other.Right());
    const std::int32_t bottom = std::max(survivor.Bottom(), other.Bottom());
    survivor.left = std::min(survivor.left, other.left);
    survivor.top = std::min(survivor.top, other.top);
    survivor.width = right - survivor.left;
    survivor.height = bottom - survivor.top;
    survivor.sources.insert(survivor.sources.end(), other.sources.begin(), other.sources.end());
    other.sources.clear();
    other.deleted = 1;
}

// Centres the stroke on its path: a vertical line at x 100 from y 0 to 500, 20 wide, becomes left
// 90, width 20, top 0, height 500. A slanted segment adds nothing.
void AddLine(HVLineList& out, const PDFShape& shape, PDFShape* owner, int segment, TwipsPoint a, TwipsPoint b,
             std::int32_t lineWidth)
{
    HVLine l;
    if (a.x == b.x) {
        l.left = a.x - lineWidth / 2;
        l.width = lineWidth;
        l.top = std::min(a.y, b.y);
        l.height = std::abs(b.y - a.y);
    } else if (a.y == b.y) {
        l.top = a.y - lineWidth / 2;
        l.height = lineWidth;
        l.left = std::min(a.x, b.x);
        l.width = std::abs(b.x - a.x);
    } else {
        return;
    }
    // A stroke width that rounds to 0 or a segment of no length would otherwise give an entry
    // without area.
    l.width = std::max(l.width, 1);
    l.height = std::max(l.height, 1);
    l.color = shape.strokeColor;
    l.zOrder = shape.zOrder;
    l.sources.push_back({owner, segment});
    out.push_back(std::move(l));
}

// Takes the fill colour where AddLine takes the stroke colour. Edges that coincide or are reversed
// give a size of 1.
void AddBox(HVLineList& out, const PDFShape& shape, std::vector<HVLineSource> sources, std::int32_t left,
            std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    HVLine l;
    l.left = left;
    l.top = top;
    l.width = std::max(right - left, 1);
    l.height = std::max(bottom - top, 1);
    l.color = shape.fillColor;
    l.zOrder = shape.zOrder;
    l.sources = std::move(sources);
    out.push_back(std::move(l));
}

// Expects the corners in order round the outline; the first side may be horizontal or vertical.
// Coordinates are compared exactly, so a slant of one twip fails.
bool IsAxisParallelRect(const PATH_SEGMENT& s)
{
    const TwipsPoint* p = s.devicePoints;
    return (p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y && p[3].x == p[0].x) ||
           (p[0].x == p[1].x && p[1].y == p[2].y && p[2].x == p[3].x && p[3].y == p[0].y);
}

bool IsAxisLine(TwipsPoint a, TwipsPoint b)
{
    return a.x == b.x || a.y == b.y;
}

// A filled outline with a notch cut into its bottom edge: three bars.
//
//   P5 ------ P4        P1 ------ P0
//    |         |         |         |
//    |         P3 ----- P2         |
//    |                             |
//   P6 -------------------------- P7
bool CollectNotchedOutline(HVLineList& out, const PDFShape& shape, PDFShape* owner)
{
    const auto& segs = shape.Segments();
    const std::size_t n = segs.size();
    if (n != 8 && n != 9) {
        return false;
    }
    if (segs[0].type != kSegMoveTo || (n == 9 && segs[8].type != kSegClosePath)) {
        return false;
    }
    std::array<TwipsPoint, 8> p{};
    for (std::size_t i = 0; i < 8; ++i) {
        if (i > 0 && segs[i].type != kSegLineTo) {
            return false;
        }
        p[i] = segs[i].devicePoints[0];
    }
    // With y growing downward, p[0].y is the top of both arms, p[2].y the floor of the notch and
    // p[7].y the lower edge. An outline that starts at another corner does not fit.
    const bool fits = p[5].x < p[4].x && p[4].x < p[1].x && p[1].x < p[0].x && p[0].x == p[7].x &&
                      p[1].x == p[2].x && p[3].x == p[4].x && p[5].x == p[6].x && p[0].y == p[1].y &&
                      p[1].y == p[4].y && p[4].y == p[5].y && p[2].y == p[3].y && p[6].y == p[7].y &&
                      p[0].y < p[2].y && p[2].y < p[7].y;
    if (!fits) {
        return false;
    }
    // No segment paints one bar alone, so each bar gets them all. Erasing the sources of one bar
    // therefore takes away the whole outline.
    std::vector<HVLineSource> all;
    for (int i = 0; i < static_cast<int>(n); ++i) {
        all.push_back({owner, i});
    }
    // The arms keep the full height and the third bar fills only the gap between them. With x at
    // 0, 20, 980, 1000 and y at 0, 480, 500 it covers 20 to 980 by 480 to 500.
    AddBox(out, shape, all, p[5].x, p[0].y, p[4].x, p[7].y);
    AddBox(out, shape, all, p[1].x, p[0].y, p[0].x, p[7].y);
    AddBox(out, shape, all, p[4].x, p[2].y, p[1].x, p[7].y);
    return true;
}

// Walks the path twice, first to check and then to add, so a path rejected at its last segment
// leaves nothing half collected. The notched outline is tried first because line segments
// otherwise give entries only when stroked.
void CollectShape(HVLineList& out, PDFShape& shape, double scale, bool horizontalOnly)
{
    const bool strokes = shape.IsStroked();
    const bool fills = shape.IsFilled();
    if (fills && CollectNotchedOutline(out, shape, &shape)) {
        return;
    }
    const auto& segs = shape.Segments();
    // A path with a curve, a slanted stroked line or a slanted rectangle gives nothing.
    {
        bool hasStart = false;
        TwipsPoint start{};
        TwipsPoint current{};
        for (const PATH_SEGMENT& s : segs) {
            switch (s.type) {
            case kSegCurveTo: return;
            case kSegMoveTo: start = current = s.devicePoints[0]; hasStart = true; break;
            case kSegLineTo:
                if (strokes && hasStart && !IsAxisLine(current, s.devicePoints[0])) {
                    return;
                }
                current = s.devicePoints[0];
                break;
            case kSegRect:
                if (!IsAxisParallelRect(s)) {
                    return;
                }
                start = current = s.devicePoints[0];
                hasStart = true;
                break;
            case kSegClosePath:
                if (strokes && hasStart && !IsAxisLine(current, start)) {
                    return;
                }
                current = start;
                break;
            default: break;
            }
        }
    }
    // The stroke width is in EMU, 635 to a twip: 12700 gives 20 twips at scale 1 and 40 at scale
    // 2.
    const std::int32_t lineWidth =
        units::RoundNearest(static_cast<double>(shape.strokeWidth) / units::kEmuPerTwip * scale);
    bool hasStart = false;
    TwipsPoint start{};
    TwipsPoint current{};
    const int count = static_cast<int>(segs.size());
    for (int i = 0; i < count; ++i) {
        const PATH_SEGMENT& s = segs[static_cast<std::size_t>(i)];
        switch (s.type) {
        case kSegMoveTo:
            start = current = s.devicePoints[0];
            hasStart = true;
            break;
        case kSegLineTo: {
            const TwipsPoint to = s.devicePoints[0];
            // With horizontalOnly a line counts only as the last segment and only when it leaves
            // from its subpath's start point. Direction is not tested here; a tall vertical line
            // is added and goes out with the height filter in CollectHVLines.
            const bool counts = !horizontalOnly || (i == count - 1 && hasStart && current == start);
            if (strokes && hasStart && counts) {
                AddLine(out, shape, &shape, i, current, to, lineWidth);
            }
            current = to;
            break;
        }
        case kSegRect: {
            const TwipsRect r = GetQuadRect({s.devicePoints[0], s.devicePoints[1], s.devicePoints[2], s.devicePoints[3]});
            // Fill wins: a rectangle both filled and stroked gives one box in the fill colour and
            // no edge lines.
            if (fills) {
                AddBox(out, shape, {{&shape, i}}, r.left, r.top, r.right, r.bottom);
            } else if (strokes && !horizontalOnly) {
                // The rectangle is one path segment, so its four edges share one source and
                // erasing any edge erases them all.
                for (int e = 0; e < 4; ++e) {
                    AddLine(out, shape, &shape, i, s.devicePoints[e], s.devicePoints[(e + 1) % 4], lineWidth);
                }
            }
            start = current = s.devicePoints[0];
            hasStart = true;
            break;
        }
        case kSegClosePath:
            if (hasStart && strokes && !horizontalOnly) {
                AddLine(out, shape, &shape, i, current, start, lineWidth);
            }
            current = start;
            break;
        default: break;
        }
    }
}

// Both the scaled and the unscaled size must exceed 150. At scale 2 a size of 200 fails, being 100
// unscaled; at scale 0.5 a size of 100 fails as it stands.
bool Above(std::int32_t value, double scale)
{
    return value > kMaxRulingThickness && value / scale > kMaxRulingThickness;
}

// Two consecutive entries of one colour and left edge, one directly on the other, of one
// width above the ruling thickness: a band drawn in stripes.
void MergeStackedBands(HVLineList& lines, double scale)
{
    // Points to the band grown so far, so stripes chain: 0 to 20, 20 to 40 and 40 to 60 become 0
    // to 60. It stays valid because entries are only marked until the walk is over.
    HVLine* current = nullptr;
    for (HVLine& next : lines) {
        if (next.deleted != 0) {
            continue;
        }
        if (current != nullptr && current->color == next.color && current->left == next.left &&
            current->width == next.width && Above(current->width, scale) && current->height >= kMinBandHeight) {
            HVLine* upper = nullptr;
            HVLine* lower = nullptr;
            // Stripes may be listed downward or upward; the upper one survives either way and
            // keeps its id and z-order.
            if (Near(current->Bottom(), next.top)) {
                upper = current;
                lower = &next;
            } else if (Near(next.Bottom(), current->top)) {
                upper = &next;
                lower = current;
            }
            if (upper != nullptr) {
                Absorb(*upper, *lower);
                current = upper;
                continue;
            }
        }
        current = &next;
    }
    DropDeleted(lines);
}

// Top, left, right and bottom bars with a middle piece (before or after them): one box.
bool FitsFivePieces(const HVLine& top, const HVLine& left, const HVLine& right, const HVLine& bottom,
                    const HVLine& middle)
{
    // Opposite bars must agree exactly; only the joints have slack. Bars 1000 by 20 at y 0 and
    // 480, sides 20 by 460 at x 0 and 980, and a middle 960 by 460 at (20, 20) make a box 1000 by
    // 500.
    return top.left == bottom.left && top.width == bottom.width && bottom.top > top.Bottom() &&
           left.top == right.top && left.height == right.height && right.left > left.Right() &&
           Near(left.top, top.Bottom()) && Near(middle.top, top.Bottom()) && Near(middle.left, left.Right()) &&
           Near(right.left, middle.Right()) && Near(bottom.top, left.Bottom()) && Near(bottom.top, middle.Bottom());
}

void MergeFivePieceBoxes(HVLineList& lines)
{
    std::vector<HVLine*> live;
    for (HVLine& l : lines) {
        live.push_back(&l);
    }
    for (std::size_t i = 0; i + 5 <= live.size();) {
        HVLine* w[5] = {live[i], live[i + 1], live[i + 2], live[i + 3], live[i + 4]};
        bool oneColour = true;
        for (HVLine* l : w) {
            oneColour = oneColour && l->deleted == 0 && l->color == w[0]->color;
        }
        HVLine* topBar = nullptr;
        HVLine* others[4] = {};
        if (oneColour && FitsFivePieces(*w[0], *w[1], *w[2], *w[3], *w[4])) {
            topBar = w[0];
            others[0] = w[1]; others[1] = w[2]; others[2] = w[3]; others[3] = w[4];
        } else if (oneColour && FitsFivePieces(*w[1], *w[2], *w[3], *w[4], *w[0])) {
            topBar = w[1];
            others[0] = w[0]; others[1] = w[2]; others[2] = w[3]; others[3] = w[4];
        }
        if (topBar == nullptr) {
            ++i;
            continue;
        }
        // The bottom bar is the fourth entry when the top bar comes first and the fifth when the
        // middle piece does. The top bar already has the box's left and width.
        const std::int32_t bottom = w[topBar == w[0] ? 3 : 4]->Bottom();
        for (HVLine* o : others) {
            topBar->sources.insert(topBar->sources.end(), o->sources.begin(), o->sources.end());
            o->sources.clear();
            o->deleted = 1;
        }
        topBar->height = bottom - topBar->top;
        i += 5;
    }
    DropDeleted(lines);
}

// Joins three neighbours of one colour listed in any order: 0 to 100, 100 to 300 and 300 to 400,
// each 200 high, become 0 to 400. Lower pieces, up to 150, are left as rulings.
void MergeThreeSideBySide(HVLineList& lines)
{
    // After a merge the windows before it are unchanged, so the scan resumes two
    // entries back rather than from the start.
    std::size_t from = 0;
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t i = from; i + 3 <= lines.size(); ++i) {
            std::array<HVLine*, 3> w = {&lines[i], &lines[i + 1], &lines[i + 2]};
            if (w[0]->color != w[1]->color || w[0]->color != w[2]->color) {
                continue;
            }
            std::sort(w.begin(), w.end(), [](const HVLine* a, const HVLine* b) {
                return a->left != b->left ? a->left < b->left : a->top < b->top;
            });
            const bool fits = w[0]->left < w[1]->left && w[1]->left < w[2]->left && Near(w[1]->left, w[0]->Right()) &&
                              Near(w[2]->left, w[1]->Right()) && w[0]->top == w[2]->top &&
                              w[0]->height == w[2]->height && w[0]->height > kMaxRulingThickness &&
                              Near(w[1]->top, w[0]->top) && Near(w[1]->height, w[0]->height, kMiddleHeightSlack);
            if (!fits) {
                continue;
            }
            // The middle piece may differ slightly in top and height, so the larger extent is
            // taken. The right piece needs no look, as it matches the left one exactly.
            const std::int32_t top = std::min(w[0]->top, w[1]->top);
            const std::int32_t bottom = std::max(w[0]->Bottom(), w[1]->Bottom());
            const std::int32_t right = w[2]->Right();
            for (int k = 1; k < 3; ++k) {
                w[0]->sources.insert(w[0]->sources.end(), w[k]->sources.begin(), w[k]->sources.end());
                w[k]->sources.clear();
                w[k]->deleted = 1;
            }
            w[0]->top = top;
            w[0]->height = bottom - top;
            w[0]->width = right - w[0]->left;
            DropDeleted(lines);
            merged = true;
            // After the drop the joined entry sits at index i whichever piece was leftmost, and
            // only windows starting at i - 2 or later can contain it.
            from = i >= 2 ? i - 2 : 0;
            break;
        }
    }
}

// Lets a box grow over the four rulings listed directly after it when they frame it in the same
// colour.
void MergeFramedBoxes(HVLineList& lines)
{
    for (std::size_t i = 1; i + 4 <= lines.size(); ++i) {
        const std::array<const HVLine*, 4> four = {&lines[i], &lines[i + 1], &lines[i + 2], &lines[i + 3]};
        HVLine& box = lines[i - 1];
        if (box.deleted != 0 || four[0]->deleted != 0 || four[1]->deleted != 0 || four[2]->deleted != 0 ||
            four[3]->deleted != 0) {
            continue;
        }
        TwipsRect outer;
        TwipsRect inner;
        std::int32_t width = 0;
        if (!MatchFrameRectangle(four, &outer, &inner, &width) || box.color != four[0]->color) {
            continue;
        }
        // A stroke lies half on each side of its path, so the box is compared with the centre
        // lines of the rulings. A box from 100 to 500 in a frame 20 thick fits and grows to 90 to
        // 510.
        if (!Near(box.left, inner.left) || !Near(box.top, inner.top) || !Near(box.Right(), inner.right) ||
            !Near(box.Bottom(), inner.bottom)) {
            continue;
        }
        box.left = outer.left;
        box.top = outer.top;
        box.width = outer.right - outer.left;
        box.height = outer.bottom - outer.top;
        for (std::size_t k = i; k < i + 4; ++k) {
            box.sources.insert(box.sources.end(), lines[k].sources.begin(), lines[k].sources.end());
            lines[k].sources.clear();
            lines[k].deleted = 1;
        }
        // Together with the loop's own step this makes the last ruling taken the next box
        // candidate, which the deleted test above passes over.
        i += 3;
    }
    DropDeleted(lines);
}

bool IsDashedStroke(const PDFShape& shape)
{
    if (!shape.IsStroked() || shape.GraphicState().IsDefault()) {
        return false;
    }
    PDFGraphicState state = shape.GraphicState();
    return state.GetDashStyle() != kDashSolid;
}

// The entries keep plain pointers to these shapes, so the shapes must outlive any use of the
// sources. A dashed stroke leaves out the whole shape, its fill included.
void CollectFrom(const PDFObjectDomain& domain, HVLineList& out, double scale, bool horizontalOnly)
{
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (!IsLive(o) || o->GetType() != kPDFShape) {
            continue;
        }
        auto* shape = static_cast<PDFShape*>(o);
        if (shape->GetFillImage() != nullptr || IsDashedStroke(*shape)) {
            continue;
        }
        CollectShape(out, *shape, scale, horizontalOnly);
    }
}

}  // namespace

HVLineList CollectHVLines(const PDFObjectDomain& domain, const HVLineOptions& options)
{
    HVLineList lines;
    // The size tests divide by the scale, so zero or a negative value is replaced by 1.
    const double scale = domain.GetScale() > 0.0 ? domain.GetScale() : 1.0;
    const PDFObjectDomain* root = domain.GetRoot();
    if (!options.ownShapesOnly && root != nullptr && root != &domain) {
        CollectFrom(*root, lines, scale, options.horizontalOnly);
    }
    CollectFrom(domain, lines, scale, options.horizontalOnly);
    // Ids are given before the merges, so survivors keep their number and the ids of the finished
    // list can have gaps.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        lines[i].id = static_cast<std::int32_t>(i);
    }
    MergeStackedBands(lines, scale);
    MergeFivePieceBoxes(lines);
    MergeThreeSideBySide(lines);
    MergeFramedBoxes(lines);
    // Filtering follows merging so that a band is judged whole: at scale 1, three stripes 1000
    // wide and 100 high would each stay, but joined they are 300 high and go out with dropBoxes.
    for (HVLine& l : lines) {
        if ((options.horizontalOnly && l.height / scale > kMaxRulingThickness) ||
            (options.dropBoxes && l.width / scale > kMaxRulingThickness && l.height / scale > kMaxRulingThickness)) {
            l.deleted = 1;
        }
    }
    // Entries left out here only leave the list: the page still draws them.
    DropDeleted(lines);
    return lines;
}

// The segment numbers date from collection, so erasing one segment must not renumber the others.
// One segment can come up repeatedly, for instance through two edges of one rectangle.
void EraseHVLineSources(const HVLine& line)
{
    for (const HVLineSource& s : line.sources) {
        if (s.shape != nullptr) {
            s.shape->EraseSegment(s.segment);
        }
    }
}

// Erasing comes first because the sources go with the dropped entries. Pieces absorbed by a merge
// have no sources left, so sweeping them takes nothing from the page.
void SweepHVLines(HVLineList& lines)
{
    for (const HVLine& l : lines) {
        if (l.deleted != 0) {
            EraseHVLineSources(l);
        }
    }
    DropDeleted(lines);
}

// Entries that arrive marked deleted are dropped without erasing their sources, so a caller who
// wants them off the page must sweep first. The list keeps its size until the end, so indices and
// pointers hold throughout the rounds.
void MergeCollinearHVLines(HVLineList& lines)
{
    std::vector<std::size_t> order(lines.size());
    for (bool merged = true; merged;) {
        merged = false;
        for (int pass = 0; pass < 2; ++pass) {
            const bool rows = pass == 0;
            for (std::size_t i = 0; i < order.size(); ++i) {
                order[i] = i;
            }
            // Puts entries of equal top and height side by side from left to right, so comparing
            // each with the one before is enough; the second pass does the same for columns.
            std::sort(order.begin(), order.end(), [&lines, rows](std::size_t a, std::size_t b) {
                const HVLine& x = lines[a];
                const HVLine& y = lines[b];
                return rows ? std::tie(x.top, x.height, x.left) < std::tie(y.top, y.height, y.left)
                            : std::tie(x.left, x.width, x.top) < std::tie(y.left, y.width, y.top);
            });
            HVLine* current = nullptr;
            for (std::size_t k : order) {
                HVLine& l = lines[k];
                if (l.deleted != 0) {
                    continue;
                }
                // An overlap gives a negative gap and joins too. After a piece ending at 100, one
                // starting at 103 joins and one at 104 does not.
                if (current != nullptr && current->color == l.color &&
                    (rows ? (current->top == l.top && current->height == l.height &&
                             l.left - current->Right() <= kCollinearGap)
                          : (current->left == l.left && current->width == l.width &&
                             l.top - current->Bottom() <= kCollinearGap))) {
                    Absorb(*current, l);
                    merged = true;
                    continue;
                }
                current = &l;
            }
        }
    }
    DropDeleted(lines);
}

// Finds each ruling's side from its position, so the four may come in any order. The outputs may
// be null and are written only on success.
bool MatchFrameRectangle(const std::array<const HVLine*, 4>& lines, TwipsRect* outer, TwipsRect* inner,
                         std::int32_t* width)
{
    for (const HVLine* l : lines) {
        if (l == nullptr || l->color != lines[0]->color) {
            return false;
        }
    }
    int leftSide = 0;
    int rightSide = 0;
    int topSide = 0;
    int bottomSide = 0;
    // For a path from (100, 100) to (500, 300) drawn 20 thick, the vertical rulings start at x 90
    // and 490 and the horizontal ones at x 100, y 90 and 290, so each ruling is picked for exactly
    // one side.
    for (int i = 1; i < 4; ++i) {
        if (lines[i]->left < lines[leftSide]->left) leftSide = i;
        if (lines[i]->left > lines[rightSide]->left) rightSide = i;
        if (lines[i]->top < lines[topSide]->top) topSide = i;
        if (lines[i]->top > lines[bottomSide]->top) bottomSide = i;
    }
    std::array<int, 4> used{};
    for (int side : {leftSide, rightSide, topSide, bottomSide}) {
        ++used[static_cast<std::size_t>(side)];
    }
    if (used != std::array<int, 4>{1, 1, 1, 1}) {
        return false;
    }
    const HVLine& l = *lines[static_cast<std::size_t>(leftSide)];
    const HVLine& r = *lines[static_cast<std::size_t>(rightSide)];
    const HVLine& t = *lines[static_cast<std::size_t>(topSide)];
    const HVLine& b = *lines[static_cast<std::size_t>(bottomSide)];
    // The mean is rounded down: 20, 20, 21 and 20 give 81 / 4 = 20, and 21 is still within a twip
    // of it.
    const std::int32_t thickness = (b.height + r.width + l.width + t.height) / 4;
    for (std::int32_t v : {b.height, r.width, l.width, t.height}) {
        if (!Near(v, thickness)) {
            return false;
        }
    }
    const std::int32_t half = thickness / 2;
    // The horizontal rulings run between the centre lines of the vertical ones: in the example 90
    // + 10 = 100 and 490 + 10 = 500. The slack takes up halves that were rounded down.
    if (l.top != r.top || l.height != r.height || t.left != b.left || t.width != b.width ||
        !Near(t.left, l.left + half) || !Near(t.Right(), r.left + half)) {
        return false;
    }
    // The outer box follows the outside edges of the strokes, the inner one their centre lines:
    // (90, 90, 510, 310) and (100, 100, 500, 300) in the example.
    if (outer != nullptr) {
        *outer = {l.left, t.top, r.Right(), b.Bottom()};
    }
    if (inner != nullptr) {
        *inner = {l.left + half, t.top + half, r.left + half, b.top + half};
    }
    if (width != nullptr) {
        *width = thickness;
    }
    return true;
}

}  // namespace layout
