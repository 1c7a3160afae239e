// Link targets outlive every list that named them: a contents page of many links, set so
// that the analysis reads it a second time as one column (an indented list with page
// numbers at the right edge), converts to DOC, RTF, EPUB and MOBI with every target
// intact. Under the sanitizers a target freed with the page's first link list is a
// report; in a plain build it shows as stray bytes in the outputs' link targets.

#include "engine/PDFDocument.h"

#include "engine/PdfLibrarySession.h"
#include "tests/engine/CorpusTextSupport.h"
#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using corpus_text::HaveTool;
using corpus_text::ReadAll;
using corpus_text::Spawn;

constexpr int kEntries = 70;   // links on the contents page
constexpr int kChapters = 7;   // pages after it that the links lead to

std::string Uri(int entry)
{
    return "https://example.org/manual/section-" + std::to_string(entry) + ".html";
}

// Page 1: the contents, each line a link (even lines to a chapter page, odd lines to an
// address); pages 2-8: one chapter each.
std::filesystem::path WriteContentsPdf(const std::filesystem::path& path)
{
    // 1 catalogue, 2 pages, 3 font, 4 contents page, 5 its content, 6.. chapter pages and
    // their contents, then the link annotations.
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", "",
                                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", "", ""};
    std::vector<int> chapterPages;
    for (int c = 0; c < kChapters; ++c) {
        const int page = static_cast<int>(objects.size()) + 1;
        chapterPages.push_back(page);
        const std::string text = "BT /F1 18 Tf 72 720 Td (Chapter " + std::to_string(c + 1) +
                                 ") Tj /F1 11 Tf 0 -30 Td (Words of the chapter that the contents point to.) Tj ET";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                          std::to_string(page + 1) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
        objects.push_back("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
    }

    std::string content = "BT /F1 16 Tf 72 760 Td (Contents) Tj ET";
    std::string annots;
    for (int e = 0; e < kEntries; ++e) {
        const double y = 736 - e * 9.6;
        const int level = e % 3;
        const double x = 72 + level * 14;
        const std::string label = std::to_string(e / 3 + 1) + (level > 0 ? "." + std::to_string(level) : "") +
                                  " Section about topic number " + std::to_string(e + 1);
        const int number = 2 + e % kChapters;
        content += " BT /F1 8 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + label + ") Tj ET";
        content += " BT /F1 8 Tf 530 " + std::to_string(y) + " Td (" + std::to_string(number) + ") Tj ET";
        const std::string rect =
            "[" + std::to_string(x) + " " + std::to_string(y - 2) + " 540 " + std::to_string(y + 7) + "]";
        const std::string action =
            e % 2 == 0 ? "/Dest [" + std::to_string(chapterPages[static_cast<std::size_t>(number - 2)]) +
                             " 0 R /XYZ 0 792 0]"
                       : "/A << /S /URI /URI (" + Uri(e) + ") >>";
        annots += std::to_string(objects.size() + 1) + " 0 R ";
        objects.push_back("<< /Type /Annot /Subtype /Link /Border [0 0 0] /Rect " + rect + " " + action + " >>");
    }
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources << /Font << /F1 3 "
                 "0 R >> >> /Annots [" + annots + "] >>";
    objects[4] = "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
    std::string kids = "4 0 R ";
    for (const int page : chapterPages)
        kids += std::to_string(page) + " 0 R ";
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kChapters + 1) + " >>";
    return WriteObjectsPdf(path, objects);
}

// Every quoted target after a HYPERLINK field instruction (RTF text, or a Word text stream
// with its UTF-16 zero bytes taken out).
std::vector<std::string> FieldTargets(std::string text)
{
    std::erase(text, '\0');
    std::vector<std::string> targets;
    const std::regex field(R"(HYPERLINK\s+(?:\\\\?l\s+)?\"([^\"]*)\")");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), field); it != std::sregex_iterator(); ++it)
        targets.push_back((*it)[1]);
    return targets;
}

