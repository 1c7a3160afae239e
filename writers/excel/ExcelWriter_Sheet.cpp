// One worksheet substream of the workbook: page setup, column widths, rows and cells in
// blocks of 32 with their index records, the drawings with their OBJ and TXO records,
// and the merged cells.

#include "writers/excel/ExcelWriter.h"

#include "platform/olestorage/OleStream.h"
#include "writers/PaperSize.h"
#include "writers/officeart/OfficeDrawingMemFile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace {

constexpr std::size_t kRowsPerBlock = 32;
constexpr std::uint16_t kContinue = 0x003C;
// With 1026 ranges a record holds 2 + 1026 * 8 = 8210 bytes, which stays under the 8224 bytes at
// which WriteRecord would split it.
constexpr std::size_t kMaxRangesPerRecord = 1026;
constexpr std::uint16_t kMaxRowHeight = 8192;

// The low 32 bits go out before the high 32, the order BIFF8 uses for floating-point fields.
void AppendDouble(ByteBuffer& out, double value)
{
    const auto bits = std::bit_cast<std::uint64_t>(value);
    AppendU32(out, static_cast<std::uint32_t>(bits));
    AppendU32(out, static_cast<std::uint32_t>(bits >> 32));
}

// Rounds to the nearest unit: 1440 twips give 3314.2 and so 3314. Clamping before the cast turns
// negative widths into 0 and caps large ones at 65535.
std::uint16_t ColumnWidthUnits(int twips)
{
    const double units = std::floor(twips * 524288.0 / 227800.0 + 0.5);
    return static_cast<std::uint16_t>(std::clamp(units, 0.0, 65535.0));
}

// The OBJ record of a drawing object: the common sub-record, kind-specific ones, the end.
ByteBuffer ObjRecord(std::uint16_t objectType, std::uint32_t shapeId)
{
    // The length 18 covers the type, the id, the options and 12 zero bytes, so a change to these
    // fields must change it too.
    ByteBuffer obj;
    AppendU16(obj, 0x0015);
    AppendU16(obj, 18);
    AppendU16(obj, objectType);
    // Only the low 16 bits of the shape id fit here.
    AppendU16(obj, static_cast<std::uint16_t>(shapeId));
    AppendU16(obj, 0x0011);
    obj.resize(obj.size() + 12, 0);
    if (objectType == 0x0008) {
        AppendU16(obj, 0x0007);
        AppendU16(obj, 2);
        AppendU16(obj, 0xFFFF);
        AppendU16(obj, 0x0008);
        AppendU16(obj, 2);
        AppendU16(obj, 0);
    }
    AppendU32(obj, 0);
    return obj;
}

}  // namespace

