/*
 * Turns page, paragraph, text, table and drawing calls into RTF text collected in m_body. Between
 * calls m_state mirrors the character formatting a reader would have at that point, so only
 * changes are written, and link fields, boxes and shapes are groups that have to balance. Fonts
 * and colours are numbered as the text uses them, so Close builds their tables last but puts them
 * first in the file. Open starts a document, EndPage moves a large body to a scratch log, and
 * Close assembles header, log and remainder in the output file.
 */
#include "writers/rtf/RTFWriter.h"

#include "foundation/Log.h"
#include "foundation/TextConversions.h"
#include "writers/PaperSize.h"
#include "writers/TurnedTextBox.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <filesystem>

namespace {

// A path code keeps its kind in the top 3 bits and a repeat count in the low 13: 0x0003 is three
// lines, 0x2002 two curves. 0xE000 marks a point that has a vertex but no segment entry, which is
// how curve control points and merged lines are carried until EndPath writes them.
constexpr std::uint16_t kMoveCode = 0x4000;
constexpr std::uint16_t kLineCode = 0x0001;
constexpr std::uint16_t kControlCode = 0xE000;
constexpr std::uint16_t kCurveCode = 0x2001;
constexpr std::uint16_t kCloseCode = 0x6001;
constexpr std::uint16_t kTypeMask = 0xE000;
constexpr std::uint16_t kCountMask = 0x1FFF;
constexpr int kDegree = 0x10000;  // 16.16

bool IsClose(std::uint16_t code) { return code == kCloseCode; }

// \uN takes a signed 16-bit number.
long SignedUnit(char16_t c) { return c > 0x7FFF ? static_cast<long>(c) - 0x10000 : static_cast<long>(c); }

}  // namespace

RTFWriter::RTFWriter() { Reset(); }

RTFWriter::~RTFWriter() { Abandon(); }

void RTFWriter::Abandon() noexcept
{
    m_out.reset();  // removes the temporary file
    Reset();
}

// Meant for short control words: output beyond 511 characters is cut, since vsnprintf reports the
// length it wanted and the append is limited to what the buffer holds. Text of unbounded length
// goes through WriteEscaped, WriteUnicode or WriteHex instead.
void RTFWriter::Writef(const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (length > 0)
        m_body.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof buffer - 1));
}

// m_body holds bare line feeds until it leaves memory, and a piece has to pass through here
// exactly once; a second pass would turn CR LF into CR CR LF. EndPage converts before spilling, so
// Close copies the spilled pieces unchanged.
std::string RTFWriter::WithCrLf(std::string_view text)
{
    std::string lines;
    lines.reserve(text.size() + text.size() / 32);
    for (const char c : text) {
        if (c == '\n')
            lines += '\r';
        lines += c;
    }
    return lines;
}

void RTFWriter::Reset()
{
    m_body.clear();
    m_spilledBody.Clear();
    m_fonts.clear();
    m_colors.clear();
    m_title.clear();
    m_subject.clear();
    m_author.clear();
    m_keywords.clear();
    m_application.clear();
    m_pageWidth = kMaxPageSide;
    m_pageHeight = kMaxPageSide;
    m_firstPage = true;
    m_pageCounter = 0;
    m_state = CharState{};
    m_lastCharSpacing = 0;
    m_link.reset();
    m_openLink.reset();
    m_surrogates.Reset();
    m_line = LineStyle{};
    m_fill = FillStyle{};
    m_collecting = false;
    m_points.clear();
    m_textAreaOpen = false;
    m_openBoxes.clear();
    m_boxes.clear();
    m_pendingBox.reset();
    m_inTable = false;
    m_rowNumber = 0;
    m_cellsEnded = 0;
    m_rowCells.clear();
}

bool RTFWriter::Open(std::u16string_view path, int)
{
    Abandon();
    m_out = OutputFile::Create(std::filesystem::path(Utf16ToUtf8(path)));
    if (!m_out) {
        Log("RTF: cannot write a document at \"%s\"", Utf16ToUtf8(path).c_str());
        return false;
    }
    // Font 0 and colour 0 have to be registered first, because other code takes index 0 as the
    // default: RegisterFont returns it for a name that is too long, RegisterColor for -1, and box
    // text starts with \f0.
    RegisterFont({"Times New Roman", {}, 1, false});
    RegisterColor(-1);
    return true;
}

