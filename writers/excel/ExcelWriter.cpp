/*
 * Turns page events such as paths, pictures, paragraphs, text boxes and tables into worksheets,
 * and carries the output file from creation to its final name. Open makes the file and reads the
 * options, and BeginPage then opens a sheet, m_sheet, for the events to fill. Text goes to the
 * table cell, the text box or the paragraph in progress, in that order of preference. EndPage or
 * EndTable files finished sheets into m_sheets, and Close writes the workbook. Fonts, strings and
 * the drawing are shared by the whole workbook, and scratch file failures are remembered until
 * Close.
 */
#include "writers/excel/ExcelWriter.h"

#include "foundation/Log.h"
#include "foundation/TextConversions.h"
#include "platform/olestorage/CompoundFile.h"
#include "platform/olestorage/OleStream.h"
#include "writers/officeart/EightBitText.h"
#include "writers/officeart/Saturate.h"

#include <algorithm>

#include <filesystem>
#include <stdexcept>

namespace {

constexpr const char* kWorkbookStream = "Workbook";
// Shape ids above this cannot be an OBJ record's object id.
constexpr std::uint32_t kMaxDrawingShapeId = 65500;
// Row heights Excel accepts (409.5 points).
constexpr int kMaxRowHeight = 8190;

}  // namespace

ExcelWriter::ExcelWriter() { ResetState(); }

ExcelWriter::~ExcelWriter() { Abandon(); }

void ExcelWriter::Abandon() noexcept
{
    m_file.reset();
    m_out.reset();  // removes the temporary file
    // An exception leaving a noexcept function would end the program, so one from ResetState has
    // to stop here.
    try {
        ResetState();
    } catch (...) {
        // Out of memory: Open resets again before anything is written.
    }
}

// A workbook still in progress is discarded, not completed. On failure the writer is back in its
// idle state. BeginPage and Close look at m_file to learn whether a workbook is open, so it must
// stay null after a failed Open.
bool ExcelWriter::Open(std::u16string_view path, int options)
{
    Abandon();
    try {
        // std::filesystem converts the UTF-16 path to the system's UTF-8.
        // The compound file is laid out in memory and published through the one
        // temporary-file road of the writers.
        m_out = OutputFile::Create(std::filesystem::path(std::u16string(path)));
        if (!m_out)
            throw std::runtime_error("no file can be made there");
        m_file = std::make_unique<olestorage::CompoundFile>();
        m_stream = &m_file->CreateStream(kWorkbookStream);
    } catch (const std::exception& e) {
        Log("ExcelWriter: cannot create \"%s\": %s", Utf16ToUtf8(path).c_str(), e.what());
        m_file.reset();
        m_out.reset();
        ResetState();
        return false;
    }
    m_created = olestorage::FileTimeNow().value;
    m_locale = NumberSeparators::FromLocale();
    // The tables were just emptied, so the defaults take the lowest indexes, ahead of the
    // document's fonts. LayoutTables refers to one of these records by its fixed index, 15.
    AddDefaultFontsAndXfs();

    m_oneSheet = (options & kOneSheet) != 0;
    m_keepImages = (options & kNoImages) == 0;
    // Only 0x200 is tested: with 0x100, or with neither bit, the tables share one grid.
    m_lineUp = (options & kLineUpByWidths) == 0;
    m_tablesOnly = (options & kTablesOnly) != 0;
    m_sheetPerTable = (options & kSheetPerTable) != 0;
    // Must follow the single bits, because it overrides them: options 0x401 first set m_oneSheet
    // and then clear it here.
    if (m_sheetPerTable) {
        m_oneSheet = false;
        m_tablesOnly = true;
        m_lineUp = false;
        m_keepImages = false;
    }
    return true;
}

