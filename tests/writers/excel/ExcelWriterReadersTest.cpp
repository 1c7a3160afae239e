// Workbooks written from a synthetic document, read back by outside readers: xlrd
// (sheets, cell values and types, number formats, merged cells), olefile (streams and
// BIFF records) and LibreOffice (CSV export).

#include "writers/excel/ExcelWriter.h"

#include "tests/platform/olestorage/FileSizeLimit.h"
#include "tests/platform/olestorage/RunProgram.h"
#include "tests/platform/olestorage/ScratchFolder.h"
#include "tests/writers/word/SampleDocument.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using testsupport::RunProgram;

namespace {

// Dumps what xlrd and olefile see, one fact a line:
//   S|sheet|name|rows|columns        C|sheet|row|col|type|value|format
//   M|sheet|r1|r2|c1|c2              R|record type|count       O|object type
//   T|stream name
constexpr const char* kDumpScript = R"PY(
import sys, struct, xlrd, olefile
path = sys.argv[1]
book = xlrd.open_workbook(path, formatting_info=True)
for si in range(book.nsheets):
    sh = book.sheet_by_index(si)
    print("S|%d|%s|%d|%d" % (si, sh.name, sh.nrows, sh.ncols))
    for r in range(sh.nrows):
        for c in range(sh.ncols):
            cell = sh.cell(r, c)
            if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                continue
            fmt = book.format_map[book.xf_list[cell.xf_index].format_key].format_str
            value = cell.value if cell.ctype != xlrd.XL_CELL_NUMBER else repr(float(cell.value))
            print("C|%d|%d|%d|%d|%s|%s" % (si, r, c, cell.ctype, str(value).replace("\n", "\\n"), fmt))
    for (r1, r2, c1, c2) in sh.merged_cells:
        print("M|%d|%d|%d|%d|%d" % (si, r1, r2 - 1, c1, c2 - 1))
ole = olefile.OleFileIO(path)
for entry in ole.listdir():
    print("T|%s" % "/".join(entry))
data = ole.openstream("Workbook").read()
counts = {}
pos = 0
while pos + 4 <= len(data):
    rtype, length = struct.unpack_from("<HH", data, pos)
    counts[rtype] = counts.get(rtype, 0) + 1
    if rtype == 0x5D and length >= 6:
        print("O|%d" % struct.unpack_from("<H", data, pos + 8)[0])
    pos += 4 + length
if pos != len(data):
    print("BROKEN|%d|%d" % (pos, len(data)))
for rtype in sorted(counts):
    print("R|%d|%d" % (rtype, counts[rtype]))
)PY";

struct CellFact {
    int type = 0;  // xlrd: 1 text, 2 number
    std::string value;
    std::string format;
};

// What the dump script printed, sorted into containers. Pointers returned by FindNumber point into
// cells and last as long as this object.
struct WorkbookFacts {
    std::vector<std::string> sheetNames;
    // Keyed by sheet, row and column, all counted from 0. Empty and blank cells have no entry,
    // because the script skips them.
    std::map<std::tuple<int, int, int>, CellFact> cells;
    std::vector<std::string> merged;  // "sheet|r1|r2|c1|c2"
    // Record type to number of occurrences in the Workbook stream. count() on this map tells
    // whether a type occurs, while at() gives how often.
    std::map<int, int> records;
    std::vector<int> objectTypes;
    std::vector<std::string> streams;
    std::string output;

    // Matches part of a cell's text and looks at text cells alone, so a text that was turned into
    // a number is not found.
    [[nodiscard]] bool HasText(const std::string& text) const
    {
        for (const auto& [where, cell] : cells)
            if (cell.type == 1 && cell.value.find(text) != std::string::npos)
                return true;
        return false;
    }
    // Compares with Python's repr of a float, so the value must be given in that form: "7.0" for
    // 007, "-15.0" for (15). The search covers all sheets and gives the first match in sheet, row,
    // column order.
    [[nodiscard]] const CellFact* FindNumber(const std::string& value) const
    {
        for (const auto& [where, cell] : cells)
            if (cell.type == 2 && cell.value == value)
                return &cell;
        return nullptr;
    }
    [[nodiscard]] int CountObjects(int type) const
    {
        return static_cast<int>(std::count(objectTypes.begin(), objectTypes.end(), type));
    }
};

// getline yields no field after a final separator, so a cell line with an empty format gives six
// parts, not seven. Sample texts must not hold a '|', which would shift the fields after it.
std::vector<std::string> Split(const std::string& line)
{
    std::vector<std::string> parts;
    std::stringstream in(line);
    std::string part;
    while (std::getline(in, part, '|'))
        parts.push_back(part);
    return parts;
}