bool RTFWriter::Close()
{
    CloseLinkField();
    if (!m_out) {
        Reset();
        return false;
    }
    // A shape still waiting for its text is closed so the groups balance.
    while (!m_openBoxes.empty())
        EndTextBox();

    // 8-bit text is code page 1252: \'hh escapes in the font names are read in it.
    std::string head = "{\\rtf1\\ansi\\ansicpg1252\\uc1 ";
    // The tables precede the text in the file but are complete only once the text is. The body is
    // parked in head so that the Write helpers, which append to m_body, can build the header
    // there; once that is written, the body is moved back and closed.
    std::swap(head, m_body);
    WriteInfoGroup(m_body);
    Write("{\\fonttbl");
    static constexpr const char* kFamilies[] = {"\\fnil",    "\\froman", "\\fswiss", "\\fmodern",
                                                "\\fscript", "\\fdecor", "\\ftech",  "\\fbidi"};
    // The position in m_fonts is the \f number already used in the text, so the entries have to
    // come out in order and without gaps.
    for (std::size_t i = 0; i < m_fonts.size(); ++i) {
        const auto& font = m_fonts[i];
        const char* family = font.family >= 0 && font.family <= 7 ? kFamilies[font.family] : "";
        Writef("{\\f%zu%s%s", i, family, font.fixedPitch ? "\\fprq1" : "");
        if (std::any_of(font.panose.begin(), font.panose.end(), [](auto b) { return b != 0; })) {
            Write("{\\*\\panose ");
            for (const auto b : font.panose)
                Writef("%02X", b);
            Write("}");
        }
        Write(" ");
        // A ';' would end the name early and shift every later entry.
        std::string name = font.faceName;
        std::replace(name.begin(), name.end(), ';', ' ');
        WriteEscaped(name);
        Write(";}");
    }
    Write("}\n{\\colortbl");
    // Colours are stored with red in the low byte: 0x0000FF is red 255, 0xFF0000 is blue 255. The
    // bare semicolon for -1 is the automatic colour.
    for (const int color : m_colors) {
        if (color == -1)
            Write(";");
        else
            Writef("\\red%d\\green%d\\blue%d;", color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    }
    Write("}\n{\\*\\defchp }\n");
    bool written = false;
    try {
        // The header and tables, the body's pages already spilled, then the rest of it.
        m_out->Write(WithCrLf(m_body));
        m_spilledBody.ForEachPiece([&](std::span<const std::uint8_t> piece) { m_out->Write(piece); });
        m_body = std::move(head);
        Write("}");
        m_out->Write(WithCrLf(m_body));
        m_body.clear();
        // The document counts as written only if Commit succeeds; after an exception written stays
        // false, the output object is dropped and Close returns false.
        written = m_out->Commit();
    } catch (const std::exception& error) {
        Log("RTF: %s", error.what());
    }
    m_out.reset();
    Reset();
    if (!written)
        Log("RTF: the document could not be written");
    return written;
}

void RTFWriter::WriteInfoGroup(std::string& out) const
{
    // Built through a scratch writer state: WriteUnicode appends to m_body.
    auto* self = const_cast<RTFWriter*>(this);
    std::string saved;
    std::swap(saved, self->m_body);
    self->Write("{\\info{\\version1}");
    const std::pair<const char*, const std::u16string*> entries[] = {
        {"title", &m_title}, {"author", &m_author}, {"subject", &m_subject}, {"keywords", &m_keywords}};
    for (const auto& [name, text] : entries) {
        if (text->empty())
            continue;
        self->Writef("{\\%s ", name);
        self->WriteUnicode(*text, true);
        self->Write("}");
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    for (const char* name : {"creatim", "revtim"})
        self->Writef("{\\%s\\yr%d\\mo%d\\dy%d\\hr%d\\min%d\\sec%d}", name, local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    self->Write("}");
    // Close passes m_body itself as out. Swapping back first restores the header begun there, and
    // saved then holds the info group to append; in the other order the info group would be lost.
    std::swap(saved, self->m_body);
    out += saved;
}

// ---- tables of fonts and colours, escaping ----

int RTFWriter::RegisterFont(const Font& font)
{
    if (font.faceName.size() >= MSWordCharFormat::kFaceNameCapacity)
        return 0;
    const auto found = std::find(m_fonts.begin(), m_fonts.end(), font);
    if (found != m_fonts.end())
        return static_cast<int>(found - m_fonts.begin());
    m_fonts.push_back(font);
    return static_cast<int>(m_fonts.size() - 1);
}

// A colour's index is its place in the table that Close writes, and equal colours share one. -1
// lands at index 0 when Open registers it, so the first test can answer without a search.
int RTFWriter::RegisterColor(int color)
{
    if (color == -1 && !m_colors.empty())
        return 0;
    const auto found = std::find(m_colors.begin(), m_colors.end(), color);
    if (found != m_colors.end())
        return static_cast<int>(found - m_colors.begin());
    m_colors.push_back(color);
    return static_cast<int>(m_colors.size() - 1);
}

void RTFWriter::WriteEscaped(std::string_view text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '{' || c == '}') {
            m_body += '\\';
            m_body += c;
        } else if (byte < 32 || byte >= 128) {
            // Bytes outside plain ASCII as hex escapes, so the file stays 7-bit.
            Writef("\\'%02x", byte);
        } else {
            m_body += c;
        }
    }
}

void RTFWriter::WriteUnicode(std::u16string_view text, bool isPropertyValue)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                          text[i + 1] <= 0xDFFF;
        if (!isPropertyValue) {
            // The run's extra spacing belongs to its last character only.
            const bool last = i + (pair ? 2 : 1) == text.size();
            const int spacing = last ? m_lastCharSpacing : 0;
            // With "abc" and a spacing of 20, "ab" is written at 0, then \expndtw20 and "c". A
            // longer run after it goes back to \expndtw0 by the same test, because m_state
            // remembers what was written last.
            if (spacing != m_state.spacing) {
                Writef("\\expndtw%d ", spacing);
                m_state.spacing = spacing;
            }
        }
        if (pair) {
            // Beyond the basic plane: the surrogate pair as two escapes.
            Writef("\\u%ld ?\\u%ld ?", SignedUnit(c), SignedUnit(text[i + 1]));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            Write("\\u-3 ?");  // a lone surrogate is no character: U+FFFD
        } else if (c < 32) {
            Write(" ");
        } else if (c < 128) {
            WriteEscaped(std::string(1, static_cast<char>(c)));
        } else if (c == 0xAD) {
            Write("{\\-}");
        } else {
            Writef("\\u%ld ?", SignedUnit(c));
        }
    }
}

void RTFWriter::WriteHex(std::span<const std::uint8_t> data)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    m_body.reserve(m_body.size() + data.size() * 2);
    for (const auto byte : data) {
        m_body += kDigits[byte >> 4];
        m_body += kDigits[byte & 0xF];
    }
}

void RTFWriter::WriteShapeProperty(const char* name, long value) { Writef("{\\sp{\\sn %s}{\\sv %ld}}", name, value); }

void RTFWriter::WriteShapeStringProperty(const char* name, std::string_view text)
{
    Writef("{\\sp{\\sn %s}{\\sv ", name);
    WriteEscaped(text);
    Write("}}");
}

