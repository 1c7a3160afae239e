#pragma once

// The writing side of the content layer: content built from elements (paths, text with
// fonts, images, forms, marked content, shadings) with their graphic states and clips,
// and serialised into a content stream with its resources.
//
// Content, elements and clips are shared handles; the calls below edit the object a
// handle names, so every holder sees the change (a content acquired from a page and
// edited here is written back with PDPageSetPDEContent). Objects of other documents
// that the elements name (fonts, images, forms, colour spaces, patterns, shadings) are
// copied into the target document when the content is written.

#include "platform/pdfl/PDEContent.h"
#include "platform/pdfl/PDDoc.h"
#include "platform/pdfl/PDPage.h"

#include <cstdint>
#include <span>
#include <string>

namespace pdfl {

// Positions of PDEContentAddElem and PDEClipAddElem.
inline constexpr int32_t kPDEBeforeFirst = -1;
inline constexpr int32_t kPDEAfterLast = -2;

PDEContent PDEContentCreate();
// Inserts element after index addAfterIndex (kPDEBeforeFirst / kPDEAfterLast).
void PDEContentAddElem(const PDEContent& content, int32_t addAfterIndex, const PDEElement& element);
void PDEContentRemoveElem(const PDEContent& content, int32_t index);

// A copy of the element that can be changed without changing the original (its content,
// runs and path data are copied; fonts, images, colour spaces and clips are shared).
PDEElement PDEElementCopy(const PDEElement& element);
void PDEElementSetMatrix(const PDEElement& element, const ASFixedMatrix& matrix);
void PDEElementSetGState(const PDEElement& element, const PDEGraphicState& state);
// Null removes the clip.
void PDEElementSetClip(const PDEElement& element, const PDEClip& clip);

PDEClip PDEClipCreate();
// Clip members: paths (their paint op fill or even-odd fill chooses the rule), texts and
// containers of those.
void PDEClipAddElem(const PDEClip& clip, int32_t addAfterIndex, const PDEElement& element);

PDEPath PDEPathCreate();
void PDEPathSetData(const PDEPath& path, std::span<const int32_t> data);
// Appends one segment (operator code of PDEContent.h with its coordinates; unused ones 0).
void PDEPathAddSegment(const PDEPath& path, int32_t op, ASFixed x1 = 0, ASFixed y1 = 0, ASFixed x2 = 0,
                       ASFixed y2 = 0, ASFixed x3 = 0, ASFixed y3 = 0);
void PDEPathSetPaintOp(const PDEPath& path, int32_t paintOp);

PDEText PDETextCreate();
// Adds a run with the codes `bytes` in font, laid out from textMatrix (text space, as Tm)
// by the font's advances and the text state's spacing. index: the run after which it
// goes (kPDEAfterLast to append).
void PDETextAdd(const PDEText& text, int32_t flags, int32_t index, std::span<const uint8_t> bytes,
                const PDEFont& font, const PDEGraphicState& state, const PDETextState& textState,
                const ASFixedMatrix& textMatrix);
// Removes count runs from run index.
void PDETextRemove(const PDEText& text, int32_t flags, int32_t index, int32_t count);

PDEExtGState PDEExtGStateCreateNew();
void PDEExtGStateSetOpacityFill(const PDEExtGState& gs, ASFixed opacity);
void PDEExtGStateSetOpacityStroke(const PDEExtGState& gs, ASFixed opacity);
void PDEExtGStateSetBlendMode(const PDEExtGState& gs, ASAtom mode);

// An image XObject of doc made from samples: height rows of
// (width * components * bitsPerComponent + 7) / 8 bytes, top row first (stencil masks:
// kPDEImageIsMask, no colour space, 1 bit). The samples are stored Flate-compressed.
// matrix maps the unit square onto the page, as for images read from content.
PDEImage PDEImageCreate(const PDDoc& doc, const PDEImageAttrs& attrs, const ASFixedMatrix& matrix,
                        const PDEColorSpace& space, std::span<const uint8_t> samples);
// The same from data already encoded with filter ("DCTDecode" for JPEG files).
PDEImage PDEImageCreateEncoded(const PDDoc& doc, const PDEImageAttrs& attrs, const ASFixedMatrix& matrix,
                               const PDEColorSpace& space, std::string encoded, ASAtom filter);
// mask: an 8-bit DeviceGray image of doc (see PDEImageCreate) used as soft mask.
void PDEImageSetSMask(const PDEImage& image, const PDEImage& mask);

// A copy of a form whose content may be changed (PDEFormGetContent gives the copy's
// content, which is written out as a new form XObject).
PDEForm PDEFormClone(const PDEForm& form);

PDEContainer PDEContainerCreate(ASAtom tag, const CosObj& dict = {});

// Writes content as a content stream of doc and its resource dictionary.
void PDEContentToCosObj(const PDEContent& content, const PDDoc& doc, CosObj* contents, CosObj* resources);
// Replaces the page's content (its content streams and resources) by content.
void PDPageSetPDEContent(const PDPage& page, const PDEContent& content);

}  // namespace pdfl
