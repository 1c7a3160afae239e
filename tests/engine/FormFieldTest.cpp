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
#include "tests/engine/Utf16TextFile.h"
#include "tests/platform/olestorage/RunProgram.h"
#include "tests/support/TestResources.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

class FormFieldTest : public ::testing::Test {
protected:
    PdfLibrarySession m_session;
    PDFDocument m_document;
    ScopedTempFolder m_folder;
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
        // The colour first, as LibreOffice writes its forms.
        {"0 0 1 rg /F3 12 Tf", DefaultAppearance{"F3", 12 * kPoint, 0xFF0000}},
        {"0.5 g 1 0 0 0 k /Helv 7 Tf", DefaultAppearance{"Helv", 7 * kPoint, 0xFFFF00}},
        {"0 g /Helv 12 Tf 1 g", std::nullopt},  // colours on both sides
        {"0 g 12 /Helv Tf", std::nullopt},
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

// The font, size and colour of an empty field reach the Word file and the RTF: each
// field box is a text box whose paragraph mark carries them (blue 12-point Helvetica's
// stand-in), as LibreOffice reads the Word file and as the RTF writes them.
TEST_F(FormFieldTest, EmptyFieldsKeepTheirFontSizeAndColourInWordAndRtf)
{
    ASSERT_TRUE(m_document.Open(ToU16(EngineFixture("fields.pdf"))));
    m_document.SetTextOptions(0, false, true, 2, 0);
    const std::vector<PDFDocument::PageRange> all{{1, 0}};
    const std::filesystem::path rtf = m_folder.Path() / "fields.rtf";
    const std::filesystem::path word = m_folder.Path() / "fields.doc";
    ASSERT_TRUE(m_document.ExportRtf(ToU16(rtf), all));
    ASSERT_TRUE(m_document.ExportDoc(ToU16(word), all));

    // RTF: the colour table's blue and the six text boxes of the fields with a font.
    const std::string text = ReadBytes(rtf);
    std::smatch found;
    ASSERT_TRUE(std::regex_search(text, found, std::regex(R"(\\colortbl;((?:\\red\d+\\green\d+\\blue\d+;)*))")));
    const std::string table = found[1];
    int blue = 0;
    int index = 1;
    const std::regex entry(R"(\\red(\d+)\\green(\d+)\\blue(\d+);)");
    for (auto it = std::sregex_iterator(table.begin(), table.end(), entry); it != std::sregex_iterator(); ++it, ++index)
        if ((*it)[1] == "0" && (*it)[2] == "0" && (*it)[3] == "255")
            blue = index;
    ASSERT_GT(blue, 0);
    const std::regex box(R"(\\shptxt ([^}]*)\\par)");
    int styled = 0;
    int boxes = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), box); it != std::sregex_iterator(); ++it, ++boxes) {
        const std::string inside = (*it)[1];
        if (inside.find("\\fs24") != std::string::npos && inside.find("\\cf" + std::to_string(blue) + " ") != std::string::npos)
            ++styled;
    }
    EXPECT_EQ(boxes, 7);
    EXPECT_EQ(styled, 6);

    if (!folvane::testing::HaveProgram("soffice"))
        FOLVANE_SKIP_UNLESS_REQUIRED("LibreOffice (soffice) not found");
    const std::string profile = "file://" + (m_folder.Path() / "profile").string();
    const auto converted =
        testsupport::RunProgram({"timeout", "-k", "10", "180", "soffice", "-env:UserInstallation=" + profile,
                                 "--headless", "--convert-to", "fodt", "--outdir", m_folder.Path().string(),
                                 word.string()});
    const std::filesystem::path flat = m_folder.Path() / "fields.fodt";
    ASSERT_TRUE(std::filesystem::exists(flat)) << converted.output;
    const std::string document = ReadBytes(flat);
    // The paragraph styles of the frames' empty paragraphs.
    int framesStyled = 0;
    for (size_t at = document.find("<draw:frame"); at != std::string::npos; at = document.find("<draw:frame", at + 1)) {
        const size_t end = document.find("</draw:frame>", at);
        const size_t name = document.find("<text:p text:style-name=\"", at);
        if (end == std::string::npos || name == std::string::npos || name > end)
            continue;
        const size_t first = name + std::string_view("<text:p text:style-name=\"").size();
        const std::string style = document.substr(first, document.find('"', first) - first);
        const size_t defined = document.find("<style:style style:name=\"" + style + "\"");
        if (defined == std::string::npos)
            continue;
        const std::string properties = document.substr(defined, document.find("</style:style>", defined) - defined);
        if (properties.find("fo:color=\"#0000ff\"") != std::string::npos &&
            properties.find("fo:font-size=\"12pt\"") != std::string::npos)
            ++framesStyled;
    }
    EXPECT_GE(framesStyled, 6) << converted.output;
}

}  // namespace
