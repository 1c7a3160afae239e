/*
 * Collects the shapes of an OfficeArt drawing: paths, pictures, turned text and text boxes become
 * shape records with property tables, while picture bytes go to a separate store that shapes refer
 * to by number. Path points and the line and fill styles are state set before an Add call, which
 * turns them into properties. Each Add call reports the new shape's id and box in a ShapeAnchor,
 * and later calls name the shape by that id. To save memory, shapes can leave the list in two
 * ways: spilled in final form, after which only text ids are patched, or kept on scratch storage,
 * from where FindShape brings them back.
 */
#include "writers/officeart/OfficeDrawing.h"

#include "writers/officeart/ByteBuffer.h"
#include "writers/officeart/EightBitText.h"
#include "writers/officeart/HyperlinkObject.h"
#include "writers/officeart/MD4.h"
#include "writers/officeart/Saturate.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace {

// Shape types.
constexpr std::uint16_t kShapeFreeform = 0;
constexpr std::uint16_t kShapePicture = 75;
constexpr std::uint16_t kShapeTextArt = 136;
constexpr std::uint16_t kShapeTextBox = 202;

constexpr std::uint32_t kFirstShapeId = 1025;  // the Word background shape; shapes start after it
constexpr std::uint32_t kFspHaveSpt = 0x800;
constexpr std::uint32_t kFspHaveAnchor = 0x200;
constexpr std::uint32_t kFspFlipH = 0x40;
constexpr std::uint32_t kFspFlipV = 0x80;

// FSPA flags: x and y relative to the page, no wrapping, below the text; in the text
// flow y is relative to the paragraph.
constexpr std::uint16_t kAnchorPage = 0x406A;
constexpr std::uint16_t kAnchorInline = 0x4072;
constexpr std::uint16_t kAnchorBelowText = 0x4000;
// The two bits that choose what y is measured from: (0x406A & ~0x0018) | 0x0010 gives 0x4072, the
// inline flags, with the other bits untouched.
constexpr std::uint16_t kAnchorByMask = 0x0018;
constexpr std::uint16_t kAnchorByParagraph = 0x0010;

// The number a text box's record names it by: its place among the drawing's text boxes in
// the high half of 32 bits, as unsigned arithmetic gives it, and never 0, which names none.
// Only 65,535 places fit: past them the numbers start again (a 2,058-page workbook made
// 32,768 boxes, where a signed product overflowed).
std::int32_t TextBoxNumber(std::int32_t place)
{
    // Needs a place of 1 or more. Place 1 gives 0x10000, 65,535 gives 0xFFFF0000, and 65,536 gives
    // 0x10000 again.
    const auto index = static_cast<std::uint32_t>(place - 1) % 0xFFFFu + 1;
    return static_cast<std::int32_t>(index << 16);
}

constexpr std::size_t kMaxClientAnchor = 32;
// The largest count that fits the low 13 bits of a segment word; one more would run into the verb
// bits.
constexpr std::uint16_t kMaxSegmentCount = 8191;
constexpr std::size_t kMaxVerticesInLimits = 9216;
// The array headers hold 16-bit counts. This is the largest vertex count, and the segment limit
// below leaves room for the end marker and for rounding up to a multiple of four (65,532).
constexpr std::size_t kMaxArrayVertices = 65535;
constexpr std::size_t kMaxArraySegments = 65528;
// 914,400 EMU per inch divided by 1,440 twips per inch.
constexpr std::uint32_t kTwipsToEmu = 635;
constexpr std::int32_t kDefaultTextArtSize = 24;  // half-points, when the run has none
constexpr std::int32_t kNoColor = -1;

// Property ids (bit 14: picture index, bit 15: complex data).
constexpr std::uint16_t kPropRotation = 0x0004;
constexpr std::uint16_t kPropTxid = 0x0080;
constexpr std::uint16_t kPropTextLeft = 0x0081;
constexpr std::uint16_t kPropTextTop = 0x0082;
constexpr std::uint16_t kPropTextRight = 0x0083;
constexpr std::uint16_t kPropTextBottom = 0x0084;
constexpr std::uint16_t kPropWrapText = 0x0085;
constexpr std::uint16_t kPropTextBooleans = 0x00BF;
constexpr std::uint16_t kPropGtextUnicode = 0xC0C0;
constexpr std::uint16_t kPropGtextSize = 0x00C3;
constexpr std::uint16_t kPropGtextFont = 0xC0C5;
constexpr std::uint16_t kPropGtextBooleans = 0x00FF;
constexpr std::uint16_t kPropPib = 0x4104;
constexpr std::uint16_t kPropPictureTransparent = 0x0107;
constexpr std::uint16_t kPropGeoRight = 0x0142;
constexpr std::uint16_t kPropGeoBottom = 0x0143;
constexpr std::uint16_t kPropShapePath = 0x0144;
constexpr std::uint16_t kPropVertices = 0xC145;
constexpr std::uint16_t kPropSegmentInfo = 0xC146;
constexpr std::uint16_t kPropFillType = 0x0180;
constexpr std::uint32_t kFillTexture = 2;  // fillType: the picture repeated
constexpr std::uint16_t kPropFillColor = 0x0181;
constexpr std::uint16_t kPropFillOpacity = 0x0182;
constexpr std::uint16_t kPropFillBlip = 0x4186;
constexpr std::uint16_t kPropFillBooleans = 0x01BF;
constexpr std::uint16_t kPropLineColor = 0x01C0;
constexpr std::uint16_t kPropLineOpacity = 0x01C1;
constexpr std::uint16_t kPropLineWidth = 0x01CB;
constexpr std::uint16_t kPropLineMiterLimit = 0x01CC;
constexpr std::uint16_t kPropLineDashing = 0x01CE;
constexpr std::uint16_t kPropLineJoin = 0x01D6;
constexpr std::uint16_t kPropLineCap = 0x01D7;
constexpr std::uint16_t kPropLineBooleans = 0x01FF;
constexpr std::uint16_t kPropShadowColor = 0x0201;
constexpr std::uint16_t kPropShadowOffsetX = 0x0205;
constexpr std::uint16_t kPropShadowOffsetY = 0x0206;
constexpr std::uint16_t kPropShadowBooleans = 0x023F;
constexpr std::uint16_t kPropHyperlink = 0xC382;
constexpr std::uint16_t kPropGroupBooleans = 0x03BF;
constexpr std::uint16_t kPropPosRelH = 0x0390;
constexpr std::uint16_t kPropPosRelV = 0x0392;

