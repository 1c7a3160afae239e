#include "platform/pdfl/PDPage.h"
#include "platform/pdfl/internal/DocImpl.h"

#include "platform/pdfl/PdflError.h"
#include "tests/platform/pdfl/PdflTestSupport.h"
#include "tests/support/ScopedTempFolder.h"

#include <filesystem>
#include <fstream>
#include <vector>

namespace pdfl::testing {
namespace {

class PDPageTest : public PdflTest {};

constexpr ASFixed F(double v) { return static_cast<ASFixed>(v * 65536); }

// A page inheriting its media box and rotation from the page tree, with its own crop box.
std::string PageWithBoxes(int rotate, std::string_view crop = "[10 20 110 220]")
{
    return BuildPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 400] /Rotate " + std::to_string(rotate) + " >>",
        "<< /Type /Page /Parent 2 0 R /CropBox " + std::string(crop) + " /Annots [4 0 R 5 0 R 7 0 R] >>",
        "<< /Type /Annot /Subtype /Link /Rect [50 60 10 20] /F 4 >>",
        "<< /Type /Annot /Subtype /Widget /Rect [0 0 10 10] /AS /On /AP << /N << /On 6 0 R /Off 6 0 R >> >> >>",
        Stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 10 10 re f"),
        "(not an annotation)",
    });
}

TEST_F(PDPageTest, BoxesAreInheritedNormalisedAndClipped)
{
    PDDoc doc = PDDocOpenFromMemory(PageWithBoxes(0));
    PDPage page = PDDocAcquirePage(doc, 0);
    EXPECT_EQ(PDPageGetMediaBox(page), (ASFixedRect{0, F(400), F(300), 0}));
    EXPECT_EQ(PDPageGetCropBox(page), (ASFixedRect{F(10), F(220), F(110), F(20)}));
    PDDoc outside = PDDocOpenFromMemory(PageWithBoxes(0, "[250 350 900 900]"));
    EXPECT_EQ(PDPageGetCropBox(PDDocAcquirePage(outside, 0)), (ASFixedRect{F(250), F(400), F(300), F(350)}));
    EXPECT_THROW(PDDocAcquirePage(doc, 1), PdflError);
    EXPECT_THROW(PDDocAcquirePage(doc, -1), PdflError);
}

TEST_F(PDPageTest, FlippedMatrixPutsTheDisplayedTopLeftAtTheOrigin)
{
    // Crop box 10 20 110 220 (100 wide, 200 high). For each rotation: where the crop box's
    // top-left corner as the page is displayed ends up, and the displayed size.
    struct Case {
        int rotate;
        ASFixedPoint shownTopLeft;  // in user space
        double width, height;
    };
    const Case cases[] = {
        {0, {F(10), F(220)}, 100, 200},
        {90, {F(10), F(20)}, 200, 100},
        {180, {F(110), F(20)}, 100, 200},
        {270, {F(110), F(220)}, 200, 100},
        {-90, {F(110), F(220)}, 200, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotate);
        PDDoc doc = PDDocOpenFromMemory(PageWithBoxes(c.rotate));
        PDPage page = PDDocAcquirePage(doc, 0);
        EXPECT_EQ(PDPageGetRotate(page), (c.rotate + 360) % 360);
        const ASFixedMatrix m = PDPageGetFlippedMatrix(page);
        EXPECT_EQ(ASFixedMatrixTransform(m, c.shownTopLeft), (ASFixedPoint{0, 0}));
        const ASFixedRect shown = ASFixedMatrixTransformRect(m, PDPageGetCropBox(page));
        EXPECT_EQ(shown, (ASFixedRect{0, F(c.height), F(c.width), 0}));
    }
}

TEST_F(PDPageTest, ReadsAnnotationsAndTheirAppearances)
{
    PDDoc doc = PDDocOpenFromMemory(PageWithBoxes(0));
    PDPage page = PDDocAcquirePage(doc, 0);
    ASSERT_EQ(PDPageGetNumAnnots(page), 2);  // the string entry is no annotation
    const PDAnnot link = PDPageGetAnnot(page, 0);
    EXPECT_EQ(PDAnnotGetSubtype(link), ASAtomFromString("Link"));
    EXPECT_EQ(PDAnnotGetRect(link), (ASFixedRect{F(10), F(60), F(50), F(20)}));
    EXPECT_EQ(PDAnnotGetFlags(link), 4);
    EXPECT_EQ(CosObjGetType(PDAnnotGetAppearance(link)), CosNull);
    const PDAnnot widget = PDPageGetAnnot(page, 1);
    const CosObj ap = PDAnnotGetAppearance(widget);
    ASSERT_EQ(CosObjGetType(ap), CosStream);
    EXPECT_EQ(CosObjGetID(ap), 6);
    // Appearances read like any other content.
    const PDEContent content = PDEContentCreateFromCosObj(ap, CosDictGetKeyString(ap, "Resources"));
    EXPECT_EQ(PDEContentGetNumElems(content), 1);
    EXPECT_THROW(PDPageGetAnnot(page, 2), PdflError);
    // The whole list at once holds what asking by index gives.
    const std::vector<PDAnnot> all = PDPageGetAnnots(page);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(CosObjGetID(PDAnnotGetCosObj(all[0])), CosObjGetID(PDAnnotGetCosObj(link)));
    EXPECT_EQ(CosObjGetID(PDAnnotGetCosObj(all[1])), CosObjGetID(PDAnnotGetCosObj(widget)));
}

