// Smooth shadings, which no output format has: an axial shading along a horizontal or
// vertical axis becomes a one-pixel gradient strip stretched over the shaded area; any
// other shading becomes one shape filled in its average colour, so the area keeps its
// colour. Serves the "sh" operator and paths filled with a shading pattern.

#include "engine/PDFDocument.h"

#include "engine/ClipStatistics.h"
#include "foundation/Log.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFClipContainer.h"
#include "pdfmodel/objects/PDFColorCollector.h"
#include "pdfmodel/objects/PDFGraphicState.h"
#include "pdfmodel/objects/PDFImage.h"
#include "pdfmodel/objects/PDFShape.h"
#include "platform/pdfl/CosNumberArray.h"
#include "platform/pdfl/PDFunction.h"
#include "platform/pdfl/PdflError.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

// Extension pixels of a gradient strip on one side at most.
constexpr double kMaxExtensionPixels = 16384.0;
// Axes this much closer to one direction than the other count as that direction.
constexpr std::int64_t kAxisRatio = 1000;
// Mesh vertices read for the average colour and the bounds at most.
constexpr int kMaxMeshVertices = 100000;
// Samples per side of the grid, so a function-based shading costs 16 * 16 = 256 evaluations.
constexpr int kFunctionGrid = 16;
// Rows of a gradient strip in e-books, which leave out pictures of 16 pixels or fewer.
constexpr int kEbookStripRows = 24;

// A stream gives its dictionary and anything else comes back unchanged, so callers still have to
// check the type of what they get.
pdfl::CosObj DictOf(const pdfl::CosObj& object)
{
    return pdfl::CosObjGetType(object) == pdfl::CosStream ? pdfl::CosStreamDict(object) : object;
}

// Expects a value already in fixed units: callers holding plain numbers multiply by 65536 first.
// Values beyond the 32-bit range stick at the limits instead of overflowing in the cast, and
// fractions are cut off towards zero.
pdfl::ASFixed ClampFixed(double value)
{
    // Only NaN differs from itself. std::clamp would let it through, and casting it to an integer
    // is undefined.
    if (!(value == value))
        return 0;
    return static_cast<pdfl::ASFixed>(std::clamp(value, -2147483647.0, 2147483647.0));
}

// Packs channels in the range 0 to 255 with red in the lowest byte: (255, 128, 0) becomes
// 0x0080FF. Fractions are dropped, so 127.9 gives 127.
std::int32_t ToColor(double r, double g, double b)
{
    auto channel = [](double v) { return static_cast<std::int32_t>(std::clamp(v, 0.0, 255.0)); };
    return channel(r) | (channel(g) << 8) | (channel(b) << 16);
}

// The colours of a shading: its Function (one function, or one per component) through
// the colour space, or components given directly (meshes without a function).
class ShadingColors {
public:
    explicit ShadingColors(PDFColorTransformCollection* transforms) : m_collector(transforms) {}

    // Has to succeed before At or FromComponents is used, since both rely on the colour space and
    // the component count set here. A missing ColorSpace, a colour space the collector refuses or
    // a library error gives false; a missing Function does not, it only makes HasFunction false.
    bool SetUp(const pdfl::CosObj& dict)
    {
        try {
            const pdfl::CosObj spaceObject = pdfl::CosDictGetKeyString(dict, "ColorSpace");
            if (pdfl::CosObjGetType(spaceObject) == pdfl::CosNull)
                return false;
            const pdfl::PDEColorSpace space = pdfl::PDEColorSpaceCreateFromCosObj(spaceObject);
            if (!m_collector.SetColorSpace(space, pdfl::ASAtomFromString("RelativeColorimetric")))
                return false;
            m_function = pdfl::CosDictGetKeyString(dict, "Function");
        } catch (const pdfl::PdflError&) {
            return false;
        }
        m_components = m_collector.GetComponentCount();
        // The colour methods work in arrays of kMaxComponents entries, so this upper limit is what
        // keeps their spans inside those arrays.
        return m_components > 0 && m_components <= PDFColorCollector::kMaxComponents;
    }

    bool HasFunction() const { return pdfl::CosObjGetType(m_function) != pdfl::CosNull; }
    int GetComponentCount() const { return m_components; }

    // The colour at the function's input (one or two values).
    std::int32_t At(std::span<const float> in)
    {
        // Starts at zero so that components left without a function, when the array holds fewer
        // functions than the space has components, have a defined value.
        float out[PDFColorCollector::kMaxComponents] = {};
        try {
            // With an array, function i writes just component i; a single function writes all
            // components in one call. The smaller of the two counts is used, so surplus functions
            // are ignored.
            if (pdfl::CosObjGetType(m_function) == pdfl::CosArray) {
                const int count = std::min<int>(pdfl::CosArrayLength(m_function), m_components);
                for (int i = 0; i < count; ++i)
                    Evaluate(pdfl::CosArrayGet(m_function, i), in, std::span(out + i, 1));
            } else {
                Evaluate(m_function, in, std::span(out, static_cast<std::size_t>(m_components)));
            }
        } catch (const pdfl::PdflError&) {
            // An error part way through an array also discards the components already computed, so
            // the result is the colour of all zeros and not a mixture.
            std::fill(std::begin(out), std::end(out), 0.0f);
        }
        return FromComponents(std::span(out, static_cast<std::size_t>(m_components)));
    }

