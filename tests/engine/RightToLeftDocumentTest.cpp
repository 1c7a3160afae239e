// A Hebrew or Arabic line stands on the page with its glyphs left to right; the book and the
// Word document hold it in reading order, as a reader of the page reads it: each word's
// letters from the right, the words from the right, a Latin word whole, the bracket that
// opens the bracketed word first. The Arabic line is mapped to presentation forms, as many
// producers of Arabic and Persian text write it.

#include "CorpusTextSupport.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace corpus_text;

struct RightToLeftCase {
    const char* name;
    const char* fixture;
    const char* expected;  // UTF-8
};

class RightToLeftDocument : public ::testing::TestWithParam<RightToLeftCase> {};

TEST_P(RightToLeftDocument, BookHoldsTheLineInReadingOrder)
{
    if (!HaveTool("unzip"))
        GTEST_SKIP() << "unzip missing";
    ScopedConfigHome config;
    ScopedTempFolder folder;
    const std::filesystem::path epub = folder.Path() / "out.epub";
    ASSERT_TRUE(ConvertToEpub(EngineFixture(GetParam().fixture), 1, 1, epub));
    EXPECT_NE(EpubText(epub, folder.Path()).find(GetParam().expected), std::string::npos);
}

TEST_P(RightToLeftDocument, WordDocumentHoldsTheLineInReadingOrder)
{
    if (!HaveTool("antiword"))
        GTEST_SKIP() << "antiword missing";
    ScopedConfigHome config;
    ScopedTempFolder folder;
    const std::filesystem::path doc = folder.Path() / "out.doc";
    const std::filesystem::path tool = std::filesystem::path(FOLVANE_BIN_DIR) / "folvane-convert";
    ASSERT_EQ(Spawn({tool.string(), "--format", "doc", "--quiet", "-o", doc.string(),
                     EngineFixture(GetParam().fixture).string()},
                    folder.Path() / "convert.log"),
              0);
    ASSERT_EQ(Spawn({"antiword", "-w", "0", "-m", "UTF-8.txt", doc.string()}, folder.Path() / "doc.txt"), 0);
    EXPECT_NE(ReadAll(folder.Path() / "doc.txt").find(GetParam().expected), std::string::npos)
        << ReadAll(folder.Path() / "doc.txt");
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, RightToLeftDocument,
    ::testing::Values(RightToLeftCase{"Hebrew", "right-to-left.pdf", "\u05D0\u05D1\u05D2 word (\u05D0\u05D1)"},
                      RightToLeftCase{"ArabicPresentationForms", "right-to-left-forms.pdf",
                                      "\uFE8D\uFE8F\uFE95 word (\uFE8D\uFE8F)"}),
    [](const ::testing::TestParamInfo<RightToLeftCase>& info) { return std::string(info.param.name); });

}  // namespace
