// Pages of too many vector shapes for a writer: their graphics drawn into one picture
// behind the text. Also the background picture of HTML pages.

#include "engine/PDFDocument.h"

#include "foundation/Log.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFColorCollector.h"
#include "pdfmodel/objects/PDFImage.h"
#include "pdfmodel/objects/PDF_IMAGE_DATA.h"
#include "platform/pdfl/PDPage.h"
#include "platform/pdfl/PdflError.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// More independent shapes and images than this on one page make it one picture.
constexpr int kMaxVectorObjects = 3500;

// Independent shapes and images (not continuations of a chain) of the domain and its
// sub-domains; allGraphics is cleared when any other kind of object is met.
int CountGraphics(const PDFObjectDomain& domain, bool& allGraphics)
{
    int count = 0;
    for (int i = 0; i < domain.GetCount(); ++i) {
        const PDFObject* object = domain.GetObject(i);
        if (!IsLive(object))
            continue;
        if (IsDomainKind(object)) {
            count += CountGraphics(*static_cast<const PDFObjectDomain*>(object), allGraphics);
            continue;
        }
        const PDFObjectType type = object->GetType();
        if (type == kPDFShape || type == kPDFImage) {
            if (object->prev == nullptr)
                ++count;
        } else {
            allGraphics = false;
        }
    }
    return count;
}

Quad BoxQuad(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    // Corners bottom-left, bottom-right, top-right, top-left (y grows downwards).
    return Quad{TwipsPoint{left, bottom}, TwipsPoint{right, bottom}, TwipsPoint{right, top}, TwipsPoint{left, top}};
}

} // namespace

std::unique_ptr<PDFImage> PDFDocument::RasterizeRegion(int pageIndex, const pdfl::ASFixedMatrix* region, int dpi,
                                                       bool keepText)
{
    if (!m_doc || m_pageCount <= 0)
        return nullptr;
    const bool html = documentKind == kDocumentHtml;
    // The same region drawn for an earlier export of this document is taken again.
    ImageRecordCache::Source source{ImageRecordCache::Source::kDrawnRegion, {}};
    source.values = {pageIndex,
                     region != nullptr,
                     region != nullptr ? region->a : 0,
                     region != nullptr ? region->b : 0,
                     region != nullptr ? region->c : 0,
                     region != nullptr ? region->d : 0,
                     region != nullptr ? region->h : 0,
                     region != nullptr ? region->v : 0,
                     dpi,
                     (options.paths ? 1 : 0) | (options.images ? 2 : 0) | (keepText ? 4 : 0) | (html ? 8 : 0) |
                         (m_smoothing ? 16 : 0),
                     KindSeenByImageBuild()};
    PDF_IMAGE_DATA* record = nullptr;
    if (std::optional<ImageRecordCache::SourceHit> kept = m_imageRecordCache.FindSource(source)) {
        auto copy = std::make_unique<PDF_IMAGE_DATA>(std::move(kept->record));
        copy->id = m_nextImageId++;
        record = AddImageData(std::move(copy));
    } else {
        record = DrawRegion(pageIndex, region, dpi, keepText);
        if (record == nullptr)
            return nullptr;
        m_imageRecordCache.AddSource(source, static_cast<std::int64_t>(record->width) * record->height, *record, {});
    }
    auto image = std::make_unique<PDFImage>();
    image->rendered = 1;
    image->fillColor = kColorNone;
    image->strokeColor = kColorNone;
    image->SetImageData(record);
    return image;
}

PDF_IMAGE_DATA* PDFDocument::DrawRegion(int pageIndex, const pdfl::ASFixedMatrix* region, int dpi, bool keepText)
{
    pdfl::PDDoc single = CreateSinglePageDoc(pageIndex, options.paths, options.images, keepText,
                                             documentKind == kDocumentHtml);
    if (!single)
        return nullptr;
    PackedDib dib = RenderPageToBitmap(single, 0, region, dpi, m_smoothing, false, 0);
    pdfl::PDDocClose(single);
    if (!dib.IsValid())
        return nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::memcpy(&width, dib.bytes.data() + 4, 4);
    std::memcpy(&height, dib.bytes.data() + 8, 4);
    // The drawing's top row came first: the bottom-up bitmap stores it last.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(dib.stride));
    for (int y = 0; y < height / 2; ++y) {
        std::memcpy(row.data(), dib.Row(y), row.size());
        std::memcpy(dib.Row(y), dib.Row(height - 1 - y), row.size());
        std::memcpy(dib.Row(height - 1 - y), row.data(), row.size());
    }
    return BuildImageData(-1, std::move(dib.bytes), width, height, 24, -1, {}, 0, 0, true, dpi, true);
}

