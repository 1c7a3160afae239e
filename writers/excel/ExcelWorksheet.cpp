/*
 * Builds a sheet up within its row and column limits, and turns it into bytes and back. Appending
 * adds at the end, while setting a cell or a row height first makes the rows missing before it; a
 * row or cell past a limit sets m_dropped instead of throwing. Save and Load walk the same fields
 * in the same order, with paired helpers for table rows and optional texts. The bytes carry no
 * field tags, so a change to one side needs the same change on the other.
 */
#include "writers/excel/ExcelWorksheet.h"

#include "writers/excel/ExcelScratchBytes.h"

#include <numeric>

bool ExcelWorksheetTable::IsRegular() const
{
    if (static_cast<int>(rows.size()) != rowsBegun)
        return false;
    // Cells are counted against firstRowCells, not against rows.front(), so a table without rows
    // passes when rowsBegun is 0 too.
    for (const auto& row : rows)
        if (static_cast<int>(row.cells.size()) != firstRowCells)
            return false;
    return true;
}

std::int64_t ExcelWorksheetTable::Height() const
{
    // The 64-bit start value makes the whole sum 64-bit, so many tall rows do not overflow an int.
    return std::accumulate(rows.begin(), rows.end(), std::int64_t{0},
                           [](std::int64_t sum, const auto& row) { return sum + row.height; });
}

bool ExcelWorksheet::AppendRow(std::uint16_t height)
{
    // Row indexes end at 65535, so they fit the 16-bit rows of ExcelMergedRange.
    if (m_rows.size() >= kMaxRows) {
        m_dropped = true;
        return false;
    }
    m_rows.emplace_back();
    m_rows.back().height = height;
    return true;
}

void ExcelWorksheet::AppendCell(const ExcelWorksheetCell& cell)
{
    // Without a row the cell is ignored and m_dropped stays as it was; only a full row's refusal
    // sets it.
    if (!m_rows.empty() && !m_rows.back().AppendCell(cell))
        m_dropped = true;
}

void ExcelWorksheet::SetCell(std::size_t row, std::size_t column, const ExcelWorksheetCell& cell)
{
    if (row >= kMaxRows || column >= ExcelWorksheetRow::kMaxCells) {
        m_dropped = true;
        return;
    }
    // The limit check above must come first: at 65536 rows AppendRow adds nothing, and this loop
    // would never end. SetCell(2, 3) on an empty sheet makes rows 0 to 2, and cells 0 to 3 in row
    // 2 alone.
    while (m_rows.size() <= row)
        AppendRow();
    auto& cells = m_rows[row].cells;
    // Only ever lengthens the row; a plain resize would cut off cells to the right of the column.
    if (cells.size() <= column)
        cells.resize(column + 1);
    cells[column] = cell;
}

bool ExcelWorksheet::GetCell(std::size_t row, std::size_t column, ExcelWorksheetCell& cell) const
{
    // Reading makes no rows or cells, and on false the caller's cell is left untouched.
    if (row >= m_rows.size() || column >= m_rows[row].cells.size())
        return false;
    cell = m_rows[row].cells[column];
    return true;
}

void ExcelWorksheet::SetRowHeight(std::size_t row, std::uint16_t height)
{
    if (row >= kMaxRows) {
        m_dropped = true;
        return;
    }
    // Rows made on the way keep the default height: SetRowHeight(4, 600) on an empty sheet gives
    // rows 0 to 3 a height of 300 and row 4 one of 600.
    while (m_rows.size() <= row)
        AppendRow();
    m_rows[row].height = height;
}

int ExcelWorksheet::GetColumnWidth(int column) const
{
    if (column < 0 || column >= kColumns)
        return 0;
    const int width = m_columnWidths[static_cast<std::size_t>(column)];
    return width == -1 ? kDefaultColumnWidth : width;
}

