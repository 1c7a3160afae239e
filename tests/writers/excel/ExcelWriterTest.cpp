// The worksheet model and the workbook tables of the Excel writer, driven through the
// writer interface.

#include "writers/excel/ExcelWriter.h"

#include "tests/platform/olestorage/RunProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Checks the spreadsheet writer by feeding it page geometry and text, then inspecting the rows,
// cells, tables and drawing objects it built in memory. Tests that go through the writer call Open
// first, then BeginPage, then paragraphs, tables or boxes nested inside the page, and read the
// sheet model before Close. Others fill a worksheet directly to probe its limits, and one has a
// separate Python process load the finished file. The fixture gives each test a scratch directory
// that is removed afterwards, so output never carries over between tests.
class ExcelWriterModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time out of each other's
        // directories; tests within one process reuse the name, one after another.
        m_dir = fs::temp_directory_path() / ("folvane-xls-model-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
    }
    // Runs even when an ASSERT has left the test body early, and after the body's local writers
    // are destroyed, so half-written files go too.
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path Path(const char* name) const { return m_dir / name; }

    fs::path m_dir;
};

// Line spacing is set to the full height of the frame, so the paragraph reads as a single line:
// top 1440 and bottom 1740 give 300, the row height the first test expects.
MSWordParagraphFormat Frame(int left, int top, int right, int bottom)
{
    MSWordParagraphFormat p;
    p.left = left;
    p.top = top;
    p.right = right;
    p.bottom = bottom;
    p.lineSpacing = bottom - top;
    return p;
}

}  // namespace

TEST_F(ExcelWriterModel, ParagraphLandsInTheColumnUnderItsLeftEdgeWithLeadingBlanks)
{
    ExcelWriter writer;
    ASSERT_TRUE(writer.Open(Path("a.xls").u16string(), 0));
    // In twips, 1440 to the inch, this is an 8.5 by 11 inch page with one-inch margins. The frame
    // below starts 2000 past the left margin, which is what pushes its text to the third column.
    writer.BeginPage(12240, 15840, 1440, 1440, 1440, 1440);
    ASSERT_TRUE(writer.BeginParagraph(Frame(1440 + 2000, 1440, 9000, 1740)));
    MSWordCharFormat format;
    format.SetFaceName("Arial");
    format.size = 20;
    format.spaceWidth = 30;
    writer.SetCharFormat(format);
    writer.WriteText(u"Hello");
    writer.EndParagraph(false);
    const ExcelWorksheet* sheet = writer.OpenSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->Rows().size(), 1u);
    EXPECT_EQ(sheet->Rows()[0].height, 300);
    ASSERT_EQ(sheet->Rows()[0].cells.size(), 3u);  // columns 0 and 1 blank, the text in 2
    EXPECT_EQ(sheet->Rows()[0].cells[2].content, 0);
    EXPECT_TRUE(writer.Close());
}

TEST_F(ExcelWriterModel, MergedRangesOutsideTheSheetOrInsideAnotherAreRefused)
{
    ExcelWorksheet sheet;
    EXPECT_TRUE(sheet.AddMergedRange({0, 3, 0, 3}));
    // Ranges read first row, last row, first column, last column. This one lies wholly inside rows
    // 0 to 3 and columns 0 to 3, already merged above.
    EXPECT_FALSE(sheet.AddMergedRange({1, 2, 1, 2}));
    // Columns count from 0, so 255 is the last one and 256 is one too far.
    EXPECT_FALSE(sheet.AddMergedRange({0, 0, 250, 256}));
    // Refused because the first row, 2, comes after the last row, 1.
    EXPECT_FALSE(sheet.AddMergedRange({2, 1, 0, 0}));
    // Touches both outer columns but starts at row 4, just below the first range, so nothing
    // overlaps.
    EXPECT_TRUE(sheet.AddMergedRange({4, 5, 0, 255}));
    EXPECT_EQ(sheet.MergedRanges().size(), 2u);
}

