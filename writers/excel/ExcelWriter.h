#pragma once

// The Excel 97-2003 writer: an OLE compound file holding the BIFF8 stream "Workbook"
// and the summary information. While pages are replayed it collects each worksheet
// (ExcelWorksheet) together with the workbook-wide fonts, number formats, XF records
// and shared strings; a finished sheet and the shared strings go to nameless scratch
// files (ExcelSheetStore, ExcelStringTable), so a long document is not held in memory.
// After the last page the sheets come back one at a time to have their tables laid out
// into cells (with the last page's margins) and go back to a scratch file; Close writes
// the globals, then each sheet, under a temporary name beside the target, renamed onto
// it only when complete. A scratch file that cannot be written fails the workbook.
//
// Option bits of Open: 0x1 all pages on one sheet; 0x2 drop images; 0x200 line tables
// up by column widths (else by inserting columns); 0x400 each table on its own sheet
// (forces tables only, column-width layout and no images); 0x800 drop text outside
// tables.
//
// Files: ExcelWriter.cpp (file, pages, text, boxes, tables), ExcelWriter_Layout.cpp
// (placement and table layout), ExcelWriter_Workbook.cpp (records, fonts, XFs, strings,
// globals), ExcelWriter_Sheet.cpp (worksheet substreams).
//
// One conversion thread owns an ExcelWriter; it is reusable (Open closes first).

#include "writers/OutputFile.h"
#include "writers/MSWordWriter.h"
#include "writers/excel/ExcelSheetStore.h"
#include "writers/excel/ExcelStringTable.h"
#include "writers/excel/ExcelWorksheet.h"
#include "writers/officeart/ByteBuffer.h"
#include "writers/officeart/OfficeDrawing.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace olestorage {
class CompoundFile;
class OleStream;
}

class ExcelWriter : public MSWordWriter {
public:
    // Option bits of Open.
    static constexpr int kOneSheet = 0x1;
    static constexpr int kNoImages = 0x2;
    static constexpr int kLineUpByColumns = 0x100;
    static constexpr int kLineUpByWidths = 0x200;
    static constexpr int kSheetPerTable = 0x400;
    static constexpr int kTablesOnly = 0x800;

    // The 18-byte OfficeArt client anchor of a worksheet object.
    struct CellAnchor {
        std::uint16_t flags = 0;
        std::uint16_t firstColumn = 0, firstColumnOffset = 0;
        std::uint16_t firstRow = 0, firstRowOffset = 0;
        std::uint16_t lastColumn = 0, lastColumnOffset = 0;
        std::uint16_t lastRow = 0, lastRowOffset = 0;
        [[nodiscard]] std::array<std::uint8_t, 18> Bytes() const;
    };

    ExcelWriter();
    ~ExcelWriter() override;

    [[nodiscard]] bool Open(std::u16string_view path, int options) override;
    bool Close() override;
    void Abandon() noexcept override;

    void SetApplication(std::u16string_view text) override { m_application = text; }
    void SetKeywords(std::u16string_view text) override { m_keywords = text; }
    void SetAuthor(std::u16string_view text) override { m_author = text; }
    void SetSubject(std::u16string_view text) override { m_subject = text; }
    void SetTitle(std::u16string_view text) override { m_title = text; }
    // False when a sheet lost rows beyond 65,536 or cells beyond 256 columns. The sheets
    // are laid out here, since the engine asks after the last page and before Close.
    [[nodiscard]] bool IsWithinLimits() override;

    void BeginPage(int width, int height, int marginLeft, int marginTop, int marginRight, int marginBottom) override;
    void EndPage(bool lastPage) override;

    void BeginPath() override;
    void EndPath(bool behindText, const char* hyperlink) override;
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    void CurveTo(int x1, int y1, int x2, int y2, int x3, int y3) override;
    void ClosePath() override;

    void SetCharFormat(const MSWordCharFormat& format) override;
    [[nodiscard]] bool BeginParagraph(const MSWordParagraphFormat& format) override;
    void WriteText(std::u16string_view text) override;
    void EndParagraph(bool joinNext) override;

    int BeginTextBox(const MSWordTextBox& box) override;
    void EndTextBox() override;

    void AddPicture(MSWordPicture& picture, const char* hyperlink) override;
    // Worksheets take no text art.
    void AddRotatedText(int, int, int, int, const MSWordCharFormat&, int, int, std::u16string_view,
                        const char*) override {}

    void SetLineStyle(int width, int dashing, int joinStyle, int endCapStyle, int miterLimit, bool stroked, int color,
                      int opacity) override;
    void SetFillStyle(bool filled, int color, int opacity, int patternWidth, int patternHeight, int patternType,
                      std::span<const std::uint8_t> pattern) override;

    void BeginTable(int x, int y) override;
    void EndTable() override;
    void BeginRow() override;
    void EndRow(int height, bool lastRow) override;
    void BeginCell() override;
    void EndCell(const MSWordTableCell& cell) override;
    // Cells take the workbook's own padding.
    void SetCellPadding(int, int, int, int) override {}
    // Paragraphs become rows in arrival order; an area changes nothing.
    void BeginTextArea(int, int, int, int) override {}
    void EndTextArea() override {}