// Returns true only when the finished file has taken its name. Without an open workbook, as on a
// second call, it returns false. On either path the writer ends up reset and can be opened again.
bool ExcelWriter::Close()
{
    if (!m_file) {
        ResetState();
        return false;
    }
    bool complete = false;
    try {
        // The page handlers only record a scratch failure and carry on, so this is where it
        // becomes an error. The same test follows WriteWorkbook, which still files sheets and
        // reads them back.
        if (m_scratchFailed)
            throw std::runtime_error("a scratch file could not be written");
        WriteWorkbook();
        if (m_scratchFailed)
            throw std::runtime_error("a scratch file could not be written");
        WriteSummary();
        m_file->LayOut([this](std::span<const std::uint8_t> bytes) { m_out->Write(bytes); });
        if (!m_out->Commit())
            throw std::runtime_error("the file cannot be written or renamed onto its name");
        complete = true;
    } catch (const std::exception& e) {
        // The temporary file goes with the OutputFile; the target stays as it was.
        Log("ExcelWriter: cannot write \"%s\": %s", m_out->Target().c_str(), e.what());
    }
    // The log line above still reads the target name from m_out, so neither object is released
    // earlier.
    m_file.reset();
    m_out.reset();
    ResetState();
    return complete;
}

// Leaves m_file and m_out to the callers and m_locale to Open. A new member that holds document
// state has to be reset here as well, or it would carry over into the next workbook.
void ExcelWriter::ResetState()
{
    m_stream = nullptr;
    m_sheetsPrepared = false;
    m_title.reset();
    m_subject.reset();
    m_keywords.reset();
    m_author.reset();
    m_application.reset();
    m_created = 0;
    m_drawing.Reset();
    m_fonts.clear();
    m_xfs.clear();
    m_formats.clear();
    m_strings.Clear();
    m_stringReferences = 0;
    m_currentFont = 0;
    m_oneSheet = m_tablesOnly = m_sheetPerTable = false;
    m_lineUp = m_keepImages = true;
    m_sheet.reset();
    m_sheets.Clear();
    m_laidOutSheets.Clear();
    m_boundSheetFields.clear();
    m_droppedContent = m_anyDrawings = m_scratchFailed = false;
    // Twips, 1440 to the inch: a page of 8 by 11 inches with margins of one inch, in force until
    // BeginPage gives others.
    m_pageWidth = 11520;
    m_pageHeight = 15840;
    m_marginLeft = m_marginTop = m_marginRight = m_marginBottom = 1440;
    m_verticalOffset = 0;
    m_paragraph.reset();
    m_inParagraph = false;
    m_textBox.reset();
    m_table.reset();
    m_cellText.reset();
    m_cellAlignment = -1;
    m_spaceWidth = m_leadingGap = m_trailingGap = 0;
}

void ExcelWriter::StartSheet() { m_sheet.emplace(); }

// The order of these calls is the order of the sheets in m_sheets. After a scratch failure the
// sheet is just dropped, since Close will refuse the workbook anyway. m_sheet ends up empty in
// both cases, which makes the next BeginPage start a new one.
void ExcelWriter::FileSheet()
{
    if (m_sheet && !m_scratchFailed) {
        try {
            m_sheets.Put(*m_sheet);
        } catch (const std::exception& error) {
            NoteScratchFailure(error);
        }
    }
    m_sheet.reset();
}

void ExcelWriter::NoteScratchFailure(const std::exception& error)
{
    if (!m_scratchFailed)
        Log("ExcelWriter: %s", error.what());
    m_scratchFailed = true;
}

void ExcelWriter::BeginPage(int width, int height, int marginLeft, int marginTop, int marginRight, int marginBottom)
{
    if (!m_file)
        return;
    m_pageWidth = width;
    m_pageHeight = height;
    m_marginLeft = marginLeft;
    m_marginTop = marginTop;
    m_marginRight = marginRight;
    m_marginBottom = marginBottom;
    // A sheet is still open here when pages share one or when each table has its own; the page
    // then continues it.
    if (!m_sheet)
        StartSheet();
}

