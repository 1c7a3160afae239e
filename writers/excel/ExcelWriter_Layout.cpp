// Placement of page positions on a worksheet's rows and columns, and the layout of the
// tables received into cells, run for each sheet when the workbook is written.

#include "writers/excel/ExcelWriter.h"

#include "writers/officeart/Saturate.h"

#include <algorithm>
#include <set>

namespace {

// Height in twips (15 points) assumed for rows that do not exist yet.
constexpr int kImaginedRowHeight = 300;
constexpr std::size_t kMaxRowIndex = 65535;

// A place along one axis: the row or column and the fraction of it already passed. The 64-bit
// index lets a place far off the sheet be compared with the limits before it is narrowed to 16
// bits.
struct EdgePlace {
    std::int64_t index = 0;
    std::int64_t offset = 0;
};

// The row holding y (twips below the top margin) and the offset in 1/256 of its height.
EdgePlace RowPlace(const ExcelWorksheet& sheet, std::int64_t y)
{
    std::int64_t start = 0;
    const auto& rows = sheet.Rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::int64_t height = rows[i].height;
        // The upper bound is excluded, so a y on a boundary belongs to the lower row, and a row of
        // height 0 cannot match and cause a division by zero. With heights 300 and 400, y 400
        // gives row 1 and offset 100 * 256 / 400 = 64.
        if (y >= start && y < start + height)
            return {static_cast<std::int64_t>(i), (y - start) * 256 / height};
        start += height;
    }
    // Below the last row the sheet is imagined to go on. After two rows of 300, y 1000 is 400
    // beyond, which gives row 3 and offset 85. This relies on y not being negative, which
    // ComputeAnchor sees to.
    const std::int64_t beyond = y - start;
    return {static_cast<std::int64_t>(rows.size()) + beyond / kImaginedRowHeight,
            (beyond % kImaginedRowHeight) * 256 / kImaginedRowHeight};
}

// The column holding x and the offset in 1/1024 of its width; index 256 beyond the last.
EdgePlace ColumnPlace(const ExcelWorksheet& sheet, std::int64_t x)
{
    std::int64_t start = 0;
    for (int c = 0; c < ExcelWorksheet::kColumns; ++c) {
        const std::int64_t width = sheet.GetColumnWidth(c);
        if (x >= start && x < start + width)
            return {c, (x - start) * 1024 / width};
        start += width;
    }
    return {ExcelWorksheet::kColumns, 0};
}

}  // namespace

// Writes low byte first by shifting, so the result does not depend on the machine's byte order.
// The fields must stay in this order.
std::array<std::uint8_t, 18> ExcelWriter::CellAnchor::Bytes() const
{
    std::array<std::uint8_t, 18> out{};
    const std::uint16_t values[] = {flags, firstColumn, firstColumnOffset, firstRow, firstRowOffset,
                                    lastColumn, lastColumnOffset, lastRow, lastRowOffset};
    for (std::size_t i = 0; i < 9; ++i) {
        out[2 * i] = static_cast<std::uint8_t>(values[i]);
        out[2 * i + 1] = static_cast<std::uint8_t>(values[i] >> 8);
    }
    return out;
}

