// Ruled tables of the field corpus converted through the developer tool and read back by
// independent readers: python3-xlrd for the workbooks, LibreOffice (through ODT) for the
// Word documents, epubcheck and the book's markup for the EPUB books.

#include "tests/support/RunCommand.h"
#include "tests/support/TestResources.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Quotes a path for the shell that RunCommand's lines are written for, so spaces in a temporary or
// source path do not split the argument. The path itself must hold no single quote.
std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }

fs::path Corpus(const char* name)
{
    return folvane::testing::CorpusDir() / "tables" / name;
}

fs::path Script(const char* name) { return fs::path(FOLVANE_SOURCE_DIR) / "tools" / "tables" / name; }

// Reads the number behind the first "key=" in a script's output: "match_rate=0.995" gives 0.995,
// and strtod stops at whatever follows the digits. A missing key gives -1, which no bound in these
// tests accepts, so a script that printed nothing fails the check instead of passing it.
double Number(const std::string& text, const std::string& key)
{
    const std::size_t at = text.find(key + "=");
    return at == std::string::npos ? -1.0 : std::strtod(text.c_str() + at + key.size() + 1, nullptr);
}

// "rows x columns" of every table a reader listed, with how often each occurs.
std::map<std::string, int> TableShapes(const std::string& listing)
{
    std::map<std::string, int> shapes;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        int rows = 0;
        int columns = 0;
        // Only a result of 2, both numbers read, counts as a table; other lines of the listing are
        // passed over, and text behind the column count is ignored. "table rows=57 columns=25"
        // adds one to "57x25".
        if (std::sscanf(line.c_str(), "table rows=%d columns=%d", &rows, &columns) == 2)
            ++shapes[std::to_string(rows) + "x" + std::to_string(columns)];
    }
    return shapes;
}

// Gives each corpus test a folder of its own and the steps they share: Convert runs the converter
// and names its output, Check hands that output to a Python script, and Number or TableShapes
// reads what the script printed.
class TableConversion : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One file stands for the whole corpus. A skip here keeps the test body from running, but
        // TearDown still runs, with m_folder empty and so nothing to remove.
        if (!fs::exists(Corpus("nics-2015-11.pdf")))
            GTEST_SKIP() << "field corpus not beside the source tree";
        // The process id keeps test processes that run side by side out of each other's folder;
        // tests within one process run in turn and may use the same name again.
        m_folder = fs::temp_directory_path() / ("folvane-tables-" + std::to_string(::getpid()));
        fs::create_directories(m_folder);
    }
    void TearDown() override
    {
        std::error_code ignored;
        // The overload with an error code reports a failed removal there instead of throwing, so a
        // leftover file does not fail the test.
        fs::remove_all(m_folder, ignored);
    }

    // Converts a corpus file and returns the output's path. options is pasted right behind the
    // format, so it must begin with a space and bring its own shell quotes. A failed conversion is
    // recorded with EXPECT, as ASSERT cannot be used in a function that returns a value; the
    // caller goes on and its reader then meets a missing or partial file.
    fs::path Convert(const char* pdf, const char* format, const std::string& options = {})
    {
        // The counter keeps two conversions of one file in a test apart: the first xls of
        // warn-excel.pdf is warn-excel1.xls, the second warn-excel2.xls.
        const fs::path out = m_folder / (fs::path(pdf).stem().string() + std::to_string(++m_count) + "." + format);
        const CommandResult r = RunCommand(Q(fs::path(FOLVANE_BIN_DIR) / "folvane-convert") + " --quiet --format " + format +
                                   options + " -o " + Q(out) + " " + Q(Corpus(pdf)));
        EXPECT_EQ(r.status, 0) << r.output;
        return out;
    }

    // Leaves the exit status to the caller. Where a test looks only at Number or TableShapes, a
    // failed script shows up as -1 or as a count of 0.
    CommandResult Check(const std::string& arguments) { return RunCommand("/usr/bin/python3 " + arguments); }

    fs::path m_folder;
    int m_count = 0;
};

}  // namespace

TEST_F(TableConversion, NicsWorkbookHoldsEveryStateRowOfTheCsv)
{
    const fs::path xls = Convert("nics-2015-11.pdf", "xls");
    const CommandResult r = Check(Q(Script("xls-table-check.py")) + " rows " + Q(xls) + " " + Q(Corpus("nics-2015-11.csv")));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_GE(Number(r.output, "match_rate"), 0.99) << r.output;
}