// Two pages; page 1 (object 3) has a link to page 2 (object 4) by an action and one by a
// named destination, a widget, and a link whose object is written under the wrong number.
std::string PagesWithLinks(bool damagedLink = false)
{
    std::string pdf = BuildPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 300 400] >>",
        "<< /Type /Page /Parent 2 0 R /Annots [5 0 R 6 0 R 7 0 R 8 0 R] >>",
        "<< /Type /Page /Parent 2 0 R >>",
        "<< /Type /Annot /Subtype /Link /Rect [50 60.25 10 20] /Border [0 0 0] /C [1 0 0]"
        " /A << /S /GoTo /D [4 0 R /XYZ 0 400 null] >> /Contents <00ff2829> >>",
        "<< /Type /Annot /Subtype /Link /Rect [1 2 3 4] /Dest /section#20one /A 9 0 R >>",
        "<< /Type /Annot /Subtype /Widget /Rect [0 0 10 10] >>",
        "<< /Type /Annot /Subtype /Link /Rect [5 6 7 8] >>",
        "<< /S /URI /URI (https://example.org/a\\(b\\)) >>",
    });
    if (damagedLink) pdf.replace(pdf.find("8 0 obj"), 7, "18 0 obj");
    return pdf;
}

// An annotation as the engine reads a link: subtype, rectangle, the action's page and URI,
// the named destination and the contents.
std::string LinkText(const PDAnnot& annot)
{
    const CosObj dict = PDAnnotGetCosObj(annot);
    const CosObj action = CosDictGetKeyString(dict, "A");
    const bool acts = CosObjGetType(action) == CosDict;
    const CosObj goTo = acts ? CosDictGetKeyString(action, "D") : CosObj();
    const CosObj uri = acts ? CosDictGetKeyString(action, "URI") : CosObj();
    std::string text(ASAtomGetString(PDAnnotGetSubtype(annot)));
    const ASFixedRect rect = PDAnnotGetRect(annot);
    text += " " + std::to_string(rect.left) + " " + std::to_string(rect.top) + " " + std::to_string(rect.right) + " " +
            std::to_string(rect.bottom);
    if (CosObjGetType(goTo) == CosArray) text += " page " + std::to_string(PDPageNumFromCosObj(CosArrayGet(goTo, 0)));
    if (CosObjGetType(uri) == CosString) text += " uri " + CosStringValue(uri);
    if (CosObjGetType(CosDictGetKeyString(dict, "Dest")) == CosName)
        text += " dest " + CosNameBytes(CosDictGetKeyString(dict, "Dest"));
    if (CosObjGetType(CosDictGetKeyString(dict, "Contents")) == CosString)
        text += " contents " + CosStringValue(CosDictGetKeyString(dict, "Contents"));
    return text;
}

TEST_F(PDPageTest, LinksReadApartAreCopiesOfTheDocumentsOwn)
{
    for (const bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile);
        ScopedTempFolder folder;
        const std::filesystem::path file = folder.Path() / "links.pdf";
        std::ofstream(file, std::ios::binary) << PagesWithLinks();
        PDDoc doc = fromFile ? PDDocOpenEx(file) : PDDocOpenFromMemory(PagesWithLinks());
        const PDPage page = PDDocAcquirePage(doc, 0);
        const std::vector<PDAnnot> own = PDPageGetAnnots(page);
        ASSERT_EQ(own.size(), 4u);
        // Read apart again and again, each time the same.
        for (int round = 0; round < 100; ++round) {
            const std::vector<PDAnnot> apart = PDPageGetAnnotsLinksApart(page);
            ASSERT_EQ(apart.size(), own.size());
            for (std::size_t i = 0; i < own.size(); ++i) {
                EXPECT_EQ(LinkText(apart[i]), LinkText(own[i])) << i;
                // Links come as copies, the widget as the document's object.
                EXPECT_EQ(CosObjIsIndirect(PDAnnotGetCosObj(apart[i])), i == 2) << i;
            }
        }
        EXPECT_EQ(LinkText(own[0]), "Link 655360 3948544 3276800 1310720 page 1 contents " + std::string("\0\xff()", 4));
        EXPECT_EQ(LinkText(own[1]), "Link 65536 262144 196608 131072 uri https://example.org/a(b) dest section one");
    }
}