// Cell A1 starts at the page margins, so they are subtracted first. A row out of range gives false
// and leaves the anchor untouched, whereas a column out of range is pulled back onto the sheet.
bool ExcelWriter::ComputeAnchor(const ExcelWorksheet& sheet, int left, int top, int right, int bottom,
                                CellAnchor& anchor) const
{
    std::int64_t x = std::int64_t{left} - m_marginLeft;
    std::int64_t x2 = std::int64_t{right} - m_marginLeft;
    // A box starting left of the margin is moved, not cut: with margin 1440, edges 1000 and 2000
    // become -440 and 560, then 0 and 1000. The vertical edges are treated alike.
    if (x < 0) {
        x2 -= x;
        x = 0;
    }
    std::int64_t y = std::int64_t{top} - m_marginTop;
    std::int64_t y2 = std::int64_t{bottom} - m_marginTop;
    if (y < 0) {
        y2 -= y;
        y = 0;
    }
    const EdgePlace firstRow = RowPlace(sheet, y);
    // A bottom edge above the top one is raised to it, giving a box of no height instead of rows
    // in reverse order.
    const EdgePlace lastRow = RowPlace(sheet, std::max(y2, y));
    if (firstRow.index > static_cast<std::int64_t>(kMaxRowIndex) ||
        lastRow.index > static_cast<std::int64_t>(kMaxRowIndex))
        return false;
    EdgePlace firstColumn = ColumnPlace(sheet, x);
    EdgePlace lastColumn = ColumnPlace(sheet, std::max(x2, x));
    // If either edge passes the last column, the whole object is put into that column at nearly
    // its full width.
    if (firstColumn.index >= ExcelWorksheet::kColumns || lastColumn.index >= ExcelWorksheet::kColumns) {
        firstColumn = {ExcelWorksheet::kColumns - 1, 0};
        lastColumn = {ExcelWorksheet::kColumns - 1, 1023};
    }
    anchor.flags = 3;
    anchor.firstColumn = static_cast<std::uint16_t>(firstColumn.index);
    anchor.firstColumnOffset = static_cast<std::uint16_t>(firstColumn.offset);
    anchor.firstRow = static_cast<std::uint16_t>(firstRow.index);
    anchor.firstRowOffset = static_cast<std::uint16_t>(firstRow.offset);
    anchor.lastColumn = static_cast<std::uint16_t>(lastColumn.index);
    anchor.lastColumnOffset = static_cast<std::uint16_t>(lastColumn.offset);
    anchor.lastRow = static_cast<std::uint16_t>(lastRow.index);
    anchor.lastRowOffset = static_cast<std::uint16_t>(lastRow.offset);
    return true;
}

// Finds the column whose left edge lies nearest to x, not the one containing x; a tie goes to the
// left one. With columns of 1000, a distance of 1600 from the margin gives column 2, since 400 is
// less than 600. For a right edge the result is therefore the column after the last one covered.
int ExcelWriter::ColumnAt(const ExcelWorksheet& sheet, int x) const
{
    const std::int64_t target = std::max<std::int64_t>(0, std::int64_t{x} - m_marginLeft);
    std::int64_t edge = 0;
    int best = 0;
    std::int64_t bestDistance = -1;
    for (int c = 0; c < ExcelWorksheet::kColumns; ++c) {
        const std::int64_t distance = edge > target ? edge - target : target - edge;
        if (bestDistance < 0 || distance < bestDistance) {
            best = c;
            bestDistance = distance;
        }
        edge += sheet.GetColumnWidth(c);
    }
    return best;
}

int ExcelWriter::RowAt(const ExcelWorksheet& sheet, int y) const
{
    const std::int64_t target = std::max<std::int64_t>(0, std::int64_t{y} - m_marginTop);
    std::int64_t total = 0;
    for (const auto& row : sheet.Rows())
        total += row.height;
    // The bottom of the last row has to give the index after it, which serves as an exclusive end.
    // The cap of 1 << 20 fits an int and still lies above 65535, so the callers' range tests catch
    // it.
    if (target >= total) {
        const std::int64_t row = static_cast<std::int64_t>(sheet.Rows().size()) + (target - total) / kImaginedRowHeight;
        return static_cast<int>(std::min<std::int64_t>(row, 1 << 20));
    }
    std::int64_t edge = 0;
    int best = 0;
    std::int64_t bestDistance = -1;
    for (std::size_t i = 0; i < sheet.Rows().size(); ++i) {
        const std::int64_t distance = edge > target ? edge - target : target - edge;
        if (bestDistance < 0 || distance < bestDistance) {
            best = static_cast<int>(i);
            bestDistance = distance;
        }
        edge += sheet.Rows()[i].height;
    }
    return best;
}

// Takes the text out of the entry, so it can be called once for a cell. Text that reads as a
// number under the local separators becomes a number with a matching format; other text becomes a
// shared string.
ExcelWorksheetCell ExcelWriter::MakeTableCell(ExcelTableCell& entry)
{
    // Converts to the BIFF codes for left, centre, right and justified. Unset (-1) and mixed (-2)
    // give 0, general, where Excel itself puts text left and numbers right.
    static constexpr int kAlignments[] = {1, 2, 3, 5};
    const int alignment = entry.alignment >= 0 && entry.alignment <= 3 ? kAlignments[entry.alignment] : 0;
    ExcelWorksheetCell cell;
    std::uint16_t font = 0;
    if (entry.text) {
        font = entry.text->GetFirstFont();
        std::u16string code;
        double value = 0;
        std::uint16_t firstFont = 0;
        if (entry.text->TryParseNumber(firstFont, code, value, m_locale)) {
            cell.content = ExcelWorksheetCell::kNumber;
            cell.value = value;
            cell.formatIndex = GetFormatIndex(code);
            entry.text.reset();
        } else {
            cell.content = AddSharedString(std::move(*entry.text));
            entry.text.reset();
        }
    }
    // Comes last because the record includes the number format chosen above.
    cell.xfIndex = AddXf(font, cell.formatIndex, alignment, false, &entry);
    return cell;
}