TEST_F(ExcelWriterModel, TablesAndFontsShareWorkbookEntries)
{
    ExcelWriter writer;
    ASSERT_TRUE(writer.Open(Path("b.xls").u16string(), 0));
    EXPECT_EQ(writer.GetFormatIndex(u"General"), 0);
    EXPECT_EQ(writer.GetFormatIndex(u"#,##0"), 3);
    // Formats that are not built in are numbered from 164 in order of first use; asking for the
    // same string again below must return 164, not 166.
    EXPECT_EQ(writer.GetFormatIndex(u"000"), 164);
    EXPECT_EQ(writer.GetFormatIndex(u"0.##"), 165);
    EXPECT_EQ(writer.GetFormatIndex(u"000"), 164);
    // Colours hold red in the low byte and blue in the third, so 0x00FF0000 is blue rather than
    // red.
    EXPECT_EQ(ExcelWriter::GetPaletteIndex(0x00FF0000), 12);  // pure blue
    EXPECT_EQ(ExcelWriter::GetPaletteIndex(0), 8);
    EXPECT_EQ(ExcelWriter::GetPaletteIndex(0x000000FF), 10);  // red

    writer.BeginPage(12240, 15840, 1440, 1440, 1440, 1440);
    // Size 24 comes twice, so five calls must yield only four fonts.
    for (const int size : {24, 28, 24, 32, 36}) {
        MSWordCharFormat format;
        format.SetFaceName("Georgia");
        format.size = size;
        writer.SetCharFormat(format);
    }
    // Four distinct new fonts: positions 4..7 are font indices 5..8.
    ASSERT_TRUE(writer.BeginParagraph(Frame(1440, 1440, 5000, 1700)));
    writer.WriteText(u"x");
    writer.EndParagraph(false);
    // The four Georgia fonts end at index 8, so a new record gets 9; identical bytes on the next
    // line must find that entry instead of adding a tenth.
    EXPECT_EQ(writer.AddFont({1, 2, 3}), 9);
    EXPECT_EQ(writer.AddFont({1, 2, 3}), 9);
    EXPECT_TRUE(writer.Close());
}

TEST_F(ExcelWriterModel, IrregularTableIsDroppedAndItsSheetShowsABlankCell)
{
    ExcelWriter writer;
    const fs::path path = Path("c.xls");
    ASSERT_TRUE(writer.Open(path.u16string(), ExcelWriter::kSheetPerTable));
    writer.BeginPage(12240, 15840, 1440, 1440, 1440, 1440);
    writer.BeginTable(2000, 2000);
    for (int row = 0; row < 2; ++row) {
        writer.BeginRow();
        // Row 0 gets two cells and row 1 only one, which makes the table irregular.
        for (int col = 0; col < 2 - row; ++col) {
            writer.BeginCell();
            MSWordTableCell cell;
            cell.left = col * 1000;
            cell.right = cell.left + 1000;
            writer.EndCell(cell);
        }
        writer.EndRow(300, row == 1);
    }
    writer.EndTable();
    writer.EndPage(true);
    // With a sheet per table, the finished sheet is looked up among the filed ones, and its row
    // list is empty because the table was dropped.
    ASSERT_EQ(writer.FiledSheetCount(), 1u);
    EXPECT_TRUE(writer.FiledSheet(0).Rows().empty());
    EXPECT_TRUE(writer.Close());
    EXPECT_TRUE(fs::exists(path));
}

TEST_F(ExcelWriterModel, OpenFailsWhereNoFileCanBeMadeAndCloseReportsNothingOpen)
{
    ExcelWriter writer;
    // The "missing" directory is never created, so the file cannot be made; Close must then return
    // false as well.
    EXPECT_FALSE(writer.Open((m_dir / "missing" / "x.xls").u16string(), 0));
    EXPECT_FALSE(writer.Close());
}

