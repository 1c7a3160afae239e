/*
 * Gives read access to parsed page content and starts the parsing that produces it. Content comes
 * from a page, a form or a loose stream: each entry point gathers the decoded bytes and the
 * resources into a request and hands it to the content parser. The resulting elements are shared,
 * read-only objects; accessors raise on an empty handle or a bad index, while graphic-state
 * getters answer with defaults instead. Bounding boxes and text quads are computed on demand from
 * the stored matrices. Forms are parsed when their content is asked for, and nested forms share a
 * context with a work budget and a cache.
 */
#include "platform/pdfl/PDEContent.h"

#include "platform/pdfl/internal/ContentParser.h"
#include "platform/pdfl/internal/DocImpl.h"

#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace pdfl {

using detail::Guarded;
using detail::Qpdf;
using detail::ToCos;

// Gives -1 for an empty handle rather than raising, so it can be called before any other check.
PDEType PDEObjectGetType(const std::shared_ptr<const PDEObjectBase>& obj) noexcept
{
    return obj ? obj->Type() : -1;
}

// Black fill and stroke in DeviceGray, with the rest as PDEGraphicState's constructor leaves it.
// The colour space is made once, on the first call, and shared by every state returned.
PDEGraphicState PDEDefaultGState()
{
    PDEGraphicState gs;
    static const PDEColorSpace gray = PDEColorSpaceCreateFromName(ASAtomFromString("DeviceGray"));
    gs.fillColorSpec.space = gray;
    gs.fillColorSpec.value.color = {0};
    gs.strokeColorSpec = gs.fillColorSpec;
    return gs;
}

// Graphic-state parts.
CosObj PDEPatternGetCosObj(const PDEPattern& pattern) { return pattern ? pattern->cosObj : CosObj(); }
// These getters treat an absent extended graphics state as one that changes nothing: full opacity,
// no overprint, mode 0, Normal blending and no soft mask.
ASFixed PDEExtGStateGetOpacityFill(const PDEExtGState& gs) { return gs ? gs->opacityFill : kASFixedOne; }
ASFixed PDEExtGStateGetOpacityStroke(const PDEExtGState& gs) { return gs ? gs->opacityStroke : kASFixedOne; }
bool PDEExtGStateGetOPFill(const PDEExtGState& gs) { return gs && gs->overprintFill; }
bool PDEExtGStateGetOPStroke(const PDEExtGState& gs) { return gs && gs->overprintStroke; }
int32_t PDEExtGStateGetOPM(const PDEExtGState& gs) { return gs ? gs->overprintMode : 0; }
ASAtom PDEExtGStateGetBlendMode(const PDEExtGState& gs)
{
    // Both a missing state and a state that never set a blend mode report Normal.
    return gs && gs->blendMode != ASAtomNull ? gs->blendMode : ASAtomFromString("Normal");
}
CosObj PDEExtGStateGetSoftMask(const PDEExtGState& gs) { return gs ? gs->softMask : CosObj(); }

// An index outside the colour gives 0 and does not raise, unlike the element and text accessors.
ASFixed PDEDeviceNColorsGetColorValue(const PDEColorValue& value, int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= value.color.size()) return 0;
    return value.color[static_cast<size_t>(index)];
}

namespace {

// Turns a handle into a reference, raising kErrBadParameter when it is empty. The reference does
// not keep the object alive, so the caller must hold the handle for as long as it is used.
template <class T>
const T& Need(const std::shared_ptr<const T>& p, const char* what)
{
    if (!p) ASRaise(kErrBadParameter, what);
    return *p;
}

}  // namespace

// Content.
int32_t PDEContentGetNumElems(const PDEContent& content)
{
    return static_cast<int32_t>(Need(content, "no content").elements.size());
}

PDEElement PDEContentGetElem(const PDEContent& content, int32_t index)
{
    const auto& elems = Need(content, "no content").elements;
    if (index < 0 || static_cast<size_t>(index) >= elems.size()) ASRaise(kErrRange, "element index");
    return elems[static_cast<size_t>(index)];
}

ASFixedMatrix PDEElementGetMatrix(const PDEElement& element) { return Need(element, "no element").matrix; }
void PDEElementGetMatrix(const PDEElement& element, ASFixedMatrix* matrix) { *matrix = PDEElementGetMatrix(element); }
PDEClip PDEElementGetClip(const PDEElement& element) { return Need(element, "no element").clip; }

