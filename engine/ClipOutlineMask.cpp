/*
 * Cuts a picture to a clip outline by clearing pixel alpha, and can then fold the cleared pixels
 * into one palette entry. ContoursOf turns the path into point lists in device twips,
 * MaskOutsideContours runs an even-odd scan over the pixel rows against them, and
 * PaletteWithTransparentEntry works from the alpha that is left. The palette step has to come
 * last, since it deletes the alpha channel and keeps only indices and a transparent colour.
 */
#include "engine/ClipOutlineMask.h"

#include "pdfmodel/objects/PDFShape.h"
#include "platform/imaging/CxImage.h"

#include <algorithm>
#include <array>
#include <cmath>

// Points go to the last list, so an empty list at the back means that the next segment starts
// afresh. The closing edge is not stored; the scan joins the last point to the first.
OutlineContours ContoursOf(const PDFShape& outline)
{
    OutlineContours contours;
    // Adds a list only when the last one has points, so a move right after a close reuses the
    // empty one.
    auto open = [&] {
        if (contours.empty() || !contours.back().empty())
            contours.emplace_back();
    };
    for (const PATH_SEGMENT& segment : outline.Segments()) {
        const TwipsPoint* p = segment.devicePoints;
        switch (segment.type) {
        case kSegMoveTo:
            open();
            contours.back().push_back(p[0]);
            break;
        case kSegLineTo:
            if (contours.empty())
                contours.emplace_back();
            contours.back().push_back(p[0]);
            break;
        case kSegCurveTo:
            if (contours.empty())
                contours.emplace_back();
            contours.back().push_back(p[3]);
            break;
        case kSegRect:
            open();
            contours.back().assign(p, p + 4);
            // The four corners are complete; a fresh list keeps a following line from being joined
            // to them.
            contours.emplace_back();
            break;
        case kSegClosePath: contours.emplace_back(); break;
        default: break;
        }
    }
    // Fewer than three points enclose no area. This also drops the empty lists left behind by
    // closes and rectangles.
    std::erase_if(contours, [](const std::vector<TwipsPoint>& c) { return c.size() < 3; });
    return contours;
}

long MaskOutsideContours(imaging::CxImage& bitmap, const Quad& quad, const OutlineContours& contours)
{
    const int width = bitmap.GetWidth(), height = bitmap.GetHeight();
    if (width <= 0 || height <= 0 || (bitmap.GetBpp() != 24 && !bitmap.IncreaseBpp(24)))
        return -1;
    if (!bitmap.HasAlpha())
        bitmap.AlphaCreate();
    // Picture space (u across, v up, both 0..1) to the page: p0 + u (p1 - p0) + v (p3 - p0).
    const double ox = quad[0].x, oy = quad[0].y;
    const double ux = quad[1].x - ox, uy = quad[1].y - oy;
    const double vx = quad[3].x - ox, vy = quad[3].y - oy;
    std::vector<double> crossings;
    long masked = 0;
    for (int row = 0; row < height; ++row) {
        // The row's centre line: a(t) = start + t (ux, uy), t = 0..1 across the picture.
        const double v = (row + 0.5) / height;
        const double ax = ox + v * vx, ay = oy + v * vy;
        crossings.clear();
        for (const std::vector<TwipsPoint>& contour : contours)
            for (std::size_t i = 0; i < contour.size(); ++i) {
                const TwipsPoint& q0 = contour[i];
                const TwipsPoint& q1 = contour[(i + 1) % contour.size()];
                const double dx = q1.x - q0.x, dy = q1.y - q0.y;
                // Cross product of the row direction and the edge. Zero means parallel or without
                // length: there is no single crossing, and the divisions below would fail.
                const double denominator = ux * dy - uy * dx;
                if (denominator == 0)
                    continue;
                const double wx = q0.x - ax, wy = q0.y - ay;
                // t is the crossing's place across the picture, s its place along the edge. For a
                // picture from (0,0) to (100,100) with 4 by 4 pixels and a square clip from 25 to
                // 75, row 1 lies at y 37.5 and is crossed at t 0.25 and 0.75. Of the centres
                // 0.125, 0.375, 0.625 and 0.875, the middle two stay visible.
                const double t = (wx * dy - wy * dx) / denominator;
                const double s = (wx * uy - wy * ux) / denominator;
                // Half open, so a corner shared by two edges counts for only one of them. t is not
                // limited: a crossing left of the picture must still flip the state before pixel
                // 0.
                if (s >= 0 && s < 1)
                    crossings.push_back(t);
            }
        std::sort(crossings.begin(), crossings.end());
        std::uint8_t* alpha = bitmap.AlphaRow(row);
        std::size_t next = 0;
        bool inside = false;
        for (int x = 0; x < width; ++x) {
            const double u = (x + 0.5) / width;
            while (next < crossings.size() && crossings[next] <= u) {
                inside = !inside;
                ++next;
            }
            // Pixels that were clear already are not counted. With no contours nothing is inside,
            // so the whole picture is cleared.
            if (!inside && alpha[x] != 0) {
                alpha[x] = 0;
                ++masked;
            }
        }
    }
    return masked;
}