TEST_F(ExcelWriterModel, DamagedGeometryStillGivesAReadableWorkbook)
{
    // The largest 32-bit int. Its negative is also representable, so the negations here are well
    // defined, while a plain right minus left inside the writer would overflow.
    constexpr int kHuge = 2147483647;
    for (const int options : {0, ExcelWriter::kLineUpByWidths, ExcelWriter::kOneSheet, ExcelWriter::kSheetPerTable}) {
        // Adds the option value to failure messages, since all four passes share the same
        // assertions.
        SCOPED_TRACE(options);
        const fs::path path = Path("damaged.xls");
        ExcelWriter writer;
        ASSERT_TRUE(writer.Open(path.u16string(), options));
        for (int page = 0; page < 2; ++page) {
            writer.BeginPage(kHuge, kHuge, -kHuge, kHuge, 0, -5);
            MSWordParagraphFormat frame;
            frame.left = -kHuge;
            frame.top = kHuge;
            frame.right = kHuge;
            frame.bottom = -kHuge;
            frame.lineSpacing = kHuge;
            frame.spaceAfter = kHuge;
            ASSERT_TRUE(writer.BeginParagraph(frame));
            MSWordCharFormat format;
            format.size = -7;
            format.spacing = kHuge;
            format.spaceWidth = 1;
            writer.SetCharFormat(format);
            writer.WriteText(u"x");
            writer.EndParagraph(false);
            writer.BeginTable(kHuge, -kHuge);
            for (int row = 0; row < 3; ++row) {
                writer.BeginRow();
                // 300 cells overrun the 256 columns a sheet can hold.
                for (int col = 0; col < 300; ++col) {
                    writer.BeginCell();
                    MSWordTableCell cell;
                    // Even columns stretch from the far left to the far right; odd ones are
                    // inverted, with right before left.
                    cell.left = col % 2 ? kHuge : -kHuge;
                    cell.right = -cell.left;
                    // Columns divisible by 3 span -1 rows and the rest a huge number; below,
                    // columns divisible by 5 get the huge column span and the others a negative
                    // one.
                    cell.rowSpan = col % 3 ? kHuge : -1;
                    cell.columnSpan = col % 5 ? -kHuge : kHuge;
                    writer.EndCell(cell);
                }
                writer.EndRow(row % 2 ? kHuge : -kHuge, row == 2);
            }
            writer.EndTable();
            writer.BeginPath();
            writer.MoveTo(-kHuge, kHuge);
            writer.LineTo(kHuge, -kHuge);
            writer.EndPath(true, nullptr);
            writer.EndPage(page == 1);
        }
        EXPECT_TRUE(writer.Close());
        // Must follow Close, so that the reader sees the finished file. An independent parser
        // judges it, which needs python3 with xlrd installed; if loading fails, "True" is not
        // printed and the comparison fails.
        const auto read = testsupport::RunProgram(
            {"/usr/bin/python3", "-c", "import sys, xlrd; print(xlrd.open_workbook(sys.argv[1]).nsheets > 0)",
             path.string()});
        EXPECT_EQ(read.output, "True\n");
    }
}

