/*
 * Flattens the element tree of one page into text-run and shape objects that a page root takes
 * over. ReadPageContent makes one Reader per call and starts its recursive walk with the identity
 * matrix; the walk carries the combined matrix down through forms, containers and groups and hands
 * text and path elements to their own converters. Coordinates stay in the fixed-point page space
 * of the PDF, as the caller transforms the finished objects. A library error costs the element it
 * arose in, while the counts the caller passed in keep growing.
 */
#include "bench/layout-bench/PageReader.h"

#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFDocumentContext.h"
#include "pdfmodel/objects/PDFShape.h"
#include "pdfmodel/objects/PDFTextRun.h"
#include "platform/pdfl/PDFont.h"
#include "platform/pdfl/PdflError.h"

#include <cmath>
#include <cstdlib>
#include <span>

namespace bench {

namespace {

using namespace pdfl;

// Elements read from one page at most, so that a hostile page cannot run for ever.
constexpr long kMaxElementsPerPage = 2'000'000;
// A blank's width as a share of the em, where the font's own is not looked up.
constexpr double kBlankEm = 0.25;

// Holds references only, so the root, the document and the counts must outlive it. One instance
// serves one page, because its element count is never reset.
class Reader {
public:
    Reader(PDFObjectDomain& root, PDFDocumentContext& document, PageReadCounts& counts)
        : m_root(root), m_document(document), m_counts(counts)
    {
    }

    // Visits the elements in their stored order, which gives the root its painting order. The
    // matrix maps the space of this content to the page, and depth counts the nested contents
    // above it.
    void Walk(const PDEContent& content, const ASFixedMatrix& matrix, int depth)
    {
        // Content nested too deeply is left out silently, without being counted as failed; the
        // limit also bounds the recursion.
        if (!content || depth > kPDEMaxNesting + 4) {
            return;
        }
        for (const PDEElement& e : content->elements) {
            // The count runs across all nesting levels. Once it passes the limit it stays above
            // it, so after an inner return the outer loops stop at their next element too.
            if (++m_elements > kMaxElementsPerPage) {
                return;
            }
            // The handler sits inside the loop, so an error skips one element and its siblings are
            // still read. An error inside a form is caught at the inner level, and the rest of the
            // form survives.
            try {
                const ASFixedMatrix m = ASFixedMatrixConcat(matrix, PDEElementGetMatrix(e));
                switch (PDEObjectGetType(e)) {
                case kPDEText: Text(PDEElementAsText(e), m, e); break;
                case kPDEPath: Path(PDEElementAsPath(e), m, e); break;
                case kPDEForm: {
                    const PDEForm form = PDEElementAsForm(e);
                    // A form has a matrix of its own besides the element's. It is applied first,
                    // then the element's placement m; containers and groups below pass on m alone.
                    Walk(PDEFormGetContent(form), ASFixedMatrixConcat(m, PDEFormGetMatrix(form)), depth + 1);
                    break;
                }
                case kPDEContainer: Walk(PDEContainerGetContent(PDEElementAsContainer(e)), m, depth + 1); break;
                case kPDEGroup: Walk(PDEGroupGetContent(PDEElementAsGroup(e)), m, depth + 1); break;
                default: break;
                }
            } catch (const PdflError&) {
                ++m_counts.failedElements;
            }
        }
    }

private:
    // Gives a default-constructed state when the element carries none, so callers needn't check
    // for that.
    PDFGraphicState StateOf(const PDEElement& e)
    {
        PDFGraphicState state;
        PDEGraphicState library;
        if (PDEElementHasGState(e, &library)) {
            state.SetFromPDE(library, m_document.GetColorTransforms());
        }
        return state;
    }

