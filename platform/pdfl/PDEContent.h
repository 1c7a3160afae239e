#pragma once

// Page content as a tree of elements, read by our own content-stream interpreter.
//
// Every element has its own matrix: the transformation in force when it was painted,
// relative to the start of the content it belongs to (a form's content starts again from
// the identity; callers concatenate the form's /Matrix and their own matrix). Elements
// that paint carry a graphic state (shared between elements while it does not change) and
// a clip: the PDEClip in force, one shared object until the clip changes.
//
// Text elements hold runs (a stretch of one text-showing operator with one font, graphic
// state and text state); characters are numbered across the element. Character text
// matrices include font size, horizontal scaling and rise: [size*hScale 0 0 size 0 rise]
// x Tm at the character. Advances and quads are in that text space (1 = one em).
//
// Bounds on hostile input: forms, patterns and glyph procedures nest at most
// kPDEMaxNesting deep (deeper ones and cycles are left out), operand stacks hold at most
// kPDEMaxOperands entries, q nests at most kPDEMaxSaveDepth, and one content yields at
// most kPDEMaxElements elements; what exceeds a bound is skipped, and a content stream
// that cannot be parsed at all raises kErrBadContent.

#include "platform/pdfl/ASAtom.h"
#include "platform/pdfl/ASFixed.h"
#include "platform/pdfl/CosObj.h"
#include "platform/pdfl/PDEColorSpace.h"
#include "platform/pdfl/PDEFont.h"
#include "platform/pdfl/PDEGraphicState.h"
#include "platform/pdfl/PDEObject.h"
#include "platform/pdfl/PDPage.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace pdfl {

inline constexpr int kPDEMaxNesting = 12;
inline constexpr int kPDEMaxOperands = 4096;
inline constexpr int kPDEMaxSaveDepth = 256;
inline constexpr size_t kPDEMaxElements = size_t(1) << 20;

class PDEClipData;
class PDEContentData;
namespace detail { struct FormInternals; }
using PDEClip = std::shared_ptr<const PDEClipData>;
using PDEContent = std::shared_ptr<const PDEContentData>;

// Base of every element kind.
class PDEElementData : public PDEObjectBase {
public:
    using PDEObjectBase::PDEObjectBase;
    ASFixedMatrix matrix;                            // identity for containers and groups
    PDEClip clip;                                    // null: nothing clips it
    std::shared_ptr<const PDEGraphicState> gstate;   // null for elements without one
};
using PDEElement = std::shared_ptr<const PDEElementData>;

// Each content element: PDEContentGetElem(content, i) for i < PDEContentGetNumElems.
class PDEContentData final : public PDEObjectBase {
public:
    PDEContentData() noexcept : PDEObjectBase(kPDEContent) {}
    std::vector<PDEElement> elements;
    CosObj resources;       // the resources the content was read with
    // Type 3 glyph procedures: the d0 / d1 operands (wx wy [llx lly urx ury]).
    int32_t glyphMetricsCount = 0;  // 0, 2 or 6
    ASFixed glyphMetrics[6] = {};
    int32_t skipped = 0;    // operators or elements left out as damaged or over a bound
    std::shared_ptr<const void> readingState;  // shared with nested forms (stand-in's own)
};
int32_t PDEContentGetNumElems(const PDEContent& content);
PDEElement PDEContentGetElem(const PDEContent& content, int32_t index);  // kErrRange

// Element accessors (any element kind).
ASFixedMatrix PDEElementGetMatrix(const PDEElement& element);
void PDEElementGetMatrix(const PDEElement& element, ASFixedMatrix* matrix);
PDEClip PDEElementGetClip(const PDEElement& element);  // may be null
// False for elements without a graphic state; else copies it to *state (may be null).
bool PDEElementHasGState(const PDEElement& element, PDEGraphicState* state);
// The bounding box of the element in its content's space (matrix applied).
ASFixedRect PDEElementGetBBox(const PDEElement& element);

