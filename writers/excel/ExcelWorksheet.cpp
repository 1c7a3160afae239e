#include "writers/excel/ExcelWorksheet.h"

#include <numeric>

bool ExcelWorksheetTable::IsRegular() const
{
    if (static_cast<int>(rows.size()) != rowsBegun)
        return false;
    for (const auto& row : rows)
        if (static_cast<int>(row.cells.size()) != firstRowCells)
            return false;
    return true;
}

std::int64_t ExcelWorksheetTable::Height() const
{
    return std::accumulate(rows.begin(), rows.end(), std::int64_t{0},
                           [](std::int64_t sum, const auto& row) { return sum + row.height; });
}

bool ExcelWorksheet::AppendRow(std::uint16_t height)
{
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
    if (!m_rows.empty() && !m_rows.back().AppendCell(cell))
        m_dropped = true;
}

void ExcelWorksheet::SetCell(std::size_t row, std::size_t column, const ExcelWorksheetCell& cell)
{
    if (row >= kMaxRows || column >= ExcelWorksheetRow::kMaxCells) {
        m_dropped = true;
        return;
    }
    while (m_rows.size() <= row)
        AppendRow();
    auto& cells = m_rows[row].cells;
    if (cells.size() <= column)
        cells.resize(column + 1);
    cells[column] = cell;
}

bool ExcelWorksheet::GetCell(std::size_t row, std::size_t column, ExcelWorksheetCell& cell) const
{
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
    if (current == -1 || current < width)
        current = width;
}

bool ExcelWorksheet::AddMergedRange(const ExcelMergedRange& range)
{
    if (range.lastRow < range.firstRow || range.lastColumn < range.firstColumn || range.lastColumn >= kColumns)
        return false;
    for (auto it = m_merged.rbegin(); it != m_merged.rend(); ++it) {
        if (it->firstRow <= range.firstRow && range.lastRow <= it->lastRow && it->firstColumn <= range.firstColumn &&
            range.lastColumn <= it->lastColumn)
            return false;
    }
    m_merged.push_back(range);
    return true;
}