    // Makes one text object per library run. All runs of the element share its graphic state, but
    // text, position, size and direction are worked out for each run.
    void Text(const PDEText& text, const ASFixedMatrix& m, const PDEElement& e)
    {
        const PDFGraphicState state = StateOf(e);
        const int32_t runs = PDETextGetNumRuns(text);
        for (int32_t r = 0; r < runs; ++r) {
            const PDETextRunData& data = text->runs[static_cast<std::size_t>(r)];
            auto run = std::make_unique<PDFTextRun>();
            const PDFont font = data.pdeFont ? PDEFontGetPDFont(data.pdeFont) : PDFont();
            for (const PDETextChar& ch : data.chars) {
                // A character's code may take several bytes, so it is found by its offset and
                // length in the run's byte string, not by its index.
                const auto* codes = reinterpret_cast<const std::uint8_t*>(data.bytes.data()) + ch.byteOffset;
                if (font) {
                    run->text += PDFontXlateToUnicode(font, std::span<const std::uint8_t>(codes, ch.byteCount));
                } else {
                    // Without a font the codes can't be mapped. Each character still gives one
                    // placeholder, so the run isn't dropped as empty, and it is marked as
                    // unmapped.
                    run->text += u'?';
                    run->unmapped = 1;
                }
            }
            if (run->text.empty()) {
                continue;
            }
            // The four corners are transformed one by one, not as a bounding box, so that rotated
            // or skewed text keeps its true outline.
            const ASFixedQuad q = PDETextGetQuad(text, kPDETextRun, r);
            run->SetPdfGlyphQuad({ASFixedMatrixTransform(m, q.tl), ASFixedMatrixTransform(m, q.tr),
                                  ASFixedMatrixTransform(m, q.br), ASFixedMatrixTransform(m, q.bl)});
            const ASFixedMatrix tm = ASFixedMatrixConcat(m, PDETextGetTextMatrix(text, kPDETextRun, r));
            run->originX = tm.h;
            run->originY = tm.v;
            // The em's height on the page: the length of the text space's y axis.
            const double emHeight = std::hypot(ASFixedToFloat(tm.c), ASFixedToFloat(tm.d));
            // The length of the x axis, so rotation doesn't alter it: a = 12, b = 0 and a = 0, b =
            // 12 both give 12. Width and height differ when the text is stretched in one
            // direction.
            const double emWidth = std::hypot(ASFixedToFloat(tm.a), ASFixedToFloat(tm.b));
            run->fontSize = ASFloatToFixed(emHeight);
            run->horizontalFontSize = ASFloatToFixed(emWidth);
            run->spaceWidth = ASFloatToFixed(emWidth * kBlankEm);  // 16.16 until the transform
            run->renderMode = data.textState.renderMode;
            run->filled = run->IsFilled() ? 1 : 0;
            run->stroked = run->IsStroked() ? 1 : 0;
            run->textColor = state.fillRGB;
            run->fillColor = state.fillRGB;
            run->strokeColor = state.strokeRGB;
            // Page space has y up: a baseline running down the page is turned clockwise.
            const double angle = std::atan2(ASFixedToFloat(tm.b), ASFixedToFloat(tm.a)) * 180.0 / 3.14159265358979;
            // The angle is in degrees from -180 to 180, with half a degree of tolerance. With a =
            // 0 and b = -12 it is -90, so the text runs top to bottom; upside-down text at 180
            // falls into the last branch.
            if (std::abs(angle) < 0.5) {
                run->direction = kTextHorizontal;
            } else if (std::abs(angle + 90.0) < 0.5) {
                run->direction = kTextTopToBottom;
            } else if (std::abs(angle - 90.0) < 0.5) {
                run->direction = kTextBottomToTop;
            } else {
                run->direction = kTextOtherAngle;
                run->textShape = 1;
            }
            run->SetGraphicState(&state, kASFixedOne, kASFixedOne);
            // The root takes ownership, so the run must be complete by now; it is counted only if
            // the root accepts it.
            if (m_root.AddObject(std::move(run))) {
                ++m_counts.runs;
            }
        }
    }

