/*
 * Walks a tree of library page content and turns it into the engine's own objects. An element's
 * graphic state, matrix and clip are worked out first, then the element goes to the reader for its
 * type. Containers and groups re-enter ReadContent directly and forms re-enter it through
 * ReadForm, so matrix, opacity factors and clip build up on the way down. Paths end in ReadPath,
 * which adds one shape to m_pageDomain, or several when a long outline is cut. The recursion
 * shares m_contentDepth, and m_sequence numbers shapes as they are read, so elements have to be
 * visited in content order.
 */
#include "engine/PDFDocument.h"

#include "engine/ClipStatistics.h"
#include "engine/ElementMatrix.h"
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

// The point a segment leaves the pen at (ClosePath: the subpath's start).
pdfl::ASFixedPoint EndPoint(const PATH_SEGMENT& segment, pdfl::ASFixedPoint subpathStart)
{
    switch (segment.type) {
    // Point 0 of a curve is where it starts, 1 and 2 are its controls and 3 is its end.
    case kSegCurveTo: return segment.pdfPoints[3];
    case kSegClosePath: return subpathStart;
    // Moves and lines hold one point; a rectangle brings the pen back to its first corner.
    default: return segment.pdfPoints[0];
    }
}

// Counts one level of nesting for as long as it lives. The destructor also runs when a library
// error unwinds the call; without it the count would stay raised and later contents would be
// refused as too deep.
class DepthGuard {
public:
    explicit DepthGuard(int& depth) : m_depth(depth) { ++m_depth; }
    ~DepthGuard() { --m_depth; }
    // A copy would lower the same counter a second time.
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    int& m_depth;
};

} // namespace

// Places an element's own matrix under the matrix of the content that holds it. An element whose
// matrix can't be read is treated as having none, so it is still drawn in the content's space.
pdfl::ASFixedMatrix GetElementMatrix(const pdfl::PDEElement& element, const pdfl::ASFixedMatrix& current)
{
    pdfl::ASFixedMatrix own = pdfl::kASFixedIdentity;
    try {
        own = pdfl::PDEElementGetMatrix(element);
    } catch (const pdfl::PdflError&) {
        own = pdfl::kASFixedIdentity;
    }
    // An all-zero matrix would collapse every point of the element into one, so it counts as no
    // matrix.
    if (own == pdfl::ASFixedMatrix{0, 0, 0, 0, 0, 0})
        own = pdfl::kASFixedIdentity;
    return pdfl::ASFixedMatrixConcat(current, own);
}

