// The reader keeps the linear part of a character's text matrix while a show's characters
// share it and works out only the offset of each: every run must still carry the matrix
// and origin of the full product of the page's matrix, the element's and the character's,
// whatever the element matrix (upright, scaled, mirrored, turned, skewed), the text
// matrix, the size, the scaling, the rise and the spacing.

#include "engine/PDFDocument.h"
#include "engine/PageGeometry.h"

#include "engine/PdfLibrarySession.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFTextRun.h"
#include "platform/pdfl/PDEContent.h"
#include "platform/pdfl/PDPage.h"
#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

// One page of shows under several element and text matrices; the skewed element's
// characters are dropped by the reader, the others all make runs.
const char* const kContent =
    "BT /F1 10 Tf 1 0 0 1 10 150 Tm (Abc de) Tj ET\n"
    "q 2 0 0 0.5 10 20 cm BT /F1 7.5 Tf 0.9 0 0 1.1 5 30 Tm 2 Tc (Scaled) Tj [(Ke) -120 (rn)] TJ ET Q\n"
    "q -1 0 0 1 190 0 cm BT /F1 12 Tf 80 Tz 3 Ts 1 0 0 1 20 60 Tm (Mirror x) Tj ET Q\n"
    "q 0 1 -1 0 150 10 cm BT /F1 9 Tf 1 0 0 1 5 5 Tm (Turned) Tj 0 -12 Td (Two) Tj ET Q\n"
    "q 1 0.2 0 1 0 0 cm BT /F1 11 Tf 1 0 0 1 30 90 Tm (Skew) Tj ET Q\n"
    "BT /F1 1 Tf 14 0 0 14 40 40 Tm 0.5 Tw (a b c) Tj 12 0 0 -12 40 20 Tm (Flip) Tj ET\n"
    "q 0.75 0 0 0.75 3.3 7.7 cm BT /F1 10 Tf 1 0 0 1 100.33 170.77 Tm (Sub) Tj -2 Ts (sup) Tj "
    "0.001 0 0 0.001 12 12 Tm (tiny) Tj ET Q\n";

class TextRunMatricesTest : public ::testing::Test {
protected:
    PdfLibrarySession m_session;
};

TEST_F(TextRunMatricesTest, EveryRunCarriesTheFullProductOfItsMatrices)
{
    ScopedTempFolder folder;
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    const std::filesystem::path file = folder.Path() / "matrices.pdf";
    {
        std::ofstream(file, std::ios::binary)
            << pdfl::testing::OnePagePdf(kContent, "<< /Font << /F1 5 0 R >> >>", {font});
    }

    // The expected matrices: each character's through its element's and the page's.
    const pdfl::PDDoc doc = pdfl::PDDocOpenEx(file);
    const pdfl::PDPage libraryPage = pdfl::PDDocAcquirePage(doc, 0);
    const PageGeometry geometry = ComputePageGeometry(
        pdfl::PDPageGetCropBox(libraryPage), pdfl::PDPageGetFlippedMatrix(libraryPage), pdfl::kASFixedIdentity);
    std::vector<pdfl::ASFixedMatrix> expected;
    for (const pdfl::PDEElement& element :
         pdfl::testing::ElementsOfType(pdfl::testing::ContentOf(doc), pdfl::kPDEText)) {
        const pdfl::PDEText text = pdfl::PDEElementAsText(element);
        const pdfl::ASFixedMatrix elementMatrix =
            pdfl::ASFixedMatrixConcat(geometry.fullMatrix, pdfl::PDEElementGetMatrix(element));
        for (const pdfl::PDETextRunData& run : text->runs) {
            for (const pdfl::PDETextChar& ch : run.chars)
                expected.push_back(pdfl::ASFixedMatrixConcat(elementMatrix, ch.textMatrix));
        }
    }
    ASSERT_EQ(expected.size(), 56u);

    PDFDocument document;
    ASSERT_TRUE(document.Open(ToU16(file)));
    document.documentKind = kDocumentDoc;
    PDFObjectDomain& page = document.GetPageDomain();
    page.SetDocument(&document);
    int width = 0;
    int height = 0;
    ASSERT_TRUE(document.ReadPage(0, pdfl::kASFixedIdentity, width, height));

    // A run's z-order counts the characters read, dropped ones too; the first is kept.
    std::vector<const PDFTextRun*> runs;
    for (int i = 0; i < page.GetCount(); ++i) {
        const PDFObject* o = page.GetObject(i);
        if (o != nullptr && o->GetType() == kPDFTextRun)
            runs.push_back(static_cast<const PDFTextRun*>(o));
    }
    ASSERT_FALSE(runs.empty());
    const int first = runs.front()->zOrder;
    std::size_t turned = 0;
    for (const PDFTextRun* run : runs) {
        const std::size_t index = static_cast<std::size_t>(run->zOrder - first);
        ASSERT_LT(index, expected.size());
        const pdfl::ASFixedMatrix& m = expected[index];
        SCOPED_TRACE(testing::Message() << "character " << index << " '" << static_cast<char>(run->text[0]) << "'");
        const TextMatrixScale scale = document.GetTextScales().ScaleOf(run->scaleKey);
        EXPECT_EQ(scale.a, m.a);
        EXPECT_EQ(scale.b, m.b);
        EXPECT_EQ(scale.c, m.c);
        EXPECT_EQ(scale.d, m.d);
        EXPECT_EQ(run->originX, m.h);
        EXPECT_EQ(run->originY, m.v);
        turned += run->direction != kTextHorizontal ? 1 : 0;
    }
    // Every show but the skewed one's four characters.
    EXPECT_EQ(runs.size(), expected.size() - 4);
    EXPECT_GE(turned, 9u);  // "Turned" and "Two" at least
}

}  // namespace