void ExcelWorksheet::WidenColumn(int column, int width)
{
    // A negative width comes from a damaged cell whose right edge lies left of its left.
    if (column < 0 || column >= kColumns || width < 0)
        return;
    auto& current = m_columnWidths[static_cast<std::size_t>(column)];
    // The default does not take part in the comparison: a first width of 500 is kept although an
    // unset column reads as 969. After that the width only grows, so 300 leaves 500 and 700
    // replaces it.
    if (current == -1 || current < width)
        current = width;
}

bool ExcelWorksheet::AddMergedRange(const ExcelMergedRange& range)
{
    // Both ends are inclusive, so a single cell has first equal to last. Rows need no upper check,
    // as 16 bits cannot pass row 65535.
    if (range.lastRow < range.firstRow || range.lastColumn < range.firstColumn || range.lastColumn >= kColumns)
        return false;
    for (auto it = m_merged.rbegin(); it != m_merged.rend(); ++it) {
        // Refuses a range that lies wholly inside one earlier range or equals it. After rows 0-3,
        // columns 0-2, the range of rows 1-2, columns 0-1 is refused.
        if (it->firstRow <= range.firstRow && range.lastRow <= it->lastRow && it->firstColumn <= range.firstColumn &&
            range.lastColumn <= it->lastColumn)
            return false;
    }
    m_merged.push_back(range);
    return true;
}

namespace {

void PutText(std::vector<std::uint8_t>& out, const std::optional<ExcelWorksheetRichTextString>& text)
{
    // The flag byte keeps a missing text apart from an empty one.
    excelscratch::Put(out, static_cast<std::uint8_t>(text.has_value()));
    if (text)
        text->Save(out);
}

std::optional<ExcelWorksheetRichTextString> TakeText(std::span<const std::uint8_t>& bytes)
{
    if (excelscratch::Take<std::uint8_t>(bytes) == 0)
        return std::nullopt;
    return ExcelWorksheetRichTextString::Load(bytes);
}

void PutTableRow(std::vector<std::uint8_t>& out, const ExcelWorksheetTableRow& row)
{
    excelscratch::Put(out, row.height);
    excelscratch::Put(out, static_cast<std::uint64_t>(row.cells.size()));
    for (const ExcelTableCell& cell : row.cells) {
        // The record goes out as raw bytes, so it must stay trivially copyable; a member such as a
        // string would stop the build in Put.
        excelscratch::Put(out, cell.cell);
        PutText(out, cell.text);
        excelscratch::Put(out, cell.alignment);
    }
}

ExcelWorksheetTableRow TakeTableRow(std::span<const std::uint8_t>& bytes)
{
    ExcelWorksheetTableRow row;
    row.height = excelscratch::Take<int>(bytes);
    const auto count = excelscratch::Take<std::uint64_t>(bytes);
    // Cells are added one by one, with nothing reserved from the count: if the count is too large,
    // Take throws once the bytes run out.
    for (std::uint64_t i = 0; i < count; ++i) {
        ExcelTableCell cell;
        cell.cell = excelscratch::Take<MSWordTableCell>(bytes);
        cell.text = TakeText(bytes);
        cell.alignment = excelscratch::Take<int>(bytes);
        row.cells.push_back(std::move(cell));
    }
    return row;
}

}  // namespace

