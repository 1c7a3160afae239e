// Clip application: the output formats cannot clip, so once the page is read and its
// containers simplified every clip is resolved here. Shapes are cut with the polygon
// clipper, pictures cropped to rectangular clips or turned into shapes filled with the
// picture, text runs wholly outside their clip dropped, and some common idioms (a filled
// rectangle clipped by a path, text used as a clip over a filled rectangle) rewritten
// into plain objects. Afterwards no page object carries a clip.

#include "engine/PDFDocument.h"

#include "engine/ClipOutlineMask.h"
#include "engine/ClipStatistics.h"
#include "engine/ImageEncoding.h"
#include "foundation/Log.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFClipContainer.h"
#include "pdfmodel/objects/PDFImage.h"
#include "pdfmodel/objects/PDFShape.h"
#include "pdfmodel/objects/PDFTextRun.h"
#include "pdfmodel/objects/QuadGeometry.h"
#include "platform/polyclip/PolyClip.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Crop refinement: the edges a bitmap's pixel bounds give must lie this close (twips) to
// the exact clip edges.
constexpr double kCropTolerance = 10.0;
// A cropped bitmap larger than this (pixels) is left uncropped: its clip is ignored.
constexpr double kMaxCropPixels = 64.0 * 1024 * 1024;
constexpr int kMaxCropMultiplier = 256;

// Null, deleted and differently typed objects all come back as null, so callers need a single
// pointer test before cutting with a member.
PDFShape* AsShape(PDFObject* object)
{
    return object != nullptr && !object->IsDeleted() && object->GetType() == kPDFShape ? static_cast<PDFShape*>(object)
                                                                                        : nullptr;
}

bool IsTextDomain(const PDFObject* object)
{
    return object != nullptr && !object->IsDeleted() && object->GetType() == kPDFObjectDomain;
}

// The intersection of two boxes, a zero-width or zero-height side first widened by one
// twip; false when they do not overlap (or either is inverted).
bool IntersectBoxes(TwipsRect a, TwipsRect b, TwipsRect* out)
{
    // Both boxes arrive by value, so the widening below never reaches the caller, and out may
    // point at one of the arguments, as it does where ApplyClips narrows its cut box in place.
    if (a.right < a.left || a.bottom < a.top || b.right < b.left || b.bottom < b.top)
        return false;
    for (TwipsRect* r : {&a, &b}) {
        if (r->right == r->left)
            ++r->right;
        if (r->bottom == r->top)
            ++r->bottom;
    }
    // A vertical hairline at x 100 has become 100 to 101 by now, so it overlaps a box from 50 to
    // 200. Boxes that merely share an edge, such as 0 to 100 and 100 to 200, count as apart.
    out->left = std::max(a.left, b.left);
    out->top = std::max(a.top, b.top);
    out->right = std::min(a.right, b.right);
    out->bottom = std::min(a.bottom, b.bottom);
    return out->right > out->left && out->bottom > out->top;
}

// A clip shows the intersection of its members, so one member without area hides everything. Text
// domains and shapes whose bounds cannot be read are passed over and do not count as empty.
bool HasEmptyMember(const PDFClipContainer& clip)
{
    for (int m = 0; m < clip.GetCount(); ++m) {
        PDFShape* member = AsShape(clip.GetAt(m));
        TwipsRect box{};
        if (member != nullptr && member->GetBounds(&box, true) && (box.right <= box.left || box.bottom <= box.top))
            return true;
    }
    return false;
}

// Needed after a path was replaced, because the quad would still describe the former outline.
// Without readable bounds the old quad stays.
void UpdateShapeBox(PDFShape& shape)
{
    TwipsRect box{};
    if (shape.GetBounds(&box, true)) {
        shape.quad = QuadFromRect(box);
        shape.UpdateBounds();
    }
}

// `target` becomes the stroke polygon of `source`, filled in its stroke colour.
void StrokeAsFill(PDFShape& target, const PDFShape& source, const polyclip::gpc_polygon& stroke)
{
    // Colour and opacity are saved first because ClipShape passes the same shape as target and
    // source when it has only a stroke, and the lines below rewrite that shape's path and stroke
    // colour.
    const std::int32_t color = source.strokeColor;
    const pdfl::ASFixed opacity = source.strokeOpacity;
    target.SetFromPolygon(stroke, true);
    target.paintOp = kPaintFill;
    target.fillColor = color;
    target.fillOpacity = opacity;
    target.strokeColor = -1;
    target.strokeWidth = 0;
    target.synthetic = 1;
    UpdateShapeBox(target);
}

