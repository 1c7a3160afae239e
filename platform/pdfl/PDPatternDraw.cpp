/*
 * Renders a tiling pattern cell by wrapping the pattern in a temporary one-page PDF and drawing
 * that page at one unit per pixel. PDPatternDrawCell checks the numbers first, then the pattern's
 * type and resource graph, and only then has CellDocument build the PDF in memory. The bytes go to
 * the page drawing library, whose image is copied row by row into the returned bitmap. The
 * resource check has to come before the drawing, which follows the same references.
 */
#include "platform/pdfl/PDPatternDraw.h"

#include "platform/pdfl/internal/DrawWork.h"
#include "platform/pdfl/internal/OnePageCopy.h"
#include "platform/pdfl/internal/PageDrawingLibrary.h"
#include "platform/pdfl/internal/QpdfBridge.h"

#include <qpdf/QPDFWriter.hh>

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace pdfl {

using detail::AppendNumber;
using detail::Guarded;
using detail::ImportObject;
using detail::WriteToMemory;
using detail::Qpdf;

namespace {

// Objects the resource check visits before it gives up, and how deep it follows them.
constexpr int kMaxResourceNodes = 512;
constexpr int kMaxResourceDepth = 32;

// The resources a drawing can enter from a content stream: patterns, forms (and the
// groups of soft masks, which are forms), and the glyph procedures of Type 3 fonts.
class ResourceCycleCheck {
public:
    // Raises kErrTooDeep when the pattern can reach itself or the check cannot finish.
    void Run(QPDFObjectHandle pattern) { Visit(pattern, 0); }

private:
    void Visit(QPDFObjectHandle h, int depth)
    {
        if (!h.isStream() && !h.isDictionary()) return;
        // The pattern itself is at depth 0, so depth 32 still passes and 33 raises.
        if (depth > kMaxResourceDepth) ASRaise(kErrTooDeep, "pattern resources nested too deep");
        // Counted before the m_done test, so an object reached by two routes counts twice. The
        // 513th visit raises.
        if (++m_nodes > kMaxResourceNodes) ASRaise(kErrTooDeep, "pattern resources too many to check");
        const QPDFObjGen id = h.getObjGen();
        const bool indirect = h.isIndirect();
        // Direct objects have no object number to remember them by; the depth and node limits
        // alone bound them.
        if (indirect) {
            if (m_onPath.count(id) != 0) ASRaise(kErrTooDeep, "pattern draws itself");
            if (m_done.count(id) != 0) return;
            m_onPath.insert(id);
        }
        QPDFObjectHandle dict = h.isStream() ? h.getDict() : h;
        VisitResources(dict.getKey("/Resources"), depth + 1);
        if (indirect) {
            m_onPath.erase(id);
            m_done.insert(id);
        }
    }

    void VisitResources(QPDFObjectHandle resources, int depth)
    {
        if (!resources.isDictionary()) return;
        for (const char* category : {"/Pattern", "/XObject", "/Font"}) {
            QPDFObjectHandle entries = resources.getKey(category);
            if (!entries.isDictionary()) continue;
            for (auto& [name, value] : entries.ditems()) {
                (void)name;
                Visit(value, depth);
            }
        }
        QPDFObjectHandle states = resources.getKey("/ExtGState");
        if (!states.isDictionary()) return;
        for (auto& [name, state] : states.ditems()) {
            (void)name;
            if (!state.isDictionary()) continue;
            // /SMask can also be the name /None, which has no group to follow.
            QPDFObjectHandle mask = state.getKey("/SMask");
            if (mask.isDictionary()) Visit(mask.getKey("/G"), depth);
        }
    }

    int m_nodes = 0;
    std::set<QPDFObjGen> m_onPath;
    std::set<QPDFObjGen> m_done;
};

QPDFObjectHandle NumberArray(std::initializer_list<double> values)
{
    QPDFObjectHandle a = QPDFObjectHandle::newArray();
    // Six decimals at most, with trailing zeros trimmed: 0.5 is written as 0.5, not 0.500000.
    for (double v : values) a.appendItem(QPDFObjectHandle::newReal(v, 6, true));
    return a;
}

// A one-page PDF whose page, one unit per pixel, is filled with the pattern.
std::string CellDocument(QPDFObjectHandle pattern, bool uncoloured, QPDFObjectHandle colorSpace,
                         std::span<const ASFixed> components, const std::array<double, 6>& m, int32_t width,
                         int32_t height)
{
    QPDF out;
    out.emptyPDF();
    // The copy belongs to the new document, so replacing its /Matrix leaves the caller's pattern
    // as it was. The flip turns pixel row y into height - y: with height 100, a pattern origin at
    // pixel y 30 lands at page y 70.
    QPDFObjectHandle copy = out.copyForeignObject(pattern);
    // Pixels grow downward, the page's user space upward.
    copy.getDict().replaceKey("/Matrix", NumberArray({m[0], -m[1], m[2], -m[3], m[4], double(height) - m[5]}));

    QPDFObjectHandle patterns = QPDFObjectHandle::newDictionary();
    patterns.replaceKey("/P0", copy);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Pattern", patterns);
    std::string content;
    if (uncoloured) {
        QPDFObjectHandle spaces = QPDFObjectHandle::newDictionary();
        spaces.replaceKey("/C0", ImportObject(out, colorSpace));
        resources.replaceKey("/ColorSpace", spaces);
        // An uncoloured pattern takes its colour from the operands before the pattern name, so the
        // components come between cs and scn. A red 64 x 32 cell in an RGB-based space amounts to:
        // /C0 cs 1 0 0 /P0 scn 0 0 64 32 re f.
        content = "/C0 cs ";
        for (ASFixed c : components) AppendNumber(content, ASFixedToFloat(c));
    } else {
        content = "/Pattern cs ";
    }
    content += "/P0 scn 0 0 ";
    AppendNumber(content, width);
    AppendNumber(content, height);
    content += "re f\n";

    QPDFObjectHandle pageDict = QPDFObjectHandle::newDictionary();
    pageDict.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    pageDict.replaceKey("/MediaBox", NumberArray({0, 0, double(width), double(height)}));
    pageDict.replaceKey("/Resources", resources);
    pageDict.replaceKey("/Contents", QPDFObjectHandle::newStream(&out, content));
    out.addPage(out.makeIndirectObject(pageDict), false);

    return WriteToMemory(out);
}

}  // namespace

PDPageBitmap PDPatternDrawCell(const CosObj& pattern, const CosObj& colorSpace, std::span<const ASFixed> components,
                               const std::array<double, 6>& matrix, int32_t width, int32_t height)
{
    if (width < 1 || height < 1 || width > kPDPatternMaxCellSide || height > kPDPatternMaxCellSide)
        ASRaise(kErrBadParameter, "pattern cell size");
    for (double v : matrix)
        if (!std::isfinite(v)) ASRaise(kErrBadParameter, "pattern cell matrix");
    // A zero determinant means the matrix flattens the cell to a line or point: {1, 2, 2, 4, 0, 0}
    // gives 1 * 4 - 2 * 2 = 0. Finite entries can still overflow in the products, hence the second
    // finiteness test.
    const double det = matrix[0] * matrix[3] - matrix[1] * matrix[2];
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) ASRaise(kErrBadParameter, "singular pattern cell matrix");

    QPDFObjectHandle h = Qpdf(pattern);
    const std::string pdf = Guarded(kErrBadPDF, "PDPatternDrawCell", [&] {
        if (!h.isStream()) ASRaise(kErrBadType, "tiling pattern is not a stream");
        QPDFObjectHandle dict = h.getDict();
        QPDFObjectHandle type = dict.getKey("/PatternType");
        if (!type.isInteger() || type.getIntValue() != 1) ASRaise(kErrBadType, "not a tiling pattern");
        ResourceCycleCheck().Run(h);
        detail::RequireDrawablePattern(h);
        QPDFObjectHandle paint = dict.getKey("/PaintType");
        const bool uncoloured = paint.isInteger() && paint.getIntValue() == 2;
        return CellDocument(h, uncoloured, Qpdf(colorSpace), components, matrix, width, height);
    });

    const FolvanePageDrawingApi& drawing = detail::RequirePageDrawing();
    // pdf is declared before doc and so outlives it, which keeps the bytes valid for as long as
    // the document is open.
    detail::DrawDocPtr doc(drawing.openBytes(pdf.data(), static_cast<int>(pdf.size())));
    if (!doc || drawing.pageCount(doc.get()) < 1) ASRaise(kErrBadPDF, "pattern cell cannot be drawn");
    FolvaneDrawImage* drawn = nullptr;
    // At 72 dots per inch one PDF unit is one pixel, which is what the page size and matrix in
    // CellDocument assume.
    drawing.render(doc.get(), 0, 72.0, 0, 0, width, height, FOLVANE_DRAW_SMOOTH_LINES | FOLVANE_DRAW_SMOOTH_TEXT,
                   &drawn);
    const detail::DrawImagePtr image(drawn);
    // Without an image img stays empty and the next test raises before its data is read. An image
    // larger than asked for is accepted, and its top left part is used.
    const FolvaneDrawPixels img = image ? drawing.imagePixels(image.get()) : FolvaneDrawPixels{};
    if (!image || img.width < width || img.height < height) ASRaise(kErrBadPDF, "pattern cell cannot be drawn");

    PDPageBitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.components = 3;
    // Rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes and gets 16. The padding
    // keeps the 0xFF fill.
    bitmap.stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
    bitmap.pixels.assign(bitmap.stride * static_cast<size_t>(height), 0xFF);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = img.data + size_t(y) * img.stride;
        uint8_t* t = bitmap.pixels.data() + size_t(y) * bitmap.stride;
        for (int32_t x = 0; x < width; ++x, s += 3, t += 3) {
            // The drawn pixels are blue, green, red; the bitmap wants red first.
            t[0] = s[2];
            t[1] = s[1];
            t[2] = s[0];
        }
    }
    return bitmap;
}

}  // namespace pdfl