void ExcelWriter::EndPage(bool /*lastPage*/)
{
    if (!m_sheet)
        return;
    // The page's shapes are only anchored to cells when the sheets are written.
    try {
        m_drawing.SpillKeptShapes();
    } catch (const std::exception& error) {
        NoteScratchFailure(error);
    }
    // Pages on one sheet are stacked by the height between their margins. With the default page
    // that is 15840 - 1440 - 1440 = 12960, so y 2000 on the second page becomes 14960. The top
    // margin stays in the positions, and ComputeAnchor takes it off once. With a sheet for each
    // table nothing is filed here, because EndTable does it.
    if (m_oneSheet)
        m_verticalOffset = Saturate(std::int64_t{m_verticalOffset} + m_pageHeight - m_marginTop - m_marginBottom);
    else if (!m_sheetPerTable)
        FileSheet();
}

// The sheet receives the shape's id, its page box and, for a text box, the text; the shape itself
// stays in m_drawing.
void ExcelWriter::AddDrawing(ExcelOfficeDrawingObject object)
{
    if (m_sheet && object.shapeId <= kMaxDrawingShapeId)
        m_sheet->AddDrawingObject(std::move(object));
}

// Paths: page positions with the vertical offset of the pages above.
void ExcelWriter::BeginPath()
{
    if (m_sheet)
        m_drawing.BeginPath();
}

void ExcelWriter::MoveTo(int x, int y)
{
    // Pages are stacked downwards, so x needs no offset. The sum is made in 64 bits and saturated,
    // so a y near the limits of int cannot wrap round to the other end.
    if (m_sheet)
        m_drawing.MoveTo(x, Saturate(std::int64_t{y} + m_verticalOffset));
}

void ExcelWriter::LineTo(int x, int y)
{
    if (m_sheet)
        m_drawing.LineTo(x, Saturate(std::int64_t{y} + m_verticalOffset));
}

void ExcelWriter::CurveTo(int x1, int y1, int x2, int y2, int x3, int y3)
{
    if (m_sheet)
        m_drawing.CurveTo(x1, Saturate(std::int64_t{y1} + m_verticalOffset), x2,
                          Saturate(std::int64_t{y2} + m_verticalOffset), x3,
                          Saturate(std::int64_t{y3} + m_verticalOffset));
}

void ExcelWriter::ClosePath()
{
    if (m_sheet)
        m_drawing.ClosePath();
}

void ExcelWriter::EndPath(bool behindText, const char* hyperlink)
{
    if (!m_sheet)
        return;
    ShapeAnchor anchor;
    // The points got their vertical offset on arrival, so the anchor is used as it is. AddFreeform
    // runs even when only tables are wanted; just the entry on the sheet is held back.
    if (m_drawing.AddFreeform(anchor, false, 0, behindText, hyperlink, {}) && !m_tablesOnly)
        AddDrawing({anchor.spid, anchor.xaLeft, anchor.yaTop, anchor.xaRight, anchor.yaBottom,
                    ExcelOfficeDrawingObject::kFreeform, std::nullopt});
}

void ExcelWriter::SetLineStyle(int width, int dashing, int joinStyle, int endCapStyle, int miterLimit, bool stroked,
                               int color, int opacity)
{
    if (m_sheet)
        m_drawing.SetLineStyle(width, dashing, joinStyle, endCapStyle, miterLimit, stroked, color, opacity);
}

void ExcelWriter::SetFillStyle(bool filled, int color, int opacity, int patternWidth, int patternHeight,
                               int patternType, std::span<const std::uint8_t> pattern)
{
    if (m_sheet)
        m_drawing.SetFillStyle(filled, color, opacity, patternWidth, patternHeight, patternType, pattern);
}

