// Anchoring of images beside and between the paragraphs of the main column, and the padding
// of framed boxes.

#include "layout/domains/AnchorFloatingObjects.h"

#include "layout/domains/FlowingLines.h"
#include "layout/domains/PDFObjectDomain.h"
#include "layout/tables/PDFTable.h"
#include "pdfmodel/fonts/PDFFont.h"
#include "pdfmodel/objects/PDFImage.h"
#include "tests/layout/LayoutTestPages.h"
#include "tests/layout/MeasuredText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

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

// A sub-domain of the page holding lines of text 280 twips apart, the first on baseline top.
PDFObjectDomain* AddTextBlock(TestPage& page, PDFFont& font, std::int32_t left, std::int32_t top, int lines,
                              std::int32_t width)
{
    auto block = std::make_unique<PDFObjectDomain>();
    block->SetDocument(&page.document);
    for (int i = 0; i < lines; ++i) {
        auto run = MakeRun({u"column text", left, top + 280 * i, width});
        run->font = &font;
        EXPECT_TRUE(block->AddObject(std::move(run)));
    }
    block->SetRoot(&page.root);
    block->SetPageBox({0, 0, kPageWidth, kPageHeight}, kPageWidth, kPageHeight, 1.0);
    block->UpdateBounds(false);
    return page.Add(std::move(block));
}

// The sub-domains hung on the column's runs, in the column's order.
std::vector<PDFObject*> AnchoredDomains(const PDFObjectDomain& column)
{
    std::vector<PDFObject*> order;
    for (int i = 0; i < column.GetCount(); ++i) {
        const auto* r = static_cast<const PDFTextRun*>(column.GetObject(i));
        if (IsLive(r) && r->GetType() == kPDFTextRun) {
            for (PDFObject* o : r->anchoredObjects) {
                if (o->GetType() == kPDFObjectDomain) {
                    order.push_back(o);
                }
            }
        }
    }
    return order;
}

// Every object hung on the column's runs, in the column's order.
std::vector<PDFObject*> HungObjects(const PDFObjectDomain& column)
{
    std::vector<PDFObject*> order;
    for (int i = 0; i < column.GetCount(); ++i) {
        const auto* r = static_cast<const PDFTextRun*>(column.GetObject(i));
        if (IsLive(r) && r->GetType() == kPDFTextRun) {
            order.insert(order.end(), r->anchoredObjects.begin(), r->anchoredObjects.end());
        }
    }
    return order;
}