    // Decodes the path's flat array, an operator followed by its operands, into segments of one
    // shape. The points keep the path's own coordinates, and the matrix is stored beside them.
    void Path(const PDEPath& path, const ASFixedMatrix& m, const PDEElement& e)
    {
        const int32_t paint = PDEPathGetPaintOp(path);
        if (paint == kPDEInvisible) {
            return;
        }
        auto shape = std::make_unique<PDFShape>();
        shape->matrix = m;
        const PDFGraphicState state = StateOf(e);
        shape->SetGraphicState(&state, kASFixedOne, kASFixedOne);
        shape->paintOp = paint & (kPDEStroke | kPDEFill | kPDEEoFill);
        shape->fillColor = state.fillRGB;
        shape->strokeColor = state.strokeRGB;
        const std::span<const int32_t> data = PDEPathGetData(path);
        ASFixedPoint current{};
        std::size_t i = 0;
        // Gives 0 once the array is used up, so a path cut off in the middle of an operator is
        // filled up with zeros instead of being read past its end.
        const auto take = [&data, &i]() { return i < data.size() ? data[i++] : 0; };
        while (i < data.size()) {
            PATH_SEGMENT seg;
            seg.hasPdfPoints = 1;
            const int32_t op = take();
            switch (op) {
            case kPDEMoveTo:
            case kPDELineTo:
                seg.type = op == kPDEMoveTo ? kSegMoveTo : kSegLineTo;
                seg.pointCount = 1;
                // Braces evaluate their items from left to right, so x is read before y. Function
                // arguments in parentheses would not guarantee that order.
                seg.pdfPoints[0] = {take(), take()};
                current = seg.pdfPoints[0];
                break;
            case kPDECurveTo:
            case kPDECurveToV:
            case kPDECurveToY: {
                seg.type = kSegCurveTo;
                seg.pointCount = 4;
                seg.pdfPoints[0] = current;
                // Two curve forms leave out a control point: V takes the current point as the
                // first, Y the end point as the second. From (0, 0) with operands 10 20 30 40, V
                // gives (0,0) (0,0) (10,20) (30,40) and Y gives (0,0) (10,20) (30,40) (30,40).
                ASFixedPoint c1 = current;
                ASFixedPoint c2{};
                if (op != kPDECurveToV) {
                    c1 = {take(), take()};
                }
                if (op != kPDECurveToY) {
                    c2 = {take(), take()};
                }
                const ASFixedPoint end{take(), take()};
                if (op == kPDECurveToY) {
                    c2 = end;
                }
                seg.pdfPoints[1] = c1;
                seg.pdfPoints[2] = c2;
                seg.pdfPoints[3] = end;
                current = end;
                break;
            }
            case kPDERect: {
                const ASFixed x = take();
                const ASFixed y = take();
                const ASFixed w = take();
                const ASFixed h = take();
                seg.type = kSegRect;
                seg.pointCount = 4;
                // The corners go round from the given one: x = 10, y = 20, w = 30, h = 5 gives
                // (10,20) (40,20) (40,25) (10,25).
                seg.pdfPoints[0] = {x, y};
                seg.pdfPoints[1] = {x + w, y};
                seg.pdfPoints[2] = {x + w, y + h};
                seg.pdfPoints[3] = {x, y + h};
                current = seg.pdfPoints[0];
                break;
            }
            case kPDEClosePath:
                seg.type = kSegClosePath;
                seg.pointCount = 0;
                break;
            default:
                // The operand count of an unknown operator can't be known, so the rest of the
                // array is dropped. The continue skips AddSegment and ends the loop; segments
                // already added stay.
                i = data.size();
                continue;
            }
            // When a segment is refused the whole shape is discarded, as the root doesn't own it
            // yet.
            if (!shape->AddSegment(seg, false)) {
                return;
            }
        }
        if (shape->GetSegmentCount() == 0) {
            return;
        }
        shape->UpdateStrokeWidth();
        if (m_root.AddObject(std::move(shape))) {
            ++m_counts.shapes;
        }
    }

    PDFObjectDomain& m_root;
    PDFDocumentContext& m_document;
    PageReadCounts& m_counts;
    // Elements seen so far on the whole page, nested ones included.
    long m_elements = 0;
};

}  // namespace

// Adds to counts without resetting them. The new Reader gives each call the full element
// allowance.
void ReadPageContent(const pdfl::PDEContent& content, PDFObjectDomain& root, PDFDocumentContext& document,
                     PageReadCounts& counts)
{
    Reader reader(root, document, counts);
    reader.Walk(content, kASFixedIdentity, 0);
}

}  // namespace bench