void ExcelWriter::AddPicture(MSWordPicture& picture, const char* hyperlink)
{
    if (!m_sheet)
        return;
    // The caller's picture is changed, even if it is then dropped: it is moved down by the offset
    // and made a floating one. Passing the same object twice would move it twice.
    picture.top = Saturate(std::int64_t{picture.top} + m_verticalOffset);
    picture.bottom = Saturate(std::int64_t{picture.bottom} + m_verticalOffset);
    picture.isInline = false;
    picture.flowY = 0;
    picture.behindText = !picture.aboveText;
    if (!m_keepImages)
        return;
    ShapeAnchor anchor;
    if (m_drawing.AddPicture(anchor, picture, hyperlink, {}))
        AddDrawing({anchor.spid, picture.left, picture.top, picture.right, picture.bottom,
                    ExcelOfficeDrawingObject::kPicture, std::nullopt});
}

// Text boxes -----------------------------------------------------------------------

int ExcelWriter::BeginTextBox(const MSWordTextBox& box)
{
    if (!m_sheet)
        return -1;
    // A box that was not ended is discarded with its text, even if the new one is refused below.
    m_textBox.reset();
    // A box opened in the middle of a paragraph only marks where its shape is anchored;
    // its text follows later in a box of its own. Opening it here would take the rest
    // of the paragraph's text into a box that is then discarded.
    if (m_inParagraph)
        return -1;
    ExcelWorksheetTextBox entry{box, {}};
    // Outer and inner edges move by the same amount, which keeps the box's inner margins. The
    // shape is not made until EndTextBox, when it is known whether there is any text.
    entry.box.top = Saturate(std::int64_t{box.top} + m_verticalOffset);
    entry.box.bottom = Saturate(std::int64_t{box.bottom} + m_verticalOffset);
    entry.box.innerTop = Saturate(std::int64_t{box.innerTop} + m_verticalOffset);
    entry.box.innerBottom = Saturate(std::int64_t{box.innerBottom} + m_verticalOffset);
    entry.box.fitToText = true;
    m_textBox = std::move(entry);
    return -1;
}

void ExcelWriter::EndTextBox()
{
    if (!m_sheet || !m_textBox)
        return;
    // Taken out before the tests below so that the box is closed on every path; otherwise
    // TextTarget would send later text into it.
    ExcelWorksheetTextBox box = std::move(*m_textBox);
    m_textBox.reset();
    if (box.text.GetLength() == 0 || m_tablesOnly)
        return;
    ShapeAnchor anchor;
    if (!m_drawing.AddTextBox(anchor, box.box, false, 0, {}, -1))
        return;
    AddDrawing({anchor.spid, anchor.xaLeft, anchor.yaTop, anchor.xaRight, anchor.yaBottom,
                ExcelOfficeDrawingObject::kTextBox, std::move(box)});
}

// Text -------------------------------------------------------------------------------

void ExcelWriter::SetCharFormat(const MSWordCharFormat& format)
{
    if (!m_sheet)
        return;
    // Builds the body of a BIFF8 FONT record. AddFont turns it into the index that later text
    // carries, so a format has to be set before the text it applies to.
    ByteBuffer font;
    const int size = format.size == MSWordCharFormat::kSizeNotSet ? 20 : format.size;
    // The record counts in twentieths of a point and the format in half-points: 24 becomes 240,
    // which is 12 points. An unset size takes 20, giving 10 points, and zero or less ends at the
    // minimum of 10.
    AppendU16(font, static_cast<std::uint16_t>(std::clamp(size <= 0 ? 1 : size * 10, 10, 8191)));
    AppendU16(font, static_cast<std::uint16_t>((format.italic ? 0x02 : 0) | (format.strike ? 0x08 : 0) |
                                               (format.shadow ? 0x20 : 0)));
    AppendU16(font, GetPaletteIndex(format.color));
    AppendU16(font, format.bold ? 700 : 400);
    AppendU16(font, 0);  // escapement
    AppendU8(font, 0);   // underline
    const std::string_view face = format.FaceName();
    AppendU8(font, face == "Times New Roman" ? 1 : face == "Arial" ? 2 : 0);
    AppendU8(font, 1);  // character set
    AppendU8(font, 0);
    const std::u16string name = WidenEightBitText(face).substr(0, 255);
    // The length field is one byte, hence the cut at 255 characters. The flag after it selects one
    // or two bytes for the whole name, so a single character above 0xFF widens them all.
    const bool wide = std::any_of(name.begin(), name.end(), [](char16_t c) { return c > 0xFF; });
    AppendU8(font, static_cast<std::uint8_t>(name.size()));
    AppendU8(font, wide ? 1 : 0);
    for (char16_t c : name) {
        if (wide)
            AppendU16(font, c);
        else
            AppendU8(font, static_cast<std::uint8_t>(c));
    }
    m_currentFont = AddFont(font);
    // The first format after BeginParagraph or WriteText sets the width used to turn gaps into
    // spaces; the trailing gap follows the latest format.
    if (m_spaceWidth == 0)
        m_spaceWidth = format.spaceWidth;
    m_trailingGap = std::max(format.spacing, 0);
}

