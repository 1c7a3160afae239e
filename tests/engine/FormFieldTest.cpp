// Form fields in Word and RTF output: default appearances, and the framed boxes of empty
// and comb fields holding an empty run in the field's own font, size and colour
// (tests/fixtures/engine/fields.pdf, written by tools/engine/make-annotation-fixtures.py).

#include "engine/AnnotationStatistics.h"
#include "engine/PDFDocument.h"

#include "engine/PdfLibrarySession.h"
#include "foundation/TextConversions.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/fonts/PDFFont.h"
#include "pdfmodel/objects/PDFTextRun.h"
#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

class FormFieldTest : public ::testing::Test {
protected:
    PdfLibrarySession m_session;
    PDFDocument m_document;
};

TEST_F(FormFieldTest, DefaultAppearancesParseInTheirAcceptedShapes)
{
    constexpr pdfl::ASFixed kPoint = pdfl::kASFixedOne;
    struct Case {
        const char* text;
        std::optional<DefaultAppearance> expected;
    };
    const Case cases[] = {
        {"/Helv 12 Tf 0 0 1 rg", DefaultAppearance{"Helv", 12 * kPoint, 0xFF0000}},
        {"/Helv 0 Tf 0 g", DefaultAppearance{"Helv", 0, 0x000000}},
        {"/Helv 9 Tf", DefaultAppearance{"Helv", 9 * kPoint, 0x000000}},
        {"  /TiRo\t10.5  Tf\r\n1 g ", DefaultAppearance{"TiRo", 10 * kPoint + kPoint / 2, 0xFFFFFF}},
        {"/Cour 8 Tf 0 1 0 0 k", DefaultAppearance{"Cour", 8 * kPoint, 0xFF00FF}},  // magenta
        {"/Cour 8 Tf 0.5 g 1 0 0 0 k", DefaultAppearance{"Cour", 8 * kPoint, 0xFFFF00}},  // the CMYK cyan wins
        {"/Helv 12 Tf 0 0 1 rg 1", std::nullopt},  // an eighth token after an RGB colour
        {"/Helv 12 Tf 0 0 1 g", std::nullopt},
        {"0 g /Helv 12 Tf", std::nullopt},
        {"/Helv twelve Tf 0 g", std::nullopt},
        {"/Helv 12 Tf 0 0 x rg", std::nullopt},
        {"/Helv 12 TF 0 g", std::nullopt},
        {"/ 12 Tf", std::nullopt},
        {"/Helv 12 Tf 0 \x80 0 rg", std::nullopt},
        {"", std::nullopt},
    };
    int failures = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DefaultAppearance parsed;
        const bool ok = m_document.ParseDefaultAppearance(c.text, parsed);
        ASSERT_EQ(ok, c.expected.has_value());
        failures += ok ? 0 : 1;
        if (!ok)
            continue;
        EXPECT_EQ(parsed.fontName, c.expected->fontName);
        EXPECT_EQ(parsed.size, c.expected->size);
        EXPECT_EQ(parsed.colour, c.expected->colour);
    }
    EXPECT_EQ(m_document.GetStatistics().Get(kStatFieldAppearanceBad), failures);
}

// Every framed box of the page in order, with the runs it holds.
std::vector<std::vector<const PDFTextRun*>> FieldBoxes(const PDFObjectDomain& page)
{
    std::vector<std::vector<const PDFTextRun*>> boxes;
    for (int i = 0; i < page.GetCount(); ++i) {
        const PDFObject* object = page.GetObject(i);
        if (!IsLive(object) || object->GetType() != kPDFObjectDomain)
            continue;
        const auto* box = static_cast<const PDFObjectDomain*>(object);
        if (box->framed == 0)
            continue;  // the page's own text
        std::vector<const PDFTextRun*>& runs = boxes.emplace_back();
        for (int j = 0; j < box->GetCount(); ++j)
            if (IsLive(box->GetObject(j)) && box->GetObject(j)->GetType() == kPDFTextRun)
                runs.push_back(static_cast<const PDFTextRun*>(box->GetObject(j)));
    }
    return boxes;
}

TEST_F(FormFieldTest, EmptyAndCombFieldsHoldAnEmptyRunInTheFieldsFontSizeAndColour)
{
    ASSERT_TRUE(m_document.Open(ToU16(EngineFixture("fields.pdf"))));
    m_document.SetTextOptions(0, false, true, 2, 0);
    m_document.documentKind = kDocumentDoc;
    int width = 0;
    int height = 0;
    PageMargins margins;
    ASSERT_TRUE(m_document.AnalyzePage(0, width, height, PageMargins{}, margins));

    // The text field, the comb field's five cells, then the field whose font is nowhere.
    const std::vector<std::vector<const PDFTextRun*>> boxes = FieldBoxes(m_document.GetPageDomain());
    ASSERT_EQ(boxes.size(), 7u);
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(boxes[i].size(), 1u);
        const PDFTextRun& run = *boxes[i][0];
        EXPECT_TRUE(run.text.empty());
        ASSERT_NE(run.font, nullptr);
        EXPECT_EQ(run.font->GetNormalizedName(), "Helvetica");  // the Helv of the form resources
        EXPECT_EQ(run.size, 240);  // 12 points in twips
        EXPECT_EQ(run.textColor, 0xFF0000);  // blue as 0x00BBGGRR
        EXPECT_EQ(run.fillColor, 0xFF0000);
        EXPECT_TRUE(run.filled);
        EXPECT_EQ(run.direction, kTextHorizontal);
    }
    // Each comb cell's run stands on its own cell's left edge, inside the field's height.
    for (size_t i = 1; i < 6; ++i) {
        const PDFObject* cell = boxes[i][0];
        EXPECT_EQ(cell->bounds.left, cell->bounds.right);
        EXPECT_NEAR(cell->bounds.left, 72 * 20 + static_cast<int>(i - 1) * 30 * 20, 20);
        EXPECT_GE(cell->bounds.top, (792 - 670) * 20 - 20);
        EXPECT_LE(cell->bounds.bottom, (792 - 650) * 20 + 20);
    }
    EXPECT_TRUE(boxes[6].empty());
    EXPECT_EQ(m_document.GetStatistics().Get(kStatFieldFontMissing), 1);
    EXPECT_EQ(m_document.GetStatistics().Get(kStatFieldEmptyRun), 6);
}

}  // namespace
