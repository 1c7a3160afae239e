/*
 * Tells whether a page holds an image, by acquiring the page's content and searching it, depth
 * first, together with the content of its forms, containers and groups. A toolkit error on the way
 * counts as no.
 */
#include "engine/PDFDocument.h"

#include "platform/pdfl/PDEContent.h"
#include "platform/pdfl/PDPage.h"
#include "platform/pdfl/PdflError.h"

namespace {

bool HoldsPictures(const pdfl::PDEContent& content, int depth)
{
    // The page's own content is depth 0, so nine levels (0 to 8) are searched. Elements of other
    // types leave inner empty, and the null test ends their search here.
    if (!content || depth > 8)
        return false;
    for (const pdfl::PDEElement& element : content->elements) {
        const pdfl::PDEType type = pdfl::PDEObjectGetType(element);
        if (type == pdfl::kPDEImage)
            return true;
        pdfl::PDEContent inner;
        if (type == pdfl::kPDEForm)
            inner = pdfl::PDEFormGetContent(pdfl::PDEElementAsForm(element));
        else if (type == pdfl::kPDEContainer)
            inner = pdfl::PDEContainerGetContent(pdfl::PDEElementAsContainer(element));
        else if (type == pdfl::kPDEGroup)
            inner = pdfl::PDEGroupGetContent(pdfl::PDEElementAsGroup(element));
        if (HoldsPictures(inner, depth + 1))
            return true;
    }
    return false;
}

} // namespace

bool PDFDocument::PageHasPictures(int pageIndex) const
{
    if (!m_doc || pageIndex < 0 || pageIndex >= m_pageCount)
        return false;
    try {
        pdfl::PDPage page = pdfl::PDDocAcquirePage(m_doc, pageIndex);
        pdfl::PDEContent content = pdfl::PDPageAcquirePDEContent(page);
        const bool pictures = HoldsPictures(content, 0);
        // Released only after the search, which walks the content's elements.
        pdfl::PDPageReleasePDEContent(content);
        pdfl::PDPageRelease(page);
        return pictures;
    } catch (const pdfl::PdflError&) {
        return false;
    }
}