// Boolean properties pair a value bit in the low half with a bit 16 places higher that says the
// value is given. So 0x00080008 turns the line on, while 0x00080000 turns it off explicitly
// instead of leaving it to the default.
constexpr std::uint32_t kFillOff = 0x00100000;
constexpr std::uint32_t kLineOn = 0x00080008;
constexpr std::uint32_t kLineOff = 0x00080000;
constexpr std::uint32_t kShadowOn = 0x00020002;
constexpr std::uint32_t kFitShapeToText = 0x00020002;
constexpr std::uint32_t kIsButton = 0x00080008;
constexpr std::uint32_t kBehindDocument = 0x00200020;
constexpr std::uint32_t kPosRelPage = 1;
constexpr std::uint32_t kPosRelLine = 3;

std::uint16_t SegmentInfo(OfficeDrawing::Verb verb, std::uint16_t count)
{
    // The verb takes the top 3 bits and the count the low 13, which lets AddFreeform add up counts
    // directly on the packed word.
    return static_cast<std::uint16_t>(verb << 13 | (count & 0x1FFF));
}

// Picture-store type of an encoding of MSWordPicture: DIB 7, JPEG 5, PNG 6, unknown 0.
std::uint8_t BlipType(int encoding)
{
    switch (encoding) {
    case MSWordPicture::kDib: return 7;
    case MSWordPicture::kJpeg: return 5;
    case MSWordPicture::kPng: return 6;
    default: return 0;
    }
}

void AddTertiaryPosition(OfficeDrawing::PropertyTable& table, bool isInline)
{
    // The horizontal reference is the page in both cases; just the vertical one follows the text
    // flow, in line with the anchor flags.
    table.Add(kPropPosRelH, kPosRelPage);
    table.Add(kPropPosRelV, isInline ? kPosRelLine : kPosRelPage);
}

// A shape placed by its box on the page.
void PlaceOnPage(ShapeAnchor& anchor, int left, int top, int right, int bottom)
{
    anchor.xaLeft = left;
    anchor.yaTop = top;
    anchor.xaRight = right;
    anchor.yaBottom = bottom;
    anchor.flags = kAnchorPage;
}

}  // namespace

void ShapeAnchor::AppendTo(std::vector<std::uint8_t>& out) const
{
    // The order and widths are Word's FSPA layout, 26 bytes in all: id, four box edges, 16-bit
    // flags and the text box count. The edges are signed and keep their bit pattern through the
    // casts.
    AppendU32(out, spid);
    AppendU32(out, static_cast<std::uint32_t>(xaLeft));
    AppendU32(out, static_cast<std::uint32_t>(yaTop));
    AppendU32(out, static_cast<std::uint32_t>(xaRight));
    AppendU32(out, static_cast<std::uint32_t>(yaBottom));
    AppendU16(out, flags);
    AppendU32(out, static_cast<std::uint32_t>(cTxbx));
}

void OfficeDrawing::PropertyTable::AddComplex(std::uint16_t id, std::span<const std::uint8_t> data)
{
    // The entry's value is the byte length, and the bytes themselves queue up in one shared
    // buffer. A reader pairs them by order alone, so entries and data must be added in the same
    // sequence.
    entries.emplace_back(id, static_cast<std::uint32_t>(data.size()));
    complex.insert(complex.end(), data.begin(), data.end());
}

OfficeDrawing::OfficeDrawing() { Reset(); }
OfficeDrawing::~OfficeDrawing() = default;

void OfficeDrawing::Reset()
{
    // The constructor runs this as well, so a new drawing and a reset one start alike. Spilling is
    // switched off here and has to be turned on again after each Reset.
    m_line = {};
    m_fill = {};
    m_points.clear();
    m_shapes.clear();
    m_store.clear();
    m_storeData.Clear();
    m_spillShapes = false;
    m_spilledShapes.Clear();
    m_spilledShapeCount = 0;
    m_keptShapes.Clear();
    m_keptShapePlaces.clear();
    m_keptShapeCount = 0;
    m_textIdPlaces.clear();
    m_textIdPatches.clear();
    // NewShape raises the number before using it, so the first shape gets 1026.
    m_lastShapeId = kFirstShapeId;
    m_textBoxCount = 0;
    m_withinLimits = true;
}

// ---- paths -------------------------------------------------------------------------

void OfficeDrawing::BeginPath() { m_points.clear(); }