    // Scales plain component values to 16.16 fixed for the collector, so 0.5 becomes 32768. A
    // failed conversion gives white.
    std::int32_t FromComponents(std::span<const float> values)
    {
        pdfl::ASFixed components[PDFColorCollector::kMaxComponents] = {};
        for (std::size_t i = 0; i < values.size() && i < std::size(components); ++i)
            components[i] = ClampFixed(static_cast<double>(values[i]) * 65536.0);
        std::int32_t rgb = 0xFFFFFF;
        // White is assigned again because the failed call may already have written to rgb.
        if (!m_collector.ToRGB(std::span(components, values.size()), &rgb))
            rgb = 0xFFFFFF;
        return rgb;
    }

private:
    // One-input functions go to EvaluateFunction first, and PDApplyFunction takes over when that
    // declines or when there are two inputs, as for function-based shadings. A nonzero result of
    // the latter counts as failure and zeroes the output.
    static void Evaluate(const pdfl::CosObj& function, std::span<const float> in, std::span<float> out)
    {
        if (in.size() == 1 && EvaluateFunction(function, in.data(), out.data(), static_cast<int>(out.size()), false))
            return;
        if (pdfl::PDApplyFunction(function, in, out) != 0)
            std::fill(out.begin(), out.end(), 0.0f);
    }

    PDFColorCollector m_collector;
    pdfl::CosObj m_function;
    int m_components = 0;
};

// Adds up packed colours channel by channel for a plain, unweighted mean. With nothing added the
// average is white, which also avoids dividing by zero.
struct ColorSum {
    double r = 0, g = 0, b = 0;
    int count = 0;
    void Add(std::int32_t c)
    {
        // Unpacks in the byte order of ToColor, red lowest; the two must change together.
        r += c & 0xFF;
        g += (c >> 8) & 0xFF;
        b += (c >> 16) & 0xFF;
        ++count;
    }
    std::int32_t Average() const { return count ? ToColor(r / count, g / count, b / count) : 0xFFFFFF; }
};

// Two floats of dict[key], or the defaults.
std::pair<float, float> ReadPair(const pdfl::CosObj& dict, std::string_view key, float a, float b)
{
    // Anything but exactly two numbers falls back to both defaults; a half-valid pair is not mixed
    // with them.
    const auto values = pdfl::CosDictNumberArray(dict, key, 2);
    if (!values || values->size() != 2)
        return {a, b};
    return {static_cast<float>((*values)[0]), static_cast<float>((*values)[1])};
}

// Reads the packed values of a mesh shading's stream.
class BitReader {
public:
    // Keeps a reference, not a copy, so the string has to outlive the reader.
    explicit BitReader(const std::string& bytes) : m_bytes(bytes) {}
    // Takes bits from the highest of each byte downwards, across byte borders. For the byte 0xA5
    // (10100101), reading 3 bits gives 101 = 5 and the next 5 bits give 00101 = 5. When the data
    // runs out it returns false and leaves *value alone, but the bits passed are used up.
    bool Read(int bits, std::uint64_t* value)
    {
        if (bits <= 0 || bits > 32)
            return false;
        std::uint64_t v = 0;
        for (int i = 0; i < bits; ++i) {
            if (m_bit >= m_bytes.size() * 8)
                return false;
            const auto byte = static_cast<std::uint8_t>(m_bytes[m_bit / 8]);
            v = (v << 1) | ((byte >> (7 - m_bit % 8)) & 1u);
            ++m_bit;
        }
        *value = v;
        return true;
    }
    // Rounds the bit position up to a multiple of 8: 9 becomes 16, while 16 stays, so aligned data
    // loses nothing.
    void AlignToByte() { m_bit = (m_bit + 7) / 8 * 8; }

private:
    const std::string& m_bytes;
    std::size_t m_bit = 0;
};

// The box starts inside out, so the first point sets all four sides and HasBounds stays false
// until a point has been read.
struct MeshSummary {
    ColorSum colors;
    double left = 1e300, bottom = 1e300, right = -1e300, top = -1e300;
    bool HasBounds() const { return right >= left && top >= bottom; }
};