void RTFWriter::WriteHyperlinkProperties(const char* target)
{
    if (!target)
        return;
    Write("{\\sp{\\sn pihlShape}{\\sv {\\*\\hl{\\hlfr ");
    WriteEscaped(target);
    Write("}{\\hlsrc ");
    WriteEscaped(target);
    Write("}}}}");
    WriteShapeProperty("fIsButton", 1);
}

// A property left out takes the reader's default, so the tests name those defaults: black, a solid
// dash, an opacity of 0x10000, which is 1.0 in 16.16, and a miter limit of 0x80000, which is 8.0.
// A line that is not stroked needs fLine alone.
void RTFWriter::WriteLineProperties()
{
    WriteShapeProperty("fLine", m_line.stroked ? 1 : 0);
    if (!m_line.stroked)
        return;
    if ((m_line.color & 0xFFFFFF) != 0)
        WriteShapeProperty("lineColor", m_line.color);
    WriteShapeProperty("lineWidth", m_line.width);
    if (m_line.dashing > 0)
        WriteShapeProperty("lineDashing", m_line.dashing);
    if (m_line.opacity != 0x10000)
        WriteShapeProperty("lineOpacity", m_line.opacity);
    if (m_line.endCap != 2)
        WriteShapeProperty("lineEndCapStyle", m_line.endCap);
    if (m_line.join != 2)
        WriteShapeProperty("lineJoinStyle", m_line.join);
    if (m_line.miterLimit != 0x80000)
        WriteShapeProperty("lineMiterLimit", m_line.miterLimit);
}

void RTFWriter::WritePictureData(int type, std::span<const std::uint8_t> data)
{
    if (type == MSWordPicture::kJpeg)
        Write("\\jpegblip ");
    else if (type == MSWordPicture::kPng)
        Write("\\pngblip ");
    else
        Write("\\dibitmap0 ");
    WriteHex(data);
}

void RTFWriter::WriteFillProperties()
{
    if (!m_fill.filled) {
        WriteShapeProperty("fFilled", 0);
        return;
    }
    if (!m_fill.pattern.empty()) {
        WriteShapeProperty("fillType", 3);
        Writef("{\\sp{\\sn fillBlip}{\\sv{\\pict\\picw%d\\pich%d", m_fill.patternWidth, m_fill.patternHeight);
        WritePictureData(m_fill.patternType, m_fill.pattern);
        Write("}}}");
    }
    if ((m_fill.color & 0xFFFFFF) != 0xFFFFFF)
        WriteShapeProperty("fillColor", m_fill.color);
    if (m_fill.opacity != 0x10000)
        WriteShapeProperty("fillOpacity", m_fill.opacity);
}

// Edges may come in either order, so a box is rejected only if both of its edges lie beyond the
// same side. On a page 12240 wide, 12000 to 13000 passes and 12240 to 13000 fails. Angles other
// than 0, 90 and 270 are not tested and pass.
bool RTFWriter::PageTest(int left, int top, int right, int bottom, int angle) const
{
    if (angle != 0 && angle != 90 && angle != 270)
        return true;
    if ((left < 0 && right < 0) || (top < 0 && bottom < 0))
        return false;
    return (left < m_pageWidth || right < m_pageWidth) && (top < m_pageHeight || bottom < m_pageHeight);
}

// Clearing m_state has to go with \plain: the reader drops its formatting there, and a stale
// m_state would make SetCharFormat leave out codes that are needed again.
void RTFWriter::ResetCharState(bool lineEnd)
{
    Write(lineEnd ? "\\plain\n" : "\\plain");
    m_state = CharState{};
    m_lastCharSpacing = 0;
}

//   {\field{\*\fldinst HYPERLINK \\l "bkmpage3" }{\fldrslt text}}   a page of the document
//   {\field{\*\fldinst HYPERLINK "http://..." }{\fldrslt text}}    an address
// Opened at the first text of a linked format, closed at any change of link, paragraph,
// box, table, shape or page, so the groups always balance.
void RTFWriter::OpenLinkField()
{
    if (!m_link || m_openLink)
        return;
    std::string_view address(*m_link);
    Write("{\\field{\\*\\fldinst HYPERLINK ");
    if (address.starts_with("bkm://")) {
        Write("\\\\l ");
        address.remove_prefix(6);
    }
    Write("\"");
    // A quote inside the address would end the field's quoted argument early.
    std::string quoted;
    for (const char c : address) {
        if (c == '"')
            quoted += "%22";
        else
            quoted += c;
    }
    WriteEscaped(quoted);
    Write("\" }{\\fldrslt ");
    m_openLink = m_link;
    m_stateBeforeLink = m_state;
}

void RTFWriter::CloseLinkField()
{
    if (!m_openLink)
        return;
    Write("}}");
    // The group's end restores the formatting of its start.
    m_state = m_stateBeforeLink;
    m_openLink.reset();
}

// ---- pages ----

void RTFWriter::BeginPage(int width, int height, int marginLeft, int marginTop, int marginRight, int marginBottom)
{
    m_pageWidth = std::min(width, kMaxPageSide);
    m_pageHeight = std::min(height, kMaxPageSide);
    // The first page sets the paper size for the document, later pages only for their own section.
    if (m_firstPage)
        Writef("\\sectd\\paperw%d\\paperh%d\\margl%d\\margr%d\\margt%d\\margb%d", m_pageWidth, m_pageHeight,
               marginLeft, marginRight, marginTop, marginBottom);
    else
        Writef("\\sectd\\pgwsxn%d\\pghsxn%d\\marglsxn%d\\margrsxn%d\\margtsxn%d\\margbsxn%d", m_pageWidth,
               m_pageHeight, marginLeft, marginRight, marginTop, marginBottom);
    m_firstPage = false;
    bool landscape = false;
    const int code = LookupPaperSize(width, height, landscape);
    if (code >= 0) {
        Writef("\\psz%d", code);
        if (landscape)
            Write("\\lndscpsxn");
    }
    Write("\n");
    ResetCharState(true);
    Writef("{\\*\\bkmstart bkmpage%d}", m_pageCounter);
}