void OfficeDrawing::AddPoint(std::int32_t x, std::int32_t y, Verb verb, std::uint16_t count)
{
    const PathPoint point{x, y, SegmentInfo(verb, count)};
    const std::size_t n = m_points.size();
    if (verb == kLineTo && n >= 1) {
        // A line-to that repeats the previous line-to adds nothing and is dropped. One that
        // repeats a move-to is stored, since it is the path's only segment there.
        const PathPoint& prev = m_points[n - 1];
        if (prev.GetVerb() == kLineTo && prev.x == x && prev.y == y)
            return;
        // Collinear horizontal or vertical line-tos shrink to their end points:
        //   a --- b --- new   becomes   a --------- new
        if (n >= 2 && prev.GetVerb() == kLineTo && m_points[n - 2].GetVerb() == kLineTo) {
            const PathPoint& first = m_points[n - 2];
            // The middle point must lie between its neighbours. On a line going 0, 10, 4 the turn
            // at 10 is the farthest extent, so it is not removed.
            const auto between = [](std::int32_t a, std::int32_t m, std::int32_t b) {
                return (a <= m && m <= b) || (b <= m && m <= a);
            };
            if ((first.y == prev.y && prev.y == y && between(first.x, prev.x, x)) ||
                (first.x == prev.x && prev.x == x && between(first.y, prev.y, y))) {
                // Both earlier points must be line-tos, so the first one after a move-to stays: a
                // move to 0 and lines to 5, 9 and 12 on one row end up as 0, 5, 12.
                m_points[n - 1] = point;
                return;
            }
        }
    }
    m_points.push_back(point);
}

void OfficeDrawing::MoveTo(int x, int y) { AddPoint(x, y, kMoveTo, 0); }
void OfficeDrawing::LineTo(int x, int y) { AddPoint(x, y, kLineTo, 1); }

void OfficeDrawing::CurveTo(int x1, int y1, int x2, int y2, int x3, int y3)
{
    // Just the end point carries a count of 1, so a segment counts curves, while all three points
    // become vertices.
    AddPoint(x1, y1, kControl, 0);
    AddPoint(x2, y2, kControl, 0);
    AddPoint(x3, y3, kCurveTo, 1);
}

// The zero coordinates are a placeholder: AddFreeform skips close entries both for the bounding
// box and for the vertex array.
void OfficeDrawing::ClosePath() { AddPoint(0, 0, kClose, 1); }

// ---- styles ------------------------------------------------------------------------

void OfficeDrawing::SetLineStyle(int width, int dashing, int joinStyle, int endCapStyle, int miterLimit, bool stroked,
                                 int color, int opacity)
{
    // The style stays in force for all later shapes until it is set again; AddTextBox sets both
    // styles itself.
    m_line = {width, dashing, joinStyle, endCapStyle, miterLimit, stroked, color, opacity};
}

void OfficeDrawing::SetFillStyle(bool filled, int color, int opacity, int patternWidth, int patternHeight,
                                 int patternType, std::span<const std::uint8_t> pattern)
{
    // Set field by field: every text run sets a fill without a pattern, and a fresh
    // record would make and drop a vector each time.
    m_fill.filled = filled;
    m_fill.color = color;
    m_fill.opacity = opacity;
    m_fill.patternWidth = patternWidth;
    m_fill.patternHeight = patternHeight;
    m_fill.patternType = patternType;
    if (pattern.empty())
        std::vector<std::uint8_t>().swap(m_fill.pattern);  // a past pattern's room is not kept
    else
        m_fill.pattern.assign(pattern.begin(), pattern.end());
}

void OfficeDrawing::AddFillProperties(PropertyTable& table)
{
    // An unfilled shape must say so, because a fill is the default. For the same reason the filled
    // case below writes no boolean property.
    if (!m_fill.filled) {
        table.Add(kPropFillBooleans, kFillOff);
        return;
    }
    if (!m_fill.pattern.empty()) {
        // The picture enters the store before the property is written, because the property needs
        // the number the store gives it.
        const std::uint32_t index = AddToStore(m_fill.patternType, m_fill.pattern);
        // The fill pictures are pattern repeats: laid side by side at their own
        // resolution from the shape's top-left corner (a texture fill).
        table.Add(kPropFillType, kFillTexture);
        table.Add(kPropFillBlip, index);
    }
    // Values that match the format's defaults are left out, here white and an opacity of 0x10000,
    // which is 1.0 in 16.16 fixed point.
    if (m_fill.color != 0xFFFFFF)
        table.Add(kPropFillColor, static_cast<std::uint32_t>(m_fill.color));
    if (m_fill.opacity != 0x10000)
        table.Add(kPropFillOpacity, static_cast<std::uint32_t>(m_fill.opacity));
}

void OfficeDrawing::AddLineProperties(PropertyTable& table) const
{
    if (!m_line.stroked) {
        table.Add(kPropLineBooleans, kLineOff);
        return;
    }
    // As with fills, each property is written just when it differs from the format's default, for
    // example a width of 9525 EMU (0.75 point) or a miter limit of 0x80000 (8.0 in 16.16).
    if (m_line.color != 0)
        table.Add(kPropLineColor, static_cast<std::uint32_t>(m_line.color));
    if (m_line.opacity != 0x10000)
        table.Add(kPropLineOpacity, static_cast<std::uint32_t>(m_line.opacity));
    if (m_line.width != 9525)
        table.Add(kPropLineWidth, static_cast<std::uint32_t>(m_line.width));
    if (m_line.miterLimit != 0x80000)
        table.Add(kPropLineMiterLimit, static_cast<std::uint32_t>(m_line.miterLimit));
    if (m_line.dashing != 0)
        table.Add(kPropLineDashing, static_cast<std::uint32_t>(m_line.dashing));
    if (m_line.join != 2)
        table.Add(kPropLineJoin, static_cast<std::uint32_t>(m_line.join));
    if (m_line.cap != 2)
        table.Add(kPropLineCap, static_cast<std::uint32_t>(m_line.cap));
    table.Add(kPropLineBooleans, kLineOn);
}