// state may be null when just the answer matters. It is left untouched when the element has no
// graphic state.
bool PDEElementHasGState(const PDEElement& element, PDEGraphicState* state)
{
    const PDEElementData& e = Need(element, "no element");
    if (!e.gstate) return false;
    if (state != nullptr) *state = *e.gstate;
    return true;
}

namespace {

// The first rectangle replaces the box instead of being merged, since otherwise the initial value
// of the box would count as part of the result. After that the box only grows.
void Extend(ASFixedRect& box, bool& any, const ASFixedRect& r)
{
    if (!any) {
        box = r;
        any = true;
        return;
    }
    box.left = std::min(box.left, r.left);
    box.bottom = std::min(box.bottom, r.bottom);
    box.right = std::max(box.right, r.right);
    box.top = std::max(box.top, r.top);
}

// Starts from one corner and widens to the other three, so it gives an upright box even for a
// rotated or mirrored quad, where tl need not be the upper left corner.
ASFixedRect QuadBox(const ASFixedQuad& q)
{
    ASFixedRect r{q.tl.h, q.tl.v, q.tl.h, q.tl.v};
    for (const ASFixedPoint& p : {q.tr, q.bl, q.br}) {
        r.left = std::min(r.left, p.h);
        r.right = std::max(r.right, p.h);
        r.bottom = std::min(r.bottom, p.v);
        r.top = std::max(r.top, p.v);
    }
    return r;
}

}  // namespace

// Works out the box from the element's type, each time it is called. Boxes are carried through the
// element's matrix before being joined. If nothing contributes, as for an empty path or a form
// without a usable BBox, the default box is returned.
ASFixedRect PDEElementGetBBox(const PDEElement& element)
{
    const PDEElementData& e = Need(element, "no element");
    ASFixedRect box;
    bool any = false;
    switch (e.Type()) {
    case kPDEPath: {
        const auto& path = static_cast<const PDEPathData&>(e);
        const auto& d = path.data;
        // The data is a flat list of an operator followed by its operands. For a MoveTo at the
        // start, i goes from 0 to 1 past the operator and then to 3 past x and y.
        for (size_t i = 0; i < d.size();) {
            const int32_t op = d[i++];
            // Any other operator counts as having no operands. Curve control points are included
            // as ordinary points, so the box may be larger than the curve but not smaller, since a
            // Bezier curve lies within the hull of its control points.
            size_t words = op == kPDEMoveTo || op == kPDELineTo ? 2 : op == kPDECurveTo ? 6
                         : op == kPDECurveToV || op == kPDECurveToY || op == kPDERect ? 4 : 0;
            // A last operator with too few operands ends the walk and keeps the box collected so
            // far, instead of reading past the end.
            if (i + words > d.size()) break;
            if (op == kPDERect) {
                // A rectangle's width and height come from the file: their sums with its
                // corner saturate instead of overflowing.
                const auto sum = [](ASFixed a, ASFixed b) {
                    const std::int64_t total = std::int64_t{a} + b;
                    return static_cast<ASFixed>(std::clamp<std::int64_t>(total, INT32_MIN, INT32_MAX));
                };
                // The fields are left, top, right, bottom, while the operands are x, y, width,
                // height.
                ASFixedRect r{d[i], sum(d[i + 1], d[i + 3]), sum(d[i], d[i + 2]), d[i + 1]};
                // A negative width or height puts the edges in the wrong order: x 10 with width -4
                // gives left 10 and right 6, swapped to 6 and 10.
                if (r.left > r.right) std::swap(r.left, r.right);
                if (r.bottom > r.top) std::swap(r.bottom, r.top);
                Extend(box, any, ASFixedMatrixTransformRect(e.matrix, r));
            } else {
                for (size_t k = 0; k < words; k += 2) {
                    const ASFixedPoint p = ASFixedMatrixTransform(e.matrix, {d[i + k], d[i + k + 1]});
                    Extend(box, any, ASFixedRect{p.h, p.v, p.h, p.v});
                }
            }
            i += words;
        }
        break;
    }
    case kPDEText: {
        auto text = std::static_pointer_cast<const PDETextData>(element);
        for (int32_t i = 0; i < static_cast<int32_t>(text->numChars); ++i) {
            // The quad already includes the text matrix; the element's matrix is applied on top of
            // it.
            Extend(box, any, ASFixedMatrixTransformRect(e.matrix, QuadBox(PDETextGetQuad(text, kPDETextChar, i))));
        }
        break;
    }
    case kPDEImage:
    case kPDEShading:
        // The box is the unit square carried through the element's matrix, whatever the size of
        // the image in pixels.
        Extend(box, any, ASFixedMatrixTransformRect(e.matrix, ASFixedRect{0, kASFixedOne, kASFixedOne, 0}));
        break;
    case kPDEForm: {
        const auto& form = static_cast<const PDEFormData&>(e);
        ASFixedRect bbox;
        // Relies on the declared BBox and Matrix, so asking for the box does not parse the form's
        // content or use up its budget.
        if (CosArrayToFixedRect(CosDictGetKeyString(form.cosObj, "BBox"), &bbox)) {
            const ASFixedMatrix m = ASFixedMatrixConcat(e.matrix, PDEFormGetMatrix(std::static_pointer_cast<const PDEFormData>(element)));
            Extend(box, any, ASFixedMatrixTransformRect(m, bbox));
        }
        break;
    }
    default: {
        PDEContent content;
        if (e.Type() == kPDEContainer) content = static_cast<const PDEContainerData&>(e).content;
        if (e.Type() == kPDEGroup) content = static_cast<const PDEGroupData&>(e).content;
        if (content) {
            for (const PDEElement& child : content->elements) {
                // Recurses into nested containers and groups; a child's box is in its parent's
                // space until this matrix is applied.
                Extend(box, any, ASFixedMatrixTransformRect(e.matrix, PDEElementGetBBox(child)));
            }
        }
        break;
    }
    }
    return box;
}

