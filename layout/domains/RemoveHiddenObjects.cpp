// Objects painted wholly under a later opaque image or opaque rectangle cannot be seen.

#include "layout/domains/CleanUpPasses.h"

#include "layout/domains/BoxOverlap.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFShape.h"
#include "pdfmodel/objects/PDFTextRun.h"

namespace layout {
namespace {

// An opaque rectangle hides what lies under it only when both its sides are this long
// (twips): thinner ones are rulings and borders.
constexpr std::int32_t kMinHidingSide = 150;
// Text counts as under a cover when its corners lie within this margin (twips) of it.
constexpr std::int32_t kTextCoverMargin = 10;

}  // namespace

int HideObjectsUnder(PDFObjectDomain& domain, const Quad& quad, std::int32_t zOrder)
{
    const TwipsRect box = GetQuadRect(quad);
    int deleted = 0;
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (!IsLive(o) || o->zOrder >= zOrder || !BoxesOverlap(GetQuadRect(o->quad), box)) {
            continue;
        }
        const Quad* corners = &o->quad;
        std::int32_t margin = 0;
        if (o->GetType() == kPDFTextRun) {
            const auto* run = static_cast<const PDFTextRun*>(o);
            if (run->hasMetricsQuad != 0) {
                corners = &run->metricsQuad;
            }
            margin = kTextCoverMargin;
        }
        bool inside = true;
        for (const TwipsPoint& p : *corners) {
            inside = inside && IsPointInQuad(quad, p, margin);
        }
        if (inside) {
            o->SetDeleted();
            ++deleted;
        }
    }
    return deleted;
}

int RemoveHiddenObjects(PDFObjectDomain& domain)
{
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (!IsLive(o) || !o->IsOpaque()) {
            continue;
        }
        if (o->GetType() == kPDFImage) {
            const Quad cover = o->quad;
            HideObjectsUnder(domain, cover, o->zOrder);
        } else if (o->GetType() == kPDFShape) {
            const auto* shape = static_cast<const PDFShape*>(o);
            Quad rect{};
            if (shape->HasOverlappingSubpaths() || !shape->GetRectangle(&rect, true)) {
                continue;
            }
            const TwipsRect r = GetQuadRect(rect);
            if (r.Width() >= kMinHidingSide && r.Height() >= kMinHidingSide) {
                HideObjectsUnder(domain, rect, o->zOrder);
            }
        }
    }
    return domain.Compact();
}

}  // namespace layout