bool OfficeDrawing::AddHyperlinkProperty(PropertyTable& table, const char* hyperlink)
{
    // Returns whether a link was added, so that callers can set the button bit along with it. No
    // target, an empty one or one that is too long leaves the shape without a link.
    if (hyperlink == nullptr)
        return false;
    const std::vector<std::uint8_t> saved = SaveHyperlinkObject(hyperlink);
    if (saved.empty())
        return false;
    table.AddComplex(kPropHyperlink, saved);
    return true;
}

std::uint32_t OfficeDrawing::AddToStore(int encoding, std::span<const std::uint8_t> data)
{
    StoreEntry entry;
    entry.blipType = BlipType(encoding);
    MD4 md4;
    (void)md4.Digest(data, entry.uid);
    entry.size = static_cast<std::uint32_t>(data.size());
    // Read before the append: the current size is where this picture's bytes will start. The entry
    // holds just this place and the length.
    entry.dataAt = m_storeData.Size();
    entry.dataSize = static_cast<std::uint32_t>(data.size());
    m_storeData.Append(data);
    m_store.push_back(entry);
    // Numbers are one-based, the size after the push: the first picture is 1. Each call adds an
    // entry, also for bytes stored before.
    return static_cast<std::uint32_t>(m_store.size());
}

// ---- shapes ------------------------------------------------------------------------

OfficeDrawing::Shape& OfficeDrawing::NewShape(std::uint16_t type, ShapeAnchor& anchor,
                                              std::span<const std::uint8_t> clientAnchor)
{
    // The newest shape has to stay in memory, since its caller fills in the properties after this
    // returns. It is therefore spilled when the next one starts, and at most one shape waits here
    // while spilling is on.
    if (m_spillShapes && !m_shapes.empty()) {
        SpillShape(m_shapes.back());
        m_shapes.pop_back();
    }
    Shape shape;
    shape.type = type;
    shape.id = ++m_lastShapeId;
    shape.flags = kFspHaveSpt | kFspHaveAnchor;
    if (clientAnchor.size() > kMaxClientAnchor)
        clientAnchor = clientAnchor.first(kMaxClientAnchor);
    shape.clientAnchor.assign(clientAnchor.begin(), clientAnchor.end());
    // Clears whatever the caller passed in, so the box and flags of the anchor must be set after
    // this call, not before.
    anchor = {};
    anchor.spid = shape.id;
    m_shapes.push_back(std::move(shape));
    // The reference is meant for filling in this one shape; the next NewShape may move or spill
    // it.
    return m_shapes.back();
}