// Clips: the intersection of their elements (paths with paint op fill or even-odd fill,
// texts whose glyphs together form one area, containers of those).
class PDEClipData final : public PDEObjectBase {
public:
    PDEClipData() noexcept : PDEObjectBase(kPDEClip) {}
    std::vector<PDEElement> elements;
};
int32_t PDEClipGetNumElems(const PDEClip& clip);
PDEElement PDEClipGetElem(const PDEClip& clip, int32_t index);

// Paths. Data is a sequence of 32-bit words: an operator code followed by its 16.16
// coordinates (user space of the element, before its matrix).
inline constexpr int32_t kPDEMoveTo = 0;     // x y
inline constexpr int32_t kPDELineTo = 1;     // x y
inline constexpr int32_t kPDECurveTo = 2;    // x1 y1 x2 y2 x3 y3
inline constexpr int32_t kPDECurveToV = 3;   // x2 y2 x3 y3 (first control = current point)
inline constexpr int32_t kPDECurveToY = 4;   // x1 y1 x3 y3 (second control = end point)
inline constexpr int32_t kPDERect = 5;       // x y w h
inline constexpr int32_t kPDEClosePath = 6;

// Paint operations (bits).
inline constexpr int32_t kPDEInvisible = 0;
inline constexpr int32_t kPDEStroke = 1;
inline constexpr int32_t kPDEFill = 2;
inline constexpr int32_t kPDEEoFill = 4;

class PDEPathData final : public PDEElementData {
public:
    PDEPathData() noexcept : PDEElementData(kPDEPath) {}
    std::vector<int32_t> data;
    int32_t paintOp = kPDEInvisible;
};
using PDEPath = std::shared_ptr<const PDEPathData>;
int32_t PDEPathGetPaintOp(const PDEPath& path);
std::span<const int32_t> PDEPathGetData(const PDEPath& path);
// The library's form: copies up to bufSize bytes of the data into buffer (may be null)
// and returns the data's full size in bytes.
uint32_t PDEPathGetData(const PDEPath& path, int32_t* buffer, uint32_t bufSize);

// Text.
inline constexpr int32_t kPDETextRun = 0x0001;   // index counts runs
inline constexpr int32_t kPDETextChar = 0x0002;  // index counts characters

struct PDETextChar {
    uint32_t byteOffset = 0;  // into the run's bytes
    uint8_t byteCount = 0;    // 1 to 4
    ASFixedMatrix textMatrix; // see the top of this file
    ASFixed advance = 0;      // horizontal displacement in em, spacing included
};

struct PDETextRunData {
    PDEFont pdeFont;                               // null when the font could not be read
    CosObj font;                                   // the font dictionary
    ASAtom fontResourceName = ASAtomNull;          // its name in the resources
    std::shared_ptr<const PDEGraphicState> gstate;
    PDETextState textState;
    std::string bytes;                             // the codes of every character
    std::vector<PDETextChar> chars;
    // Font metrics used for quads, in em/1000: ascent (> descent).
    int32_t ascent = 800;
    int32_t descent = -200;
    bool vertical = false;
};

class PDETextData final : public PDEElementData {
public:
    PDETextData() noexcept : PDEElementData(kPDEText) {}
    std::vector<PDETextRunData> runs;
    std::vector<uint32_t> runFirstChar;  // character index of each run's first character
    uint32_t numChars = 0;
};
using PDEText = std::shared_ptr<const PDETextData>;

struct ASFixedQuad {
    ASFixedPoint tl, tr, bl, br;
};

