#pragma once

// Pages and their annotations. A PDPage is a handle that keeps its document open; copies
// name the same page. PDPageRelease (or the handle's end) gives it back.

#include "platform/pdfl/ASFixed.h"
#include "platform/pdfl/CosObj.h"
#include "platform/pdfl/PDDoc.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace pdfl {

class PDPage {
public:
    PDPage() = default;
    explicit operator bool() const noexcept { return m_doc != nullptr; }

    // For the stand-in's own sources.
    PDPage(std::shared_ptr<detail::DocImpl> doc, CosObj obj, int32_t index) noexcept
        : m_doc(std::move(doc)), m_obj(std::move(obj)), m_index(index) {}
    const std::shared_ptr<detail::DocImpl>& Doc() const noexcept { return m_doc; }
    const CosObj& Obj() const noexcept { return m_obj; }
    int32_t Index() const noexcept { return m_index; }

private:
    std::shared_ptr<detail::DocImpl> m_doc;
    CosObj m_obj;
    int32_t m_index = -1;
};

// 0-based page index; kErrRange outside 0 .. count-1.
PDPage PDDocAcquirePage(const PDDoc& doc, int32_t index);
void PDPageRelease(PDPage& page) noexcept;

PDDoc PDPageGetDoc(const PDPage& page);
int32_t PDPageGetNumber(const PDPage& page);  // 0-based
CosObj PDPageGetCosObj(const PDPage& page);
// The page's resource dictionary, inherited from the page tree when the page has none;
// null when there is none at all.
CosObj PDPageGetCosResources(const PDPage& page);

// Boxes in default user space, normalised, inherited through the page tree. A missing or
// malformed media box is US Letter (0 0 612 792); the crop box defaults to the media box
// and is clipped to it (an empty intersection gives the media box).
ASFixedRect PDPageGetMediaBox(const PDPage& page);
ASFixedRect PDPageGetCropBox(const PDPage& page);
void PDPageGetMediaBox(const PDPage& page, ASFixedRect* box);
void PDPageGetCropBox(const PDPage& page, ASFixedRect* box);
// /Rotate normalised to 0, 90, 180 or 270 (clockwise when displayed); other values give 0.
int32_t PDPageGetRotate(const PDPage& page);

// Maps user space to "flipped" space: origin at the top-left corner of the crop box as
// displayed (after /Rotate), y growing downward, units of 1/72 inch.
ASFixedMatrix PDPageGetFlippedMatrix(const PDPage& page);
void PDPageGetFlippedMatrix(const PDPage& page, ASFixedMatrix* matrix);

// The 0-based index of the page whose dictionary is pageObj, or -1 when it is not a page
// of its document.
int32_t PDPageNumFromCosObj(const CosObj& pageObj);

// Annotations: entries of /Annots that are dictionaries, in file order.
class PDAnnot {
public:
    PDAnnot() = default;
    explicit PDAnnot(CosObj obj) : m_obj(std::move(obj)) {}
    const CosObj& Obj() const noexcept { return m_obj; }

private:
    CosObj m_obj;
};
int32_t PDPageGetNumAnnots(const PDPage& page);
PDAnnot PDPageGetAnnot(const PDPage& page, int32_t index);  // kErrRange outside the count
// Every annotation of the page, in the order of PDPageGetAnnot: one walk of /Annots where
// asking by index walks it again for each.
std::vector<PDAnnot> PDPageGetAnnots(const PDPage& page);
// PDPageGetAnnots for a reader that lets each page's annotations go with the page. A
// document with links in number (a table of contents, every cross-reference and citation)
// has a few on most pages, and qpdf keeps every object it has read until the document
// closes: a page worker that met every part of a long document held all its links. Each
// link annotation therefore comes back as a direct copy (no object number of its own),
// parsed from the file where its cross-reference table puts it (one kept in an object
// stream, through a second reading of the file that is let go now and then): the same
// keys and values, references naming the document's own objects, freed with the copy.
// Other annotations, and links that cannot be read again exactly (a document encrypted,
// repaired or changed, an object not where the table puts it or that warns as it is
// parsed), are the document's own objects as PDPageGetAnnots gives them.
std::vector<PDAnnot> PDPageGetAnnotsLinksApart(const PDPage& page);
CosObj PDAnnotGetCosObj(const PDAnnot& annot);
ASAtom PDAnnotGetSubtype(const PDAnnot& annot);  // ASAtomNull when absent
ASFixedRect PDAnnotGetRect(const PDAnnot& annot);  // normalised; zero rect when malformed
int32_t PDAnnotGetFlags(const PDAnnot& annot);     // /F, 0 when absent
// The appearance stream to draw: /AP /N, chosen by /AS when /N is a state dictionary;
// null when there is none.
CosObj PDAnnotGetAppearance(const PDAnnot& annot);

// A rectangle from a 4-number array (normalised); false when obj is not one.
bool CosArrayToFixedRect(const CosObj& obj, ASFixedRect* rect);
// A matrix from a 6-number array; false when obj is not one.
bool CosArrayToFixedMatrix(const CosObj& obj, ASFixedMatrix* matrix);

}  // namespace pdfl
