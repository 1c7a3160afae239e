// Link areas and annotation appearances of hand-made pages (tools/engine/
// make-annotation-fixtures.py), and the link-target checks.

#include "engine/AnnotationStatistics.h"
#include "engine/LinkTargets.h"
#include "engine/PDFDocument.h"

#include "engine/PdfLibrarySession.h"
#include "foundation/TextConversions.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFTextRun.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/Utf16TextFile.h"
#include "tests/platform/olestorage/RunProgram.h"
#include "tests/support/TestResources.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

std::u16string ToU16(const std::filesystem::path& path) { return Utf8ToUtf16(path.string()); }

TEST(LinkTargets, AreCleanedOrRefused)
{
    // expected: for any output; a file link only for Word and RTF, which keep it.
    struct Case {
        const char* target;
        std::optional<std::string> expected;
        bool fileLink = false;
    };
    const Case cases[] = {
        {"bkm://bkmpage2", "bkm://bkmpage2"},
        {"http://example.com/a?b=1&c=2#top", "http://example.com/a?b=1&c=2#top"},
        {"http:example.com", "http://example.com"},
        {"HTTP:example.com", "http://example.com"},
        {"www.example.com", "http://www.example.com"},
        {"mail to: someone@example.com", "mailto:someone@example.com"},
        {"https://example.com/#a#b", "https://example.com/#a"},
        {"ftp://example.com/file", "ftp://example.com/file"},
        {"http://bad host/", std::nullopt},
        {"http://example.com/\xC3\xA9", std::nullopt},
        {"http://example.com/\"onmouseover=", std::nullopt},
        {"http://example.com/<script>", std::nullopt},
        {"file:///etc/passwd", "file:///etc/passwd", true},
        {"FILE:C:/x", "FILE:C:/x", true},
        {"file://server/share/a.pdf", "file://server/share/a.pdf", true},
        {"javascript:alert(1)", std::nullopt},
        {"JavaScript:x", std::nullopt},
        {"vbscript:x", std::nullopt},
        {"data:text/html;base64,AAAA", std::nullopt},
        {"relative/page.html", std::nullopt},
        {":nothing", std::nullopt},
        {"mailto:", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CleanLinkTarget(c.target, true), c.expected) << c.target;
        EXPECT_EQ(CleanLinkTarget(c.target, false), c.fileLink ? std::nullopt : c.expected) << c.target;
    }
}

class AnnotationTest : public ::testing::Test {
protected:
    // Lays out the open document's first page and hands back its object domain.
    const PDFObjectDomain& AnalyzeFirstPage()
    {
        int width = 0;
        int height = 0;
        PageMargins margins;
        EXPECT_TRUE(m_document.AnalyzePage(0, width, height, PageMargins{}, margins));
        return m_document.GetPageDomain();
    }

    PdfLibrarySession m_session;
    ScopedTempFolder m_folder;
    PDFDocument m_document;
};

TEST_F(AnnotationTest, LinkAnnotationsBecomeLinkAreasWithCheckedTargets)
{
    ASSERT_TRUE(m_document.Open(ToU16(EngineFixture("links.pdf"))));
    const PDFObjectDomain& page = AnalyzeFirstPage();
    std::vector<std::string> targets;
    for (int i = 0; i < page.GetLinkCount(); ++i) {
        const tLink* link = page.GetLink(i);
        ASSERT_NE(link, nullptr);
        ASSERT_NE(link->target, nullptr);
        EXPECT_LT(link->left, link->right);
        EXPECT_LT(link->top, link->bottom);
        targets.push_back(link->target);
    }
    // In annotation order: the page by array, the address gaining its slashes, the
    // mail typo, the name through Dests, the string through the name tree. Unsafe,
    // file, script, launch and hidden links, names in GoTo actions, annotations without
    // or with absurd rectangles and destinations that lead nowhere give nothing.
    const std::vector<std::string> expected{"bkm://bkmpage2", "http://example.com/a", "mailto:someone@example.com",
                                            "bkm://bkmpage1", "bkm://bkmpage2"};
    EXPECT_EQ(targets, expected);

    // The first line (under the first link) carries the page anchor.
    const tLink* first = page.GetLink(0);
    bool marked = false;
    std::vector<const PDFObjectDomain*> pending{&page};
    while (!pending.empty()) {
        const PDFObjectDomain* domain = pending.back();
        pending.pop_back();
        for (int i = 0; i < domain->GetCount(); ++i) {
            const PDFObject* object = domain->GetObject(i);
            if (!IsLive(object))
                continue;
            if (object->GetType() == kPDFObjectDomain)
                pending.push_back(static_cast<const PDFObjectDomain*>(object));
            else if (object->GetType() == kPDFTextRun && object->linkTarget != nullptr
                     && std::string_view(object->linkTarget) == first->target
                     && static_cast<const PDFTextRun*>(object)->text.find(u'p') != std::u16string::npos)
                marked = true;
        }
    }
    EXPECT_TRUE(marked);
}

