// White or unpainted rectangles that cover nothing drawn before them change nothing on the
// page; they only make regions and tables out of thin air.

#include "layout/domains/CleanUpPasses.h"

#include "layout/domains/BoxOverlap.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFShape.h"
#include "pdfmodel/objects/PDFTextRun.h"

namespace layout {
namespace {

constexpr std::int32_t kWhite = 0xFFFFFF;
// The Darken blend mode: a white or unpainted shape under it leaves the page as it was.
constexpr std::int32_t kBlendDarken = 5;

bool IsBlankRectangle(const PDFShape& shape)
{
    Quad q{};
    return shape.GetRectangle(&q, true) && (!shape.IsFilled() || shape.fillColor == kWhite) &&
           (!shape.IsStroked() || shape.strokeColor == kWhite);
}

// The box an earlier object shows, or nothing for text that shows nothing.
std::optional<TwipsRect> VisibleBox(const PDFObject& o)
{
    if (o.GetType() == kPDFTextRun) {
        const auto& run = static_cast<const PDFTextRun&>(o);
        if (run.IsBlank() || run.synthetic != 0) {
            return std::nullopt;
        }
        return run.GetMetricsOrGlyphBounds();
    }
    return GetQuadRect(o.quad);
}

}  // namespace

void RemoveInvisibleRectangles(PDFObjectDomain& domain)
{
    bool any = false;
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (!IsLive(o) || o->GetType() != kPDFShape) {
            continue;
        }
        const auto* shape = static_cast<const PDFShape*>(o);
        const PDFGraphicState* state = shape->GetGraphicState();
        if (state != nullptr && state->blendMode == kBlendDarken && IsBlankRectangle(*shape)) {
            o->SetDeleted();
            any = true;
        }
    }
    for (bool sweep = true; sweep;) {
        sweep = false;
        for (int i = 0; i < domain.GetCount(); ++i) {
            PDFObject* o = domain.GetObject(i);
            if (!IsLive(o) || o->GetType() != kPDFShape || o->GetClipContainer() != nullptr ||
                !IsBlankRectangle(*static_cast<const PDFShape*>(o))) {
                continue;
            }
            bool covers = false;
            const TwipsRect box = GetQuadRect(o->quad);
            for (int k = 0; k < i && !covers; ++k) {
                const PDFObject* before = domain.GetObject(k);
                if (!IsLive(before) || before->zOrder > o->zOrder) {
                    continue;
                }
                const auto seen = VisibleBox(*before);
                covers = seen.has_value() && BoxesOverlap(*seen, box);
            }
            if (!covers) {
                o->SetDeleted();
                any = true;
                sweep = true;
            }
        }
    }
    if (any) {
        domain.Compact();
    }
}

}  // namespace layout