// The tables are cleared afterwards because their texts have been moved into cells. A sheet that
// still has no rows gets one cell with a space, using the default cell format 15.
void ExcelWriter::LayoutTables(ExcelWorksheet& sheet)
{
    if (m_lineUp)
        LayoutLineUpGrid(sheet);
    else
        LayoutByColumnWidths(sheet);
    sheet.Tables().clear();
    if (sheet.Rows().empty()) {
        ExcelWorksheetRichTextString blank;
        blank.Append(u" ", 0);
        ExcelWorksheetCell cell;
        cell.content = AddSharedString(std::move(blank));
        cell.xfIndex = 15;
        sheet.SetCell(0, 0, cell);
    }
}

// Places the sheet's tables on one common grid whose lines are the tables' own edges, so they keep
// their relative positions on the page. A cell crossed by another table's edge is merged over
// several columns or rows. Widths and heights are set from the first column and row on, so rows
// made by paragraphs take part too.
void ExcelWriter::LayoutLineUpGrid(ExcelWorksheet& sheet)
{
    auto& tables = sheet.Tables();
    if (tables.empty())
        return;
    // 1. Vertical extents of the tables, overlapping ones merged.
    std::vector<std::pair<std::int64_t, std::int64_t>> extents;
    for (const auto& table : tables)
        extents.emplace_back(table.y, table.y + table.Height());
    for (std::size_t i = 0; i < extents.size(); ++i) {
        for (std::size_t j = i + 1; j < extents.size(); ++j) {
            auto& a = extents[i];
            auto& b = extents[j];
            if (a.first >= a.second || b.first >= b.second)
                continue;
            // Extents 1000-2000 and 1500-3000 become 1000-3000. The second is emptied to {0, 0},
            // which the test above skips and the erase below removes.
            if (b.first < a.second && a.first < b.second) {
                a = {std::min(a.first, b.first), std::max(a.second, b.second)};
                b = {0, 0};
            }
        }
    }
    std::erase_if(extents, [](const auto& e) { return e.first >= e.second; });
    std::int64_t end = 0;
    for (const auto& e : extents)
        end = std::max(end, e.second);

    // 2. and 3. Row and column boundaries.
    std::set<std::int64_t> columns;
    std::set<std::int64_t> rows;
    // Space outside the tables is divided every 300 twips, except within 150 of a table, where its
    // own edges serve. With margin 1440 and a table from 2000 to 2600, a line is set at 1740 but
    // not at 2040 or 2340.
    for (std::int64_t y = std::int64_t{m_marginTop} + kImaginedRowHeight; y < end; y += kImaginedRowHeight) {
        const bool near = std::any_of(extents.begin(), extents.end(), [y](const auto& e) {
            return y >= e.first - 150 && y <= e.second + 150;
        });
        if (!near)
            rows.insert(y);
        if (rows.size() >= ExcelWorksheet::kMaxRows)
            return;
    }
    for (const auto& table : tables) {
        // EndTable lets no table without rows through, so front() is valid. Column lines come from
        // the first row alone; cells of later rows settle on the nearest line.
        const auto& first = table.rows.front().cells;
        if (!first.empty())
            columns.insert(std::int64_t{table.x} + first.front().cell.left);
        for (const auto& e : first)
            columns.insert(std::int64_t{table.x} + e.cell.right);
        std::int64_t y = table.y;
        rows.insert(y);
        for (const auto& row : table.rows) {
            y += row.height;
            rows.insert(y);
        }
    }
    // 4. A grid beyond the sheet is abandoned.
    if (columns.size() >= ExcelWorksheet::kColumns || rows.size() >= ExcelWorksheet::kMaxRows)
        return;
    // 5. Columns and rows between the boundaries.
    std::int64_t previous = m_marginLeft;
    int column = 0;
    for (const std::int64_t edge : columns) {
        // Edges at or left of the margin make no column. With margin 1440, edges 1440, 3000 and
        // 5000 give widths 1560 and 2000.
        if (edge <= previous)
            continue;
        sheet.WidenColumn(column++, static_cast<int>(std::min<std::int64_t>(edge - previous, 1 << 20)));
        previous = edge;
    }
    previous = m_marginTop;
    std::size_t row = 0;
    for (const std::int64_t edge : rows) {
        if (edge <= previous)
            continue;
        sheet.SetRowHeight(row++, static_cast<std::uint16_t>(std::min<std::int64_t>(edge - previous, 8190)));
        previous = edge;
    }

    // Each table cell by cell on the grid.
    for (auto& table : tables) {
        // RowAt can answer far beyond the sheet; such a table is left out and the loss is noted on
        // the sheet.
        if (ColumnAt(sheet, table.x) > 255 || RowAt(sheet, table.y) > 65535) {
            sheet.NoteDropped();
            continue;
        }
        const std::size_t rowCount = table.rows.size();
        // One entry more than there are rows, so tops[r + 1] is the bottom of row r: y 2000 with
        // heights 300 and 400 gives 2000, 2300 and 2700.
        std::vector<int> tops(rowCount + 1, table.y);  // saturated page positions
        for (std::size_t r = 0; r < rowCount; ++r)
            tops[r + 1] = Saturate(std::int64_t{tops[r]} + table.rows[r].height);
        for (std::size_t r = 0; r < rowCount; ++r) {
            auto& cells = table.rows[r].cells;
            for (std::size_t c = 0; c < cells.size(); ++c) {
                ExcelTableCell& e = cells[c];
                const int firstColumn = ColumnAt(sheet, Saturate(std::int64_t{table.x} + e.cell.left));
                int endColumn = ColumnAt(sheet, Saturate(std::int64_t{table.x} + e.cell.right));
                const int firstRow = RowAt(sheet, tops[r]);
                int endRow = RowAt(sheet, tops[r + 1]);
                if (firstColumn > 255 || firstRow > 65535 || endColumn > 256 || endRow > 65536)
                    break;
                int rowSpan = std::max(1, e.cell.rowSpan);
                int columnSpan = std::max(1, e.cell.columnSpan);
                // A span reaching past the table's rows or cells is not trusted, and the cell is
                // laid out as a single one.
                if (r + static_cast<std::size_t>(rowSpan) > rowCount || c + static_cast<std::size_t>(columnSpan) > cells.size())
                    rowSpan = columnSpan = 1;
                // The end comes from the last row and cell of the span, which works because
                // covered cells have entries of their own in the table.
                if (rowSpan > 1 || columnSpan > 1) {
                    const std::size_t lastRow = r + static_cast<std::size_t>(rowSpan) - 1;
                    const std::size_t lastCell = c + static_cast<std::size_t>(columnSpan) - 1;
                    const auto& lastCells = table.rows[lastRow].cells;
                    if (lastCell < lastCells.size())
                        endColumn = ColumnAt(sheet, Saturate(std::int64_t{table.x} + lastCells[lastCell].cell.right));
                    endRow = RowAt(sheet, tops[lastRow + 1]);
                }
                // Both edges may settle on the same line; the cell still gets one row and one
                // column.
                endColumn = std::clamp(endColumn, firstColumn + 1, 256);
                endRow = std::clamp(endRow, firstRow + 1, 65536);
                const ExcelWorksheetCell cell = MakeTableCell(e);
                // The blanks carry the same format, so the whole merged area looks like its first
                // cell.
                ExcelWorksheetCell blank;
                blank.formatIndex = cell.formatIndex;
                blank.xfIndex = cell.xfIndex;
                for (int rr = firstRow; rr < endRow; ++rr) {
                    for (int cc = firstColumn; cc < endColumn; ++cc) {
                        ExcelWorksheetCell existing;
                        const std::size_t ur = static_cast<std::size_t>(rr), uc = static_cast<std::size_t>(cc);
                        // Content already placed there, by a paragraph or an earlier cell, is
                        // kept.
                        if (sheet.GetCell(ur, uc, existing) && !existing.IsEmpty())
                            continue;
                        sheet.SetCell(ur, uc, rr == firstRow && cc == firstColumn ? cell : blank);
                    }
                }
                // The ends are exclusive in the loops but inclusive in the record, hence the - 1.
                if (endRow - firstRow > 1 || endColumn - firstColumn > 1)
                    sheet.AddMergedRange({static_cast<std::uint16_t>(firstRow), static_cast<std::uint16_t>(endRow - 1),
                                          static_cast<std::uint16_t>(firstColumn),
                                          static_cast<std::uint16_t>(endColumn - 1)});
            }
        }
    }
}

