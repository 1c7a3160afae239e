#include "engine/PDFDocument.h"

#include "engine/EngineStatistics.h"
#include "engine/PathShapes.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFGraphicState.h"
#include "pdfmodel/objects/PDFShape.h"
#include "platform/pdfl/PDEGraphicState.h"
#include "platform/pdfl/PdflError.h"

#include <algorithm>

namespace {

// Contents nest through forms, marked content and groups; deeper nesting than this is
// not drawn (the library stops far earlier for sane files).
constexpr int kMaxContentDepth = 32;

// Stroked paths with more points than this are dealt out into pieces of about
// kStrokedPathPiecePoints, so no writer or layout pass meets one huge shape.
constexpr int kMaxStrokedPathPoints = 8000;
constexpr int kStrokedPathPiecePoints = 4000;

// The element's own matrix concatenated onto the current one; an unreadable or
// all-zero own matrix counts as the identity.
pdfl::ASFixedMatrix GetElementMatrix(const pdfl::PDEElement& element, const pdfl::ASFixedMatrix& current)
{
    pdfl::ASFixedMatrix own = pdfl::kASFixedIdentity;
    try {
        own = pdfl::PDEElementGetMatrix(element);
    } catch (const pdfl::PdflError&) {
        own = pdfl::kASFixedIdentity;
    }
    if (own == pdfl::ASFixedMatrix{0, 0, 0, 0, 0, 0})
        own = pdfl::kASFixedIdentity;
    return pdfl::ASFixedMatrixConcat(current, own);
}

// The point a segment leaves the pen at (ClosePath: the subpath's start).
pdfl::ASFixedPoint EndPoint(const PATH_SEGMENT& segment, pdfl::ASFixedPoint subpathStart)
{
    switch (segment.type) {
    case kSegCurveTo: return segment.pdfPoints[3];
    case kSegClosePath: return subpathStart;
    default: return segment.pdfPoints[0];
    }
}

class DepthGuard {
public:
    explicit DepthGuard(int& depth) : m_depth(depth) { ++m_depth; }
    ~DepthGuard() { --m_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    int& m_depth;
};

} // namespace

void PDFDocument::ReadContent(const pdfl::PDEContent& content, const pdfl::ASFixedMatrix& matrix,
                              pdfl::ASFixed fillFactor, pdfl::ASFixed strokeFactor, PDFClipContainer* clip,
                              bool opaqueContext, int enclosingBlendMode)
{
    if (!content)
        return;
    if (m_contentDepth >= kMaxContentDepth) {
        GetStatistics().Increment(kStatContentTooDeep);
        return;
    }
    DepthGuard depth(m_contentDepth);
    const int count = pdfl::PDEContentGetNumElems(content);
    for (int index = 0; index < count; ++index) {
        try {
            const pdfl::PDEElement element = pdfl::PDEContentGetElem(content, index);
            PDFGraphicState state;
            pdfl::PDEGraphicState libraryState;
            if (pdfl::PDEElementHasGState(element, &libraryState))
                state.SetFromPDE(libraryState, GetColorTransforms());
            const pdfl::ASFixedMatrix elementMatrix = GetElementMatrix(element, matrix);
            // FIXME: build the element's clip container from its PDEClip; until then
            // every element takes the clip of its parent.
            PDFClipContainer* elementClip = clip;

            switch (pdfl::PDEObjectGetType(element)) {
            case pdfl::kPDEPath:
                // FIXME: a path filled with a shading pattern becomes the shading clipped
                // to the path; until shadings are read it is an ordinary path, as when
                // its clip cannot be built.
                ReadPath(pdfl::PDEElementAsPath(element), elementMatrix, &state, fillFactor, strokeFactor,
                         elementClip, opaqueContext, enclosingBlendMode);
                break;
            case pdfl::kPDEForm:
                ReadForm(pdfl::PDEElementAsForm(element), elementMatrix, &state, fillFactor, strokeFactor,
                         elementClip, opaqueContext);
                break;
            case pdfl::kPDEContainer:
                ReadContent(pdfl::PDEContainerGetContent(pdfl::PDEElementAsContainer(element)), elementMatrix,
                            fillFactor, strokeFactor, elementClip, opaqueContext, kBlendNormal);
                break;
            case pdfl::kPDEGroup:
                ReadContent(pdfl::PDEGroupGetContent(pdfl::PDEElementAsGroup(element)), elementMatrix, fillFactor,
                            strokeFactor, elementClip, opaqueContext, kBlendNormal);
                break;
            case pdfl::kPDEText:
                ReadTextRuns(m_pageDomain.get(), pdfl::PDEElementAsText(element), elementMatrix, fillFactor,
                             strokeFactor, elementClip, opaqueContext, false);
                break;
            case pdfl::kPDEImage:
                ReadImage(pdfl::PDEElementAsImage(element), elementMatrix, &state, fillFactor, strokeFactor,
                          elementClip, opaqueContext);
                break;
            case pdfl::kPDEShading:
                // FIXME: smooth shadings are approximated by shapes.
                break;
            default: break;
            }
        } catch (const pdfl::PdflError&) {
            GetStatistics().Increment(kStatElementFailed);
        }
    }
}

void PDFDocument::ReadForm(const pdfl::PDEForm& form, const pdfl::ASFixedMatrix& matrix,
                           const PDFGraphicState* state, pdfl::ASFixed fillFactor, pdfl::ASFixed strokeFactor,
                           PDFClipContainer* clip, bool opaqueContext)
{
    try {
        // The form's own state scales the opacity of everything inside it.
        PDFShape scratch;
        scratch.SetGraphicState(state, fillFactor, strokeFactor);
        const pdfl::PDEContent content = pdfl::PDEFormGetContent(form);
        if (opaqueContext)
            opaqueContext = scratch.IsOpaque();
        const pdfl::ASFixedMatrix combined = pdfl::ASFixedMatrixConcat(matrix, pdfl::PDEFormGetMatrix(form));
        // FIXME: clip the content to the form's BBox once clip containers are built.
        ReadContent(content, combined, scratch.GetFillOpacity(), scratch.GetStrokeOpacity(), clip, opaqueContext,
                    state ? state->blendMode : kBlendNormal);
    } catch (const pdfl::PdflError&) {
        GetStatistics().Increment(kStatFormFailed);
    }
}

bool PDFDocument::AddStrokedPathInPieces(const PDFShape& shape)
{
    //   m--l--l--l ... l | m'--l--l ... l | m''--l ...
    //   piece 1 (>= 4000) | piece 2         | the rest
    // A piece ends at the first segment boundary after it holds enough points; a piece
    // that starts inside a subpath begins with a move to the pen's position (m').
    std::unique_ptr<PDFShape> piece;
    pdfl::ASFixedPoint pen{};
    pdfl::ASFixedPoint subpathStart{};
    auto openPiece = [&]() {
        piece = PDFShape::CreateFrom(shape, true);
        // One reservation per piece: growing one segment at a time would copy the
        // path over and over.
        return piece->Reserve(std::min(shape.GetSegmentCount(), 2 * kStrokedPathPiecePoints));
    };
    for (const PATH_SEGMENT& segment : shape.Segments()) {
        const bool startsSubpath = segment.type == kSegMoveTo || segment.type == kSegRect;
        if (piece && piece->GetPointCount() >= kStrokedPathPiecePoints) {
            if (!m_pageDomain->AddObject(std::move(piece)))
                return false;
        }
        if (!piece) {
            if (!openPiece())
                return false;
            if (!startsSubpath) {
                PATH_SEGMENT move;
                move.type = kSegMoveTo;
                move.pointCount = 1;
                move.hasPdfPoints = 1;
                move.pdfPoints[0] = pen;
                move.owner = piece.get();
                if (!piece->AddSegment(move, true))
                    return false;
            }
        }
        PATH_SEGMENT copy = segment;
        copy.owner = piece.get();
        if (!piece->AddSegment(copy, true))
            return false;
        if (startsSubpath)
            subpathStart = segment.pdfPoints[0];
        pen = EndPoint(segment, subpathStart);
    }
    return !piece || m_pageDomain->AddObject(std::move(piece));
}

bool PDFDocument::ReadPath(const pdfl::PDEPath& path, const pdfl::ASFixedMatrix& matrix,
                           const PDFGraphicState* state, pdfl::ASFixed fillFactor, pdfl::ASFixed strokeFactor,
                           PDFClipContainer* clip, bool opaqueContext, int enclosingBlendMode)
{
    if (!options.paths)
        return false;
    std::unique_ptr<PDFShape> shape =
        BuildShapeFromPath(path, matrix, state, fillFactor, strokeFactor, false, enclosingBlendMode);
    if (!shape)
        return false;

    if (shape->paintOp & kPaintEOFill) {
        Quad corners{};
        if (shape->GetRectangle(&corners, false)) {
            shape->paintOp = (shape->paintOp & kPaintStroke) | kPaintFill;
            GetStatistics().Increment(kStatEvenOddRectangle);
        } else {
            GetStatistics().Increment(kStatEvenOddFill);
        }
    }
    shape->SetClipContainer(clip);
    shape->SetOpaqueContext(opaqueContext);
    shape->zOrder = m_sequence++;

    if (shape->GetPointCount() > kMaxStrokedPathPoints && !shape->IsFilled() && shape->IsStroked()) {
        GetStatistics().Increment(kStatStrokedPathSplit);
        return AddStrokedPathInPieces(*shape);
    }
    return m_pageDomain->AddObject(std::move(shape));
}