TEST_F(TableConversion, WorkbooksKeepSpansPagesAndNumbers)
{
    const CommandResult merged = Check(Q(Script("xls-table-check.py")) + " merged " +
                                 Q(Convert("curves-spans.pdf", "xls")) + " 3");
    EXPECT_GE(Number(merged.output, "wide_merged"), 5) << merged.output;

    const CommandResult sheets = Check(Q(Script("xls-table-check.py")) + " sheets " + Q(Convert("warn-excel.pdf", "xls")));
    // No sheet option is passed here. The 17 sheets that SheetOptionsPlaceThePagesTables expects
    // with one sheet per table are one more, for the second table on the last page.
    EXPECT_EQ(Number(sheets.output, "sheets"), 16) << sheets.output;

    const CommandResult numbers = Check(Q(Script("xls-table-check.py")) + " numbers " + Q(Convert("mtcars.pdf", "xls")) +
                                  " " + Q(Corpus("mtcars-p1.csv")));
    EXPECT_GE(Number(numbers.output, "numbers_found"), 1.0) << numbers.output;
}

TEST_F(TableConversion, SheetOptionsPlaceThePagesTables)
{
    struct Case {
        const char* set;
        // A double because it is compared with what Number returns.
        double sheets;
    };
    // One sheet for all pages; one sheet per table (the last page holds two tables).
    for (const Case c : {Case{"Excel Export Sheet=2", 1}, Case{"Excel Export Sheet=0", 17}}) {
        SCOPED_TRACE(c.set);
        // The option's name holds spaces, so the whole "Excel Export Sheet=2" is quoted to reach
        // the converter as one argument.
        const fs::path xls = Convert("warn-excel.pdf", "xls", std::string(" --set '") + c.set + "'");
        const CommandResult r = Check(Q(Script("xls-table-check.py")) + " sheets " + Q(xls));
        EXPECT_EQ(Number(r.output, "sheets"), c.sheets) << r.output;
    }
}

TEST_F(TableConversion, WordAndRtfDocumentsOpenWithRealTables)
{
    // "command -v" is built into the shell and exits with a status other than 0 when the program
    // is not found.
    if (RunCommand("command -v soffice").status != 0)
        GTEST_SKIP() << "LibreOffice not installed";
    const std::map<std::string, std::string> expected = {{"nics-2015-11.pdf", "57x25"},
                                                         {"curves-spans.pdf", "33x4"}};
    for (const auto& [pdf, shape] : expected) {
        SCOPED_TRACE(pdf);
        const CommandResult r = Check(Q(Script("office-tables.py")) + " odt " + Q(Convert(pdf.c_str(), "doc")));
        ASSERT_EQ(r.status, 0) << r.output;
        // Looking up a shape that was not listed gives 0, so a lost table fails, and so does one
        // split into parts of other sizes or written twice. Tables of other shapes are not looked
        // at.
        EXPECT_EQ(TableShapes(r.output)[shape], 1) << r.output;
    }
    // RTF carries the same table.
    const CommandResult rtf = Check(Q(Script("office-tables.py")) + " odt " + Q(Convert("nics-2015-11.pdf", "rtf")));
    EXPECT_EQ(TableShapes(rtf.output)["57x25"], 1) << rtf.output;
}

TEST_F(TableConversion, BooksCarryTableMarkupThatEpubcheckAccepts)
{
    const std::map<std::string, std::string> expected = {{"nics-2015-11.pdf", "57x25"},
                                                         {"curves-spans.pdf", "33x4"}};
    for (const auto& [pdf, shape] : expected) {
        SCOPED_TRACE(pdf);
        const fs::path epub = Convert(pdf.c_str(), "epub");
        const CommandResult check = RunCommand("java -jar /usr/bin/epubcheck " + Q(epub));
        // The text searched for ends at the errors, so warnings from epubcheck do not fail the
        // book.
        EXPECT_NE(check.output.find("0 fatals / 0 errors"), std::string::npos) << check.output;
        const CommandResult r = Check(Q(Script("office-tables.py")) + " epub " + Q(epub));
        EXPECT_EQ(TableShapes(r.output)[shape], 1) << r.output;
    }
    // The MOBI book carries the same table markup, read by the independent MOBI reader.
    const fs::path mobi = Convert("nics-2015-11.pdf", "mobi");
    const fs::path text = m_folder / "nics.txt";
    const CommandResult book = Check(Q(fs::path(FOLVANE_SOURCE_DIR) / "tests" / "writers" / "mobi" / "mobi_check.py") +
                               " book " + Q(mobi) + " " + Q(text));
    ASSERT_EQ(book.status, 0) << book.output;
    // With -o grep prints each match on a line of its own, so wc counts row tags even when many
    // stand on one line of markup. The 57 is the row count of the "57x25" table above.
    const CommandResult rows = RunCommand("grep -o '<tr' " + Q(text) + " | wc -l");
    EXPECT_EQ(std::stoi(rows.output), 57);
}

