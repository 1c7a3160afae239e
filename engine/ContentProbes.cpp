/*
 * Examines the content of a glyph procedure or form: how far its painting reaches, which kinds of
 * element it holds, and the bits of a lone stencil mask. EngineType3Probes::Probe opens the
 * content, then asks for bounds, then for the kind, and fetches mask bits only when the kind is
 * images only. Library errors end as an empty answer: no mask bits, or no probe result at all.
 * GetContentBounds and ClassifyContent catch nothing themselves, so other callers have to expect a
 * PdflError.
 */
#include "engine/ContentProbes.h"

#include "engine/ElementMatrix.h"
#include "engine/PathShapes.h"
#include "pdfmodel/objects/PDFGraphicState.h"
#include "pdfmodel/objects/PDFShape.h"
#include "platform/pdfl/PdflError.h"

#include <algorithm>
#include <climits>

namespace {

// Glyph procedures are small; a larger stencil is not a glyph.
constexpr std::int64_t kMaxMaskPixels = 4096 * 4096;

// Grows the box by one point. Starting from the inverted box, the first point sets all four sides.
void Merge(pdfl::ASFixedRect& box, pdfl::ASFixed x, pdfl::ASFixed y)
{
    box.left = std::min(box.left, x);
    box.top = std::min(box.top, y);
    box.right = std::max(box.right, x);
    box.bottom = std::max(box.bottom, y);
}

} // namespace

bool GetContentBounds(const pdfl::PDEContent& content, const pdfl::ASFixedMatrix& matrix, pdfl::ASFixedRect* out)
{
    pdfl::ASFixedRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    // Written up front, so a caller that gets false finds the inverted box and not a partial
    // union.
    if (out != nullptr)
        *out = box;
    if (!content)
        return false;
    const int count = pdfl::PDEContentGetNumElems(content);
    for (int i = 0; i < count; ++i) {
        const pdfl::PDEElement element = pdfl::PDEContentGetElem(content, i);
        const pdfl::ASFixedMatrix elementMatrix = GetElementMatrix(element, matrix);
        switch (pdfl::PDEObjectGetType(element)) {
        case pdfl::kPDEPath: {
            PDFGraphicState state;
            pdfl::PDEGraphicState libraryState;
            if (pdfl::PDEElementHasGState(element, &libraryState))
                state.SetFromPDE(libraryState, nullptr);
            const pdfl::PDEPath path = pdfl::PDEElementAsPath(element);
            // A path without stroke or fill, such as one used only for clipping, leaves no mark
            // and must not widen the box. ClassifyContent still counts it as a path.
            if ((pdfl::PDEPathGetPaintOp(path) & (pdfl::kPDEStroke | pdfl::kPDEFill | pdfl::kPDEEoFill)) == 0)
                break;
            std::unique_ptr<PDFShape> shape = BuildShapeFromPath(path, elementMatrix, &state, pdfl::kASFixedOne,
                                                                 pdfl::kASFixedOne, true, kBlendNormal);
            TwipsRect bounds{};
            if (shape && (shape->IsFilled() || shape->IsStroked()) && shape->GetBounds(&bounds, false)) {
                // Merging both corners as points gives the right union whichever of them holds the
                // smaller values.
                Merge(box, bounds.left, bounds.top);
                Merge(box, bounds.right, bounds.bottom);
            }
            break;
        }
        case pdfl::kPDEImage: {
            // An image fills the unit square of its matrix. All four corners are needed once it is
            // turned: at 45 degrees (0,0) and (1,1) land on the same x, and only the other two
            // show the width.
            const pdfl::ASFixedPoint corners[4] = {
                {0, 0}, {pdfl::kASFixedOne, 0}, {pdfl::kASFixedOne, pdfl::kASFixedOne}, {0, pdfl::kASFixedOne}};
            for (const pdfl::ASFixedPoint& corner : corners) {
                const pdfl::ASFixedPoint p = pdfl::ASFixedMatrixTransform(elementMatrix, corner);
                Merge(box, p.h, p.v);
            }
            break;
        }
        default: return false;
        }
    }
    if (out != nullptr)
        *out = box;
    return true;
}