// Copies the look of `from` (state, opacities, colours, z-order, stroke width) onto `to`.
void TakeLook(PDFShape& to, const PDFObject& from)
{
    to.ShareGraphicState(from);
    to.fillOpacity = from.fillOpacity;
    to.strokeOpacity = from.strokeOpacity;
    to.opaque = from.opaque;
    to.opaqueContext = from.opaqueContext;
    to.fillColor = from.fillColor;
    to.strokeColor = from.strokeColor;
    to.zOrder = from.zOrder;
    to.strokeWidth = from.strokeWidth;
    to.synthetic = 1;
}

// The 24-bit pixels of `image` inside (left, top)-(right, bottom), rows counted from the
// top of the picture.
bool CropBitmap(imaging::CxImage& image, int left, int top, int right, int bottom)
{
    const int width = right - left, height = bottom - top;
    if (width <= 0 || height <= 0 || left < 0 || top < 0 || right > image.GetWidth() || bottom > image.GetHeight())
        return false;
    // The row copy below counts three bytes a pixel, so a picture of another depth is converted
    // first and refused if that fails.
    if (image.GetBpp() != 24 && !image.IncreaseBpp(24))
        return false;
    imaging::CxImage cropped;
    if (!cropped.Create(width, height, 24))
        return false;
    const bool alpha = image.HasAlpha();
    if (alpha)
        cropped.AlphaCreate();
    // Stored rows run bottom-up: picture row r is stored row height - 1 - r.
    for (int r = 0; r < height; ++r) {
        // With a picture 100 rows high, a top of 10 and a crop of 40 rows, the first row of the
        // crop is read from stored row 89 and written to stored row 39.
        const int sourceRow = image.GetHeight() - 1 - (top + r);
        const int targetRow = height - 1 - r;
        std::memcpy(cropped.Row(targetRow), image.Row(sourceRow) + 3 * left, static_cast<std::size_t>(3 * width));
        if (alpha)
            for (int x = 0; x < width; ++x)
                cropped.AlphaSet(x, targetRow, image.AlphaGet(left + x, sourceRow));
    }
    cropped.SetTransColor(image.GetTransColor());
    cropped.SetXDPI(image.GetXDPI());
    cropped.SetYDPI(image.GetYDPI());
    image = std::move(cropped);
    return true;
}

// Whether a cut outline is still the whole picture: a rectangle on the picture's box
// (the crop took the clip up).
bool CoversPicture(const PDFShape& outline, const PDFImage& image)
{
    Quad rectangle{};
    if (!outline.GetRectangle(&rectangle, true))
        return false;
    // One twip of slack absorbs rounding in the cut polygon. Without it a plain rectangular crop
    // that is off by one twip would be masked or redrawn for nothing.
    const TwipsRect a = GetQuadRect(rectangle), b = GetQuadRect(image.quad);
    constexpr int kSlack = 1;
    return std::abs(a.left - b.left) <= kSlack && std::abs(a.top - b.top) <= kSlack &&
           std::abs(a.right - b.right) <= kSlack && std::abs(a.bottom - b.bottom) <= kSlack;
}

// Writers whose picture under a shaped clip becomes a freeform filled with it: Word. An
// RTF shape's picture fill is not shown by every reader (LibreOffice drops it, even from
// an RTF it wrote itself), so RTF takes the picture with its outside made clear, as the
// books do, which every reader shows.
bool DrawsPictureShapes(std::int32_t kind)
{
    return kind == kDocumentDoc;
}