WorkbookFacts ReadWorkbook(const fs::path& path)
{
    WorkbookFacts facts;
    const auto result = RunProgram({"/usr/bin/python3", "-c", kDumpScript, path.string()});
    facts.output = result.output;
    // EXPECT is used because the ASSERT macros need a function returning void. After a failed run,
    // whatever was printed is still parsed and returned, and the tests can show it through output.
    EXPECT_EQ(result.status, 0) << result.output;
    std::stringstream in(result.output);
    std::string line;
    while (std::getline(in, line)) {
        const auto p = Split(line);
        if (p.empty())
            continue;
        if (p[0] == "S" && p.size() >= 3)
            facts.sheetNames.push_back(p[2]);
        else if (p[0] == "C" && p.size() >= 6)
            facts.cells[{std::stoi(p[1]), std::stoi(p[2]), std::stoi(p[3])}] =
                CellFact{std::stoi(p[4]), p[5], p.size() > 6 ? p[6] : ""};
        else if (p[0] == "M" && p.size() >= 6)
            facts.merged.push_back(p[1] + "|" + p[2] + "|" + p[3] + "|" + p[4] + "|" + p[5]);
        else if (p[0] == "R" && p.size() >= 3)
            facts.records[std::stoi(p[1])] = std::stoi(p[2]);
        else if (p[0] == "O" && p.size() >= 2)
            facts.objectTypes.push_back(std::stoi(p[1]));
        else if (p[0] == "T" && p.size() >= 2)
            facts.streams.push_back(p[1]);
        else if (p[0] == "BROKEN")
            ADD_FAILURE() << "record chain ends inside a record: " << line;
    }
    return facts;
}

// The size is in half points, so Font(24) is 12 points.
MSWordCharFormat Font(int halfPoints, bool bold = false)
{
    MSWordCharFormat f;
    f.SetFaceName("Arial");
    f.size = halfPoints;
    f.bold = bold;
    f.spaceWidth = 50;
    return f;
}

MSWordParagraphFormat Line(int left, int top, int right, int bottom, int alignment = 0)
{
    MSWordParagraphFormat p;
    p.left = left;
    p.top = top;
    p.right = right;
    p.bottom = bottom;
    p.lineSpacing = bottom - top;
    p.alignment = alignment;
    return p;
}

void WriteParagraph(MSWordWriter& w, int left, int top, const std::u16string& text, bool bold = false)
{
    // When BeginParagraph declines the paragraph, neither text nor EndParagraph may follow.
    if (!w.BeginParagraph(Line(left, top, left + 6000, top + 300)))
        return;
    w.SetCharFormat(Font(24, bold));
    w.WriteText(text);
    w.EndParagraph(false);
}

// Takes edges relative to the table's left side, unlike text areas and paragraphs, which
// WriteTable gives in page coordinates.
MSWordTableCell Cell(int left, int right)
{
    MSWordTableCell c;
    c.left = left;
    c.right = right;
    for (std::size_t side = 0; side < 4; ++side) {
        c.hasBorder[side] = true;
        // The bottom border is thicker than the other three, so the sides of a cell do not all
        // share one style.
        c.borderWidth[side] = side == MSWordTableCell::kBottom ? 40 : 15;
        c.borderColor[side] = 0;
    }
    return c;
}

struct SampleCell {
    const char16_t* text;  // null: the cell continues a merge and has no content
    int rowSpan = 1;
    int columnSpan = 1;
};

// One table with x, y its top-left; every row 400 twips high, columns 2000 wide.
void WriteTable(MSWordWriter& w, int x, int y, const std::vector<std::vector<SampleCell>>& rows)
{
    w.BeginTable(x, y);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        w.BeginRow();
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            const SampleCell& sample = rows[r][c];
            const int left = static_cast<int>(c) * 2000;
            w.BeginCell();
            // An empty string still makes a text area and a paragraph; null alone leaves the cell
            // without content and marks it as a continuation below.
            if (sample.text) {
                const int top = y + static_cast<int>(r) * 400;
                // The text sits 40 twips inside the cell. For x = 1440, y = 2400, the cell in row
                // 1, column 1 gets a text area from 3480 to 5400 across and from 2840 to 3160
                // down.
                w.BeginTextArea(x + left + 40, top + 40, x + left + 1960, top + 360);
                if (w.BeginParagraph(Line(x + left + 40, top + 40, x + left + 1960, top + 360, c == 0 ? 0 : 2))) {
                    w.SetCharFormat(Font(20, r == 0));
                    w.WriteText(sample.text);
                    w.EndParagraph(false);
                }
                w.EndTextArea();
            }
            // Spans and the continuation mark are known to the writer only at EndCell, after the
            // cell's text has been written.
            MSWordTableCell cell = Cell(left, left + 2000);
            cell.rowSpan = sample.rowSpan;
            cell.columnSpan = sample.columnSpan;
            cell.mergedContinuation = sample.text == nullptr;
            if (r == 0)
                cell.shading = 0x00C0C0C0;
            w.EndCell(cell);
        }
        // The flag is true for the last row alone, as r + 1 then equals the row count.
        w.EndRow(400, r + 1 == rows.size());
    }
    w.EndTable();
}