// lo-table.pdf: LibreOffice 7 exported lo-table.html (a bordered 4 x 4 table between two
// paragraphs) through ODT to PDF; its rules are hairline strokes.
TEST(TableConversionFixture, LibreOfficeTableBecomesWorkbookCellsAndAWordTable)
{
    const fs::path source = fs::path(FOLVANE_SOURCE_DIR) / "tests" / "fixtures" / "engine";
    const fs::path folder = fs::temp_directory_path() / ("folvane-lo-table-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // Ends behind "--format ", so each use begins with the format's name.
    const std::string tool = Q(fs::path(FOLVANE_BIN_DIR) / "folvane-convert") + " --quiet --format ";
    const fs::path xls = folder / "lo-table.xls";
    ASSERT_EQ(RunCommand(tool + "xls -o " + Q(xls) + " " + Q(source / "lo-table.pdf")).status, 0);
    const CommandResult rows = RunCommand("/usr/bin/python3 " + Q(Script("xls-table-check.py")) + " rows " + Q(xls) + " " +
                                  Q(source / "lo-table.csv"));
    EXPECT_EQ(Number(rows.output, "match_rate"), 1.0) << rows.output;
    // Only the Word half needs LibreOffice; without it the workbook has still been checked, so the
    // test is not skipped.
    if (RunCommand("command -v soffice").status == 0) {
        const fs::path doc = folder / "lo-table.doc";
        ASSERT_EQ(RunCommand(tool + "doc -o " + Q(doc) + " " + Q(source / "lo-table.pdf")).status, 0);
        const CommandResult r = RunCommand("/usr/bin/python3 " + Q(Script("office-tables.py")) + " odt " + Q(doc));
        EXPECT_EQ(TableShapes(r.output)["4x4"], 1) << r.output;
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// lo-rowspan.pdf: LibreOffice 7.4 exported lo-rowspan.html (a bordered table whose first
// column groups rows in threes) through ODT to PDF. A row where a group starts is as tall
// as that row alone, so the table keeps its height and LibreOffice lays every word of the
// page out again, from the Word document and from the RTF alike.
TEST(TableConversionFixture, RowSpansKeepEveryWordOfThePageInWordAndRtf)
{
    if (RunCommand("command -v soffice").status != 0 || RunCommand("command -v pdftotext").status != 0)
        GTEST_SKIP() << "LibreOffice or pdftotext not installed";
    const fs::path source = fs::path(FOLVANE_SOURCE_DIR) / "tests" / "fixtures" / "engine" / "lo-rowspan.pdf";
    const fs::path folder = fs::temp_directory_path() / ("folvane-lo-rowspan-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // Counts each word of a PDF's text, split at white space. Order and line breaks drop out, so a
    // page laid out differently still compares equal if its words are there.
    const auto words = [](const fs::path& pdf) {
        std::map<std::string, int> counts;
        std::istringstream text(RunCommand("pdftotext " + Q(pdf) + " -").output);
        std::string word;
        while (text >> word)
            ++counts[word];
        return counts;
    };
    const std::map<std::string, int> expected = words(source);
    // Guards the loops below: if pdftotext gave nothing for the source, there would be no word to
    // look for and the test would pass without checking anything.
    ASSERT_GE(expected.size(), 40U);
    for (const char* format : {"doc", "rtf"}) {
        SCOPED_TRACE(format);
        const fs::path out = folder / (std::string("rowspan.") + format);
        ASSERT_EQ(RunCommand(Q(fs::path(FOLVANE_BIN_DIR) / "folvane-convert") + " --quiet --format " + format + " -o " +
                             Q(out) + " " + Q(source))
                      .status,
                  0);
        // Both formats render to a file called rowspan.pdf, so each gets its own folder; otherwise
        // a failed RTF rendering could be judged by the PDF left from the Word document.
        const fs::path rendered = folder / format;
        // The profile inside the test's folder keeps LibreOffice apart from the user's own
        // settings and from an instance already running. The status is not looked at, since a
        // missing PDF shows below as missing words.
        RunCommand("soffice --headless -env:UserInstallation=file://" + (folder / "profile").string() +
                   " --convert-to pdf --outdir " + Q(rendered) + " " + Q(out) + " >/dev/null 2>&1");
        const std::map<std::string, int> shown = words(rendered / "rowspan.pdf");
        for (const auto& [word, count] : expected) {
            const auto it = shown.find(word);
            // A word found three times in the source must appear at least three times in the
            // rendering; further occurrences and new words are allowed.
            EXPECT_GE(it == shown.end() ? 0 : it->second, count) << word;
        }
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// A book has no page to place a table on: the table is read where it stands on the page,
// between the paragraph above it and the one below, in EPUB and MOBI alike; a table hung
// on a line ends the line's paragraph, as a table cannot stand inside one.
TEST(TableConversionFixture, BookReadsTheTableBetweenTheParagraphsAroundIt)
{
    const fs::path source = fs::path(FOLVANE_SOURCE_DIR) / "tests" / "fixtures" / "engine";
    const fs::path folder = fs::temp_directory_path() / ("folvane-lo-table-book-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string tool = Q(fs::path(FOLVANE_BIN_DIR) / "folvane-convert") + " --quiet --format ";
    const fs::path epub = folder / "lo-table.epub";
    const fs::path mobi = folder / "lo-table.mobi";
    const fs::path mobiText = folder / "lo-table.mobi.txt";
    ASSERT_EQ(RunCommand(tool + "epub -o " + Q(epub) + " " + Q(source / "lo-table.pdf")).status, 0);
    ASSERT_EQ(RunCommand(tool + "mobi -o " + Q(mobi) + " " + Q(source / "lo-table.pdf")).status, 0);
    const CommandResult book = RunCommand("/usr/bin/python3 " +
                                          Q(fs::path(FOLVANE_SOURCE_DIR) / "tests" / "writers" / "mobi" / "mobi_check.py") +
                                          " book " + Q(mobi) + " " + Q(mobiText));
    ASSERT_EQ(book.status, 0) << book.output;
    // Brings both books to plain markup, so the same checks serve the two formats.
    const std::map<std::string, std::string> markups = {
        {"epub", RunCommand("unzip -p " + Q(epub) + " OEBPS/Text/content0.xhtml").output},
        {"mobi", RunCommand("cat " + Q(mobiText)).output}};
    for (const auto& [format, markup] : markups) {
        SCOPED_TRACE(format);
        const std::size_t above = markup.find("Quarterly figures");
        const std::size_t table = markup.find("<table");
        const std::size_t cell = markup.find("Region");
        const std::size_t tableEnd = markup.find("</table>");
        const std::size_t below = markup.find("End of report.");
        ASSERT_NE(above, std::string::npos) << markup;
        // A text that is not found gives npos, the largest value, so the last comparison below
        // would hold for a missing closing paragraph; this check rules that out. A missing table
        // tag or cell fails one of the comparisons by itself.
        ASSERT_NE(below, std::string::npos) << markup;
        EXPECT_LT(above, table) << markup;
        EXPECT_LT(table, cell) << markup;
        EXPECT_LT(cell, tableEnd) << markup;
        EXPECT_LT(tableEnd, below) << markup;
        // The paragraph above is closed before the table opens.
        ASSERT_NE(table, std::string::npos);
        // Searches backwards from the table for the nearest paragraph end and start. In
        // "<p>a</p><table" the end comes last and the paragraph is closed; in "<p>a</p><p>b<table"
        // the start comes last, so the table would stand inside a paragraph.
        const std::size_t lastClose = markup.rfind("</p>", table);
        const std::size_t lastOpen = markup.rfind("<p", table);
        ASSERT_NE(lastOpen, std::string::npos) << markup;
        EXPECT_TRUE(lastClose != std::string::npos && lastClose > lastOpen) << markup;
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