PDFTable* AddTable(TestPage& page, const TwipsRect& r, std::int32_t z)
{
    auto table = std::make_unique<PDFTable>();
    table->bounds = r;
    table->zOrder = z;
    return page.Add(std::move(table));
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

TEST(AnchorFloatingObjects, ImageBetweenParagraphsStaysBetweenThem)
{
    const MeasuredFont font;
    ASSERT_GT(font.Width(u"paragraph", 240), 0) << "the pinned font set is missing";
    const TwipsRect area{1440, 1440, 10800, 14400};
    constexpr std::int32_t kRight = 10000;
    // Two paragraphs of two lines, 2,000 twips apart, with an image in the gap.
    const std::u16string first[] = {
        u"The first paragraph here runs over two long lines of text, and its first line is justified",
        u"reaching the right edge of the column."};
    const std::u16string second[] = {
        u"The second paragraph starts just below the picture and also has its whole first line set",
        u"flush with both edges."};
    for (const std::int32_t kind : {kDocumentDoc, kDocumentEpub}) {
        SCOPED_TRACE(kind);
        TestPage page;
        page.document.documentKind = kind;
        auto column = std::make_unique<PDFObjectDomain>();
        column->SetDocument(&page.document);
        PDFTextRun* p1 = AddMeasuredLine(*column, font, first[0], area.left, 2000, kRight);
        AddMeasuredLine(*column, font, first[1], area.left, 2280);
        PDFTextRun* p2 = AddMeasuredLine(*column, font, second[0], area.left, 4560, kRight);
        AddMeasuredLine(*column, font, second[1], area.left, 4840);
        column->SetRoot(&page.root);
        column->SetPageBox({0, 0, kPageWidth, kPageHeight}, kPageWidth, kPageHeight, 1.0);
        column->SetMainColumn(true);
        PDFObjectDomain* raw = column.get();
        page.Add(std::move(column));
        PDFImage* image = AddImage(page, {4000, 2700, 7000, 4100}, 10);

        // The page pipeline from the flowing lines on.
        page.root.BuildFlowingLines(false, false, &area);
        page.root.ComputeLineLayout(&area);
        page.root.BuildParagraphs(area, false);
        page.root.AnchorFloatingObjects(false, kind == kDocumentEpub);

        ASSERT_EQ(image->anchored, 1);
        // The paragraphs are one chain each, and the image hangs on the first one or on an
        // anchor line of the gap, never on or after the second paragraph.
        std::vector<const PDFTextRun*> heads;
        int anchorIndex = -1;
        for (int i = 0; i < raw->GetCount(); ++i) {
            const PDFObject* o = raw->GetObject(i);
            if (!IsLive(o) || o->GetType() != kPDFTextRun || o->prev != nullptr) {
                continue;
            }
            const auto* head = static_cast<const PDFTextRun*>(o);
            for (const PDFTextRun* r = head; r != nullptr; r = r->NextRun()) {
                const auto& held = r->anchoredObjects;
                if (std::find(held.begin(), held.end(), image) != held.end()) {
                    anchorIndex = static_cast<int>(heads.size());
                }
            }
            heads.push_back(head);
        }
        const auto index = [&](const PDFTextRun* h) {
            return static_cast<int>(std::find(heads.begin(), heads.end(), h) - heads.begin());
        };
        const int i1 = index(p1);
        const int i2 = index(p2);
        ASSERT_LT(i1, i2);
        EXPECT_GE(anchorIndex, i1);
        EXPECT_LT(anchorIndex, i2);
        if (kind == kDocumentEpub) {
            EXPECT_EQ(anchorIndex, i1) << "book mode passes over the empty anchor lines";
        }
        EXPECT_NE(ChainText(p1).find(u"justified| |reaching|"), std::u16string::npos) << "first paragraph joined";
        EXPECT_NE(ChainText(p2).find(u"set| |flush|"), std::u16string::npos) << "second paragraph joined";
        EXPECT_EQ(p1->lineDesc->alignment, 3);
        EXPECT_EQ(p2->lineDesc->alignment, 3);
    }
}

TEST(AnchorFloatingObjects, BookReadsTheColumnsBesideTheFlowAfterItLeftToRight)
{
    // A page in three columns: the first is the flow; the third starts higher than the
    // second, and a rule across the page reaches into the third's top. A book reads the
    // second column (its body, then its footnote) and then the third after the flow; a
    // Word document hangs each on the line its top faces.
    for (const bool book : {true, false}) {
        SCOPED_TRACE(book);
        TestPage page;
        PDFFont font(&page.document);
        PDFObjectDomain* column = AddMainColumn(page, 12);
        const auto addColumn = [&](std::int32_t left, std::int32_t top, int lines) {
            return AddTextBlock(page, font, left, top, lines, 2500);
        };
        PDFObjectDomain* third = addColumn(9000, 2100, 10);
        PDFObjectDomain* secondNote = addColumn(6000, 4600, 2);
        PDFObjectDomain* second = addColumn(6000, 2400, 7);
        page.Add(MakeShape(kPaintFill, {RectSegment({1000, 1700, 11600, 2000})}, 0xC0C0C0, 0, 1));
        page.root.AnchorFloatingObjects(false, book);

        const std::vector<PDFObject*> expected =
            book ? std::vector<PDFObject*>{second, secondNote, third} : std::vector<PDFObject*>{third, second, secondNote};
        EXPECT_EQ(AnchoredDomains(*column), expected);
    }
}

TEST(AnchorFloatingObjects, BookReadsAFootAcrossThePageAfterTheColumnsBesideTheFlow)
{
    // A page in two columns, the first the flow, with a running foot across the page below
    // both. The foot faces the flow's last line, as the column beside it is read after the
    // flow; a book reads the foot after that column, where the page has it.
    TestPage page;
    PDFFont font(&page.document);
    PDFObjectDomain* column = AddMainColumn(page, 12);
    PDFObjectDomain* foot = AddTextBlock(page, font, 1440, 6000, 1, 8000);
    PDFObjectDomain* second = AddTextBlock(page, font, 6000, 2000, 12, 2500);
    page.root.AnchorFloatingObjects(false, true);

    EXPECT_EQ(AnchoredDomains(*column), (std::vector<PDFObject*>{second, foot}));
}

TEST(AnchorFloatingObjects, BookHangsATableOnTheLineAboveItAndAWordProcessorLeavesItOnThePage)
{
    for (const bool book : {true, false}) {
        SCOPED_TRACE(book ? "book" : "word processor");
        TestPage page;
        PDFObjectDomain* column = AddMainColumn(page, 6);
        auto* third = const_cast<PDFTextRun*>(HeadOf(*column, u"line 3"));
        ASSERT_NE(third, nullptr);
        ASSERT_NE(third->lineDesc, nullptr);
        const std::int32_t top = third->lineDesc->top + 50;
        PDFTable* table = AddTable(page, {1440, top, 5440, top + 600}, 10);
        page.root.AnchorFloatingObjects(false, book);

        EXPECT_EQ(table->anchored, book ? 1 : 0);
        const std::vector<PDFObject*> expected = book ? std::vector<PDFObject*>{table} : std::vector<PDFObject*>{};
        EXPECT_TRUE(third->GetChainTail()->anchoredObjects == expected);
    }
}

TEST(AnchorFloatingObjects, BookReadsATableAcrossThePageAfterTheColumnsAboveIt)
{
    // A page in two columns, the first the flow, with a table across the page below both,
    // drawn before the columns' text. The page reads the table after the second column.
    TestPage page;
    PDFFont font(&page.document);
    PDFObjectDomain* column = AddMainColumn(page, 12);
    PDFObjectDomain* second = AddTextBlock(page, font, 6000, 2000, 12, 2500);
    PDFTable* table = AddTable(page, {1440, 6000, 9000, 7000}, second->zOrder - 5);
    page.root.AnchorFloatingObjects(false, true);

    EXPECT_EQ(HungObjects(*column), (std::vector<PDFObject*>{second, table}));
}

TEST(AnchorFloatingObjects, BookReadsTheBoxesOfADiagramDownTheirColumns)
{
    // Under the flow, a diagram of two rows of two classes, drawn row by row: each class a
    // block of text in a box drawn round it. A book reads the classes down the columns they
    // stand in, left to right; blocks in no drawn box keep the order they were drawn in.
    for (const bool drawn : {true, false}) {
        SCOPED_TRACE(drawn ? "boxes drawn" : "no boxes");
        TestPage page;
        PDFFont font(&page.document);
        PDFObjectDomain* column = AddMainColumn(page, 3);
        std::vector<PDFObjectDomain*> classes;  // in drawing order: row by row
        std::int32_t z = 10;
        for (const std::int32_t top : {4000, 7000}) {
            for (const std::int32_t left : {1440, 6000}) {
                PDFObjectDomain* block = AddTextBlock(page, font, left, top, 3, 2500);
                block->zOrder = z + 1;
                if (drawn) {
                    page.Add(MakeShape(kPaintFillStroke, {RectSegment({left - 100, top - 400, left + 2600, top + 800})},
                                       0xCCFFFF, 10, z));
                }
                z += 2;
                classes.push_back(block);
            }
        }
        page.root.AnchorFloatingObjects(false, true);

        const std::vector<PDFObject*> expected =
            drawn ? std::vector<PDFObject*>{classes[0], classes[2], classes[1], classes[3]}
                  : std::vector<PDFObject*>{classes[0], classes[1], classes[2], classes[3]};
        EXPECT_EQ(AnchoredDomains(*column), expected);
    }
}

TEST(AnchorFloatingObjects, BookReadsAPackageOfClassesWholeWhereItStands)
{
    // A class on the left beside a package (a drawn box) holding two classes side by side,
    // and a class on the left under the first: the package's columns are read together,
    // after the left column of classes whose first class stands beside it.
    TestPage page;
    PDFFont font(&page.document);
    PDFObjectDomain* column = AddMainColumn(page, 3);
    std::int32_t z = 10;
    const auto addClass = [&](std::int32_t left, std::int32_t top) {
        PDFObjectDomain* block = AddTextBlock(page, font, left, top, 3, 1800);
        page.Add(MakeShape(kPaintFillStroke, {RectSegment({left - 100, top - 400, left + 1900, top + 800})}, 0xCCFFFF,
                           10, z));
        block->zOrder = z + 1;
        z += 2;
        return block;
    };
    page.Add(MakeShape(kPaintFillStroke, {RectSegment({4500, 3300, 9500, 6500})}, 0xCCFFCC, 10, z++));
    PDFObjectDomain* packedRight = addClass(7200, 4500);
    PDFObjectDomain* topLeft = addClass(1440, 4000);
    PDFObjectDomain* packedLeft = addClass(4800, 3800);
    PDFObjectDomain* bottomLeft = addClass(1440, 7000);
    page.root.AnchorFloatingObjects(false, true);

    EXPECT_EQ(AnchoredDomains(*column), (std::vector<PDFObject*>{topLeft, bottomLeft, packedLeft, packedRight}));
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
