/*
 * Turns the flat word data of a path element, operator codes each followed by their operands, into
 * a PDFShape holding one segment per drawing operator. BuildShapeFromPath first settles colours
 * and opacity and drops what would paint nothing, then walks a private copy of the words. For a
 * path that is filled but not stroked, ConvertRectanglePaths may first shorten that copy by
 * folding a line-drawn rectangle into a rect operator. The walks all step by OperatorWords, so its
 * lengths must match the data layout exactly.
 */
#include "engine/PathShapes.h"

#include "pdfmodel/fonts/GlyphDatabase.h"
#include "pdfmodel/objects/PDFGraphicState.h"
#include "pdfmodel/objects/PDFShape.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <vector>

namespace {

constexpr std::int32_t kWhite = 0xFFFFFF;
constexpr std::int32_t kClipMemberFill = 0x0000C0;
constexpr pdfl::ASFixed kClipMemberOpacity = 0x4000; // 0.25
// Rect operands that mean "no rectangle".
constexpr std::int32_t kNoSize = 0x7FFFFFFF;

// Words one operator takes, its code included.
std::size_t OperatorWords(std::int32_t op)
{
    // A point takes two words: a moveto is 1 + 2 = 3, a full curve with three points 1 + 6 = 7.
    // Unknown codes count as one word, so a walk moves forward whatever it meets.
    switch (op) {
    case pdfl::kPDEMoveTo:
    case pdfl::kPDELineTo: return 3;
    case pdfl::kPDECurveTo: return 7;
    case pdfl::kPDECurveToV:
    case pdfl::kPDECurveToY:
    case pdfl::kPDERect: return 5;
    default: return 1;
    }
}

bool IsAxisAlignedRectangle(const pdfl::ASFixedPoint (&p)[4])
{
    // The comparison is exact, with no tolerance. (0,0), (0,5), (9,5), (9,0) passes the first
    // test, and the same corners taken the other way round pass the second.
    const bool verticalFirst = p[0].h == p[1].h && p[1].v == p[2].v && p[2].h == p[3].h && p[3].v == p[0].v;
    const bool horizontalFirst = p[0].v == p[1].v && p[1].h == p[2].h && p[2].v == p[3].v && p[3].h == p[0].h;
    return verticalFirst || horizontalFirst;
}

PATH_SEGMENT Segment(std::int32_t type, std::initializer_list<pdfl::ASFixedPoint> points)
{
    PATH_SEGMENT segment;
    segment.type = type;
    // Callers pass no more than four points; curves and rectangles use all four, a closepath none.
    segment.pointCount = static_cast<std::int32_t>(points.size());
    segment.hasPdfPoints = 1;
    std::copy(points.begin(), points.end(), segment.pdfPoints);
    return segment;
}

} // namespace

