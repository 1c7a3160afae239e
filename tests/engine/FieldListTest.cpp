// What lsb_release prints, set in an embedded Courier (field-list.pdf): each label, then its
// value a tab stop on, the first label's words and value a single space apart. The ink of
// an embedded program is what the page shows, so where the region split cut these lines
// the pieces are left to block merging, which reads each label with its value; joining the
// values a word space on first would read them as a column of their own, the labels after.

#include "CorpusTextSupport.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace corpus_text;

TEST(FieldList, BookReadsEachLabelOfAnEmbeddedTypewriterListWithItsValue)
{
    if (!HaveTool("unzip"))
        GTEST_SKIP() << "unzip missing";
    ScopedConfigHome config;
    ScopedTempFolder folder;
    const std::filesystem::path epub = folder.Path() / "out.epub";
    ASSERT_TRUE(ConvertToEpub(EngineFixture("field-list.pdf"), 1, 1, epub));
    const std::string words = SpacedWords(EpubText(epub, folder.Path()));
    for (const char* line : {" distributor id debian ", " description debian gnu linux unstable sid ",
                             " release unstable ", " codename sid "})
        EXPECT_NE(words.find(line), std::string::npos) << line << "\n" << words;
    // The list stands before the paragraph below it.
    EXPECT_LT(words.find(" codename "), words.find(" however ")) << words;
}

}  // namespace