    // Placement on a sheet (page twips, vertical offset included; margins of the last
    // BeginPage). False when a row would lie beyond 65535.
    [[nodiscard]] bool ComputeAnchor(const ExcelWorksheet& sheet, int left, int top, int right, int bottom,
                                     CellAnchor& anchor) const;
    [[nodiscard]] int ColumnAt(const ExcelWorksheet& sheet, int x) const;
    [[nodiscard]] int RowAt(const ExcelWorksheet& sheet, int y) const;

    // Workbook tables (also used by tests).
    [[nodiscard]] std::uint16_t GetFormatIndex(std::u16string_view code);
    [[nodiscard]] static std::uint16_t GetPaletteIndex(std::int32_t color);
    std::uint16_t AddFont(const ByteBuffer& fontData);
    // Shared-string index of the text, -1 for an empty one.
    std::int32_t AddSharedString(ExcelWorksheetRichTextString text);

    // For tests: the sheets filed so far (read back) and the one open.
    [[nodiscard]] std::size_t FiledSheetCount() const noexcept { return m_sheets.Count(); }
    [[nodiscard]] ExcelWorksheet FiledSheet(std::size_t index) const { return m_sheets.Get(index); }
    [[nodiscard]] const ExcelWorksheet* OpenSheet() const noexcept { return m_sheet ? &*m_sheet : nullptr; }

private:
    // ExcelWriter.cpp
    void ResetState();
    void FileSheet();
    void NoteScratchFailure(const std::exception& error);
    void StartSheet();
    void AddDrawing(ExcelOfficeDrawingObject object);
    [[nodiscard]] ExcelWorksheetRichTextString* TextTarget();

    // ExcelWriter_Layout.cpp
    [[nodiscard]] ExcelWorksheetCell MakeTableCell(ExcelTableCell& entry);
    void LayoutTables(ExcelWorksheet& sheet);
    void LayoutLineUpGrid(ExcelWorksheet& sheet);
    void LayoutByColumnWidths(ExcelWorksheet& sheet);

    // ExcelWriter_Workbook.cpp
    void WriteRecord(std::uint16_t type, std::span<const std::uint8_t> data);
    void WriteRecord2(std::uint16_t type, std::uint16_t value);
    void WriteRecord0(std::uint16_t type);
    [[nodiscard]] std::size_t GetStreamPosition() const;
    std::uint16_t AddXf(std::uint16_t font, std::uint16_t formatIndex, int alignment, bool isStyle,
                        const ExcelTableCell* cell);
    void AddDefaultFontsAndXfs();
    void WriteWorkbook();
    // Files the open sheet and lays out the tables of every sheet, once.
    void PrepareSheets();
    void WriteGlobals();
    void WriteSharedStrings();
    void WriteSummary();

    // ExcelWriter_Sheet.cpp
    void WriteSheet(ExcelWorksheet& sheet, bool isFirst);
    void WriteSheetDrawings(ExcelWorksheet& sheet);

    std::unique_ptr<olestorage::CompoundFile> m_file;
    std::optional<OutputFile> m_out;  // where the laid-out file goes, while open
    olestorage::OleStream* m_stream = nullptr;
    std::optional<std::u16string> m_title, m_subject, m_keywords, m_author, m_application;
    std::uint64_t m_created = 0;  // FILETIME
    NumberSeparators m_locale;

    OfficeDrawing m_drawing;
    std::vector<ByteBuffer> m_fonts;
    std::vector<std::array<std::uint8_t, 20>> m_xfs;
    std::vector<std::u16string> m_formats;  // the first has index 164
    ExcelStringTable m_strings;
    std::uint32_t m_stringReferences = 0;
    std::uint16_t m_currentFont = 0;

    // Option switches.
    bool m_oneSheet = false;
    bool m_lineUp = true;
    bool m_tablesOnly = false;
    bool m_keepImages = true;
    bool m_sheetPerTable = false;

    std::optional<ExcelWorksheet> m_sheet;
    ExcelSheetStore m_sheets;         // filed, their tables not yet laid out
    ExcelSheetStore m_laidOutSheets;  // laid out, to be written
    std::vector<std::size_t> m_boundSheetFields;  // stream positions of the sheets' offsets
    bool m_droppedContent = false;  // a laid-out sheet lost content beyond its limits
    bool m_anyDrawings = false;     // a laid-out sheet has drawing objects
    bool m_scratchFailed = false;   // a scratch file could not be written or read back
    int m_pageWidth = 11520, m_pageHeight = 15840;
    int m_marginLeft = 1440, m_marginTop = 1440, m_marginRight = 1440, m_marginBottom = 1440;
    int m_verticalOffset = 0;
    bool m_sheetsPrepared = false;

    std::optional<ExcelWorksheetRichTextString> m_paragraph;
    std::optional<ExcelWorksheetTextBox> m_textBox;
    bool m_inParagraph = false;  // a paragraph outside tables and boxes is open
    std::optional<ExcelWorksheetTable> m_table;
    std::optional<ExcelWorksheetRichTextString> m_cellText;
    int m_cellAlignment = -1;
    int m_spaceWidth = 0, m_leadingGap = 0, m_trailingGap = 0;
};