bool ConvertRectanglePaths(std::span<std::int32_t> data, std::size_t& wordCount)
{
    wordCount = std::min(wordCount, data.size());
    bool candidate = false;
    std::size_t start = 0;
    int points = 0;
    pdfl::ASFixedPoint corner[4];
    for (std::size_t i = 0; i < wordCount;) {
        const std::int32_t op = data[i];
        const std::size_t words = OperatorWords(op);
        // An operator whose operands run past the end refuses the whole path; nothing has been
        // written to the data yet.
        if (i + words > wordCount)
            return false;
        // Each moveto starts a new candidate, so corners of an earlier subpath are never mixed
        // into a later one.
        if (op == pdfl::kPDEMoveTo) {
            candidate = true;
            start = i;
            points = 1;
            corner[0] = {data[i + 1], data[i + 2]};
        } else if (op == pdfl::kPDELineTo && candidate && points < 4) {
            corner[points++] = {data[i + 1], data[i + 2]};
            if (points == 4 && IsAxisAlignedRectangle(corner)) {
                std::size_t end = i + words;
                // Looks ahead for the optional closing parts. The four corners take 12 words, a
                // lineto back to the start makes 15 and a closepath 16.
                if (end + 3 <= wordCount && data[end] == pdfl::kPDELineTo && data[end + 1] == corner[0].h &&
                    data[end + 2] == corner[0].v)
                    end += 3;
                if (end < wordCount && data[end] == pdfl::kPDEClosePath)
                    end += 1;
                // Anything left after the rectangle ends the scan with the data unchanged, so only
                // a rectangle that reaches the end is folded.
                if (end != wordCount)
                    return false;
                pdfl::ASFixed left = std::min({corner[0].h, corner[1].h, corner[2].h, corner[3].h});
                pdfl::ASFixed right = std::max({corner[0].h, corner[1].h, corner[2].h, corner[3].h});
                pdfl::ASFixed bottom = std::min({corner[0].v, corner[1].v, corner[2].v, corner[3].v});
                pdfl::ASFixed top = std::max({corner[0].v, corner[1].v, corner[2].v, corner[3].v});
                // The corners (1,2), (1,7), (9,7), (9,2) become a rect at 1, 2 with width 8 and
                // height 5. Operators before the rectangle stay, and wordCount then ends just
                // after these five words.
                data[start] = pdfl::kPDERect;
                data[start + 1] = left;
                data[start + 2] = bottom;
                data[start + 3] = static_cast<std::int32_t>(static_cast<std::int64_t>(right) - left);
                data[start + 4] = static_cast<std::int32_t>(static_cast<std::int64_t>(top) - bottom);
                wordCount = start + 5;
                return true;
            }
        } else {
            candidate = false;
        }
        i += words;
    }
    return false;
}