// The vertices of a mesh shading (types 4 to 7): their colours summed and their box in
// shading space. False when the stream cannot be read.
bool ReadMesh(const pdfl::CosObj& stream, int type, ShadingColors& colors, MeshSummary& summary)
{
    if (pdfl::CosObjGetType(stream) != pdfl::CosStream)
        return false;
    const pdfl::CosObj dict = pdfl::CosStreamDict(stream);
    // Missing entries read as 0. For coordinates and components the check below rejects that,
    // while a missing BitsPerFlag is accepted and makes the flags count as 0.
    const int coordBits = static_cast<int>(pdfl::CosDictNumber(dict, "BitsPerCoordinate", 0));
    const int componentBits = static_cast<int>(pdfl::CosDictNumber(dict, "BitsPerComponent", 0));
    // Type 5 is a lattice of vertices in rows and stores no edge flags.
    const int flagBits = type == 5 ? 0 : static_cast<int>(pdfl::CosDictNumber(dict, "BitsPerFlag", 0));
    // With a function the stream holds one parameter per vertex or corner instead of the colour
    // components, and the function turns it into a colour.
    const int values = colors.HasFunction() ? 1 : colors.GetComponentCount();
    const auto decode = pdfl::CosDictNumberArray(dict, "Decode", 4 + 2 * PDFColorCollector::kMaxComponents);
    // Decode needs a low and high pair for x, for y and for each stored value: three components
    // without a function need 4 + 2 * 3 = 10 numbers. Checking this here lets the lambdas below
    // index it freely.
    if (coordBits <= 0 || coordBits > 32 || componentBits <= 0 || componentBits > 16 || flagBits < 0 ||
        flagBits > 8 || !decode || decode->size() < static_cast<std::size_t>(4 + 2 * values))
        return false;
    const std::string bytes = pdfl::CosStreamReadAll(stream);
    BitReader reader(bytes);
    // The largest raw value, such as 255 for 8 bits, so that it maps exactly to the upper end of
    // Decode. ldexp works in double and so also holds for 32 bits, where shifting a 32-bit integer
    // would not.
    const double coordMax = std::ldexp(1.0, coordBits) - 1;
    const double componentMax = std::ldexp(1.0, componentBits) - 1;
    const std::vector<double>& d = *decode;
    // Reads both coordinates before touching the box, so a point cut off after x does not widen
    // it. With 8 bits and a Decode range of 0 to 100, raw 51 gives 51 * 100 / 255 = 20.
    auto point = [&]() {
        std::uint64_t x = 0, y = 0;
        if (!reader.Read(coordBits, &x) || !reader.Read(coordBits, &y))
            return false;
        const double px = d[0] + static_cast<double>(x) * (d[1] - d[0]) / coordMax;
        const double py = d[2] + static_cast<double>(y) * (d[3] - d[2]) / coordMax;
        summary.left = std::min(summary.left, px);
        summary.right = std::max(summary.right, px);
        summary.bottom = std::min(summary.bottom, py);
        summary.top = std::max(summary.top, py);
        return true;
    };
    // Reads the values of one colour and adds it to the sum only once they are complete.
    auto color = [&]() {
        float c[PDFColorCollector::kMaxComponents] = {};
        for (int i = 0; i < values; ++i) {
            std::uint64_t raw = 0;
            if (!reader.Read(componentBits, &raw))
                return false;
            const double low = d[4 + 2 * i], high = d[5 + 2 * i];
            c[i] = static_cast<float>(low + static_cast<double>(raw) * (high - low) / componentMax);
        }
        summary.colors.Add(colors.HasFunction() ? colors.At(std::span(c, 1))
                                                : colors.FromComponents(std::span(c, static_cast<std::size_t>(values))));
        return true;
    };
    // One pass reads one vertex, or one whole patch for types 6 and 7. The limit is tested between
    // passes, so the last patch may run a few points past it.
    for (int vertex = 0; vertex < kMaxMeshVertices;) {
        std::uint64_t flag = 0;
        if (flagBits > 0 && !reader.Read(flagBits, &flag))
            break;
        // Types 4 and 5 store one point and one colour per record.
        int points = 1, colorCount = 1;
        if (type == 6 || type == 7) {
            const int full = type == 6 ? 12 : 16;
            // A patch with a nonzero flag shares an edge with the one before, so 4 points and 2
            // colours are not stored again: type 6 then has 8 points instead of 12, type 7 has 12
            // instead of 16. Reading the full number would shift everything after it.
            points = flag == 0 ? full : full - 4;
            colorCount = flag == 0 ? 4 : 2;
        }
        bool complete = true;
        for (int i = 0; i < points && complete; ++i)
            complete = point();
        for (int i = 0; i < colorCount && complete; ++i)
            complete = color();
        // The data ended inside a record. What was added before stays in the summary, so a
        // truncated mesh can still give a colour and a box.
        if (!complete)
            break;
        vertex += points;
        // Free-form triangle meshes and patch meshes pad every vertex or patch to a byte.
        if (type != 5)
            reader.AlignToByte();
    }
    // One complete colour is enough; reaching the end of the data is the normal way out of the
    // loop and no error.
    return summary.colors.count > 0;
}

