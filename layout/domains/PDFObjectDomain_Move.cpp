// Moving objects between domains by area, and the link areas of the page: both decide by
// the share of an object's box that lies inside a rectangle.

#include "layout/domains/PDFObjectDomain.h"
#include "layout/domains/QuadBox.h"

#include "pdfmodel/objects/DropChangeCount.h"
#include "pdfmodel/objects/PDFDocumentContext.h"
#include "pdfmodel/objects/PDFTextRun.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace {

// Share of an object's box inside an area that moves it.
constexpr double kMoveShareObject = 0.99;
constexpr double kMoveShareText = 0.5;
// Share of an object's box under a link area that gives it the link.
constexpr double kLinkShare = 0.5;

// A box without width or height still covers one twip, so that a thin ruling can be
// inside something.
TwipsRect WidenDegenerate(TwipsRect r)
{
    if (r.left == r.right) {
        r.right += 1;
    }
    if (r.top == r.bottom) {
        r.bottom += 1;
    }
    return r;
}

// An object at or below the request's z-order limit stays where it is; a limit of -1 holds
// nothing back, not even objects painted at -1 or below (the page picture lies far below).
inline bool HeldBack(const PDFObject& o, const MoveRequest& req)
{
    return req.zOrderLimit != -1 && o.zOrder <= req.zOrderLimit;
}

// GetRectArea, inline: a move takes it twice for every object it looks at.
inline double RectArea(const TwipsRect& r)
{
    return (static_cast<double>(r.bottom) - r.top) * (static_cast<double>(r.right) - r.left);
}

// ShareInside for an area widened already: a move measures every object against one area.
inline double ShareInsideWidened(TwipsRect box, const TwipsRect& area)
{
    box = WidenDegenerate(box);
    // Most boxes a move looks at lie wholly inside its area: the cut is the box itself, and
    // its area divided by itself is exactly one, so the areas need not be worked out. A box
    // not inverted has width and height once widened, and an area holding it is not inverted.
    if (box.right > box.left && box.bottom > box.top && box.left >= area.left && box.top >= area.top &&
        box.right <= area.right && box.bottom <= area.bottom) {
        return 1.0;
    }
    if (box.right < box.left || box.bottom < box.top || area.right < area.left || area.bottom < area.top) {
        return -1.0;
    }
    const TwipsRect cut{std::max(box.left, area.left), std::max(box.top, area.top),
                        std::min(box.right, area.right), std::min(box.bottom, area.bottom)};
    if (cut.right <= cut.left || cut.bottom <= cut.top) {
        return -1.0;
    }
    return RectArea(cut) / RectArea(box);
}

// Share of box inside area, both widened when degenerate; negative when either is
// inverted or they do not meet.
double ShareInside(TwipsRect box, TwipsRect area) { return ShareInsideWidened(box, WidenDegenerate(area)); }

}  // namespace

