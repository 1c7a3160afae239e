// E-books get real paragraphs: the lines of a paragraph of a corpus page are joined into
// one paragraph of the book (word-weighted median length) and its words keep their order.

#include "CorpusTextSupport.h"

#include <gtest/gtest.h>

#include <cctype>

namespace {

using namespace corpus_text;

// The words of each of the book's paragraphs, headings, list items and text-only table
// cells (contents entries) that has any.
std::vector<std::vector<std::string>> ParagraphWords(const std::vector<std::string>& pages)
{
    std::vector<std::vector<std::string>> paragraphs;
    for (const std::string& page : pages) {
        for (std::size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
            std::size_t name = at + 1;
            while (name < page.size() && std::isalnum(static_cast<unsigned char>(page[name])))
                ++name;
            const std::string tag = page.substr(at + 1, name - at - 1);
            const bool block = tag == "p" || tag == "li" || tag == "td" ||
                               (tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6');
            if (!block || name >= page.size() || (page[name] != ' ' && page[name] != '>'))
                continue;
            const std::size_t end = page.find("</" + tag + ">", name);
            if (end == std::string::npos)
                break;
            // A cell counts only when it holds its text directly (a contents row's entry);
            // the paragraphs of other cells count one by one.
            if (tag == "td" && page.substr(at, end - at).find("<p") != std::string::npos)
                continue;
            if (std::vector<std::string> words = Words(MarkupText(page.substr(at, end - at))); !words.empty())
                paragraphs.push_back(std::move(words));
            at = end;
        }
    }
    return paragraphs;
}

// Word counts of the book's paragraphs, headings, list items and contents entries.
std::vector<std::size_t> ParagraphLengths(const std::vector<std::string>& pages)
{
    std::vector<std::size_t> lengths;
    for (const std::vector<std::string>& words : ParagraphWords(pages))
        lengths.push_back(words.size());
    return lengths;
}

// The length of the paragraph that holds the median word.
std::size_t WeightedMedian(std::vector<std::size_t> lengths)
{
    std::sort(lengths.begin(), lengths.end());
    std::size_t total = 0;
    for (const std::size_t n : lengths)
        total += n;
    std::size_t seen = 0;
    for (const std::size_t n : lengths) {
        seen += n;
        if (seen * 2 >= total)
            return n;
    }
    return 0;
}

// True when the corpus file and the tools the book is read with are here.
bool CanConvert(const char* file)
{
    return std::filesystem::exists(CorpusFile(file)) && HaveTool("unzip");
}

// The pages of the book made of pages FIRST to LAST of a corpus file, in FOLDER.
std::vector<std::string> BookPages(const char* file, int first, int last, const std::filesystem::path& folder)
{
    const std::filesystem::path epub = folder / "out.epub";
    if (!ConvertToEpub(CorpusFile(file), first, last, epub)) {
        ADD_FAILURE() << ReadAll(epub.string() + ".log");
        return {};
    }
    return EpubPages(epub, folder);
}

struct ParagraphCase {
    const char* file;
    int first;
    int last;
};

class EbookParagraphs : public ::testing::TestWithParam<ParagraphCase> {};

TEST_P(EbookParagraphs, LinesOfAParagraphBecomeOneParagraph)
{
    const ParagraphCase& c = GetParam();
    if (!CanConvert(c.file))
        GTEST_SKIP() << "corpus file or unzip missing";
    ScopedConfigHome config;
    ScopedTempFolder folder;
    const std::vector<std::size_t> lengths = ParagraphLengths(BookPages(c.file, c.first, c.last, folder.Path()));
    ASSERT_FALSE(lengths.empty());
    EXPECT_GE(WeightedMedian(lengths), 25u) << lengths.size() << " paragraphs";
}

INSTANTIATE_TEST_SUITE_P(Corpus, EbookParagraphs,
                         ::testing::Values(ParagraphCase{"prose/xetex-faq.pdf", 9, 12},
                                           ParagraphCase{"prose/groff-gs.pdf", 1, 3},
                                           ParagraphCase{"fonts/type1-notounicode.pdf", 1, 4}),
                         [](const ::testing::TestParamInfo<ParagraphCase>& info) {
                             std::string name = std::filesystem::path(info.param.file).stem().string();
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// A phrase that runs over a line break of the page, in a paragraph whose line boxes
// differ: the first line of a column (no leading shared above it), a line beside one
// with taller glyphs.
struct WrapCase {
    const char* file;
    int page;
    const char* phrase;
};

class EbookWrappedLines : public ::testing::TestWithParam<WrapCase> {};

TEST_P(EbookWrappedLines, PhraseOverALineBreakStaysInOneParagraph)
{
    const WrapCase& c = GetParam();
    if (!CanConvert(c.file))
        GTEST_SKIP() << "corpus file or unzip missing";
    ScopedConfigHome config;
    ScopedTempFolder folder;
    const std::vector<std::string> phrase = Words(c.phrase);
    bool found = false;
    for (const std::vector<std::string>& words : ParagraphWords(BookPages(c.file, c.page, c.page, folder.Path())))
        found = found || std::search(words.begin(), words.end(), phrase.begin(), phrase.end()) != words.end();
    EXPECT_TRUE(found) << c.phrase;
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, EbookWrappedLines,
    ::testing::Values(WrapCase{"prose/fedreg-3col.pdf", 4, "bring the airplanes into regulatory compliance."},
                      // A ragged line whose next word misses the free space by a few twips.
                      WrapCase{"prose/fedreg-3col.pdf", 1, "wire routing installations, completing an angle of attack"},
                      WrapCase{"fonts/type1-notounicode.pdf", 1, "It supports both using COM components"},
                      WrapCase{"fonts/type1-notounicode.pdf", 1, "an extension of the IDL found in DCE"},
                      // A contents entry of two lines, the leaders on the second only.
                      WrapCase{"prose/xetex-faq.pdf", 3, "Why should I choose Debian over some other distribution"},
                      WrapCase{"prose/xetex-faq.pdf", 3, "Foundation\xe2\x80\x99s GNU project"},
                      // A description list's entry labelled by several words, its lines after
                      // the first indented: the word broken between them joins them (its
                      // hyphen made soft).
                      WrapCase{"prose/xetex-faq.pdf", 11, "developers required sophisti\xc2\xad" "cated tools"}),
    [](const ::testing::TestParamInfo<WrapCase>& info) {
        std::string name = std::filesystem::path(info.param.file).stem().string() + "_" + std::to_string(info.index);
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

}  // namespace