int32_t PDETextGetNumRuns(const PDEText& text);
int32_t PDETextGetNumChars(const PDEText& text);
int32_t PDETextRunGetNumChars(const PDEText& text, int32_t runIndex);
int32_t PDETextRunGetCharOffset(const PDEText& text, int32_t runIndex);
// Which run holds character charIndex.
int32_t PDETextGetRunForChar(const PDEText& text, int32_t charIndex);
// flags = kPDETextRun or kPDETextChar; index counts runs or characters accordingly.
int32_t PDETextGetNumBytes(const PDEText& text, int32_t flags, int32_t index);
std::string PDETextGetText(const PDEText& text, int32_t flags, int32_t index);
ASFixedMatrix PDETextGetTextMatrix(const PDEText& text, int32_t flags, int32_t index);
PDETextState PDETextGetState(const PDEText& text, int32_t flags, int32_t index);
PDEGraphicState PDETextGetGState(const PDEText& text, int32_t flags, int32_t index);
CosObj PDETextGetFontCosObj(const PDEText& text, int32_t flags, int32_t index);
// The run's font; null when its dictionary could not be read as a font.
PDEFont PDETextGetFont(const PDEText& text, int32_t flags, int32_t index);
// Sum of the advances of the run, or the one character, in em.
ASFixed PDETextGetAdvanceWidth(const PDEText& text, int32_t flags, int32_t index);
// Box from 0 to the advance and descent to ascent, through the text matrix: in the
// element's space (apply the element matrix for content space).
ASFixedQuad PDETextGetQuad(const PDEText& text, int32_t flags, int32_t index);
bool PDETextIsAtPoint(const PDEText& text, int32_t flags, int32_t index, ASFixedPoint point);

// Images.
inline constexpr uint32_t kPDEImageExternal = 0x0001;          // an XObject (not inline)
inline constexpr uint32_t kPDEImageIsMask = 0x0002;            // stencil mask
inline constexpr uint32_t kPDEImageIsIndexed = 0x0004;
inline constexpr uint32_t kPDEImageInterpolate = 0x0008;
inline constexpr uint32_t kPDEImageHaveDecode = 0x0010;
inline constexpr uint32_t kPDEImageMaskedByPosition = 0x0020;  // /Mask is an image
inline constexpr uint32_t kPDEImageMaskedByColor = 0x0040;     // /Mask is colour ranges
inline constexpr uint32_t kPDEImageHasSMask = 0x0080;
inline constexpr uint32_t kPDEImageHasJpxAlpha = 0x0100;        // JPX data may carry its opacity (/SMaskInData)

struct PDEImageAttrs {
    uint32_t flags = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerComponent = 0;
    ASFixed decode[32] = {};  // 2 per component when kPDEImageHaveDecode
    ASAtom intent = ASAtomNull;
};

// Largest decoded image accepted (bytes); larger images raise kErrBadImage.
inline constexpr size_t kMaxImageBytes = size_t(256) << 20;

class PDEImageData final : public PDEElementData {
public:
    PDEImageData() noexcept : PDEElementData(kPDEImage) {}
    PDEImageAttrs attrs;
    PDEColorSpace colorSpace;  // null for stencil masks
    CosObj cosObj;             // the image stream; null for inline images
    CosObj dict;               // the image dictionary (full key names, also inline)
    std::string inlineData;    // inline images: the data as written (still encoded)
    std::vector<int32_t> colorKeyMask;  // /Mask ranges when masked by colour
    // Samples, decoded on first request (mutable cache).
    mutable std::shared_ptr<const std::string> samples;
    // Opacity decoded with the samples of a JPX image that carries it (empty when none).
    mutable std::shared_ptr<const std::string> jpxAlpha;
};
using PDEImage = std::shared_ptr<const PDEImageData>;

// Image from an image XObject stream (raises kErrBadImage when it is not one).
PDEImage PDEImageCreateFromCosObj(const CosObj& imageStream);
PDEImageAttrs PDEImageGetAttrs(const PDEImage& image);
PDEColorSpace PDEImageGetColorSpace(const PDEImage& image);
CosObj PDEImageGetCosObj(const PDEImage& image);  // null for inline images
CosObj PDEImageGetDict(const PDEImage& image);
bool PDEImageIsInline(const PDEImage& image);
// Decoded samples: height rows of (width * comps * bpc + 7) / 8 bytes, top row first.
// Every standard filter is decoded (JBIG2 with globals, JPX, CCITT included). Data
// shorter than the attributes require raises kErrBadImage; extra data is dropped.
size_t PDEImageGetDataLen(const PDEImage& image);
std::span<const uint8_t> PDEImageGetData(const PDEImage& image);
// The library's form: copies min(bufSize, length) bytes; returns the bytes copied.
size_t PDEImageGetData(const PDEImage& image, uint8_t* buffer, size_t bufSize);
bool PDEImageHasSMask(const PDEImage& image);
PDEImage PDEImageGetSMask(const PDEImage& image);  // null when none
PDEImage PDEImageGetMask(const PDEImage& image);   // /Mask as an image; null when none
// The opacity a JPX image carries in its own data (/SMaskInData): width * height bytes,
// 255 opaque; empty when the image has none. A premultiplied image (/SMaskInData 2) has
// its colour samples divided back by this opacity.
std::span<const uint8_t> PDEImageGetJpxAlpha(const PDEImage& image);

