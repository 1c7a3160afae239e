/*
 * Feeds an MSWordWriter two fixed call sequences, one of three varied pages and one of a single
 * wide table row. Small builders fill paragraph, font, cell and picture structs, and the page
 * functions pass these on inside nested begin and end calls: page, text area or box, table, row,
 * cell, paragraph, run. The writer carries all state from call to call, so the order of the calls
 * makes the document. Text is written to a paragraph, and the paragraph ended, only if
 * BeginParagraph returned true. EndPage gets true on a document's last page only.
 */
#include "tests/writers/word/SampleDocument.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace {

std::u16string U16(const char* text)
{
    std::u16string out;
    // The cast keeps bytes from 0x80 up from being sign-extended: 0xE9 becomes 0x00E9, not 0xFFE9.
    // Each byte becomes one unit, so the text must be ASCII or Latin-1, not multi-byte UTF-8.
    for (const char* p = text; *p; ++p)
        out.push_back(static_cast<unsigned char>(*p));
    return out;
}

MSWordCharFormat Font(const char* face, int halfPoints)
{
    MSWordCharFormat f;
    f.SetFaceName(face);
    f.size = halfPoints;
    f.color = 0;
    return f;
}

// One line of text as the engine sends a run: all but the last character with spacing
// 0, the last with the full format.
void WriteRun(MSWordWriter& w, const MSWordCharFormat& format, const std::u16string& text)
{
    // "North" goes out as "Nort" and then "h"; a single character skips the first part. The text
    // must not be empty, or size() - 1 wraps round and substr throws. The cut is made by UTF-16
    // unit, so a text should not end in a surrogate pair.
    if (text.size() > 1) {
        MSWordCharFormat plain = format;
        plain.spacing = 0;
        w.SetCharFormat(plain);
        w.WriteText(text.substr(0, text.size() - 1));
    }
    w.SetCharFormat(format);
    w.WriteText(text.substr(text.size() - 1));
}

MSWordParagraphFormat Line(int left, int top, int right, int bottom)
{
    MSWordParagraphFormat p;
    p.left = left;
    p.top = top;
    p.right = right;
    p.bottom = bottom;
    p.lineSpacing = bottom - top;
    return p;
}

