// A transcript's page in Courier with numbered lines (numbered-lines.pdf): a caption box
// whose right side is a column of ":" and a docket number, and below it two lines at one
// left edge whose words stand a single space apart. Courier's glyphs stand well inside
// their advances, so the ink of two words a space apart lies wider apart than a space and
// the region split cuts those lines there. The book reads every line whole and in its
// place: no piece of a line is read after the page's other lines.

#include "CorpusTextSupport.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace corpus_text;

TEST(NumberedLines, BookReadsLinesCutAtAWordSpaceWholeInTheirPlace)
{
    if (!HaveTool("unzip"))
        GTEST_SKIP() << "unzip missing";
    ScopedConfigHome config;
    ScopedTempFolder folder;
    const std::filesystem::path epub = folder.Path() / "out.epub";
    ASSERT_TRUE(ConvertToEpub(EngineFixture("numbered-lines.pdf"), 1, 1, epub));
    const std::string words = SpacedWords(EpubText(epub, folder.Path()));
    const std::size_t dateLines = words.find(" 9 washington d c 10 tuesday january 13 2009 11 ");
    EXPECT_NE(dateLines, std::string::npos) << words;
    // The caption's right side is read with the caption, before the lines below it.
    const std::size_t docket = words.find(" no 123456 ");
    EXPECT_NE(docket, std::string::npos) << words;
    EXPECT_LT(docket, dateLines) << words;
    EXPECT_LT(words.find(" 7 robert b jones "), dateLines) << words;
}

}  // namespace