// A shape with one rectangle over the box (PDF page space), filled.
std::unique_ptr<PDFShape> RectangleShape(double left, double bottom, double right, double top)
{
    // The sides come in fixed units and page space, which is why the shape's own matrix is the
    // identity. Returns null when the segment cannot be added, so callers must allow for that.
    auto shape = std::make_unique<PDFShape>();
    shape->paintOp = kPaintFill;
    shape->matrix = pdfl::kASFixedIdentity;
    PATH_SEGMENT rect;
    rect.type = kSegRect;
    rect.pointCount = 4;
    rect.hasPdfPoints = 1;
    const pdfl::ASFixed l = ClampFixed(left), b = ClampFixed(bottom), r = ClampFixed(right), t = ClampFixed(top);
    rect.pdfPoints[0] = {l, b};
    rect.pdfPoints[1] = {r, b};
    rect.pdfPoints[2] = {r, t};
    rect.pdfPoints[3] = {l, t};
    rect.owner = shape.get();
    if (!shape->AddSegment(rect, true))
        return nullptr;
    return shape;
}

// The box of the corners mapped through the matrix.
std::unique_ptr<PDFShape> MappedBoxShape(const pdfl::ASFixedMatrix& m, std::span<const std::pair<double, double>> corners)
{
    // Corners are plain numbers and the matrix entries fixed ones, so the products are already in
    // fixed units: x = 2 with a = 65536 gives 131072, which is 2.0. All corners are mapped because
    // rotation or mirroring can make any of them the outermost; the result is the upright box
    // around them.
    double left = 1e300, right = -1e300, bottom = 1e300, top = -1e300;
    for (const auto& [x, y] : corners) {
        const double px = (m.a * x + m.c * y) + m.h;
        const double py = (m.b * x + m.d * y) + m.v;
        left = std::min(left, px);
        right = std::max(right, px);
        bottom = std::min(bottom, py);
        top = std::max(top, py);
    }
    return RectangleShape(left, bottom, right, top);
}

} // namespace

