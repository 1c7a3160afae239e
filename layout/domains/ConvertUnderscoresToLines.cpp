// A row of underscores typed as text (a form's fill-in line) becomes one drawn line, so
// that the output does not wrap or reflow a string of "_" characters.

#include "layout/domains/CleanUpPasses.h"

#include "layout/domains/ColumnPasses.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFShape.h"
#include "pdfmodel/objects/PDFTextRun.h"

#include <memory>

namespace layout {
namespace {

// Fewer underscore runs than this stay text.
constexpr int kMinUnderscoreRuns = 5;
// Stroke width of the line, EMU (5 twips).
constexpr std::int32_t kUnderscoreLineEmu = 3175;
// The line lies this fraction (1/6) of the size below the baseline.
constexpr std::int32_t kUnderscoreDropDivisor = 6;
// Miter limit of the line's state, 16.16.
constexpr pdfl::ASFixed kUnderscoreMiterLimit = 8 * pdfl::kASFixedOne;

bool IsUnderscoreChain(const PDFTextRun& head)
{
    int count = 0;
    for (const PDFTextRun* r = &head; r != nullptr; r = r->NextRun()) {
        if (r->text != u"_") {
            return false;
        }
        ++count;
    }
    return count >= kMinUnderscoreRuns;
}

std::unique_ptr<PDFShape> MakeUnderscoreLine(const PDFTextRun& head)
{
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    head.GetChainBounds(&left, &top, &right, &bottom, false);
    const std::int32_t y = head.originY + head.size / kUnderscoreDropDivisor;

    auto shape = std::make_unique<PDFShape>();
    shape->synthetic = 1;
    PATH_SEGMENT move;
    move.type = kSegMoveTo;
    move.pointCount = 1;
    move.devicePoints[0] = {head.originX, y};
    PATH_SEGMENT line = move;
    line.type = kSegLineTo;
    line.devicePoints[0] = {right, y};
    if (!shape->AddSegment(move, true) || !shape->AddSegment(line, true)) {
        return nullptr;
    }
    shape->paintOp = kPaintStroke;

    PDFGraphicState state;
    state.strokeRGB = head.textColor;
    state.fillRGB = kColorNone;
    state.miterLimit = kUnderscoreMiterLimit;
    state.isDefault = 0;
    shape->SetGraphicState(&state, pdfl::kASFixedOne, pdfl::kASFixedOne);
    shape->strokeColor = head.textColor;
    shape->fillColor = kColorNone;
    shape->strokeWidth = kUnderscoreLineEmu;
    shape->zOrder = head.zOrder;
    shape->quad = QuadFromRect({head.originX, y, right, y});
    shape->UpdateBounds();
    return shape;
}

bool IsUnderscoreLine(const PDFObject* o)
{
    if (!IsLive(o) || o->GetType() != kPDFTextRun || o->prev != nullptr) {
        return false;
    }
    const auto* head = static_cast<const PDFTextRun*>(o);
    return head->direction == kTextHorizontal && !head->IsTextShape() && IsUnderscoreChain(*head);
}

// Whether Compact would keep every entry of the list where it is.
bool CompactKeepsAll(const PDFObjectDomain& domain)
{
    for (int i = 0; i < domain.GetCount(); ++i) {
        const PDFObject* o = domain.GetObject(i);
        if (o == nullptr || o->IsDeleted()) {
            return false;
        }
        if (o->GetType() == kPDFObjectDomain) {
            const auto* sub = static_cast<const PDFObjectDomain*>(o);
            if (sub->GetCount() == 0 && !sub->IsFramed()) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

bool ConvertUnderscoresToLines(PDFObjectDomain& domain)
{
    if (domain.IsFramed()) {
        return false;
    }
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (IsLive(o) && o->GetType() == kPDFObjectDomain) {
            ConvertUnderscoresToLines(*static_cast<PDFObjectDomain*>(o));
        }
    }
    // Most lists hold no row of underscores: the column test (a walk of every line) then
    // decides only whether the list is compacted, which changes nothing when every entry
    // stays.
    bool anyUnderscores = false;
    for (int i = 0; i < domain.GetCount() && !anyUnderscores; ++i) {
        anyUnderscores = IsUnderscoreLine(domain.GetObject(i));
    }
    if (!anyUnderscores && CompactKeepsAll(domain)) {
        return false;
    }
    if (!IsTextColumn(domain)) {
        return false;
    }
    PDFObjectDomain* root = domain.GetRoot() != nullptr ? domain.GetRoot() : &domain;
    bool changed = false;
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (!IsLive(o) || o->GetType() != kPDFTextRun || o->prev != nullptr) {
            continue;
        }
        auto* head = static_cast<PDFTextRun*>(o);
        if (head->direction != kTextHorizontal || head->IsTextShape() || !IsUnderscoreChain(*head)) {
            continue;
        }
        auto shape = MakeUnderscoreLine(*head);
        if (shape == nullptr || !root->AddObject(std::move(shape))) {
            continue;
        }
        for (PDFTextRun* r = head; r != nullptr;) {
            PDFTextRun* following = r->NextRun();
            r->SetDeleted();
            r = following;
        }
        changed = true;
    }
    domain.Compact();
    return changed;
}

}  // namespace layout