// Named destinations of a two-page document: a name in the catalogue's Dests, strings in
// the Dests name tree (one looked up twice), a name found nowhere and a tree entry
// without D; then the same links under a tree that loops, whose names resolve nowhere
// while the Dests dictionary still serves.
TEST_F(AnnotationTest, NamedDestinationsResolveThroughDestsAndTheNameTree)
{
    auto build = [&](const char* name, bool loop) {
        const std::vector<std::string> objects{
            "<< /Type /Catalog /Pages 2 0 R /Dests 5 0 R /Names << /Dests 6 0 R >> >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [8 0 R 9 0 R 10 0 R 11 0 R 12 0 R] >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
            "<< /Intro [4 0 R /Fit] >>",
            "<< /Kids [7 0 R] >>",
            loop ? "<< /Limits [(nod) (sec.2)] /Kids [6 0 R] >>"
                 : "<< /Limits [(nod) (sec.2)] /Names [(nod) << /S /GoTo >> (sec.2) [3 0 R /XYZ 0 0 0]] >>",
            "<< /Type /Annot /Subtype /Link /Rect [10 10 50 30] /Dest /Intro >>",
            "<< /Type /Annot /Subtype /Link /Rect [10 40 50 60] /Dest (sec.2) >>",
            "<< /Type /Annot /Subtype /Link /Rect [10 70 50 90] /A << /S /GoTo /D (sec.2) >> >>",
            "<< /Type /Annot /Subtype /Link /Rect [10 100 50 120] /Dest (nowhere) >>",
            "<< /Type /Annot /Subtype /Link /Rect [10 130 50 150] /Dest (nod) >>",
        };
        return WriteObjectsPdf(m_folder.Path() / name, objects);
    };
    struct Case {
        const char* name;
        bool loop;
        std::vector<std::string> targets;
        int unresolved;
        int withoutD;
    };
    const Case cases[] = {
        {"named.pdf", false, {"bkm://bkmpage1", "bkm://bkmpage0", "bkm://bkmpage0"}, 2, 1},
        {"named-loop.pdf", true, {"bkm://bkmpage1"}, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_document.Open(ToU16(build(c.name, c.loop))));
        const PDFObjectDomain& page = AnalyzeFirstPage();
        std::vector<std::string> targets;
        for (int i = 0; i < page.GetLinkCount(); ++i)
            targets.push_back(page.GetLink(i)->target);
        EXPECT_EQ(targets, c.targets);
        EXPECT_EQ(m_document.GetStatistics().Get(kStatDestNameUnresolved), c.unresolved);
        EXPECT_EQ(m_document.GetStatistics().Get(kStatDestNoD), c.withoutD);
    }
}