bool OfficeDrawing::AddFreeform(ShapeAnchor& anchor, bool isInline, int flowY, bool behindText, const char* hyperlink,
                                std::span<const std::uint8_t> clientAnchor)
{
    std::vector<PathPoint> points;
    points.swap(m_points);  // the point list is emptied in every case
    // A path that cannot be drawn is refused before NewShape, so it uses up no shape id.
    if (points.size() < 2 || points.front().GetVerb() == kClose)
        return false;
    // The first point is not a close, so at least one point replaces these extremes. Control
    // points count too, which can make the box larger than the visible curve.
    std::int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    for (const PathPoint& p : points) {
        if (p.GetVerb() == kClose)
            continue;
        left = std::min(left, p.x);
        top = std::min(top, p.y);
        right = std::max(right, p.x);
        bottom = std::max(bottom, p.y);
    }

    Shape& shape = NewShape(kShapeFreeform, anchor, clientAnchor);
    PlaceOnPage(anchor, left, top, right, bottom);
    if (isInline) {
        // Measures from flowY, in 64 bits so that the subtraction cannot overflow. With top 500,
        // bottom 700 and flowY 450 the anchor runs from 50 to 251.
        anchor.yaTop = Saturate(std::int64_t{top} - flowY);
        anchor.yaBottom = Saturate(std::int64_t{bottom} - flowY + 1);
        anchor.flags = kAnchorInline;
    }

    // One segment per verb change; consecutive line-tos (or curve-tos) share one.
    std::vector<std::uint16_t> segments;
    // No segment is made for a control point, so this start value never equals the first verb that
    // is compared.
    Verb lastVerb = kControl;
    std::size_t vertices = 0;
    for (const PathPoint& p : points) {
        const Verb verb = p.GetVerb();
        if (verb != kClose)
            ++vertices;
        if (verb == kControl)
            continue;
        // Ten line-tos in a row become one segment with count 10. When the sum would pass 8,191 a
        // new segment starts, so the count cannot spill into the verb bits.
        if ((verb == kLineTo || verb == kCurveTo) && verb == lastVerb && !segments.empty() &&
            (segments.back() & 0x1FFF) + (p.info & 0x1FFF) <= kMaxSegmentCount) {
            segments.back() = static_cast<std::uint16_t>(segments.back() + (p.info & 0x1FFF));
            continue;
        }
        segments.push_back(p.info);
        lastVerb = verb;
    }
    // Just marks the drawing; the shape is still written, as the hard limit of the arrays is
    // higher.
    if (vertices > kMaxVerticesInLimits)
        m_withinLimits = false;

    // The subtraction is done in 64 bits because two 32-bit edges can lie up to 4,294,967,295
    // apart, which fits the unsigned property but not a signed one.
    const auto width = static_cast<std::uint32_t>(static_cast<std::int64_t>(right) - left);
    const auto height = static_cast<std::uint32_t>(static_cast<std::int64_t>(bottom) - top);
    shape.primary.Add(kPropGeoRight, width);
    shape.primary.Add(kPropGeoBottom, height);
    shape.primary.Add(kPropShapePath, 4);  // complex
    // Past the 16-bit counts the arrays are left out, and the shape has its box and styles without
    // a path.
    if (vertices <= kMaxArrayVertices && segments.size() <= kMaxArraySegments) {
        ByteBuffer vertexArray;
        AppendU16(vertexArray, static_cast<std::uint16_t>(vertices));
        AppendU16(vertexArray, static_cast<std::uint16_t>(vertices));
        AppendU16(vertexArray, 0xFFF0);  // two 16-bit coordinates per vertex
        const auto coordinate = [](std::int32_t value, std::int32_t origin) {
            // Coordinates are offsets from the box's corner and so not negative. Those past 16
            // bits stop at 0xFFFF: with left 100, x = 70,000 gives 69,900 and is stored as 65,535
            // instead of wrapping to a small value.
            const std::int64_t d = static_cast<std::int64_t>(value) - origin;
            return static_cast<std::uint16_t>(d >= 65536 ? 0xFFFF : d);
        };
        for (const PathPoint& p : points) {
            if (p.GetVerb() == kClose)
                continue;
            AppendU16(vertexArray, coordinate(p.x, left));
            AppendU16(vertexArray, coordinate(p.y, top));
        }
        ByteBuffer segmentArray;
        // The first count includes the end marker, the second is the same count rounded up to a
        // multiple of four: 3 segments give 4 and 4, 4 segments give 5 and 8.
        AppendU16(segmentArray, static_cast<std::uint16_t>(segments.size() + 1));
        AppendU16(segmentArray, static_cast<std::uint16_t>((segments.size() + 4) / 4 * 4));
        AppendU16(segmentArray, 2);
        for (std::uint16_t s : segments)
            AppendU16(segmentArray, s);
        AppendU16(segmentArray, 0x8000);  // end
        // Office stores the vertex array's length without its 6-byte header (readers
        // know), the segment array's with it.
        shape.primary.entries.emplace_back(kPropVertices, static_cast<std::uint32_t>(4 * vertices));
        // AddComplex would record the full length, so entry and bytes are added by hand: 3
        // vertices give the value 12 for 18 bytes. The segment array has to follow, in the order
        // of the entries.
        shape.primary.complex.insert(shape.primary.complex.end(), vertexArray.begin(), vertexArray.end());
        shape.primary.AddComplex(kPropSegmentInfo, segmentArray);
    }
    AddFillProperties(shape.primary);
    AddLineProperties(shape.primary);
    // The button and behind-document bits belong to one property, so they are gathered first and
    // written once.
    std::uint32_t group = AddHyperlinkProperty(shape.primary, hyperlink) ? kIsButton : 0;
    if (behindText)
        group |= kBehindDocument;
    if (group != 0)
        shape.primary.Add(kPropGroupBooleans, group);
    AddTertiaryPosition(shape.tertiary, isInline);
    return true;
}

bool OfficeDrawing::AddPicture(ShapeAnchor& anchor, const MSWordPicture& picture, const char* hyperlink,
                               std::span<const std::uint8_t> clientAnchor)
{
    // Checked before a shape or a store entry is made, so a picture without data leaves the
    // drawing unchanged.
    if (picture.data == nullptr || picture.dataSize <= 0)
        return false;
    Shape& shape = NewShape(kShapePicture, anchor, clientAnchor);
    if (picture.flipHorizontal)
        shape.flags |= kFspFlipH;
    if (picture.flipVertical)
        shape.flags |= kFspFlipV;
    anchor.xaLeft = picture.left;
    anchor.yaTop = picture.top;
    // The right and bottom edges move one unit outwards, added in 64 bits because the edge may
    // already be the largest int.
    anchor.xaRight = Saturate(std::int64_t{picture.right} + 1);
    anchor.yaBottom = Saturate(std::int64_t{picture.bottom} + 1);
    anchor.flags = picture.aboveText ? static_cast<std::uint16_t>(kAnchorPage & ~kAnchorBelowText) : kAnchorPage;
    if (picture.isInline) {
        // Top 300, bottom 400 and flowY 250 give 50 and 151: the bottom is worked out from the
        // shifted top, so the height stays the same.
        anchor.yaTop = Saturate(std::int64_t{picture.top} - picture.flowY);
        anchor.yaBottom = Saturate(std::int64_t{anchor.yaTop} + picture.bottom - picture.top + 1);
        // Replaces just the vertical reference, so the above or below text choice made before
        // survives.
        anchor.flags = static_cast<std::uint16_t>((anchor.flags & ~kAnchorByMask) | kAnchorByParagraph);
    }
    const std::uint32_t index =
        AddToStore(picture.encoding, {picture.data, static_cast<std::size_t>(picture.dataSize)});

    // The picture's angle is stored with its sign turned, unlike the angles of the text shapes.
    // Going through 64 bits lets even the smallest int be negated.
    if (picture.rotation != 0)
        shape.primary.Add(kPropRotation, static_cast<std::uint32_t>(-static_cast<std::int64_t>(picture.rotation)));
    shape.primary.Add(kPropPib, index);
    if (picture.transparentColor != kNoColor)
        shape.primary.Add(kPropPictureTransparent, static_cast<std::uint32_t>(picture.transparentColor));
    // The outline comes from the line style in force at this moment, so it must be set before the
    // call.
    AddLineProperties(shape.primary);
    std::uint32_t group = AddHyperlinkProperty(shape.primary, hyperlink) ? kIsButton : 0;
    if (picture.behindText)
        group |= kBehindDocument;
    if (group != 0)
        shape.primary.Add(kPropGroupBooleans, group);
    AddTertiaryPosition(shape.tertiary, picture.isInline);
    return true;
}

