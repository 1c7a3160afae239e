// Page passes over the pictures of the page domain: turning rotated, mirrored and
// undersized pictures upright at a usable resolution, and joining pictures that a
// producer cut into strips or tiles.

#include "engine/PDFDocument.h"

#include "engine/EngineStatistics.h"
#include "engine/ImageEncoding.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFImage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int kDegree = 0x10000;  // 16.16 degrees
// Limit on the whole-number enlargement factor of each axis in NormalizeImage.
constexpr int kMaxUpscale = 16;
// Limit in pixels on the enlarged side. An axis past it does not by itself cause a rework: 300
// pixels times 8 is 2400, too large, while 300 times 6 is 1800 and counts.
constexpr int kMaxUpscaledSide = 2048;
constexpr int kTileGap = 2;              // twips between neighbouring tiles
// Largest relative difference allowed between a tile's twips per pixel and that of the joined
// pair.
constexpr double kTileScaleTolerance = 0.05;

Quad BoxQuad(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    // Corners bottom-left, bottom-right, top-right, top-left (y grows downwards).
    return Quad{TwipsPoint{left, bottom}, TwipsPoint{right, bottom}, TwipsPoint{right, top}, TwipsPoint{left, top}};
}

// The list is taken once, so the passes can change or delete pictures while walking it. The
// pointers do not own their objects.
std::vector<PDFImage*> LiveImages(PDFObjectDomain& domain)
{
    std::vector<PDFImage*> images;
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* object = domain.GetObject(i);
        if (object != nullptr && !object->IsDeleted() && object->GetType() == kPDFImage)
            images.push_back(static_cast<PDFImage*>(object));
    }
    return images;
}

// Tile edges in twips: left and right from corners 0 and 1, bottom from corner 0,
// top from corner 3.
struct TileEdges {
    std::int32_t left, right, bottom, top;
};

// Reads single corners, so it holds only for an upright quad in the corner order of BoxQuad.
// MergeImageTiles filters its candidates for that first.
TileEdges EdgesOf(const PDFImage& image)
{
    return TileEdges{image.quad[0].x, image.quad[1].x, image.quad[0].y, image.quad[3].y};
}

} // namespace

// Works on a decoded copy and touches the picture only after the new bytes are encoded, so a
// failure at an earlier step leaves that picture as it was.
void PDFDocument::NormalizeImage()
{
    for (PDFImage* image : LiveImages(*m_pageDomain)) {
        PDF_IMAGE_DATA* record = image->GetImageData();
        // (A record without bytes fails its decoding below; asking for the bytes only
        // there leaves a deferred encoding alone for pictures that need no turn.)
        if (record == nullptr)
            continue;
        int angle = 0, axis1 = 0, axis2 = 0, mirrored = 0;
        // Only exact quarter turns can be made without resampling at a slant; 45 degrees leaves a
        // remainder and the picture stays as placed.
        if (!GetQuadGeometry(&image->matrix, &angle, &axis1, &axis2, &mirrored) || angle % (90 * kDegree) != 0)
            continue;
        const int quarter = angle / (90 * kDegree);
        auto factorOf = [&](int axisLength, int pixels) {
            // A side of 0 or 1 pixels is not enlarged, which also keeps the division below away
            // from zero.
            if (image->rendered || pixels <= 1)
                return 1;
            // The 16.16 axis length times the page scale gives the wanted pixels, rounded up to a
            // whole factor. A length of 200.0 (13107200) at scale 2 over 100 pixels gives 4;
            // slightly longer gives 5. A zero length gives 0 and is raised to 1.
            const double f = std::ceil(axisLength * m_pageScale / 65536.0 / pixels);
            return f < 1 ? 1 : std::min(kMaxUpscale, static_cast<int>(f));
        };
        const int fx = factorOf(axis1, record->width);
        const int fy = factorOf(axis2, record->height);
        const bool upscale = (fx > 1 && fx * record->width <= kMaxUpscaledSide) ||
                             (fy > 1 && fy * record->height <= kMaxUpscaledSide);
        if (!mirrored && quarter == 0 && !upscale)
            continue;

        std::int32_t left = 0, top = 0, right = 0, bottom = 0;
        // The area is read from the old quad before it is replaced: the upright picture fills the
        // same bounds.
        GetQuadBounds(image->quad, &left, &top, &right, &bottom);
        imaging::CxImage bitmap;
        if (!DecodeImageData(*record, bitmap))
            continue;
        // Enlarging comes before turning, because fx and fy belong to the stored width and height,
        // which a quarter turn swaps.
        if ((fx > 1 || fy > 1) &&
            !bitmap.Resample(record->width * fx, record->height * fy, imaging::ResampleMode::kNearest))
            continue;
        // The flip must precede the rotation. For a quarter turn the opposite order gives a
        // picture upside down by comparison.
        if (mirrored)
            bitmap.Flip();
        bool ok = true;
        if (quarter == 1)
            ok = bitmap.RotateLeft();
        else if (quarter == 2)
            bitmap.Rotate180();
        else if (quarter == 3)
            ok = bitmap.RotateRight();
        std::vector<std::uint8_t> bytes;
        bitmap.SetCodecOption(RecordPngOptions(), imaging::kTypePng);
        if (!ok || !EncodeImage(bitmap, record->format, bytes))
            continue;

        GetStatistics().Increment(kStatImageNormalized);
        // Upright: the first axis now runs along what was the second for quarter turns.
        const bool sideways = quarter == 1 || quarter == 3;
        // The offsets are zero because the quad below carries the position. With axes of 100 and
        // 200, a quarter turn gives a matrix 200 wide and 100 high.
        image->matrix = pdfl::ASFixedMatrix{sideways ? axis2 : axis1, 0, 0, sideways ? axis1 : axis2, 0, 0};
        image->quad = BoxQuad(left, top, right, bottom);
        image->UpdateBounds();
        if (record->useCount <= 1) {
            // Without its key the record is no longer found by FindImageData, so a later use of
            // the same PDF object does not receive the turned pixels.
            record->objectKey = -1;
            record->SetBytes(std::move(bytes));
            record->width = bitmap.GetWidth();
            record->height = bitmap.GetHeight();
            continue;
        }
        // Other pictures still show this record, so the new pixels go into a separate one.
        // AddImageData may return an equal record already held, so its result is what the picture
        // must point to.
        image->SetImageData(AddImageData(ReworkedImageData(*record, std::move(bytes), bitmap)));
    }
}

