/*
 * Draws a page into pixels by one of two routes that should look the same. When the matrix is the
 * page's display matrix evenly scaled, annotations are wanted and the document still matches its
 * file, poppler reads that file directly through a reader cached on the document. Otherwise qpdf
 * builds a one-page copy whose page is the requested pixel area, and poppler draws that. Layout
 * fixes the buffer's shape before either route starts, and CopyRows ends both by moving poppler's
 * pixels into the caller's buffer. For other threads the direct route is split in two: a plan made
 * of plain values on the document's thread, then a drawer with its own reader.
 */
#include "platform/pdfl/PDPageDraw.h"

#include "platform/pdfl/internal/DocImpl.h"
#include "platform/pdfl/internal/DrawWork.h"
#include "platform/pdfl/internal/FileDrawDevice.h"
#include "platform/pdfl/internal/OnePageCopy.h"
#include "platform/pdfl/internal/PageDrawingLibrary.h"

#include <qpdf/Constants.h>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// poppler keeps a few fontconfig patterns for the life of the process (its font
// substitution cache); the leak checker of sanitized builds must not count them.
extern "C" const char* __lsan_default_suppressions()
{
    // The sanitizer runtime finds this hook by its name, so it needs C linkage and this exact
    // spelling. The pattern drops leaks whose allocation stack passes through the fontconfig
    // library; other leaks are still reported.
    return "leak:libfontconfig.so\n";
}
#endif