// Clips.
PDEClipData::~PDEClipData()
{
    // A long chain of outer clips is let go of one link at a time, not by recursion.
    std::shared_ptr<const PDEClipData> next = std::move(outer);
    // Stops at the first link that another clip or handle still holds, because that holder keeps
    // the rest of the chain alive.
    while (next && next.use_count() == 1) {
        std::shared_ptr<const PDEClipData> after = std::move(next->outer);
        next = std::move(after);
    }
}

int32_t PDEClipGetNumElems(const PDEClip& clip)
{
    const PDEClipData& data = Need(clip, "no clip");
    return data.outerCount + static_cast<int32_t>(data.elements.size());
}

// Indexes run from the outermost clip inwards, with each link's own elements after the outerCount
// elements of the links around it. If the outer clip has 2 elements and this one adds 1, index 2
// is this clip's own element 0, while index 1 moves to the outer link and is its element 1.
PDEElement PDEClipGetElem(const PDEClip& clip, int32_t index)
{
    const PDEClipData* data = &Need(clip, "no clip");
    if (index < 0 || index >= data->outerCount + static_cast<int32_t>(data->elements.size()))
        ASRaise(kErrRange, "clip element index");
    while (index < data->outerCount && data->outer) data = data->outer.get();
    const int32_t own = index - data->outerCount;
    // Raises if outerCount does not agree with the links actually present, so a bad index never
    // reaches the vector.
    if (own < 0 || static_cast<size_t>(own) >= data->elements.size()) ASRaise(kErrRange, "clip element index");
    return data->elements[static_cast<size_t>(own)];
}

// The chain is gathered from the innermost link outwards and then walked backwards, which gives
// the same order as PDEClipGetElem. Calling this once avoids searching the chain again for each
// index.
std::vector<PDEElement> PDEClipGetElems(const PDEClip& clip)
{
    std::vector<const PDEClipData*> chain;
    for (const PDEClipData* data = &Need(clip, "no clip"); data != nullptr; data = data->outer.get())
        chain.push_back(data);
    std::vector<PDEElement> all;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        all.insert(all.end(), (*it)->elements.begin(), (*it)->elements.end());
    return all;
}

// Paths.
int32_t PDEPathGetPaintOp(const PDEPath& path) { return Need(path, "no path").paintOp; }
// The span points into the path's own storage, so the handle must outlive it.
std::span<const int32_t> PDEPathGetData(const PDEPath& path) { return Need(path, "no path").data; }
// bufSize is in bytes and is rounded down to whole words: a 10-byte buffer receives 8 bytes. The
// full size is returned whatever was copied, so a null buffer can be used to ask for it.
uint32_t PDEPathGetData(const PDEPath& path, int32_t* buffer, uint32_t bufSize)
{
    const auto& d = Need(path, "no path").data;
    const size_t bytes = d.size() * sizeof(int32_t);
    if (buffer != nullptr && !d.empty()) std::memcpy(buffer, d.data(), std::min<size_t>(bufSize, bytes) & ~size_t(3));
    return static_cast<uint32_t>(std::min<size_t>(bytes, UINT32_MAX));
}

