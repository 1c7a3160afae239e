// Whole conversions through the developer tool, checked by readers that are not ours:
// epubcheck for the EPUB books, antiword for the Word documents, pdftotext for the
// words of the source.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct CommandResult {
    int status = -1;
    std::string output;
};

// Runs a fixed command line built from our own paths only (no user input).
CommandResult Run(const std::string& command)
{
    CommandResult result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return result;
    std::array<char, 4096> buffer{};
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.output.append(buffer.data(), got);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string Quote(const std::filesystem::path& path)
{
    std::string quoted = "'";
    for (char c : path.string()) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

bool HaveTool(const char* name)
{
    return Run(std::string("command -v ") + name).status == 0;
}

std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    for (unsigned char c : text) {
        if (std::isalnum(c)) {
            word += static_cast<char>(std::tolower(c));
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

// How many of the expected words appear in `actual` in the same order (a greedy
// walk: words that are missing or out of order are skipped).
std::size_t WordsInOrder(const std::vector<std::string>& expected, const std::vector<std::string>& actual)
{
    std::size_t found = 0;
    std::size_t position = 0;
    for (const std::string& word : expected) {
        for (std::size_t i = position; i < actual.size() && i < position + 40; ++i) {
            if (actual[i] == word) {
                ++found;
                position = i + 1;
                break;
            }
        }
    }
    return found;
}

std::filesystem::path Tool()
{
    return std::filesystem::path(FOLVANE_BIN_DIR) / "folvane-convert";
}

std::filesystem::path Source(const char* relative)
{
    return std::filesystem::path(FOLVANE_SOURCE_DIR) / relative;
}

// The source's words in reading order as pdftotext sees them (one column at a time).
std::string PdfText(const std::filesystem::path& pdf)
{
    return Run("pdftotext -enc UTF-8 " + Quote(pdf) + " -").output;
}

std::string EpubText(const std::filesystem::path& epub, const std::filesystem::path& folder)
{
    const std::filesystem::path unpacked = folder / "unpacked";
    Run("unzip -q -o " + Quote(epub) + " -d " + Quote(unpacked));
    std::string text;
    std::vector<std::filesystem::path> pages;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(unpacked))
        if (entry.path().extension() == ".xhtml" || entry.path().extension() == ".html")
            pages.push_back(entry.path());
    std::sort(pages.begin(), pages.end());
    for (const auto& page : pages) {
        // Tags out, so only the words remain; markup names are not words of the PDF.
        const std::string markup = Run("sed -e 's/<[^>]*>/ /g' " + Quote(page)).output;
        if (page.filename().string().find("nav") == std::string::npos)
            text += markup;
    }
    return text;
}

class EndToEndConversion : public ::testing::TestWithParam<const char*> {};

TEST_P(EndToEndConversion, WritesTheSourceWordsInReadingOrderToEpubAndDoc)
{
    if (!HaveTool("pdftotext") || !HaveTool("antiword") || !HaveTool("unzip") || !HaveTool("java"))
        GTEST_SKIP() << "pdftotext, antiword, unzip or java missing";
    ScopedConfigHome config;
    ScopedTempFolder folder;
    const std::filesystem::path pdf = Source(GetParam());
    const std::vector<std::string> expected = Words(PdfText(pdf));
    ASSERT_FALSE(expected.empty());

    const std::filesystem::path epub = folder.Path() / "out.epub";
    CommandResult converted = Run(Quote(Tool()) + " --format epub -o " + Quote(epub) + " " + Quote(pdf));
    ASSERT_EQ(converted.status, 0) << converted.output;
    const CommandResult check = Run("java -jar /usr/bin/epubcheck " + Quote(epub));
    EXPECT_EQ(check.status, 0) << check.output;
    const std::vector<std::string> epubWords = Words(EpubText(epub, folder.Path()));
    EXPECT_GE(WordsInOrder(expected, epubWords) * 10, expected.size() * 9)
        << "EPUB words: " << epubWords.size() << " of " << expected.size();

    const std::filesystem::path doc = folder.Path() / "out.doc";
    converted = Run(Quote(Tool()) + " --format doc -o " + Quote(doc) + " " + Quote(pdf));
    ASSERT_EQ(converted.status, 0) << converted.output;
    const CommandResult words = Run("antiword -w 0 " + Quote(doc));
    ASSERT_EQ(words.status, 0) << words.output;
    const std::vector<std::string> docWords = Words(words.output);
    EXPECT_GE(WordsInOrder(expected, docWords) * 10, expected.size() * 9)
        << "DOC words: " << docWords.size() << " of " << expected.size() << "\n" << words.output;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EndToEndConversion,
                         ::testing::Values("resources/samples/sample.pdf", "tests/fixtures/engine/two-pages.pdf",
                                           "tests/fixtures/pdf/content-libreoffice.pdf",
                                           "tests/fixtures/pdf/content-cairo.pdf"));

TEST(EndToEndConversion, KeepsTheTwoColumnsOfTheSampleApart)
{
    if (!HaveTool("antiword"))
        GTEST_SKIP() << "antiword missing";
    ScopedConfigHome config;
    ScopedTempFolder folder;
    const std::filesystem::path doc = folder.Path() / "sample.doc";
    const CommandResult converted = Run(Quote(Tool()) + " --format doc --pages 2 -o " + Quote(doc) + " " +
                                        Quote(Source("resources/samples/sample.pdf")));
    ASSERT_EQ(converted.status, 0) << converted.output;
    const std::string text = Run("antiword -w 0 " + Quote(doc)).output;
    // The last words of the left column come before the first words of the right one.
    const std::size_t leftEnd = text.find("line by line");
    const std::size_t rightStart = text.find("The right column follows");
    ASSERT_NE(leftEnd, std::string::npos) << text;
    ASSERT_NE(rightStart, std::string::npos) << text;
    EXPECT_LT(leftEnd, rightStart) << text;
    EXPECT_EQ(text.find("its lines The right"), std::string::npos) << text;
}

} // namespace