bool PDFDocument::RasterizeComplexGraphics(int pageIndex, int width, int height)
{
    const int kind = documentKind;
    if (kind == kDocumentText || width <= 0 || height <= 0)
        return false;
    PDFObjectDomain& page = *m_pageDomain;
    bool allGraphics = true;
    const int count = CountGraphics(page, allGraphics);
    const bool html = kind == kDocumentHtml;
    if (html ? !(m_htmlBackgroundImage && count >= 1) : count <= kMaxVectorObjects)
        return false;

    // The picture is drawn in the objects' own orientation: the page as displayed, turned
    // as the reading turned it (Q maps the displayed page onto the objects' y-down space;
    // in pixels it is S Q S^-1 for the scaling S).
    pdfl::ASFixedMatrix region{};
    const pdfl::ASFixedMatrix* regionPointer = nullptr;
    try {
        pdfl::ASFixedMatrix flippedInverse;
        const pdfl::ASFixedMatrix flipped = pdfl::PDPageGetFlippedMatrix(pdfl::PDDocAcquirePage(m_doc, pageIndex));
        if (pdfl::ASFixedMatrixInvert(&flippedInverse, &flipped)) {
            const pdfl::ASFixedMatrix q =
                pdfl::ASFixedMatrixConcat(m_objectMatrix, pdfl::ASFixedMatrixConcat(m_pageMatrix, flippedInverse));
            // Only a turn or a shift needs a matrix; the identity is drawn without one.
            region = q;
            regionPointer = q == pdfl::kASFixedIdentity ? nullptr : &region;
        }
    } catch (const pdfl::PdflError& error) {
        Log("[convert] page %d: no page box for its picture: %s", pageIndex + 1, error.what());
        return false;
    }

    std::unique_ptr<PDFImage> picture;
    m_drawingRefused = false;
    for (int dpi : html ? std::vector<int>{96} : std::vector<int>{300, 150}) {
        pdfl::ASFixedMatrix scaled{};
        const pdfl::ASFixedMatrix* extra = nullptr;
        if (regionPointer) {
            // The translation of Q is in points; in pixels it grows with the scaling.
            scaled = region;
            scaled.h = static_cast<pdfl::ASFixed>(static_cast<std::int64_t>(region.h) * dpi / 72);
            scaled.v = static_cast<pdfl::ASFixed>(static_cast<std::int64_t>(region.v) * dpi / 72);
            extra = &scaled;
        }
        picture = RasterizeRegion(pageIndex, extra, dpi, allGraphics);
        if (picture || m_drawingRefused)
            break;
    }
    if (!picture && m_drawingRefused) {
        // Content that expands past any real page's work (forms drawing forms drawing
        // forms): its graphics are not written, and the conversion says so.
        Log("[convert] page %d: its graphics expand too far to draw; they are left out", pageIndex + 1);
        NotePictureNotWritten();
        page.RemoveNonTextObjects();
        return true;
    }
    if (!picture)
        return false;

    Log("[convert] page %d: %d shapes and images drawn as one picture", pageIndex + 1, count);
    picture->matrix = pdfl::ASFixedMatrix{width, 0, 0, height, 0, 0};
    picture->quad = BoxQuad(0, 0, width, height);
    picture->UpdateBounds();
    picture->zOrder = INT32_MIN;  // behind everything
    picture->synthetic = 1;
    page.RemoveNonTextObjects();
    const PDF_IMAGE_DATA* record = picture->GetImageData();
    if (record != nullptr && record->uniformColor == 0x00FFFFFF)
        return true;  // nothing but paper: no picture
    if (!page.AddObject(std::move(picture)))
        return true;
    page.UpdateParents();
    return true;
}