void PDFDocument::ReadContent(const pdfl::PDEContent& content, const pdfl::ASFixedMatrix& matrix,
                              pdfl::ASFixed fillFactor, pdfl::ASFixed strokeFactor, PDFClipContainer* clip,
                              bool opaqueContext, int enclosingBlendMode)
{
    if (!content)
        return;
    // Tested before the guard raises the count: depths 0 to 31 are read, and a 33rd nested call is
    // only counted in the statistics. Forms use up levels too, since ReadForm calls back into this
    // method.
    if (m_contentDepth >= kMaxContentDepth) {
        GetStatistics().Increment(kStatContentTooDeep);
        return;
    }
    DepthGuard depth(m_contentDepth);
    const int count = pdfl::PDEContentGetNumElems(content);
    // Consecutive elements painted under one library clip share its container.
    pdfl::PDEClip lastClip;
    PDFClipContainer* lastContainer = nullptr;
    const bool readClips = documentKind != kDocumentText;
    for (int index = 0; index < count; ++index) {
        try {
            const pdfl::PDEElement element = pdfl::PDEContentGetElem(content, index);
            PDFGraphicState state;
            // An element without a graphic state goes on with the default one.
            if (pdfl::PDEElementHasGState(element, nullptr))
                state = m_graphicStates.Convert(element->gstate, GetColorTransforms());
            const pdfl::ASFixedMatrix elementMatrix = GetElementMatrix(element, matrix);
            const int kind = pdfl::PDEObjectGetType(element);
            PDFClipContainer* elementClip = clip;
            // A container takes the inherited clip; the elements inside it are asked for their own
            // clips when its content is read.
            if (readClips && kind != pdfl::kPDEContainer) {
                pdfl::PDEClip libraryClip;
                try {
                    libraryClip = pdfl::PDEElementGetClip(element);
                } catch (const pdfl::PdflError&) {
                    libraryClip = nullptr;
                }
                // Reuse is valid only within this call, where matrix and clip stay the same; that
                // is why the pair is local and not a member.
                if (libraryClip && libraryClip == lastClip) {
                    elementClip = lastContainer;
                    GetStatistics().Increment(kStatClipReused);
                } else if (libraryClip) {
                    bool hasTextClip = false;
                    // Built with the content's matrix rather than elementMatrix, so elements with
                    // different matrices of their own can share the result.
                    elementClip = BuildElementClip(element, matrix, clip, &hasTextClip);
                    // Remembered only after the build has succeeded: if it throws, lastClip and
                    // lastContainer still belong together.
                    lastClip = libraryClip;
                    lastContainer = elementClip;
                }
            }

            switch (kind) {
            case pdfl::kPDEPath: {
                const pdfl::PDEPath path = pdfl::PDEElementAsPath(element);
                // Gets both matrices, as ReadPath does below: the content's matrix for the pattern
                // and the element's for the path's geometry.
                if (!ReadShadingPatternFill(path, matrix, elementMatrix, &state, fillFactor, strokeFactor,
                                            elementClip, opaqueContext)) {
                    ReadPath(path, elementMatrix, &state, fillFactor, strokeFactor, elementClip, opaqueContext,
                             enclosingBlendMode, &matrix);
                } else if (pdfl::PDEPathGetPaintOp(path) & pdfl::kPDEStroke) {
                    // The shading stands for the fill; the outline is still drawn.
                    auto outline = std::make_shared<pdfl::PDEPathData>(*path);
                    // Set on a copy, because the library's path must keep its own paint operator.
                    // No pattern space is passed on: only the outline is left to draw.
                    outline->paintOp = pdfl::kPDEStroke;
                    ReadPath(outline, elementMatrix, &state, fillFactor, strokeFactor, elementClip, opaqueContext,
                             enclosingBlendMode);
                }
                break;
            }
            case pdfl::kPDEForm:
                ReadForm(pdfl::PDEElementAsForm(element), elementMatrix, &state, fillFactor, strokeFactor,
                         elementClip, opaqueContext);
                break;
            case pdfl::kPDEContainer:
                // Neither containers nor groups change the opacity factors; only a form does.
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
                ReadShading(pdfl::PDEElementAsShading(element), elementMatrix, &state, fillFactor, strokeFactor,
                            elementClip, opaqueContext);
                break;
            default: break;
            }
        } catch (const pdfl::PdflError&) {
            // The try block encloses one element, so a failure costs that element alone and the
            // loop goes on with the next.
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
        // The scratch shape is never added to a domain. It only combines the state with the
        // incoming factors, and the opacities read back from it become the factors for the form's
        // content.
        scratch.SetGraphicState(state, fillFactor, strokeFactor);
        const pdfl::PDEContent content = pdfl::PDEFormGetContent(form);
        // Can only turn from true to false: a form inside a context that is not opaque never
        // becomes opaque again.
        if (opaqueContext)
            opaqueContext = scratch.IsOpaque();
        const pdfl::ASFixedMatrix combined = pdfl::ASFixedMatrixConcat(matrix, pdfl::PDEFormGetMatrix(form));
        // The form paints nothing outside its box.
        PDFClipContainer* contentClip = clip;
        pdfl::ASFixedRect box;
        if (documentKind != kDocumentText && ReadFormBox(form, box)) {
            // When no clip can be built from the box, the content keeps the clip it inherited.
            if (PDFClipContainer* boxClip = BuildRectClip(box.left, box.bottom, box.right, box.top, combined, clip))
                contentClip = boxClip;
        }
        ReadContent(content, combined, scratch.GetFillOpacity(), scratch.GetStrokeOpacity(), contentClip,
                    opaqueContext, state ? state->blendMode : kBlendNormal);
    } catch (const pdfl::PdflError&) {
        GetStatistics().Increment(kStatFormFailed);
    }
}

// Returns false as soon as a piece can't be grown or added; pieces added before that stay in the
// page domain.
bool PDFDocument::AddStrokedPathInPieces(const PDFShape& shape)
{
    //   m--l--l--l ... l | m'--l--l ... l | m''--l ... h
    //   piece 1 (>= 4000) | piece 2         | the rest
    // A piece ends at the first segment boundary after it holds enough points; a piece
    // that starts inside a subpath begins with a move to the pen's position (m'). A
    // close in such a piece would run back to m'', so it becomes a line to the
    // subpath's real start.
    std::unique_ptr<PDFShape> piece;
    // Both points refer to the source path and outlive a piece, which is how a new piece knows
    // where to resume.
    pdfl::ASFixedPoint pen{};
    pdfl::ASFixedPoint subpathStart{};
    bool subpathStartsInPiece = false;
    auto openPiece = [&]() {
        piece = PDFShape::CreateFrom(shape, true);
        // One reservation per piece: growing one segment at a time would copy the
        // path over and over.
        return piece->Reserve(std::min(shape.GetSegmentCount(), 2 * kStrokedPathPiecePoints));
    };
    for (const PATH_SEGMENT& segment : shape.Segments()) {
        const bool startsSubpath = segment.type == kSegMoveTo || segment.type == kSegRect;
        // Tested before the segment is added, so no segment is cut in two. For a single open
        // subpath of 8001 one-point segments the pieces hold 4000, 4000 and 3 points, as the
        // second and third each start with an added move.
        if (piece && piece->GetPointCount() >= kStrokedPathPiecePoints) {
            if (!m_pageDomain->AddObject(std::move(piece)))
                return false;
        }
        // True for the first segment and again after a full piece has been handed over, since the
        // move empties the pointer.
        if (!piece) {
            if (!openPiece())
                return false;
            subpathStartsInPiece = false;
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
        // The source shape is destroyed once ReadPath returns, so the copy must name the piece
        // that now holds it.
        copy.owner = piece.get();
        if (segment.type == kSegClosePath && !subpathStartsInPiece) {
            copy.type = kSegLineTo;
            copy.pointCount = 1;
            copy.hasPdfPoints = 1;
            copy.pdfPoints[0] = subpathStart;
        }
        if (!piece->AddSegment(copy, true))
            return false;
        // Done after the close test above, which needs the start of the subpath being closed. From
        // here on a close can stay a close, as its start lies in this piece.
        if (startsSubpath) {
            subpathStart = segment.pdfPoints[0];
            subpathStartsInPiece = true;
        }
        pen = EndPoint(segment, subpathStart);
    }
    return !piece || m_pageDomain->AddObject(std::move(piece));
}

// Returns true only if the page domain took the shape or all its pieces; false also covers paths
// being switched off and a path that yields no shape.
bool PDFDocument::ReadPath(const pdfl::PDEPath& path, const pdfl::ASFixedMatrix& matrix,
                           const PDFGraphicState* state, pdfl::ASFixed fillFactor, pdfl::ASFixed strokeFactor,
                           PDFClipContainer* clip, bool opaqueContext, int enclosingBlendMode,
                           const pdfl::ASFixedMatrix* patternSpace)
{
    if (!options.paths)
        return false;
    std::unique_ptr<PDFShape> shape =
        BuildShapeFromPath(path, matrix, state, fillFactor, strokeFactor, false, enclosingBlendMode);
    if (!shape)
        return false;
    // The result is ignored because the shape is added either way.
    if (patternSpace != nullptr)
        (void)ReadTilingPatternFill(path, *patternSpace, *shape);

    if (shape->paintOp & kPaintEOFill) {
        Quad corners{};
        // A plain rectangle doesn't overlap itself, so even-odd and ordinary filling cover the
        // same area. The simpler fill is used and the stroke bit is kept.
        if (shape->GetRectangle(&corners, false)) {
            shape->paintOp = (shape->paintOp & kPaintStroke) | kPaintFill;
            GetStatistics().Increment(kStatEvenOddRectangle);
        } else {
            GetStatistics().Increment(kStatEvenOddFill);
        }
    }
    shape->SetClipContainer(clip);
    shape->SetOpaqueContext(opaqueContext);
    // Clip, context and order are set before the split below, because the pieces are created from
    // this shape.
    shape->zOrder = m_sequence++;

    // Only pure outlines are split: cutting a filled path would change the area it encloses.
    // Exactly 8000 points still make one shape.
    if (shape->GetPointCount() > kMaxStrokedPathPoints && !shape->IsFilled() && shape->IsStroked()) {
        GetStatistics().Increment(kStatStrokedPathSplit);
        return AddStrokedPathInPieces(*shape);
    }
    return m_pageDomain->AddObject(std::move(shape));
}