// The first multiplier m at which the pixel bounds of fractions f0 and f1 of a bitmap of
// `pixels` (displayed `displayed` twips) fall within the tolerance of the exact edges.
int RefineMultiplier(int pixels, double displayed, double f0, double f1, int* low, int* high)
{
    // A bitmap 10 pixels wide, shown over 2000 twips and kept from 0.25 to 1, gives pixels 2 to 10
    // at m = 1, an edge at 400 where 500 is wanted. At m = 2 the bounds are 5 to 20, both edges
    // are exact, and 2 is returned. The pixel count must be positive, since total is a divisor.
    for (int m = 1;; ++m) {
        const double total = static_cast<double>(m) * pixels;
        // Rounding the low edge down and the high edge up errs towards showing slightly too much
        // instead of cutting into the visible part.
        const int a = static_cast<int>(std::floor(total * f0));
        const int b = static_cast<int>(std::ceil(total * f1));
        const bool fits = std::fabs(displayed * a / total - displayed * f0) <= kCropTolerance &&
                          std::fabs(displayed * b / total - displayed * f1) <= kCropTolerance;
        // When the kept part lies within a single pixel, enlarging would only yield copies of that
        // pixel, so the search stops without regard to the tolerance.
        if (m == 1 && b - a == 1) {
            *low = a;
            *high = b;
            return 1;
        }
        if (fits || m >= kMaxCropMultiplier) {
            *low = a;
            *high = b;
            return m;
        }
    }
}

} // namespace