TEST_F(PDPageTest, ALinkNotWhereTheTableSaysIsTheDocumentsOwn)
{
    PDDoc doc = PDDocOpenFromMemory(PagesWithLinks(true));
    const PDPage page = PDDocAcquirePage(doc, 0);
    const std::vector<PDAnnot> apart = PDPageGetAnnotsLinksApart(page);
    const std::vector<PDAnnot> own = PDPageGetAnnots(page);
    ASSERT_EQ(apart.size(), own.size());
    ASSERT_FALSE(apart.empty());
    for (std::size_t i = 0; i < own.size(); ++i) {
        EXPECT_EQ(LinkText(apart[i]), LinkText(own[i])) << i;
        EXPECT_EQ(CosObjGetID(PDAnnotGetCosObj(apart[i])) == CosObjGetID(PDAnnotGetCosObj(own[i])),
                  CosObjIsIndirect(PDAnnotGetCosObj(apart[i])))
            << i;
    }
    // Once the document's reading has been repaired, every link is its own again.
    const std::vector<PDAnnot> later = PDPageGetAnnotsLinksApart(page);
    ASSERT_EQ(later.size(), own.size());
    for (std::size_t i = 0; i < own.size(); ++i)
        EXPECT_EQ(CosObjGetID(PDAnnotGetCosObj(later[i])), CosObjGetID(PDAnnotGetCosObj(own[i]))) << i;
}

// The file written with pdf and read once, then read again with the first reading's page
// list (none when the first reading hands on no list).
struct TwoReadings {
    PDDoc first;
    std::shared_ptr<const PDDocKnownPages> known;
    PDDoc second;
};

TwoReadings ReadTwice(const std::filesystem::path& file, const std::string& pdf)
{
    std::ofstream(file, std::ios::binary) << pdf;
    TwoReadings readings{PDDocOpenEx(file), nullptr, PDDoc()};
    readings.known = PDDocGetKnownPages(readings.first);
    if (readings.known) readings.second = PDDocOpenEx(file, {}, true, readings.known);
    return readings;
}

TEST_F(PDPageTest, AnotherReadingTakesTheKnownPageList)
{
    ScopedTempFolder folder;
    const std::filesystem::path file = folder.Path() / "pages.pdf";
    const auto [first, known, second] = ReadTwice(file, PagesWithLinks());
    ASSERT_NE(known, nullptr);
    ASSERT_EQ(PDDocGetNumPages(second), 2);
    for (int32_t index = 0; index < 2; ++index) {
        const CosObj page = PDPageGetCosObj(PDDocAcquirePage(second, index));
        EXPECT_EQ(CosObjGetID(page), index + 3);
        EXPECT_EQ(PDPageNumFromCosObj(page), index);
        EXPECT_EQ(PDPageGetMediaBox(PDDocAcquirePage(second, index)), (ASFixedRect{0, F(400), F(300), 0}));
    }
    // The link's target page is found in the list the reading took.
    EXPECT_NE(LinkText(PDPageGetAnnotsLinksApart(PDDocAcquirePage(second, 0))[0]).find(" page 1 "), std::string::npos);
    // A list from memory, or from a repaired document, serves no other reading.
    EXPECT_EQ(PDDocGetKnownPages(PDDocOpenFromMemory(PagesWithLinks())), nullptr);
    PDDoc damaged = PDDocOpenFromMemory(PagesWithLinks(true));
    PDPageGetAnnots(PDDocAcquirePage(damaged, 0));
    EXPECT_EQ(PDDocGetKnownPages(damaged), nullptr);
    // Another file in its place: the new reading walks its own tree.
    std::filesystem::remove(file);
    std::ofstream(file, std::ios::binary) << PageWithBoxes(0);
    const PDDoc replaced = PDDocOpenEx(file, {}, true, known);
    EXPECT_EQ(PDDocGetNumPages(replaced), 1);
    EXPECT_EQ(CosObjGetID(PDPageGetCosObj(PDDocAcquirePage(replaced, 0))), 3);
    EXPECT_EQ(PDPageGetCropBox(PDDocAcquirePage(replaced, 0)), (ASFixedRect{F(10), F(220), F(110), F(20)}));
}

