// Objects beside the main column are anchored to the last main-column line whose top
// lies at or above theirs, through an empty anchor run at that line's right end; in a
// book, tables are anchored too, the text columns to the right of the main column hang on
// its last line instead (the last above a running foot below them all), in column order,
// before what stands below them all, and a table
// under those columns follows them. Then
// objects that overlap are gathered at one anchor, and objects overlapping graphics that
// float freely on the page are released to float with them.

#include "layout/domains/AnchorFloatingObjects.h"

#include "layout/domains/BoxOverlap.h"
#include "layout/domains/FlowingLines.h"
#include "layout/domains/OutlinedBoxes.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFImage.h"
#include "pdfmodel/objects/PDFShape.h"
#include "pdfmodel/objects/PDFTextRun.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

namespace layout {
namespace {

// Lines of the flow a column must stand beside to be read after the flow.
constexpr int kMinFollowingLines = 2;
// At most this share (1/4) of the flow's lines beside such a column may reach into it.
constexpr int kAcrossShareDen = 4;
// A running foot read after the columns beside the flow holds at most this many lines.
constexpr std::size_t kMaxFootLines = 2;

// An object turned by an angle in [45, 135) or [225, 315) degrees lies on its side.
bool LiesOnItsSide(double degrees)
{
    degrees = std::fmod(degrees, 360.0);
    if (degrees < 0) {
        degrees += 360.0;
    }
    return (degrees >= 45 && degrees < 135) || (degrees >= 225 && degrees < 315);
}

TwipsRect BoxAround(TwipsPoint centre, std::int32_t width, std::int32_t height)
{
    return {centre.x - width / 2, centre.y - height / 2, centre.x - width / 2 + width, centre.y - height / 2 + height};
}

bool HasValidBox(const PDFObject& o) { return o.anchorBox.right >= o.anchorBox.left && o.anchorBox.bottom >= o.anchorBox.top; }

bool ByZOrder(const PDFObject* a, const PDFObject* b) { return a->zOrder < b->zOrder; }

// The flow's last line that holds more than an empty anchor run; null when there is none.
PDFTextRun* LastTextLine(const PDFObjectDomain& flow)
{
    PDFTextRun* last = nullptr;
    for (int k = 0; k < flow.GetCount(); ++k) {
        PDFObject* h = flow.GetObject(k);
        if (IsLive(h) && h->GetType() == kPDFTextRun && h->prev == nullptr) {
            auto* head = static_cast<PDFTextRun*>(h);
            if (head->lineDesc != nullptr && !(head->text.empty() && head->next == nullptr)) {
                last = head;
            }
        }
    }
    return last;
}

// Whether the line shows a character: neither an empty anchor run nor blanks alone.
bool ShowsText(const PDFTextRun& head)
{
    for (const PDFTextRun* run = &head; run != nullptr; run = run->NextRun()) {
        if (!run->text.empty() && !run->IsBlank(false)) {
            return true;
        }
    }
    return false;
}

// The line the columns read after the flow hang on: the flow's last line, unless the flow
// ends in lines standing below all those columns and all else on the page but drawings, set
// apart from them by at least a line's height and reaching under one of the columns, the
// first of them set apart from the line above by twice its height, a line or two (a running
// foot across the page, set in the flow's width), which the page reads after the columns: then the last
// line before those. A line right under a column is the last of a figure's box that the flow
// took in, a caption above a table under the columns is read before them, and a paragraph
// closing the page under the columns is the flow's end, not a foot. Null when the flow has
// no line with text.
PDFTextRun* LineBeforeColumns(const PDFObjectDomain& domain, const PDFObjectDomain& flow,
                              const std::vector<PDFObject*>& columns)
{
    std::int32_t bottom = INT32_MIN;
    for (const PDFObject* c : columns) {
        bottom = std::max(bottom, c->anchorBox.bottom);
    }
    for (int i = 0; i < domain.GetCount(); ++i) {
        const PDFObject* o = domain.GetObject(i);
        if (IsLive(o) && o != &flow && o->prev == nullptr && o->GetType() != kPDFShape && HasValidBox(*o)) {
            bottom = std::max(bottom, o->anchorBox.bottom);
        }
    }
    std::vector<PDFTextRun*> heads;
    for (int k = 0; k < flow.GetCount(); ++k) {
        PDFObject* h = flow.GetObject(k);
        if (IsLive(h) && h->GetType() == kPDFTextRun && h->prev == nullptr) {
            auto* head = static_cast<PDFTextRun*>(h);
            if (head->lineDesc != nullptr && ShowsText(*head)) {
                heads.push_back(head);
            }
        }
    }
    const auto inkOf = [](const PDFTextRun& head) {
        TwipsRect ink{};  // the line's own ink, not its descriptor widened to the text area
        head.GetChainBounds(&ink.left, &ink.top, &ink.right, &ink.bottom, false);
        return ink;
    };
    for (std::size_t k = heads.size(); k-- > 1 && heads.size() - k <= kMaxFootLines;) {
        const TwipsRect ink = inkOf(*heads[k]);
        const std::int32_t height = ink.bottom - ink.top;
        const bool underColumns =
            ink.top - height >= bottom && std::any_of(columns.begin(), columns.end(), [&](const PDFObject* c) {
                return ink.right > c->anchorBox.left && ink.left < c->anchorBox.right;
            });
        if (!underColumns) {
            break;
        }
        // A foot stands apart from the text above it; lines of a paragraph under the columns
        // follow each other closely, and are read before the columns as the flow's end.
        if (ink.top - inkOf(*heads[k - 1]).bottom >= 2 * height) {
            return heads[k - 1];
        }
    }
    return LastTextLine(flow);
}

// A line of the flow as the anchoring looks it up: anchoring adds only runs that continue a
// line, never a line, so the flow's lines are taken once for every object.
struct FlowLine {
    std::int32_t top = 0;
    PDFTextRun* head = nullptr;
    bool empty = false;  // an empty anchor line: a lone run without text
};

// The flow's lines with line boxes, in list order.
std::vector<FlowLine> FlowLines(const PDFObjectDomain& flow)
{
    std::vector<FlowLine> lines;
    for (int k = 0; k < flow.GetCount(); ++k) {
        PDFObject* h = flow.GetObject(k);
        if (!IsLive(h) || h->GetType() != kPDFTextRun || h->prev != nullptr) {
            continue;
        }
        auto* head = static_cast<PDFTextRun*>(h);
        if (head->lineDesc != nullptr) {
            lines.push_back({head->lineDesc->top, head, head->text.empty() && head->next == nullptr});
        }
    }
    return lines;
}

// Whether the table stands under some of a column read after the flow (it shares the
// column's width below the column's top): a table across the page under columns, which
// the page reads after them all rather than after the flow's line that faces its top.
bool ReachesUnderColumns(const PDFObject& table, const std::vector<PDFObject*>& columns)
{
    const TwipsRect& t = table.anchorBox;
    return std::any_of(columns.begin(), columns.end(), [&](const PDFObject* c) {
        const TwipsRect& box = c->anchorBox;
        return t.right > box.left && t.left < box.right && t.top >= box.top;
    });
}

// Lines of the flow beside a text column standing to its right: those that end before the
// column starts; -1 when o is no text column or more than a few of the flow's lines beside
// it reach into it (a few may: the top of a table or figure across the page that the flow
// took in).
int LinesBeside(const PDFObjectDomain& flow, const PDFObject& o)
{
    if (o.GetType() != kPDFObjectDomain || !static_cast<const PDFObjectDomain&>(o).IsTextColumn()) {
        return -1;
    }
    const TwipsRect& box = o.anchorBox;
    int beside = 0;
    int across = 0;  // lines of the flow reaching past the column's left edge
    for (int k = 0; k < flow.GetCount(); ++k) {
        const PDFObject* h = flow.GetObject(k);
        if (!IsLive(h) || h->GetType() != kPDFTextRun || h->prev != nullptr) {
            continue;
        }
        const auto* head = static_cast<const PDFTextRun*>(h);
        const FLOWING_LINE_DESC* d = head->lineDesc.get();
        if (d == nullptr || (head->text.empty() && head->next == nullptr) ||
            !OverlapVertically({0, d->top, 1, d->bottom}, {0, box.top, 1, box.bottom})) {
            continue;
        }
        // The line's own ink, not its descriptor, which may be widened to the text area.
        TwipsRect ink{};
        head->GetChainBounds(&ink.left, &ink.top, &ink.right, &ink.bottom, false);
        if (ink.right > box.left) {
            ++across;
        } else {
            ++beside;
        }
    }
    return across * kAcrossShareDen < beside + across ? beside : -1;
}

// The sub-domains that continue the page after the flow, as the next columns of a page set
// in columns do, rather than hanging on the line their top happens to face: the text
// columns standing to the right of some of the flow's lines.
std::vector<PDFObject*> FollowingColumns(const PDFObjectDomain& domain, const PDFObjectDomain& flow)
{
    std::vector<PDFObject*> following;
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (IsLive(o) && o != &flow && o->prev == nullptr && o->aboveText == 0 && HasValidBox(*o) &&
            LinesBeside(flow, *o) >= kMinFollowingLines) {
            following.push_back(o);
        }
    }
    return following;
}

// The places of rectangles in column order: those whose horizontal extents meet the first
// rectangle of a column (taken from the left) belong to it; columns left to right, each
// top down.
std::vector<std::size_t> ColumnOrder(const std::vector<TwipsRect>& rects)
{
    std::vector<std::size_t> byLeft(rects.size());
    for (std::size_t i = 0; i < rects.size(); ++i) {
        byLeft[i] = i;
    }
    std::stable_sort(byLeft.begin(), byLeft.end(),
                     [&](std::size_t a, std::size_t b) { return rects[a].left < rects[b].left; });
    std::vector<std::pair<std::size_t, std::size_t>> keyed;  // column, place
    std::size_t column = 0;
    std::int32_t columnRight = 0;
    for (std::size_t i = 0; i < byLeft.size(); ++i) {
        const TwipsRect& r = rects[byLeft[i]];
        if (i > 0 && r.left >= columnRight) {
            ++column;
        }
        if (i == 0 || r.left >= columnRight) {
            columnRight = r.right;
        }
        keyed.emplace_back(column, byLeft[i]);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : rects[a.second].top < rects[b.second].top;
    });
    std::vector<std::size_t> order;
    order.reserve(keyed.size());
    for (const auto& k : keyed) {
        order.push_back(k.second);
    }
    return order;
}