void RTFWriter::EndPage(bool lastPage)
{
    CloseLinkField();
    ForgetPendingBox();
    if (!lastPage)
        Write("\\pard ");
    Writef("{\\*\\bkmend bkmpage%d}", m_pageCounter);
    // A section break after the last page would open one more, blank page in a reader.
    if (!lastPage)
        Write("\\sect\n");
    ResetCharState(true);
    ++m_pageCounter;
    // Nothing looks back past a page's end: the body so far goes to the scratch file, so
    // that a long document's body is not held in memory to the close.
    if (m_body.size() >= olestorage::SpillLog::kChunkSize) {
        const std::string lines = WithCrLf(m_body);
        m_spilledBody.Append(std::span(reinterpret_cast<const std::uint8_t*>(lines.data()), lines.size()));
        m_body.clear();
    }
}

// ---- paragraphs and text ----

bool RTFWriter::BeginParagraph(const MSWordParagraphFormat& format)
{
    CloseLinkField();
    // An opened box sets m_textAreaOpen, so this has to come before the tests below; otherwise the
    // box's first paragraph would be written as a positioned frame of the page.
    OpenPendingBox();
    const char* flow = nullptr;
    int angle = 0;
    // Outside a text area a paragraph is a frame at page coordinates. Returning false means that
    // no paragraph was begun, because the direction is unknown or the frame is off the page.
    if (!m_textAreaOpen) {
        switch (format.direction) {
        case 0: flow = "lrtb"; angle = 0; break;
        case 1: flow = "tbrl"; angle = 90; break;
        case 2: flow = "btlr"; angle = 270; break;
        default: return false;
        }
        if (!PageTest(format.left, format.top, format.right, format.bottom, angle))
            return false;
    }
    if (m_inTable) {
        ResetCharState(false);
        Write("\\pard\\intbl ");
    } else {
        Write("\\pard ");
    }
    if (!m_openBoxes.empty())
        m_openBoxes.back().noParagraph = false;

    if (m_textAreaOpen) {
        // The size before and after tells whether a control word was written. If so, a space has
        // to end the last one, or the text would join it: \qc and "abc" would read as \qcabc.
        const std::size_t before = m_body.size();
        static constexpr const char* kAlignments[] = {"\\ql", "\\qc", "\\qr", "\\qj"};
        if (format.alignment >= 0 && format.alignment <= 3)
            Write(kAlignments[format.alignment]);
        if (format.firstLineIndent != 0)
            Writef("\\fi%d", format.firstLineIndent);
        if (format.leftIndent > 0)
            Writef("\\li%d", format.leftIndent);
        if (format.rightIndent > 0)
            Writef("\\ri%d", format.rightIndent);
        if (format.lineSpacing != 0) {
            // A negative \sl asks for exactly that height. With a base, the spacing is a ratio in
            // 240ths of a line: 3 over 2 gives 360, one and a half lines.
            if (format.lineSpacingBase <= 0)
                Writef("\\sl%d\\slmult0", -format.lineSpacing);
            else
                Writef("\\sl%d\\slmult1",
                       static_cast<int>(240LL * format.lineSpacing / format.lineSpacingBase));
        }
        if (format.spaceBefore > 0)
            Writef("\\sb%d", format.spaceBefore);
        if (format.spaceAfter > 0)
            Writef("\\sa%d", format.spaceAfter);
        if (m_body.size() != before)
            Write(" ");
        return true;
    }
    Writef("\\pvpg\\phpg\\posx%d\\posy%d\\dxfrtext144\\dfrmtxtx144\\dfrmtxty0\\frmtx%s", format.left, format.top,
           flow);
    // Sideways text runs along the frame's height, so that is the length it is fitted to.
    if (format.direction == 1 || format.direction == 2)
        Writef("\\fittext%d", format.bottom - format.top);
    Write(" ");
    return true;
}

void RTFWriter::EndParagraph(bool joinNext)
{
    CloseLinkField();
    ForgetPendingBox();
    // Joining leaves out the paragraph mark so that the next paragraph continues this one. It
    // applies only in a text area, and there only outside boxes or inside a table; elsewhere the
    // mark is written even if a join is asked for.
    if (joinNext && m_textAreaOpen && (m_openBoxes.empty() || m_inTable))
        return;
    Write("\\par\n");
}

