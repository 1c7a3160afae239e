// The plain-text export: file layout on a fixture, and the words of real prose files
// against pdftotext's.

#include "engine/PDFDocument.h"

#include "engine/PdfLibrarySession.h"
#include "foundation/TextConversions.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/Utf16TextFile.h"
#include "tests/support/TestResources.h"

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

// The lines of a text file after its byte-order mark, as UTF-8, each ended by "|\n" where
// the file has CR LF (a line missing its break shows without the bar); a form feed starts
// the first line of every page after the first.
std::string TextLines(const std::filesystem::path& path)
{
    const std::string bytes = ReadBytes(path);
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF || static_cast<unsigned char>(bytes[1]) != 0xFE)
        return "(no byte-order mark)";
    std::u16string text = FromUtf16Le(bytes).substr(1);
    for (std::size_t at = 0; (at = text.find(u"\r\n", at)) != std::u16string::npos;)
        text.replace(at, 2, u"|\n");
    return Utf16ToUtf8(text);
}

struct LinesCase {
    const char* name;
    const char* fixture;
    bool textOnly;  // as the converter exports text: no paths, so no ruled tables
    const char* lines;
};

class TextExportLines : public ::testing::TestWithParam<LinesCase> {
protected:
    PdfLibrarySession m_session;
    ScopedTempFolder m_folder;
};

// Each line of a page is one line of the text, nothing stands for the space between lines,
// and a form feed parts the pages.
TEST_P(TextExportLines, WritesEachLineOfThePageAsOneLine)
{
    PDFDocument document;
    ASSERT_TRUE(document.Open(ToU16(EngineFixture(GetParam().fixture))));
    if (GetParam().textOnly)
        document.SetTextOptions(2, true, true, 0, 0);
    const std::filesystem::path target = m_folder.Path() / "out.txt";
    const std::vector<PDFDocument::PageRange> all{{1, 0}};
    ASSERT_TRUE(document.ExportText(ToU16(target), all));
    EXPECT_EQ(TextLines(target), GetParam().lines);
}

// text-lines.pdf: a heading, a three-line paragraph well below it and a line far down the
// first page; one line on the second. two-columns.pdf: two columns whose lines share
// baselines, read column by column, never across the gutter. lo-table.pdf: a ruled table
// between two paragraphs: without its rules no table is found, and a row is parted only where
// its cells stand well apart (the first column is narrow, the figures right-aligned); with them the table is found, and the text of
// each cell is a line of its own, row by row, where the table stands in the page's list
// (after the lines). column-gaps.pdf: a label and its value, a line number and its line
// stand apart, a line each; a justified line whose word gaps are all alike and two
// sentences a typewriter's two spaces apart stay whole. right-to-left.pdf: a Hebrew line
// whose glyphs stand left to right is written in the order it is read, from the right, its
// Latin word and brackets the right way round.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, TextExportLines,
    ::testing::Values(LinesCase{"Paragraph", "text-lines.pdf", true,
                                "A heading above the paragraph|\n"
                                "The first line of a paragraph that goes on|\n"
                                "in a second line set right below the first,|\n"
                                "and it ends in this third and last line.|\n"
                                "A line far down the page.|\n"
                                "\fThe second page holds one line.|\n"},
                      LinesCase{"SideBySideColumns", "two-columns.pdf", true,
                                "The river rises in the hills above the town and|\n"
                                "runs south through a valley of farms and small|\n"
                                "woods before it reaches the coast. In spring the|\n"
                                "melting snow fills it to the top of its banks and|\n"
                                "the old mill at the ford turns faster than at any|\n"
                                "other time of the year, so the miller grinds the|\n"
                                "grain of three villages in a few weeks of work.|\n"
                                "In summer the water falls so low that children|\n"
                                "cross it on the stones without wetting their feet.|\n"
                                "The bridge was built of oak two hundred years ago|\n"
                                "and rebuilt in stone after the great flood took it.|\n"
                                "Boats still carry timber down to the harbour.|\n"
                                "The harbour lies behind a long wall of granite that|\n"
                                "keeps the winter storms away from the moorings.|\n"
                                "Fishing boats leave before dawn and come back in|\n"
                                "the afternoon, when the market opens on the quay|\n"
                                "and buyers from the inland towns arrive by cart.|\n"
                                "A lighthouse stands at the end of the wall; its|\n"
                                "keeper lives in a cottage at its foot with his|\n"
                                "family and a dog that greets every boat that comes|\n"
                                "in. Ships larger than the fishing fleet anchor in|\n"
                                "the bay and send their goods ashore by lighter, as|\n"
                                "the harbour is too shallow for them at low tide.|\n"
                                "The town has grown around the river and the sea.|\n"},
                      LinesCase{"TableRows", "lo-table.pdf", true,
                                "Quarterly figures|\nRegion Q1|\nQ2|\nQ3|\nNorth 1,200 1,350 1,410|\nSouth 980|\n"
                                "1,020 1,105|\nEast|\n1,500 1,480 1,620|\nEnd of report.|\n"},
                      LinesCase{"ColumnGaps", "column-gaps.pdf", true,
                                "Name:|\nHydrographic|\n12|\nThe hearing came on|\n"
                                "every word gap here is wide|\nEnds. Next|\n"},
                      LinesCase{"RightToLeft", "right-to-left.pdf", true,
                                "\u05D0\u05D1\u05D2 word (\u05D0\u05D1)|\n"},
                      LinesCase{"RightToLeftPresentationForms", "right-to-left-forms.pdf", true,
                                "\uFE8D\uFE8F\uFE95 word (\uFE8D\uFE8F)|\n"},
                      LinesCase{"TableCells", "lo-table.pdf", false,
                                "Quarterly figures|\nEnd of report.|\nRegion|\nQ1|\nQ2|\nQ3|\nNorth|\n1,200|\n"
                                "1,350|\n1,410|\nSouth|\n980|\n1,020|\n1,105|\nEast|\n1,500|\n1,480|\n1,620|\n"}),
    [](const ::testing::TestParamInfo<LinesCase>& info) { return std::string(info.param.name); });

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
    const std::filesystem::path corpus = folvane::testing::CorpusDir();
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
