// The fixed-layout HTML export: file naming, pages one below the other, and output that
// an HTML5 parser reads without errors (tools/engine/html-check.py) with every picture
// it names present.

#include "engine/PDFDocument.h"

#include "engine/PdfLibrarySession.h"
#include "foundation/TextConversions.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/Utf16TextFile.h"
#include "tests/platform/olestorage/RunProgram.h"
#include "tests/support/TestResources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using testsupport::RunProgram;

std::u16string ToU16(const std::filesystem::path& path) { return Utf8ToUtf16(path.string()); }

testsupport::ProgramResult CheckHtml(const std::vector<std::filesystem::path>& files)
{
    std::vector<std::string> arguments{"/usr/bin/python3",
                                       std::string(FOLVANE_SOURCE_DIR) + "/tools/engine/html-check.py", "--text"};
    for (const auto& file : files)
        arguments.push_back(file.string());
    return RunProgram(arguments);
}

// The "top:" in points of the first paragraph whose text (markup left out) holds
// `text`; -1 when there is none.
double TopOf(const std::string& html, const std::string& text)
{
    for (std::size_t start = 0; (start = html.find("<p ", start)) != std::string::npos; ++start) {
        const std::size_t end = html.find("</p>", start);
        if (end == std::string::npos)
            break;
        std::string plain;
        bool inTag = false;
        for (std::size_t i = html.find('>', start) + 1; i < end; ++i) {
            if (html[i] == '<')
                inTag = true;
            else if (html[i] == '>')
                inTag = false;
            else if (!inTag)
                plain += html[i];
        }
        if (plain.find(text) != std::string::npos) {
            const std::size_t top = html.find("top:", start);
            return top < end ? std::atof(html.c_str() + top + 4) : -1;
        }
    }
    return -1;
}

class HtmlExportTest : public ::testing::Test {
protected:
    PdfLibrarySession m_session;
    ScopedTempFolder m_folder;
    PDFDocument m_document;
    const std::vector<PDFDocument::PageRange> m_all{{1, 0}};
};

TEST_F(HtmlExportTest, OneFilePutsEachPageBelowThePageBefore)
{
    ASSERT_TRUE(m_document.Open(ToU16(EngineFixture("two-pages.pdf"))));
    const std::filesystem::path target = m_folder.Path() / "book.v1" / "pages";
    std::filesystem::create_directories(target.parent_path());
    ASSERT_TRUE(m_document.ExportHtml(ToU16(target), m_all, false, true));
    EXPECT_FALSE(std::filesystem::exists(m_folder.Path() / "book1.v1" / "pages"));

    const std::string html = ReadBytes(target);
    const double first = TopOf(html, "Page one");
    const double second = TopOf(html, "Page two");
    ASSERT_GE(first, 0) << html;
    // The second page starts one A4 page (842 points) further down.
    EXPECT_NEAR(second - first, 842.0, 1.0) << html;

    const auto check = CheckHtml({target});
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find("Page one of the engine fixture."), std::string::npos) << check.output;
    EXPECT_NE(html.find("<TITLE>"), std::string::npos);
    EXPECT_NE(html.find("<META name=\"creation-date\""), std::string::npos);
}

TEST_F(HtmlExportTest, OneFilePerPageNumbersTheFilesBeforeTheExtension)
{
    ASSERT_TRUE(m_document.Open(ToU16(EngineFixture("two-pages.pdf"))));
    const std::filesystem::path target = m_folder.Path() / "a.html";
    ASSERT_TRUE(m_document.ExportHtml(ToU16(target), m_all, true, false));
    const std::filesystem::path second = m_folder.Path() / "a1.html";
    ASSERT_TRUE(std::filesystem::exists(second));
    EXPECT_FALSE(std::filesystem::exists(m_folder.Path() / "a2.html"));
    EXPECT_GE(TopOf(ReadBytes(target), "Page one"), 0);
    const std::string page2 = ReadBytes(second);
    EXPECT_LT(TopOf(page2, "Page one"), 0);
    // Every page file starts at the top.
    EXPECT_NEAR(TopOf(page2, "Page two"), TopOf(ReadBytes(target), "Page one"), 1.0);
}

TEST_F(HtmlExportTest, AStopLeavesNoPartialFile)
{
    ASSERT_TRUE(m_document.Open(ToU16(EngineFixture("two-pages.pdf"))));
    int reports = 0;
    m_document.SetProgressCallback([](void* user, int, int, bool) { return ++*static_cast<int*>(user) < 2; },
                                   &reports);
    const std::filesystem::path target = m_folder.Path() / "stopped.html";
    EXPECT_FALSE(m_document.ExportHtml(ToU16(target), m_all, false, false));
    EXPECT_FALSE(std::filesystem::exists(target));
}