// Positions are noted while the records are written and patched in afterwards. The index goes out
// first as zeros, since it points at records that follow it, and sheet.bofPosition is left for
// WriteWorkbook to collect.
void ExcelWriter::WriteSheet(ExcelWorksheet& sheet, bool isFirst)
{
    auto& rows = sheet.Rows();
    sheet.bofPosition = GetStreamPosition();
    ByteBuffer bof;
    AppendU16(bof, 0x0600);
    AppendU16(bof, 0x0010);
    AppendU16(bof, 3515);
    AppendU16(bof, 1996);
    AppendU32(bof, 0xC9);
    AppendU32(bof, 6);
    WriteRecord(0x0809, bof);

    // Rounds up, so 33 rows make 2 blocks; a sheet without rows has none and its index is just the
    // 16 fixed bytes.
    const std::size_t blocks = (rows.size() + kRowsPerBlock - 1) / kRowsPerBlock;
    const std::size_t indexPosition = GetStreamPosition();
    // The size must be final here because the record is later overwritten in place. Even 65536
    // rows need only 16 + 4 * 2048 = 8208 bytes, so the index stays one record and its data stays
    // contiguous.
    ByteBuffer index(16 + 4 * blocks, 0);
    PatchU32(index, 8, static_cast<std::uint32_t>(rows.size()));
    WriteRecord(0x020B, index);

    WriteRecord2(0x000D, 1);
    WriteRecord2(0x000C, 100);
    WriteRecord2(0x000F, 1);
    WriteRecord2(0x0011, 0);
    ByteBuffer delta;
    AppendDouble(delta, 0.001);
    WriteRecord(0x0010, delta);
    WriteRecord2(0x005F, 1);
    WriteRecord2(0x002A, 0);
    WriteRecord2(0x002B, 0);
    WriteRecord2(0x0082, 1);
    WriteRecord(0x0080, ByteBuffer(8, 0));
    ByteBuffer defaultRow;
    AppendU16(defaultRow, 0x0001);
    AppendU16(defaultRow, 300);
    WriteRecord(0x0225, defaultRow);
    WriteRecord2(0x0081, 0x04C1);
    WriteRecord0(0x0014);
    WriteRecord0(0x0015);
    WriteRecord2(0x0083, 0);
    WriteRecord2(0x0084, 0);
    // The margins are held in twips and written in inches: 1800 becomes 1.25.
    for (const auto& [type, margin] : {std::pair<std::uint16_t, int>{0x0026, m_marginLeft}, {0x0027, m_marginRight},
                                       {0x0028, m_marginTop}, {0x0029, m_marginBottom}}) {
        ByteBuffer value;
        AppendDouble(value, margin / 1440.0);
        WriteRecord(type, value);
    }

    bool landscape = false;
    const int paper = LookupPaperSize(m_pageWidth, m_pageHeight, landscape);
    ByteBuffer setup;
    // Without a matching paper size, the size and scale are 0 and the options gain bit 0x0004,
    // which tells the reader that the paper, scale and orientation fields are not set.
    AppendU16(setup, static_cast<std::uint16_t>(paper > 0 ? paper : 0));
    AppendU16(setup, paper > 0 ? 100 : 0);
    AppendU16(setup, 0);
    AppendU16(setup, 1);
    AppendU16(setup, 1);
    AppendU16(setup, paper > 0 ? (landscape ? 0x0000 : 0x0002) : 0x0006);
    AppendU16(setup, 600);
    AppendU16(setup, 600);
    AppendDouble(setup, 0.0);
    AppendDouble(setup, 0.0);
    AppendU16(setup, 1);
    WriteRecord(0x00A1, setup);

    // Taken before the record is written, because the index must point at its start.
    const std::size_t defColWidthPosition = GetStreamPosition();
    WriteRecord2(0x0055, 8);
    for (int first = 0; first < ExcelWorksheet::kColumns;) {
        const std::uint16_t units = ColumnWidthUnits(sheet.GetColumnWidth(first));
        int last = first;
        // Widths are compared after conversion, so columns whose twips differ but round to the
        // same unit share one record. If columns 0 to 2 agree and 3 differs, the first record
        // covers 0 to 2 and the next starts at 3.
        while (last + 1 < ExcelWorksheet::kColumns && ColumnWidthUnits(sheet.GetColumnWidth(last + 1)) == units)
            ++last;
        ByteBuffer info;
        AppendU16(info, static_cast<std::uint16_t>(first));
        AppendU16(info, static_cast<std::uint16_t>(last));
        AppendU16(info, units);
        // XF 15 is the default cell format, which AddDefaultFontsAndXfs places after the fifteen
        // style formats.
        AppendU16(info, 15);
        AppendU16(info, 0x0002);
        AppendU16(info, 0);
        WriteRecord(0x007D, info);
        first = last + 1;
    }

    std::vector<std::size_t> dbCells;
    for (std::size_t block = 0; block < blocks; ++block) {
        const std::size_t begin = block * kRowsPerBlock;
        const std::size_t end = std::min(rows.size(), begin + kRowsPerBlock);
        // All row records of a block come before its cells; the offsets in the DBCELL record
        // depend on that layout.
        for (std::size_t r = begin; r < end; ++r) {
            rows[r].rowPosition = GetStreamPosition();
            ByteBuffer row;
            AppendU16(row, static_cast<std::uint16_t>(r));
            AppendU16(row, 0);
            AppendU16(row, static_cast<std::uint16_t>(rows[r].cells.size()));
            // Excel takes rows of at most 8192 twips; bit 15 is not part of the height.
            AppendU16(row, std::min(rows[r].height, kMaxRowHeight));
            AppendU16(row, 0);
            AppendU16(row, 0);
            AppendU16(row, 0x0140);
            AppendU16(row, 15);
            WriteRecord(0x0208, row);
        }
        for (std::size_t r = begin; r < end; ++r) {
            rows[r].cellsPosition = GetStreamPosition();
            for (std::size_t c = 0; c < rows[r].cells.size(); ++c) {
                const ExcelWorksheetCell& cell = rows[r].cells[c];
                ByteBuffer record;
                AppendU16(record, static_cast<std::uint16_t>(r));
                AppendU16(record, static_cast<std::uint16_t>(c));
                AppendU16(record, cell.xfIndex);
                // The number marker is tested first, then shared string indexes from 0 up. What
                // remains is a cell without content, which gets a record only if it has a format
                // other than 0.
                if (cell.content == ExcelWorksheetCell::kNumber) {
                    AppendDouble(record, cell.value);
                    WriteRecord(0x0203, record);
                } else if (cell.content >= 0) {
                    AppendU32(record, static_cast<std::uint32_t>(cell.content));
                    WriteRecord(0x00FD, record);
                } else if (cell.xfIndex != 0) {
                    WriteRecord(0x0201, record);
                }
            }
        }
        const std::size_t dbCell = GetStreamPosition();
        dbCells.push_back(dbCell);
        ByteBuffer record;
        // The distance back from this record to the first row record of the block.
        AppendU32(record, static_cast<std::uint32_t>(dbCell - rows[begin].rowPosition));
        for (std::size_t r = begin; r < end; ++r) {
            // The first offset counts from the second row record, hence the 20 bytes: a 4-byte
            // header and 16 bytes of data. Later offsets count from the previous row's cells. With
            // row records at 1000 and 1020, cells from 1040 and one 18-byte number in the first
            // row, the offsets are 20 and 18.
            const std::size_t from = r == begin ? rows[begin].rowPosition + 20 : rows[r - 1].cellsPosition;
            AppendU16(record, static_cast<std::uint16_t>(rows[r].cellsPosition - from));
        }
        WriteRecord(0x00D7, record);
    }

    WriteSheetDrawings(sheet);

    PatchU32(index, 12, static_cast<std::uint32_t>(defColWidthPosition));
    for (std::size_t i = 0; i < dbCells.size(); ++i)
        PatchU32(index, 16 + 4 * i, static_cast<std::uint32_t>(dbCells[i]));
    // WriteRecord checks for a stream itself, but this direct write needs its own check. Adding 4
    // skips the record header, so only the data is replaced.
    if (m_stream) {
        m_stream->Seek(indexPosition + 4);
        m_stream->Write(index);
        m_stream->SeekToEnd();
    }

    const auto& merged = sheet.MergedRanges();
    for (std::size_t at = 0; at < merged.size(); at += kMaxRangesPerRecord) {
        const std::size_t count = std::min(kMaxRangesPerRecord, merged.size() - at);
        ByteBuffer record;
        AppendU16(record, static_cast<std::uint16_t>(count));
        for (std::size_t i = at; i < at + count; ++i) {
            AppendU16(record, merged[i].firstRow);
            AppendU16(record, merged[i].lastRow);
            AppendU16(record, merged[i].firstColumn);
            AppendU16(record, merged[i].lastColumn);
        }
        WriteRecord(0x00E5, record);
    }

    ByteBuffer window;
    // The first sheet alone gets the extra bits 0x0600, which make it the selected and displayed
    // tab.
    AppendU16(window, isFirst ? 0x06B6 : 0x00B6);
    AppendU16(window, 0);
    AppendU16(window, 0);
    AppendU16(window, 64);
    window.resize(18, 0);
    WriteRecord(0x023E, window);
    const ByteBuffer selection = {3, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    WriteRecord(0x001D, selection);
    WriteRecord0(0x000A);
}

// The drawing is built in memory as one run of bytes, then cut at the shape offsets so that each
// shape's piece is followed directly by its OBJ record. Anchors are set first because the drawing
// data is built after them.
void ExcelWriter::WriteSheetDrawings(ExcelWorksheet& sheet)
{
    auto& objects = sheet.DrawingObjects();
    if (objects.empty())
        return;
    constexpr std::size_t kNotWritten = std::numeric_limits<std::size_t>::max();
    std::vector<SheetDrawingObject> listed;
    for (const auto& object : objects) {
        CellAnchor anchor;
        // An object without an anchor is not listed, so it gets no OBJ record either.
        if (!ComputeAnchor(sheet, object.left, object.top, object.right, object.bottom, anchor))
            continue;
        const auto bytes = anchor.Bytes();
        m_drawing.SetClientAnchor(object.shapeId, bytes);
        listed.push_back({object.shapeId, kNotWritten});
    }
    OfficeDrawingMemFile file;
    m_drawing.WriteSheetDrawing(file, listed);
    const std::vector<std::uint8_t> data = file.Detach();
    if (data.empty())
        return;
    // Slices end at the next entry's offset, so entries that still hold the marker must go before
    // any slice is cut.
    std::erase_if(listed, [](const SheetDrawingObject& o) { return o.offset == kNotWritten; });
    const std::span<const std::uint8_t> all(data);
    for (const auto& object : objects) {
        const auto it = std::find_if(listed.begin(), listed.end(),
                                     [&](const SheetDrawingObject& o) { return o.spid == object.shapeId; });
        if (it == listed.end())
            continue;
        // The first slice starts at 0 to take in the bytes ahead of the first shape, and the last
        // runs to the end. Offsets 120 and 200 in 300 bytes give 0 to 200 and 200 to 300, so
        // nothing is lost.
        const std::size_t begin = it == listed.begin() ? 0 : it->offset;
        const std::size_t end = it + 1 == listed.end() ? data.size() : (it + 1)->offset;
        const auto bytes = all.subspan(begin, end - begin);
        switch (object.kind) {
        case ExcelOfficeDrawingObject::kFreeform:
            WriteRecord(0x00EC, bytes);
            WriteRecord(0x005D, ObjRecord(0x001E, object.shapeId));
            break;
        case ExcelOfficeDrawingObject::kPicture:
            WriteRecord(0x00EC, bytes);
            WriteRecord(0x005D, ObjRecord(0x0008, object.shapeId));
            break;
        case ExcelOfficeDrawingObject::kTextBox: {
            const ExcelWorksheetRichTextString* text = object.textBox ? &object.textBox->text : nullptr;
            // A box without text is written like the other shapes, in one piece and with no TXO
            // record.
            if (!text || text->GetLength() == 0 || bytes.size() < 8) {
                WriteRecord(0x00EC, bytes);
                WriteRecord(0x005D, ObjRecord(0x0006, object.shapeId));
                break;
            }
            // The last 8 bytes, the size of one drawing record header, are held back and written
            // between the OBJ and TXO records.
            WriteRecord(0x00EC, bytes.first(bytes.size() - 8));
            WriteRecord(0x005D, ObjRecord(0x0006, object.shapeId));
            WriteRecord(0x00EC, bytes.last(8));
            // Built before the TXO record, which states their size. Each run takes 8 bytes, and a
            // closing run at the text length ends the list, so one font run gives 16 bytes.
            ByteBuffer runs;
            for (const auto& [position, font] : text->FontRuns()) {
                AppendU16(runs, position);
                AppendU16(runs, font);
                AppendU32(runs, 0);
            }
            AppendU16(runs, static_cast<std::uint16_t>(text->GetLength()));
            AppendU16(runs, 0);
            AppendU32(runs, 0);
            ByteBuffer txo;
            AppendU16(txo, 0x0212);
            AppendU16(txo, 0);
            txo.resize(txo.size() + 6, 0);
            AppendU16(txo, static_cast<std::uint16_t>(text->GetLength()));
            AppendU16(txo, static_cast<std::uint16_t>(runs.size()));
            AppendU16(txo, 0);
            AppendU16(txo, 0);
            WriteRecord(0x01B6, txo);
            const bool wide = text->NeedsTwoBytes();
            // One option byte plus 4111 * 2 or 8223 * 1 bytes is exactly 8224 or less. A longer
            // piece would be split by WriteRecord, and the second part would lack its option byte.
            const std::size_t perRecord = wide ? 4111 : 8223;
            const std::u16string& chars = text->Text();
            for (std::size_t at = 0; at < chars.size(); at += perRecord) {
                ByteBuffer piece;
                AppendU8(piece, wide ? 1 : 0);
                for (std::size_t i = at; i < std::min(chars.size(), at + perRecord); ++i) {
                    if (wide)
                        AppendU16(piece, chars[i]);
                    else
                        AppendU8(piece, static_cast<std::uint8_t>(chars[i]));
                }
                WriteRecord(kContinue, piece);
            }
            WriteRecord(kContinue, runs);
            break;
        }
        }
    }
}
