// Objects beside the main column are anchored to the last main-column line whose top
// lies at or above theirs, through an empty anchor run at that line's right end. Then
// objects that overlap are gathered at one anchor, and objects overlapping graphics that
// float freely on the page are released to float with them.

#include "layout/domains/AnchorFloatingObjects.h"

#include "layout/domains/BoxOverlap.h"
#include "layout/domains/FlowingLines.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFImage.h"
#include "pdfmodel/objects/PDFShape.h"
#include "pdfmodel/objects/PDFTextRun.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace layout {
namespace {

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

    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (!IsLive(o) || o->prev != nullptr || o == flow || o->aboveText != 0 || !HasValidBox(*o)) {
            continue;
        }
        const PDFObjectType type = o->GetType();
        if (type != kPDFShape && type != kPDFImage && type != kPDFObjectDomain) {
            continue;
        }
        PDFTextRun* line = nullptr;
        for (int k = 0; k < flow->GetCount(); ++k) {
            PDFObject* h = flow->GetObject(k);
            if (!IsLive(h) || h->GetType() != kPDFTextRun || h->prev != nullptr) {
                continue;
            }
            auto* head = static_cast<PDFTextRun*>(h);
            if (head->lineDesc == nullptr) {
                continue;
            }
            if (head->lineDesc->top > o->anchorBox.top) {
                break;
            }
            if (book && head->text.empty() && head->next == nullptr) {
                continue;
            }
            line = head;
        }
        if (line == nullptr) {
            continue;
        }
        PDFTextRun* tail = line->GetChainTail();
        if (!tail->text.empty()) {
            const FLOWING_LINE_DESC& d = *line->lineDesc;
            auto anchor = MakeAnchorRun(*line, d.right, d.top, d.right, d.bottom, d.baseline, tail->size, flowing);
            if (anchor == nullptr) {
                continue;
            }
            PDFTextRun* raw = anchor.get();
            if (!flow->AddObject(std::move(anchor))) {
                continue;
            }
            tail->LinkNext(raw);
            tail = raw;
        }
        tail->anchoredObjects.push_back(o);
        o->anchored = 1;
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
                groups.push_back(&list);
            }
        }
    }
    for (bool moved = true; moved;) {
        moved = false;
        for (std::size_t d = groups.size(); d-- > 1;) {
            std::vector<PDFObject*>& group = *groups[d];
            for (PDFObject*& g : group) {
                if (g == nullptr || !HasValidBox(*g)) {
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
    for (std::vector<PDFObject*>* group : groups) {
        std::stable_sort(group->begin(), group->end(), ByZOrder);
    }
    for (PDFObject* o : floating) {
        o->anchored = 0;
    }
}

}  // namespace layout