// Walks the page once and settles each clip by the type of its object. A shape loses a clip that
// changes nothing, is swapped for the clip path or the clip text, or is cut by ClipShape. A
// picture is cropped, then masked or turned into a shape. A text run is kept or dropped whole.
// SimplifyClips has to run first, because it brings clip text into page position.
void PDFDocument::ApplyClips()
{
    if (!options.applyClips)
        return;
    ConversionStatistics& statistics = GetStatistics();
    PDFObjectDomain& page = *m_pageDomain;
    // Branches below add objects to the page during the loop. Those get no clip container, so the
    // count taken here need not include them.
    const int count = page.GetCount();
    for (int i = 0; i < count; ++i) {
        PDFObject* object = page.GetObject(i);
        if (object == nullptr || object->IsDeleted())
            continue;
        // The pointer stays usable after SetClipContainer(nullptr), which the branches below rely
        // on, because RegisterClipContainer gives the clip domain a use of its own. Several
        // objects may share the container, so its members must not be altered here.
        PDFClipContainer* clip = object->GetClipContainer();
        if (clip == nullptr)
            continue;
        // Without members the container cuts nothing, unless it is flagged as an empty area; then
        // the object is hidden entirely and is deleted.
        if (clip->GetCount() == 0) {
            statistics.Increment(kStatClipNoMembers);
            object->SetClipContainer(nullptr);
            if (clip->IsEmptyArea()) {
                statistics.Increment(kStatClipEmptyArea);
                object->SetDeleted();
            }
            continue;
        }
        if (HasEmptyMember(*clip)) {
            // A clip path without area (a line, a point) shows nothing.
            statistics.Increment(kStatClipEmptyArea);
            object->SetClipContainer(nullptr);
            object->SetDeleted();
            continue;
        }
        switch (object->GetType()) {
        case kPDFShape: {
            auto* shape = static_cast<PDFShape*>(object);
            PDFObject* first = clip->GetAt(0);
            if (clip->GetCount() == 1 && AsShape(first) != nullptr) {
                PDFShape* member = AsShape(first);
                Quad memberQuad{};
                Quad shapeQuad{};
                // A rectangle that already holds the whole path clips nothing away, so the shape
                // keeps its own path and is spared the conversion into a polygon.
                if (member->GetRectangle(&memberQuad, true) && shape->IsPathInsideQuad(memberQuad, true)) {
                    statistics.Increment(kStatClipShapeInside);
                    shape->SetClipContainer(nullptr);
                    break;
                }
                // The reverse case: a rectangle that encloses the clip path shows just that path,
                // so a copy of the path takes over the rectangle's look. A shape filled with a
                // picture is kept out, because TakeLook copies colours but no fill picture.
                if (shape->GetFillImage() == nullptr && shape->GetRectangle(&shapeQuad, true) &&
                    member->IsPathInsideQuad(shapeQuad, true)) {
                    std::unique_ptr<PDFShape> copy = PDFShape::CreateFrom(*member, false);
                    if (copy) {
                        TakeLook(*copy, *shape);
                        // The path is now the clip's, so the fill rule must be the clip's too;
                        // under the other rule a ring drawn as two nested outlines could lose its
                        // hole. The stroke bit still comes from the clipped shape.
                        copy->paintOp = ((member->paintOp & kPaintEOFill) ? kPaintEOFill : kPaintFill) |
                                        (shape->paintOp & kPaintStroke);
                        if (!shape->IsFilled())
                            copy->paintOp = kPaintStroke;
                        copy->SetClipContainer(nullptr);
                        UpdateShapeBox(*copy);
                        // The original is deleted only once the page has accepted the copy;
                        // otherwise control falls through to the general cutting below.
                        if (page.AddObject(std::move(copy))) {
                            statistics.Increment(kStatClipRectToPath);
                            shape->SetClipContainer(nullptr);
                            shape->SetDeleted();
                            break;
                        }
                    }
                }
            }
            Quad rectangle{};
            if (clip->GetCount() == 1 && IsTextDomain(first) && shape->IsFilled() &&
                shape->GetRectangle(&rectangle, true)) {
                // Text used as a clip over a filled rectangle: the text in the rectangle's colour.
                auto* domain = static_cast<PDFObjectDomain*>(first);
                for (int k = 0; k < domain->GetCount(); ++k) {
                    PDFObject* member = domain->GetObject(k);
                    if (member == nullptr || member->IsDeleted() || member->GetType() != kPDFTextRun)
                        continue;
                    // The runs belong to a container that other objects may share, so clones go to
                    // the page and the originals remain for the next object.
                    std::unique_ptr<PDFObject> run = member->Clone();
                    if (!run)
                        continue;
                    // Links copied from the original would refer to neighbours inside the clip's
                    // domain, which are not on the page.
                    run->prev = nullptr;
                    run->next = nullptr;
                    run->fillColor = shape->fillColor;
                    static_cast<PDFTextRun*>(run.get())->textColor = shape->fillColor;
                    run->zOrder = shape->zOrder;
                    run->SetClipContainer(nullptr);
                    (void)page.AddObject(std::move(run));
                }
                statistics.Increment(kStatClipTextOverFill);
                shape->SetClipContainer(nullptr);
                shape->SetDeleted();
                break;
            }
            statistics.Increment(shape->IsFilled() ? kStatClipShapeFilled : kStatClipShapeStroked);
            // False covers a clip that changed nothing as well as one that could not be worked
            // out. Some of those returns leave the container attached, so it is removed here and
            // the shape stays uncut.
            if (!ClipShape(shape, clip))
                shape->SetClipContainer(nullptr);
            break;
        }
        case kPDFImage: {
            statistics.Increment(kStatClipImage);
            auto* image = static_cast<PDFImage*>(object);
            image->SetClipContainer(nullptr);
            const TwipsRect imageBox = GetQuadRect(image->quad);
            bool dropped = false;
            bool shapes = false;
            for (int m = 0; m < clip->GetCount() && !dropped; ++m) {
                PDFObject* member = clip->GetAt(m);
                TwipsRect memberBox{};
                TwipsRect overlap{};
                // Pictures are not cut by glyph outlines: a text member drops the picture
                // outright. A shape member drops it when the two boxes are apart, which spares the
                // polygon cutting below.
                if (IsTextDomain(member))
                    dropped = true;
                else if (PDFShape* memberShape = AsShape(member); memberShape && memberShape->GetBounds(&memberBox, true))
                    dropped = !IntersectBoxes(imageBox, memberBox, &overlap), shapes = true;
            }
            if (!dropped && shapes) {
                // The picture's outline cut by the whole clip: its box is the part of the
                // picture kept; a clip of another shape is then drawn or masked.
                bool changed = false;
                std::unique_ptr<PDFShape> outline = CutPictureOutline(*image, clip, &changed);
                TwipsRect cut = imageBox;
                // A changed outline that is deleted or has no area means that nothing of the
                // picture is left. The boxes may still have overlapped above, for instance where a
                // triangle's box reaches the picture but the triangle does not.
                if (outline && changed &&
                    (outline->IsDeleted() || !outline->GetBounds(&cut, true) || cut.right <= cut.left ||
                     cut.bottom <= cut.top))
                    dropped = true;
                // Cropping happens only if the box shrank; a round clip touching all four sides
                // leaves the box alone and goes straight to the outline step. IntersectBoxes keeps
                // the crop inside the picture.
                if (!dropped && changed && !(cut == imageBox) && IntersectBoxes(imageBox, cut, &cut)) {
                    CropImageToRect(image, imageBox.left, imageBox.top, imageBox.right, imageBox.bottom, cut.left,
                                    cut.top, cut.right, cut.bottom);
                    image->UpdateBounds();
                    // The crop moved the picture's quad, so the outline is cut afresh from the
                    // smaller rectangle. After a purely rectangular clip it normally covers the
                    // whole picture and no masking follows.
                    outline = CutPictureOutline(*image, clip, &changed);
                } else if (!dropped && !changed) {
                    statistics.Increment(kStatClipImageKept);
                }
                // True means that a filled shape has replaced the picture, so dropped then removes
                // the original and not the visible content.
                if (!dropped && outline && changed && !outline->IsDeleted() && !CoversPicture(*outline, *image))
                    dropped = ShowPictureWithinOutline(image, *outline);
            }
            if (dropped) {
                statistics.Increment(kStatClipImageDropped);
                image->SetDeleted();
            }
            break;
        }
        case kPDFTextRun: {
            statistics.Increment(kStatClipText);
            const TwipsRect runBox = GetQuadRect(object->quad);
            // Text is judged by its box as a whole: one member without overlap deletes the run,
            // while a partly covered run stays complete and is only counted. Members that are not
            // shapes are skipped, so clip text has no effect on text runs.
            for (int m = 0; m < clip->GetCount(); ++m) {
                PDFShape* member = AsShape(clip->GetAt(m));
                TwipsRect memberBox{};
                if (member == nullptr || !member->GetBounds(&memberBox, true))
                    continue;
                TwipsRect cut{};
                if (!IntersectBoxes(runBox, memberBox, &cut)) {
                    statistics.Increment(kStatClipTextDropped);
                    object->SetDeleted();
                    break;
                }
                if (!(cut == runBox))
                    statistics.Increment(kStatClipTextPartial);
            }
            object->SetClipContainer(nullptr);
            break;
        }
        default: break;
        }
    }
    // Until now objects were only marked as deleted, so that the loop's indexes stayed valid.
    page.Compact();
}

