/*
 * Builds an HTML document from strings that the writing methods hand to Put, which gathers them in
 * m_out and moves them to the output file in blocks. A document runs from Open through head and
 * body to Close; with no file open, Put drops what it gets. For text, OpenParagraph records the
 * look that the paragraph element sets, and WriteText compares each run with it to decide on a
 * SPAN, then switches bold, italic and underline inside. m_paragraphFormat, m_spanFormat and
 * m_lastFormat mirror the elements now open, so they must change together with the markup written.
 */
#include "writers/html/HTMLWriter.h"

#include "foundation/Log.h"
#include "foundation/TextConversions.h"
#include "writers/officeart/EightBitText.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {

// The standard public identifier of HTML 4.0, which HTML5 parsers accept.
constexpr std::string_view kDocumentStart = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\">\n<HTML>\n";
// The style rules are defaults that other methods rely on: OpenParagraph writes no font for Times
// New Roman and no size for 10pt. The z-index values put text (3) above pictures (2); rectangles
// have none and so lie below both.
constexpr std::string_view kBodyStart =
    "<BODY bgcolor=\"#ffffff\" text=\"#000000\" topmargin=0 leftmargin=0 marginheight=0 marginwidth=0>\n"
    "<STYLE>p{margin:0pt;border:0pt;padding:0pt;vertical-align:baseline;background-color:transparent;"
    "position:absolute;font-family:Times New Roman;font-size:10pt;z-index:3}img{color:#000000;"
    "background-color:transparent;position:absolute;z-index:2}</STYLE>\n";

// Formats into a fixed buffer: a result over 255 characters is cut, and a formatting error gives
// an empty string. Use it for short pieces, and join longer text outside it.
std::string Printf(const char* format, auto... args)
{
    char buffer[256];
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    return std::string(buffer, n > 0 ? std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1) : 0);
}