std::u16string Utf16Number(int value)
{
    // Decimal digits and the minus sign are ASCII, so widening each char gives correct UTF-16.
    const std::string text = std::to_string(value);
    return {text.begin(), text.end()};
}

std::vector<std::uint8_t> TinyDib()
{
    // A 40-byte BITMAPINFOHEADER and two pixel rows. A row of two 24-bit pixels takes 6 bytes and
    // is padded to 8, which gives the image size of 16. The header fields are little-endian and
    // small, so setting their lowest byte is enough.
    std::vector<std::uint8_t> dib(40 + 2 * 8, 0);
    dib[0] = 40;
    dib[4] = 2;
    dib[8] = 2;
    dib[12] = 1;
    dib[14] = 24;
    dib[20] = 16;
    // Fills the pixels with varied bytes by keeping the low 8 bits of the product: the first is 40
    // * 37 = 1480, stored as 200.
    for (std::size_t i = 40; i < dib.size(); ++i)
        dib[i] = static_cast<std::uint8_t>(i * 37);
    return dib;
}

// The tiny picture placed 2000 twips square with its top-left corner at (left, top).
void AddTinyPicture(MSWordWriter& w, const std::vector<std::uint8_t>& dib, std::int32_t left, std::int32_t top)
{
    MSWordPicture picture;
    picture.left = left;
    picture.top = top;
    picture.right = left + 2000;
    picture.bottom = top + 2000;
    // Must agree with the width and height that TinyDib writes into the header.
    picture.pixelWidth = picture.pixelHeight = 2;
    // The picture holds a bare pointer into dib, so the vector has to live at least until
    // AddPicture returns.
    picture.data = dib.data();
    picture.dataSize = static_cast<int>(dib.size());
    w.AddPicture(picture, nullptr);
}

// Three pages: a heading, a table of numbers written in many ways with merged cells and
// borders, a picture, a shape and a text box; a second page with a small table beside
// text; a last page of text only.
void WriteNumbersDocument(MSWordWriter& w)
{
    w.SetTitle(u"Numbers");
    w.SetAuthor(u"Sample author");
    w.SetApplication(u"Folvane 6.3.0");

    w.BeginPage(12240, 15840, 1440, 1440, 1440, 1440);
    // The text area is the page less its margins: 12240 - 1440 = 10800 and 15840 - 1440 = 14400.
    w.BeginTextArea(1440, 1440, 10800, 14400);
    WriteParagraph(w, 1440, 1440, u"Sales summary", true);
    w.EndTextArea();
    // The cells mix numbers with texts that merely resemble them, and the tests rely on these
    // exact spellings. "Total" spans two columns and "Parts" two rows; the null below "Parts" is
    // the continued part of that row span.
    WriteTable(w, 1440, 2400,
               {{{u"Item"}, {u"Amount"}, {u"Share"}},
                {{u"Widgets"}, {u"1,234.50"}, {u"12%"}},
                {{u"Gadgets"}, {u"(15)"}, {u"$12.00"}},
                {{u"Total", 1, 2}, {u""}, {u"N/A"}},
                {{u"Parts", 2, 1}, {u"007"}, {u"1 234"}},
                {{nullptr}, {u"2024-01-05"}, {u"-3.25"}}});
    const std::vector<std::uint8_t> dib = TinyDib();
    AddTinyPicture(w, dib, 8000, 2400);
    w.SetLineStyle(12700, 0, 1, 2, 0xA0000, true, 0x00000080, 0x10000);
    w.SetFillStyle(true, 0x00E0F0FF, 0x10000, 0, 0, 2, {});
    // A closed rectangle from (1440, 6000) to (5000, 7000), which the drawing test expects to find
    // as exactly one shape object.
    w.BeginPath();
    w.MoveTo(1440, 6000);
    w.LineTo(5000, 6000);
    w.LineTo(5000, 7000);
    w.LineTo(1440, 7000);
    w.ClosePath();
    w.EndPath(true, nullptr);
    MSWordTextBox box;
    box.left = box.innerLeft = 6000;
    box.top = box.innerTop = 6000;
    box.right = box.innerRight = 9000;
    box.bottom = box.innerBottom = 7000;
    box.hasBorder = true;
    box.borderColor = 0;
    box.borderWidth = 20;
    (void)w.BeginTextBox(box);
    WriteParagraph(w, 6100, 6100, u"Boxed note");
    w.EndTextBox();
    w.EndPage(false);

    // This page is wider than high and has other margins, so the page setup changes between
    // sheets. Its text area again follows from them: 16838 - 720 = 16118 and 11906 - 720 = 11186.
    w.BeginPage(16838, 11906, 720, 720, 720, 720);
    w.BeginTextArea(720, 720, 16118, 11186);
    WriteParagraph(w, 720, 720, u"Second page");
    w.EndTextArea();
    WriteTable(w, 720, 1500, {{{u"Quarter"}, {u"Units"}}, {{u"Q1"}, {u"1.234.567,89"}}});
    w.EndPage(false);

    w.BeginPage(12240, 15840, 1440, 1440, 1440, 1440);
    w.BeginTextArea(1440, 1440, 10800, 14400);
    WriteParagraph(w, 1440, 1440, u"Closing words");
    w.EndTextArea();
    w.EndPage(true);
}