void RTFWriter::SetCharFormat(const MSWordCharFormat& format)
{
    ForgetPendingBox();
    if (format.hyperlink && *format.hyperlink)
        m_link = format.hyperlink;
    else
        m_link.reset();
    // Closing the field puts m_state back to its value before the link, so it has to happen before
    // the comparisons below decide what to write.
    if (m_openLink != m_link)
        CloseLinkField();
    const int font = RegisterFont({std::string(format.FaceName()), format.panose, format.family, format.fixedPitch});
    const int color = RegisterColor(format.color);
    m_lastCharSpacing = format.spacing;
    const std::size_t before = m_body.size();
    auto& s = m_state;
    // Codes are written only where the format differs from m_state, and the assignment inside the
    // call updates the state along with the output.
    if (format.horizontalScale != s.scale)
        Writef("\\charscalex%d", s.scale = format.horizontalScale);
    if (font != s.font)
        Writef("\\f%d", s.font = font);
    if (format.size != MSWordCharFormat::kSizeNotSet && format.size != s.size)
        Writef("\\fs%d", s.size = format.size);
    if (color != s.color)
        Writef("\\cf%d", s.color = color);
    const auto toggle = [this](bool& current, bool wanted, const char* word) {
        if (current != wanted) {
            Writef("\\%s%s", word, wanted ? "" : "0");
            current = wanted;
        }
    };
    toggle(s.bold, format.bold, "b");
    toggle(s.italic, format.italic, "i");
    toggle(s.underline, format.underline != 0, "ul");
    toggle(s.strike, format.strike, "strike");
    toggle(s.smallCaps, format.smallCaps, "scaps");
    toggle(s.caps, format.allCaps, "caps");
    toggle(s.shadow, format.shadow, "shad");
    // Either word replaces the other in the reader, so a change of one looks at both. Going from
    // superscript to subscript, the first test writes \sub, not \nosupersub, and the second writes
    // \sub again, so the text ends up lowered.
    if (format.superscript != s.superscript) {
        Write(format.superscript ? "\\super" : format.subscript ? "\\sub" : "\\nosupersub");
        s.superscript = format.superscript;
    }
    if (format.subscript != s.subscript) {
        Write(format.subscript ? "\\sub" : format.superscript ? "\\super" : "\\nosupersub");
        s.subscript = format.subscript;
    }
    const int raise = format.baselineShift > 0 ? format.baselineShift : 0;
    const int lower = format.baselineShift <= 0 ? -format.baselineShift : 0;
    if (raise != s.raise)
        Writef("\\up%d", s.raise = raise);
    if (lower != s.lower)
        Writef("\\dn%d", s.lower = lower);
    if (m_body.size() != before)
        Write(" ");
}

void RTFWriter::WriteText(std::u16string_view input)
{
    ForgetPendingBox();
    if (input.empty() || (!m_line.stroked && !m_fill.filled))
        return;
    // A character beyond the basic plane may arrive as two texts, one per surrogate:
    // both halves are written together, after any format change between them.
    const std::u16string text = m_surrogates.Join(input);
    if (!text.empty()) {
        OpenLinkField();
        WriteUnicode(text, false);
    }
}

// ---- text areas and boxes ----

void RTFWriter::BeginTextArea(int, int, int, int)
{
    OpenPendingBox();
    m_textAreaOpen = true;
}

// EndTextBox leaves the flag set, so paragraphs keep their text-area form until this is called.
void RTFWriter::EndTextArea() { m_textAreaOpen = false; }

// A negative shapeId is a new box: it is stored and its index returned as the id, while its shape
// waits for the first content. A later call with that id writes the shape from the stored copy; an
// id outside the list uses the box passed in. Ids hold until Reset clears m_boxes.
int RTFWriter::BeginTextBox(const MSWordTextBox& box)
{
    CloseLinkField();
    ForgetPendingBox();
    if (box.shapeId >= 0) {
        // The engine is back with the text of a box anchored earlier: its shape now.
        const auto id = static_cast<std::size_t>(box.shapeId);
        WriteBoxShape(id < m_boxes.size() ? m_boxes[id] : box);
        return box.shapeId;
    }
    m_boxes.push_back(box);
    const int id = static_cast<int>(m_boxes.size() - 1);
    m_pendingBox = id;
    return id;
}

// A box whose content follows at once gets its shape at its first content.
void RTFWriter::OpenPendingBox()
{
    if (!m_pendingBox)
        return;
    const int id = *m_pendingBox;
    m_pendingBox.reset();
    WriteBoxShape(m_boxes[static_cast<std::size_t>(id)]);
}

// Opens three groups, \shp, \shpinst and \shptxt, and leaves them open for the box's text;
// EndTextBox closes them with its three braces.
void RTFWriter::WriteBoxShape(const MSWordTextBox& box)
{
    m_textAreaOpen = true;
    Writef("{\\shp{\\*\\shpinst\\shpleft%d\\shpright%d\\shptop%d\\shpbottom%d\\shpbxpage\\shpbypage\\shpwr3"
           "\\shpfblwtxt1",
           box.left, box.right, box.top, box.bottom);
    WriteShapeProperty("shapeType", 202);
    WriteShapeProperty("txflTextFlow", 0);
    // Insets are in twips and the property wants EMU, 635 to a twip: 144 twips become 91440, a
    // tenth of an inch.
    WriteShapeProperty("dxTextLeft", box.insetLeft * 635L);
    WriteShapeProperty("dxTextRight", box.insetRight * 635L);
    WriteShapeProperty("dyTextTop", box.insetTop * 635L);
    WriteShapeProperty("dyTextBottom", box.insetBottom * 635L);
    if (box.fitToText)
        WriteShapeProperty("fFitShapeToText", 1);
    // The box takes over the writer's current line and fill styles, so paths drawn later do not
    // get their earlier styles back until SetLineStyle and SetFillStyle are called again.
    m_line = LineStyle{box.borderWidth * 635, 0, 0, 0, 0xA0000, box.hasBorder, box.borderColor, 0x10000};
    WriteLineProperties();
    m_fill = FillStyle{box.hasFill, box.fillColor, 0x10000, 0, 0, 0, {}};
    WriteFillProperties();
    if (box.hasShadow) {
        WriteShapeProperty("fShadow", 1);
        if (box.shadowColor != 0x808080)
            WriteShapeProperty("shadowColor", box.shadowColor);
        if (box.shadowOffsetX != 0)
            WriteShapeProperty("shadowOffsetX", box.shadowOffsetX * 635L);
        if (box.shadowOffsetY != 0)
            WriteShapeProperty("shadowOffsetY", box.shadowOffsetY * 635L);
    }
    Write("{\\shptxt ");
    ResetCharState(true);
    static constexpr const char* kAlignments[] = {"\\f0\\fs20\\fcs0\\ql", "\\f0\\fs20\\fcs0\\qc",
                                                  "\\f0\\fs20\\fcs0\\qr"};
    if (box.alignment >= 0 && box.alignment <= 2)
        Write(kAlignments[box.alignment]);
    // Text of a box that comes later is drawn all the same, whatever styles the
    // engine set since.
    m_line.stroked = true;
    m_fill.filled = true;
    m_openBoxes.push_back({});
}