bool OfficeDrawing::AddRotatedText(ShapeAnchor& anchor, int left, int top, int right, int bottom,
                                   const MSWordCharFormat& format, int rotation, int /*zOrder*/,
                                   std::u16string_view text, const char* hyperlink,
                                   std::span<const std::uint8_t> clientAnchor)
{
    if (text.empty())
        return false;
    Shape& shape = NewShape(kShapeTextArt, anchor, clientAnchor);
    PlaceOnPage(anchor, left, top, right, bottom);

    // These texts carry a closing NUL that counts in the property's length: "ab" takes 6 bytes.
    // Code units are copied as they are, surrogate pairs included.
    const auto utf16Bytes = [](std::u16string_view s) {
        ByteBuffer bytes;
        for (char16_t c : s)
            AppendU16(bytes, c);
        AppendU16(bytes, 0);
        return bytes;
    };
    if (rotation != 0)
        shape.primary.Add(kPropRotation, static_cast<std::uint32_t>(rotation));
    shape.primary.AddComplex(kPropGtextUnicode, utf16Bytes(text));
    const std::int32_t size = format.size == MSWordCharFormat::kSizeNotSet ? kDefaultTextArtSize : format.size;
    // Converts half-points to points in 16.16 fixed point: 24 * 32,768 = 786,432, which is 12.0.
    shape.primary.Add(kPropGtextSize, static_cast<std::uint32_t>(size) * 32768U);
    shape.primary.AddComplex(kPropGtextFont, utf16Bytes(WidenEightBitText(format.FaceName())));
    std::uint32_t gtext = 0x4000 | 0x40000000;
    const auto flag = [&gtext](bool on, std::uint32_t bit) {
        // Sets the value bit together with its "given" bit 16 places higher: bold adds 0x00200020.
        // A style that is off adds neither.
        if (on)
            gtext |= bit | bit << 16;
    };
    flag(format.bold, 0x20);
    flag(format.italic, 0x10);
    flag(format.underline != 0, 0x08);
    flag(format.strike, 0x01);
    flag(format.smallCaps, 0x02);
    flag(format.shadow, 0x04);
    shape.primary.Add(kPropGtextBooleans, gtext);
    AddFillProperties(shape.primary);
    AddLineProperties(shape.primary);
    if (format.shadow) {
        shape.primary.Add(kPropShadowColor, static_cast<std::uint32_t>(format.shadowColor));
        shape.primary.Add(kPropShadowOffsetX, static_cast<std::uint32_t>(format.shadowOffsetX));
        shape.primary.Add(kPropShadowOffsetY, static_cast<std::uint32_t>(format.shadowOffsetY));
        shape.primary.Add(kPropShadowBooleans, kShadowOn);
    }
    const bool linked = AddHyperlinkProperty(shape.primary, hyperlink);
    // Gives both the behind-document and the button bit, the first always on: 0x00280020 without a
    // link, 0x00280028 with one.
    shape.primary.Add(kPropGroupBooleans, 0x00280020 | (linked ? 0x8 : 0));
    AddTertiaryPosition(shape.tertiary, false);
    return true;
}

bool OfficeDrawing::AddTurnedTextBox(ShapeAnchor& anchor, int left, int top, int right, int bottom, int rotation,
                                     const char* hyperlink,
                                     std::span<const std::uint8_t> clientAnchor)
{
    Shape& shape = NewShape(kShapeTextBox, anchor, clientAnchor);
    PlaceOnPage(anchor, left, top, right, bottom);
    // The counter is shared with AddTextBox, so numbers follow the order in which boxes of both
    // kinds are added.
    shape.clientTextbox = TextBoxNumber(++m_textBoxCount);
    if (rotation != 0)
        shape.primary.Add(kPropRotation, static_cast<std::uint32_t>(rotation));
    // Holds the place for the text id: SetTextId changes an entry that exists and does not add
    // one.
    shape.primary.Add(kPropTxid, 0);
    // Written although zero, because the format's default insets are not zero and would take room
    // from the text.
    for (const std::uint16_t inset : {kPropTextLeft, kPropTextTop, kPropTextRight, kPropTextBottom})
        shape.primary.Add(inset, 0);
    // One line: a reader whose letters run a little wider than the page's must not wrap it.
    shape.primary.Add(kPropWrapText, 2);
    // Fill and line are switched off directly, so the styles currently set are neither used nor
    // changed.
    shape.primary.Add(kPropFillBooleans, kFillOff);
    shape.primary.Add(kPropLineBooleans, kLineOff);
    const bool linked = AddHyperlinkProperty(shape.primary, hyperlink);
    if (linked)
        shape.primary.Add(kPropGroupBooleans, kIsButton);
    AddTertiaryPosition(shape.tertiary, false);
    return true;
}