// Cuts fill and stroke separately by each clip member in turn. True means that the shape was
// rewritten. False means that its outline is as before, because the clip removes nothing, a
// polygon was missing, a member was not a shape or the clipper failed.
bool PDFDocument::ClipShape(PDFShape* shape, PDFClipContainer* clip)
{
    ConversionStatistics& statistics = GetStatistics();
    if (shape == nullptr || clip == nullptr)
        return false;
    const bool filled = shape->IsFilled();
    const bool stroked = shape->IsStroked() && shape->strokeWidth > 0;
    polyclip::gpc_polygon fill;
    polyclip::gpc_polygon stroke;
    if (filled && !shape->GetPolygon(&fill, true, false)) {
        statistics.Increment(kStatClipShapeFailed);
        return false;
    }
    if (stroked && !shape->GetPolygon(&stroke, true, true)) {
        statistics.Increment(kStatClipShapeFailed);
        return false;
    }
    bool fillChanged = false;
    bool strokeChanged = false;
    for (int m = 0; m < clip->GetCount(); ++m) {
        PDFObject* member = clip->GetAt(m);
        if (member == nullptr || member->IsDeleted())
            continue;
        // A text domain cannot be used as a cutting polygon, so the whole cut is given up. Results
        // so far live in the local polygons and the shape is not touched yet.
        if (member->GetType() != kPDFShape)
            return false;
        polyclip::gpc_polygon area;
        if (!static_cast<PDFShape*>(member)->GetPolygon(&area, true, false))
            continue;
        auto cut = [&](polyclip::gpc_polygon& subject, bool& changed) {
            if (subject.contours.empty() && !changed)
                return true;
            polyclip::gpc_polygon result;
            try {
                polyclip::gpc_polygon_clip(polyclip::GPC_INT, subject, area, result);
            } catch (const polyclip::PolyClipError& error) {
                Log("[clips] a shape could not be cut by its clip: %s", error.what());
                statistics.Increment(kStatClipShapeFailed);
                return false;
            }
            // An unchanged result leaves changed as it was, so a shape wholly inside its clip
            // keeps its original path. An empty result skips the comparison and counts as a
            // change.
            if (!result.contours.empty() && ArePolygonsEqual(result, subject))
                return true;
            subject = std::move(result);
            changed = true;
            return true;
        };
        if ((filled && !cut(fill, fillChanged)) || (stroked && !cut(stroke, strokeChanged)))
            return false;
    }
    shape->SetClipContainer(nullptr);
    if (!fillChanged && !strokeChanged)
        return false;
    if (filled && stroked) {
        // The visible stroke becomes a shape of its own filled in the stroke colour.
        std::unique_ptr<PDFShape> outline = PDFShape::CreateFrom(*shape, true);
        // The outline reads stroke colour and opacity from the shape, so it is made before the
        // shape's stroke colour is reset below. Both parts are rewritten even if only one was cut,
        // because edges created by a cut must not be stroked.
        if (outline) {
            StrokeAsFill(*outline, *shape, stroke);
            if (!outline->IsDeleted())
                (void)m_pageDomain->AddObject(std::move(outline));
        }
        shape->SetFromPolygon(fill, true);
        shape->paintOp = kPaintFill;
        shape->strokeColor = -1;
    } else if (filled) {
        shape->SetFromPolygon(fill, true);
        shape->paintOp = kPaintFill;
    } else {
        StrokeAsFill(*shape, *shape, stroke);
    }
    shape->synthetic = 1;
    UpdateShapeBox(*shape);
    return true;
}