// Shares one output folder and one cache of read workbooks among the tests, because each write and
// read starts a Python process. Tests that need another document or a failure write their own file
// into s_dir instead of going through Written().
class ExcelWriterReaders : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process id keeps test processes running at the same time apart. A folder left by an
        // earlier process with the same id is removed first, so stale files cannot satisfy a
        // check.
        s_dir = fs::temp_directory_path() / ("folvane-xls-" + std::to_string(::getpid()));
        fs::remove_all(s_dir);
        fs::create_directories(s_dir);
    }
    static void TearDownTestSuite()
    {
        // Setting the variable to anything, even an empty value, keeps the workbooks for
        // inspection.
        if (std::getenv("FOLVANE_KEEP_OUTPUT") == nullptr)
            fs::remove_all(s_dir);
    }

    // Writes the numbers document with the option bits and reads it back.
    static const WorkbookFacts& Written(int options)
    {
        // The first test to ask for a set of options pays for the writing and reading, and later
        // ones share the result. No test depends on another having run before it.
        auto it = s_facts.find(options);
        if (it != s_facts.end())
            return it->second;
        const fs::path path = File(options);
        ExcelWriter writer;
        EXPECT_TRUE(writer.Open(path.u16string(), options));
        WriteNumbersDocument(writer);
        EXPECT_TRUE(writer.IsWithinLimits());
        EXPECT_TRUE(writer.Close());
        // Nodes of a std::map do not move when others are added, so the returned reference stays
        // valid while later tests fill the cache.
        return s_facts.emplace(options, ReadWorkbook(path)).first->second;
    }
    // Builds the name only. The file exists once Written() has been called with the same options.
    static fs::path File(int options) { return s_dir / ("numbers-" + std::to_string(options) + ".xls"); }

    static inline fs::path s_dir;
    static inline std::map<int, WorkbookFacts> s_facts;
};

}  // namespace

TEST_F(ExcelWriterReaders, EachPageGetsItsSheetWithTextNumbersAndMergedCells)
{
    const WorkbookFacts& book = Written(0);
    ASSERT_EQ(book.sheetNames, (std::vector<std::string>{"Sheet1", "Sheet2", "Sheet3"})) << book.output;
    EXPECT_TRUE(book.HasText("Sales summary"));
    EXPECT_TRUE(book.HasText("Widgets"));
    EXPECT_TRUE(book.HasText("Closing words"));

    struct Expected {
        const char* value;
        const char* format;
    };
    // Each value comes from one spelling in the sample tables: "1,234.50", "(15)", "007", "1 234",
    // "-3.25" and, on the second page, "1.234.567,89". The format must bring back what the number
    // alone loses, such as the leading zeros of 007.
    for (const Expected& e : {Expected{"1234.5", "#,##0.00"}, {"-15.0", "General"}, {"7.0", "000"},
                              {"1234.0", "#,##0"}, {"-3.25", "General"}, {"1234567.89", "#,##0.##"}}) {
        SCOPED_TRACE(e.value);
        const CellFact* cell = book.FindNumber(e.value);
        // Stops here when the number is missing, since the next line dereferences the pointer.
        ASSERT_NE(cell, nullptr) << book.output;
        EXPECT_EQ(cell->format, e.format);
    }
    // Texts that only look like numbers stay text.
    for (const char* text : {"12%", "$12.00", "N/A", "2024-01-05"})
        EXPECT_TRUE(book.HasText(text)) << text;
    // The row span of "Parts" and the column span of "Total" are merged ranges.
    EXPECT_GE(book.merged.size(), 2u) << book.output;
    EXPECT_TRUE(book.records.count(0x00E5));
}