namespace pdfl {

using detail::AppendNumber;
using detail::Guarded;
using detail::ImportObject;
using detail::WriteToMemory;
using detail::Qpdf;

namespace {

// Takes the corners in PDF order (left, bottom, right, top). Values are written with at most 4
// decimals and trailing zeros trimmed, so 612.5000 becomes 612.5.
QPDFObjectHandle RectArray(double l, double b, double r, double t)
{
    QPDFObjectHandle a = QPDFObjectHandle::newArray();
    for (double v : {l, b, r, t}) a.appendItem(QPDFObjectHandle::newReal(v, 4, true));
    return a;
}

// A half-open range of device pixels with y growing downward: x1 and y1 lie just past the last
// column and row. The area {10, 20, 110, 70} is 100 wide and 50 high, and its last row is 69.
struct PixelArea {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int32_t Width() const { return x1 - x0; }
    int32_t Height() const { return y1 - y0; }
};

// A one-page PDF whose page is area (one unit per pixel, y up) showing page through the
// device matrix m.
std::string OnePageCopy(const PDPage& page, const ASFixedMatrix& m, const PixelArea& area, bool annots)
{
    QPDFObjectHandle src = detail::OwnPageHandle(page);
    QPDF out;
    out.emptyPDF();

    // The page's content as a form in out, clipped to the crop box.
    std::string content;
    {
        // /Contents may be an array of streams that only make sense when run in sequence. Joining
        // them into one string lets a single form stream carry them all.
        Pl_String sink("page content", nullptr, content);
        QPDFPageObjectHelper(src).pipeContents(&sink);
    }
    const ASFixedRect crop = PDPageGetCropBox(page);
    QPDFObjectHandle form = QPDFObjectHandle::newStream(&out, content);
    QPDFObjectHandle dict = form.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    // A form's /BBox clips what the form paints, which is how the crop box takes effect here. The
    // form has no /Matrix, so its coordinates are still the page's user space.
    dict.replaceKey("/BBox", RectArray(ASFixedToFloat(crop.left), ASFixedToFloat(crop.bottom),
                                       ASFixedToFloat(crop.right), ASFixedToFloat(crop.top)));
    CosObj resources = PDPageGetCosResources(page);
    // The resources belong to the source document, and qpdf does not let an object of one document
    // be placed directly in another, so they go through ImportObject, as do the appearances and
    // the group below.
    if (Qpdf(resources).isDictionary()) dict.replaceKey("/Resources", ImportObject(out, Qpdf(resources), 0));
    // The page's transparency group goes on the new page, as on the original; the form
    // itself gets none (a group of its own would be composited once more).
    QPDFObjectHandle group = src.getKey("/Group");

    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Pg", form);

    // Device pixels to the new page's user space: x - x0, (y0 + height) - y.
    const double a = ASFixedToFloat(m.a), b = ASFixedToFloat(m.b), c = ASFixedToFloat(m.c),
                 d = ASFixedToFloat(m.d), e = ASFixedToFloat(m.h), f = ASFixedToFloat(m.v);
    std::string drawing = "q ";
    // Only the y terms change sign, because the new page has y up while the device has y down. For
    // an unrotated Letter page at scale 1 (a 1, d -1, v 792) and an area of rows 100 to 200, the
    // last number is 100 + 100 - 792 = -592: user y 592 lands on the new page's bottom edge and
    // 692 on its top edge at 100.
    for (double v : {a, -b, c, -d, e - area.x0, double(area.y0) + area.Height() - f}) AppendNumber(drawing, v);
    drawing += "cm\n/Pg Do\n";
    if (annots) {
        int n = 0;
        const int rotate = PDPageGetRotate(page);
        // Annotations are drawn after the page content, so they lie on top, and inside the same q
        // ... Q, so the matrix above places them too. Being outside the form, they are not clipped
        // to the crop box by its /BBox.
        for (QPDFAnnotationObjectHelper& annot : QPDFPageObjectHelper(src).getAnnotations()) {
            QPDFObjectHandle ap = annot.getAppearanceStream("/N");
            if (!ap.isStream()) continue;
            const std::string name = "/An" + std::to_string(n++);
            // qpdf returns the operators that fit the appearance's box into the annotation's
            // /Rect, or an empty string when one of the three flags forbids showing it. In that
            // case the name is simply skipped: gaps in the /An numbering do no harm, since a name
            // is used only if it is also added to the dictionary.
            const std::string placed = annot.getPageContentForAppearance(
                name, rotate, 0, an_invisible | an_hidden | an_no_view);
            if (placed.empty()) continue;
            xobjects.replaceKey(name, ImportObject(out, ap, 0));
            drawing += placed;
            drawing += '\n';
        }
    }
    drawing += "Q\n";

    QPDFObjectHandle pageDict = QPDFObjectHandle::newDictionary();
    pageDict.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    // One unit per pixel: drawn at 72 dpi, the page comes out at exactly the area's width and
    // height.
    pageDict.replaceKey("/MediaBox", RectArray(0, 0, area.Width(), area.Height()));
    QPDFObjectHandle res = QPDFObjectHandle::newDictionary();
    res.replaceKey("/XObject", xobjects);
    pageDict.replaceKey("/Resources", res);
    pageDict.replaceKey("/Contents", QPDFObjectHandle::newStream(&out, drawing));
    if (group.isDictionary()) pageDict.replaceKey("/Group", ImportObject(out, group, 0));
    // The document was empty until now, so this page gets index 0, the one asked for when the copy
    // is drawn.
    out.addPage(out.makeIndirectObject(pageDict), false);

    return WriteToMemory(out);
}

int32_t Trunc(ASFixed v) { return ASFixedTruncToInt32(v); }

// poppler's reader of the page's file, when the page can be drawn from the file itself:
// a document read from a file, not encrypted, not repaired and not changed through the
// writing calls holds exactly what the file holds. Null otherwise (or when poppler
// cannot read the file).
FolvaneDrawDoc* FileReader(detail::DocImpl& impl)
{
    if (impl.inMemory || impl.path.empty() || impl.encrypted || impl.repaired || impl.writeState)
        return nullptr;
    // The reader is opened at the first page that needs it and kept with the document for later
    // pages. A failed opening is not remembered, so the next draw tries again.
    if (!impl.drawReader) {
        const FolvanePageDrawingApi* module = detail::PageDrawing();
        if (module == nullptr)
            return nullptr;
        std::shared_ptr<FolvaneDrawDoc> reader(module->openFile(impl.path.c_str()), detail::DrawDocCloser{});
        if (!reader)
            return nullptr;
        impl.drawReader = reader;
    }
    return static_cast<FolvaneDrawDoc*>(impl.drawReader.get());
}

// The scale s when matrix is the page's flipped matrix followed by a uniform scaling by
// s (the page as displayed, at 72 s dpi); 0 otherwise.
double DisplayScale(const PDPage& page, const ASFixedMatrix& matrix)
{
    const ASFixedMatrix flipped = PDPageGetFlippedMatrix(page);
    // With /Rotate 0 or 180 the scale sits in a; with 90 or 270 a is 0 and the scale sits in b.
    // Dividing by the flipped matrix's own term also cancels its sign: at 180, -2 / -1 gives 2.
    const ASFixed s = flipped.a != 0 ? ASFixedDiv(matrix.a, flipped.a) : ASFixedDiv(matrix.b, flipped.b);
    // Rebuilding the matrix from s and comparing all six terms exactly rules out shearing,
    // mirroring, uneven scaling and any extra shift. Scale 2 on an unrotated Letter page must give
    // {2, 0, 0, -2, 0, 1584}; with a shift of 5 pixels added the answer is 0 and the page is drawn
    // from a copy.
    if (s <= 0 || ASFixedMatrixConcat(ASFixedMatrix{s, 0, 0, s, 0, 0}, flipped) != matrix)
        return 0;
    return ASFixedToFloat(s);
}

// The module's drawing hints for the smoothing flags and the colour components.
unsigned Hints(uint32_t smoothFlags, int components)
{
    // The gray hint has to go with one component, since CopyRows then copies poppler's rows as one
    // byte per pixel.
    unsigned hints = components == 1 ? FOLVANE_DRAW_GRAY : 0u;
    if ((smoothFlags & kPDPageSmoothLineArt) != 0) hints |= FOLVANE_DRAW_SMOOTH_LINES;
    if ((smoothFlags & kPDPageSmoothText) != 0) hints |= FOLVANE_DRAW_SMOOTH_TEXT;
    return hints;
}

// The buffer a drawing fills: its colour components, pixel area and size.
struct BufferLayout {
    int components = 0;
    PixelArea dest;
    // Both byte counts are kept in 64 bits so that an oversized area is caught by the limit before
    // anything is narrowed to size_t.
    uint64_t stride = 0;
    uint64_t size = 0;
};

// Checks the buffer arguments and works out the buffer's shape, without looking at the page.
// Drawing and planning both use it, so they agree on the area, stride and size for the same
// arguments.
BufferLayout Layout(ASAtom colorSpace, int32_t bitsPerComponent, const ASFixedRect& destRect)
{
    BufferLayout layout;
    const std::string_view space = ASAtomGetString(colorSpace);
    if (space == "DeviceGray") layout.components = 1;
    if (space == "DeviceRGB") layout.components = 3;
    if (layout.components == 0) ASRaise(kErrUnsupported, "drawing colour space");
    if (bitsPerComponent != 8) ASRaise(kErrUnsupported, "drawing depth");
    // Taking the smaller and larger of each pair accepts rectangles with top above or below
    // bottom. Each edge is truncated by itself, so 0.6 to 10.4 becomes columns 0 to 10, a width of
    // 10.
    layout.dest = {std::min(Trunc(destRect.left), Trunc(destRect.right)),
                   std::min(Trunc(destRect.top), Trunc(destRect.bottom)),
                   std::max(Trunc(destRect.left), Trunc(destRect.right)),
                   std::max(Trunc(destRect.top), Trunc(destRect.bottom))};
    if (layout.dest.Width() < 1 || layout.dest.Height() < 1) ASRaise(kErrBadParameter, "empty drawing area");
    // Rounds the row up to a multiple of 4 bytes: 101 RGB pixels take 303 bytes, 303 + 3 = 306,
    // and clearing the two low bits leaves 304.
    layout.stride = (uint64_t(layout.dest.Width()) * uint64_t(layout.components) + 3) & ~uint64_t{3};
    layout.size = layout.stride * uint64_t(layout.dest.Height());
    if (layout.size > kPDPageDrawMaxBytes) ASRaise(kErrNoMemory, "drawing area too large");
    return layout;
}

// The page of reader at 72 scale dpi, the pixels of area; invalid when the page cannot
// be made or drawn (pageMade tells which).
detail::DrawImagePtr DrawFromReader(FolvaneDrawDoc& reader, int index, double scale, const PixelArea& area,
                                    uint32_t smoothFlags, int components, bool& pageMade)
{
    FolvaneDrawImage* image = nullptr;
    // The area is given in pixels of the displayed page at this resolution, so a scale of 2 asks
    // for 144 dpi. A negative result means the page could not be made; a result of 0 or more with
    // no image means that it could not be drawn at this size.
    const int made = detail::RequirePageDrawing().render(&reader, index, 72.0 * scale, area.x0, area.y0, area.Width(),
                                                         area.Height(), Hints(smoothFlags, components), &image);
    pageMade = made >= 0;
    return detail::DrawImagePtr(image);
}

// poppler's blue-first pixels of area into buffer, colours red first (covering dest, stride bytes a row).
void CopyRows(const FolvaneDrawImage& image, const PixelArea& area, const PixelArea& dest, size_t stride,
              int components, uint8_t* buffer)
{
    const FolvaneDrawPixels img = detail::RequirePageDrawing().imagePixels(&image);
    // Never reads past a drawing smaller than the area; buffer pixels it does not cover keep their
    // values.
    const int rows = std::min(img.height, area.Height());
    const int cols = std::min(img.width, area.Width());
    for (int y = 0; y < rows; ++y) {
        const uint8_t* s = img.data + size_t(y) * img.stride;
        // The area may start inside dest, so its offset is added to each row. With dest at (10,
        // 20), area at (15, 22), RGB and a stride of 304, the first byte is 2 * 304 + 5 * 3 = 623.
        uint8_t* t = buffer + size_t(area.y0 - dest.y0 + y) * stride + size_t(area.x0 - dest.x0) * components;
        if (components == 1) {
            std::memcpy(t, s, size_t(cols) * size_t(components));
        } else {
            for (int x = 0; x < cols; ++x, s += 3, t += 3) {
                t[0] = s[2];
                t[1] = s[1];
                t[2] = s[0];
            }
        }
    }
}

}  // namespace

size_t PDPageDrawContentsToMemory(const PDPage& page, uint32_t flags, const ASFixedMatrix& matrix,
                                  const ASFixedRect* updateRect, uint32_t smoothFlags, ASAtom colorSpace,
                                  int32_t bitsPerComponent, const ASFixedRect& destRect, uint8_t* buffer,
                                  size_t bufferSize)
{
    if (!page || !page.Doc() || !page.Doc()->qpdf) ASRaise(kErrBadParameter, "no page to draw");
    const BufferLayout layout = Layout(colorSpace, bitsPerComponent, destRect);
    const int components = layout.components;
    const PixelArea& dest = layout.dest;
    const uint64_t stride = layout.stride;
    const uint64_t size = layout.size;
    // The size query ends here, before the matrix and the page content are checked, so those
    // failures show up only in the call that draws.
    if (buffer == nullptr) return static_cast<size_t>(size);
    if (bufferSize < size) ASRaise(kErrBadParameter, "drawing buffer too small");
    ASFixedMatrix inverse;
    // The inverse itself is not used; inverting is just the test that the matrix does not flatten
    // the page to a line or a point.
    if (!ASFixedMatrixInvert(&inverse, &matrix)) ASRaise(kErrBadParameter, "singular drawing matrix");
    // Refuses the page by raising, before either route starts. Annotation appearances are counted
    // in only when they are to be drawn.
    detail::RequireDrawablePage(detail::OwnPageHandle(page), Qpdf(PDPageGetCosResources(page)),
                                (flags & kPDPageUseAnnotFaces) != 0);

    PixelArea area = dest;
    if (updateRect) {
        const ASFixedRect u = ASFixedMatrixTransformRect(matrix, *updateRect);
        // Whole pixels touched by the update rectangle.
        area.x0 = std::max(area.x0, static_cast<int32_t>(std::floor(ASFixedToFloat(u.left))));
        area.x1 = std::min(area.x1, static_cast<int32_t>(std::ceil(ASFixedToFloat(u.right))));
        area.y0 = std::max(area.y0, static_cast<int32_t>(std::floor(ASFixedToFloat(u.bottom))));
        area.y1 = std::min(area.y1, static_cast<int32_t>(std::ceil(ASFixedToFloat(u.top))));
        // An update rectangle outside the buffer is not an error: nothing is drawn and the size is
        // returned as usual.
        if (area.Width() < 1 || area.Height() < 1) return static_cast<size_t>(size);
    }

    detail::DrawImagePtr img;
    // The page as displayed with its annotations: drawn from the file itself when it can
    // be (read once per document), else from a one-page copy drawn through the matrix.
    const double scale = (flags & kPDPageUseAnnotFaces) != 0 ? DisplayScale(page, matrix) : 0;
    FolvaneDrawDoc* reader = scale > 0 ? FileReader(*page.Doc()) : nullptr;
    if (reader != nullptr) {
        bool pageMade = false;
        img = DrawFromReader(*reader, page.Index(), scale, area, smoothFlags, components, pageMade);
        // Only a page that was made but gave no image is a failure here. If the page could not be
        // made, img stays empty and the copy is tried next.
        if (pageMade && !img) ASRaise(kErrNoMemory, "page cannot be drawn at this size");
    }
    if (!img) {
        const std::string pdf = Guarded(kErrBadPDF, "PDPageDrawContentsToMemory", [&] {
            return OnePageCopy(page, matrix, area, (flags & kPDPageUseAnnotFaces) != 0);
        });
        detail::DrainWarnings(*page.Doc());
        const FolvanePageDrawingApi& drawing = detail::RequirePageDrawing();
        // pdf is declared before doc and therefore destroyed after it, so the bytes stay in place
        // for as long as doc is open.
        detail::DrawDocPtr doc(drawing.openBytes(pdf.data(), static_cast<int>(pdf.size())));
        if (!doc || drawing.pageCount(doc.get()) < 1) ASRaise(kErrBadPDF, "page copy cannot be drawn");
        FolvaneDrawImage* image = nullptr;
        // Scale, rotation and the area's offset are already in the copy's content, so it is drawn
        // plainly at 72 dpi from (0, 0). Applying any of them here would count it twice.
        const int made = drawing.render(doc.get(), 0, 72.0, 0, 0, area.Width(), area.Height(),
                                        Hints(smoothFlags, components), &image);
        // The image gets its owner before the checks, so it is released even when one of them
        // raises.
        img.reset(image);
        if (made < 0) ASRaise(kErrBadPDF, "page copy cannot be drawn");
        if (!img) ASRaise(kErrNoMemory, "page cannot be drawn at this size");
    }
    CopyRows(*img, area, dest, static_cast<size_t>(stride), components, buffer);
    return static_cast<size_t>(size);
}

std::optional<PDPageFileDrawing> PDPagePlanFileDrawing(const PDPage& page, uint32_t flags,
                                                       const ASFixedMatrix& matrix, uint32_t smoothFlags,
                                                       ASAtom colorSpace, int32_t bitsPerComponent,
                                                       const ASFixedRect& destRect)
{
    if (!page || !page.Doc() || !page.Doc()->qpdf || (flags & kPDPageUseAnnotFaces) == 0) return std::nullopt;
    const BufferLayout layout = Layout(colorSpace, bitsPerComponent, destRect);
    ASFixedMatrix inverse;
    if (!ASFixedMatrixInvert(&inverse, &matrix)) return std::nullopt;
    const double scale = DisplayScale(page, matrix);
    FolvaneDrawDoc* reader = scale > 0 ? FileReader(*page.Doc()) : nullptr;
    // The index is compared with poppler's own page count because it comes from qpdf's reading of
    // the file, and poppler will look the page up by that number.
    if (reader == nullptr || page.Index() < 0 || page.Index() >= detail::RequirePageDrawing().pageCount(reader))
        return std::nullopt;
    try {
        // The drawer does not repeat this check, so a page that would be refused must not get a
        // plan.
        detail::RequireDrawablePage(detail::OwnPageHandle(page), Qpdf(PDPageGetCosResources(page)), true);
    } catch (const PdflError&) {
        return std::nullopt;  // refused: the ordinary call raises it
    }
    // The plan holds only a path and numbers, no handle to the document, so it can be handed to
    // another thread.
    PDPageFileDrawing drawing;
    drawing.file = page.Doc()->path;
    drawing.pageIndex = page.Index();
    drawing.scale = scale;
    drawing.x0 = layout.dest.x0;
    drawing.y0 = layout.dest.y0;
    drawing.width = layout.dest.Width();
    drawing.height = layout.dest.Height();
    drawing.smoothFlags = smoothFlags;
    drawing.components = layout.components;
    drawing.stride = static_cast<size_t>(layout.stride);
    drawing.size = static_cast<size_t>(layout.size);
    return drawing;
}

std::optional<PDPagePixels> PDPageFileDrawer::Draw(const PDPageFileDrawing& drawing) noexcept
{
    try {
        // Frees the previous drawing first, which is why pixels from an earlier call end here even
        // if this one fails.
        m_image.reset();
        if (drawing.width < 1 || drawing.height < 1) return std::nullopt;
        // Device and reader both belong to one file, so a change of file drops them together.
        // Clearing the name makes the next step open the new file.
        if (m_file != drawing.file) {
            m_device.reset();
            m_reader.reset();
            m_file.clear();
        }
        if (m_file.empty()) {
            m_device = detail::FileDrawDevice::Open(drawing.file);
            // The name is stored even when no device could be opened, so that attempt is made once
            // per file and later pages go straight to the reader.
            m_file = drawing.file;
        }
        // With a device its answer is final: an empty result goes back to the caller and the
        // reader below is not tried.
        if (m_device) return m_device->Draw(drawing);
        const FolvanePageDrawingApi* module = detail::PageDrawing();
        if (module == nullptr) return std::nullopt;
        if (!m_reader) {
            std::shared_ptr<FolvaneDrawDoc> reader(module->openFile(drawing.file.c_str()), detail::DrawDocCloser{});
            if (!reader) return std::nullopt;
            // The deleter given at construction stays with the pointer, so the file is closed
            // correctly even though the member holds it as void.
            m_reader = reader;
        }
        const PixelArea area{drawing.x0, drawing.y0, drawing.x0 + drawing.width, drawing.y0 + drawing.height};
        bool pageMade = false;
        std::shared_ptr<FolvaneDrawImage> img(DrawFromReader(*static_cast<FolvaneDrawDoc*>(m_reader.get()),
                                                             drawing.pageIndex, drawing.scale, area,
                                                             drawing.smoothFlags, drawing.components, pageMade)
                                                  .release(),
                                              detail::DrawImageFreer{});
        if (!img) return std::nullopt;
        const FolvaneDrawPixels drawn = module->imagePixels(img.get());
        // poppler draws exactly the area asked for; anything else is left to the caller.
        if (drawn.width != drawing.width || drawn.height != drawing.height ||
            drawn.stride < size_t(drawing.width) * size_t(drawing.components))
            return std::nullopt;
        PDPagePixels pixels;
        pixels.data = drawn.data;
        pixels.width = drawing.width;
        pixels.height = drawing.height;
        pixels.components = drawing.components;
        // This is the stride of poppler's image, which may differ from the plan's; callers must
        // step through the rows with this one.
        pixels.stride = drawn.stride;
        // pixels.data points into the image, so the drawer has to own it until the next call.
        // Moving the pointer does not move the pixels.
        m_image = std::move(img);
        return pixels;
    } catch (...) {
        // No exception may leave a noexcept method, so every failure becomes an empty result and
        // the caller draws the page itself.
        m_image.reset();
        return std::nullopt;
    }
}

PDPageBitmap PDPageDrawToBitmap(const PDPage& page, double dpi, bool smooth, bool gray, const ASFixedMatrix* extra,
                                int64_t maxPixels)
{
    // Written as a negated comparison so that NaN, for which every comparison is false, is refused
    // as well.
    if (!(dpi > 0) || dpi > 10000) ASRaise(kErrBadParameter, "drawing resolution");
    const ASFixed scale = ASFloatToFixed(dpi / 72.0);
    // The right-hand matrix applies first: the flip to top-left points, then the scaling to
    // pixels. Building it the way DisplayScale rebuilds it lets the exact comparison there succeed
    // when extra is not given.
    ASFixedMatrix m = ASFixedMatrixConcat(ASFixedMatrix{scale, 0, 0, scale, 0, 0}, PDPageGetFlippedMatrix(page));
    if (extra) m = ASFixedMatrixConcat(*extra, m);
    const ASFixedRect dest = ASFixedMatrixTransformRect(m, PDPageGetCropBox(page));
    PDPageBitmap bitmap;
    // Uses the same truncation as Layout, so these sizes match the buffer laid out for the same
    // dest.
    bitmap.width = std::abs(Trunc(dest.right) - Trunc(dest.left));
    bitmap.height = std::abs(Trunc(dest.top) - Trunc(dest.bottom));
    if (bitmap.width < 1 || bitmap.height < 1) ASRaise(kErrBadParameter, "empty drawing area");
    // Multiplied in 64 bits to avoid overflow, and checked before any pixel memory is allocated.
    if (maxPixels > 0 && int64_t(bitmap.width) * bitmap.height > maxPixels) ASRaise(kErrNoMemory, "page too large");
    bitmap.components = gray ? 1 : 3;
    const ASAtom space = ASAtomFromString(gray ? "DeviceGray" : "DeviceRGB");
    // The null buffer only asks for the size. A Letter page at 72 dpi in RGB has a stride of 612 *
    // 3 = 1836 and needs 1836 * 792 = 1454112 bytes.
    const size_t size =
        PDPageDrawContentsToMemory(page, kPDPageDoLazyErase, m, nullptr, 0, space, 8, dest, nullptr, 0);
    // The size is stride times height, so this division is exact and gives back the padded row
    // length.
    bitmap.stride = size / size_t(bitmap.height);
    // Starts white, so row padding and any pixel the drawing does not reach match the paper.
    bitmap.pixels.assign(size, 0xFF);
    PDPageDrawContentsToMemory(page, kPDPageDoLazyErase | kPDPageUseAnnotFaces, m, nullptr,
                               smooth ? kPDPageSmoothAll : 0, space, 8, dest, bitmap.pixels.data(), size);
    return bitmap;
}

}  // namespace pdfl
