// A two-column journal page from Ghostscript: a paragraph goes on from the first column
// into the second, another is cut in a broken word at the page's end, and every page has
// a running head and foot. The e-book joins each paragraph's halves and keeps the head
// and foot as paragraphs of their own after it.

#include "CorpusTextSupport.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <regex>

namespace {

using namespace corpus_text;

// The paragraphs of the book's pages: markup taken off (a tag is no blank: spans change
// inside words), soft hyphens dropped, blanks folded.
std::vector<std::string> BookParagraphs(const std::vector<std::string>& pages)
{
    std::vector<std::string> paragraphs;
    const std::regex paragraph("<p[^>]*>([\\s\\S]*?)</p>");
    for (const std::string& page : pages) {
        for (auto it = std::sregex_iterator(page.begin(), page.end(), paragraph); it != std::sregex_iterator(); ++it) {
            const std::string markup = (*it)[1].str();
            std::string text;
            bool inTag = false;
            for (std::size_t i = 0; i < markup.size(); ++i) {
                const char c = markup[i];
                if (c == '<' || c == '>') {
                    inTag = c == '<';
                } else if (!inTag && c == '&' && markup.find(';', i) != std::string::npos) {
                    const std::size_t end = markup.find(';', i);
                    const std::string name = markup.substr(i + 1, end - i - 1);
                    text += name == "#173" ? "" : EntityText(name);
                    i = end;
                } else if (!inTag) {
                    const bool blank = std::isspace(static_cast<unsigned char>(c)) != 0;
                    if (!blank || (!text.empty() && text.back() != ' '))
                        text += blank ? ' ' : c;
                }
            }
            while (!text.empty() && text.back() == ' ')
                text.pop_back();
            if (!text.empty())
                paragraphs.push_back(text);
        }
    }
    return paragraphs;
}

std::ptrdiff_t IndexOf(const std::vector<std::string>& paragraphs, const std::string& part)
{
    for (std::size_t i = 0; i < paragraphs.size(); ++i)
        if (paragraphs[i].find(part) != std::string::npos)
            return static_cast<std::ptrdiff_t>(i);
    return -1;
}

// The paragraphs of a book of the fixture, in any e-book format, joined as they should be.
void ExpectHalvesJoined(const std::vector<std::string>& paragraphs)
{
    std::string all;
    for (const std::string& p : paragraphs)
        all += p + "\n";

    // Column break: "... in the middle of a sentence and the | next column picks ...",
    // with page 1's foot (read after the first column) moved past the joined paragraph.
    const auto column = IndexOf(paragraphs, "sentence and the next column picks");
    EXPECT_GE(column, 0) << all;
    // Page break inside a word, with the page's foot and the next page's head between.
    const auto broken = IndexOf(paragraphs, "as in this example of a word");
    EXPECT_GE(broken, 0) << all;
    // Heads and feet stay whole paragraphs of their own, after the joined paragraph.
    const auto head = IndexOf(paragraphs, "47700 Test Journal / Vol. 85, No. 152 / Proposed Rules");
    const auto foot = IndexOf(paragraphs, "Printed for the tests 47699");
    ASSERT_GE(head, 0) << all;
    ASSERT_GE(foot, 0) << all;
    EXPECT_EQ(paragraphs[static_cast<std::size_t>(head)], "47700 Test Journal / Vol. 85, No. 152 / Proposed Rules");
    EXPECT_EQ(paragraphs[static_cast<std::size_t>(foot)], "Printed for the tests 47699");
    EXPECT_GT(head, broken) << all;
    EXPECT_GT(foot, column) << all;
    // The paragraphs that end a sentence stay apart from what follows.
    EXPECT_EQ(IndexOf(paragraphs, "in the book. The second"), -1) << all;
}

TEST(ContinuedParagraphs, HalvesCutByColumnAndPageBreaksAreOneParagraph)
{
    if (!HaveTool("unzip"))
        GTEST_SKIP() << "unzip missing";
    ScopedConfigHome config;
    ScopedTempFolder folder;
    const std::filesystem::path epub = folder.Path() / "out.epub";
    ASSERT_TRUE(ConvertToEpub(EngineFixture("continued-paragraphs.pdf"), 1, 2, epub));
    ExpectHalvesJoined(BookParagraphs(EpubPages(epub, folder.Path())));
}

// The MOBI book joins the same halves; libmobi's mobitool reads its text back.
TEST(ContinuedParagraphs, MobiJoinsTheHalvesAsTheEpubDoes)
{
    if (!HaveTool("mobitool"))
        GTEST_SKIP() << "mobitool missing";
    ScopedConfigHome config;
    ScopedTempFolder folder;
    const std::filesystem::path mobi = folder.Path() / "out.mobi";
    const std::filesystem::path tool = std::filesystem::path(FOLVANE_BIN_DIR) / "folvane-convert";
    ASSERT_EQ(Spawn({tool.string(), "--format", "mobi", "--quiet", "-o", mobi.string(),
                     EngineFixture("continued-paragraphs.pdf").string()},
                    folder.Path() / "convert.log"),
              0);
    const std::filesystem::path text = folder.Path() / "text";
    std::filesystem::create_directories(text);
    ASSERT_EQ(Spawn({"mobitool", "-d", "-o", text.string(), mobi.string()}, folder.Path() / "mobitool.log"), 0);
    const std::filesystem::path rawml = text / "out.rawml";
    ASSERT_TRUE(std::filesystem::exists(rawml)) << ReadAll(folder.Path() / "mobitool.log");
    ExpectHalvesJoined(BookParagraphs({ReadAll(rawml)}));
}

}  // namespace