// A filled rectangle becomes one box; of a stroked triangle only its horizontal edge is
// drawn, as a bar of the line width centred on it; a curve is not drawn.
TEST_F(HtmlExportTest, ShapesBecomeBoxesAndEdgesButCurvesAreLeftOut)
{
    ASSERT_TRUE(m_document.Open(ToU16(EngineFixture("shapes.pdf"))));
    m_document.SetTextOptions(0, false, true, 0, 0);
    const std::filesystem::path target = m_folder.Path() / "shapes.html";
    ASSERT_TRUE(m_document.ExportHtml(ToU16(target), m_all, false, false));
    const std::string html = ReadBytes(target);
    EXPECT_NE(html.find("left:72pt;top:142pt;width:100.05pt;height:50.05pt;background-color:#ff0000;"
                        "border-style:none;"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("left:300pt;top:191pt;width:100pt;height:2pt;background-color:#0000ff;"), std::string::npos)
        << html;
    std::size_t boxes = 0;
    for (std::size_t at = 0; (at = html.find("<SPAN STYLE=\"position:absolute", at)) != std::string::npos; ++at)
        ++boxes;
    EXPECT_EQ(boxes, 2u) << html;
    EXPECT_EQ(html.find("#00ff00"), std::string::npos);
}

// lo-table.pdf: a ruled 4 x 4 table from LibreOffice between two paragraphs. The table
// becomes an HTML table holding every cell's text, and the page has no empty paragraph.
TEST_F(HtmlExportTest, ATableKeepsTheTextOfEveryCell)
{
    ASSERT_TRUE(m_document.Open(ToU16(EngineFixture("lo-table.pdf"))));
    const std::filesystem::path target = m_folder.Path() / "table.html";
    ASSERT_TRUE(m_document.ExportHtml(ToU16(target), m_all, false, false));
    const std::string html = ReadBytes(target);
    const auto check = CheckHtml({target});
    EXPECT_EQ(check.status, 0) << check.output;
    const std::size_t table = html.find("<TABLE");
    const std::size_t tableEnd = html.find("</TABLE>");
    ASSERT_NE(table, std::string::npos) << html;
    ASSERT_NE(tableEnd, std::string::npos) << html;
    const std::string cells = html.substr(table, tableEnd - table);
    int cellCount = 0;
    for (std::size_t at = 0; (at = cells.find("<TD", at)) != std::string::npos; ++at)
        ++cellCount;
    EXPECT_EQ(cellCount, 16) << cells;
    // The words as a reader sees them (html-check.py prints the paragraphs' text).
    for (const char* word : {"Region", "Q1", "Q2", "Q3", "North", "1,200", "1,350", "1,410", "South", "980", "1,020",
                             "1,105", "East", "1,500", "1,480", "1,620"})
        EXPECT_NE(check.output.find(word), std::string::npos) << word << " missing from:\n" << check.output;
    EXPECT_NE(check.output.find("Quarterly figures"), std::string::npos) << check.output;
    EXPECT_NE(check.output.find("End of report."), std::string::npos) << check.output;
    EXPECT_EQ(html.find("\"></p>"), std::string::npos) << html;
}

// Real pages with styled text, boxes and rules: the markup stays well formed.
TEST_F(HtmlExportTest, CorpusPagesParseWithoutErrors)
{
    const std::filesystem::path pdf =
        folvane::testing::CorpusDir() / "prose" / "cairo-doc.pdf";
    if (!std::filesystem::exists(pdf))
        GTEST_SKIP() << "developer corpus not found";
    ASSERT_TRUE(m_document.Open(ToU16(pdf)));
    m_document.SetTextOptions(0, false, true, 0, 0);
    const std::filesystem::path target = m_folder.Path() / "cairo.html";
    ASSERT_TRUE(m_document.ExportHtml(ToU16(target), m_all, false, true));
    const auto check = CheckHtml({target});
    EXPECT_EQ(check.status, 0) << check.output.substr(0, 2000);
    EXPECT_NE(check.output.find("Charis SIL"), std::string::npos);
}

// Pictures go beside the page as files, each once, and every IMG names one that exists.
TEST_F(HtmlExportTest, PicturesAreWrittenBesideThePageAndEverySourceResolves)
{
    const std::filesystem::path pdf =
        folvane::testing::CorpusDir() / "images" / "jpeg-photo.pdf";
    if (!std::filesystem::exists(pdf))
        GTEST_SKIP() << "developer corpus not found";
    ASSERT_TRUE(m_document.Open(ToU16(pdf)));
    m_document.SetTextOptions(0, false, true, 0, 0);
    const std::filesystem::path target = m_folder.Path() / "photo.html";
    ASSERT_TRUE(m_document.ExportHtml(ToU16(target), m_all, false, false));
    const auto check = CheckHtml({target});
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(check.output.find("images=0"), std::string::npos) << check.output;
    EXPECT_NE(check.output.find("missing=0"), std::string::npos) << check.output;
}

} // namespace