// Tests table, box and plain paragraph in the same order as TextTarget, so the gap and the text
// meet in one place. Returns false only when no sheet is open.
bool ExcelWriter::BeginParagraph(const MSWordParagraphFormat& format)
{
    if (!m_sheet)
        return false;
    m_spaceWidth = 0;
    m_leadingGap = 0;
    if (m_table) {
        // -1 means no alignment seen yet and -2 means mixed. Paragraphs with 0, 0 and 2 leave -2,
        // which no later paragraph can undo and which MakeTableCell turns into general alignment.
        if (format.alignment >= 0 && format.alignment <= 3) {
            if (m_cellAlignment == -1)
                m_cellAlignment = format.alignment;
            else if (m_cellAlignment != format.alignment)
                m_cellAlignment = -2;
        }
        if (m_cellText && m_cellText->GetLength() > 0)
            m_cellText->Append(u"\n", m_currentFont);
        if (m_cellAlignment == 0)
            m_leadingGap = std::max(0, Saturate(std::int64_t{format.leftIndent} + format.firstLineIndent));
        return true;
    }
    if (m_textBox) {
        m_leadingGap = std::max(0, Saturate(std::int64_t{format.left} - m_textBox->box.innerLeft));
        if (m_textBox->text.GetLength() > 0)
            m_textBox->text.Append(u"\r", m_currentFont);
        return true;
    }
    m_paragraph.reset();
    m_inParagraph = true;
    // The user asked for the tables alone: the paragraph is accepted and dropped.
    if (m_tablesOnly)
        return true;
    const int top = Saturate(std::int64_t{format.top} + m_verticalOffset);
    const int bottom = Saturate(std::int64_t{format.bottom} + m_verticalOffset);
    // A line without a height of its own (-1) gets a default row; Excel takes rows of
    // at most 409.5 points.
    const int height = format.lineSpacing < 0 ? ExcelWorksheetRow::kDefaultHeight
                                              : static_cast<int>(std::clamp<std::int64_t>(
                                                    std::int64_t{format.lineSpacing} + format.spaceAfter, 0, kMaxRowHeight));
    if (!m_sheet->AppendRow(static_cast<std::uint16_t>(height)))
        return true;
    CellAnchor anchor;
    // The row is the one just appended, so only the column part of the anchor counts. Empty cells
    // fill the columns before it, so that EndParagraph's cell lands in that column. The rest
    // becomes a gap: an offset of 512 is half a default column.
    if (ComputeAnchor(*m_sheet, format.left, top, format.right, bottom, anchor)) {
        m_leadingGap = anchor.firstColumnOffset * ExcelWorksheet::kDefaultColumnWidth / 1024;
        for (int c = 0; c < anchor.firstColumn; ++c)
            m_sheet->AppendCell({});
    }
    return true;
}