std::unique_ptr<PDFShape> BuildShapeFromPath(const pdfl::PDEPath& path, const pdfl::ASFixedMatrix& matrix,
                                             const PDFGraphicState* state, pdfl::ASFixed fillOpacityFactor,
                                             pdfl::ASFixed strokeOpacityFactor, bool asClipMember,
                                             std::int32_t enclosingBlendMode)
{
    const std::int32_t paintOp = pdfl::PDEPathGetPaintOp(path);
    std::span<const std::int32_t> raw = pdfl::PDEPathGetData(path);
    if (raw.empty())
        return nullptr;

    const bool fills = (paintOp & (pdfl::kPDEFill | pdfl::kPDEEoFill)) != 0;
    const bool strokes = (paintOp & pdfl::kPDEStroke) != 0;
    // A colour is -1 when the path does not use that paint or there is no state. As -1 is not
    // white, a path without a state survives the Darken test below.
    std::int32_t fillColor = fills && state ? state->fillRGB : -1;
    std::int32_t strokeColor = strokes && state ? state->strokeRGB : -1;
    if (enclosingBlendMode == kBlendModeDarken) {
        // Darken keeps the darker colour: white paints nothing.
        const bool paintsFill = fills && fillColor != kWhite;
        // One visible paint is enough: a white fill with a black stroke is kept, while a path that
        // neither fills nor strokes is dropped.
        const bool paintsStroke = strokes && strokeColor != kWhite;
        if (!paintsFill && !paintsStroke)
            return nullptr;
    }
    // Done after the Darken test, which has to judge the path's own colour and not this
    // replacement.
    if (asClipMember) {
        fillColor = kClipMemberFill;
        fillOpacityFactor = kClipMemberOpacity;
    }

    std::vector<std::int32_t> words(raw.begin(), raw.end());
    auto shape = std::make_unique<PDFShape>();
    // Counted on the unfolded words, so the room reserved can exceed the segments added: folding
    // merges at least four operators into one, and some operators add no segment.
    int operators = 0;
    for (std::size_t i = 0; i < words.size(); i += OperatorWords(words[i]))
        if (words[i] >= pdfl::kPDEMoveTo && words[i] <= pdfl::kPDEClosePath)
            ++operators;
    if (!shape->Reserve(operators))
        return nullptr;

    shape->SetGraphicState(state, fillOpacityFactor, strokeOpacityFactor);
    shape->matrix = matrix;
    shape->fillColor = fillColor;
    shape->strokeColor = strokeColor;
    shape->paintOp = paintOp;
    shape->UpdateStrokeWidth();
    const std::span<const std::byte> rawBytes = std::as_bytes(raw);
    // Hashes the words as the document gave them, so folding a rectangle does not change the hash.
    shape->pathHash = ComputeCrc32({reinterpret_cast<const std::uint8_t*>(rawBytes.data()), rawBytes.size()});

    // Stroked paths are left out because the rect operator loses the starting corner and drawing
    // direction, and closes an outline that may have been open; a stroke can show all of that.
    std::size_t wordCount = words.size();
    if (fills && !strokes)
        ConvertRectanglePaths(words, wordCount);

    pdfl::ASFixedPoint current;
    pdfl::ASFixedPoint subpathStart;
    bool first = true;
    for (std::size_t i = 0; i < wordCount;) {
        const std::int32_t op = words[i];
        const std::size_t size = OperatorWords(op);
        // A cut-off operator ends the walk here, but the segments already added are kept.
        if (i + size > wordCount)
            break;
        const std::int32_t* w = words.data() + i;
        std::optional<PATH_SEGMENT> segment;
        switch (op) {
        case pdfl::kPDEMoveTo:
            current = subpathStart = {w[1], w[2]};
            segment = Segment(kSegMoveTo, {current});
            break;
        case pdfl::kPDELineTo:
            current = {w[1], w[2]};
            segment = Segment(kSegLineTo, {current});
            break;
        case pdfl::kPDECurveTo:
            // A curve segment stores its starting point too, so current may only move on after the
            // segment is built.
            segment = Segment(kSegCurveTo, {current, {w[1], w[2]}, {w[3], w[4]}, {w[5], w[6]}});
            current = {w[5], w[6]};
            break;
        case pdfl::kPDECurveToV:
            // This form gives no first control point; the current point stands in for it. In the
            // next form the second control point coincides with the end point.
            segment = Segment(kSegCurveTo, {current, current, {w[1], w[2]}, {w[3], w[4]}});
            current = {w[3], w[4]};
            break;
        case pdfl::kPDECurveToY:
            segment = Segment(kSegCurveTo, {current, {w[1], w[2]}, {w[3], w[4]}, {w[3], w[4]}});
            current = {w[3], w[4]};
            break;
        case pdfl::kPDERect: {
            // Both sizes must carry the marker. Such a rect adds no segment and leaves the current
            // point where it was.
            const bool noRect = (w[3] == kNoSize && w[4] == kNoSize) || (w[3] == -1 && w[4] == -1);
            if (!noRect) {
                const pdfl::ASFixed x = w[1], y = w[2];
                // Far corners saturate: a wrapped corner would turn a rectangle far off the
                // page into one over the whole page.
                const auto far = [](std::int64_t v) {
                    return static_cast<pdfl::ASFixed>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
                };
                const pdfl::ASFixed x2 = far(static_cast<std::int64_t>(x) + w[3]);
                const pdfl::ASFixed y2 = far(static_cast<std::int64_t>(y) + w[4]);
                segment = Segment(kSegRect, {{x, y}, {x2, y}, {x2, y2}, {x, y2}});
                current = subpathStart = {x, y};
            }
            break;
        }
        case pdfl::kPDEClosePath:
            // A closepath that opens the data has nothing to close and adds no segment.
            if (!first)
                segment = Segment(kSegClosePath, {});
            // Closing returns to the subpath's start, so a curve that follows without a moveto
            // begins there.
            current = subpathStart;
            break;
        default: break;
        }
        if (segment) {
            segment->owner = shape.get();
            if (!shape->AddSegment(*segment, false))
                return nullptr;
        }
        first = false;
        i += size;
    }
    if (shape->GetSegmentCount() == 0)
        return nullptr;
    return shape;
}