TEST_F(AnnotationTest, VisibleAppearancesAreDrawnAndTheOthersSkipped)
{
    ASSERT_TRUE(m_document.Open(ToU16(EngineFixture("annotations.pdf"))));
    const std::filesystem::path target = m_folder.Path() / "annotations.txt";
    const std::vector<PDFDocument::PageRange> all{{1, 0}};
    ASSERT_TRUE(m_document.ExportText(ToU16(target), all));
    const std::string utf8 = ReadUtf16TextFile(target);
    for (const char* shown : {"Annotated page", "Stamped note", "Scaled note", "Yes box", "Cycling note"})
        EXPECT_NE(utf8.find(shown), std::string::npos) << shown << " in\n" << utf8;
    for (const char* hidden : {"Hidden note", "Closed popup", "Boxless note", "Off box"})
        EXPECT_EQ(utf8.find(hidden), std::string::npos) << hidden << " in\n" << utf8;
    EXPECT_EQ(utf8.find("Stamped note"), utf8.rfind("Stamped note")) << "the stamp without a rectangle is skipped";
}

} // namespace

namespace {

// Field values and visible annotations of the developer corpus's form files, in the
// plain text: the markup file's page content is only paths, so every word of it comes
// from annotation appearances; the Japanese form's second page holds filled fields.
TEST_F(AnnotationTest, CorpusFormsShowFieldValuesAndAnnotations)
{
    const std::filesystem::path corpus = folvane::testing::CorpusDir();
    struct Case {
        const char* file;
        std::vector<const char*> words;
    };
    const Case cases[] = {
        {"forms/markup-annots.pdf", {"gopher", "ghgjgj", "sdfsdf", "hkjhk"}},
        {"forms/cjk-fields.pdf",
         {"\xE3\x82\xB8\xE3\x83\xA3\xE3\x83\x83\xE3\x82\xAD\xE3\x83\xBC", "\xE3\x83\x89\xE3\x82\xA6", "2000.12.31",
          "\xE3\x81\x93\xE3\x82\x8C\xE3\x81\xAF\xE3\x82\xB5\xE3\x83\xB3\xE3\x83\x97\xE3\x83\xAB"}},
        {"forms/lo-fields.pdf", {"this is CheckBox 1", "Text1 (single line)", "Radio single 2"}},
    };
    for (const Case& c : cases) {
        if (!std::filesystem::exists(corpus / c.file))
            GTEST_SKIP() << "developer corpus not found";
        PDFDocument document;
        ASSERT_TRUE(document.Open(ToU16(corpus / c.file))) << c.file;
        document.SetTextOptions(2, true, true, 0, 0);
        const std::filesystem::path target = m_folder.Path() / "form.txt";
        const std::vector<PDFDocument::PageRange> all{{1, 0}};
        ASSERT_TRUE(document.ExportText(ToU16(target), all)) << c.file;
        const std::string utf8 = ReadUtf16TextFile(target);
        for (const char* word : c.words)
            EXPECT_NE(utf8.find(word), std::string::npos) << c.file << ": " << word;
    }
}

} // namespace

namespace {

// A field tree whose parents point at each other: inherited keys stop at the loop, and
// the Word conversion of the page (where fields become framed boxes) still completes.
TEST_F(AnnotationTest, FieldTreeLoopsAreNotFollowed)
{
    ASSERT_TRUE(m_document.Open(ToU16(EngineFixture("annotations.pdf"))));
    const pdfl::CosObj form = pdfl::CosDictGetKeyString(pdfl::PDDocGetCatalog(m_document.GetPDDoc()), "AcroForm");
    const pdfl::CosObj field = pdfl::CosArrayGet(pdfl::CosDictGetKeyString(form, "Fields"), 0);
    ASSERT_EQ(pdfl::CosObjGetType(field), pdfl::CosDict);
    EXPECT_TRUE(pdfl::CosObjIsNull(GetInheritedKey(field, "Q")));
    EXPECT_EQ(pdfl::CosIntegerValue(GetInheritedKey(field, "Ff")), 0);

    const std::filesystem::path target = m_folder.Path() / "annotations.doc";
    m_document.SetTextOptions(0, false, true, 2, 0);
    const std::vector<PDFDocument::PageRange> all{{1, 0}};
    ASSERT_TRUE(m_document.ExportDoc(ToU16(target), all));
    EXPECT_GT(m_document.GetStatistics().Get(kStatFieldBoxWithText), 0);
}

} // namespace

