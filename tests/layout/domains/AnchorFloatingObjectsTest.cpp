// Anchoring of images beside the main column, and the padding of framed boxes.

#include "layout/domains/AnchorFloatingObjects.h"

#include "layout/domains/FlowingLines.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFImage.h"
#include "tests/layout/LayoutTestPages.h"

#include <gtest/gtest.h>

using namespace layouttest;

namespace {

// A main column of lines 280 twips apart from baseline 2000, with flowing lines built.
PDFObjectDomain* AddMainColumn(TestPage& page, int lines)
{
    auto column = std::make_unique<PDFObjectDomain>();
    column->SetDocument(&page.document);
    for (int i = 0; i < lines; ++i) {
        EXPECT_TRUE(column->AddObject(MakeRun({u"line " + std::u16string(1, u'1' + i), 1440, 2000 + 280 * i, 4000})));
    }
    column->SetRoot(&page.root);
    column->SetPageBox({0, 0, kPageWidth, kPageHeight}, kPageWidth, kPageHeight, 1.0);
    column->SetMainColumn(true);
    column->CreateFlowingLines({1440, 1440, 6000, 14400});
    column->SortReadingOrder();
    PDFObjectDomain* raw = column.get();
    EXPECT_TRUE(page.root.AddObject(std::move(column)));
    return raw;
}

PDFImage* AddImage(TestPage& page, const TwipsRect& r, std::int32_t z)
{
    auto image = std::make_unique<PDFImage>();
    image->quad = {TwipsPoint{r.left, r.bottom}, TwipsPoint{r.right, r.bottom}, TwipsPoint{r.right, r.top},
                   TwipsPoint{r.left, r.top}};
    image->matrix = {pdfl::kASFixedOne, 0, 0, pdfl::kASFixedOne, 0, 0};
    image->zOrder = z;
    image->UpdateBounds();
    return page.Add(std::move(image));
}

const PDFTextRun* HeadOf(const PDFObjectDomain& column, const std::u16string& text)
{
    for (int i = 0; i < column.GetCount(); ++i) {
        const auto* r = static_cast<const PDFTextRun*>(column.GetObject(i));
        if (IsLive(r) && r->prev == nullptr && r->text == text) {
            return r;
        }
    }
    return nullptr;
}

}  // namespace

TEST(AnchorFloatingObjects, ImageHangsOnTheLineAboveIt)
{
    TestPage page;
    PDFObjectDomain* column = AddMainColumn(page, 4);
    const PDFTextRun* third = HeadOf(*column, u"line 3");
    ASSERT_NE(third, nullptr);
    ASSERT_NE(third->lineDesc, nullptr);
    const std::int32_t top = third->lineDesc->top + 50;
    PDFImage* beside = AddImage(page, {7000, top, 9000, top + 1000}, 10);
    PDFImage* above = AddImage(page, {7000, 200, 9000, 800}, 11);
    page.root.AnchorFloatingObjects(false, false);

    EXPECT_EQ(beside->anchored, 1);
    EXPECT_EQ(above->anchored, 0);
    const auto* anchor = static_cast<const PDFTextRun*>(third->next);
    ASSERT_NE(anchor, nullptr);
    EXPECT_TRUE(anchor->text.empty());
    ASSERT_EQ(anchor->anchoredObjects.size(), 1u);
    EXPECT_EQ(anchor->anchoredObjects[0], beside);
}

TEST(AnchorFloatingObjects, OverlappingImagesShareOneAnchorInPaintingOrder)
{
    TestPage page;
    PDFObjectDomain* column = AddMainColumn(page, 4);
    const PDFTextRun* first = HeadOf(*column, u"line 1");
    const PDFTextRun* third = HeadOf(*column, u"line 3");
    ASSERT_TRUE(first && third && first->lineDesc && third->lineDesc);
    PDFImage* upper = AddImage(page, {7000, first->lineDesc->top + 10, 9000, third->lineDesc->top + 200}, 20);
    PDFImage* lower = AddImage(page, {7500, third->lineDesc->top + 10, 9500, third->lineDesc->top + 900}, 5);
    page.root.AnchorFloatingObjects(false, false);
    EXPECT_EQ(upper->anchored, 1);
    EXPECT_EQ(lower->anchored, 1);
    const auto* anchor = static_cast<const PDFTextRun*>(first->next);
    ASSERT_NE(anchor, nullptr);
    EXPECT_EQ(anchor->anchoredObjects, (std::vector<PDFObject*>{lower, upper}));
}

TEST(ComputeFramePadding, TextFarInsideAFrameGetsCappedPadding)
{
    for (const std::int32_t inset : {300, 0}) {
        SCOPED_TRACE(inset);
        TestPage page;
        auto box = std::make_unique<PDFObjectDomain>();
        box->SetDocument(&page.document);
        EXPECT_TRUE(box->AddObject(MakeRun({u"boxed", 2000 + inset, 3000, 1000})));
        box->SetPageBox({2000, 2500, 8000, 4000}, kPageWidth, kPageHeight, 1.0);
        box->SetFrame(false, kColorNone, 0, false, kColorNone, false, kColorNone, 0, 0);
        PDFObjectDomain* raw = box.get();
        page.Add(std::move(box));
        page.root.ComputeFramePadding();
        EXPECT_EQ(raw->paddingLeft, inset == 0 ? 0 : 144);
        EXPECT_LE(raw->paddingTop, 72);
        EXPECT_LE(raw->paddingBottom, 72);
        EXPECT_EQ(raw->paddingRight, 144);
    }
}

TEST(DetectDomainFill, BoxUnderTheCellBecomesItsFill)
{
    struct Case {
        const char* name;
        std::vector<TwipsRect> boxes;
        bool filled;
    };
    const TwipsRect cell{1000, 1000, 3000, 1500};
    const Case cases[] = {
        {"exactly under the cell", {{1000, 1000, 3000, 1500}}, true},
        {"4 twips narrower on the left", {{1004, 1000, 3000, 1500}}, false},
        {"two stacked boxes of one colour", {{1000, 1000, 3000, 1250}, {1000, 1251, 3000, 1500}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        auto cellDomain = std::make_unique<PDFObjectDomain>();
        cellDomain->SetDocument(&page.document);
        std::int32_t z = 0;
        for (const TwipsRect& b : c.boxes) {
            EXPECT_TRUE(cellDomain->AddObject(MakeShape(kPaintFill, {RectSegment(b)}, 0xC0C0C0, 0, z++)));
        }
        PDFObjectDomain* raw = cellDomain.get();
        page.Add(std::move(cellDomain));
        raw->SetRoot(&page.root);
        raw->DetectDomainFill(cell);
        EXPECT_EQ(raw->GetFillColor(), c.filled ? 0xC0C0C0 : kColorNone);
        raw->DetectDomainFill(cell);  // a second call changes nothing
        EXPECT_EQ(raw->GetFillColor(), c.filled ? 0xC0C0C0 : kColorNone);
    }
}