// Puts boxes in column order (ColumnOrder of their anchor boxes).
void OrderAsColumns(std::vector<PDFObject*>& boxes)
{
    std::vector<TwipsRect> rects;
    rects.reserve(boxes.size());
    for (const PDFObject* o : boxes) {
        rects.push_back(o->anchorBox);
    }
    std::vector<PDFObject*> ordered;
    ordered.reserve(boxes.size());
    for (const std::size_t i : ColumnOrder(rects)) {
        ordered.push_back(boxes[i]);
    }
    boxes = std::move(ordered);
}

// Blocks of text hung on one line that stand in boxes drawn on the page (the classes of a
// diagram) are read box by box down the columns the boxes stand in, left to right, as the
// page shows them, not in the order they were drawn in. A drawn box holding several of them
// but not all (a package of classes) is read whole where it stands among the others, its
// own blocks in column order. The other objects keep their places in the list.
void ReadBoxesAsColumns(std::vector<PDFObject*>& group, const std::vector<TwipsRect>& outlined)
{
    const auto inBox = [&](const PDFObject* o) {
        return o->GetType() == kPDFObjectDomain && HasValidBox(*o) && InAnyBox(outlined, o->anchorBox);
    };
    std::vector<PDFObject*> blocks;
    std::copy_if(group.begin(), group.end(), std::back_inserter(blocks), inBox);
    if (blocks.size() < 2) {
        return;
    }
    // Each block's package: the widest drawn box holding it and another block, not all.
    std::vector<std::optional<TwipsRect>> package(blocks.size());
    for (const TwipsRect& box : outlined) {
        const std::vector<TwipsRect> one{box};
        const auto holds = [&](const PDFObject* o) { return InAnyBox(one, o->anchorBox); };
        const auto held = std::count_if(blocks.begin(), blocks.end(), holds);
        if (held < 2 || static_cast<std::size_t>(held) == blocks.size()) {
            continue;
        }
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (holds(blocks[i]) && (!package[i] || GetRectArea(box) > GetRectArea(*package[i]))) {
                package[i] = box;
            }
        }
    }
    // The units read in column order: a package, or a block in none.
    std::vector<TwipsRect> units;
    std::vector<std::vector<PDFObject*>> members;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const TwipsRect unit = package[i] ? *package[i] : blocks[i]->anchorBox;
        std::size_t u = 0;
        while (u < units.size() && !(package[i] && units[u] == unit)) {
            ++u;
        }
        if (u == units.size()) {
            units.push_back(unit);
            members.emplace_back();
        }
        members[u].push_back(blocks[i]);
    }
    std::vector<PDFObject*> ordered;
    ordered.reserve(blocks.size());
    for (const std::size_t u : ColumnOrder(units)) {
        OrderAsColumns(members[u]);
        ordered.insert(ordered.end(), members[u].begin(), members[u].end());
    }
    auto next = ordered.begin();
    for (PDFObject*& o : group) {
        if (inBox(o)) {
            o = *next++;
        }
    }
}

