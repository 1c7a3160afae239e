#pragma once

// Builders of small hand-made pages for the layout tests: text runs, rulings and boxes
// placed in twips, and a page root over a Letter page.

#include "layout/domains/PDFObjectDomain.h"

#include "pdfmodel/objects/PDFDocumentContext.h"
#include "pdfmodel/objects/PDFShape.h"
#include "pdfmodel/objects/PDFTextRun.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace layouttest {

inline constexpr std::int32_t kPageWidth = 12240;
inline constexpr std::int32_t kPageHeight = 15840;

struct RunSpec {
    std::u16string text;
    std::int32_t x = 0;      // origin along the line
    std::int32_t y = 0;      // baseline
    std::int32_t width = 0;  // advance of the glyph box
    std::int32_t size = 240;
    std::int32_t spaceWidth = 60;
    std::int32_t direction = kTextHorizontal;
    std::int32_t z = 0;
    std::int32_t color = 0;
};

// A run whose glyph box reaches three quarters of its size above the baseline and a
// quarter below, turned for its direction.
inline std::unique_ptr<PDFTextRun> MakeRun(const RunSpec& s)
{
    auto run = std::make_unique<PDFTextRun>();
    run->text = s.text;
    run->originX = s.x;
    run->originY = s.y;
    run->size = s.size;
    run->spaceWidth = s.spaceWidth;
    run->direction = s.direction;
    run->zOrder = s.z;
    run->textColor = s.color;
    run->fillColor = s.color;
    run->filled = 1;
    const std::int32_t up = s.size * 3 / 4;
    const std::int32_t down = s.size / 4;
    switch (s.direction) {
    case kTextTopToBottom:
        run->quad = {TwipsPoint{s.x + up, s.y}, TwipsPoint{s.x + up, s.y + s.width}, TwipsPoint{s.x - down, s.y + s.width},
                     TwipsPoint{s.x - down, s.y}};
        break;
    case kTextBottomToTop:
        run->quad = {TwipsPoint{s.x - up, s.y}, TwipsPoint{s.x - up, s.y - s.width}, TwipsPoint{s.x + down, s.y - s.width},
                     TwipsPoint{s.x + down, s.y}};
        break;
    default:
        run->quad = {TwipsPoint{s.x, s.y - up}, TwipsPoint{s.x + s.width, s.y - up}, TwipsPoint{s.x + s.width, s.y + down},
                     TwipsPoint{s.x, s.y + down}};
        break;
    }
    run->UpdateBounds();
    return run;
}

inline PATH_SEGMENT Segment(PathSegmentType type, std::initializer_list<TwipsPoint> points)
{
    PATH_SEGMENT seg;
    seg.type = type;
    seg.pointCount = static_cast<std::int32_t>(points.size());
    int i = 0;
    for (const TwipsPoint& p : points) {
        seg.devicePoints[i++] = p;
    }
    return seg;
}

// A shape from device segments, kept as given (no simplification).
inline std::unique_ptr<PDFShape> MakeShape(std::int32_t paintOp, const std::vector<PATH_SEGMENT>& segments,
                                           std::int32_t color, std::int32_t strokeTwips = 0, std::int32_t z = 0)
{
    auto shape = std::make_unique<PDFShape>();
    shape->synthetic = 1;
    shape->paintOp = paintOp;
    shape->strokeColor = color;
    shape->fillColor = color;
    shape->strokeWidth = strokeTwips * 635;
    shape->zOrder = z;
    TwipsRect box = TwipsRect::Empty();
    for (const PATH_SEGMENT& s : segments) {
        (void)shape->AddSegment(s, true);
        for (int i = 0; i < s.pointCount; ++i) {
            box.Include(s.devicePoints[i]);
        }
    }
    shape->quad = QuadFromRect(box);
    shape->UpdateBounds();
    return shape;
}

inline std::unique_ptr<PDFShape> MakeLine(TwipsPoint from, TwipsPoint to, std::int32_t strokeTwips,
                                          std::int32_t color = 0, std::int32_t z = 0)
{
    return MakeShape(kPaintStroke, {Segment(kSegMoveTo, {from}), Segment(kSegLineTo, {to})}, color, strokeTwips, z);
}

inline PATH_SEGMENT RectSegment(const TwipsRect& r)
{
    return Segment(kSegRect, {TwipsPoint{r.left, r.top}, TwipsPoint{r.right, r.top}, TwipsPoint{r.right, r.bottom},
                              TwipsPoint{r.left, r.bottom}});
}

// A page root over a Letter page for a Word document.
struct TestPage {
    PDFDocumentContext document;
    PDFObjectDomain root;

    TestPage()
    {
        document.documentKind = kDocumentDoc;
        root.SetDocument(&document);
        root.SetPageBox(TwipsRect{0, 0, kPageWidth, kPageHeight}, kPageWidth, kPageHeight, 1.0);
        root.SetPageRoot(true, true);
    }

    PDFTextRun* Add(const RunSpec& spec)
    {
        auto run = MakeRun(spec);
        PDFTextRun* raw = run.get();
        EXPECT_TRUE(root.AddObject(std::move(run)));
        return raw;
    }

    template <typename T>
    T* Add(std::unique_ptr<T> object)
    {
        T* raw = object.get();
        EXPECT_TRUE(root.AddObject(std::move(object)));
        return raw;
    }

    // Hands `column` to the page as its main column, its flowing lines made over `area`
    // and its empty runs dropped, as the page pipeline leaves it before line layout.
    PDFObjectDomain* AddMainColumn(std::unique_ptr<PDFObjectDomain> column, const TwipsRect& area)
    {
        column->SetRoot(&root);
        column->SetPageBox({0, 0, kPageWidth, kPageHeight}, kPageWidth, kPageHeight, 1.0);
        column->SetMainColumn(true);
        column->CreateFlowingLines(area);
        column->DropEmptyRuns();
        return Add(std::move(column));
    }
};

// The texts of a chain from its head, runs joined by "|".
inline std::u16string ChainText(const PDFTextRun* head)
{
    std::u16string out;
    for (const PDFTextRun* r = head; r != nullptr; r = r->NextRun()) {
        if (!out.empty()) {
            out += u'|';
        }
        out += r->text;
    }
    return out;
}

// Chains of the domain's own list, each as ChainText, in list order.
inline std::vector<std::u16string> Lines(const PDFObjectDomain& domain)
{
    std::vector<std::u16string> lines;
    for (int i = 0; i < domain.GetCount(); ++i) {
        const PDFObject* o = domain.GetObject(i);
        if (IsLive(o) && o->GetType() == kPDFTextRun && o->prev == nullptr) {
            lines.push_back(ChainText(static_cast<const PDFTextRun*>(o)));
        }
    }
    return lines;
}

}  // namespace layouttest