TEST_F(ExcelWriterReaders, WorkbookHoldsItsStreamsDrawingsAndSummary)
{
    const WorkbookFacts& book = Written(0);
    const auto has = [&book](const std::string& name) {
        return std::find(book.streams.begin(), book.streams.end(), name) != book.streams.end();
    };
    EXPECT_TRUE(has("Workbook"));
    // The hexadecimal escape ends at the S, which is no hexadecimal digit, so the name starts with
    // the single byte 5.
    EXPECT_TRUE(has("\x05SummaryInformation"));
    EXPECT_EQ(book.records.count(0x00EB), 1u);  // one drawing group
    EXPECT_EQ(book.CountObjects(0x0008), 1);     // the picture
    EXPECT_EQ(book.CountObjects(0x001E), 1);     // the shape
    EXPECT_EQ(book.CountObjects(0x0006), 1);     // the text box
    EXPECT_EQ(book.records.count(0x01B6), 1u);   // its TXO
    // The dump script lists stream names but not the summary's contents, so a second short script
    // reads them. The expected values are those given to SetTitle, SetAuthor and SetApplication,
    // and the final newline comes from print.
    const auto result = RunProgram({"/usr/bin/python3", "-c",
                                    "import olefile,sys; m=olefile.OleFileIO(sys.argv[1]).get_metadata(); "
                                    "print(m.title.decode(), m.author.decode(), m.creating_application.decode(), sep='|')",
                                    File(0).string()});
    EXPECT_EQ(result.output, "Numbers|Sample author|Folvane 6.3.0\n");
}

TEST_F(ExcelWriterReaders, ColumnWidthLayoutKeepsTheSameCells)
{
    // Places and formats may differ in this layout, so the checks ask for contents and merged
    // ranges without naming cell positions.
    const WorkbookFacts& book = Written(ExcelWriter::kLineUpByWidths);
    EXPECT_EQ(book.sheetNames.size(), 3u);
    ASSERT_NE(book.FindNumber("1234.5"), nullptr) << book.output;
    EXPECT_NE(book.FindNumber("7.0"), nullptr);
    EXPECT_TRUE(book.HasText("Gadgets"));
    EXPECT_GE(book.merged.size(), 2u) << book.output;
}

TEST_F(ExcelWriterReaders, AllPagesOnOneSheet)
{
    const WorkbookFacts& book = Written(ExcelWriter::kOneSheet);
    // One sheet alone would not prove that the pages were joined, so the checks below look for
    // content from the first, second and third page.
    ASSERT_EQ(book.sheetNames.size(), 1u) << book.output;
    EXPECT_TRUE(book.HasText("Sales summary"));
    EXPECT_TRUE(book.HasText("Closing words"));
    EXPECT_NE(book.FindNumber("1234567.89"), nullptr);
}

TEST_F(ExcelWriterReaders, EachTableOnItsOwnSheetWithoutTheTextAround)
{
    const WorkbookFacts& book = Written(ExcelWriter::kSheetPerTable);
    // Two sheets for three pages: the last page has no table and therefore gets none.
    ASSERT_EQ(book.sheetNames.size(), 2u) << book.output;
    EXPECT_FALSE(book.HasText("Sales summary"));
    EXPECT_FALSE(book.HasText("Boxed note"));
    // The table starts at A1 of its sheet.
    const auto first = book.cells.find({0, 0, 0});
    // The iterator is dereferenced next, so a missing cell must end the test here.
    ASSERT_NE(first, book.cells.end());
    EXPECT_EQ(first->second.value, "Item");
    EXPECT_EQ(book.CountObjects(0x0008), 0);
}

