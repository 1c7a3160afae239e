// Geometry of a domain: its page box, the page transform of its objects, the content
// bounds that make its box, and the counters the stages test.

#include "layout/domains/PDFObjectDomain.h"
#include "layout/domains/CornerBox.h"
#include "layout/domains/QuadBox.h"

#include "pdfmodel/objects/PDFDocumentContext.h"
#include "pdfmodel/objects/PDFShape.h"
#include "pdfmodel/objects/PDFTextRun.h"
#include "pdfmodel/objects/RunPageMapping.h"

#include <algorithm>
#include <optional>

namespace {

void Widen(TwipsRect* r, const TwipsRect& box)
{
    r->left = std::min(r->left, box.left);
    r->top = std::min(r->top, box.top);
    r->right = std::max(r->right, box.right);
    r->bottom = std::max(r->bottom, box.bottom);
}

// Glyph bounds of a whole chain, its right edge moved to the measured end of the line.
TwipsRect ChainGlyphBounds(const PDFTextRun* head)
{
    TwipsRect box = TwipsRect::Empty();
    for (const PDFTextRun* r = head; r != nullptr; r = r->NextRun()) {
        const TwipsRect b = layout::QuadBox(r->quad);
        box.Include(b.left, b.top);
        box.Include(b.right, b.bottom);
    }
    return box;
}

// A line's box in a worksheet: a cell's text is set in the sheet's own fonts, so the line
// gets its measured width and gaps with a twentieth more to spare from its left edge. A
// chain that cannot be measured keeps its glyph extent.
TwipsRect ExcelLineBounds(const PDFTextRun* head, PDFDocumentContext* document)
{
    TwipsRect box = ChainGlyphBounds(head);
    std::int32_t gaps = 0;
    std::int32_t negative = 0;
    const std::int32_t width = head->MeasureChain(&gaps, &negative, document, nullptr);
    if (width >= 0 && box.left <= box.right) {
        box.right = box.left + static_cast<std::int32_t>((std::int64_t{width} + gaps) * 105 / 100);
    }
    return box;
}

// The box of the corners of every live run's quad and metrics quad in the list, as the
// boxes of both quads widen a box. Nearly every run of a page whose lines are not built yet
// passes here each time a domain's bounds are updated, so the walk is built twice (see
// CornerBox).
FOLVANE_CORNER_BOX_CLONES TwipsRect RunQuadCorners(const std::vector<std::unique_ptr<PDFObject>>& objects)
{
    layout::CornerBox corners(TwipsRect::Empty());
    for (const auto& entry : objects) {
        const PDFObject* o = entry.get();
        if (IsLive(o) && o->GetType() == kPDFTextRun) {
            const auto* run = static_cast<const PDFTextRun*>(o);
            corners.Add(run->quad);
            if (run->hasMetricsQuad != 0) {
                corners.Add(run->metricsQuad);
            }
        }
    }
    return corners.Get();
}

}  // namespace

void PDFObjectDomain::SetPageBox(const TwipsRect& box, std::int32_t pageWidth, std::int32_t pageHeight,
                                 double scale)
{
    m_scale = scale;
    quad = QuadFromRect(box);
    RemoveIfOffPage(pageWidth, pageHeight);
    m_pageWidth = pageWidth;
    m_pageHeight = pageHeight;
    synthetic = 1;
}

int PDFObjectDomain::TransformObjects(const pdfl::ASFixedMatrix* matrix)
{
    // One mapping for all runs: the matrix and scale are the page's.
    std::optional<RunPageMapping> runMapping;
    std::int32_t index = 0;
    for (const auto& entry : m_objects) {
        PDFObject* o = entry.get();
        if (o == nullptr) {
            continue;
        }
        o->zOrder = index++;
        if (matrix != nullptr && o->GetType() == kPDFTextRun) {
            // Nearly every object is a run: its transform ends by taking its bounds from
            // the new quad and it prepares nothing for the test, so the bounds are not
            // taken twice.
            auto* run = static_cast<PDFTextRun*>(o);
            if (!runMapping) {
                runMapping.emplace(*matrix, m_scale);
            }
            run->Transform(*runMapping);
            if (!run->IsDeleted()) {
                run->RemoveIfBoundsOffPage(m_pageWidth, m_pageHeight);
            }
            continue;
        }
        if (matrix != nullptr) {
            o->Transform(*matrix, m_scale);
        }
        o->RemoveIfOffPage(m_pageWidth, m_pageHeight);
    }
    return Compact();
}