TEST_F(ExcelWriterModel, BoxAnchoredInAParagraphLeavesTheParagraphItsText)
{
    ExcelWriter writer;
    ASSERT_TRUE(writer.Open(Path("d.xls").u16string(), 0));
    writer.BeginPage(12240, 15840, 1440, 1440, 1440, 1440);
    MSWordTextBox box;
    box.left = box.innerLeft = 5000;
    box.top = box.innerTop = 3000;
    box.right = box.innerRight = 8000;
    box.bottom = box.innerBottom = 4000;
    ASSERT_TRUE(writer.BeginParagraph(Frame(1440, 1440, 9000, 1740)));
    writer.SetCharFormat(MSWordCharFormat{});
    writer.WriteText(u"Before ");
    EXPECT_EQ(writer.BeginTextBox(box), -1);  // the box's shape is anchored here
    writer.WriteText(u"after");
    writer.EndParagraph(false);
    (void)writer.BeginTextBox(box);  // its text follows
    // This frame lies within the box, 5000 to 8000 across and 3000 to 4000 down, and its text must
    // end up in the drawing object rather than in a second row.
    ASSERT_TRUE(writer.BeginParagraph(Frame(5100, 3100, 7900, 3400)));
    writer.WriteText(u"Boxed");
    writer.EndParagraph(false);
    writer.EndTextBox();
    const ExcelWorksheet* sheet = writer.OpenSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->Rows().size(), 1u);
    ASSERT_EQ(sheet->Rows()[0].cells.size(), 1u);
    EXPECT_EQ(sheet->Rows()[0].cells[0].content, 0);
    // The copy provides a non-const sheet to call DrawingObjects() on, as OpenSheet() returns a
    // pointer to const.
    ExcelWorksheet copy = *sheet;
    // BeginTextBox ran twice for the same box, yet only one object may result.
    ASSERT_EQ(copy.DrawingObjects().size(), 1u);
    ASSERT_TRUE(copy.DrawingObjects()[0].textBox);
    EXPECT_EQ(copy.DrawingObjects()[0].textBox->text.Text(), u"Boxed");
    EXPECT_TRUE(writer.Close());
}

TEST_F(ExcelWriterModel, IsWithinLimitsTellsWhenRowsOrColumnsWereDropped)
{
    MSWordCharFormat format;
    format.SetFaceName("Arial");
    format.size = 20;
    // A short document fits.
    ExcelWriter small;
    ASSERT_TRUE(small.Open(Path("small.xls").u16string(), ExcelWriter::kOneSheet));
    small.BeginPage(12240, 15840, 0, 0, 0, 0);
    ASSERT_TRUE(small.BeginParagraph(Frame(0, 0, 9000, 300)));
    small.EndParagraph(false);
    small.EndPage(true);
    EXPECT_TRUE(small.IsWithinLimits());
    EXPECT_TRUE(small.Close());

    // One sheet for every page: the row after the 65,536th is dropped, and said so.
    ExcelWriter writer;
    ASSERT_TRUE(writer.Open(Path("rows.xls").u16string(), ExcelWriter::kOneSheet));
    int written = 0;
    // Runs until 65537 paragraphs are begun, one more than the rows available. At 50 a page, that
    // is 1310 full pages and a last one with 37, the only page ended with true.
    for (int page = 0; written <= 65536; ++page) {
        writer.BeginPage(12240, 15840, 0, 0, 0, 0);
        for (int line = 0; line < 50 && written <= 65536; ++line, ++written)
            ASSERT_TRUE(writer.BeginParagraph(Frame(0, line * 300, 9000, line * 300 + 300)));
        writer.EndPage(written > 65536);
    }
    ASSERT_NE(writer.OpenSheet(), nullptr);
    // The sheet is still open after the last EndPage because all pages share it.
    EXPECT_EQ(writer.OpenSheet()->Rows().size(), 65536u);
    EXPECT_FALSE(writer.IsWithinLimits());
    EXPECT_TRUE(writer.Close()) << "the workbook is still written, without the excess";

    // A worksheet reports rows beyond the 65,536th and cells beyond the 256th column.
    ExcelWorksheet sheet;
    ASSERT_TRUE(sheet.AppendRow());
    for (int column = 0; column < 256; ++column)
        sheet.AppendCell({});
    EXPECT_FALSE(sheet.DroppedContent());
    // The 257th cell of the row, at column index 256.
    sheet.AppendCell({});
    EXPECT_TRUE(sheet.DroppedContent());
    ExcelWorksheet grid;
    // The last valid row and column, both counted from 0, so nothing is dropped yet.
    grid.SetCell(65535, 255, {});
    EXPECT_FALSE(grid.DroppedContent());
    grid.SetCell(3, 256, {});
    EXPECT_TRUE(grid.DroppedContent());
    ExcelWorksheet tall;
    // Setting only a height, with no cell, on the row just past the end also counts as dropped
    // content.
    tall.SetRowHeight(65536, 300);
    EXPECT_TRUE(tall.DroppedContent());
}