bool OfficeDrawing::AddTextBox(ShapeAnchor& anchor, const MSWordTextBox& box, bool isInline, int flowY,
                               std::span<const std::uint8_t> clientAnchor, int txid)
{
    Shape& shape = NewShape(kShapeTextBox, anchor, clientAnchor);
    anchor.xaLeft = box.left;
    anchor.yaTop = box.top;
    anchor.xaRight = box.right;
    anchor.yaBottom = box.bottom;
    anchor.flags = kAnchorPage;
    if (isInline) {
        // The same shift as for an inline path: y from flowY, and the bottom one unit further
        // down.
        anchor.yaTop = Saturate(std::int64_t{box.top} - flowY);
        anchor.yaBottom = Saturate(std::int64_t{box.bottom} - flowY + 1);
        anchor.flags = kAnchorInline;
    }
    shape.clientTextbox = TextBoxNumber(++m_textBoxCount);

    // With -1 the box gets no text id property, and a later SetTextId reaches just its client text
    // box number.
    if (txid != -1)
        shape.primary.Add(kPropTxid, static_cast<std::uint32_t>(txid));
    // The unsigned product keeps the bit pattern of a signed inset: 144 twips give 91,440 EMU, and
    // -10 gives the pattern of -6,350.
    shape.primary.Add(kPropTextLeft, static_cast<std::uint32_t>(box.insetLeft) * kTwipsToEmu);
    shape.primary.Add(kPropTextTop, static_cast<std::uint32_t>(box.insetTop) * kTwipsToEmu);
    shape.primary.Add(kPropTextRight, static_cast<std::uint32_t>(box.insetRight) * kTwipsToEmu);
    shape.primary.Add(kPropTextBottom, static_cast<std::uint32_t>(box.insetBottom) * kTwipsToEmu);
    if (box.fitToText)
        shape.primary.Add(kPropTextBooleans, kFitShapeToText);
    // A fill or border without a colour is none at all.
    SetFillStyle(box.hasFill && box.fillColor != kNoColor, box.fillColor, 0x10000, 0, 0, 2, {});
    // This and the fill above overwrite the drawing's current styles, so a caller must set its own
    // again before the next path or picture. A border of 15 twips becomes 9,525 EMU, the default
    // width, and then no width property is written.
    SetLineStyle(Saturate(std::int64_t{box.borderWidth} * kTwipsToEmu), 0, 1, 2, 0xA0000,
                 box.hasBorder && box.borderColor != kNoColor, box.borderColor, 0x10000);
    AddFillProperties(shape.primary);
    AddLineProperties(shape.primary);
    if (box.hasShadow) {
        shape.primary.Add(kPropShadowColor, static_cast<std::uint32_t>(box.shadowColor));
        shape.primary.Add(kPropShadowOffsetX, static_cast<std::uint32_t>(box.shadowOffsetX) * kTwipsToEmu);
        shape.primary.Add(kPropShadowOffsetY, static_cast<std::uint32_t>(box.shadowOffsetY) * kTwipsToEmu);
        shape.primary.Add(kPropShadowBooleans, kShadowOn);
    }
    AddTertiaryPosition(shape.tertiary, isInline);
    return true;
}

void OfficeDrawing::SetClientAnchor(std::uint32_t spid, std::span<const std::uint8_t> bytes)
{
    // May bring a kept shape back into memory, so the change lands in the list and is saved again
    // by the next SpillKeptShapes. An id that is not found is ignored.
    if (Shape* shape = FindShape(spid)) {
        shape->clientAnchor.clear();
        // Longer bytes leave the anchor empty here, whereas NewShape cuts them to 32.
        if (bytes.size() <= kMaxClientAnchor)
            shape->clientAnchor.assign(bytes.begin(), bytes.end());
        shape->clientData = -1;
    }
}