// Text.
namespace {

const PDETextData& TextOf(const PDEText& text) { return Need(text, "no text"); }

struct CharRef {
    const PDETextRunData* run;
    const PDETextChar* ch;
};

// Finds the last run whose first character is not after charIndex, which needs runFirstChar in
// ascending order. With starts {0, 3, 3, 5}, character 3 gives run 2: the empty run 1 starts at
// the same place and is passed over.
int32_t RunOfChar(const PDETextData& t, int32_t charIndex)
{
    if (charIndex < 0 || static_cast<uint32_t>(charIndex) >= t.numChars) ASRaise(kErrRange, "character index");
    auto it = std::upper_bound(t.runFirstChar.begin(), t.runFirstChar.end(), static_cast<uint32_t>(charIndex));
    return static_cast<int32_t>(it - t.runFirstChar.begin()) - 1;
}

// Subtracting the run's first character turns the element-wide index into one within the run. The
// pointers refer into t and last only as long as it does.
CharRef CharAt(const PDETextData& t, int32_t charIndex)
{
    const int32_t r = RunOfChar(t, charIndex);
    const PDETextRunData& run = t.runs[static_cast<size_t>(r)];
    return CharRef{&run, &run.chars[static_cast<size_t>(charIndex) - t.runFirstChar[static_cast<size_t>(r)]]};
}

// Decides how the flags argument works throughout the text accessors: with kPDETextChar set, index
// is a character of the whole element and its run is looked up; otherwise index is the run itself.
const PDETextRunData& RunAt(const PDETextData& t, int32_t flags, int32_t index)
{
    if (flags & kPDETextChar) return *CharAt(t, index).run;
    if (index < 0 || static_cast<size_t>(index) >= t.runs.size()) ASRaise(kErrRange, "run index");
    return t.runs[static_cast<size_t>(index)];
}

}  // namespace

int32_t PDETextGetNumRuns(const PDEText& text) { return static_cast<int32_t>(TextOf(text).runs.size()); }
int32_t PDETextGetNumChars(const PDEText& text) { return static_cast<int32_t>(TextOf(text).numChars); }
int32_t PDETextRunGetNumChars(const PDEText& text, int32_t runIndex)
{
    return static_cast<int32_t>(RunAt(TextOf(text), kPDETextRun, runIndex).chars.size());
}
int32_t PDETextRunGetCharOffset(const PDEText& text, int32_t runIndex)
{
    const PDETextData& t = TextOf(text);
    // Called just for its range check, which must come before runFirstChar is indexed.
    RunAt(t, kPDETextRun, runIndex);
    return static_cast<int32_t>(t.runFirstChar[static_cast<size_t>(runIndex)]);
}
int32_t PDETextGetRunForChar(const PDEText& text, int32_t charIndex) { return RunOfChar(TextOf(text), charIndex); }

int32_t PDETextGetNumBytes(const PDEText& text, int32_t flags, int32_t index)
{
    const PDETextData& t = TextOf(text);
    if (flags & kPDETextChar) return CharAt(t, index).ch->byteCount;
    return static_cast<int32_t>(RunAt(t, flags, index).bytes.size());
}

std::string PDETextGetText(const PDEText& text, int32_t flags, int32_t index)
{
    const PDETextData& t = TextOf(text);
    if (flags & kPDETextChar) {
        const CharRef c = CharAt(t, index);
        // A character's byteOffset counts from the start of its run's bytes, not of the element.
        // Offset 4 with count 2 picks bytes 4 and 5 of the run.
        return c.run->bytes.substr(c.ch->byteOffset, c.ch->byteCount);
    }
    return RunAt(t, flags, index).bytes;
}

ASFixedMatrix PDETextGetTextMatrix(const PDEText& text, int32_t flags, int32_t index)
{
    const PDETextData& t = TextOf(text);
    if (flags & kPDETextChar) return CharAt(t, index).ch->textMatrix;
    const PDETextRunData& run = RunAt(t, flags, index);
    // A run is placed by its first character; an empty run has none and gets a default matrix.
    return run.chars.empty() ? ASFixedMatrix{} : run.chars.front().textMatrix;
}