// Null tells WriteText to drop the text, as between two cells of a table. The paragraph is created
// on first use, and the pointer is good only until the member behind it is reset.
ExcelWorksheetRichTextString* ExcelWriter::TextTarget()
{
    if (m_table)
        return m_cellText ? &*m_cellText : nullptr;
    if (m_textBox)
        return &m_textBox->text;
    if (!m_inParagraph || m_tablesOnly)
        return nullptr;
    if (!m_paragraph)
        m_paragraph.emplace();
    return &*m_paragraph;
}

void ExcelWriter::WriteText(std::u16string_view text)
{
    if (!m_sheet)
        return;
    // Gaps are imitated with whole spaces: 700 twips at a space width of 50 give 14. Clearing the
    // width afterwards means that further text is not padded until a new format arrives.
    const int leading = m_spaceWidth >= 1 ? m_leadingGap / m_spaceWidth : 0;
    const int trailing = m_spaceWidth >= 1 ? m_trailingGap / m_spaceWidth : 0;
    if (ExcelWorksheetRichTextString* target = TextTarget()) {
        std::u16string padded(static_cast<std::size_t>(std::min(leading, 1024)), u' ');
        padded.append(text);
        padded.append(static_cast<std::size_t>(std::min(trailing, 1024)), u' ');
        target->Append(padded, m_currentFont);
    }
    m_spaceWidth = 0;
    m_leadingGap = 0;
}

void ExcelWriter::EndParagraph(bool /*joinNext*/)
{
    // Text in cells and boxes is finished by EndCell and EndTextBox instead.
    if (!m_sheet || m_table || m_textBox)
        return;
    m_inParagraph = false;
    // A paragraph without text adds no cell, but its row stays and keeps the vertical distance.
    if (m_paragraph && m_paragraph->GetLength() > 0) {
        ExcelWorksheetCell cell;
        cell.content = AddSharedString(std::move(*m_paragraph));
        m_sheet->AppendCell(cell);
    }
    m_paragraph.reset();
}

// Tables -------------------------------------------------------------------------------

void ExcelWriter::BeginTable(int x, int y)
{
    if (!m_sheet)
        return;
    // From here to EndTable, paragraphs and text go to the table. There is room for one: beginning
    // another discards the first.
    m_table.emplace();
    m_table->x = x;
    m_table->y = Saturate(std::int64_t{y} + m_verticalOffset);
    m_cellText.reset();
}

void ExcelWriter::BeginRow()
{
    if (!m_table)
        return;
    m_table->current.emplace();
    ++m_table->rowsBegun;
}

void ExcelWriter::BeginCell()
{
    if (!m_table)
        return;
    m_cellText.emplace();
    m_cellAlignment = -1;
}

void ExcelWriter::EndCell(const MSWordTableCell& cell)
{
    if (!m_table || !m_table->current)
        return;
    ExcelTableCell entry{cell, std::move(m_cellText), m_cellAlignment};
    m_table->current->cells.push_back(std::move(entry));
    if (m_table->rowsBegun == 1)
        ++m_table->firstRowCells;
    // Moving out of an optional leaves it engaged, so this reset is what makes TextTarget drop
    // text that arrives between cells.
    m_cellText.reset();
    m_cellAlignment = -1;
}

void ExcelWriter::EndRow(int height, bool /*lastRow*/)
{
    if (!m_table || !m_table->current)
        return;
    // Heights beyond what a row can hold are damage; they would only overflow sums.
    m_table->current->height = std::clamp(height, 0, 0x7FFF);
    m_table->rows.push_back(std::move(*m_table->current));
    m_table->current.reset();
}

void ExcelWriter::EndTable()
{
    if (!m_sheet || !m_table)
        return;
    // The layout code reads the first row without asking, so a table without rows must not reach
    // the sheet.
    if (m_table->IsRegular() && !m_table->rows.empty())
        m_sheet->AddTable(std::move(*m_table));
    m_table.reset();
    m_cellText.reset();
    // Filed even when the table was rejected above. A new sheet is opened at once because the page
    // may go on with more tables.
    if (m_sheetPerTable) {
        FileSheet();
        StartSheet();
    }
}