// The objects hung on the flow's last line that stand wholly below the columns read after
// the flow (a running foot, a table across the page under the columns) go after those
// columns, as the page reads them; the rest keep their order.
void ReadBelowColumnsLast(PDFTextRun& last, const std::vector<PDFObject*>& columns)
{
    std::int32_t bottom = INT32_MIN;
    for (const PDFObject* o : columns) {
        bottom = std::max(bottom, o->anchorBox.bottom);
    }
    std::vector<PDFObject*>& list = last.GetChainTail()->anchoredObjects.Items();
    std::stable_partition(list.begin(), list.end(), [&](const PDFObject* o) {
        return std::find(columns.begin(), columns.end(), o) != columns.end() || o->anchorBox.top < bottom;
    });
}

// The tables hung on the flow's last line as they stand under the columns read after the
// flow go right after the last of those columns, in their order: drawn earlier than the
// columns' text, they would otherwise come before it.
void PutAfterColumns(PDFTextRun& last, const std::vector<PDFObject*>& columns, const std::vector<PDFObject*>& tables)
{
    std::vector<PDFObject*>& list = last.GetChainTail()->anchoredObjects.Items();
    const auto isTable = [&](const PDFObject* o) { return std::find(tables.begin(), tables.end(), o) != tables.end(); };
    std::vector<PDFObject*> moved;
    std::copy_if(list.begin(), list.end(), std::back_inserter(moved), isTable);
    if (moved.empty()) {
        return;
    }
    std::erase_if(list, isTable);
    auto after = list.begin();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (std::find(columns.begin(), columns.end(), *it) != columns.end()) {
            after = it + 1;
        }
    }
    list.insert(after, moved.begin(), moved.end());
}

}  // namespace

