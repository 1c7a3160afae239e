// Word spaces made by character spacing alone: a show ends with spacing as wide as a word
// space and the next show starts where that spacing ends (dvips output distilled to PDF:
// "Cap & Small Cap" with the gap after "&" set as its spacing). The book and the Word
// document read the words apart, as pdftotext does, and a word whose shows carry a slight
// tracking stays one word.

#include "CorpusTextSupport.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace corpus_text;

const char* const kFixture = "character-spacing.pdf";

void ExpectWordsApart(const std::string& text)
{
    std::string joined = " ";
    for (const std::string& w : Words(text))
        joined += w + " ";
    EXPECT_EQ(text.find("&Small"), std::string::npos) << text;
    EXPECT_NE(text.find("& Small"), std::string::npos) << text;
    EXPECT_NE(joined.find(" shells here "), std::string::npos) << text;
}

TEST(CharacterSpacing, BookReadsASpacingAsWideAsABlankAsAWordSpace)
{
    if (!HaveTool("unzip"))
        GTEST_SKIP() << "unzip missing";
    ScopedConfigHome config;
    ScopedTempFolder folder;
    const std::filesystem::path epub = folder.Path() / "out.epub";
    ASSERT_TRUE(ConvertToEpub(EngineFixture(kFixture), 1, 1, epub));
    ExpectWordsApart(EpubText(epub, folder.Path()));
}

TEST(CharacterSpacing, WordDocumentReadsASpacingAsWideAsABlankAsAWordSpace)
{
    if (!HaveTool("antiword"))
        GTEST_SKIP() << "antiword missing";
    ScopedConfigHome config;
    ScopedTempFolder folder;
    std::string text;
    ASSERT_TRUE(ConvertToDocText(EngineFixture(kFixture), folder.Path(), &text));
    ExpectWordsApart(text);
}

}  // namespace