// Settles the area first, then the colours, then the type, and adds at most one object to the page
// domain: a gradient image or a flat shape. Early returns add nothing, and most of them count the
// reason in the statistics. The matrix leads from shading space to page space in fixed units. The
// clip passed in is simplified in place, so the caller's container may change.
void PDFDocument::ReadShading(const pdfl::PDEShading& shading, const pdfl::ASFixedMatrix& matrix,
                              const PDFGraphicState* state, pdfl::ASFixed fillFactor, pdfl::ASFixed strokeFactor,
                              PDFClipContainer* clip, bool opaqueContext)
{
    ConversionStatistics& statistics = GetStatistics();
    if (!options.shadings || !shading) {
        statistics.Increment(kStatShadingOff);
        return;
    }
    statistics.Increment(kStatShadingRead);
    const pdfl::CosObj object = pdfl::PDEShadingGetCosObj(shading);

    // The area the shading fills: its one clip path, else the page.
    std::unique_ptr<PDFShape> area;
    const pdfl::ASFixedRect& page = m_walkPageBox;
    if (clip != nullptr) {
        // Must run before the members are counted: the tests below depend on how many are left
        // after simplifying against the page.
        clip->Simplify(TwipsRect{page.left, page.top, page.right, page.bottom}, false);
        if (clip->GetCount() == 0) {
            // No members can mean two things: the clip leaves no area, so nothing is visible, or
            // it no longer restricts anything, and the shading is then treated as unclipped.
            if (clip->IsEmptyArea()) {
                statistics.Increment(kStatShadingClipEmpty);
                return;
            }
            statistics.Increment(kStatShadingClipDropped);
            // Clearing the pointer sends the code down the page-sized path and keeps the emptied
            // container off the gradient image.
            clip = nullptr;
        } else if (clip->GetCount() > 1) {
            // Several members stand for an intersection, which a single filled shape cannot
            // express, so the shading is left out.
            statistics.Increment(kStatShadingClipComplex);
            return;
        } else {
            PDFObject* member = clip->GetAt(0);
            if (member == nullptr || member->GetType() != kPDFShape) {
                statistics.Increment(kStatShadingClipComplex);
                return;
            }
            // Works on a shape of its own, because colour and paint operation change here while
            // the clip may still be needed for the gradient image.
            area = PDFShape::CreateFrom(*static_cast<PDFShape*>(member), false);
            area->strokeColor = -1;
            // Keeps the even-odd rule where the member had it, so holes in the clip stay holes;
            // any other operation becomes a plain fill.
            area->paintOp = (area->paintOp & kPaintEOFill) ? kPaintEOFill : kPaintFill;
        }
    }
    // Has to be noted before the page rectangle is put into area. Radial, function-based and mesh
    // shadings later replace that rectangle with their own box, but keep a clip's shape as it is.
    const bool unclipped = !area;
    if (unclipped)
        area = RectangleShape(page.left, page.bottom, page.right, page.top);
    if (!area)
        return;
    TwipsRect box{};
    if (!area->GetBounds(&box, false))
        return;

    // DictOf passes other types through unchanged, so they are stopped here before any key is
    // looked up.
    const pdfl::CosType objectType = pdfl::CosObjGetType(object);
    if (objectType != pdfl::CosDict && objectType != pdfl::CosStream) {
        statistics.Increment(kStatShadingNoDict);
        return;
    }
    const pdfl::CosObj dict = DictOf(object);
    ShadingColors colors(GetColorTransforms());
    if (!colors.SetUp(dict)) {
        statistics.Increment(kStatShadingNoColorSpace);
        return;
    }
    const pdfl::CosObj typeObject = pdfl::CosDictGetKeyString(dict, "ShadingType");
    if (pdfl::CosObjGetType(typeObject) != pdfl::CosInteger) {
        statistics.Increment(kStatShadingBadType);
        return;
    }
    const int type = pdfl::CosIntegerValue(typeObject);

    // The finished approximation goes to the page in content order.
    auto addFlat = [&](std::unique_ptr<PDFShape> shape, std::int32_t color) {
        // The box helpers can return null. Leaving before zOrder is set means no sequence number
        // is spent on a shape that is not added.
        if (!shape)
            return;
        // The colours are set after the graphic state so that the flat colour applies whatever the
        // state brings along.
        shape->SetGraphicState(state, fillFactor, strokeFactor);
        shape->fillColor = color;
        shape->strokeColor = -1;
        shape->SetOpaqueContext(opaqueContext);
        shape->zOrder = m_sequence++;
        statistics.Increment(kStatShadingFlat);
        (void)m_pageDomain->AddObject(std::move(shape));
    };

    const auto [d0, d1] = ReadPair(dict, "Domain", 0.0f, 1.0f);
    // Step i of 0 to 255 covers the domain including both ends: for a domain of 0 to 1, i = 51
    // gives t = 0.2 and i = 255 gives exactly 1.
    auto colorAt = [&](int i) {
        const float t = d0 + (d1 - d0) * static_cast<float>(i) / 255.0f;
        return colors.At(std::span(&t, 1));
    };
    // The mean of 256 equal steps along the domain. It takes no account of how much of the area
    // each colour would cover.
    auto averageColor = [&]() {
        ColorSum sum;
        for (int k = 0; k < 256; ++k)
            sum.Add(colorAt(k));
        return sum.Average();
    };

    switch (type) {
    case 2: {
        statistics.Increment(kStatShadingAxial);
        const auto coords = pdfl::CosDictNumberArray(dict, "Coords", 4);
        if (!coords || coords->size() != 4) {
            statistics.Increment(kStatShadingBadCoords);
            return;
        }
        // An end extends only where its entry is the boolean true; a missing or malformed array
        // leaves both ends closed.
        bool extendStart = false, extendEnd = false;
        const pdfl::CosObj extend = pdfl::CosDictGetKeyString(dict, "Extend");
        if (pdfl::CosObjGetType(extend) == pdfl::CosArray && pdfl::CosArrayLength(extend) == 2) {
            extendStart = pdfl::CosObjGetType(pdfl::CosArrayGet(extend, 0)) == pdfl::CosBoolean &&
                          pdfl::CosBooleanValue(pdfl::CosArrayGet(extend, 0));
            extendEnd = pdfl::CosObjGetType(pdfl::CosArrayGet(extend, 1)) == pdfl::CosBoolean &&
                        pdfl::CosBooleanValue(pdfl::CosArrayGet(extend, 1));
        }
        const std::int32_t average = averageColor();
        // The coordinates are plain numbers and the matrix is fixed, so the mapped points are in
        // the same fixed units as the area's box.
        const auto map = [&](double x, double y) {
            return std::pair{matrix.a * x + matrix.c * y + matrix.h, matrix.b * x + matrix.d * y + matrix.v};
        };
        const auto [px0, py0] = map((*coords)[0], (*coords)[1]);
        const auto [px1, py1] = map((*coords)[2], (*coords)[3]);
        const double dx = std::fabs(px0 - px1), dy = std::fabs(py0 - py1);
        bool vertical = false;
        // Ends that agree after rounding to whole fixed units, 1/65536 of a point, count as
        // aligned. Otherwise the longer extent must be at least 1000 times the shorter: dy =
        // 5000000 with dx = 4000 gives 1250 and is vertical, with dx = 6000 it gives 833 and is
        // neither. The max with 1 avoids dividing by zero when the shorter extent is below one
        // unit.
        if (std::llround(px0) == std::llround(px1))
            vertical = true;
        else if (std::llround(py0) == std::llround(py1))
            vertical = false;
        else if (dy > dx && static_cast<std::int64_t>(dy) / std::max<std::int64_t>(1, static_cast<std::int64_t>(dx)) >= kAxisRatio)
            vertical = true;
        else if (dx > dy && static_cast<std::int64_t>(dx) / std::max<std::int64_t>(1, static_cast<std::int64_t>(dy)) >= kAxisRatio)
            vertical = false;
        else {
            // A slanted axis cannot be shown by stretching a strip along one side of the box.
            addFlat(std::move(area), average);
            return;
        }
        // Along the axis: a0 to a1; the box's extent along it.
        const double a0 = vertical ? py0 : px0, a1 = vertical ? py1 : px1;
        // An axis without length would divide by zero in the pixels per unit below.
        if (a0 == a1) {
            addFlat(std::move(area), average);
            return;
        }
        // Box along the axis in PDF space (the box stores y as it does x: smaller first).
        const double boxLow = vertical ? std::min(box.top, box.bottom) : box.left;
        const double boxHigh = vertical ? std::max(box.top, box.bottom) : box.right;
        // n is the strip's length in pixels and s the index of the first pixel on the axis itself.
        // Pixels before s and from s + 256 on are extension.
        int n = 256, s = 0;
        double start = a0;
        const bool rising = a1 > a0;
        // Extends only if the box really reaches past the start, which is at the low side for a
        // rising axis and at the high side for a falling one. Without extension the strip begins
        // at a0 and the area beyond it stays unpainted.
        if (extendStart && (rising ? boxLow < a0 : boxHigh > a0)) {
            // For a falling axis both the pixels per unit and the distance are negative, so extra
            // still comes out positive. Example: a0 = 100, a1 = 356 and boxLow = 80 give 1 pixel
            // per unit and extra = 21.
            const double ppu = 256.0 / (a1 - a0);
            const double extra = ppu * (a0 - (rising ? boxLow : boxHigh)) + 1;
            if (extra >= kMaxExtensionPixels || extra < 0) {
                addFlat(std::move(area), average);
                return;
            }
            // Rounding up to a multiple of 8 makes the strip cover the box edge: 21 becomes 24, n
            // becomes 280, and start moves to 356 - 280 = 76, below the box edge at 80.
            s = (static_cast<int>(extra) + 7) / 8 * 8;
            n = s + 256;
            start = a1 - n / ppu;
        }
        double end = a1;
        if (extendEnd && (rising ? boxHigh > a1 : boxLow < a1)) {
            // The density is taken from the strip as it now stands and is the same as before.
            // Continuing the example with boxHigh = 400: extra = 45 becomes 48, n = 328 and end =
            // 76 + 328 = 404.
            const double ppu = n / (a1 - start);
            const double extra = ppu * ((rising ? boxHigh : boxLow) - a1) + 1;
            if (extra >= kMaxExtensionPixels || extra < 0) {
                addFlat(std::move(area), average);
                return;
            }
            n += (static_cast<int>(extra) + 7) / 8 * 8;
            end = start + n / ppu;
        }

        std::vector<std::int32_t> domainColors(256);
        bool single = true;
        for (int i = 0; i < 256; ++i) {
            domainColors[static_cast<std::size_t>(i)] = colorAt(i);
            single = single && domainColors[static_cast<std::size_t>(i)] == domainColors[0];
        }
        // If all samples agree there is no gradient to show, and a filled shape does without a
        // picture.
        if (single) {
            addFlat(std::move(area), domainColors[0]);
            return;
        }
        // E-books leave out pictures a few pixels narrow (rules, specks): there the strip
        // is drawn a little deeper, the same colours on every row.
        const int rows = documentKind == kDocumentEpub || documentKind == kDocumentMobi ? kEbookStripRows : 1;
        PackedDib strip = AllocateDib(n, rows, 24);
        // Failing to get the bitmap or the image record costs only the gradient; the area still
        // gets its average colour.
        if (!strip.IsValid()) {
            addFlat(std::move(area), average);
            return;
        }
        for (int y = 0; y < rows; ++y) {
            std::uint8_t* row = strip.Row(y);
            for (int x = 0; x < n; ++x) {
                // The clamp repeats the end colours over the extensions: with s = 24, pixels 0 to
                // 24 take colour 0, pixel 279 takes colour 255, and so do the pixels after it.
                const std::int32_t c = domainColors[static_cast<std::size_t>(std::clamp(x - s, 0, 255))];
                // A 24-bit DIB stores blue, green, red, while the packed colour has red lowest,
                // hence the reversed shifts.
                row[3 * x] = static_cast<std::uint8_t>((c >> 16) & 0xFF);
                row[3 * x + 1] = static_cast<std::uint8_t>((c >> 8) & 0xFF);
                row[3 * x + 2] = static_cast<std::uint8_t>(c & 0xFF);
            }
        }
        // The pixel bytes are moved out here, so strip must not be used after this call.
        PDF_IMAGE_DATA* record = BuildImageData(-1, std::move(strip.bytes), n, rows, 24, -1, {}, 0, 0, true, 0);
        if (record == nullptr) {
            addFlat(std::move(area), average);
            return;
        }
        const double boxTop = std::max(box.top, box.bottom), boxBottom = std::min(box.top, box.bottom);
        // Maps the unit square of the image onto the page. For a vertical axis the strip's length
        // runs along the page's y and its rows spread over the box's width; otherwise the length
        // runs along x. On a falling axis end - start is negative, which mirrors the strip so that
        // the first colour stays at the axis start.
        const pdfl::ASFixedMatrix imageMatrix =
            vertical ? pdfl::ASFixedMatrix{0, ClampFixed(end - start), ClampFixed(double(box.right) - box.left), 0,
                                           box.left, ClampFixed(start)}
                     : pdfl::ASFixedMatrix{ClampFixed(end - start), 0, 0, ClampFixed(boxTop - boxBottom),
                                           ClampFixed(start), ClampFixed(boxBottom)};
        auto image = std::make_unique<PDFImage>();
        image->SetGraphicState(state, fillFactor, strokeFactor);
        image->SetMatrix(imageMatrix);
        image->interpolate = 1;
        image->SetImageData(record);
        image->SetOpaqueContext(opaqueContext);
        // The image covers a plain rectangle, so the clip is what cuts it to the real outline. It
        // is null when the shading is unclipped. Flat shapes need no clip, as they already have
        // that outline.
        image->SetClipContainer(clip);
        image->zOrder = m_sequence++;
        statistics.Increment(kStatShadingStrip);
        (void)m_pageDomain->AddObject(std::move(image));
        return;
    }
    case 3: {
        statistics.Increment(kStatShadingRadial);
        const auto coords = pdfl::CosDictNumberArray(dict, "Coords", 6);
        if (!coords || coords->size() != 6) {
            statistics.Increment(kStatShadingBadCoords);
            return;
        }
        // Coords holds centre x, centre y and radius for two circles. Without a clip, the filled
        // area is the box around the squares enclosing both, instead of the whole page.
        if (unclipped) {
            const std::vector<double>& c = *coords;
            const std::pair<double, double> corners[8] = {
                {c[0] - c[2], c[1] - c[2]}, {c[0] + c[2], c[1] - c[2]}, {c[0] + c[2], c[1] + c[2]},
                {c[0] - c[2], c[1] + c[2]}, {c[3] - c[5], c[4] - c[5]}, {c[3] + c[5], c[4] - c[5]},
                {c[3] + c[5], c[4] + c[5]}, {c[3] - c[5], c[4] + c[5]}};
            area = MappedBoxShape(matrix, corners);
        }
        addFlat(std::move(area), averageColor());
        return;
    }
    case 1: {
        // Function-based: the average of a grid over its domain, on its domain's box.
        statistics.Increment(kStatShadingFunction);
        const auto domain = pdfl::CosDictNumberArray(dict, "Domain", 4);
        // Without a valid Domain of four numbers the function is sampled over the unit square.
        const std::vector<double> range =
            domain && domain->size() == 4 ? *domain : std::vector<double>{0.0, 1.0, 0.0, 1.0};
        ColorSum sum;
        for (int j = 0; j < kFunctionGrid; ++j) {
            for (int i = 0; i < kFunctionGrid; ++i) {
                // Samples lie at the cell centres, not on the edges: for a domain of 0 to 1 the
                // first is 0.5 / 16 = 0.03125 and the last 0.96875.
                const float in[2] = {
                    static_cast<float>(range[0] + (range[1] - range[0]) * (i + 0.5) / kFunctionGrid),
                    static_cast<float>(range[2] + (range[3] - range[2]) * (j + 0.5) / kFunctionGrid)};
                sum.Add(colors.At(in));
            }
        }
        if (unclipped) {
            // The shading's optional Matrix places its domain in shading space, so it has to be
            // combined with the matrix to the page before the domain's corners are mapped. Its
            // plain numbers are scaled by 65536 to fixed first.
            pdfl::ASFixedMatrix own = pdfl::kASFixedIdentity;
            if (const auto m = pdfl::CosDictNumberArray(dict, "Matrix", 6); m && m->size() == 6)
                own = {ClampFixed((*m)[0] * 65536), ClampFixed((*m)[1] * 65536), ClampFixed((*m)[2] * 65536),
                       ClampFixed((*m)[3] * 65536), ClampFixed((*m)[4] * 65536), ClampFixed((*m)[5] * 65536)};
            const pdfl::ASFixedMatrix full = pdfl::ASFixedMatrixConcat(matrix, own);
            const std::pair<double, double> corners[4] = {
                {range[0], range[2]}, {range[1], range[2]}, {range[1], range[3]}, {range[0], range[3]}};
            area = MappedBoxShape(full, corners);
        }
        addFlat(std::move(area), sum.Average());
        return;
    }
    case 4:
    case 5:
    case 6:
    case 7: {
        // Meshes: the average of the vertex colours, on the vertices' box.
        statistics.Increment(kStatShadingMesh);
        MeshSummary summary;
        bool read = false;
        // A library error while reading leaves read false, so the mesh is logged, counted and
        // skipped without ending the conversion of the page.
        try {
            read = ReadMesh(object, type, colors, summary);
        } catch (const pdfl::PdflError& error) {
            Log("[shadings] mesh shading unreadable: %s", error.what());
        }
        // Without a colour and a box there is nothing to fill, even if a clip would supply an
        // area.
        if (!read || !summary.HasBounds()) {
            statistics.Increment(kStatShadingBadCoords);
            return;
        }
        if (unclipped) {
            const std::pair<double, double> corners[4] = {{summary.left, summary.bottom},
                                                          {summary.right, summary.bottom},
                                                          {summary.right, summary.top},
                                                          {summary.left, summary.top}};
            area = MappedBoxShape(matrix, corners);
        }
        addFlat(std::move(area), summary.colors.Average());
        return;
    }
    // Reached by integers outside 1 to 7; it shares its counter with types that are not integers.
    default: statistics.Increment(kStatShadingBadType); return;
    }
}

