#pragma once

// PDFTable (object kind 3): a recognised table, an object domain that owns its cells. Each
// CTableCell has six border records and a content domain of its own. Builders make tables
// cell by cell through a current-cell cursor (AddCell selects or makes a cell); the table
// stage fills the cells with page content and runs the text passes in them; the emitter
// reads the table back through the getters.
//
// Every per-cell getter and setter acts on the current cell and does nothing (or answers
// -1 or false) without one. Getters that walk all cells restore the current cell, except
// GetRowHeight and GetOrigin, which leave the last cell they selected current.

#include "layout/domains/PDFObjectDomain.h"
#include "layout/tables/HVLine.h"

#include <cstdint>
#include <memory>
#include <vector>

struct MSWordTableCell;

class CTableCell {
public:
    CTableCell(std::int32_t row, std::int32_t column, PDFDocumentContext* document);
    CTableCell(const CTableCell&) = delete;
    CTableCell& operator=(const CTableCell&) = delete;
    virtual ~CTableCell();

    void SetOuterBorders(const layout::HVLine& a, const layout::HVLine& b);
    void SetTopBorder(const layout::HVLine& l);
    void SetLeftBorder(const layout::HVLine& l);
    void SetRightBorder(const layout::HVLine& l);
    void SetBottomBorder(const layout::HVLine& l);
    void AddBottomBorder(std::int32_t width, std::int32_t colour);
    bool HasMatchingBorders() const;
    bool HasAllBorders() const { return leftPresent && topPresent && rightPresent && bottomPresent; }
    bool GetOrigin(std::int32_t* x, std::int32_t* y) const;
    void GetDesc(MSWordTableCell* out) const;
    std::unique_ptr<CTableCell> Clone() const;

    // Rectangles; false when no border is present.
    bool GetOuterRect(TwipsRect* out) const;
    bool GetInnerRect(TwipsRect* out) const;
    bool GetCentreRect(TwipsRect* out) const;
    std::int32_t GetHeight() const;

    PDFObjectDomain* GetDomain() const { return content.get(); }
    void SetDocument(PDFDocumentContext* doc);

    std::int32_t row = 0;
    std::int32_t column = 0;
    layout::HVLine outerA;
    layout::HVLine outerB;
    layout::HVLine left;
    layout::HVLine top;
    layout::HVLine right;
    layout::HVLine bottom;
    std::uint8_t outerPresent = 0;
    std::uint8_t topPresent = 0;
    std::uint8_t leftPresent = 0;
    std::uint8_t rightPresent = 0;
    std::uint8_t bottomPresent = 0;
    std::unique_ptr<PDFObjectDomain> content;
    PDFDocumentContext* document = nullptr;
    std::int32_t columnSpan = 1;
    std::int32_t rowSpan = 1;
    std::int32_t gridColumn = 0;
    std::int32_t gridRow = 0;
    std::uint8_t merged = 0;
};

class PDFTable : public PDFObjectDomain {
public:
    // Regular tables have at most this many rows and fewer than kMaxFirstRowCells cells in
    // the first row.
    static constexpr std::int32_t kMaxRows = 0x10000;
    static constexpr std::int32_t kMaxFirstRowCells = 64;

    PDFTable();
    ~PDFTable() override;

    std::unique_ptr<PDFObject> Clone() const override;
    std::unique_ptr<PDFTable> CloneTable() const;

    bool AddCell(std::int32_t row, std::int32_t column);
    int SelectCell(std::int32_t row, std::int32_t column);
    int FindCell(std::int32_t row, std::int32_t column) const;
    std::int32_t GetCellCount(std::int32_t row) const;
    std::int32_t GetRowCount() const { return m_rowCount; }
    int GetCurrentCell() const { return m_current; }
    int CellTotal() const { return static_cast<int>(m_cells.size()); }
    CTableCell* CellAt(int i) const;
    CTableCell* Current() const;

    void SetCellOuterBorders(const layout::HVLine& a, const layout::HVLine& b);
    void SetCellTopBorder(const layout::HVLine& l);
    void SetCellLeftBorder(const layout::HVLine& l);
    void SetCellRightBorder(const layout::HVLine& l);
    void SetCellBottomBorder(const layout::HVLine& l);
    void SetCellRowSpan(std::int32_t n);
    void SetCellColSpan(std::int32_t n);
    void SetCellGridRow(std::int32_t n);
    void SetCellGridColumn(std::int32_t n);
    std::int32_t GetCellRowSpan() const;
    std::int32_t GetCellColSpan() const;
    std::int32_t GetCellGridRow() const;
    std::int32_t GetCellGridColumn() const;
    bool GetCellDesc(MSWordTableCell* out) const;
    PDFObjectDomain* GetCellDomain() const;
    bool IsCellFullyBordered() const;
    bool GetCellOuterRect(TwipsRect* out) const;
    bool GetCellInnerRect(TwipsRect* out) const;
    bool GetCellCentreRect(TwipsRect* out) const;
    bool GetSpanOuterRect(TwipsRect* out) const;
    bool GetSpanInnerRect(TwipsRect* out) const;
    bool GetSpanCentreRect(TwipsRect* out) const;
    CTableCell* FindSpanEnd() const;

    bool GetBounds(std::int32_t* left, std::int32_t* top, std::int32_t* right, std::int32_t* bottom) const;
    std::int32_t GetRowHeight(std::int32_t row);
    bool GetOrigin(std::int32_t* x, std::int32_t* y);
    std::int32_t GetMaxBorderWidth() const;
    std::int32_t GetUniformColumnCount() const;
    bool IsConsistent() const;
    bool IsRegular() const;
    bool Normalize();

    // Cell analysis of the table stage.
    void CollectCellContents();
    void AnalyseCells(bool joinShapes);
    void BuildCellParagraphs();
    void BuildCellFlowingLines(bool ownArea, bool build);
    bool RemoveBlankLines(bool unmappedAsBlank);
    void TrimLeadingBlanks();
    void TrimTrailingBlanks();
    void ComputeCellLineLayout();
    void MarkMergedCells();
    // Ruled rows whose cells mostly hold one line on each of the same baselines become one
    // row per baseline; returns the rows added. Tables with spans are left alone.
    int SplitRowsAtSharedBaselines(bool joinShapes);
    // Every cell's content domain, in creation order.
    template <typename Visit>
    void ForEachCellDomain(Visit visit) const
    {
        for (const auto& c : m_cells) {
            if (c && c->content) {
                visit(*c, *c->content);
            }
        }
    }

private:
    template <typename Rect>
    bool SpanRect(TwipsRect* out, Rect rect) const;

    std::vector<std::unique_ptr<CTableCell>> m_cells;
    int m_current = -1;
    std::int32_t m_rowCount = 0;
};