// A 2 x 2 24-bit device-independent bitmap (header, no file header).
std::vector<std::uint8_t> TinyDib()
{
    // The header takes 40 bytes. A row is 2 pixels of 3 bytes, padded from 6 to 8 because DIB rows
    // end on a 4-byte boundary, so the whole is 56 bytes. Header fields not set below stay zero,
    // which for the compression field means uncompressed.
    std::vector<std::uint8_t> dib(40 + 2 * 8, 0);
    const auto put32 = [&dib](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            dib[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put32(0, 40);
    put32(4, 2);
    put32(8, 2);
    dib[12] = 1;   // planes
    dib[14] = 24;  // bits per pixel
    put32(20, 16);
    // Only the low byte is kept: 40 * 37 = 1480 gives 200, the next byte 237, then 18, so the
    // pixels differ.
    for (std::size_t i = 40; i < dib.size(); ++i)
        dib[i] = static_cast<std::uint8_t>(i * 37);
    return dib;
}

constexpr std::array<std::uint8_t, 70> kTinyPng = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
    0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0xDA, 0x63, 0xFC, 0xCF, 0xC0, 0x50, 0x0F, 0x00, 0x04, 0x85, 0x01, 0x80,
    0x84, 0xA9, 0x8C, 0x21, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

MSWordPicture Picture(int left, int top, int right, int bottom, int pixels, MSWordPicture::Encoding encoding,
                      std::span<const std::uint8_t> data)
{
    MSWordPicture picture;
    picture.left = left;
    picture.top = top;
    picture.right = right;
    picture.bottom = bottom;
    picture.pixelWidth = picture.pixelHeight = pixels;
    picture.encoding = encoding;
    // Only a pointer is stored, so the bytes must outlive the returned picture; callers pass a
    // named vector or the constexpr array, not a temporary.
    picture.data = data.data();
    picture.dataSize = static_cast<int>(data.size());
    return picture;
}

// left and right count from the table's left edge, whereas the text areas inside the cells use
// page coordinates.
MSWordTableCell Cell(int left, int right, int borderColor)
{
    MSWordTableCell c;
    c.left = left;
    c.right = right;
    for (std::size_t side = 0; side < 4; ++side) {
        c.hasBorder[side] = true;
        c.borderWidth[side] = 15;
        c.borderColor[side] = borderColor;
    }
    return c;
}

// Leaves the cell open: the caller must follow with EndCell, which takes the cell's edges, borders
// and merging.
void WriteCellText(MSWordWriter& w, int left, int top, int right, int bottom, const char* text)
{
    w.BeginCell();
    w.BeginTextArea(left, top, right, bottom);
    if (w.BeginParagraph(Line(left, top, right, top + 280))) {
        WriteRun(w, Font("Arial", 20), U16(text));
        w.EndParagraph(false);
    }
    w.EndTextArea();
}

void WriteFirstPage(MSWordWriter& w)
{
    // A4 portrait with one-inch margins.
    w.BeginPage(11906, 16838, 1440, 1440, 1440, 1440);
    w.BeginTextArea(1440, 1440, 10466, 15398);

    MSWordParagraphFormat heading = Line(1440, 1440, 10466, 1880);
    heading.alignment = 1;
    heading.spaceAfter = 120;
    if (w.BeginParagraph(heading)) {
        MSWordCharFormat bold = Font("Times New Roman", 32);
        bold.bold = true;
        bold.color = 0x00800000;  // dark blue
        WriteRun(w, bold, U16(kSampleHeading));
        w.EndParagraph(false);
    }

    MSWordParagraphFormat body = Line(1440, 2000, 10466, 2300);
    body.firstLineIndent = 360;
    body.alignment = 3;
    if (w.BeginParagraph(body)) {
        MSWordCharFormat text = Font("Arial", 22);
        WriteRun(w, text, U16(kSampleBody));
        // No format is set here, so the space takes the body format that WriteRun set last and
        // stays out of the italic run.
        w.WriteText(u" ");
        MSWordCharFormat italic = text;
        italic.italic = true;
        italic.underline = 1;
        italic.color = 0x000000FF;  // red
        // The clef takes two UTF-16 units and stands inside the text, so WriteRun's cut before the
        // last unit does not split it.
        WriteRun(w, italic, u"and the clef \U0001D11E stayed");
        w.EndParagraph(false);
    }

    if (w.BeginParagraph(Line(1440, 2400, 10466, 2700))) {
        MSWordCharFormat link = Font("Arial", 22);
        // The page number in the target counts from 0: bkmpage2 is the third page, and bkmpage0
        // further down is the first.
        link.hyperlink = "bkm://bkmpage2";
        WriteRun(w, link, u"See the last page");
        MSWordCharFormat plain = Font("Arial", 22);
        WriteRun(w, plain, u" or ");
        MSWordCharFormat web = Font("Arial", 22);
        web.hyperlink = kSampleWebLink;
        web.underline = 1;
        WriteRun(w, web, u"the web edition");
        w.EndParagraph(false);
    }
    w.EndTextArea();

    // A filled rectangle with a curved corner, behind the text.
    w.SetLineStyle(12700, 0, 1, 2, 0xA0000, true, 0x00000080, 0x10000);
    w.SetFillStyle(true, 0x00E0F0FF, 0x10000, 0, 0, 2, {});
    w.BeginPath();
    w.MoveTo(1440, 4000);
    w.LineTo(5000, 4000);
    // Rounds the top right corner: the curve leaves (5000, 4000) level and arrives at (6000, 5000)
    // heading straight down.
    w.CurveTo(5500, 4000, 6000, 4500, 6000, 5000);
    w.LineTo(1440, 5000);
    w.ClosePath();
    w.EndPath(true, nullptr);

    // A picture.
    const std::vector<std::uint8_t> dib = TinyDib();
    MSWordPicture picture = Picture(6500, 4000, 8500, 6000, 2, MSWordPicture::kDib, dib);
    w.SetLineStyle(9525, 0, 2, 2, 0x80000, false, 0, 0x10000);
    w.SetFillStyle(false, 0xFFFFFF, 0x10000, 0, 0, 2, {});
    w.AddPicture(picture, nullptr);

    // Rotated text up the left margin.
    MSWordCharFormat rotated = Font("Arial", 24);
    rotated.bold = true;
    w.SetFillStyle(true, 0x00000000, 0x10000, 0, 0, 2, {});
    w.AddRotatedText(300, 6000, 900, 9000, rotated, 90 * 0x10000, 5, u"Rotated label", nullptr);

    // A framed text box.
    MSWordTextBox box;
    box.left = 1440;
    box.top = 7000;
    box.right = 6000;
    box.bottom = 8000;
    box.innerLeft = 1450;
    box.innerTop = 7010;
    box.innerRight = 5990;
    box.innerBottom = 7990;
    box.insetLeft = box.insetTop = box.insetRight = box.insetBottom = 72;
    box.hasBorder = true;
    box.borderColor = 0x00008000;
    box.borderWidth = 20;
    box.hasFill = true;
    box.fillColor = 0x00CCFFFF;
    (void)w.BeginTextBox(box);
    // The paragraph starts at the inner edge plus the inset: 1450 + 72 = 1522 and 7010 + 72 =
    // 7082; on the right it ends at 5990 - 72 = 5918.
    if (w.BeginParagraph(Line(1522, 7082, 5918, 7400))) {
        WriteRun(w, Font("Arial", 20), U16(kSampleBoxText));
        MSWordCharFormat link = Font("Arial", 20);
        link.hyperlink = "bkm://bkmpage0";
        WriteRun(w, link, u" (top)");
        w.EndParagraph(false);
    }
    w.EndTextBox();
    w.EndPage(false);
}

void WriteSecondPage(MSWordWriter& w)
{
    // Letter landscape, narrow margins: a table of three columns and three rows whose
    // first column's last two cells are merged, with borders and a shaded header.
    w.BeginPage(15840, 12240, 720, 720, 720, 720);
    const int x = 1000, y = 1500;
    const int edges[] = {0, 3000, 6000, 9000};
    MSWordTextBox tableBox;
    // The box stands 8 outside the table on each side, and the insets of 8 bring its content back
    // to the table's edges.
    tableBox.left = tableBox.innerLeft = x - 8;
    tableBox.top = tableBox.innerTop = y - 8;
    tableBox.right = tableBox.innerRight = x + 9000 + 8;
    tableBox.bottom = tableBox.innerBottom = y + 3 * 400 + 8;
    tableBox.insetLeft = tableBox.insetTop = tableBox.insetRight = tableBox.insetBottom = 8;
    tableBox.fitToText = true;
    (void)w.BeginTextBox(tableBox);
    w.BeginTable(x, y);
    const char* texts[3][3] = {{"Region", "Q1", "Q2"}, {kSampleCellText, "10", "12"}, {"", "8", "9"}};
    for (int row = 0; row < 3; ++row) {
        w.BeginRow();
        for (int col = 0; col < 3; ++col) {
            MSWordTableCell cell = Cell(edges[col], edges[col + 1], col == 2 ? 0x00336699 : 0x00000000);
            if (row == 0)
                cell.shading = 0x00C0C0C0;
            // A vertical merge is told twice: the upper cell spans two rows, and the covered cell
            // below is still begun and ended, with its flag set, so each row has three cells.
            if (col == 0 && row == 1)
                cell.rowSpan = 2;
            if (col == 0 && row == 2)
                cell.mergedContinuation = true;
            const int top = y + row * 400;
            // The covered cell gets no text: its entry is an empty string, which WriteRun cannot
            // take.
            if (col == 0 && row == 2)
                w.BeginCell();
            else
                WriteCellText(w, x + edges[col] + 40, top + 40, x + edges[col + 1] - 40, top + 360, texts[row][col]);
            w.EndCell(cell);
        }
        w.EndRow(400, row == 2);
    }
    w.EndTable();
    w.EndTextBox();

    // A PNG picture in front of the text.
    MSWordPicture picture = Picture(1000, 4000, 2000, 5000, 1, MSWordPicture::kPng, kTinyPng);
    picture.aboveText = true;
    w.AddPicture(picture, kSampleWebLink);
    w.EndPage(false);
}

void WriteLastPage(MSWordWriter& w)
{
    // A5 portrait.
    w.BeginPage(8391, 11907, 1000, 1000, 1000, 1000);
    w.BeginTextArea(1000, 1000, 7391, 10907);
    if (w.BeginParagraph(Line(1000, 1000, 7391, 1300))) {
        WriteRun(w, Font("Courier New", 22), U16(kSampleLastPage));
        w.EndParagraph(false);
    }
    // A small table flowing with the text: its box is a shape in the flow.
    MSWordTextBox tableBox;
    tableBox.left = tableBox.innerLeft = 1000;
    tableBox.top = tableBox.innerTop = 1400;
    tableBox.right = tableBox.innerRight = 5000;
    tableBox.bottom = tableBox.innerBottom = 1800;
    (void)w.BeginTextBox(tableBox);
    w.BeginTable(1000, 1400);
    w.BeginRow();
    for (int col = 0; col < 2; ++col) {
        // Cell text keeps 40 clear of the cell's sides: column 1 spans 3000 to 5000 on the page,
        // so its text runs from 3040 to 4960.
        WriteCellText(w, 1000 + 2000 * col + 40, 1440, 3000 + 2000 * col - 40, 1760, col == 0 ? "Total" : "39");
        w.EndCell(Cell(2000 * col, 2000 * (col + 1), 0x00000000));
    }
    w.EndRow(400, true);
    w.EndTable();
    w.EndTextBox();
    w.EndTextArea();
    // A paragraph outside any area: an absolutely placed frame.
    if (w.BeginParagraph(Line(1000, 10000, 5000, 10300))) {
        WriteRun(w, Font("Arial", 16), U16(kSampleFrameText));
        w.EndParagraph(false);
    }
    w.EndPage(true);
}

}  // namespace

void WriteSampleDocument(MSWordWriter& w)
{
    w.SetTitle(u"Sample title");
    w.SetSubject(u"Sample subject");
    w.SetAuthor(u"Sample author");
    w.SetKeywords(u"alpha, beta");
    w.SetApplication(u"Folvane 6.3.0");
    WriteFirstPage(w);
    WriteSecondPage(w);
    WriteLastPage(w);
}

std::string WideRowCellText(int column)
{
    // The hundreds are not cut to one digit, so names stay distinct past 999: 47 gives "W047" and
    // 1234 gives "W1234".
    return "W" + std::to_string(column / 100) + std::to_string(column / 10 % 10) + std::to_string(column % 10);
}

void WriteWideRowDocument(MSWordWriter& w, int cells)
{
    constexpr int kCellWidth = 400;
    const int x = 500;
    const int y = 1000;
    // The page grows with the row and leaves 500 free on both sides: 100 cells make it 1000 +
    // 40000 = 41000 wide.
    w.BeginPage(x * 2 + cells * kCellWidth, 4000, 500, 500, 500, 500);
    w.BeginTable(x, y);
    w.BeginRow();
    for (int col = 0; col < cells; ++col) {
        const int left = x + col * kCellWidth;
        WriteCellText(w, left + 20, y + 40, left + kCellWidth - 20, y + 360, WideRowCellText(col).c_str());
        w.EndCell(Cell(col * kCellWidth, (col + 1) * kCellWidth, 0));
    }
    w.EndRow(400, true);
    w.EndTable();
    w.EndPage(true);
}
