#include "layout/tables/RulingPasses.h"

#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFDocumentContext.h"
#include "writers/MSWordRecords.h"

#include <algorithm>

namespace layout {
namespace {

// Room a text box without border or fill takes beyond its longest line (twips, and per
// cent of its width when that is more).
constexpr std::int32_t kTextBoxSlackTwips = 60;
constexpr std::int32_t kTextBoxSlackPercent = 2;

}  // namespace

void GetTextBoxDesc(PDFObjectDomain& domain, MSWordTextBox* out)
{
    if (out == nullptr) {
        return;
    }
    domain.UpdateBounds(true);
    const TwipsRect box = GetObjectRect(domain);
    MSWordTextBox desc;
    desc.left = desc.innerLeft = box.left;
    desc.top = desc.innerTop = box.top;
    desc.right = desc.innerRight = box.right;
    desc.bottom = desc.innerBottom = box.bottom;
    desc.shapeId = domain.textBoxShapeId;
    desc.alignment = domain.alignment;
    desc.fitToText = false;
    if (!domain.IsFramed() || (domain.bordered == 0 && domain.filled == 0 && domain.shadowed == 0)) {
        // A box nobody sees is only there to hold its lines where they stood. A word
        // processor measures text in its own units and rounds otherwise, so a box cut to
        // the exact width of its longest line would push that line's last word down: the
        // box takes a little room on the side its lines do not start from.
        const std::int32_t slack = std::max(kTextBoxSlackTwips, (box.right - box.left) * kTextBoxSlackPercent / 100);
        if (domain.alignment == 1) {
            desc.left -= slack / 2;
            desc.right += slack - slack / 2;
        } else if (domain.alignment == 2) {
            desc.left -= slack;
        } else {
            desc.right += slack;
        }
        desc.innerLeft = desc.left;
        desc.innerRight = desc.right;
    }
    if (domain.IsFramed()) {
        desc.hasBorder = domain.bordered != 0;
        desc.borderColor = domain.borderColor;
        desc.borderWidth = domain.borderWidth;
        desc.hasFill = domain.filled != 0;
        desc.fillColor = domain.frameFillColor;
        desc.hasShadow = domain.shadowed != 0;
        desc.shadowColor = domain.shadowColor;
        desc.shadowOffsetX = domain.shadowOffsetX;
        desc.shadowOffsetY = domain.shadowOffsetY;
        desc.insetLeft = domain.paddingLeft;
        desc.insetTop = domain.paddingTop;
        desc.insetRight = domain.paddingRight;
        desc.insetBottom = domain.paddingBottom;
        if (desc.hasBorder && domain.GetDocumentKind() != kDocumentExcel) {
            // The inner box lies inside the border's inner half.
            const std::int32_t w = domain.borderWidth;
            const std::int32_t inset = w - w / 2;
            desc.innerLeft += inset;
            desc.innerTop += inset;
            desc.innerRight -= inset;
            desc.innerBottom -= inset;
        }
    }
    *out = desc;
}

}  // namespace layout