// The targets of the markup's links: an address or a book-internal reference, or a MOBI
// file position ("filepos:N").
std::vector<std::string> LinkTargets(const std::string& markup)
{
    std::vector<std::string> targets;
    const std::regex href(R"(<a [^>]*?(?:href=\"([^\"]*)\"|filepos=([0-9]+)))");
    for (auto it = std::sregex_iterator(markup.begin(), markup.end(), href); it != std::sregex_iterator(); ++it)
        targets.push_back((*it)[1].matched ? (*it)[1].str() : "filepos:" + (*it)[2].str());
    return targets;
}

// The addresses and page anchors a target may name: an address of the contents or a
// reference to one of the pages.
void ExpectIntact(const std::vector<std::string>& targets, const char* format)
{
    SCOPED_TRACE(format);
    std::set<std::string> uris;
    for (int e = 1; e < kEntries; e += 2)
        uris.insert(Uri(e));
    const std::regex page(R"(^(#|bkmpage|[A-Za-z0-9_./-]*#)[A-Za-z0-9_-]*$|^filepos:?[0-9]+$)");
    int addresses = 0;
    int anchors = 0;
    for (const std::string& target : targets) {
        if (uris.count(target) != 0)
            ++addresses;
        else if (std::regex_match(target, page))
            ++anchors;
        else
            ADD_FAILURE() << "a link target that the PDF does not hold: " << target;
    }
    EXPECT_GE(addresses, kEntries / 2);
    EXPECT_GE(anchors, kEntries / 2);
}

class LinkTargetLifetimeTest : public ::testing::Test {
protected:
    void SetUp() override { m_pdf = WriteContentsPdf(m_folder.Path() / "contents.pdf"); }

    using Exporter = bool (PDFDocument::*)(const std::u16string&, std::span<const PDFDocument::PageRange>);

    std::filesystem::path Convert(const char* name, Exporter exporter)
    {
        PDFDocument document;
        EXPECT_TRUE(document.Open(ToU16(m_pdf)));
        document.SetTextOptions(0, false, true, 2, 0);
        const std::filesystem::path output = m_folder.Path() / name;
        const std::vector<PDFDocument::PageRange> all{{1, kChapters + 1}};
        EXPECT_TRUE((document.*exporter)(ToU16(output), all));
        return output;
    }

    ScopedConfigHome m_config;
    ScopedTempFolder m_folder;
    PdfLibrarySession m_session;
    std::filesystem::path m_pdf;
};

TEST_F(LinkTargetLifetimeTest, WordAndRtfFieldsNameTheLinksOfThePdf)
{
    ExpectIntact(FieldTargets(ReadAll(Convert("contents.doc", &PDFDocument::ExportDoc))), "doc");
    ExpectIntact(FieldTargets(ReadAll(Convert("contents.rtf", &PDFDocument::ExportRtf))), "rtf");
}

TEST_F(LinkTargetLifetimeTest, EbookLinksNameTheLinksOfThePdf)
{
    if (!HaveTool("unzip") || !HaveTool("mobitool"))
        GTEST_SKIP() << "unzip or mobitool missing";
    const std::filesystem::path epub = Convert("contents.epub", &PDFDocument::ExportEpub);
    const std::filesystem::path markup = m_folder.Path() / "epub.xhtml";
    ASSERT_EQ(Spawn({"unzip", "-p", epub.string(), "*.xhtml"}, markup), 0);
    ExpectIntact(LinkTargets(ReadAll(markup)), "epub");

    const std::filesystem::path mobi = Convert("contents.mobi", &PDFDocument::ExportMobi);
    const std::filesystem::path text = m_folder.Path() / "mobi";
    std::filesystem::create_directories(text);
    ASSERT_EQ(Spawn({"mobitool", "-d", "-o", text.string(), mobi.string()}, m_folder.Path() / "mobitool.log"), 0);
    ExpectIntact(LinkTargets(ReadAll(text / "contents.rawml")), "mobi");
}

}  // namespace