// Turns the path into a clip and lets ReadShading fill it. False means the path was not handled
// and nothing has been added or counted here. True means it was handed over, even if ReadShading
// then added nothing. Only the fill is covered; a path that is also stroked gets no stroke from
// here.
bool PDFDocument::ReadShadingPatternFill(const pdfl::PDEPath& path, const pdfl::ASFixedMatrix& currentMatrix,
                                         const pdfl::ASFixedMatrix& elementMatrix, const PDFGraphicState* state,
                                         pdfl::ASFixed fillFactor, pdfl::ASFixed strokeFactor, PDFClipContainer* clip,
                                         bool opaqueContext)
{
    if (!path || !path->gstate || (pdfl::PDEPathGetPaintOp(path) & (pdfl::kPDEFill | pdfl::kPDEEoFill)) == 0)
        return false;
    const pdfl::PDEColorSpec& fill = path->gstate->fillColorSpec;
    if (!fill.space || pdfl::ASAtomGetString(pdfl::PDEColorSpaceGetName(fill.space)) != "Pattern" ||
        !fill.value.pattern)
        return false;
    // Declared outside the try block because it is used after it; the library calls that can throw
    // stay inside.
    pdfl::PDEShading shading;
    pdfl::ASFixedMatrix patternMatrix = pdfl::kASFixedIdentity;
    try {
        const pdfl::CosObj pattern = pdfl::PDEPatternGetCosObj(fill.value.pattern);
        const pdfl::CosObj dict = DictOf(pattern);
        if (pdfl::CosObjGetType(dict) != pdfl::CosDict)
            return false;
        const pdfl::CosObj patternType = pdfl::CosDictGetKeyString(dict, "PatternType");
        // PatternType 2 is a shading pattern; tiling patterns are type 1 and are turned down here.
        if (pdfl::CosObjGetType(patternType) != pdfl::CosInteger || pdfl::CosIntegerValue(patternType) != 2)
            return false;
        // Matrix is optional, and the identity stays in place unless there are exactly six
        // numbers.
        if (const auto m = pdfl::CosDictNumberArray(dict, "Matrix", 6); m && m->size() == 6)
            patternMatrix = {ClampFixed((*m)[0] * 65536), ClampFixed((*m)[1] * 65536), ClampFixed((*m)[2] * 65536),
                             ClampFixed((*m)[3] * 65536), ClampFixed((*m)[4] * 65536), ClampFixed((*m)[5] * 65536)};
        const pdfl::CosObj shadingObject = pdfl::CosDictGetKeyString(dict, "Shading");
        const pdfl::CosType shadingType = pdfl::CosObjGetType(shadingObject);
        if (shadingType != pdfl::CosDict && shadingType != pdfl::CosStream)
            return false;
        shading = pdfl::PDEShadingCreateFromCosObj(shadingObject, patternMatrix);
    } catch (const pdfl::PdflError&) {
        return false;
    }
    // Built before anything is counted, so a path that yields no clip can still be reported as not
    // handled.
    PDFClipContainer* pathClip = BuildPathClip(path, elementMatrix, clip);
    if (pathClip == nullptr)
        return false;
    // The pattern's matrix is combined with currentMatrix, while the path's outline uses
    // elementMatrix: a pattern is anchored to the content it belongs to and does not move with the
    // single path it fills.
    const pdfl::ASFixedMatrix shadingMatrix = pdfl::ASFixedMatrixConcat(currentMatrix, patternMatrix);
    GetStatistics().Increment(kStatShadingPattern);
    ReadShading(shading, shadingMatrix, state, fillFactor, strokeFactor, pathClip, opaqueContext);
    return true;
}