void RTFWriter::EndTextBox()
{
    CloseLinkField();
    // A box that got no content is still waiting here; it is opened now so that it appears and can
    // be closed like the others.
    OpenPendingBox();
    if (m_openBoxes.empty())
        return;
    // BeginParagraph clears the flag, so this mark goes only into a box whose text group would
    // otherwise hold no paragraph.
    if (m_openBoxes.back().noParagraph)
        Write("\\par");
    Write("}}}");
    m_openBoxes.pop_back();
    ResetCharState(true);
}

// ---- tables ----

void RTFWriter::BeginTable(int x, int y)
{
    CloseLinkField();
    OpenPendingBox();
    m_inTable = true;
    m_tableX = x;
    m_tableY = y;
    m_rowNumber = 0;
    m_cellsEnded = 0;
    m_rowCells.clear();
}

void RTFWriter::EndTable()
{
    CloseLinkField();
    m_inTable = false;
    m_rowCells.clear();
}

void RTFWriter::BeginRow() { m_rowCells.clear(); }
void RTFWriter::BeginCell() {}

// The cell's content is already in m_body. Its borders, shading and edges are kept for EndRow,
// which writes the row definition after the content and just before \row.
void RTFWriter::EndCell(const MSWordTableCell& cell)
{
    CloseLinkField();
    ++m_cellsEnded;
    m_rowCells.push_back(cell);
    Write("\\cell\n");
}

void RTFWriter::EndRow(int height, bool lastRow)
{
    CloseLinkField();
    // The count runs over the whole table, not the row: rows before the first finished cell write
    // nothing, while a later row without cells still gets a definition, with a left edge of 0.
    if (m_cellsEnded == 0)
        return;
    Write("\\pard\\plain\\intbl\\trowd\\trgaph0\\tphpg\\tpvpg");
    // A negative \trrh is an exact height, so a height of 360 goes out as -360 and the row does
    // not grow with its text.
    Writef("\\irow%d\\irowband%d\\trrh%d\\tposx%d\\tposy%d\\trleft%d\n", m_rowNumber, m_rowNumber, -height,
           m_tableX, m_tableY, m_rowCells.empty() ? 0 : m_rowCells.front().left);
    static constexpr const char* kSides[] = {"l", "t", "r", "b"};
    for (const auto& cell : m_rowCells) {
        for (std::size_t side = 0; side < 4; ++side) {
            if (cell.borderWidth[side] > 0)
                Writef("\\clbrdr%s\\brdrs\\brdrcf%d\\brdrw%d\n", kSides[side], RegisterColor(cell.borderColor[side]),
                       cell.borderWidth[side]);
            else
                Writef("\\clbrdr%s\\brdrnone\n", kSides[side]);
        }
        if (cell.shading == -1) {
            Write("\\clshdrawnil");
        } else {
            const int index = RegisterColor(cell.shading);
            Writef("\\clcbpat%d\\clcbpatraw%d", index, index);
        }
        // The first cell of a vertical merge is marked by its span, the cells below it by
        // mergedContinuation.
        if (cell.rowSpan > 1)
            Write("\\clvmgf");
        else if (cell.mergedContinuation)
            Write("\\clvmrg");
        // \cellx ends one cell's definition, so its borders, shading and merge words have to come
        // before it.
        Writef("\\cellx%d\n", cell.right);
    }
    if (lastRow) {
        Write("\\lastrow\\row\\pard\n");
        ResetCharState(true);
    } else {
        Write("\\row\n");
    }
    // The row definition reset the character state.
    m_state = CharState{};
    ++m_rowNumber;
    m_rowCells.clear();
}

void RTFWriter::SetCellPadding(int left, int top, int right, int bottom)
{
    Writef("\\clftsWidth0\\clpadl%d\\clpadt%d\\clpadr%d\\clpadb%d\n", left, top, right, bottom);
}

// ---- styles, paths, pictures, rotated text ----

void RTFWriter::SetLineStyle(int width, int dashing, int joinStyle, int endCapStyle, int miterLimit, bool stroked,
                             int color, int opacity)
{
    m_line = LineStyle{width, dashing, joinStyle, endCapStyle, miterLimit, stroked, color, opacity};
}

void RTFWriter::SetFillStyle(bool filled, int color, int opacity, int patternWidth, int patternHeight,
                             int patternType, std::span<const std::uint8_t> pattern)
{
    m_fill = FillStyle{filled, color, opacity, patternWidth, patternHeight, patternType,
                       std::vector<std::uint8_t>(pattern.begin(), pattern.end())};
    if (patternType == MSWordPicture::kDib && !m_fill.pattern.empty()) {
        // A DIB fill holds its header, palette and bits; keep no more than they need.
        constexpr std::size_t kHeader = 40;
        // Too short to hold the header, the pattern is dropped and the fill falls back to its
        // plain colour.
        if (m_fill.pattern.size() < kHeader) {
            m_fill.pattern.clear();
        } else {
            const auto little = [this](std::size_t at) {
                return std::uint32_t{m_fill.pattern[at]} | std::uint32_t{m_fill.pattern[at + 1]} << 8 |
                       std::uint32_t{m_fill.pattern[at + 2]} << 16 | std::uint32_t{m_fill.pattern[at + 3]} << 24;
            };
            // Offset 32 holds the number of palette colours and offset 20 the image size. With 256
            // colours and 10000 image bytes, 40 + 1024 + 10000 = 11064 bytes are kept. The 64-bit
            // sum cannot wrap, and a pattern shorter than it stays as it is.
            const std::uint64_t used = kHeader + 4ull * little(32) + little(20);
            if (used < m_fill.pattern.size())
                m_fill.pattern.resize(static_cast<std::size_t>(used));
        }
    }
}