// Builds a filled rectangle from the picture's four corners and sends it through ClipShape, so
// pictures and shapes share one cutter. A failed cut sets changed to false just like a clip that
// removes nothing, and ApplyClips then goes no further with the outline.
std::unique_ptr<PDFShape> PDFDocument::CutPictureOutline(const PDFImage& image, PDFClipContainer* clip,
                                                       bool* changed)
{
    auto outline = std::make_unique<PDFShape>();
    outline->paintOp = kPaintFill;
    outline->fillColor = 0xFFFFFF;
    outline->synthetic = 1;
    PATH_SEGMENT rect;
    rect.type = kSegRect;
    rect.pointCount = 4;
    for (int k = 0; k < 4; ++k)
        rect.devicePoints[k] = image.quad[static_cast<std::size_t>(k)];
    *changed = outline->AddSegment(rect, true) && ClipShape(outline.get(), clip);
    return outline;
}

// Shows only the part of the picture inside the outline. True says that a new shape on the page
// replaces the picture and the caller must delete it. False says that the picture object stays,
// whether its pixels were masked or a step failed.
bool PDFDocument::ShowPictureWithinOutline(PDFImage* image, const PDFShape& outline)
{
    ConversionStatistics& statistics = GetStatistics();
    PDF_IMAGE_DATA* record = image->GetImageData();
    imaging::CxImage bitmap;
    if (record == nullptr || !DecodeImageData(*record, bitmap))
        return false;
    int angle = 0, mirrored = 0;
    // The fill is laid upright from the shape's corner, so a turned or mirrored picture cannot
    // take the shape route and is masked instead.
    const bool upright = GetQuadGeometry(&image->matrix, &angle, nullptr, nullptr, &mirrored) && angle == 0 &&
                         !mirrored;
    const TwipsRect box = GetQuadRect(image->quad);
    if (DrawsPictureShapes(documentKind) && upright && box.right > box.left && box.bottom > box.top) {
        // The outline filled with the picture. The fill is laid from the shape's top-left
        // corner at the picture's own resolution: that resolution makes it as large as the
        // picture's box, which the outline's box is after the crop.
        bitmap.SetXDPI(static_cast<int>(std::lround(bitmap.GetWidth() * 1440.0 / (box.right - box.left))));
        // A bitmap 600 pixels high over a box of 2880 twips gets 600 * 1440 / 2880 = 300 dots per
        // inch.
        bitmap.SetYDPI(static_cast<int>(std::lround(bitmap.GetHeight() * 1440.0 / (box.bottom - box.top))));
        std::vector<std::uint8_t> png;
        bitmap.SetCodecOption(RecordPngOptions(), imaging::kTypePng);
        PDF_IMAGE_DATA* fill = nullptr;
        if (EncodeImage(bitmap, kImagePng, png))
            fill = AddEncodedImageData(std::move(png), bitmap.GetWidth(), bitmap.GetHeight(),
                                       static_cast<std::int32_t>(record->keyColor), record->isGray != 0);
        // The outline's path is copied: a shape of its attributes alone has no path, and
        // the page's clean-up drops an empty path with its picture.
        std::unique_ptr<PDFShape> shape = fill ? PDFShape::CreateFrom(outline, false) : nullptr;
        if (shape) {
            shape->ShareGraphicState(*image);
            shape->fillOpacity = image->fillOpacity;
            shape->strokeOpacity = image->strokeOpacity;
            shape->opaque = image->opaque;
            shape->opaqueContext = image->opaqueContext;
            shape->zOrder = image->zOrder;
            shape->paintOp = kPaintFill;
            shape->fillColor = 0xFFFFFF;
            shape->strokeColor = -1;
            shape->strokeWidth = 0;
            shape->synthetic = 1;
            shape->SetClipContainer(nullptr);
            AddRefImageData(fill);
            shape->SetFillImage(fill);
            shape->fillTileWidth = box.right - box.left;
            shape->fillTileHeight = box.bottom - box.top;
            UpdateShapeBox(*shape);
            if (m_pageDomain->AddObject(std::move(shape))) {
                statistics.Increment(kStatClipImageToShape);
                return true;
            }
        }
    }
    // Elsewhere the picture stays a picture whose pixels outside the outline are clear.
    const long masked = MaskOutsideContours(bitmap, image->quad, ContoursOf(outline));
    if (masked <= 0)
        return false;
    int format = kImagePng;
    if (documentKind == kDocumentMobi) {
        // GIF has no alpha channel, only a transparent palette entry, so the bitmap is brought to
        // a palette with such an entry first. If that fails the picture stays unmasked.
        if (!PaletteWithTransparentEntry(bitmap))
            return false;
        format = kImageGif;
    }
    std::vector<std::uint8_t> bytes;
    bitmap.SetCodecOption(RecordPngOptions(), imaging::kTypePng);
    if (!EncodeImage(bitmap, format, bytes))
        return false;
    // Other pictures may use the same record, so a copy with an id of its own holds the masked
    // pixels and only this picture is pointed at it.
    std::unique_ptr<PDF_IMAGE_DATA> copy = ReworkedImageData(*record, std::move(bytes), bitmap);
    copy->format = format;
    if (format == kImageGif)
        copy->keyColor = static_cast<std::uint32_t>(bitmap.GetTransColor());
    copy->hasTransparency = 1;
    copy->uniformColor = -1;
    copy->id = m_nextImageId++;
    image->SetImageData(AddImageData(std::move(copy)));
    statistics.Increment(kStatClipImageMasked);
    return false;
}

