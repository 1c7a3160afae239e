#include "layout/tables/RulingPasses.h"

#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFDocumentContext.h"
#include "writers/MSWordRecords.h"

namespace layout {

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