bool PDFObjectDomain::MoveObjectsInto(PDFObjectDomain* target, const TwipsRect& rect, MoveRequest* request)
{
    MoveRequest fallback;
    MoveRequest& req = request != nullptr ? *request : fallback;
    req.moved = req.whollyInside = req.considered = req.characters = 0;
    req.shapes = req.images = req.tables = req.framedDomains = req.otherDomains = 0;
    if (!req.countOnly) {
        if (target == nullptr) {
            return false;
        }
        target->SetPageRoot(false, m_shapeJoining != 0);
        target->SetPageBox(rect, m_pageWidth, m_pageHeight, m_scale);
    }

    const TwipsRect area = WidenDegenerate(rect);
    if (req.textOnly && req.onlyCandidates && !req.candidateBoxes.empty() && !req.countOnly) {
        // Text runs only, measured by the boxes the caller gives (the region split's move,
        // a run per candidate nearly always): the same decisions and counts as below, with
        // the runs taken straight into the target's list.
        const int held = target->GetCount();
        const double required = req.wholeOnly ? 1.0 : kMoveShareText;
        bool released = false;
        for (const int i : req.candidates) {
            PDFObject* o = GetObject(i);
            if (!IsLive(o) || o == target || HeldBack(*o, req) || o->GetType() != kPDFTextRun) {
                continue;
            }
            const auto* run = static_cast<const PDFTextRun*>(o);
            if (run->direction == kTextTopToBottom || run->direction == kTextBottomToTop || run->IsTextShape()) {
                continue;
            }
            const double share = ShareInsideWidened(req.candidateBoxes[static_cast<std::size_t>(i)], area);
            if (share < 0.0) {
                continue;
            }
            ++req.considered;
            if (share >= 1.0) {
                ++req.whollyInside;
            }
            if (share < required) {
                continue;
            }
            ++req.moved;
            req.characters += run->GetLength();
            if (target->m_objects.size() == target->m_objects.capacity()) {
                (void)target->AddObject(ReleaseObject(i));  // the list grows as AddObject grows it
                continue;
            }
            // A live run is no entry Compact drops: joining the target changes nothing it tests.
            o->parent = target;
            target->m_objects.push_back(std::move(m_objects[static_cast<std::size_t>(i)]));
            released = true;
        }
        if (released) {
            DropChangeCount::Advance();  // the entries taken are left empty
        }
        // The target's own objects get the owners UpdateParents gives them; each run moved
        // got its owner as it joined, and a run holds no objects.
        for (int k = 0; k < held; ++k) {
            PDFObject* o = target->m_objects[static_cast<std::size_t>(k)].get();
            if (o != nullptr) {
                o->parent = target;
                if (IsDomainKind(o)) {
                    static_cast<PDFObjectDomain*>(o)->UpdateParents();
                }
            }
        }
        target->BreakForeignChains();
        return true;
    }
    const auto candidateCount = static_cast<int>(req.candidates.size());
    for (int k = 0; k < (req.onlyCandidates ? candidateCount : GetCount()); ++k) {
        const int i = req.onlyCandidates ? req.candidates[static_cast<std::size_t>(k)] : k;
        PDFObject* o = GetObject(i);
        if (!IsLive(o) || o == target) {
            continue;
        }
        if (HeldBack(*o, req)) {
            continue;
        }
        double required = kMoveShareObject;
        TwipsRect box;
        if (o->GetType() == kPDFTextRun) {
            const auto* run = static_cast<const PDFTextRun*>(o);
            if (req.textOnly && (run->direction == kTextTopToBottom || run->direction == kTextBottomToTop ||
                                 run->IsTextShape())) {
                continue;
            }
            box = req.onlyCandidates && !req.candidateBoxes.empty()
                      ? req.candidateBoxes[static_cast<std::size_t>(i)]
                      : layout::QuadBox(run->hasMetricsQuad != 0 ? run->metricsQuad : run->quad);  // GetMetricsOrGlyphBounds
            required = kMoveShareText;
        } else {
            if (req.textOnly) {
                continue;
            }
            if (std::find(req.leaveOut.begin(), req.leaveOut.end(), o) != req.leaveOut.end()) {
                continue;
            }
            box = layout::QuadBox(o->quad);
        }
        const double share = ShareInsideWidened(box, area);
        if (share < 0.0) {
            continue;
        }
        ++req.considered;
        if (req.wholeOnly) {
            required = 1.0;
        }
        if (share >= required) {
            ++req.moved;
            switch (o->GetType()) {
            case kPDFShape: ++req.shapes; break;
            case kPDFImage: ++req.images; break;
            case kPDFTextRun: req.characters += static_cast<const PDFTextRun*>(o)->GetLength(); break;
            case kPDFTable: ++req.tables; break;
            case kPDFObjectDomain:
                if (static_cast<const PDFObjectDomain*>(o)->IsFramed()) {
                    ++req.framedDomains;
                } else {
                    ++req.otherDomains;
                }
                break;
            default: break;
            }
            if (!req.countOnly) {
                (void)target->AddObject(ReleaseObject(i));
            }
        }
        if (share >= 1.0) {
            ++req.whollyInside;
        }
    }
    if (!req.countOnly) {
        target->UpdateParents();
        target->BreakForeignChains();
    }
    return true;
}

void PDFObjectDomain::AddLink(tLink link)
{
    try {
        m_links.push_back(std::move(link));
    } catch (const std::bad_alloc&) {
        // The link is lost; the page still converts without it.
    }
}

const tLink* PDFObjectDomain::GetLink(int i) const
{
    return i >= 0 && i < GetLinkCount() ? &m_links[static_cast<std::size_t>(i)] : nullptr;
}

void PDFObjectDomain::ApplyLinks()
{
    if (std::none_of(m_links.begin(), m_links.end(), [](const tLink& link) { return link.target != nullptr; })) {
        return;
    }
    // Each live object's box, filed by its top: a link looks only at the objects whose top
    // lies within the tallest box's height above its area, the only ones that can meet it.
    struct Filed {
        std::int64_t top;  // of the widened box
        PDFObject* object;
    };
    std::vector<Filed> filed;
    filed.reserve(m_objects.size());
    std::int64_t tallest = 0;
    for (const auto& entry : m_objects) {
        PDFObject* o = entry.get();
        if (!IsLive(o)) {
            continue;
        }
        o->UpdateBounds();
        const TwipsRect box = WidenDegenerate(o->bounds);
        if (box.right < box.left || box.bottom < box.top) {
            continue;  // an inverted box takes no link
        }
        tallest = std::max<std::int64_t>(tallest, std::int64_t{box.bottom} - box.top);
        filed.push_back({box.top, o});
    }
    std::sort(filed.begin(), filed.end(), [](const Filed& a, const Filed& b) { return a.top < b.top; });
    // Links are applied in their order, so where several take one object the last wins.
    for (const tLink& link : m_links) {
        if (link.target == nullptr) {
            continue;
        }
        const TwipsRect area{link.left, link.top, link.right, link.bottom};
        const TwipsRect widened = WidenDegenerate(area);
        const std::int64_t lowest = std::int64_t{widened.top} - tallest;
        auto it = std::lower_bound(filed.begin(), filed.end(), lowest,
                                   [](const Filed& f, std::int64_t top) { return f.top < top; });
        for (; it != filed.end() && it->top < widened.bottom; ++it) {
            if (ShareInside(it->object->bounds, area) >= kLinkShare) {
                it->object->linkTarget = link.target;
            }
        }
    }
}