namespace {

// Pages 1 and 3 of the link fixture: the link to page 3 goes to the second page written,
// the link to page 2 (not written) is dropped.
TEST_F(AnnotationTest, PageLinksFollowThePagesWritten)
{
    ASSERT_TRUE(m_document.Open(ToU16(EngineFixture("links.pdf"))));
    const std::filesystem::path book = m_folder.Path() / "links.epub";
    m_document.SetOptions(PDFDocumentOptions{}, 0, 2, 0);
    const std::vector<PDFDocument::PageRange> pages{{1, 1}, {3, 3}};
    ASSERT_TRUE(m_document.ExportEpub(ToU16(book), pages));
    const auto content = testsupport::RunProgram({"unzip", "-p", book.string(), "OEBPS/Text/content0.xhtml"});
    EXPECT_NE(content.output.find("<a href=\"#bkmpage1\">"), std::string::npos) << content.output;
    EXPECT_NE(content.output.find("id=\"bkmpage1\""), std::string::npos) << content.output;
    EXPECT_EQ(content.output.find("#bkmpage2"), std::string::npos) << content.output;
    EXPECT_GT(m_document.GetStatistics().Get(kStatDestNotWritten), 0);
}

} // namespace

namespace {

// A link to a file of the reader's machine reaches Word and RTF, as LibreOffice reads
// them back, and stays out of an e-book.
TEST_F(AnnotationTest, FileLinksReachWordAndRtfButNotEbooks)
{
    if (!folvane::testing::HaveProgram("soffice"))
        FOLVANE_SKIP_UNLESS_REQUIRED("LibreOffice (soffice) not found");
    const std::string fileLink = "file:///etc/passwd";
    ASSERT_TRUE(m_document.Open(ToU16(EngineFixture("links.pdf"))));
    m_document.SetTextOptions(0, false, true, 2, 0);
    const std::vector<PDFDocument::PageRange> all{{1, 0}};
    const std::filesystem::path word = m_folder.Path() / "links-word.doc";
    const std::filesystem::path rtf = m_folder.Path() / "links-rtf.rtf";
    ASSERT_TRUE(m_document.ExportDoc(ToU16(word), all));
    ASSERT_TRUE(m_document.ExportRtf(ToU16(rtf), all));
    EXPECT_NE(ReadBytes(rtf).find("HYPERLINK \"" + fileLink + "\""), std::string::npos);

    const std::string profile = "file://" + (m_folder.Path() / "profile").string();
    const auto converted =
        testsupport::RunProgram({"timeout", "-k", "10", "180", "soffice", "-env:UserInstallation=" + profile,
                                 "--headless", "--convert-to", "html", "--outdir", m_folder.Path().string(),
                                 word.string(), rtf.string()});
    for (const char* name : {"links-word.html", "links-rtf.html"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path html = m_folder.Path() / name;
        ASSERT_TRUE(std::filesystem::exists(html)) << converted.output;
        const std::string text = ReadBytes(html);
        // LibreOffice writes a file link as the file's path.
        const bool linked = text.find("href=\"" + fileLink + "\"") != std::string::npos
            || text.find("href=\"/etc/passwd\"") != std::string::npos;
        EXPECT_TRUE(linked) << text;
        EXPECT_NE(text.find("href=\"http://example.com/a\""), std::string::npos);
        EXPECT_EQ(text.find("javascript:"), std::string::npos);
    }

    const std::filesystem::path book = m_folder.Path() / "links.epub";
    m_document.SetOptions(PDFDocumentOptions{}, 0, 2, 0);
    ASSERT_TRUE(m_document.ExportEpub(ToU16(book), all));
    const auto content = testsupport::RunProgram({"unzip", "-p", book.string(), "OEBPS/Text/content0.xhtml"});
    EXPECT_NE(content.output.find("http://example.com/a"), std::string::npos);
    EXPECT_EQ(content.output.find("file:"), std::string::npos);
}

} // namespace
