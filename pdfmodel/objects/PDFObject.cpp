#include "pdfmodel/objects/PDFObject.h"

#include "pdfmodel/objects/DropChangeCount.h"
#include "pdfmodel/objects/PDFClipContainer.h"
#include "pdfmodel/objects/UnitConversions.h"

#include <cstdlib>

namespace {

const PDFGraphicState& DefaultGraphicState()
{
    static const PDFGraphicState state;
    return state;
}

// An immutable copy of state to share. Consecutive objects of a page are mostly painted
// with one state (the runs of a text element, a run and its clone or synthetic blank), so
// the copy last made on this thread is reused whenever the state equals it.
GraphicStateRef SharedGraphicState(const PDFGraphicState& state)
{
    thread_local GraphicStateRef last;
    if (!last || (last.get() != &state && !(*last.get() == state))) {
        last = GraphicStateRef::Make(state);
    }
    return last;
}

}  // namespace

PDFObject::PDFObject(PDFObjectType type) : m_type(type) {}

PDFObject::~PDFObject()
{
    // SetClipContainer(nullptr) written out: pages free their objects by the thousand,
    // nearly all of them without a container.
    if (m_clipContainer != nullptr) {
        m_clipContainer->Release();
        m_clipContainer = nullptr;
    }
}

bool PDFObject::IsInsideQuad(const Quad&) const
{
    return false;
}

bool PDFObject::IsOpaque() const
{
    return IsFilled() && opaqueContext != 0 && opaque != 0;
}

bool PDFObject::IsEqual(const PDFObject* other) const
{
    if (other == nullptr || GetType() != other->GetType() || fillColor != other->fillColor ||
        strokeColor != other->strokeColor || strokeWidth != other->strokeWidth ||
        fillOpacity != other->fillOpacity || strokeOpacity != other->strokeOpacity ||
        !(matrix == other->matrix)) {
        return false;
    }
    const PDFGraphicState& mine = GraphicState();
    const PDFGraphicState& theirs = other->GraphicState();
    if (mine.IsDefault() || theirs.IsDefault()) {
        return mine.IsDefault() && theirs.IsDefault();
    }
    return mine == theirs;
}

void PDFObject::CopyTo(PDFObject* target) const
{
    target->matrix = matrix;
    target->quad = quad;
    target->bounds = bounds;
    target->fillColor = fillColor;
    target->strokeColor = strokeColor;
    target->strokeWidth = strokeWidth;
    target->synthetic = synthetic;
    target->opaque = opaque;
    target->deleted = deleted;
    if (deleted != 0) {
        DropChangeCount::Advance();
    }
    target->opaqueContext = opaqueContext;
    target->m_graphicState = m_graphicState;
    target->fillOpacity = fillOpacity;
    target->strokeOpacity = strokeOpacity;
    target->zOrder = zOrder;
    target->linkTarget = linkTarget;
    target->aboveText = aboveText;
    target->prev = nullptr;
    target->next = nullptr;
    target->parent = nullptr;
    target->SetClipContainer(m_clipContainer);
}

PDFObject* PDFObject::LinkNext(PDFObject* nextObject)
{
    next = nextObject;
    if (nextObject != nullptr) {
        nextObject->prev = this;
    }
    return nextObject;
}

void PDFObject::UnlinkPrev()
{
    if (prev != nullptr) {
        prev->next = nullptr;
    }
    prev = nullptr;
}

PDFObject* PDFObject::UnlinkNext()
{
    PDFObject* former = next;
    if (next != nullptr) {
        next->prev = nullptr;
    }
    next = nullptr;
    return former;
}

PDFObject* PDFObject::Unlink()
{
    UnlinkPrev();
    return UnlinkNext();
}

void PDFObject::SetDeleted()
{
    Unlink();
    deleted = 1;
    DropChangeCount::Advance();
}

