// The plain-text export: file layout on a fixture, and the words of real prose files
// against pdftotext's.

#include "engine/PDFDocument.h"

#include "engine/PdfLibrarySession.h"
#include "foundation/TextConversions.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/Utf16TextFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

std::u16string ToU16(const std::filesystem::path& path) { return Utf8ToUtf16(path.string()); }

// pdftotext's text, run on our own fixture paths only.
std::string PdfToText(const std::filesystem::path& pdf)
{
    std::string text;
    const std::string command = "pdftotext -enc UTF-8 '" + pdf.string() + "' - 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return text;
    std::array<char, 4096> buffer{};
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        text.append(buffer.data(), got);
    ::pclose(pipe);
    return text;
}

// Words of UTF-8 text: runs of letters and digits (any byte above ASCII counts as one),
// ASCII lower-cased.
std::map<std::string, int> WordCounts(const std::string& text)
{
    std::map<std::string, int> words;
    std::string word;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c >= 0x80) {
            word += static_cast<char>(std::tolower(c));
        } else if (!word.empty()) {
            ++words[word];
            word.clear();
        }
    }
    if (!word.empty())
        ++words[word];
    return words;
}

double WordF1(const std::string& expected, const std::string& actual)
{
    const auto want = WordCounts(expected);
    const auto got = WordCounts(actual);
    long wantTotal = 0;
    long gotTotal = 0;
    long common = 0;
    for (const auto& [word, count] : want) {
        wantTotal += count;
        const auto it = got.find(word);
        if (it != got.end())
            common += std::min(count, it->second);
    }
    for (const auto& entry : got)
        gotTotal += entry.second;
    if (wantTotal == 0 || gotTotal == 0)
        return 0.0;
    const double precision = static_cast<double>(common) / gotTotal;
    const double recall = static_cast<double>(common) / wantTotal;
    return precision + recall > 0 ? 2 * precision * recall / (precision + recall) : 0.0;
}

class TextExportTest : public ::testing::Test {
protected:
    PdfLibrarySession m_session;
    ScopedTempFolder m_folder;
};

// text-lines.pdf: a heading, a three-line paragraph well below it and a line far down
// the first page; one line on the second. Each line of a page is one line of the text,
// nothing stands for the space between them, and a form feed parts the pages.
TEST_F(TextExportTest, WritesEachLineOfThePageAsOneLineAndAFormFeedBetweenPages)
{
    PDFDocument document;
    ASSERT_TRUE(document.Open(ToU16(EngineFixture("text-lines.pdf"))));
    const std::filesystem::path target = m_folder.Path() / "out.txt";
    const std::vector<PDFDocument::PageRange> all{{1, 0}};
    ASSERT_TRUE(document.ExportText(ToU16(target), all));

    const std::string bytes = ReadBytes(target);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xFE);
    const std::u16string text = FromUtf16Le(bytes).substr(1);
    std::vector<std::u16string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find(u"\r\n", start);
        ASSERT_NE(end, std::u16string::npos) << "the last line has no line break";
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    const std::vector<std::u16string> expected{u"A heading above the paragraph",
                                               u"The first line of a paragraph that goes on",
                                               u"in a second line set right below the first,",
                                               u"and it ends in this third and last line.",
                                               u"A line far down the page.",
                                               u"\fThe second page holds one line."};
    EXPECT_EQ(lines, expected);
}

// A ruled table's words are the words of its cells: none is left out of the text.
TEST_F(TextExportTest, WritesTheTextOfEveryTableCell)
{
    const std::filesystem::path pdf = EngineFixture("lo-table.pdf");
    PDFDocument document;
    ASSERT_TRUE(document.Open(ToU16(pdf)));
    const std::filesystem::path target = m_folder.Path() / "table.txt";
    const std::vector<PDFDocument::PageRange> all{{1, 0}};
    ASSERT_TRUE(document.ExportText(ToU16(target), all));
    const std::string ours = ReadUtf16TextFile(target);
    for (const std::string word : {"Quarterly", "Region", "Q3", "North", "1,350", "South", "1,105", "East", "1,620",
                                   "report"})
        EXPECT_NE(ours.find(word), std::string::npos) << word << " missing from:\n" << ours;
}

TEST_F(TextExportTest, ASelectionWithoutPagesWritesNothing)
{
    PDFDocument document;
    ASSERT_TRUE(document.Open(ToU16(EngineFixture("two-pages.pdf"))));
    const std::filesystem::path target = m_folder.Path() / "none.txt";
    const std::vector<PDFDocument::PageRange> beyond{{5, 7}};
    EXPECT_FALSE(document.ExportText(ToU16(target), beyond));
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(TextExportTest, AStopRemovesThePartialFile)
{
    PDFDocument document;
    ASSERT_TRUE(document.Open(ToU16(EngineFixture("two-pages.pdf"))));
    int reports = 0;
    document.SetProgressCallback(
        [](void* user, int, int, bool) { return ++*static_cast<int*>(user) < 3; }, &reports);
    const std::filesystem::path target = m_folder.Path() / "stopped.txt";
    const std::vector<PDFDocument::PageRange> all{{1, 0}};
    EXPECT_FALSE(document.ExportText(ToU16(target), all));
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(TextExportTest, AnUnwritableTargetFails)
{
    PDFDocument document;
    ASSERT_TRUE(document.Open(ToU16(EngineFixture("two-pages.pdf"))));
    const std::vector<PDFDocument::PageRange> all{{1, 0}};
    EXPECT_FALSE(document.ExportText(ToU16(m_folder.Path() / "missing" / "out.txt"), all));
}

// Prose of three producers (Distiller, a federal register set in three columns, Word):
// the words of our text against pdftotext's, as a median F1 over the files (each file's
// figure is printed for the record; tools/engine/text-f1.py measures the whole corpus).
TEST_F(TextExportTest, ProseWordsMatchPdftotext)
{
    const std::filesystem::path corpus = std::filesystem::path(FOLVANE_SOURCE_DIR) / ".." / "shared" / "corpus-dev";
    const std::array<const char*, 3> files{"prose/distiller-scotus.pdf", "prose/fedreg-3col.pdf", "prose/word2010.pdf"};
    std::vector<double> scores;
    for (const char* name : files) {
        const std::filesystem::path pdf = corpus / name;
        if (!std::filesystem::exists(pdf))
            GTEST_SKIP() << "developer corpus not found";
        PDFDocument document;
        ASSERT_TRUE(document.Open(ToU16(pdf))) << name;
        document.SetTextOptions(2, true, true, 0, 0);
        const std::filesystem::path target = m_folder.Path() / "prose.txt";
        const std::vector<PDFDocument::PageRange> all{{1, 0}};
        ASSERT_TRUE(document.ExportText(ToU16(target), all)) << name;
        const std::string ours = ReadUtf16TextFile(target);
        const double score = WordF1(PdfToText(pdf), ours);
        std::printf("%s: word F1 %.4f\n", name, score);
        scores.push_back(score);
    }
    std::sort(scores.begin(), scores.end());
    EXPECT_GE(scores[scores.size() / 2], 0.98);
}

} // namespace
