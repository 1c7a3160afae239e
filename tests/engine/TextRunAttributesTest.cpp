// What the reader learns about a character's paint and text beyond its colours stays on
// the run: one colour for fill and stroke, a slanted matrix on a level baseline, and a
// text the font's normalisation changed.

#include "engine/PDFDocument.h"

#include "engine/PdfLibrarySession.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFTextRun.h"
#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Each show's first letter names it; code 128 is the minus sign.
const char* const kContent =
    "q BT /F1 12 Tf 1 0 0 1 20 300 Tm (Plain) Tj ET Q\n"
    "q BT /F1 12 Tf 2 Tr 0 0 1 rg 0 0 1 RG 1 0 0 1 20 260 Tm (Same) Tj ET Q\n"
    "q BT /F1 12 Tf 2 Tr 0 0 1 rg 1 0 0 RG 1 0 0 1 20 220 Tm (Two) Tj ET Q\n"
    "q BT /F1 12 Tf 1 0 0.3 1 20 180 Tm (Italic) Tj ET Q\n"
    "q BT /F1 12 Tf 1 0 0 1 20 140 Tm (N\\200) Tj ET Q\n";

struct Attributes {
    int stroked;
    int fillEqualsStroke;
    int sheared;
    int normalised;
};

class TextRunAttributesTest : public ::testing::Test {
protected:
    PdfLibrarySession m_session;
};

TEST_F(TextRunAttributesTest, RunsCarryTheReadersFindings)
{
    ScopedTempFolder folder;
    const std::filesystem::path file = folder.Path() / "attributes.pdf";
    std::ofstream(file, std::ios::binary) << pdfl::testing::OnePagePdf(
        kContent, "<< /Font << /F1 5 0 R >> >>",
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding "
         "/BaseEncoding /WinAnsiEncoding /Differences [128 /minus] >> >>"});

    PDFDocument document;
    ASSERT_TRUE(document.Open(ToU16(file)));
    document.documentKind = kDocumentDoc;
    PDFObjectDomain& page = document.GetPageDomain();
    page.SetDocument(&document);
    int width = 0;
    int height = 0;
    ASSERT_TRUE(document.ReadPage(0, pdfl::kASFixedIdentity, width, height));

    std::map<std::u16string, const PDFTextRun*> runs;  // the first run of each text
    for (int i = 0; i < page.GetCount(); ++i) {
        const PDFObject* o = page.GetObject(i);
        if (o != nullptr && o->GetType() == kPDFTextRun) {
            const auto* run = static_cast<const PDFTextRun*>(o);
            runs.emplace(run->text, run);
        }
    }
    const struct {
        std::u16string text;
        Attributes expected;
    } cases[] = {
        {u"P", {0, 0, 0, 0}},
        {u"S", {0, 1, 0, 0}},  // filled and stroked in one colour: filled only
        {u"T", {1, 0, 0, 0}},  // two colours: both kept
        {u"I", {0, 0, 1, 0}},  // slanted on a level baseline
        {u"-", {0, 0, 0, 1}},  // the minus sign in its plain form
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        const auto found = runs.find(c.text);
        ASSERT_NE(found, runs.end());
        const PDFTextRun& run = *found->second;
        EXPECT_EQ(run.stroked, c.expected.stroked);
        EXPECT_EQ(run.fillEqualsStroke, c.expected.fillEqualsStroke);
        EXPECT_EQ(run.sheared, c.expected.sheared);
        EXPECT_EQ(run.normalised, c.expected.normalised);
        const std::unique_ptr<PDFObject> copy = run.Clone();
        const auto& cloned = static_cast<const PDFTextRun&>(*copy);
        EXPECT_EQ(cloned.fillEqualsStroke, run.fillEqualsStroke);
        EXPECT_EQ(cloned.sheared, run.sheared);
        EXPECT_EQ(cloned.normalised, run.normalised);
    }
}

}  // namespace
