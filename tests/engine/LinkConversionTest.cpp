// A book's contents and cross references survive conversion: the FAQ of the developer
// corpus (277 links to its pages, 149 to web addresses) as EPUB, checked with epubcheck,
// and as DOC, read back by LibreOffice; tools/engine/link-check.py counts the links
// against the PDF's link annotations (qpdf --json) and lists what is lost.

#include "engine/PDFDocument.h"

#include "engine/PdfLibrarySession.h"
#include "foundation/TextConversions.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/Utf16TextFile.h"
#include "tests/platform/olestorage/RunProgram.h"
#include "tests/support/TestResources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::RunProgram;

std::filesystem::path Corpus(const char* name)
{
    return folvane::testing::CorpusDir() / name;
}

// The summary line's figures by name ("name=number" words of the last line).
std::map<std::string, int> Summary(const std::string& output)
{
    std::map<std::string, int> figures;
    const std::size_t last = output.rfind("pdf_internal=");
    if (last == std::string::npos)
        return figures;
    std::istringstream line(output.substr(last, output.find('\n', last) - last));
    for (std::string word; line >> word;) {
        const std::size_t equals = word.find('=');
        if (equals != std::string::npos)
            figures[word.substr(0, equals)] = std::atoi(word.c_str() + equals + 1);
    }
    return figures;
}

std::map<std::string, int> CheckLinks(const std::filesystem::path& pdf, const std::filesystem::path& output)
{
    const auto result = RunProgram({"python3", std::string(FOLVANE_SOURCE_DIR) + "/tools/engine/link-check.py",
                                    pdf.string(), output.string()});
    std::printf("%s", result.output.c_str());
    return Summary(result.output);
}

class LinkConversionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(m_pdf))
            GTEST_SKIP() << "developer corpus not found";
        ASSERT_TRUE(m_document.Open(Utf8ToUtf16(m_pdf.string())));
    }

    // LibreOffice's HTML of a converted document, made in its own profile (the time-out
    // ends its whole process group); the HTML's path, which is missing on failure.
    std::filesystem::path LibreOfficeHtml(const std::filesystem::path& document)
    {
        const std::string profile = "file://" + (m_folder.Path() / "profile").string();
        const auto converted =
            RunProgram({"timeout", "-k", "10", "180", "soffice", "-env:UserInstallation=" + profile, "--headless",
                        "--convert-to", "html", "--outdir", m_folder.Path().string(), document.string()});
        std::filesystem::path html = document;
        html.replace_extension(".html");
        if (!std::filesystem::exists(html))
            std::printf("LibreOffice: %s\n", converted.output.c_str());
        return html;
    }

    const std::filesystem::path m_pdf = Corpus("prose/xetex-faq.pdf");
    PdfLibrarySession m_session;
    ScopedTempFolder m_folder;
    PDFDocument m_document;
    const std::vector<PDFDocument::PageRange> m_all{{1, 0}};
};

TEST_F(LinkConversionTest, EpubKeepsEveryLinkAndEachResolvesInTheBook)
{
    const std::filesystem::path book = m_folder.Path() / "faq.epub";
    PDFDocumentOptions switches;
    switches.removeHidden = true;
    m_document.SetOptions(switches, 0, 2, 0);
    ASSERT_TRUE(m_document.ExportEpub(Utf8ToUtf16(book.string()), m_all));

    const auto check = RunProgram({"java", "-jar", "/usr/bin/epubcheck", "--quiet", book.string()});
    EXPECT_EQ(check.status, 0) << check.output;

    auto figures = CheckLinks(m_pdf, book);
    EXPECT_EQ(figures["pdf_internal"], 277);
    EXPECT_EQ(figures["pdf_uri"], 149);
    EXPECT_GE(figures["out_internal"], 277);
    EXPECT_EQ(figures["unresolved"], 0);
    EXPECT_EQ(figures["lost_pages"], 0);
    EXPECT_EQ(figures["lost_uris"], 0);
}

TEST_F(LinkConversionTest, WordDocumentHasHyperlinkFieldsAndPageBookmarksLibreOfficeReads)
{
    const std::filesystem::path document = m_folder.Path() / "faq.doc";
    m_document.SetTextOptions(0, false, true, 2, 0);
    ASSERT_TRUE(m_document.ExportDoc(Utf8ToUtf16(document.string()), m_all));

    const std::filesystem::path html = LibreOfficeHtml(document);
    ASSERT_TRUE(std::filesystem::exists(html));

    auto figures = CheckLinks(m_pdf, html);
    EXPECT_GE(figures["out_internal"], 277);
    EXPECT_EQ(figures["unresolved"], 0);
    EXPECT_EQ(figures["lost_pages"], 0);
    EXPECT_EQ(figures["lost_uris"], 0);
}

// RTF: the same HYPERLINK fields, and page bookmarks in the RTF itself (LibreOffice 7.4
// reads the fields but drops RTF bookmarks, so their targets are counted in the file).
TEST_F(LinkConversionTest, RtfHasHyperlinkFieldsAndPageBookmarks)
{
    const std::filesystem::path document = m_folder.Path() / "faq.rtf";
    m_document.SetTextOptions(0, false, true, 2, 0);
    ASSERT_TRUE(m_document.ExportRtf(Utf8ToUtf16(document.string()), m_all));
    const std::string rtf = ReadBytes(document);
    std::size_t bookmarks = 0;
    for (std::size_t at = 0; (at = rtf.find("{\\*\\bkmstart bkmpage", at)) != std::string::npos; ++at)
        ++bookmarks;
    EXPECT_EQ(bookmarks, 73u);

    const std::filesystem::path html = LibreOfficeHtml(document);
    ASSERT_TRUE(std::filesystem::exists(html));
    auto figures = CheckLinks(m_pdf, html);
    EXPECT_GE(figures["out_internal"], 277);
    EXPECT_EQ(figures["lost_pages"], 0);
    EXPECT_EQ(figures["lost_uris"], 0);
}

} // namespace