void ExcelWorksheet::Save(std::vector<std::uint8_t>& out) const
{
    excelscratch::Put(out, static_cast<std::uint8_t>(m_dropped));
    excelscratch::Put(out, m_columnWidths);
    excelscratch::PutAll(out, std::span<const ExcelMergedRange>(m_merged));
    excelscratch::Put(out, static_cast<std::uint64_t>(m_rows.size()));
    for (const ExcelWorksheetRow& row : m_rows) {
        excelscratch::Put(out, row.height);
        // Cells are plain values and go out as one counted block; the row itself owns a vector, so
        // its parts are written separately.
        excelscratch::PutAll(out, std::span<const ExcelWorksheetCell>(row.cells));
    }
    excelscratch::Put(out, static_cast<std::uint64_t>(m_tables.size()));
    for (const ExcelWorksheetTable& table : m_tables) {
        excelscratch::Put(out, table.x);
        excelscratch::Put(out, table.y);
        excelscratch::Put(out, table.rowsBegun);
        excelscratch::Put(out, table.firstRowCells);
        excelscratch::Put(out, static_cast<std::uint64_t>(table.rows.size()));
        for (const auto& row : table.rows)
            PutTableRow(out, row);
        // A row still open is saved as well, so the table comes back in the state it had.
        excelscratch::Put(out, static_cast<std::uint8_t>(table.current.has_value()));
        if (table.current)
            PutTableRow(out, *table.current);
    }
    excelscratch::Put(out, static_cast<std::uint64_t>(m_drawings.size()));
    for (const ExcelOfficeDrawingObject& object : m_drawings) {
        excelscratch::Put(out, object.shapeId);
        excelscratch::Put(out, std::array<int, 4>{object.left, object.top, object.right, object.bottom});
        excelscratch::Put(out, object.kind);
        excelscratch::Put(out, static_cast<std::uint8_t>(object.textBox.has_value()));
        if (object.textBox) {
            // The box is plain bytes, but the text owns memory and has to go through its own Save.
            excelscratch::Put(out, object.textBox->box);
            object.textBox->text.Save(out);
        }
    }
}

ExcelWorksheet ExcelWorksheet::Load(std::span<const std::uint8_t>& bytes)
{
    // Each Take cuts what it read off the front of bytes, so on return the caller's span begins
    // just after this sheet.
    ExcelWorksheet sheet;
    sheet.m_dropped = excelscratch::Take<std::uint8_t>(bytes) != 0;
    // Taking the member's own type keeps the size in step with its declaration: 256 widths of 4
    // bytes, 1024 bytes with no count before them.
    sheet.m_columnWidths = excelscratch::Take<decltype(sheet.m_columnWidths)>(bytes);
    sheet.m_merged = excelscratch::TakeAll<ExcelMergedRange>(bytes);
    const auto rows = excelscratch::Take<std::uint64_t>(bytes);
    for (std::uint64_t i = 0; i < rows; ++i) {
        ExcelWorksheetRow row;
        row.height = excelscratch::Take<std::uint16_t>(bytes);
        row.cells = excelscratch::TakeAll<ExcelWorksheetCell>(bytes);
        sheet.m_rows.push_back(std::move(row));
    }
    const auto tables = excelscratch::Take<std::uint64_t>(bytes);
    for (std::uint64_t i = 0; i < tables; ++i) {
        ExcelWorksheetTable table;
        table.x = excelscratch::Take<int>(bytes);
        table.y = excelscratch::Take<int>(bytes);
        table.rowsBegun = excelscratch::Take<int>(bytes);
        table.firstRowCells = excelscratch::Take<int>(bytes);
        const auto tableRows = excelscratch::Take<std::uint64_t>(bytes);
        for (std::uint64_t r = 0; r < tableRows; ++r)
            table.rows.push_back(TakeTableRow(bytes));
        if (excelscratch::Take<std::uint8_t>(bytes) != 0)
            table.current = TakeTableRow(bytes);
        sheet.m_tables.push_back(std::move(table));
    }
    const auto drawings = excelscratch::Take<std::uint64_t>(bytes);
    for (std::uint64_t i = 0; i < drawings; ++i) {
        ExcelOfficeDrawingObject object;
        object.shapeId = excelscratch::Take<std::uint32_t>(bytes);
        // Same order as Save's array: left, top, right, bottom.
        const auto box = excelscratch::Take<std::array<int, 4>>(bytes);
        object.left = box[0];
        object.top = box[1];
        object.right = box[2];
        object.bottom = box[3];
        object.kind = excelscratch::Take<ExcelOfficeDrawingObject::Kind>(bytes);
        if (excelscratch::Take<std::uint8_t>(bytes) != 0) {
            ExcelWorksheetTextBox textBox;
            textBox.box = excelscratch::Take<MSWordTextBox>(bytes);
            textBox.text = ExcelWorksheetRichTextString::Load(bytes);
            object.textBox = std::move(textBox);
        }
        sheet.m_drawings.push_back(std::move(object));
    }
    return sheet;
}
