// Link annotations written on new pages: a URI action and a destination on another page,
// read back through the reading side and by qpdf's JSON.

#include "platform/pdfl/PDAnnotWrite.h"
#include "platform/pdfl/PDDocWrite.h"
#include "platform/pdfl/PdflError.h"
#include "tests/engine/PdfToolsTestSupport.h"
#include "tests/platform/pdfl/PdflTestSupport.h"
#include "tests/support/ScopedTempFolder.h"

namespace pdfl::testing {
namespace {

// The fields are in the order left, top, right, bottom, so this page is 298 points wide and 420
// high.
constexpr ASFixedRect kA6 {0, ASInt32ToFixed(420), ASInt32ToFixed(298), 0};

// Takes the corners in the order a PDF rectangle array lists them and puts them into the field
// order of ASFixedRect, where top comes before bottom.
ASFixedRect Rect(double left, double bottom, double right, double top)
{
    return {ASFloatToFixed(left), ASFloatToFixed(top), ASFloatToFixed(right), ASFloatToFixed(bottom)};
}

class PDAnnotWriteTest : public PdflTest {
protected:
    ScopedTempFolder m_folder;
};

TEST_F(PDAnnotWriteTest, UriAndDestinationLinksReachTheFile)
{
    const std::string path = (m_folder.Path() / "links.pdf").string();
    {
        PDDoc doc = PDDocCreate();
        PDPage first = PDDocCreatePage(doc, PDBeforeFirstPage, kA6);
        // The page number given is the one to insert after, so 0 puts this page second.
        PDPage second = PDDocCreatePage(doc, 0, kA6);
        const ASAtom link = ASAtomFromString("Link");
        // The half point in 200.5 checks that fractions of a rectangle reach the file.
        PDAnnot web = PDPageAddNewAnnot(first, kPDAnnotAfterLast, link, Rect(72, 300, 200.5, 314));
        PDLinkAnnotSetURI(web, "https://example.org/a?b=1&c=(2)");
        PDLinkAnnotSetNoBorder(web);
        // Added before the first: it comes first in /Annots.
        PDAnnot inside = PDPageAddNewAnnot(first, -1, link, Rect(200, 100, 72, 80));  // corners swapped
        // The listing below shows 72 and -400, so the destination's coordinates lose their
        // fractions towards zero: 72.9 gives 72 and -400.7 gives -400, not -401.
        PDLinkAnnotSetDest(inside, second, ASFloatToFixed(72.9), ASFloatToFixed(-400.7));
        PDLinkAnnotSetNoBorder(inside);
        EXPECT_EQ(PDPageGetNumAnnots(first), 2);
        EXPECT_EQ(PDAnnotGetSubtype(PDPageGetAnnot(first, 1)), link);
        // The rectangle was given with its corners swapped and reads back in order. Index 0 is the
        // annotation added second, because -1 put it in front.
        EXPECT_EQ(PDAnnotGetRect(PDPageGetAnnot(first, 0)), Rect(72, 80, 200, 100));
        // With two annotations on the page, 5 is past the end, and -3 is neither a position nor
        // one of the special values. The attempts that raise must add nothing, or the listing
        // below would show extra links.
        EXPECT_THROW(PDPageAddNewAnnot(first, 5, link, Rect(0, 0, 1, 1)), PdflError);
        EXPECT_THROW(PDPageAddNewAnnot(first, -3, link, Rect(0, 0, 1, 1)), PdflError);
        EXPECT_THROW(PDPageAddNewAnnot(first, kPDAnnotAfterLast, ASAtomNull, Rect(0, 0, 1, 1)), PdflError);
        EXPECT_THROW(PDLinkAnnotSetURI(PDAnnot(), "x"), PdflError);
        // A destination has to be a page of the same document; a page of another one is refused,
        // and the link keeps the destination it had.
        PDDoc other = PDDocCreate();
        PDPage elsewhere = PDDocCreatePage(other, PDBeforeFirstPage, kA6);
        EXPECT_THROW(PDLinkAnnotSetDest(inside, elsewhere, 0, 0), PdflError);
        PDDocClose(other);
        PDDocSaveParams params;
        params.newPath = path;
        PDDocSaveWithParams(doc, params);
        PDDocClose(doc);
    }
    EXPECT_TRUE(pdftools_testing::QpdfCheck(path));
    // An independent script reads the saved file, so the result does not rest on the library's own
    // reading side. The lines come in /Annots order.
    const auto listed = pdftools_testing::RunProgram(
        {"python3", std::string(FOLVANE_SOURCE_DIR) + "/tests/support/link_annotations.py", path});
    ASSERT_EQ(listed.status, 0) << listed.out;
    EXPECT_EQ(listed.out, "page 1 link [72 80 200 100] border 0 dest page 2 /XYZ 72 -400 0\n"
                          "page 1 link [72 300 200.5 314] border 0 uri https://example.org/a?b=1&c=(2)\n");
    // The parentheses in the address are delimiters in a PDF string, so finding it whole here
    // shows that they were written correctly.
    const auto urls = pdftools_testing::RunProgram({"pdfinfo", "-url", path});
    EXPECT_NE(urls.out.find("https://example.org/a?b=1&c=(2)"), std::string::npos) << urls.out;
}

}  // namespace
}  // namespace pdfl::testing