namespace {

// A kept shape's bytes on the scratch file: plain values in this machine's layout, read
// back by the same process.
template <typename T>
void PutValue(std::vector<std::uint8_t>& out, const T& value)
{
    // Copies the object's raw bytes, so T must be a plain value type, and TakeValue has to name
    // the same type for the sizes to agree.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

template <typename T>
T TakeValue(std::span<const std::uint8_t>& bytes)
{
    if (bytes.size() < sizeof(T))
        throw std::runtime_error("a kept shape's bytes end early");
    T value;
    // Copied rather than read through a cast pointer, since the bytes may start at an address not
    // aligned for T.
    std::memcpy(&value, bytes.data(), sizeof(T));
    bytes = bytes.subspan(sizeof(T));
    return value;
}

void PutBytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes)
{
    PutValue(out, static_cast<std::uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> TakeBytes(std::span<const std::uint8_t>& bytes)
{
    const auto size = TakeValue<std::uint32_t>(bytes);
    // The stored length is checked against what is left before the range is built from it.
    if (size > bytes.size())
        throw std::runtime_error("a kept shape's bytes end early");
    std::vector<std::uint8_t> taken(bytes.begin(), bytes.begin() + size);
    bytes = bytes.subspan(size);
    return taken;
}

}  // namespace

void OfficeDrawing::SpillKeptShapes()
{
    std::vector<std::uint8_t> bytes;
    for (const Shape& shape : m_shapes) {
        bytes.clear();
        // FindShape reads these values back in exactly this order and with these types; a change
        // here needs the same change there.
        PutValue(bytes, shape.type);
        PutValue(bytes, shape.id);
        PutValue(bytes, shape.flags);
        for (const PropertyTable* table : {&shape.primary, &shape.tertiary}) {
            PutValue(bytes, static_cast<std::uint32_t>(table->entries.size()));
            for (const auto& [id, value] : table->entries) {
                PutValue(bytes, id);
                PutValue(bytes, value);
            }
            PutBytes(bytes, table->complex);
        }
        PutValue(bytes, shape.clientData);
        PutValue(bytes, shape.clientTextbox);
        PutBytes(bytes, shape.clientAnchor);
        // Ids up to 1025 would make the index below wrap around to a huge number.
        if (shape.id <= kFirstShapeId)
            throw std::logic_error("a kept shape without a number of its own");
        // Shape 1026 goes to place 0, 1027 to place 1 and so on; gaps stay as empty places.
        const std::size_t index = shape.id - kFirstShapeId - 1;
        if (index >= m_keptShapePlaces.size())
            m_keptShapePlaces.resize(index + 1);
        // A size of 0 marks an empty place. Just filling an empty one raises the count, which
        // balances the decrease in FindShape when a shape is taken back.
        if (m_keptShapePlaces[index].size == 0)
            ++m_keptShapeCount;
        // Recorded before the append, while the size is still the start of these bytes. A shape
        // kept a second time is appended anew and its place then points to the newer copy.
        m_keptShapePlaces[index] = {m_keptShapes.Size(), static_cast<std::uint32_t>(bytes.size())};
        m_keptShapes.Append(bytes);
    }
    m_shapes.clear();
}

OfficeDrawing::Shape* OfficeDrawing::FindShape(std::uint32_t spid)
{
    // Shapes in memory come first. The pointer returned holds just until the shape list changes
    // again.
    const auto found = std::find_if(m_shapes.begin(), m_shapes.end(), [spid](const Shape& s) { return s.id == spid; });
    if (found != m_shapes.end())
        return &*found;
    const std::size_t index = spid - kFirstShapeId - 1;
    // For an id of 1025 or less the index above has wrapped, so the id is tested before the index
    // is used.
    if (spid <= kFirstShapeId || index >= m_keptShapePlaces.size() || m_keptShapePlaces[index].size == 0)
        return nullptr;
    KeptShapePlace& place = m_keptShapePlaces[index];
    std::vector<std::uint8_t> stored(place.size);
    m_keptShapes.ReadAt(place.at, stored);
    // Emptied because the shape moves back into memory and must exist in one place only; the next
    // SpillKeptShapes records a new one.
    place = {};
    --m_keptShapeCount;
    std::span<const std::uint8_t> bytes(stored);
    Shape shape;
    shape.type = TakeValue<std::uint16_t>(bytes);
    shape.id = TakeValue<std::uint32_t>(bytes);
    shape.flags = TakeValue<std::uint32_t>(bytes);
    for (PropertyTable* table : {&shape.primary, &shape.tertiary}) {
        const auto count = TakeValue<std::uint32_t>(bytes);
        for (std::uint32_t i = 0; i < count; ++i) {
            // Taken in a statement of its own: both reads advance the same span, and the
            // evaluation order of two arguments in one call is not fixed.
            const auto id = TakeValue<std::uint16_t>(bytes);
            table->entries.emplace_back(id, TakeValue<std::uint32_t>(bytes));
        }
        table->complex = TakeBytes(bytes);
    }
    shape.clientData = TakeValue<std::int32_t>(bytes);
    shape.clientTextbox = TakeValue<std::int32_t>(bytes);
    shape.clientAnchor = TakeBytes(bytes);
    // The shape joins the end of the list, which is therefore not necessarily sorted by id.
    m_shapes.push_back(std::move(shape));
    return &m_shapes.back();
}

void OfficeDrawing::SpillShape(const Shape& shape)
{
    std::vector<std::uint8_t> bytes;
    // The shape is turned into its final bytes here and cannot be edited afterwards, so the places
    // of its text numbers are noted for patching.
    AppendShape(bytes, shape, false);
    TextIdPlaces places;
    // The container's header (8 bytes), the FSP (16) and the property table's header (8)
    // come before the properties, 6 bytes each, the value after the id; the Word form's
    // client text box number is the shape's last 4 bytes.
    const auto& entries = shape.primary.entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].first == kPropTxid) {
            // Size() is still the start of this shape, as the append comes later. If the id is the
            // second property (i = 1), its value lies 8 + 16 + 8 + 6 + 2 = 40 bytes in.
            places.txid = m_spilledShapes.Size() + 8 + 16 + 8 + 6 * i + 2;
            break;
        }
    }
    if (shape.clientTextbox != 0)
        places.clientTextbox = m_spilledShapes.Size() + bytes.size() - 4;
    m_spilledShapes.Append(bytes);
    ++m_spilledShapeCount;
    // Shapes without any text number are not recorded, so the map grows with the text boxes and
    // not with all shapes.
    if (places.txid != kNoPlace || places.clientTextbox != kNoPlace)
        m_textIdPlaces.emplace(shape.id, places);
}

void OfficeDrawing::SetTextId(std::uint32_t spid, std::int32_t txid)
{
    // A shape already spilled gets its new number as a patch keyed by position in the spilled
    // bytes; a later call for the same shape replaces the earlier patch.
    if (const auto places = m_textIdPlaces.find(spid); places != m_textIdPlaces.end()) {
        if (places->second.clientTextbox != kNoPlace)
            m_textIdPatches[places->second.clientTextbox] = static_cast<std::uint32_t>(txid);
        if (places->second.txid != kNoPlace)
            m_textIdPatches[places->second.txid] = static_cast<std::uint32_t>(txid);
        return;
    }
    for (Shape& shape : m_shapes) {
        if (shape.id != spid)
            continue;
        // Readers find the box's text by the client text box's number as well.
        if (shape.clientTextbox != 0)
            shape.clientTextbox = txid;
        // Changes the first text id entry and stops; a shape without one keeps its properties as
        // they are.
        for (auto& [id, value] : shape.primary.entries) {
            if (id == kPropTxid) {
                value = static_cast<std::uint32_t>(txid);
                return;
            }
        }
        return;
    }
}