void GetAnchorBox(PDFObject& object)
{
    TwipsRect box = TwipsRect::Empty();
    switch (object.GetType()) {
        case kPDFShape:
            if (object.IsFilled() || object.IsStroked()) {
                for (PDFObject* o = &object; o != nullptr && o->GetType() == kPDFShape; o = o->next) {
                    TwipsRect b{};
                    if (static_cast<PDFShape*>(o)->GetBounds(&b, true)) {
                        box.Include(b.left, b.top);
                        box.Include(b.right, b.bottom);
                    }
                }
            }
            break;
        case kPDFImage: {
            const Quad& q = object.quad;
            const double degrees = std::atan2(pdfl::ASFixedToFloat(object.matrix.b), pdfl::ASFixedToFloat(object.matrix.a)) *
                                   180.0 / std::numbers::pi;
            const TwipsPoint centre{(q[0].x + q[2].x) / 2, (q[0].y + q[2].y) / 2};
            const std::int32_t a = GetDistance(q[0].x, q[0].y, q[3].x, q[3].y);
            const std::int32_t b = GetDistance(q[3].x, q[3].y, q[2].x, q[2].y);
            box = LiesOnItsSide(degrees) ? BoxAround(centre, a, b) : BoxAround(centre, b, a);
            break;
        }
        case kPDFTextRun: {
            auto& run = static_cast<PDFTextRun&>(object);
            if (!run.IsTextShape()) {
                break;
            }
            if (run.direction == kTextTopToBottom || run.direction == kTextBottomToTop) {
                std::int32_t length = 0, height = 0;
                TwipsPoint centre{};
                run.GetChainGeometry(&length, &height, &centre, true);
                box = LiesOnItsSide(pdfl::ASFixedToFloat(run.rotation)) ? BoxAround(centre, height, length)
                                                                          : BoxAround(centre, length, height);
            } else {
                run.GetChainBounds(&box.left, &box.top, &box.right, &box.bottom, true);
            }
            break;
        }
        case kPDFTable:
            box = object.bounds;
            break;
        case kPDFObjectDomain: {
            auto& domain = static_cast<PDFObjectDomain&>(object);
            domain.UpdateBounds(true);
            box = GetObjectRect(domain);
            break;
        }
        default:
            break;
    }
    object.anchorBox = box;
}