// A page tree whose nodes give their pages attributes at two levels, one page setting
// its own: the pages in order are objects 5, 6 and 4.
std::string NestedPageTree()
{
    return BuildPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 /MediaBox [0 0 300 400] /Resources << /Font << /F1 7 0 R >> >> >>",
        "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 /CropBox [10 10 200 300] /Rotate 90 >>",
        "<< /Type /Page /Parent 2 0 R >>",
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 500 600] /Rotate 180 >>",
        "<< /Type /Page /Parent 3 0 R /Resources 8 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Font << /F2 7 0 R >> >>",
    });
}

std::vector<std::string> FontNames(const PDPage& page)
{
    std::vector<std::string> names;
    const CosObj fonts = CosDictGetKeyString(PDPageGetCosResources(page), "Font");
    if (CosObjGetType(fonts) == CosDict) {
        CosObjEnum(fonts, [&](const CosObj& key, const CosObj&) {
            names.push_back(CosNameBytes(key));
            return true;
        });
    }
    return names;
}

TEST_F(PDPageTest, AReadingWithTheKnownListTakesInheritedAttributesFromIt)
{
    ScopedTempFolder folder;
    const auto [first, known, second] = ReadTwice(folder.Path() / "tree.pdf", NestedPageTree());
    ASSERT_NE(known, nullptr);
    ASSERT_EQ(PDDocGetNumPages(second), 3);
    struct Expected {
        ASFixedRect media;
        ASFixedRect crop;
        int32_t rotate;
        std::vector<std::string> fonts;
    };
    const std::vector<Expected> expected{
        {{0, F(600), F(500), 0}, {F(10), F(300), F(200), F(10)}, 180, {"F1"}},
        {{0, F(400), F(300), 0}, {F(10), F(300), F(200), F(10)}, 90, {"F2"}},
        {{0, F(400), F(300), 0}, {0, F(400), F(300), 0}, 0, {"F1"}},
    };
    for (int32_t index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        for (const PDDoc* doc : {&first, &second}) {
            const PDPage page = PDDocAcquirePage(*doc, index);
            EXPECT_EQ(PDPageGetMediaBox(page), expected[static_cast<std::size_t>(index)].media);
            EXPECT_EQ(PDPageGetCropBox(page), expected[static_cast<std::size_t>(index)].crop);
            EXPECT_EQ(PDPageGetRotate(page), expected[static_cast<std::size_t>(index)].rotate);
            EXPECT_EQ(FontNames(page), expected[static_cast<std::size_t>(index)].fonts);
        }
        // The second reading's list answered, without its tree; the first one walks its own.
        const QPDFObjectHandle own = detail::ImplOf(second).pages[static_cast<std::size_t>(index)];
        EXPECT_TRUE(detail::ImplOf(second).pages.Inherited(own, "/CropBox").has_value());
        EXPECT_FALSE(detail::ImplOf(first).pages.Inherited(detail::ImplOf(first).pages[0], "/CropBox").has_value());
    }
    // Pages under one node share its inherited objects, as they would share the node's.
    const detail::PageList& pages = detail::ImplOf(second).pages;
    EXPECT_TRUE(pages.Inherited(pages[0], "/CropBox")->isSameObjectAs(*pages.Inherited(pages[1], "/CropBox")));
}

TEST_F(PDPageTest, FindsPageNumbersFromPageDictionaries)
{
    PDDoc doc = PDDocOpenEx(PdfFixture("content-gs.pdf"));
    PDPage page = PDDocAcquirePage(doc, 0);
    EXPECT_EQ(PDPageNumFromCosObj(PDPageGetCosObj(page)), 0);
    EXPECT_EQ(PDPageNumFromCosObj(PDDocGetCatalog(doc)), -1);
    EXPECT_EQ(PDPageNumFromCosObj(CosNewNull()), -1);
    EXPECT_EQ(CosObjGetType(PDPageGetCosResources(page)), CosDict);
}

TEST_F(PDPageTest, BadBoxesFallBackToLetter)
{
    PDDoc doc = PDDocOpenFromMemory(BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                              "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 (a) 5] /Rotate 45 >>"}));
    PDPage page = PDDocAcquirePage(doc, 0);
    EXPECT_EQ(PDPageGetMediaBox(page), (ASFixedRect{0, F(792), F(612), 0}));
    EXPECT_EQ(PDPageGetRotate(page), 0);
    EXPECT_EQ(CosObjGetType(PDPageGetCosResources(page)), CosNull);
    EXPECT_EQ(PDEContentGetNumElems(ContentOf(doc)), 0);  // no /Contents: empty content
}

}  // namespace
}  // namespace pdfl::testing