void PDFObject::SetGraphicState(const PDFGraphicState* state, pdfl::ASFixed fillFactor,
                                pdfl::ASFixed strokeFactor)
{
    opaque = 1;
    fillOpacity = pdfl::kASFixedOne;
    strokeOpacity = pdfl::kASFixedOne;
    if (state != nullptr) {
        // state may be this object's own (a copy of an object onto itself): read on
        // from the stored copy, which the assignment cannot free.
        m_graphicState = SharedGraphicState(*state);
        state = m_graphicState.get();
        if (state->fillOpacity != pdfl::kASFixedOne || state->overprintFill != 0) {
            opaque = 0;
        }
        fillOpacity = state->fillOpacity;
        strokeOpacity = state->strokeOpacity;
        if (state->blendMode != kBlendCompatible && state->blendMode != kBlendNormal) {
            opaque = 0;
            if (state->blendMode == kBlendMultiply) {
                // Multiply darkens; as a flat colour it reads best at half strength.
                if (IsFilled()) {
                    fillOpacity /= 2;
                }
                if (IsStroked()) {
                    strokeOpacity /= 2;
                }
            }
        }
    } else {
        m_graphicState.reset();
    }
    // A factor of one keeps the value (as the product would): most objects have it.
    if (fillFactor != pdfl::kASFixedOne) {
        fillOpacity = pdfl::ASFixedMul(fillOpacity, fillFactor);
    }
    if (strokeFactor != pdfl::kASFixedOne) {
        strokeOpacity = pdfl::ASFixedMul(strokeOpacity, strokeFactor);
    }
    if (fillOpacity != pdfl::kASFixedOne) {
        opaque = 0;
    }
}

const PDFGraphicState* PDFObject::GetGraphicState() const
{
    const PDFGraphicState& state = GraphicState();
    return state.IsDefault() ? nullptr : &state;
}

const PDFGraphicState& PDFObject::GraphicState() const
{
    return m_graphicState ? *m_graphicState.get() : DefaultGraphicState();
}

PDFGraphicState& PDFObject::EditGraphicState()
{
    // Every shared copy was made as a changeable PDFGraphicState (SharedGraphicState and
    // below); one this object alone holds is changed in place. The objects of a page
    // belong to one conversion thread, so the count cannot change under us.
    if (!m_graphicState.IsUnique()) {
        m_graphicState = GraphicStateRef::Make(GraphicState());
    }
    return m_graphicState.Mutable();
}

void PDFObject::UpdateStrokeWidth()
{
    strokeWidth = 0;
    const PDFGraphicState& state = GraphicState();
    if (!IsStroked() || state.IsDefault()) {
        return;
    }
    const pdfl::ASFixedPoint end = pdfl::ASFixedMatrixTransform(matrix, {state.lineWidth, 0});
    const pdfl::ASFixedPoint origin = pdfl::ASFixedMatrixTransform(matrix, {0, 0});
    strokeWidth = FixedToEmu(GetDistance(end.h, end.v, origin.h, origin.v));
}

bool PDFObject::HasSameQuad(const PDFObject* other) const
{
    for (int i = 0; i < 4; ++i) {
        if (std::llabs(static_cast<long long>(quad[i].x) - other->quad[i].x) > 7 ||
            std::llabs(static_cast<long long>(quad[i].y) - other->quad[i].y) > 7) {
            return false;
        }
    }
    return true;
}

bool PDFObject::PrepareOffPageTest(std::int32_t, std::int32_t)
{
    return true;
}

void PDFObject::RemoveIfOffPage(std::int32_t pageWidth, std::int32_t pageHeight)
{
    if (!PrepareOffPageTest(pageWidth, pageHeight) || IsDeleted()) {
        return;
    }
    UpdateBounds();
    RemoveIfBoundsOffPage(pageWidth, pageHeight);
}

void PDFObject::RemoveIfBoundsOffPage(std::int32_t pageWidth, std::int32_t pageHeight)
{
    // Cells of one eighth of the page: objects within about one cell left of or above the
    // page survive (quotients truncate toward zero).
    const std::int32_t cx = (pageWidth + 8) / 8;
    const std::int32_t cy = (pageHeight + 8) / 8;
    if (cx == 0 || cy == 0) {
        return;
    }
    if (bounds.left / cx >= 8 || bounds.top / cy >= 8 || bounds.right / cx < 0 ||
        bounds.bottom / cy < 0) {
        SetDeleted();
    }
}

void PDFObject::SetClipContainer(PDFClipContainer* clip)
{
    if (clip != nullptr) {
        clip->AddRef();
    }
    if (m_clipContainer != nullptr) {
        m_clipContainer->Release();
    }
    m_clipContainer = clip;
}
