// Tables of an analysed page replayed through the writer: a text box around the table
// (not for Excel, where the table is the sheet's own grid), then rows and cells, each
// cell's content domain written as a text area inside the cell.

#include "engine/PDFDocument.h"

#include "layout/tables/PDFTable.h"
#include "writers/MSWordRecords.h"
#include "writers/MSWordWriter.h"

void PDFDocument::EmitTable(MSWordWriter& writer, PDFTable& table, const PDFObjectDomain& parent)
{
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    if (!table.GetBounds(&left, &top, &right, &bottom))
        return;
    const bool word = documentKind == kDocumentRtf || documentKind == kDocumentDoc;
    const bool excel = documentKind == kDocumentExcel;

    const std::int32_t d = (table.GetMaxBorderWidth() + 1) / 2;
    MSWordTextBox box;
    box.left = box.innerLeft = left - d;
    box.top = box.innerTop = top - d;
    box.right = box.innerRight = right + d;
    box.bottom = box.innerBottom = bottom + d;
    box.insetLeft = box.insetTop = box.insetRight = box.insetBottom = d;
    box.shapeId = parent.textBoxShapeId;
    box.fitToText = true;

    if (word)
        table.MarkMergedCells();
    if (!excel)
        writer.BeginTextBox(box);
    std::int32_t x = left;
    std::int32_t y = top;
    if (!table.GetOrigin(&x, &y)) {
        x = left;
        y = top;
    }
    writer.BeginTable(x, y);
    const std::int32_t rows = table.GetRowCount();
    for (std::int32_t r = 0; r < rows; ++r) {
        writer.BeginRow();
        const std::int32_t count = table.GetCellCount(r);
        for (std::int32_t k = 0; k < count;) {
            if (table.SelectCell(r, k) < 0) {
                ++k;
                continue;
            }
            MSWordTableCell cell;
            table.GetCellDesc(&cell);
            PDFObjectDomain* content = table.GetCellDomain();
            TwipsRect inner;
            const bool hasInner = table.GetCellInnerRect(&inner);
            std::int32_t step = 1;
            if (word && cell.columnSpan > 1) {
                // One cell for the whole span, with the right edge and border of its last
                // column.
                const std::int32_t last = std::min(k + cell.columnSpan - 1, count - 1);
                if (table.SelectCell(r, last) >= 0) {
                    MSWordTableCell end;
                    table.GetCellDesc(&end);
                    cell.right = end.right;
                    cell.TakeRightBorder(end);
                    if (hasInner) {
                        TwipsRect endInner;
                        if (table.GetCellInnerRect(&endInner))
                            inner.right = endInner.right;
                    }
                }
                step = std::max(1, last - k + 1);
            }
            cell.left -= x;
            cell.right -= x;
            writer.BeginCell();
            if (content != nullptr && hasInner)
                EmitPage(writer, *content, false, true, inner, true);
            writer.EndCell(cell);
            k += step;
        }
        writer.EndRow(table.GetRowHeight(r), r + 1 == rows);
    }
    writer.EndTable();
    if (!excel)
        writer.EndTextBox();
}