PDETextState PDETextGetState(const PDEText& text, int32_t flags, int32_t index)
{
    return RunAt(TextOf(text), flags, index).textState;
}

// Returns a copy, and falls back to the default state for a run that carries none.
PDEGraphicState PDETextGetGState(const PDEText& text, int32_t flags, int32_t index)
{
    const PDETextRunData& run = RunAt(TextOf(text), flags, index);
    return run.gstate ? *run.gstate : PDEDefaultGState();
}

CosObj PDETextGetFontCosObj(const PDEText& text, int32_t flags, int32_t index)
{
    return RunAt(TextOf(text), flags, index).font;
}

PDEFont PDETextGetFont(const PDEText& text, int32_t flags, int32_t index)
{
    return RunAt(TextOf(text), flags, index).pdeFont;
}

ASFixed PDETextGetAdvanceWidth(const PDEText& text, int32_t flags, int32_t index)
{
    const PDETextData& t = TextOf(text);
    if (flags & kPDETextChar) return CharAt(t, index).ch->advance;
    // Added up in 64 bits and clamped to the ASFixed range, so a long run saturates instead of
    // wrapping to a negative width.
    int64_t sum = 0;
    for (const PDETextChar& c : RunAt(t, flags, index).chars) sum += c.advance;
    return static_cast<ASFixed>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

// Builds a box in text space, from 0 to the advance and from descent to ascent, and maps its
// corners through the text matrix. For a run, this is the first character's matrix and the sum of
// the advances. The element's own matrix is not applied.
ASFixedQuad PDETextGetQuad(const PDEText& text, int32_t flags, int32_t index)
{
    const PDETextData& t = TextOf(text);
    const PDETextRunData* run;
    ASFixedMatrix m;
    ASFixed advance;
    if (flags & kPDETextChar) {
        const CharRef c = CharAt(t, index);
        run = c.run;
        m = c.ch->textMatrix;
        advance = c.ch->advance;
    } else {
        run = &RunAt(t, flags, index);
        m = PDETextGetTextMatrix(text, flags, index);
        advance = PDETextGetAdvanceWidth(text, flags, index);
    }
    // Ascent and descent are in thousandths of a text unit: 750 becomes three quarters of
    // kASFixedOne. The product is formed in 64 bits before the division so that it does not
    // overflow.
    const ASFixed top = static_cast<ASFixed>(int64_t(run->ascent) * kASFixedOne / 1000);
    const ASFixed bottom = static_cast<ASFixed>(int64_t(run->descent) * kASFixedOne / 1000);
    ASFixedQuad q;
    q.tl = ASFixedMatrixTransform(m, {0, top});
    q.tr = ASFixedMatrixTransform(m, {advance, top});
    q.bl = ASFixedMatrixTransform(m, {0, bottom});
    q.br = ASFixedMatrixTransform(m, {advance, bottom});
    return q;
}

// Tests the upright box around the quad, edges included, so for slanted text a point near a corner
// of that box may count although it lies outside the quad. The point must be in the space the text
// matrix maps to, without the element's matrix.
bool PDETextIsAtPoint(const PDEText& text, int32_t flags, int32_t index, ASFixedPoint point)
{
    const ASFixedRect r = QuadBox(PDETextGetQuad(text, flags, index));
    return point.h >= r.left && point.h <= r.right && point.v >= r.bottom && point.v <= r.top;
}

// Forms.
PDEForm PDEFormCreateFromCosObj(const CosObj& formStream, const CosObj& parentResources)
{
    if (CosObjGetType(formStream) != CosStream) ASRaise(kErrBadType, "form XObject must be a stream");
    auto form = std::make_shared<PDEFormData>();
    form->cosObj = formStream;
    form->parentResources = parentResources;
    auto internals = std::make_shared<detail::FormInternals>();
    // The form's own object ID starts the ancestry that PDEFormGetContent passes to the parser; a
    // direct stream has no ID to record.
    if (CosObjIsIndirect(formStream)) internals->ancestry.push_back(CosObjGetID(formStream));
    form->internals = std::move(internals);
    return form;
}

CosObj PDEFormGetCosObj(const PDEForm& form) { return Need(form, "no form").cosObj; }

ASFixedMatrix PDEFormGetMatrix(const PDEForm& form)
{
    ASFixedMatrix m;
    // A missing or malformed Matrix gives the default matrix instead of an error.
    if (!CosArrayToFixedMatrix(CosDictGetKeyString(Need(form, "no form").cosObj, "Matrix"), &m)) return ASFixedMatrix{};
    return m;
}

// Edited content wins over the stream and costs no budget. Otherwise the form joins the context of
// the content it was found in, if that is still alive, or starts a new one. Then it gathers
// resources, tries the cache, and decodes and parses the stream. When the budget runs out, the
// result is an empty content, not an error.
PDEContent PDEFormGetContent(const PDEForm& form)
{
    const PDEFormData& f = Need(form, "no form");
    if (f.editedContent) return f.editedContent;
    QPDFObjectHandle stream = Qpdf(f.cosObj);
    detail::RequireType(stream, CosStream, "form XObject");
    std::shared_ptr<detail::ParseContext> context = f.internals ? f.internals->context.lock() : nullptr;
    const bool rooted = context == nullptr;  // read on its own: the content owns its state
    if (rooted) context = std::make_shared<detail::ParseContext>();
    detail::ParseRequest req;
    std::tuple<int, int, int, int> key{};
    Guarded(kErrBadContent, "PDEFormGetContent", [&] {
        QPDFObjectHandle res = stream.getDict().getKey("/Resources");
        req.resources = res.isDictionary() ? res : QPDFObjectHandle();
        QPDFObjectHandle parent = Qpdf(f.parentResources);
        // Fallbacks recorded in the form's internals take the place of parentResources, which is
        // consulted when there are none.
        if (f.internals && !f.internals->fallbacks.empty()) {
            req.fallbacks = f.internals->fallbacks;
        } else if (parent.isDictionary()) {
            req.fallbacks.push_back(parent);
        }
        key = {stream.isIndirect() ? stream.getObjectID() : 0, stream.isIndirect() ? stream.getGeneration() : 0,
               parent.isIndirect() ? parent.getObjectID() : 0, parent.isIndirect() ? parent.getGeneration() : 0};
    });
    // Object number 0 stands for a direct stream, which has no identity to look up, so it is
    // parsed anew on each call.
    const bool cacheable = !rooted && std::get<0>(key) != 0;
    if (cacheable) {
        auto it = context->forms.find(key);
        if (it != context->forms.end()) {
            // Reuse is charged as well: a cached form with 40 elements costs 41. Without this,
            // forms that draw each other many times could multiply the work for whoever walks the
            // result, at no cost.
            context->budget -= static_cast<int64_t>(it->second->elements.size()) + 1;
            if (context->budget < 0) return std::make_shared<PDEContentData>();
            return it->second;
        }
    }
    // Charged before the stream is decoded, so an exhausted budget also saves the decoding.
    if (--context->budget < 0) return std::make_shared<PDEContentData>();
    Guarded(kErrBadContent, "PDEFormGetContent",
            [&] { detail::ReadStreamData(stream, cosOpenFiltered, kMaxDecodedStreamBytes, req.data); });
    req.context = context;
    if (f.internals) req.ancestry = f.internals->ancestry;
    PDEContent content = detail::ParseContent(std::move(req));
    if (rooted) {
        // The internals refer to the context weakly, so the returned content has to own it, or
        // forms nested inside would find it gone. This content is not put into the context's
        // cache, which would make the two keep each other alive.
        std::const_pointer_cast<PDEContentData>(content)->readingState = context;
    } else if (cacheable) {
        context->forms.emplace(key, content);
    }
    return content;
}

// Containers, groups, shadings.
PDEContent PDEContainerGetContent(const PDEContainer& c) { return Need(c, "no container").content; }
ASAtom PDEContainerGetMCTag(const PDEContainer& c) { return Need(c, "no container").tag; }
CosObj PDEContainerGetDict(const PDEContainer& c) { return Need(c, "no container").dict; }
PDEContent PDEGroupGetContent(const PDEGroup& g) { return Need(g, "no group").content; }

// Accepts a dictionary or a stream, and just an integer ShadingType from 1 to 7. The shading gets
// a default graphic state of its own, as there is no surrounding content to take one from.
PDEShading PDEShadingCreateFromCosObj(const CosObj& shading, const ASFixedMatrix& matrix)
{
    const CosType t = CosObjGetType(shading);
    if (t != CosDict && t != CosStream) ASRaise(kErrBadType, "shading must be a dictionary or stream");
    CosObj type = CosDictGetKeyString(shading, "ShadingType");
    if (CosObjGetType(type) != CosInteger || CosIntegerValue(type) < 1 || CosIntegerValue(type) > 7) {
        ASRaise(kErrBadParameter, "shading without a valid ShadingType");
    }
    auto sh = std::make_shared<PDEShadingData>();
    sh->cosObj = shading;
    sh->matrix = matrix;
    sh->gstate = std::make_shared<PDEGraphicState>(PDEDefaultGState());
    return sh;
}

CosObj PDEShadingGetCosObj(const PDEShading& shading) { return Need(shading, "no shading").cosObj; }

// Reading.
PDEContent PDPageAcquirePDEContent(const PDPage& page)
{
    if (!page || !page.Doc()->qpdf) ASRaise(kErrBadParameter, "no page");
    QPDFObjectHandle h = Qpdf(page.Obj());
    detail::ParseRequest req;
    Guarded(kErrBadContent, "PDPageAcquirePDEContent", [&] {
        // Resources may be inherited from a parent node of the page tree, so the page dictionary
        // alone is not enough.
        QPDFObjectHandle res = detail::InheritedPageAttribute(*page.Doc(), h, "/Resources");
        req.resources = res.isDictionary() ? res : QPDFObjectHandle();
        // When this yields content, that text is used and /Contents is not read.
        if (std::optional<std::string> apart = detail::PageContentsReadApart(page))
            req.data = std::move(*apart);
        else
            req.data = detail::ReadPageContents(h.getKey("/Contents"));
    });
    PDEContent content = detail::ParseContent(std::move(req));
    detail::DrainWarnings(*page.Doc());
    return content;
}

// Drops this handle alone; elements and contents held elsewhere stay valid.
void PDPageReleasePDEContent(PDEContent& content) noexcept { content.reset(); }

// Reads content that is not tied to a page: resources are taken as given, with no inheritance. A
// single stream is decoded here, while an array goes through the same reader as a page's
// /Contents.
PDEContent PDEContentCreateFromCosObj(const CosObj& contents, const CosObj& resources)
{
    detail::ParseRequest req;
    Guarded(kErrBadContent, "PDEContentCreateFromCosObj", [&] {
        QPDFObjectHandle c = Qpdf(contents);
        if (!c.isStream() && !c.isArray()) ASRaise(kErrBadType, "content must be a stream or an array of streams");
        QPDFObjectHandle res = Qpdf(resources);
        req.resources = res.isDictionary() ? res : QPDFObjectHandle();
        if (c.isStream()) {
            detail::ReadStreamData(c, cosOpenFiltered, kMaxDecodedStreamBytes, req.data);
        } else {
            req.data = detail::ReadPageContents(c);
        }
    });
    return detail::ParseContent(std::move(req));
}

// Typed views.
namespace {

// Gives an empty handle for a null element or another type, so callers can test the result instead
// of catching an error. The cast itself is unchecked: each caller must pair T with the type
// constant that belongs to it. The result shares ownership with the element.
template <class T>
std::shared_ptr<const T> As(const PDEElement& e, PDEType type)
{
    return e && e->Type() == type ? std::static_pointer_cast<const T>(e) : nullptr;
}

}  // namespace

PDEText PDEElementAsText(const PDEElement& e) { return As<PDETextData>(e, kPDEText); }
PDEPath PDEElementAsPath(const PDEElement& e) { return As<PDEPathData>(e, kPDEPath); }
PDEImage PDEElementAsImage(const PDEElement& e) { return As<PDEImageData>(e, kPDEImage); }
PDEForm PDEElementAsForm(const PDEElement& e) { return As<PDEFormData>(e, kPDEForm); }
PDEContainer PDEElementAsContainer(const PDEElement& e) { return As<PDEContainerData>(e, kPDEContainer); }
PDEGroup PDEElementAsGroup(const PDEElement& e) { return As<PDEGroupData>(e, kPDEGroup); }
PDEShading PDEElementAsShading(const PDEElement& e) { return As<PDEShadingData>(e, kPDEShading); }

}  // namespace pdfl