void AnchorFloatingObjects(PDFObjectDomain& domain, bool useSelf, bool book)
{
    PDFObjectDomain* flow = useSelf ? &domain : nullptr;
    for (int i = 0; flow == nullptr && i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (IsLive(o) && o->GetType() == kPDFObjectDomain && static_cast<PDFObjectDomain*>(o)->IsMainColumn()) {
            flow = static_cast<PDFObjectDomain*>(o);
        }
    }
    if (flow == nullptr || !flow->HasLineDescs()) {
        return;
    }
    const bool flowing = domain.IsFlowingOutput();
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (IsLive(o) && o->prev == nullptr) {
            GetAnchorBox(*o);
        }
    }

    // Hangs o on the line, through an empty anchor run at the line's end unless the line
    // already ends in one.
    const auto anchorTo = [&](PDFTextRun& line, PDFObject& o) {
        PDFTextRun* tail = line.GetChainTail();
        if (!tail->text.empty()) {
            const FLOWING_LINE_DESC& d = *line.lineDesc;
            auto anchor = MakeAnchorRun(line, d.right, d.top, d.right, d.bottom, d.baseline, tail->size, flowing);
            if (anchor == nullptr) {
                return;
            }
            PDFTextRun* raw = anchor.get();
            if (!flow->AddObject(std::move(anchor))) {
                return;
            }
            tail->LinkNext(raw);
            tail = raw;
        }
        tail->anchoredObjects.push_back(&o);
        o.anchored = 1;
    };

    const std::vector<PDFObject*> following = book ? FollowingColumns(domain, *flow) : std::vector<PDFObject*>{};
    const std::vector<FlowLine> lines = FlowLines(*flow);
    // The flow's lines with text from the top of the page down, in flow order at one height.
    std::vector<FlowLine> linesDown;
    if (book) {
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(linesDown), [](const FlowLine& l) { return !l.empty; });
        std::stable_sort(linesDown.begin(), linesDown.end(),
                         [](const FlowLine& a, const FlowLine& b) { return a.top < b.top; });
    }
    // The columns, and the tables under them, are read after this line: the flow's last
    // but for a foot below them all.
    PDFTextRun* const lastLine = following.empty() ? nullptr : LineBeforeColumns(domain, *flow, following);
    std::vector<PDFObject*> underColumns;  // tables hung on the last line as they stand under the columns
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (!IsLive(o) || o->prev != nullptr || o == flow || o->aboveText != 0 || !HasValidBox(*o)) {
            continue;
        }
        const PDFObjectType type = o->GetType();
        // A book has no page to place a table on: it is read where its top stands in the
        // flow. A word processor's table keeps its own box at its place on the page.
        if (type != kPDFShape && type != kPDFImage && type != kPDFObjectDomain && !(book && type == kPDFTable)) {
            continue;
        }
        if (std::find(following.begin(), following.end(), o) != following.end()) {
            continue;
        }
        if (type == kPDFTable && lastLine != nullptr && ReachesUnderColumns(*o, following)) {
            underColumns.push_back(o);
            anchorTo(*lastLine, *o);
            continue;
        }
        PDFTextRun* line = nullptr;
        if (book) {
            // A book reads what is hung on a line right after that line's paragraph, so the
            // line is the one nearest above the object's top wherever it comes in the flow:
            // a flow not read top down (a line of it lower on the page read early) must not
            // hang the object on a line far above it. Of lines at one height, the last read.
            const auto above = std::upper_bound(linesDown.begin(), linesDown.end(), o->anchorBox.top,
                                                [](std::int32_t top, const FlowLine& l) { return top < l.top; });
            if (above != linesDown.begin()) {
                line = std::prev(above)->head;
            }
        } else {
            for (const FlowLine& l : lines) {
                if (l.top > o->anchorBox.top) {
                    break;
                }
                line = l.head;
            }
        }
        if (line != nullptr) {
            anchorTo(*line, *o);
        }
    }
    // A book reads the columns beside the flow after it, from left to right, each from
    // the top down.
    if (PDFTextRun* last = lastLine; last != nullptr) {
        std::vector<PDFObject*> ordered = following;
        OrderAsColumns(ordered);
        for (PDFObject* o : ordered) {
            anchorTo(*last, *o);
        }
        ReadBelowColumnsLast(*last, following);
    }

    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (IsLive(o) && o != flow && o->anchored != 0 && o->prev != nullptr) {
            o->UnlinkPrev();
        }
    }
    flow->SortReadingOrder();
    flow->GroupChains();

    // Overlap groups: first what floats freely, then each anchor's list in list order.
    std::vector<PDFObject*> floating;
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (!IsLive(o) || o->anchored != 0) {
            continue;
        }
        const bool textShape = o->GetType() == kPDFTextRun && static_cast<PDFTextRun*>(o)->IsTextShape();
        if (o->GetType() == kPDFShape || o->GetType() == kPDFImage || textShape) {
            floating.push_back(o);
        }
    }
    std::vector<std::vector<PDFObject*>*> groups;
    if (!floating.empty()) {
        groups.push_back(&floating);
    }
    for (int k = 0; k < flow->GetCount(); ++k) {
        PDFObject* o = flow->GetObject(k);
        if (IsLive(o) && o->GetType() == kPDFTextRun) {
            auto& list = static_cast<PDFTextRun*>(o)->anchoredObjects;
            std::stable_sort(list.begin(), list.end(), ByZOrder);
            if (!list.empty()) {
                groups.push_back(&list.Items());
            }
        }
    }
    for (bool moved = true; moved;) {
        moved = false;
        for (std::size_t d = groups.size(); d-- > 1;) {
            std::vector<PDFObject*>& group = *groups[d];
            for (PDFObject*& g : group) {
                // The columns read after the flow keep their order: a drawing reaching
                // into one (a rule across the page) must not pull it before the others.
                if (g == nullptr || !HasValidBox(*g) || std::find(following.begin(), following.end(), g) != following.end()) {
                    continue;
                }
                // A book reads a block of text after the paragraph it faces, and draws no
                // frame: a shape or picture it overlaps (a box round the page) must not
                // pull it up to where that one is hung.
                if (book && g->GetType() == kPDFObjectDomain) {
                    continue;
                }
                for (std::size_t e = 0; e < d && g != nullptr; ++e) {
                    const auto& earlier = *groups[e];
                    const bool overlaps = std::any_of(earlier.begin(), earlier.end(), [&](const PDFObject* p) {
                        return p != nullptr && p->zOrder >= g->zOrder && HasValidBox(*p) &&
                               BoxesOverlap(p->anchorBox, g->anchorBox);
                    });
                    if (overlaps) {
                        groups[e]->push_back(g);
                        g = nullptr;
                        moved = true;
                    }
                }
            }
            std::erase(group, nullptr);
        }
    }
    const std::vector<TwipsRect> outlined = book ? OutlinedBoxes(domain) : std::vector<TwipsRect>{};
    for (std::vector<PDFObject*>* group : groups) {
        std::stable_sort(group->begin(), group->end(), ByZOrder);
        if (book) {
            ReadBoxesAsColumns(*group, outlined);
        }
    }
    if (lastLine != nullptr) {
        PutAfterColumns(*lastLine, following, underColumns);
    }
    for (PDFObject* o : floating) {
        o->anchored = 0;
    }
}

}  // namespace layout