bool PDFObjectDomain::HasLineDescs() const
{
    for (const auto& entry : m_objects) {
        const PDFObject* o = entry.get();
        if (IsLive(o) && o->GetType() == kPDFTextRun && o->prev == nullptr &&
            static_cast<const PDFTextRun*>(o)->lineDesc == nullptr) {
            return false;
        }
    }
    return true;
}

void PDFObjectDomain::GetContentBounds(bool useLines, TwipsRect* inOut, bool excelMode) const
{
    if (IsDeleted() || inOut == nullptr) {
        return;
    }
    // The box grows in a local copy: written through inOut, every corner read from a run
    // would have to be followed by a store, as the two might be the same memory.
    TwipsRect box = *inOut;
    if (useLines && !excelMode) {
        *inOut = GetFlowContentBounds(box);
        return;
    }
    const bool lines = useLines && HasLineDescs();
    layout::CornerBox corners(TwipsRect::Empty());  // the quads' corners, without lines
    for (const auto& entry : m_objects) {
        const PDFObject* o = entry.get();
        if (!IsLive(o)) {
            continue;
        }
        switch (o->GetType()) {
        case kPDFObjectDomain:
            static_cast<const PDFObjectDomain*>(o)->GetContentBounds(useLines, &box, excelMode);
            break;
        case kPDFTable:
            Widen(&box, o->bounds);
            break;
        case kPDFTextRun: {
            const auto* run = static_cast<const PDFTextRun*>(o);
            if (lines) {
                if (run->prev != nullptr) {
                    break;
                }
                if (excelMode) {
                    Widen(&box, ExcelLineBounds(run, GetDocument()));
                } else if (run->lineDesc != nullptr) {
                    const FLOWING_LINE_DESC& d = *run->lineDesc;
                    Widen(&box, TwipsRect{d.left, d.top, d.right, d.bottom});
                }
            } else if (useLines) {
                // The boxes of both quads widen the box as their corners do.
                corners.Add(run->quad);
                if (run->hasMetricsQuad != 0) {
                    corners.Add(run->metricsQuad);
                }
            } else {
                Widen(&box, layout::QuadBox(run->hasMetricsQuad != 0 ? run->metricsQuad : run->quad));
            }
            break;
        }
        default:
            if (excelMode) {
                Widen(&box, layout::QuadBox(o->quad));
            }
            break;
        }
    }
    Widen(&box, corners.Get());
    *inOut = box;
}

TwipsRect PDFObjectDomain::GetFlowContentBounds(TwipsRect box) const
{
    // GetContentBounds with lines, not for a worksheet, in one walk that counts on the
    // lines: every chain head's line box widens its own box while the sub-domains and
    // tables widen the common one. The first head without a line box shows that the quads
    // count instead; then the corners of every live run's quads are gathered in a second
    // walk. Every box is a minimum and maximum of the same values, in whichever order they
    // are taken.
    TwipsRect lineBox = TwipsRect::Empty();
    bool lines = true;
    for (const auto& entry : m_objects) {
        const PDFObject* o = entry.get();
        if (!IsLive(o)) {
            continue;
        }
        switch (o->GetType()) {
        case kPDFObjectDomain:
            static_cast<const PDFObjectDomain*>(o)->GetContentBounds(true, &box, false);
            break;
        case kPDFTable:
            Widen(&box, o->bounds);
            break;
        case kPDFTextRun:
            if (lines && o->prev == nullptr) {
                const FLOWING_LINE_DESC* d = static_cast<const PDFTextRun*>(o)->lineDesc.get();
                if (d != nullptr) {
                    Widen(&lineBox, TwipsRect{d->left, d->top, d->right, d->bottom});
                } else {
                    lines = false;
                }
            }
            break;
        default:
            break;
        }
    }
    Widen(&box, lines ? lineBox : RunQuadCorners(m_objects));
    return box;
}

