// Word's Symbol bullets: Office maps the Symbol font's codes to U+F0xx, byte xx of the
// font. The book and the text export read them through the Symbol encoding, a bullet and
// alpha, where pdftotext leaves the private-use values.

#include "CorpusTextSupport.h"
#include "EngineTestSupport.h"
#include "Utf16TextFile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace corpus_text;

const std::filesystem::path kFixture =
    std::filesystem::path(FOLVANE_SOURCE_DIR) / "tests/fixtures/fonts/symbol-private-use.pdf";

void ExpectSymbolsRead(const std::string& text)
{
    EXPECT_NE(text.find("\u2022\u03B1"), std::string::npos) << text;
    EXPECT_EQ(text.find("\uF0B7"), std::string::npos) << text;
    EXPECT_EQ(text.find("\uF061"), std::string::npos) << text;
}

TEST(SymbolBullets, BookReadsOfficeSymbolBytes)
{
    if (!HaveTool("unzip"))
        GTEST_SKIP() << "unzip missing";
    ScopedConfigHome config;
    ScopedTempFolder folder;
    const std::filesystem::path epub = folder.Path() / "out.epub";
    ASSERT_TRUE(ConvertToEpub(kFixture, 1, 1, epub));
    ExpectSymbolsRead(EpubText(epub, folder.Path()));
}

TEST(SymbolBullets, TextExportReadsOfficeSymbolBytes)
{
    ScopedConfigHome config;
    ScopedTempFolder folder;
    const std::filesystem::path txt = folder.Path() / "out.txt";
    const std::filesystem::path tool = std::filesystem::path(FOLVANE_BIN_DIR) / "folvane-convert";
    ASSERT_EQ(Spawn({tool.string(), "--format", "txt", "--quiet", "-o", txt.string(), kFixture.string()},
                    folder.Path() / "convert.log"),
              0);
    ExpectSymbolsRead(ReadUtf16TextFile(txt));
}

}  // namespace