// Cuts the bitmap to the clip, then pulls the quad in to match. The first four bounds are the
// picture's box, the last four the part to keep, in twips with y growing downwards. The kept part
// must not be inverted, since the clamps at the end depend on it.
void PDFDocument::CropImageToRect(PDFImage* image, int left, int top, int right, int bottom, int clipLeft,
                                  int clipTop, int clipRight, int clipBottom)
{
    if (image == nullptr)
        return;
    Quad& q = image->quad;
    // Cropping by rows and columns needs level and upright sides; a slanted picture keeps both its
    // pixels and its quad.
    if (q[0].y != q[1].y || q[0].x != q[3].x)
        return;
    PDF_IMAGE_DATA* record = image->GetImageData();
    const int spanX = std::abs(right - left), spanY = std::abs(bottom - top);
    if (record != nullptr && record->width > 0 && record->height > 0 && spanX > 0 && spanY > 0) {
        // The clip edges become fractions of the box: for a picture from 1000 to 3000 and a clip
        // from 1500 to 2500, fx0 is 0.25 and fx1 is 0.75.
        const double fx0 = static_cast<double>(clipLeft - left) / spanX;
        const double fx1 = static_cast<double>(clipRight - left) / spanX;
        const double fy0 = static_cast<double>(clipTop - top) / spanY;
        const double fy1 = static_cast<double>(clipBottom - top) / spanY;
        int angle = 0, mirrored = 0;
        (void)GetQuadGeometry(&image->matrix, &angle, nullptr, nullptr, &mirrored);
        const double shownWidth = std::hypot(q[3].x - q[2].x, q[3].y - q[2].y);
        const double shownHeight = std::hypot(q[0].x - q[3].x, q[0].y - q[3].y);
        int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        const int mx = RefineMultiplier(record->width, shownWidth, fx0, fx1, &x0, &x1);
        const int my = RefineMultiplier(record->height, shownHeight, fy0, fy1, &y0, &y1);
        const int fullWidth = mx * record->width, fullHeight = my * record->height;
        x0 = std::clamp(x0, 0, fullWidth);
        x1 = std::clamp(x1, 0, fullWidth);
        y0 = std::clamp(y0, 0, fullHeight);
        y1 = std::clamp(y1, 0, fullHeight);
        const bool needed = x0 > 0 || y0 > 0 || x1 < fullWidth || y1 < fullHeight;
        if (needed && x1 > x0 && y1 > y0) {
            imaging::CxImage bitmap;
            // The product is formed in double because two enlarged sides can overflow an int. It
            // is checked before decoding, so an oversized crop costs no bitmap memory.
            if (static_cast<double>(fullWidth) * fullHeight > kMaxCropPixels) {
                GetStatistics().Increment(kStatClipCropTooLarge);
                Log("[clips] a picture of %dx%d pixels is left uncropped: the crop would need %dx%d", record->width,
                    record->height, fullWidth, fullHeight);
            } else if (DecodeImageData(*record, bitmap) &&
                       ((mx == 1 && my == 1) ||
                        bitmap.Resample(fullWidth, fullHeight, imaging::ResampleMode::kNearest))) {
                // Angles are held in 16.16 fixed point. A half turn reverses both axes: of 100
                // columns, 10 to 40 as shown are 60 to 90 in the bitmap. Toggling mirrored hands
                // the vertical part to the next step, where a half turn and a mirroring cancel
                // out.
                if (angle == 180 * 0x10000) {
                    std::swap(x0, x1);
                    x0 = fullWidth - x0;
                    x1 = fullWidth - x1;
                    mirrored = !mirrored;
                }
                if (mirrored) {
                    std::swap(y0, y1);
                    y0 = fullHeight - y0;
                    y1 = fullHeight - y1;
                }
                std::vector<std::uint8_t> bytes;
                const bool cropped = CropBitmap(bitmap, x0, y0, x1, y1);
                bitmap.SetCodecOption(RecordPngOptions(), imaging::kTypePng);
                if (cropped && EncodeImage(bitmap, record->format, bytes)) {
                    GetStatistics().Increment(kStatClipImageCropped);
                    std::unique_ptr<PDF_IMAGE_DATA> copy = ReworkedImageData(*record, std::move(bytes), bitmap);
                    const int colors = CountDistinctColors(bitmap);
                    if (bitmap.IsGrayScale())
                        copy->isGray = 1;
                    // A crop may leave one colour out of many. It is recorded only where the
                    // record had none, and a key colour that differs from it is reset, because no
                    // remaining pixel has that colour.
                    if (colors == 1 && copy->uniformColor == -1) {
                        const imaging::RGBQUAD c = bitmap.GetPixelColor(0, 0);
                        copy->uniformColor = imaging::MakeColor(c.red, c.green, c.blue);
                        if (copy->keyColor != static_cast<std::uint32_t>(copy->uniformColor))
                            copy->keyColor = 0xFFFFFFFFu;
                    }
                    copy->id = m_nextImageId++;
                    image->SetImageData(AddImageData(std::move(copy)));
                }
            }
        }
    }
    // Each corner is clamped by itself, so the corner order survives, and with it a turn or
    // mirroring held in the quad.
    for (TwipsPoint& corner : q) {
        corner.x = std::clamp(corner.x, clipLeft, clipRight);
        corner.y = std::clamp(corner.y, clipTop, clipBottom);
    }
}

void PDFDocument::ApplyRegionSelection()
{
    if (!m_hasPageRegion)
        return;
    const pdfl::ASFixedRect corners{m_regionTopLeft.h, m_regionTopLeft.v, m_regionBottomRight.h,
                                    m_regionBottomRight.v};
    // The region's two opposite corners are packed as left, top, right, bottom and brought into
    // the twips of the page objects, so both sides of the test use the same units.
    const TwipsRect region = DeviceRectInTwips(corners, m_pageMatrix, m_objectMatrix);
    m_pageDomain->RemoveObjectsOutside(region.left, region.top, region.right, region.bottom);
}
