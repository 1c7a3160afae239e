#pragma once

// The in-memory model of one worksheet that the Excel writer collects while pages are
// replayed: rows of cells, column widths, merged ranges, the tables received (laid out
// into cells only when the workbook is written) and the drawing objects. Positions are
// twips; a sheet has 256 columns and at most 65536 rows of at most 256 cells.

#include "writers/MSWordRecords.h"
#include "writers/excel/ExcelWorksheetRichTextString.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

struct ExcelWorksheetCell {
    static constexpr std::int32_t kBlank = -1;
    static constexpr std::int32_t kNumber = -2;

    std::int32_t content = kBlank;  // 0 or more: shared-string index
    double value = 0;               // when content is kNumber
    std::uint16_t formatIndex = 0;
    std::uint16_t xfIndex = 0;

    [[nodiscard]] bool IsEmpty() const noexcept { return content == kBlank && formatIndex == 0 && xfIndex == 0; }
};

struct ExcelWorksheetRow {
    static constexpr std::uint16_t kDefaultHeight = 300;
    static constexpr std::size_t kMaxCells = 256;

    std::uint16_t height = kDefaultHeight;
    std::vector<ExcelWorksheetCell> cells;
    // Stream positions noted while the sheet is written.
    std::size_t rowPosition = 0;
    std::size_t cellsPosition = 0;

    // A cell beyond the 256th is dropped: false.
    bool AppendCell(const ExcelWorksheetCell& cell)
    {
        if (cells.size() >= kMaxCells)
            return false;
        cells.push_back(cell);
        return true;
    }
};

struct ExcelMergedRange {
    std::uint16_t firstRow = 0;
    std::uint16_t lastRow = 0;
    std::uint16_t firstColumn = 0;
    std::uint16_t lastColumn = 0;
};

// One table cell as EndCell gave it: the record, its text and its paragraphs' alignment
// (-1 no paragraph yet, -2 the paragraphs differ, else 0 left .. 3 justified).
struct ExcelTableCell {
    MSWordTableCell cell;
    std::optional<ExcelWorksheetRichTextString> text;
    int alignment = -1;
};

struct ExcelWorksheetTableRow {
    int height = ExcelWorksheetRow::kDefaultHeight;
    std::vector<ExcelTableCell> cells;
};

struct ExcelWorksheetTable {
    int x = 0;
    int y = 0;  // vertical offset included
    std::vector<ExcelWorksheetTableRow> rows;
    int rowsBegun = 0;
    int firstRowCells = 0;
    std::optional<ExcelWorksheetTableRow> current;

    // Every row begun was ended, and every row has as many cells as the first.
    [[nodiscard]] bool IsRegular() const;
    [[nodiscard]] std::int64_t Height() const;
};

struct ExcelWorksheetTextBox {
    MSWordTextBox box;
    ExcelWorksheetRichTextString text;
};

struct ExcelOfficeDrawingObject {
    enum Kind { kFreeform = 1, kPicture = 2, kTextBox = 4 };
    std::uint32_t shapeId = 0;
    int left = 0, top = 0, right = 0, bottom = 0;  // vertical offset included
    Kind kind = kFreeform;
    std::optional<ExcelWorksheetTextBox> textBox;
};

class ExcelWorksheet {
public:
    static constexpr int kColumns = 256;
    static constexpr std::size_t kMaxRows = 65536;
    static constexpr int kDefaultColumnWidth = 969;

    ExcelWorksheet() { m_columnWidths.fill(-1); }

    // False when the sheet already has 65536 rows.
    bool AppendRow(std::uint16_t height = ExcelWorksheetRow::kDefaultHeight);
    // Appends to the last row; nothing without a row.
    void AppendCell(const ExcelWorksheetCell& cell);
    // Makes the rows and blank cells up to (row, column) and sets the cell.
    void SetCell(std::size_t row, std::size_t column, const ExcelWorksheetCell& cell);
    [[nodiscard]] bool GetCell(std::size_t row, std::size_t column, ExcelWorksheetCell& cell) const;
    void SetRowHeight(std::size_t row, std::uint16_t height);

    // 969 for a column never set, 0 outside 0..255.
    [[nodiscard]] int GetColumnWidth(int column) const;
    // Sets the width when it is unset or smaller.
    void WidenColumn(int column, int width);

    // False when the range is malformed, leaves the 256 columns or lies inside an
    // earlier range.
    bool AddMergedRange(const ExcelMergedRange& range);

    [[nodiscard]] std::vector<ExcelWorksheetRow>& Rows() noexcept { return m_rows; }
    [[nodiscard]] const std::vector<ExcelWorksheetRow>& Rows() const noexcept { return m_rows; }
    [[nodiscard]] const std::vector<ExcelMergedRange>& MergedRanges() const noexcept { return m_merged; }
    [[nodiscard]] std::vector<ExcelWorksheetTable>& Tables() noexcept { return m_tables; }
    [[nodiscard]] std::vector<ExcelOfficeDrawingObject>& DrawingObjects() noexcept { return m_drawings; }

    void AddTable(ExcelWorksheetTable table) { m_tables.push_back(std::move(table)); }

    // Content that fell beyond the 65536 rows or 256 columns of a sheet and was dropped.
    void NoteDropped() noexcept { m_dropped = true; }
    [[nodiscard]] bool DroppedContent() const noexcept { return m_dropped; }
    void AddDrawingObject(ExcelOfficeDrawingObject object) { m_drawings.push_back(std::move(object)); }

    // The sheet as bytes for a scratch file, and back: Load takes a saved sheet from the
    // front of bytes. The stream positions noted while writing are not kept.
    void Save(std::vector<std::uint8_t>& out) const;
    [[nodiscard]] static ExcelWorksheet Load(std::span<const std::uint8_t>& bytes);

    // Stream positions noted while the workbook is written.
    std::size_t bofPosition = 0;
    std::size_t boundSheetField = 0;

private:
    bool m_dropped = false;
    std::vector<ExcelWorksheetRow> m_rows;
    std::array<std::int32_t, kColumns> m_columnWidths{};
    std::vector<ExcelMergedRange> m_merged;
    std::vector<ExcelWorksheetTable> m_tables;
    std::vector<ExcelOfficeDrawingObject> m_drawings;
};