void PDFObjectDomain::UpdateBounds(bool excelExtend)
{
    if (framed != 0) {
        return;
    }
    TwipsRect box = TwipsRect::Empty();
    GetContentBounds(true, &box, false);
    if (GetDocumentKind() == kDocumentExcel && excelExtend) {
        GetContentBounds(true, &box, true);
        if (box.left < box.right && box.top <= box.bottom) {
            // An empty domain (an empty table cell) has no box to extend.
            box.bottom = box.top + static_cast<std::int32_t>(std::int64_t{box.bottom - box.top} * 105 / 100);
        }
    }
    if (box.left < box.right) {
        quad = QuadFromRect(box);
        bounds = box;
    }
    RemoveIfOffPage(m_pageWidth, m_pageHeight);
}

int PDFObjectDomain::CountSubDomains(int* textColumns) const
{
    int count = 0;
    int columns = 0;
    for (const auto& entry : m_objects) {
        if (IsLive(entry.get()) && entry->GetType() == kPDFObjectDomain) {
            ++count;
            // The column test reads every line; only asked for when the caller wants it.
            if (textColumns != nullptr && static_cast<const PDFObjectDomain*>(entry.get())->IsTextColumn()) {
                ++columns;
            }
        }
    }
    if (textColumns != nullptr) {
        *textColumns = columns;
    }
    return count;
}

int PDFObjectDomain::CountCharacters() const
{
    int count = 0;
    for (const auto& entry : m_objects) {
        const PDFObject* o = entry.get();
        if (IsLive(o) && o->GetType() == kPDFTextRun && !static_cast<const PDFTextRun*>(o)->IsTextShape()) {
            count += static_cast<const PDFTextRun*>(o)->GetLength();
        }
    }
    return count;
}

namespace {

template <typename Test>
int CountLive(const std::vector<std::unique_ptr<PDFObject>>& objects, Test test)
{
    int count = 0;
    for (const auto& entry : objects) {
        if (IsLive(entry.get()) && test(*entry)) {
            ++count;
        }
    }
    return count;
}

}  // namespace

int PDFObjectDomain::CountTables() const
{
    return CountLive(m_objects, [](const PDFObject& o) { return o.GetType() == kPDFTable; });
}

int PDFObjectDomain::CountFramedSubDomains() const
{
    return CountLive(m_objects, [](const PDFObject& o) {
        return o.GetType() == kPDFObjectDomain && static_cast<const PDFObjectDomain&>(o).IsFramed();
    });
}

int PDFObjectDomain::CountTextShapeRuns() const
{
    return CountLive(m_objects, [](const PDFObject& o) {
        return o.GetType() == kPDFTextRun && static_cast<const PDFTextRun&>(o).IsTextShape();
    });
}

int PDFObjectDomain::CountImages() const
{
    return CountLive(m_objects, [](const PDFObject& o) { return o.GetType() == kPDFImage; });
}

int PDFObjectDomain::CountShapes() const
{
    return CountLive(m_objects, [](const PDFObject& o) { return o.GetType() == kPDFShape; });
}

int PDFObjectDomain::CountUnanchoredImages() const
{
    return CountLive(m_objects, [](const PDFObject& o) { return o.GetType() == kPDFImage && o.anchored == 0; });
}

int PDFObjectDomain::CountUnanchoredShapes() const
{
    return CountLive(m_objects, [](const PDFObject& o) { return o.GetType() == kPDFShape && o.anchored == 0; });
}