bool PaletteWithTransparentEntry(imaging::CxImage& bitmap)
{
    if (!bitmap.HasAlpha())
        return false;
    const int width = bitmap.GetWidth(), height = bitmap.GetHeight();
    // The later loops need the alpha after the channel is deleted, so it is copied out first. A
    // false returned further down leaves the bitmap without its alpha.
    std::vector<std::uint8_t> alpha(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        std::copy_n(bitmap.AlphaRow(y), width, alpha.begin() + static_cast<std::ptrdiff_t>(y) * width);
    bitmap.AlphaDelete();
    if (bitmap.GetBpp() > 8 && !bitmap.DecreaseBpp(8, false))
        return false;
    if (bitmap.GetBpp() != 8 && !bitmap.IncreaseBpp(8))
        return false;
    std::vector<imaging::RGBQUAD> palette;
    for (int i = 0; i < bitmap.GetNumColors(); ++i)
        palette.push_back(bitmap.GetPaletteColor(i));
    // Uses of each entry by the pixels that stay visible.
    std::array<long, 256> uses{};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (alpha[static_cast<std::size_t>(y) * width + x] != 0)
                ++uses[bitmap.GetPixelIndex(x, y)];
    int entry = static_cast<int>(palette.size());
    if (palette.size() >= 256) {
        // No free entry: the least used one gives its pixels to their nearest other entry.
        entry = static_cast<int>(std::min_element(uses.begin(), uses.end()) - uses.begin());
        // Starts on an entry other than the one given up, because the loop below skips only that
        // one.
        int nearest = entry == 0 ? 1 : 0;
        auto distance = [&](int a, int b) {
            const imaging::RGBQUAD& p = palette[static_cast<std::size_t>(a)];
            const imaging::RGBQUAD& q = palette[static_cast<std::size_t>(b)];
            return std::abs(p.red - q.red) + std::abs(p.green - q.green) + std::abs(p.blue - q.blue);
        };
        for (int i = 0; i < 256; ++i)
            if (i != entry && distance(i, entry) < distance(nearest, entry))
                nearest = i;
        // Must run before the clear pixels get this index, or they would be moved along with the
        // visible ones.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (bitmap.GetPixelIndex(x, y) == entry)
                    bitmap.SetPixelIndex(x, y, static_cast<std::uint8_t>(nearest));
    } else {
        palette.emplace_back();
    }
    // A colour no other entry has, so that the encoder finds this entry by it.
    imaging::RGBQUAD key{};
    key.red = 255, key.green = 0, key.blue = 255;
    auto taken = [&](const imaging::RGBQUAD& c) {
        for (int i = 0; i < static_cast<int>(palette.size()); ++i)
            if (i != entry && palette[static_cast<std::size_t>(i)].red == c.red &&
                palette[static_cast<std::size_t>(i)].green == c.green && palette[static_cast<std::size_t>(i)].blue == c.blue)
                return true;
        return false;
    };
    // Ends because at most 255 other entries face 256 values of green. If (255,0,255) and
    // (255,1,255) are in use, the key becomes (255,2,255).
    while (taken(key))
        key.green = static_cast<std::uint8_t>(key.green + 1);
    palette[static_cast<std::size_t>(entry)] = key;
    bitmap.SetPalette(palette);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (alpha[static_cast<std::size_t>(y) * width + x] == 0)
                bitmap.SetPixelIndex(x, y, static_cast<std::uint8_t>(entry));
    bitmap.SetTransColor(imaging::MakeColor(key.red, key.green, key.blue));
    return true;
}