TEST_F(ExcelWriterReaders, TablesOnlyAndNoImagesDropWhatTheyName)
{
    // The options are bits and can be combined. The last page keeps its sheet although it has no
    // table, which makes three sheets here against two with kSheetPerTable.
    const WorkbookFacts& book = Written(ExcelWriter::kTablesOnly | ExcelWriter::kNoImages);
    EXPECT_EQ(book.sheetNames.size(), 3u);
    EXPECT_FALSE(book.HasText("Sales summary"));
    EXPECT_FALSE(book.HasText("Closing words"));
    EXPECT_TRUE(book.HasText("Widgets"));
    // Covers the shape and the text box as well as the picture: no object of any type may remain.
    EXPECT_TRUE(book.objectTypes.empty());
}

TEST_F(ExcelWriterReaders, TheWordSampleDocumentMakesAReadableWorkbook)
{
    // Written() always writes the numbers document, so this one is written and read here under its
    // own name.
    const fs::path path = s_dir / "word-sample.xls";
    ExcelWriter writer;
    ASSERT_TRUE(writer.Open(path.u16string(), 0));
    WriteSampleDocument(writer);
    ASSERT_TRUE(writer.Close());
    const WorkbookFacts book = ReadWorkbook(path);
    EXPECT_EQ(book.sheetNames.size(), 3u);
    EXPECT_TRUE(book.HasText(kSampleHeading));
    EXPECT_TRUE(book.HasText(kSampleCellText));
    EXPECT_NE(book.FindNumber("39.0"), nullptr) << book.output;
}

TEST_F(ExcelWriterReaders, LibreOfficeReadsTheFirstSheet)
{
    const fs::path xls = File(0);
    (void)Written(0);
    // A profile inside the test folder keeps LibreOffice away from the user's settings and from an
    // instance that is already running.
    const std::string profile = "file://" + (s_dir / "lo-profile").string();
    // Cells as shown, so that the number formats take effect.
    const auto result =
        RunProgram({"soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to",
                    "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false", "--outdir",
                    s_dir.string(), xls.string()});
    ASSERT_EQ(result.status, 0) << result.output;
    // The converter keeps the base name, so numbers-0.xls becomes numbers-0.csv in the output
    // folder.
    std::ifstream in(s_dir / "numbers-0.csv");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("Sales summary"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("Widgets"), std::string::npos) << text.str();
    // A shown value that holds a comma is quoted in the CSV: 1234.5 under #,##0.00 appears as
    // "1,234.50" with its quotes. The commas around 007 make it match a whole field, which proves
    // that the format 000 was applied.
    for (const char* shown : {"\"1,234.50\"", ",007,", "\"1,234\"", "-3.25", "$12.00"})
        EXPECT_NE(text.str().find(shown), std::string::npos) << shown << "\n" << text.str();
}