// Red is the low byte, so the bytes come out in reverse of their order in the number: 0x00FF8000
// gives #0080ff.
std::string HexColor(int color)
{
    return Printf("#%02x%02x%02x", color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// 8-bit texts from outside (document properties, file names) inside an attribute.
std::string EscapedAttribute(std::string_view text)
{
    // One pass over the input, so the ampersand of an entity already added is not escaped again.
    std::string out;
    for (char c : text) {
        switch (c) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

// Compares what a SPAN style can express. Bold, italic, underline and capitals are left out
// because WriteText handles them without a new SPAN.
bool SameLook(const MSWordCharFormat& a, const MSWordCharFormat& b)
{
    return a.FaceName() == b.FaceName() && a.size == b.size && a.color == b.color && a.spacing == b.spacing;
}

bool BeginsWithBlank(std::u16string_view text) { return !text.empty() && IsWhiteSpaceChar(text.front()); }

}  // namespace

HTMLWriter::~HTMLWriter() { Abandon(); }

std::string HTMLWriter::FormatLength(int twips)
{
    // A twip is a twentieth of a point, so five times the twips is hundredths of a point: 25 twips
    // give 125, written 1.25pt, and 30 give 150, written 1.5pt. The wider type keeps the product
    // from overflowing. The sign is set apart because -25 / 100 is 0 and would lose it.
    const long long v = static_cast<long long>(twips) * 5;
    const long long a = v < 0 ? -v : v;
    const std::string sign = v < 0 ? "-" : "";
    if (a % 100 == 0)
        return sign + Printf("%lldpt", a / 100);
    if (a % 10 == 0)
        return sign + Printf("%lld.%01lldpt", a / 100, (a % 100) / 10);
    return sign + Printf("%lld.%02lldpt", a / 100, a % 100);
}

std::string HTMLWriter::FormatColor(bool flag, int color)
{
    return flag ? "color:" + HexColor(color) : "color:transparent";
}

std::string HTMLWriter::Escaped(std::u16string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 65536 + (61 << 10) + 512 = 128512. The
            // extra ++i below skips the second half, which would otherwise be written again as a
            // lone surrogate.
            const long code = 0x10000 + ((static_cast<long>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            out += Printf("&#%ld;", code);
            ++i;
            continue;
        }
        if (c < 32 || c >= 128) {
            // A lone surrogate is no character at all.
            out += (c >= 0xD800 && c <= 0xDFFF) ? std::string("&#65533;") : Printf("&#%d;", static_cast<int>(c));
            continue;
        }
        switch (c) {
        case u'"': out += "&quot;"; break;
        case u'&': out += "&amp;"; break;
        case u'/': out += "&frasl;"; break;
        case u'<': out += "&lt;"; break;
        case u'>': out += "&gt;"; break;
        default: out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

bool HTMLWriter::Open(std::u16string_view path)
{
    Abandon();
    const std::filesystem::path target{std::u16string(path)};
    m_file = OutputFile::Create(target);
    if (!m_file) {
        Log("HTMLWriter: cannot create \"%s\": %s", target.string().c_str(), std::strerror(errno));
        return false;
    }
    m_target = target.string();
    m_out = kDocumentStart;
    return true;
}

bool HTMLWriter::Close()
{
    ResetText();
    if (!m_file)
        return false;
    m_out += "</HTML>\n";
    m_file->Write(m_out);
    // Commit gives the only result looked at here, so it decides both the log message and the
    // return value. The state is cleared either way, and a second Close returns false.
    const bool complete = m_file->Commit();
    if (!complete)
        Log("HTMLWriter: cannot write \"%s\"", m_target.c_str());
    m_file.reset();
    m_target.clear();
    m_out.clear();
    return complete;
}

void HTMLWriter::Abandon() noexcept
{
    ResetText();
    m_file.reset();  // removes the temporary file
    m_target.clear();
    m_out.clear();
}

void HTMLWriter::Put(std::string_view text)
{
    if (!m_file)
        return;
    m_out += text;
    // Nothing looks back at what was written: it goes on to the temporary file, so that
    // a long document is not held in memory to the close.
    constexpr std::size_t kFlushSize = 64 * 1024;
    // The check comes after appending, so a block may exceed 64 KB by the last piece. What remains
    // below the limit is written by Close.
    if (m_out.size() >= kFlushSize) {
        m_file->Write(m_out);
        m_out.clear();
    }
}

// Forgets the open elements without writing their end tags, which makes it fit for starting or
// dropping a document but not for ending a paragraph.
void HTMLWriter::ResetText()
{
    m_paragraphFormat = {};
    m_spanFormat.reset();
    m_lastFormat = {};
    m_inParagraph = false;
    m_spacingMode = 0;
}

void HTMLWriter::BeginHead() { Put("<HEAD>\n"); }
void HTMLWriter::EndHead() { Put("</HEAD>\n"); }
void HTMLWriter::BeginBody() { Put(kBodyStart); }
void HTMLWriter::EndBody() { Put("</BODY>\n"); }

void HTMLWriter::WriteMeta(std::string_view name, std::string_view content)
{
    Put("<META name=\"" + EscapedAttribute(name) + "\" content=\"" + EscapedAttribute(content) + "\">\n");
}

void HTMLWriter::WriteTitle(std::u16string_view text) { Put("<TITLE>" + Escaped(text) + "</TITLE>\n"); }

void HTMLWriter::WriteImage(int left, int top, int width, int height, int pixelWidth, int pixelHeight,
                            std::string_view source)
{
    // The attributes hold the picture's own pixel size, while the style holds its size on the page
    // in points; the style wins in display.
    Put(Printf("<IMG WIDTH=%d HEIGHT=%d style=\"left:", pixelWidth, pixelHeight) + FormatLength(left) +
        ";top:" + FormatLength(top) + ";width:" + FormatLength(width) + ";height:" + FormatLength(height) +
        ";\" SRC=\"" + EscapedAttribute(source) + "\">\n");
}

void HTMLWriter::WriteRectangle(int left, int top, int width, int height, bool filled, int fillColor, bool stroked,
                                int strokeColor, int strokeWidth)
{
    // At least 10 twips (0.5pt) each way, so that a rule given as a rectangle of no width or
    // height still shows.
    width = std::max(width, 10);
    height = std::max(height, 10);
    Put("<SPAN STYLE=\"position:absolute;font-size:0;left:" + FormatLength(left) + ";top:" + FormatLength(top) +
        ";width:" + FormatLength(width) + ";height:" + FormatLength(height) + ";background-color:" +
        (filled ? HexColor(fillColor) : "transparent") + ";border-style:" + (stroked ? "solid" : "none") +
        ";border-width:" + FormatLength(stroked ? strokeWidth : 0) + ";border-color:" +
        (stroked ? HexColor(strokeColor) : "transparent") + ";\"></SPAN>\n");
}

bool HTMLWriter::BeginParagraph(int x, int y, int direction, const MSWordCharFormat& format)
{
    // Text up the page: no writing mode runs bottom to top, so a top-to-bottom line is
    // turned half a turn about its box's centre.
    const char* mode = direction == 1   ? "writing-mode: tb-rl;"
                       : direction == 2 ? "writing-mode: tb-rl;transform: rotate(180deg);"
                                        : "";
    // Only the offsets are needed here, as the style rule for paragraphs already makes them
    // absolute.
    OpenParagraph(std::string(mode) + "left:" + FormatLength(x) + ";top:" + FormatLength(y) + ";", format);
    return true;
}

bool HTMLWriter::BeginCellParagraph(const MSWordCharFormat& format)
{
    // Overrides the absolute position of the paragraph style rule; without it the line would leave
    // the flow of its cell.
    OpenParagraph("position:static;", format);
    return true;
}

// Writes just what departs from the defaults in kBodyStart, then keeps the format as the base for
// WriteText. It does not end an earlier paragraph, so EndParagraph must have run.
void HTMLWriter::OpenParagraph(const std::string& place, const MSWordCharFormat& format)
{
    std::string family;
    if (format.FaceName() != "Times New Roman")
        family = "font-family:" + Escaped(WidenEightBitText(format.FaceName())) + ";";
    std::string size;
    // Sizes are in half points: 20 is the default 10pt, and times 10 gives twips.
    if (format.size != 20)
        size = "font-size:" + FormatLength(format.size * 10) + ";";
    const std::string color = format.color != 0 ? FormatColor(true, format.color) : "";
    Put("<p style=\"" + place + family + size + color + "\">");
    m_paragraphFormat = format;
    // No spacing is written on the paragraph, so the base has none; a first run with spacing then
    // differs from it and gets a SPAN.
    m_paragraphFormat.spacing = 0;
    m_inParagraph = true;
    m_spacingMode = 0;
}

// Bold, italic and underline of the last text, closed innermost first so that the
// elements nest; the next text opens what it needs again.
void HTMLWriter::CloseStyles()
{
    if (m_lastFormat.underline != 0)
        Put("</u>");
    if (m_lastFormat.italic)
        Put("</i>");
    if (m_lastFormat.bold)
        Put("</b>");
    m_lastFormat.bold = false;
    m_lastFormat.italic = false;
    m_lastFormat.underline = 0;
}

void HTMLWriter::CloseSpan()
{
    // Styles were opened inside the SPAN, so they must end before it does.
    if (m_spanFormat) {
        CloseStyles();
        Put("</SPAN>");
        m_spanFormat.reset();
    }
}

// Works in two steps: first the SPAN for font, size, spacing and colour, then the style tags
// within it. In a 10pt paragraph without spacing, a run of size 24 opens a SPAN with
// font-size:12pt, a second such run reuses it, and a run of size 20 closes it.
void HTMLWriter::WriteText(const MSWordCharFormat& format, std::u16string_view text)
{
    // Stays 0 until a spacing has been written in this paragraph; from then on the first character
    // of the run decides which kind it needs.
    const int needed = m_spacingMode == 0 ? 0 : (BeginsWithBlank(text) ? 2 : 1);
    const MSWordCharFormat& p = m_paragraphFormat;
    const bool differs = !SameLook(format, p) || needed != m_spacingMode;
    if (!differs) {
        CloseSpan();
    } else if (!(m_spanFormat && SameLook(*m_spanFormat, format))) {
        CloseSpan();
        if (!SameLook(format, p)) {
            std::string style = "<SPAN style=\"";
            if (format.FaceName() != p.FaceName())
                style += "font-family:" + Escaped(WidenEightBitText(format.FaceName())) + ";";
            if (format.size != p.size)
                style += "font-size:" + FormatLength(format.size * 10) + ";";
            // A run that starts with a blank has its spacing put between words, others between
            // letters: at spacing 20, " a" gets word-spacing:1pt and "a" gets letter-spacing:1pt.
            if (format.spacing != p.spacing || needed != m_spacingMode) {
                const bool word = BeginsWithBlank(text);
                style += (word ? "word-spacing:" : "letter-spacing:") + FormatLength(format.spacing) + ";";
                m_spacingMode = word ? 2 : 1;
            }
            if (format.color != p.color && format.color != 0)
                style += FormatColor(true, format.color);
            // CloseSpan above writes nothing when no SPAN was open, so styles opened directly in
            // the paragraph may still be active. They must end here, or the new SPAN would nest
            // wrongly with them.
            CloseStyles();
            Put(style + "\">");
            m_spanFormat = format;
        }
    }
    // CloseStyles clears the flags in m_lastFormat, so after a change of SPAN this test sees a
    // difference and opens the needed styles again. Underline counts as on or off, since one tag
    // serves each kind.
    if (format.bold != m_lastFormat.bold || format.italic != m_lastFormat.italic ||
        (format.underline != 0) != (m_lastFormat.underline != 0)) {
        CloseStyles();
        if (format.bold)
            Put("<b>");
        if (format.italic)
            Put("<i>");
        if (format.underline != 0)
            Put("<u>");
    }
    // Capitals are made in a copy because the text is a view of the caller's data; this must
    // precede Escaped, or entity names would be raised too.
    std::u16string copy(text);
    if (format.allCaps)
        for (char16_t& c : copy)
            if (c >= u'a' && c <= u'z')
                c = static_cast<char16_t>(c - u'a' + u'A');
    Put(Escaped(copy));
    m_lastFormat = format;
}

void HTMLWriter::EndParagraph()
{
    CloseStyles();
    m_lastFormat = {};
    CloseSpan();
    m_paragraphFormat = {};
    m_inParagraph = false;
    Put("</p>\n");
}

void HTMLWriter::BeginTable(int left, int top, int width, bool placed)
{
    // A placed table has a fixed layout so that its contents do not alter the column widths.
    // Otherwise left, top and width are ignored and it fills the cell around it.
    const std::string place = placed ? "position:absolute;left:" + FormatLength(left) + ";top:" + FormatLength(top) +
                                           ";width:" + FormatLength(width) + ";table-layout:fixed;z-index:3;"
                                     : std::string("width:100%;");
    Put("<TABLE cellspacing=0 cellpadding=0 style=\"" + place + "border-collapse:collapse;\">\n");
}

void HTMLWriter::BeginTableRow(int height) { Put("<TR style=\"height:" + FormatLength(std::max(height, 0)) + ";\">"); }

void HTMLWriter::BeginTableCell(const MSWordTableCell& cell, int width, int columns)
{
    // The order must match the side index of the border arrays in MSWordTableCell.
    static constexpr std::array<const char*, 4> kSides{"left", "top", "right", "bottom"};
    std::string style = "width:" + FormatLength(std::max(width, 0)) + ";vertical-align:top;padding:0pt;";
    for (std::size_t side = 0; side < kSides.size(); ++side) {
        style += std::string("border-") + kSides[side] + ":";
        // A border that is present gets at least 1 twip (0.05pt), so a width of 0 does not remove
        // it, and a negative colour becomes black.
        if (cell.hasBorder[side])
            style += FormatLength(std::max(cell.borderWidth[side], 1)) + " solid " +
                     HexColor(cell.borderColor[side] < 0 ? 0 : cell.borderColor[side]) + ";";
        else
            style += "none;";
    }
    // A negative shading means none; 0 is black and is written.
    if (cell.shading >= 0)
        style += "background-color:" + HexColor(cell.shading) + ";";
    Put((columns > 1 ? Printf("<TD colspan=%d", columns) : std::string("<TD")) + " style=\"" + style + "\">");
}

void HTMLWriter::EndTableCell() { Put("</TD>"); }
void HTMLWriter::EndTableRow() { Put("</TR>\n"); }
void HTMLWriter::EndTable() { Put("</TABLE>\n"); }