// Null content counts as empty. Probe casts the result straight to ContentKind, so these numbers
// have to stay in step with that enum.
int ClassifyContent(const pdfl::PDEContent& content)
{
    const int count = content ? pdfl::PDEContentGetNumElems(content) : 0;
    if (count == 0)
        return 1;
    bool paths = false;
    for (int i = 0; i < count; ++i) {
        switch (pdfl::PDEObjectGetType(pdfl::PDEContentGetElem(content, i))) {
        case pdfl::kPDEPath: paths = true; break;
        case pdfl::kPDEImage: break;
        default: return 0;
        }
    }
    return paths ? 3 : 2;
}

std::vector<std::uint8_t> GetImageMaskBits(const pdfl::PDEImage& image, int* width, int* height)
{
    if (!image)
        return {};
    std::vector<std::uint8_t> bits;
    try {
        const pdfl::PDEImageAttrs attrs = pdfl::PDEImageGetAttrs(image);
        // The product is taken in 64 bits, so large dimensions cannot overflow before they are
        // compared with the limit.
        if (!(attrs.flags & pdfl::kPDEImageIsMask) || pdfl::PDEImageHasSMask(image) || attrs.width <= 0 ||
            attrs.height <= 0 || static_cast<std::int64_t>(attrs.width) * attrs.height > kMaxMaskPixels)
            return {};
        const std::size_t rowBytes = (static_cast<std::size_t>(attrs.width) + 7) / 8;
        const std::span<const std::uint8_t> data = pdfl::PDEImageGetData(image);
        const std::size_t size = rowBytes * static_cast<std::size_t>(attrs.height);
        // Short data is refused, as the copy below would read past its end; surplus bytes are
        // ignored.
        if (data.size() < size)
            return {};
        bits.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size));
        const bool inverted = (attrs.flags & pdfl::kPDEImageHaveDecode) && attrs.decode[0] == pdfl::kASFixedOne &&
                              attrs.decode[1] == 0;
        // A stencil paints its 0 samples unless its Decode array turns that round.
        if (!inverted)
            for (std::uint8_t& byte : bits)
                byte = static_cast<std::uint8_t>(~byte);
        // Bits past the width in each row's last byte are padding: cleared.
        if (const int spare = static_cast<int>(rowBytes * 8) - attrs.width; spare > 0)
            for (std::size_t row = 0; row < static_cast<std::size_t>(attrs.height); ++row)
                bits[row * rowBytes + rowBytes - 1] &= static_cast<std::uint8_t>(0xFF << spare);
        // The sizes are set only on success; a caller that reads them regardless must initialise
        // them, as Probe does.
        if (width != nullptr)
            *width = attrs.width;
        if (height != nullptr)
            *height = attrs.height;
    } catch (const pdfl::PdflError&) {
        return {};
    }
    return bits;
}

std::vector<std::uint8_t> GetSoleImageMask(const pdfl::PDEContent& content, int* width, int* height)
{
    if (!content || pdfl::PDEContentGetNumElems(content) != 1)
        return {};
    const pdfl::PDEElement element = pdfl::PDEContentGetElem(content, 0);
    if (pdfl::PDEObjectGetType(element) != pdfl::kPDEImage)
        return {};
    return GetImageMaskBits(pdfl::PDEElementAsImage(element), width, height);
}

std::optional<Type3GlyphContent> EngineType3Probes::Probe(const pdfl::CosObj& procedure, const pdfl::CosObj& resources)
{
    pdfl::PDEContent content;
    try {
        content = pdfl::PDEContentCreateFromCosObj(procedure, resources);
    } catch (const pdfl::PdflError&) {
        return std::nullopt;
    }
    if (!content)
        return std::nullopt;
    Type3GlyphContent result;
    try {
        pdfl::ASFixedRect box;
        // When another kind of element is present, the bounds keep the default of the result.
        if (GetContentBounds(content, pdfl::kASFixedIdentity, &box)) {
            // Nothing painted: a box without area.
            if (box.right < box.left || box.bottom < box.top)
                box = {};
            result.bounds = box;
        }
        result.kind = static_cast<ContentKind>(ClassifyContent(content));
        // Several images also arrive here; the mask then stays empty and both sizes are 0.
        if (result.kind == ContentKind::ImagesOnly) {
            int width = 0, height = 0;
            result.maskBits = GetSoleImageMask(content, &width, &height);
            result.maskWidth = width;
            result.maskHeight = height;
        }
    } catch (const pdfl::PdflError&) {
        // Drops whatever was gathered so far, so that a half-filled result never reaches the
        // caller.
        return std::nullopt;
    }
    return result;
}
