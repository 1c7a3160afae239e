#include "platform/pdfl/PDPage.h"

#include "platform/pdfl/PdflError.h"
#include "tests/platform/pdfl/PdflTestSupport.h"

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