// Appends each table below the rows already present, one sheet column to a cell, and widens the
// columns to fit. Tables thus share columns, and widths set by one table affect where the next one
// starts.
void ExcelWriter::LayoutByColumnWidths(ExcelWorksheet& sheet)
{
    const int savedLeft = m_marginLeft, savedTop = m_marginTop;
    for (auto& table : sheet.Tables()) {
        // ComputeAnchor measures from the margins, so moving them to the table's corner puts it at
        // the first column of its own sheet.
        if (m_sheetPerTable) {
            m_marginLeft = table.x;
            m_marginTop = table.y;
        }
        CellAnchor anchor;
        if (!ComputeAnchor(sheet, table.x, table.y, table.x, table.y, anchor))
            continue;
        while (sheet.Rows().size() < anchor.firstRow)
            sheet.AppendRow();
        // When the table starts halfway down a row or lower, a spacer row makes up the difference:
        // offset 128 gives 150 twips. Smaller offsets are ignored.
        if (anchor.firstRowOffset > 127)
            sheet.AppendRow(static_cast<std::uint16_t>(300 * anchor.firstRowOffset / 256));
        for (auto& row : table.rows) {
            if (!sheet.AppendRow(static_cast<std::uint16_t>(std::clamp(row.height, 0, 8190))))
                break;
            const std::size_t rowIndex = sheet.Rows().size() - 1;
            // Worked out again for each row, because the row before may have widened columns and
            // so changed which one holds the table's left edge.
            if (!ComputeAnchor(sheet, table.x, table.y, table.x, table.y, anchor))
                break;
            int column = anchor.firstColumn;
            for (int c = 0; c < column; ++c)
                sheet.AppendCell({});
            const int width = sheet.GetColumnWidth(column);
            // The offset counts 1/1024 of the column, so this asks for a distance of about 40
            // twips: at width 1000 the limit is 40. The column then serves as an indent and the
            // table begins in the next. The width test prevents a division by zero.
            if (width > 0 && anchor.firstColumnOffset >= 40960 / width) {
                sheet.AppendCell({});
                sheet.WidenColumn(column, anchor.firstColumnOffset * width / 1024);
                ++column;
            }
            for (auto& e : row.cells) {
                // Counts the cells already in the row, including the empty ones added in front of
                // the table.
                const int cellColumn = static_cast<int>(sheet.Rows()[rowIndex].cells.size());
                ExcelWorksheetCell cell = MakeTableCell(e);
                if (cell.content >= 0) {
                    // A shared string that falls under an earlier merged range, but not at its top
                    // left, takes the number format of the range's first cell.
                    for (const auto& range : sheet.MergedRanges()) {
                        const bool inside = range.firstRow <= rowIndex && rowIndex <= range.lastRow &&
                                            range.firstColumn <= cellColumn && cellColumn <= range.lastColumn;
                        const bool topLeft = range.firstRow == rowIndex && range.firstColumn == cellColumn;
                        ExcelWorksheetCell origin;
                        if (inside && !topLeft && sheet.GetCell(range.firstRow, range.firstColumn, origin)) {
                            cell.formatIndex = origin.formatIndex;
                            break;
                        }
                    }
                }
                sheet.AppendCell(cell);
                sheet.WidenColumn(cellColumn, Saturate(std::int64_t{e.cell.right} - e.cell.left));
                // Each cell has one column here, so spans count directly: a row span of 2 in row 4
                // gives rows 4 to 5. The sums are made in 64 bits, and a range that would not fit
                // the 16-bit fields is left out.
                if (e.cell.rowSpan > 1 || e.cell.columnSpan > 1) {
                    const std::int64_t lastRow = static_cast<std::int64_t>(rowIndex) + std::max(1, e.cell.rowSpan) - 1;
                    const std::int64_t lastColumn = std::int64_t{cellColumn} + std::max(1, e.cell.columnSpan) - 1;
                    if (lastRow <= 65535 && lastColumn <= 65535)
                        sheet.AddMergedRange({static_cast<std::uint16_t>(rowIndex), static_cast<std::uint16_t>(lastRow),
                                              static_cast<std::uint16_t>(cellColumn),
                                              static_cast<std::uint16_t>(lastColumn)});
                }
            }
        }
        // The next table and later sheets are placed by the page's real margins again.
        m_marginLeft = savedLeft;
        m_marginTop = savedTop;
    }
}