// Form XObjects: the element matrix is the transformation at "Do"; /Matrix is not in it.
class PDEFormData final : public PDEElementData {
public:
    PDEFormData() noexcept : PDEElementData(kPDEForm) {}
    CosObj cosObj;             // the form stream
    CosObj parentResources;    // fallback resources for its content
    std::shared_ptr<const detail::FormInternals> internals;  // reading state (stand-in's own)
    // Set by the writing calls on a clone (PDEFormClone): the content that replaces the
    // stream's own when the form is read or written.
    PDEContent editedContent;
};
using PDEForm = std::shared_ptr<const PDEFormData>;
PDEForm PDEFormCreateFromCosObj(const CosObj& formStream, const CosObj& parentResources = {});
CosObj PDEFormGetCosObj(const PDEForm& form);
// The form's content, read with its own /Resources (falling back to its parent's).
// Within one page's tree a form is parsed once and its content shared; every call counts
// the elements it hands out against the tree's budget (kPDEMaxElements), and past it the
// content is empty, so forms that fan out cannot make a walk endless.
PDEContent PDEFormGetContent(const PDEForm& form);
ASFixedMatrix PDEFormGetMatrix(const PDEForm& form);  // /Matrix, identity when unusable

// Marked content (BMC / BDC ... EMC).
class PDEContainerData final : public PDEElementData {
public:
    PDEContainerData() noexcept : PDEElementData(kPDEContainer) {}
    ASAtom tag = ASAtomNull;
    CosObj dict;  // BDC properties (resolved), null for BMC
    PDEContent content;
};
using PDEContainer = std::shared_ptr<const PDEContainerData>;
PDEContent PDEContainerGetContent(const PDEContainer& container);
ASAtom PDEContainerGetMCTag(const PDEContainer& container);
CosObj PDEContainerGetDict(const PDEContainer& container);

// Groups: elements held together without a meaning of their own in the file.
class PDEGroupData final : public PDEElementData {
public:
    PDEGroupData() noexcept : PDEElementData(kPDEGroup) {}
    PDEContent content;
};
using PDEGroup = std::shared_ptr<const PDEGroupData>;
PDEContent PDEGroupGetContent(const PDEGroup& group);

// Shadings painted with "sh" (or made from a shading pattern).
class PDEShadingData final : public PDEElementData {
public:
    PDEShadingData() noexcept : PDEElementData(kPDEShading) {}
    CosObj cosObj;  // the shading dictionary or stream
};
using PDEShading = std::shared_ptr<const PDEShadingData>;
PDEShading PDEShadingCreateFromCosObj(const CosObj& shading, const ASFixedMatrix& matrix);
CosObj PDEShadingGetCosObj(const PDEShading& shading);

// Reading content. PDPageAcquirePDEContent reads the page's content streams with its
// resources; PDEContentCreateFromCosObj reads one stream (or an array of streams) with the
// given resources (a form, an annotation appearance, a Type 3 glyph procedure).
PDEContent PDPageAcquirePDEContent(const PDPage& page);
void PDPageReleasePDEContent(PDEContent& content) noexcept;
PDEContent PDEContentCreateFromCosObj(const CosObj& contents, const CosObj& resources);

// Typed views of an element (null when the kind differs).
PDEText PDEElementAsText(const PDEElement& e);
PDEPath PDEElementAsPath(const PDEElement& e);
PDEImage PDEElementAsImage(const PDEElement& e);
PDEForm PDEElementAsForm(const PDEElement& e);
PDEContainer PDEElementAsContainer(const PDEElement& e);
PDEGroup PDEElementAsGroup(const PDEElement& e);
PDEShading PDEElementAsShading(const PDEElement& e);

}  // namespace pdfl
