// Word spaces set as gaps between glyphs (justified TeX and XeTeX lines, where the font's
// own blank is never drawn) come out as spaces: the words of converted corpus pages are
// pdftotext's words, none glued to the next.

#include "CorpusTextSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace corpus_text;

struct GapCase {
    const char* file;
    int first;
    int last;
    const char* phrase;  // words pdftotext reads on these pages, in this order
    double minimum;      // word precision and recall against pdftotext
    const char* name = nullptr;  // the case's name where its file has another case
};

class WordSpaces : public ::testing::TestWithParam<GapCase> {};

TEST_P(WordSpaces, GapsAsWideAsABlankSeparateWords)
{
    const GapCase& c = GetParam();
    const std::filesystem::path pdf = CorpusFile(c.file);
    if (!std::filesystem::exists(pdf) || !HaveTool("pdftotext") || !HaveTool("unzip"))
        GTEST_SKIP() << "corpus file, pdftotext or unzip missing";
    ScopedConfigHome config;
    ScopedTempFolder folder;
    const std::filesystem::path epub = folder.Path() / "out.epub";
    ASSERT_TRUE(ConvertToEpub(pdf, c.first, c.last, epub)) << ReadAll(epub.string() + ".log");
    std::string text;
    for (const std::string& page : EpubPages(epub, folder.Path()))
        text += MarkupText(page) + " ";
    const std::vector<std::string> words = Words(text);
    const Comparison comparison = Compare(PdfWords(pdf, c.first, c.last, folder.Path()), words);
    std::string extra;
    for (const std::string& w : comparison.extra)
        extra += w + " ";
    EXPECT_GE(comparison.precision, c.minimum) << "words pdftotext does not read: " << extra;
    EXPECT_GE(comparison.recall, c.minimum) << "of " << comparison.expected;

    std::string joined = " ";
    for (const std::string& w : words)
        joined += w + " ";
    EXPECT_NE(joined.find(std::string(" ") + c.phrase + " "), std::string::npos) << c.phrase;
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, WordSpaces,
    ::testing::Values(GapCase{"prose/xetex-faq.pdf", 1, 6, "the debian gnu linux faq", 0.98},
                      GapCase{"fonts/type1-notounicode.pdf", 3, 4, "unique identifiers are composed of 16 hexadecimal", 0.98},
                      // a word space before a word in another font ("The pdfmark Operator");
                      // the title page's letter-spaced title ("G N U") pdftotext reads whole
                      GapCase{"prose/groff-gs.pdf", 1, 2, "the pdfmark operator", 0.95},
                      GapCase{"prose/latex-2col.pdf", 1, 2, "recent machine learning techniques can be modified",
                              // pdftotext splits small capitals ("B ASICS") and reads formulas apart
                              0.96},
                      // a typewriter font without a blank of its own: its word spaces are one
                      // cell wide, narrower than the blank of the face standing in for it
                      GapCase{"fonts/type1-notounicode.pdf", 6, 7, "hyper long long int64", 0.98, "typewriter"}),
    [](const ::testing::TestParamInfo<GapCase>& info) {
        std::string name = info.param.name != nullptr ? info.param.name
                                                      : std::filesystem::path(info.param.file).stem().string();
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

}  // namespace