void RTFWriter::BeginPath()
{
    m_collecting = true;
    m_points.clear();
}

void RTFWriter::MoveTo(int x, int y)
{
    if (m_collecting)
        m_points.push_back({x, y, kMoveCode});
    m_currentX = x;
    m_currentY = y;
}

void RTFWriter::LineTo(int x, int y)
{
    if (m_collecting) {
        m_points.push_back({x, y, kLineCode});
    } else {
        // Without an open path the line becomes a shape of its own. BeginPath turns collecting on,
        // so the inner call takes the first branch and goes no deeper. CurveTo works the same way.
        const int fromX = m_currentX, fromY = m_currentY;
        BeginPath();
        MoveTo(fromX, fromY);
        LineTo(x, y);
        EndPath(true, nullptr);
    }
    m_currentX = x;
    m_currentY = y;
}

void RTFWriter::CurveTo(int x1, int y1, int x2, int y2, int x3, int y3)
{
    if (m_collecting) {
        // The curve ends at the third point, which alone carries the segment code; the two control
        // points are vertices only.
        m_points.push_back({x1, y1, kControlCode});
        m_points.push_back({x2, y2, kControlCode});
        m_points.push_back({x3, y3, kCurveCode});
    } else {
        const int fromX = m_currentX, fromY = m_currentY;
        BeginPath();
        MoveTo(fromX, fromY);
        CurveTo(x1, y1, x2, y2, x3, y3);
        EndPath(true, nullptr);
    }
    m_currentX = x3;
    m_currentY = y3;
}

void RTFWriter::ClosePath()
{
    if (m_collecting)
        m_points.push_back({0, 0, kCloseCode});
}

void RTFWriter::EndPath(bool behindText, const char* hyperlink)
{
    CloseLinkField();
    m_collecting = false;
    if (m_points.size() < 2 || IsClose(m_points.front().code))
        return;
    int left = 0, top = 0, right = 0, bottom = 0;
    bool first = true;
    // Control points count too, so the bounds may be wider than the drawn curve. The vertices are
    // later written relative to the left and top edges found here.
    for (const auto& p : m_points) {
        if (IsClose(p.code))
            continue;
        left = first ? p.x : std::min(left, p.x);
        top = first ? p.y : std::min(top, p.y);
        right = first ? p.x : std::max(right, p.x);
        bottom = first ? p.y : std::max(bottom, p.y);
        first = false;
    }
    // Consecutive lines (or curves) become one segment entry with their count; the
    // entry that held the earlier count becomes a control point, which is not listed.
    std::size_t lastSegment = m_points.size();
    // Move, line, line, line, close starts as 4000, 0001, 0001, 0001, 6001 in hex. A line adds the
    // earlier count to its own and turns the earlier entry into E000, giving 4000, E000, E000,
    // 0003, 6001: three segment entries, still four vertices.
    for (std::size_t i = 0; i < m_points.size(); ++i) {
        auto& code = m_points[i].code;
        if (code == kControlCode)
            continue;
        if (lastSegment < m_points.size()) {
            auto& previous = m_points[lastSegment].code;
            const bool sameKind = (code == kLineCode && (previous & kTypeMask) == 0) ||
                                  (code == kCurveCode && (previous & kTypeMask) == (kCurveCode & kTypeMask));
            const int sum = (previous & kCountMask) + (code & kCountMask);
            // Past 8191 the sum would run into the kind bits, so a new entry starts instead.
            if (sameKind && sum <= kCountMask) {
                code = static_cast<std::uint16_t>((code & kTypeMask) | sum);
                previous = kControlCode;
            }
        }
        lastSegment = i;
    }
    std::size_t vertices = 0, segments = 0;
    for (const auto& p : m_points) {
        vertices += IsClose(p.code) ? 0 : 1;
        segments += (p.code & kTypeMask) == kTypeMask ? 0 : 1;
    }
    Write("{\\shp{\\*\\shpinst");
    Writef("\\shpleft%d\\shptop%d\\shpright%d\\shpbottom%d", left, top, right, bottom);
    Write("\\shpbxpage\\shpbypage\\shpwr3\\shpfblwtxt1");
    WriteShapeProperty("shapeType", 0);
    WriteShapeProperty("geoRight", static_cast<long>(right) - left);
    WriteShapeProperty("geoBottom", static_cast<long>(bottom) - top);
    WriteShapeProperty("shapePath", 4);
    WriteHyperlinkProperties(hyperlink);
    // The leading number is the size of an element in bytes: 8 for a point here, 2 for a segment
    // code below.
    Writef("{\\sp{\\sn pVerticies}{\\sv 8;%zu", vertices);
    for (const auto& p : m_points) {
        if (!IsClose(p.code))
            Writef(";(%d,%d)", p.x - left, p.y - top);
    }
    // The count includes the closing 32768, which ends the path. The path of three lines traced
    // above gives 2;4;16384;3;24577;32768.
    Writef("}}{\\sp{\\sn pSegmentInfo}{\\sv 2;%zu", segments + 1);
    for (const auto& p : m_points) {
        if ((p.code & kTypeMask) != kTypeMask)
            Writef(";%u", static_cast<unsigned>(p.code));
    }
    Write(";32768}}\n");
    WriteFillProperties();
    WriteLineProperties();
    WriteShapeProperty("fBehindDocument", behindText ? 1 : 0);
    Write("}}\n");
    m_points.clear();
}

