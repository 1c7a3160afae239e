// Small capitals of expert fonts named in an encoding ("AEsmall", "Oslashsmall", "Lslashsmall",
// "OEsmall") and their dotless j: the glyph list gives them private-use codes, which a
// reader sees as nothing or as boxes. The book and the Word document hold the letters.

#include "CorpusTextSupport.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace corpus_text;

std::filesystem::path WriteFixture(const std::filesystem::path& folder)
{
    const std::string content = "BT /F1 14 Tf 20 100 Td (Small ABCDEF words) Tj ET\n";
    return WriteObjectsPdf(
        folder / "expert-small-caps.pdf",
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R "
         "/Resources << /Font << /F1 5 0 R >> >> >>",
         "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /Type /Encoding "
         "/BaseEncoding /WinAnsiEncoding /Differences [65 /AEsmall /Oslashsmall /Ethsmall /Lslashsmall /OEsmall "
         "/dotlessj] >> >>"});
}

// The letters in UTF-8, and no private-use code (U+E000-U+F8FF: EE-EF A3 lead bytes). The
// small capitals are a span of their own in the book, which the markup reading parts by a
// blank: blanks are left out.
void ExpectLetters(const std::string& text)
{
    std::string letters = text;
    std::erase_if(letters, [](char c) { return c == ' ' || c == '\n' || c == '\t'; });
    EXPECT_NE(letters.find("Small\xC3\xA6\xC3\xB8\xC3\xB0\xC5\x82\xC5\x93\xC8\xB7words"), std::string::npos)
        << text;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const auto next = static_cast<unsigned char>(text[i + 1]);
        EXPECT_FALSE(lead == 0xEE || (lead == 0xEF && next < 0xA4)) << "private-use code in " << text;
    }
}

TEST(ExpertSmallCaps, BookHoldsTheLetters)
{
    if (!HaveTool("unzip"))
        GTEST_SKIP() << "unzip missing";
    ScopedConfigHome config;
    ScopedTempFolder folder;
    const std::filesystem::path epub = folder.Path() / "out.epub";
    ASSERT_TRUE(ConvertToEpub(WriteFixture(folder.Path()), 1, 1, epub));
    ExpectLetters(EpubText(epub, folder.Path()));
}

TEST(ExpertSmallCaps, WordDocumentHoldsTheLetters)
{
    if (!HaveTool("antiword"))
        GTEST_SKIP() << "antiword missing";
    ScopedConfigHome config;
    ScopedTempFolder folder;
    std::string text;
    ASSERT_TRUE(ConvertToDocText(WriteFixture(folder.Path()), folder.Path(), &text));
    ExpectLetters(text);
}

}  // namespace
