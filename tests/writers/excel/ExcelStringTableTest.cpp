// The workbook's shared strings and sheets kept on scratch files: what goes in comes back.

#include "writers/excel/ExcelSheetStore.h"
#include "writers/excel/ExcelStringTable.h"

#include "tests/platform/olestorage/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

ExcelWorksheetRichTextString Rich(const std::u16string& text, std::uint16_t firstFont, std::uint16_t otherFont)
{
    ExcelWorksheetRichTextString string;
    string.Append(std::u16string_view(text).substr(0, text.size() / 2), firstFont);
    string.Append(std::u16string_view(text).substr(text.size() / 2), otherFont);
    return string;
}

}  // namespace

// Each distinct string (characters and fonts) gets the next number, an equal one its
// first number, through the table's growth and the scratch file's chunks, with or
// without a scratch file; the strings come back in number order.
TEST(ExcelStringTable, NumbersEachDistinctStringOnceAndGivesThemBackInOrder)
{
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "scratch file" : "in memory");
        ScratchFolder scratch;
        if (!writable)
            fs::permissions(scratch.Folder(), fs::perms::owner_read | fs::perms::owner_exec);
        ExcelStringTable table;
        std::vector<ExcelWorksheetRichTextString> model;
        for (int i = 0; i < 2200; ++i) {
            const int n = i % 1500;  // the last 700 were all seen before
            const auto text = Rich(u"String number " + std::u16string(static_cast<std::size_t>(n % 50), u'x') +
                                       std::u16string(1, static_cast<char16_t>(0x400 + n)),
                                   1, static_cast<std::uint16_t>(n % 3 == 0 ? 1 : 5));
            const std::int32_t index = table.Add(text);
            if (i < 1500) {
                EXPECT_EQ(index, i);
                model.push_back(text);
            } else {
                EXPECT_EQ(index, n);
            }
        }
        // The same characters with other fonts are another string.
        EXPECT_EQ(table.Add(Rich(u"String number \u0400", 2, 2)), 1500);
        EXPECT_EQ(table.Count(), 1501u);
        std::size_t at = 0;
        table.ForEach([&](const ExcelWorksheetRichTextString& string) {
            if (at < model.size()) {
                EXPECT_TRUE(string.Equals(model[at])) << at;
            }
            ++at;
        });
        EXPECT_EQ(at, 1501u);
        EXPECT_TRUE(scratch.IsEmpty());
        table.Clear();
        EXPECT_EQ(table.Add(model[7]), 0);
    }
}

// A sheet comes back from the store as it went in: rows, cells, widths set and unset,
// merged ranges, tables with their cells' texts and an unfinished row, drawings.
TEST(ExcelSheetStore, GivesBackEachSheetAsItWentIn)
{
    ExcelSheetStore store;
    for (int s = 0; s < 3; ++s) {
        ExcelWorksheet sheet;
        sheet.AppendRow(400 + s);
        sheet.AppendCell({});
        ExcelWorksheetCell number;
        number.content = ExcelWorksheetCell::kNumber;
        number.value = 2.5 * s;
        number.xfIndex = 17;
        sheet.AppendCell(number);
        sheet.WidenColumn(3, 500 + s);
        sheet.AddMergedRange({0, 1, 2, 3});
        ExcelWorksheetTable table;
        table.x = 100 * s;
        table.y = 7;
        table.rowsBegun = 2;
        table.firstRowCells = 1;
        table.rows.push_back({350, {{MSWordTableCell{}, Rich(u"cell text", 1, 6), 2}}});
        table.current = ExcelWorksheetTableRow{300, {{MSWordTableCell{}, std::nullopt, -1}}};
        table.rows.back().cells.back().cell.right = 2000 + s;
        sheet.AddTable(table);
        ExcelOfficeDrawingObject box;
        box.shapeId = 1025 + s;
        box.kind = ExcelOfficeDrawingObject::kTextBox;
        box.textBox = ExcelWorksheetTextBox{MSWordTextBox{}, Rich(u"boxed", 4, 4)};
        box.textBox->box.right = 99;
        sheet.AddDrawingObject(box);
        if (s == 2)
            sheet.NoteDropped();
        store.Put(sheet);
    }
    ASSERT_EQ(store.Count(), 3u);
    for (int s = 2; s >= 0; --s) {
        ExcelWorksheet sheet = store.Get(static_cast<std::size_t>(s));
        ASSERT_EQ(sheet.Rows().size(), 1u);
        EXPECT_EQ(sheet.Rows()[0].height, 400 + s);
        ASSERT_EQ(sheet.Rows()[0].cells.size(), 2u);
        EXPECT_EQ(sheet.Rows()[0].cells[1].value, 2.5 * s);
        EXPECT_EQ(sheet.Rows()[0].cells[1].xfIndex, 17);
        EXPECT_EQ(sheet.GetColumnWidth(3), 500 + s);
        EXPECT_EQ(sheet.GetColumnWidth(4), ExcelWorksheet::kDefaultColumnWidth);
        sheet.WidenColumn(4, 10);  // an unset width takes even a narrower one
        EXPECT_EQ(sheet.GetColumnWidth(4), 10);
        ASSERT_EQ(sheet.MergedRanges().size(), 1u);
        EXPECT_EQ(sheet.MergedRanges()[0].lastColumn, 3);
        ASSERT_EQ(sheet.Tables().size(), 1u);
        const ExcelWorksheetTable& table = sheet.Tables()[0];
        EXPECT_EQ(table.x, 100 * s);
        EXPECT_EQ(table.rowsBegun, 2);
        ASSERT_EQ(table.rows.size(), 1u);
        EXPECT_EQ(table.rows[0].height, 350);
        EXPECT_EQ(table.rows[0].cells[0].cell.right, 2000 + s);
        ASSERT_TRUE(table.rows[0].cells[0].text);
        EXPECT_TRUE(table.rows[0].cells[0].text->Equals(Rich(u"cell text", 1, 6)));
        EXPECT_EQ(table.rows[0].cells[0].alignment, 2);
        ASSERT_TRUE(table.current);
        EXPECT_FALSE(table.current->cells[0].text);
        ASSERT_EQ(sheet.DrawingObjects().size(), 1u);
        const ExcelOfficeDrawingObject& box = sheet.DrawingObjects()[0];
        EXPECT_EQ(box.shapeId, 1025u + static_cast<unsigned>(s));
        EXPECT_EQ(box.kind, ExcelOfficeDrawingObject::kTextBox);
        ASSERT_TRUE(box.textBox);
        EXPECT_EQ(box.textBox->box.right, 99);
        EXPECT_TRUE(box.textBox->text.Equals(Rich(u"boxed", 4, 4)));
        EXPECT_EQ(sheet.DroppedContent(), s == 2);
    }
    store.Clear();
    EXPECT_EQ(store.Count(), 0u);
}