void RTFWriter::AddPicture(MSWordPicture& picture, const char* hyperlink)
{
    CloseLinkField();
    if (!picture.data || picture.dataSize <= 0)
        return;
    Writef("{\\shp{\\*\\shpinst\\shpbxpage\\shpbypage\\shpwr3\\shpfblwtxt%d\\shpleft%d\\shptop%d\\shpright%d"
           "\\shpbottom%d",
           picture.aboveText ? 0 : 1, picture.left, picture.top, picture.right + 1, picture.bottom + 1);
    if (picture.zOrder >= 0)
        Writef("\\shpz%d", picture.zOrder);
    WriteShapeProperty("shapeType", 75);
    WriteHyperlinkProperties(hyperlink);
    WriteShapeProperty("fBehindDocument", picture.aboveText ? 0 : 1);
    if (picture.flipHorizontal)
        WriteShapeProperty("fFlipH", 1);
    if (picture.flipVertical)
        WriteShapeProperty("fFlipV", 1);
    // The picture's angle is negated here, while AddRotatedText writes its rotation with the sign
    // it has.
    if (picture.rotation != 0)
        WriteShapeProperty("rotation", -static_cast<long>(picture.rotation));
    if (picture.transparentColor != -1)
        WriteShapeProperty("pictureTransparent", picture.transparentColor);
    WriteLineProperties();
    Writef("{\\sp{\\sn pib}{\\sv{\\pict\\picw%d\\pich%d", picture.pixelWidth, picture.pixelHeight);
    WritePictureData(picture.encoding, std::span(picture.data, static_cast<std::size_t>(picture.dataSize)));
    Write("}}}}}\n");
}

void RTFWriter::AddRotatedText(int left, int top, int right, int bottom, const MSWordCharFormat& format,
                               int rotation, int zOrder, std::u16string_view text, const char* hyperlink)
{
    CloseLinkField();
    if (text.empty())
        return;
    // The rotation is in 16.16 degrees, so 90 is 5898240. An angle other than these three becomes
    // -1, which PageTest lets through untested.
    const int angle = rotation == 0 ? 0 : rotation == 90 * kDegree ? 90 : rotation == 270 * kDegree ? 270 : -1;
    if (!PageTest(left, top, right, bottom, angle))
        return;
    Writef("{\\shp{\\*\\shpinst\\shpleft%d\\shptop%d\\shpright%d\\shpbottom%d\\shpbxpage\\shpbypage\\shpwr3"
           "\\shpfblwtxt1",
           left, top, right, bottom);
    if (zOrder >= 0)
        Writef("\\shpz%d", zOrder);
    if (IsTurnedTextBox(rotation, format, true)) {
        // A quarter-turned line runs up or down its upright box by its text flow (read from
        // RTF, LibreOffice shows no text in a box turned a quarter turn); a half-turned one
        // turns the box.
        WriteShapeProperty("shapeType", 202);
        if (const int flow = TurnedTextFlow(rotation); flow != 0)
            WriteShapeProperty("txflTextFlow", flow);
        else
            WriteShapeProperty("rotation", rotation);
        for (const char* inset : {"dxTextLeft", "dyTextTop", "dxTextRight", "dyTextBottom"})
            WriteShapeProperty(inset, 0);
        WriteShapeProperty("WrapText", 2);  // one line, whatever the reader's letter widths
        WriteShapeProperty("fFilled", 0);
        WriteShapeProperty("fLine", 0);
        WriteHyperlinkProperties(hyperlink);
        Write("{\\shptxt \\pard\\plain\\ql ");
        // The box's format is its own: the text around it keeps its link and pending box.
        const auto pendingBox = m_pendingBox;
        const auto link = m_link;
        ResetCharState(false);
        MSWordCharFormat plain = format;
        plain.hyperlink = nullptr;  // the shape carries the link
        SetCharFormat(plain);
        // Written past WriteText, so the current stroke and fill cannot hide the text and no link
        // field opens inside the shape.
        WriteUnicode(text, false);
        Write("\\par}}}");
        // The group's end undoes the formatting set inside it, and this brings the text that
        // follows and m_state to the same plain start.
        ResetCharState(true);
        m_pendingBox = pendingBox;
        m_link = link;
        return;
    }
    WriteShapeProperty("shapeType", 136);
    WriteShapeProperty("fGtext", 1);
    // Sizes are in half-points and the property is points in 16.16, hence half of 65536 per unit:
    // size 24 gives 786432, which is 12.0.
    WriteShapeProperty("gtextSize", format.size == MSWordCharFormat::kSizeNotSet ? 0L : format.size * 32768L);
    const std::pair<const char*, bool> switches[] = {{"gtextFBold", format.bold},
                                                     {"gtextFItalic", format.italic},
                                                     {"gtextFUnderline", format.underline != 0},
                                                     {"gtextFStrikethrough", format.strike},
                                                     {"gtextSmallcaps", format.smallCaps}};
    for (const auto& [name, on] : switches) {
        if (on)
            WriteShapeProperty(name, 1);
    }
    if (format.shadow) {
        WriteShapeProperty("gtextFShadow", 1);
        WriteShapeProperty("fShadow", 1);
        if (format.shadowColor != 0x808080)
            WriteShapeProperty("shadowColor", format.shadowColor);
        if (format.shadowOffsetX != 0)
            WriteShapeProperty("shadowOffsetX", format.shadowOffsetX);
        if (format.shadowOffsetY != 0)
            WriteShapeProperty("shadowOffsetY", format.shadowOffsetY);
    }
    if (rotation != 0)
        WriteShapeProperty("rotation", rotation);
    WriteFillProperties();
    WriteLineProperties();
    WriteHyperlinkProperties(hyperlink);
    WriteShapeStringProperty("gtextFont", format.FaceName());
    Write("{\\sp{\\sn gtextUNICODE}{\\sv ");
    WriteUnicode(text, true);
    Write("}}}}");
}