TEST_F(ExcelWriterReaders, AFailedWriteLeavesNoFileUnderTheTargetName)
{
    const fs::path folder = s_dir / "vanishing";
    fs::create_directories(folder);
    const fs::path path = folder / "book.xls";
    ExcelWriter writer;
    ASSERT_TRUE(writer.Open(path.u16string(), 0));
    WriteNumbersDocument(writer);
    // The folder goes after the content is written but before Close(), so the failure has to be
    // reported by Close().
    fs::remove_all(folder);
    EXPECT_FALSE(writer.Close());
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(ExcelWriterReaders, LongAndManyStringsSurviveRecordContinuation)
{
    const fs::path path = s_dir / "strings.xls";
    ExcelWriter writer;
    ASSERT_TRUE(writer.Open(path.u16string(), ExcelWriter::kLineUpByWidths));
    writer.BeginPage(12240, 15840, 1440, 1440, 1440, 1440);
    // 1100 distinct labels (more than 1024: EXTSST buckets grow) in 1100 rows, then a
    // cell of 5000 two-byte characters that crosses SST records.
    std::u16string longText;
    // The characters run from 0x0410 to 0x042F and repeat every 32. None fits into one byte, so
    // the text needs two bytes for each.
    for (int i = 0; i < 5000; ++i)
        longText.push_back(static_cast<char16_t>(0x0410 + i % 32));
    writer.BeginTable(1440, 1440);
    // Runs 1101 times: rows 0 to 1099 hold the labels and row 1100 the long text.
    for (int row = 0; row <= 1100; ++row) {
        writer.BeginRow();
        writer.BeginCell();
        if (writer.BeginParagraph(Line(1500, 1500, 3000, 1700))) {
            // Bold alternates from row to row, so neighbouring labels differ in font as well as in
            // characters.
            writer.SetCharFormat(Font(20, row % 2 == 0));
            writer.WriteText(row < 1100 ? u"Label " + Utf16Number(row) : longText);
            writer.EndParagraph(false);
        }
        writer.EndCell(Cell(0, 2000));
        writer.EndRow(300, row == 1100);
    }
    writer.EndTable();
    // A text box of 10000 two-byte characters: its text crosses CONTINUE records.
    MSWordTextBox box;
    box.left = box.innerLeft = 6000;
    box.top = box.innerTop = 2000;
    box.right = box.innerRight = 9000;
    box.bottom = box.innerBottom = 3000;
    (void)writer.BeginTextBox(box);
    if (writer.BeginParagraph(Line(6000, 2000, 9000, 2300))) {
        writer.SetCharFormat(Font(20));
        writer.WriteText(longText + longText);
        writer.EndParagraph(false);
    }
    writer.EndTextBox();
    writer.EndPage(true);
    ASSERT_TRUE(writer.Close());

    // Reads the ends of the string list, where a slip at a record boundary would show: the first
    // and last label, and the length and last character of the long text. That character has index
    // 4999, and 4999 % 32 is 7, so its code is 1040 + 7 = 1047.
    const auto result = RunProgram({"/usr/bin/python3", "-c",
                                    "import sys, xlrd; s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0); "
                                    "v = [c.value for c in s.col(0) if c.value]; "
                                    "print(len(v), v[0], v[1099], len(v[1100]), ord(v[1100][4999]))",
                                    path.string()});
    EXPECT_EQ(result.output, "1101 Label 0 Label 1099 5000 " + std::to_string(0x0410 + 4999 % 32) + "\n");
    const WorkbookFacts book = ReadWorkbook(path);  // checks the record chain
    EXPECT_EQ(book.CountObjects(0x0006), 1);
    // 34 full blocks cover 1088 rows, and the remaining 13 need the 35th.
    EXPECT_EQ(book.records.at(0x00D7), 35);  // one DBCELL per 32 rows of 1101
    EXPECT_EQ(book.records.at(0x007D), 2);   // the widened column 0, then the 255 default ones
}

TEST_F(ExcelWriterReaders, AConversionWithoutPagesGivesAWorkbookWithoutSheets)
{
    const fs::path path = s_dir / "empty.xls";
    ExcelWriter writer;
    ASSERT_TRUE(writer.Open(path.u16string(), 0));
    ASSERT_TRUE(writer.Close());
    // The raw output is searched instead of going through ReadWorkbook, which would also demand
    // that the script ends with status 0.
    const auto result = RunProgram({"/usr/bin/python3", "-c", kDumpScript, path.string()});
    EXPECT_EQ(result.output.find("R|133|"), std::string::npos) << result.output;  // BOUNDSHEET
    EXPECT_EQ(result.output.find("R|317|"), std::string::npos) << result.output;  // TABID
    // This line also gives the two checks above their meaning: had the script stopped before
    // printing its record counts, both absences would hold for nothing.
    EXPECT_NE(result.output.find("R|252|1"), std::string::npos) << result.output;  // SST
}

namespace {

// A sheet per page: ten lines of its own, a line every page repeats, a table whose first
// cell repeats the first line of the next page (so the shared strings' order depends on
// pages still to come), and now and then the sample picture or a text box.
void WriteLongWorkbook(MSWordWriter& w, int pages, int lineLength)
{
    const std::vector<std::uint8_t> dib = TinyDib();
    const auto line = [lineLength](int page, int number) {
        std::u16string text = u"Page " + Utf16Number(page) + u" line " + Utf16Number(number);
        text.append(static_cast<std::size_t>(std::max(0, lineLength - static_cast<int>(text.size()))),
                    static_cast<char16_t>(u'a' + (page + number) % 26));
        return text;
    };
    for (int page = 0; page < pages; ++page) {
        // The top margin cycles through 1440, 1441 and 1442, so neighbouring sheets never share
        // the same page setup.
        w.BeginPage(12240, 15840, 1440, 1440 + page % 3, 1440, 1440);
        for (int number = 0; number < 10; ++number)
            WriteParagraph(w, 1440, 1440 + 300 * number, line(page, number), number == 0);
        WriteParagraph(w, 1440, 4500, u"Every page");
        // SampleCell stores bare pointers, so these strings are named locals that outlive the
        // WriteTable call. On the last page, next names a page that is never written, and the text
        // occurs in this cell alone.
        const std::u16string next = line(page + 1, 0);
        const std::u16string own = u"Cell " + Utf16Number(page);
        // Written as text but expected back as a number: page 119 gives 357.
        const std::u16string number = Utf16Number(page * 3);
        WriteTable(w, 1440, 6000, {{{next.c_str()}, {own.c_str()}}, {{u"Every page"}, {number.c_str()}}});
        if (page % 10 == 0)
            AddTinyPicture(w, dib, 8000, 9000);
        // With 120 pages this makes 18 text boxes, beside 12 pictures from the test above it.
        // Pages 0 and 70 carry both.
        if (page % 7 == 0) {
            MSWordTextBox box;
            box.left = box.innerLeft = 6000;
            box.top = box.innerTop = 12000;
            box.right = box.innerRight = 9000;
            box.bottom = box.innerBottom = 13000;
            (void)w.BeginTextBox(box);
            WriteParagraph(w, 6100, 12100, u"Boxed on page " + Utf16Number(page));
            w.EndTextBox();
        }
        w.EndPage(page + 1 == pages);
    }
}

}  // namespace

// A long workbook's sheets and shared strings go to scratch files as the pages come;
// its Workbook stream has the bytes of the same workbook kept in memory (no scratch file
// can be made), and xlrd finds every page's text on its sheet.
TEST_F(ExcelWriterReaders, ALongWorkbookOnScratchFilesHasTheBytesOfTheWorkbookKeptInMemory)
{
    constexpr int kPages = 120;
    constexpr const char* kCheck = R"PY(
import sys, hashlib, olefile, xlrd
path = sys.argv[1]
print(hashlib.sha256(olefile.OleFileIO(path).openstream("Workbook").read()).hexdigest())
book = xlrd.open_workbook(path)
print(book.nsheets)
for i in range(book.nsheets):
    sheet = book.sheet_by_index(i)
    values = [str(c.value) for r in range(sheet.nrows) for c in sheet.row(r)]
    for wanted in ("Page %d line 9" % i, "Page %d line 0" % (i + 1), "Cell %d" % i, "Every page"):
        if not any(v.startswith(wanted) for v in values):
            print("sheet %d lacks %s" % (i, wanted))
    if float(i * 3) not in [c.value for r in range(sheet.nrows) for c in sheet.row(r)]:
        print("sheet %d lacks its number" % i)
)PY";
    std::string outputs[2];
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "scratch files" : "in memory");
        ScratchFolder scratch;
        // The permissions must change before the writer is opened, so that it finds the folder
        // closed to new files from the start.
        if (!writable)
            fs::permissions(scratch.Folder(), fs::perms::owner_read | fs::perms::owner_exec);
        const fs::path path = s_dir / (writable ? "spilled.xls" : "kept.xls");
        ExcelWriter writer;
        ASSERT_TRUE(writer.Open(path.u16string(), 0));
        WriteLongWorkbook(writer, kPages, 40);
        EXPECT_TRUE(writer.IsWithinLimits());
        // Asked while the workbook is still open, so even scratch files in use must not show up as
        // entries in the folder.
        EXPECT_TRUE(scratch.IsEmpty());
        ASSERT_TRUE(writer.Close());
        const auto result = RunProgram({"/usr/bin/python3", "-c", kCheck, path.string()});
        EXPECT_EQ(result.status, 0) << result.output;
        outputs[writable ? 0 : 1] = result.output;
        // The count stands on its own line after the hash, so the newlines on both sides keep it
        // from matching digits elsewhere.
        EXPECT_NE(result.output.find("\n" + std::to_string(kPages) + "\n"), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("lacks"), std::string::npos) << result.output;
    }
    // Each output begins with the stream's hash, so equal outputs mean equal Workbook streams.
    // Other streams of the two files are not compared.
    EXPECT_EQ(outputs[0], outputs[1]);
}

// A scratch file that cannot be written (here: past the process's file size cap, which
// the finished workbook stays under) fails the workbook, and nothing stands under its
// name.
TEST_F(ExcelWriterReaders, AScratchFileThatCannotBeWrittenFailsTheWorkbook)
{
    const fs::path folder = s_dir / "capped";
    fs::create_directories(folder);
    const fs::path path = folder / "book.xls";
    ScratchFolder scratch;
    ExcelWriter writer;
    ASSERT_TRUE(writer.Open(path.u16string(), 0));
    {
        // The cap is 819,200 bytes and lasts for this block, so Close() still runs under it while
        // the checks afterwards do not. The pages' own lines alone come to 200 * 10 * 250 =
        // 500,000 characters.
        FileSizeLimit cap(800 * 1024);
        WriteLongWorkbook(writer, 200, 250);
        (void)writer.IsWithinLimits();
        EXPECT_FALSE(writer.Close());
    }
    EXPECT_FALSE(fs::exists(path));
    // The folder was made for this book alone, so this also catches a partial file left under
    // another name.
    EXPECT_TRUE(fs::is_empty(folder));
}