// Joins side-by-side tiles first, then stacked ones. Strips made by the first pass take part in
// the second, so a two by two grid can become two strips and then one picture. The result is false
// only for a page without objects; true does not mean that something was joined.
bool PDFDocument::MergeImageTiles()
{
    PDFObjectDomain& page = *m_pageDomain;
    if (page.GetCount() == 0)
        return false;
    std::vector<PDFImage*> candidates;
    for (PDFImage* image : LiveImages(page)) {
        int angle = 0, mirrored = 0;
        if (GetQuadGeometry(&image->matrix, &angle, nullptr, nullptr, &mirrored) && angle == 0 && !mirrored)
            candidates.push_back(image);
    }
    for (int pass = 0; pass < 2; ++pass) {
        const bool rows = pass == 0;
        // Puts tiles of one row (or column) next to each other in reading direction, which the
        // early breaks below rely on. It is repeated for each pass because both the sort key and
        // the edges of joined pictures change.
        std::stable_sort(candidates.begin(), candidates.end(), [rows](const PDFImage* a, const PDFImage* b) {
            const TileEdges ea = EdgesOf(*a), eb = EdgesOf(*b);
            const std::int32_t a1 = rows ? ea.bottom : ea.left, b1 = rows ? eb.bottom : eb.left;
            const std::int32_t a2 = rows ? ea.left : ea.bottom, b2 = rows ? eb.left : eb.bottom;
            if (a1 != b1)
                return a1 < b1;
            if (a2 != b2)
                return a2 < b2;
            return a->zOrder > b->zOrder;
        });
        for (std::size_t start = 0; start < candidates.size(); ++start) {
            PDFImage* first = candidates[start];
            if (first->IsDeleted() || first->GetImageData() == nullptr || !first->IsOpaque())
                continue;
            std::vector<PDFImage*> group{first};
            for (std::size_t i = start + 1; i < candidates.size(); ++i) {
                PDFImage* candidate = candidates[i];
                if (candidate->IsDeleted() || candidate->GetImageData() == nullptr)
                    continue;
                // Each candidate is measured against the last tile taken, not the first, so a
                // group grows as a chain.
                PDFImage* reference = group.back();
                const PDF_IMAGE_DATA& r = *reference->GetImageData();
                const PDF_IMAGE_DATA& c = *candidate->GetImageData();
                const TileEdges er = EdgesOf(*reference), ec = EdgesOf(*candidate);
                // A tile with other edges across the joining direction ends the group.
                if (rows ? (ec.bottom != er.bottom || ec.top != er.top) : (ec.left != er.left || ec.right != er.right))
                    break;
                if (c.keyColor != r.keyColor)
                    break;
                const bool sameSize = rows ? c.height == r.height : c.width == r.width;
                const bool adjacent = rows ? std::abs(ec.left - er.right) <= kTileGap
                                           : std::abs(ec.top - er.bottom) <= kTileGap;
                // A gap before a tile of matching size ends the group, while a picture of another
                // size is passed over and the search goes on.
                if (!adjacent) {
                    if (sameSize)
                        break;
                    continue;
                }
                if (!sameSize)
                    continue;
                // Twips per pixel of the last tile, the candidate and the two joined. Two tiles of
                // 100 pixels, 500 and 600 twips long, give 5, 6 and 5.5; 0.5 / 5.5 is about 0.09,
                // over the tolerance, so they stay apart.
                double rs, cs, ps;
                if (rows) {
                    rs = double(er.right - er.left) / r.width;
                    cs = double(ec.right - ec.left) / c.width;
                    ps = double(ec.right - er.left) / (r.width + c.width);
                } else {
                    rs = double(er.bottom - er.top) / r.height;
                    cs = double(ec.bottom - ec.top) / c.height;
                    ps = double(ec.bottom - er.top) / (r.height + c.height);
                }
                if (ps == 0 || std::abs(rs - ps) / std::abs(ps) >= kTileScaleTolerance ||
                    std::abs(cs - ps) / std::abs(ps) >= kTileScaleTolerance)
                    continue;
                candidate->SetDeleted();
                group.push_back(candidate);
            }
            if (group.size() < 2)
                continue;

            // Draw the group into one bitmap.
            int totalWidth = 0, totalHeight = 0;
            for (PDFImage* member : group) {
                totalWidth += member->GetImageData()->width;
                totalHeight += member->GetImageData()->height;
            }
            // Sizes add up only along the joining direction; across it the members were required
            // to match, so the first one's size serves.
            const int width = rows ? totalWidth : first->GetImageData()->width;
            const int height = rows ? first->GetImageData()->height : totalHeight;
            imaging::CxImage canvas;
            if (!canvas.Create(width, height, 24))
                continue;
            bool drawn = true;
            int offset = 0;
            for (PDFImage* member : group) {
                imaging::CxImage piece;
                const PDF_IMAGE_DATA& data = *member->GetImageData();
                if (!DecodeImageData(data, piece) || !piece.IncreaseBpp(24)) {
                    drawn = false;
                    break;
                }
                if (data.keyColor != 0xFFFFFFFFu)
                    piece.SetTransColor(static_cast<std::int32_t>(data.keyColor));
                if (rows) {
                    drawn = canvas.Paste(piece, offset, 0);
                    offset += data.width;
                } else {
                    // Paste places rows from the bottom up while the group runs from the top down,
                    // so the offset is advanced first. Three tiles 100 high land at 200, 100 and
                    // 0.
                    offset += data.height;
                    drawn = canvas.Paste(piece, 0, height - offset);
                }
                if (!drawn)
                    break;
            }
            if (!drawn)
                continue;
            // One key colour serves for the whole group, since a candidate with a different one
            // was refused.
            const std::uint32_t key = first->GetImageData()->keyColor;
            if (key != 0xFFFFFFFFu)
                canvas.SetTransColor(static_cast<std::int32_t>(key));
            std::vector<std::uint8_t> png;
            canvas.SetCodecOption(RecordPngOptions(), imaging::kTypePng);
            if (!canvas.Encode(png, imaging::kTypePng))
                continue;
            PDF_IMAGE_DATA* merged =
                AddEncodedImageData(std::move(png), width, height, static_cast<std::int32_t>(key), canvas.IsGrayScale());
            if (merged == nullptr)
                continue;
            GetStatistics().Increment(kStatImageTilesMerged);
            // Both ends are read before the first picture's quad is overwritten, as it is itself
            // the front of the group.
            const TileEdges a = EdgesOf(*group.front());
            const TileEdges z = EdgesOf(*group.back());
            const std::int32_t right = rows ? z.right : a.right;
            const std::int32_t bottom = rows ? a.bottom : z.bottom;
            const std::int32_t top = a.top;
            first->matrix = pdfl::ASFixedMatrix{(right - a.left), 0, 0, (bottom - top), 0, 0};
            first->quad = BoxQuad(a.left, top, right, bottom);
            first->UpdateBounds();
            first->synthetic = 1;
            for (PDFImage* member : group)
                first->zOrder = std::max(first->zOrder, member->zOrder);
            first->SetImageData(merged);
        }
    }
    return true;
}
