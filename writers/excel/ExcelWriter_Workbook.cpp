// The BIFF8 record writer, the workbook-wide tables (fonts, number formats, XF
// records, shared strings, palette) and the workbook globals with the summary
// information.

#include "writers/excel/ExcelWriter.h"

#include "foundation/TextConversions.h"
#include "platform/olestorage/CompoundFile.h"
#include "platform/olestorage/OleStream.h"
#include "platform/os/Locale.h"
#include "writers/officeart/OfficeDrawingMemFile.h"

#include <algorithm>
#include <charconv>

namespace {

// The largest data part of a BIFF8 record; WriteRecord and WriteSharedStrings both split by it.
constexpr std::size_t kMaxRecordData = 8224;
constexpr std::uint16_t kContinue = 0x003C;
// Formats kept in m_formats are numbered from here by position, in GetFormatIndex and again in
// WriteGlobals, so the two must agree.
constexpr std::uint16_t kFirstAddedFormat = 164;
constexpr std::size_t kMaxSummaryText = 1023;

// Summary-information property ids.
constexpr std::uint32_t kPidTitle = 2, kPidSubject = 3, kPidAuthor = 4, kPidKeywords = 5, kPidLastAuthor = 8,
                        kPidCreated = 12, kPidSaved = 13, kPidApplication = 18, kPidSecurity = 19;

struct BuiltInFormat {
    std::uint16_t index;
    const char16_t* code;
};
constexpr BuiltInFormat kBuiltInFormats[] = {
    {0, u"General"}, {1, u"0"}, {2, u"0.00"}, {3, u"#,##0"}, {4, u"#,##0.00"}, {9, u"0%"}, {10, u"0.00%"},
    {11, u"0.00E+00"}, {12, u"# ?/?"}, {13, u"# ??"}, {14, u"mm-dd-yy"}, {15, u"d-mmm-yy"}, {16, u"d-mmm"},
    {17, u"mmm-yy"}, {18, u"h:mm AM/PM"}, {19, u"h:mm:ss AM/PM"}, {20, u"h:mm"}, {21, u"h:mm:ss"},
    {22, u"m/d/yy h:mm"}, {37, u"#,##0 ;(#,##0)"}, {38, u"#,##0 ;[Red](#,##0)"}, {39, u"#,##0.00;(#,##0.00)"},
    {40, u"#,##0.00;[Red](#,##0.00)"}, {45, u"mm:ss"}, {46, u"[h]:mm:ss"}, {47, u"mm:ss.0"}, {48, u"##0.0E+0"},
    {49, u"@"}};

// The BIFF8 default palette, indices 8 to 63, as 0xRRGGBB.
constexpr std::uint32_t kDefaultPalette[56] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000,
    0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF,
    0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000,
    0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696, 0x003366, 0x339966,
    0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};

bool FitsOneByte(std::u16string_view text)
{
    // Characters up to 0xFF can be stored as their low byte alone, since BIFF8 readers supply a
    // zero high byte. Empty text counts as fitting.
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c <= 0xFF; });
}

// A BIFF8 unicode string: count (one or two bytes), option byte, characters.
void AppendXLString(ByteBuffer& out, std::u16string_view text, bool twoByteCount)
{
    // Cutting comes first so that the count fits its field, and so that a wide character beyond
    // the cut does not force two bytes on the rest.
    text = text.substr(0, twoByteCount ? 65535 : 255);
    if (twoByteCount)
        AppendU16(out, static_cast<std::uint16_t>(text.size()));
    else
        AppendU8(out, static_cast<std::uint8_t>(text.size()));
    const bool oneByte = FitsOneByte(text);
    AppendU8(out, oneByte ? 0 : 1);
    for (char16_t c : text) {
        if (oneByte)
            AppendU8(out, static_cast<std::uint8_t>(c));
        else
            AppendU16(out, c);
    }
}

// The user's country code (the telephone prefix, as Windows gives it), 1 without one.
std::uint16_t CountryCode()
{
    const std::string code = os::GetLocaleCountryCode();
    unsigned value = 0;
    // Five digits are enough for a 16-bit value. The whole text must be a number: "44" gives 44,
    // while "+44" or "44a" gives 1.
    if (code.empty() || code.size() > 5)
        return 1;
    const auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), value);
    if (error != std::errc{} || end != code.data() + code.size() || value > 65535)
        return 1;
    return static_cast<std::uint16_t>(value);
}

}  // namespace

// Records ------------------------------------------------------------------------------

std::size_t ExcelWriter::GetStreamPosition() const { return m_stream ? m_stream->Length() : 0; }

// Data beyond the limit goes on in Continue records: 10000 bytes become 8224 under the given type
// and 1776 under 0x003C. The split is blind to content, so callers whose continued data needs an
// option byte must cut it themselves.
void ExcelWriter::WriteRecord(std::uint16_t type, std::span<const std::uint8_t> data)
{
    if (!m_stream)
        return;
    // Patching may have left the stream elsewhere, and positions taken from GetStreamPosition
    // assume that records are appended.
    m_stream->SeekToEnd();
    // The loop below would write nothing for empty data, yet records such as the end mark consist
    // of a header only.
    if (data.empty()) {
        m_stream->WriteU16(type);
        m_stream->WriteU16(0);
        return;
    }
    for (std::size_t at = 0; at < data.size(); at += kMaxRecordData) {
        const std::size_t piece = std::min(kMaxRecordData, data.size() - at);
        m_stream->WriteU16(at == 0 ? type : kContinue);
        m_stream->WriteU16(static_cast<std::uint16_t>(piece));
        m_stream->Write(data.subspan(at, piece));
    }
}

void ExcelWriter::WriteRecord2(std::uint16_t type, std::uint16_t value)
{
    ByteBuffer data;
    AppendU16(data, value);
    WriteRecord(type, data);
}

void ExcelWriter::WriteRecord0(std::uint16_t type) { WriteRecord(type, {}); }

// Tables ---------------------------------------------------------------------------------

std::uint16_t ExcelWriter::GetFormatIndex(std::u16string_view code)
{
    // Built-in codes need no record of their own. Other codes are added once and keep their
    // position: the first gets 164, the second 165.
    for (const auto& format : kBuiltInFormats)
        if (code == format.code)
            return format.index;
    const auto it = std::find(m_formats.begin(), m_formats.end(), code);
    if (it != m_formats.end())
        return static_cast<std::uint16_t>(kFirstAddedFormat + (it - m_formats.begin()));
    m_formats.emplace_back(code);
    return static_cast<std::uint16_t>(kFirstAddedFormat + m_formats.size() - 1);
}

std::uint16_t ExcelWriter::GetPaletteIndex(std::int32_t color)
{
    // The colour has red in its low byte, while the palette table has red in its high byte, so the
    // shifts below differ from these.
    const int red = color & 0xFF, green = (color >> 8) & 0xFF, blue = (color >> 16) & 0xFF;
    std::uint16_t best = 8;
    long bestDistance = -1;
    for (std::uint16_t i = 0; i < 56; ++i) {
        const std::uint32_t p = kDefaultPalette[i];
        const long dr = static_cast<long>((p >> 16) & 0xFF) - red;
        const long dg = static_cast<long>((p >> 8) & 0xFF) - green;
        const long db = static_cast<long>(p & 0xFF) - blue;
        const long distance = dr * dr + dg * dg + db * db;
        // The nearest entry by squared distance wins, and on a tie the lower index stays. Pure
        // red, 0x0000FF here, matches entry 2 exactly and returns 10.
        if (bestDistance < 0 || distance < bestDistance) {
            best = static_cast<std::uint16_t>(i + 8);
            bestDistance = distance;
        }
    }
    return best;
}

std::uint16_t ExcelWriter::AddFont(const ByteBuffer& fontData)
{
    // Positions 0 to 3 are the workbook's default fonts; BIFF8 has no font 4, so
    // position p from 4 on is font index p + 1.
    if (m_fonts.size() < 4) {
        m_fonts.push_back(fontData);
        return static_cast<std::uint16_t>(m_fonts.size() - 1);
    }
    for (std::size_t p = 4; p < m_fonts.size(); ++p)
        if (m_fonts[p] == fontData)
            return static_cast<std::uint16_t>(p + 1);
    // A full table falls back to the first default font.
    if (m_fonts.size() >= 0xFFF0)
        return 0;
    m_fonts.push_back(fontData);
    // The size after adding equals the new position plus one: the fifth font, at position 4,
    // returns 5.
    return static_cast<std::uint16_t>(m_fonts.size());
}

// Packs a format into its 20-byte record and returns its index, reusing an equal record if there
// is one. Table cells pass their cell for borders, shading, wrapping and vertical centring; other
// formats pass null.
std::uint16_t ExcelWriter::AddXf(std::uint16_t font, std::uint16_t formatIndex, int alignment, bool isStyle,
                                 const ExcelTableCell* cell)
{
    // A style has 0xFFF as its parent and bit 0x0004 set; a cell format has style XF 0 as its
    // parent. Both are locked.
    std::uint16_t protection = isStyle ? 0xFFF5 : 0x0001;
    // The low three bits are the horizontal alignment and the next field the vertical one, where 2
    // is bottom. Table cells use 1, centre, and add the wrap bit 0x08.
    std::uint8_t align = static_cast<std::uint8_t>((alignment & 7) | (2 << 4));
    std::uint8_t used = isStyle ? (formatIndex != 0 ? 0xF8 : 0xF4) : 0;
    if (m_xfs.empty())
        used = 0;
    std::uint32_t border1 = 0;  // line styles left, right, top, bottom; colours left, right
    std::uint32_t border2 = 0;  // colours top, bottom
    std::uint16_t pattern = 64 | (65 << 7);
    std::uint32_t fill = 0;
    if (cell) {
        align = static_cast<std::uint8_t>((alignment & 7) | 0x08 | (1 << 4));
        // Widths below 30 give a thin line, below 50 a medium one and from 50 a thick one, so 30
        // already gives 2.
        const auto style = [](std::int32_t width) -> std::uint32_t { return width < 30 ? 1 : width < 50 ? 2 : 5; };
        const MSWordTableCell& c = cell->cell;
        bool anyBorder = false;
        if (c.hasBorder[MSWordTableCell::kLeft]) {
            border1 |= style(c.borderWidth[MSWordTableCell::kLeft]);
            // Palette indexes run from 8 to 63 and fit the seven bits each colour has, so the
            // fields at 16 and 23 do not overlap.
            border1 |= std::uint32_t{GetPaletteIndex(c.borderColor[MSWordTableCell::kLeft])} << 16;
            anyBorder = true;
        }
        if (c.hasBorder[MSWordTableCell::kRight]) {
            border1 |= style(c.borderWidth[MSWordTableCell::kRight]) << 4;
            border1 |= std::uint32_t{GetPaletteIndex(c.borderColor[MSWordTableCell::kRight])} << 23;
            anyBorder = true;
        }
        if (c.hasBorder[MSWordTableCell::kTop]) {
            border1 |= style(c.borderWidth[MSWordTableCell::kTop]) << 8;
            border2 |= GetPaletteIndex(c.borderColor[MSWordTableCell::kTop]);
            anyBorder = true;
        }
        if (c.hasBorder[MSWordTableCell::kBottom]) {
            border1 |= style(c.borderWidth[MSWordTableCell::kBottom]) << 12;
            border2 |= std::uint32_t{GetPaletteIndex(c.borderColor[MSWordTableCell::kBottom])} << 7;
            anyBorder = true;
        }
        if (anyBorder)
            used |= 0x20;
        if (c.shading != -1) {
            fill = 1;  // solid
            // A solid fill is painted in the foreground colour, so the shading goes in the low
            // seven bits and the background stays 65.
            pattern = static_cast<std::uint16_t>(GetPaletteIndex(c.shading) | (65 << 7));
            used |= 0x40;
        }
    }
    // The fill pattern sits above the two border colours, in the top six bits.
    border2 |= fill << 26;

    std::array<std::uint8_t, 20> xf{};
    const auto put16 = [&xf](std::size_t at, std::uint16_t v) {
        xf[at] = static_cast<std::uint8_t>(v);
        xf[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    const auto put32 = [&xf](std::size_t at, std::uint32_t v) {
        for (std::size_t i = 0; i < 4; ++i)
            xf[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put16(0, font);
    put16(2, formatIndex);
    put16(4, protection);
    xf[6] = align;
    xf[7] = 0;  // rotation
    xf[8] = 0;  // indentation
    put32(10, border1);
    put32(14, border2);
    put16(18, pattern);

    // The sixteen default formats are stored even when equal, because others refer to them by
    // position. Reuse starts only once they all exist.
    if (m_xfs.size() > 15) {
        const auto& first = m_xfs.front();
        if (xf[0] != first[0] || xf[1] != first[1])
            used |= 0x08;
        if (xf[2] != first[2] || xf[3] != first[3])
            used |= 0x04;
        if (xf[6] != first[6] || xf[7] != first[7] || xf[8] != first[8])
            used |= 0x10;
        if (xf[4] != first[4] || xf[5] != first[5])
            used |= 0x80;
        // Must be set before the search, which compares all 20 bytes including this one.
        xf[9] = used;
        const auto it = std::find(m_xfs.begin(), m_xfs.end(), xf);
        if (it != m_xfs.end())
            return static_cast<std::uint16_t>(it - m_xfs.begin());
    }
    xf[9] = used;
    // Beyond the limit a cell keeps its content but falls back to the default cell format.
    if (m_xfs.size() >= 4000)  // Excel 97 holds about 4000 cell formats
        return 15;
    m_xfs.push_back(xf);
    return static_cast<std::uint16_t>(m_xfs.size() - 1);
}

// Returns the index in the shared table, or -1 for empty text or failed scratch storage.
std::int32_t ExcelWriter::AddSharedString(ExcelWorksheetRichTextString text)
{
    if (text.GetLength() == 0)
        return -1;
    // Counts uses rather than distinct strings; the header of the shared string table needs both
    // numbers.
    ++m_stringReferences;
    // After one failure the storage is not touched again.
    if (m_scratchFailed)
        return -1;
    try {
        return m_strings.Add(text);
    } catch (const std::exception& error) {
        NoteScratchFailure(error);
        return -1;
    }
}

// Cells, columns and later formats rely on the positions made here, so this must run on empty
// tables before anything else is added.
void ExcelWriter::AddDefaultFontsAndXfs()
{
    // Arial 10 pt: regular, bold, italic, bold italic; names as two-byte characters.
    for (const auto& [weight, italic] : {std::pair{400, false}, {700, false}, {400, true}, {700, true}}) {
        ByteBuffer font;
        // Heights are in twentieths of a point, so 200 is 10 pt.
        AppendU16(font, 200);
        AppendU16(font, italic ? 0x02 : 0);
        AppendU16(font, 0x7FFF);
        AppendU16(font, static_cast<std::uint16_t>(weight));
        AppendU16(font, 0);
        AppendU8(font, 0);
        AppendU8(font, 0);  // family
        AppendU8(font, 0);  // character set
        AppendU8(font, 0);
        // The number of characters in the font name; it must change together with the name below.
        AppendU8(font, 5);
        AppendU8(font, 1);
        for (char16_t c : std::u16string_view(u"Arial"))
            AppendU16(font, c);
        m_fonts.push_back(std::move(font));
    }
    m_currentFont = 0;
    // Fifteen style formats take indexes 0 to 14 and the cell format after them index 15, the one
    // WriteSheet and AddXf fall back on.
    for (std::uint16_t font : {0, 1, 1, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
        (void)AddXf(font, 0, 0, true, nullptr);
    (void)AddXf(0, 0, 0, false, nullptr);
}

// The workbook ------------------------------------------------------------------------------

bool ExcelWriter::IsWithinLimits()
{
    // Laying out the sheets is the only way to learn whether content was dropped, so this call
    // does that work and WriteWorkbook finds it done. A storage failure is noted separately and
    // does not by itself make the answer false.
    if (!m_file)
        return true;
    try {
        PrepareSheets();
    } catch (const std::exception& error) {
        NoteScratchFailure(error);
    }
    return !m_droppedContent;
}

void ExcelWriter::PrepareSheets()
{
    if (m_sheetsPrepared)
        return;
    // Set before the work, so a layout that throws halfway is not started again over sheets
    // already stored.
    m_sheetsPrepared = true;
    // The current sheet is filed here only if no other sheet has been filed.
    if (m_sheet && m_sheets.Count() == 0)
        FileSheet();
    m_sheet.reset();
    // Sheets are fetched, laid out and stored one at a time, and the loop stops as soon as scratch
    // storage has failed.
    for (std::size_t i = 0; i < m_sheets.Count() && !m_scratchFailed; ++i) {
        ExcelWorksheet sheet = m_sheets.Get(i);
        LayoutTables(sheet);
        m_droppedContent = m_droppedContent || sheet.DroppedContent();
        m_anyDrawings = m_anyDrawings || !sheet.DrawingObjects().empty();
        m_laidOutSheets.Put(sheet);
    }
    m_sheets.Clear();
}

// The globals come first in the stream but need the sheet count and m_anyDrawings, so layout must
// precede them. They also need each sheet's start, which is not known until the sheets are
// written.
void ExcelWriter::WriteWorkbook()
{
    PrepareSheets();
    WriteGlobals();
    std::vector<std::size_t> bofPositions;
    for (std::size_t i = 0; i < m_laidOutSheets.Count(); ++i) {
        ExcelWorksheet sheet = m_laidOutSheets.Get(i);
        WriteSheet(sheet, i == 0);
        bofPositions.push_back(sheet.bofPosition);
    }
    // Replaces the zeros WriteGlobals left in the sheet entries. Both lists follow the order of
    // m_laidOutSheets, so entry i belongs to sheet i.
    for (std::size_t i = 0; i < bofPositions.size(); ++i) {
        ByteBuffer position;
        AppendU32(position, static_cast<std::uint32_t>(bofPositions[i]));
        m_stream->Seek(m_boundSheetFields[i]);
        m_stream->Write(position);
    }
    m_stream->SeekToEnd();
}

// The tables go out as they stand, so fonts, formats, XF records and strings must all have been
// added by now.
void ExcelWriter::WriteGlobals()
{
    ByteBuffer bof;
    AppendU16(bof, 0x0600);
    AppendU16(bof, 0x0005);
    AppendU16(bof, 3515);
    AppendU16(bof, 1996);
    AppendU32(bof, 0xC9);
    AppendU32(bof, 6);
    WriteRecord(0x0809, bof);
    WriteRecord2(0x00E1, 1200);
    WriteRecord2(0x00C1, 0);
    WriteRecord0(0x00E2);
    ByteBuffer access;
    AppendU16(access, 6);
    AppendU8(access, 0);
    for (char c : std::string_view("Name01"))
        AppendU8(access, static_cast<std::uint8_t>(c));
    // The count, the option byte and the name take 9 bytes; spaces fill the rest of the fixed 112.
    // The count 6 must match the name's length.
    access.resize(112, 0x20);
    WriteRecord(0x005C, access);
    WriteRecord2(0x0042, 1200);
    WriteRecord2(0x0161, 0);
    const std::size_t sheetCount = m_laidOutSheets.Count();
    if (sheetCount > 0) {
        ByteBuffer tabs;
        for (std::size_t i = 0; i < sheetCount; ++i)
            AppendU16(tabs, static_cast<std::uint16_t>(i + 1));
        WriteRecord(0x013D, tabs);
    }
    WriteRecord2(0x009C, 14);
    for (std::uint16_t type : {0x0019, 0x0012, 0x0013, 0x01AF, 0x01BC})
        WriteRecord2(type, 0);
    ByteBuffer window;
    for (std::uint16_t v : {120, 60, 19020, 13170, 0x0038, 0, 0})
        AppendU16(window, v);
    AppendU16(window, static_cast<std::uint16_t>(sheetCount));
    AppendU16(window, 600);
    WriteRecord(0x003D, window);
    WriteRecord2(0x0040, 0);
    WriteRecord2(0x008D, 0);
    WriteRecord2(0x0022, 0);
    WriteRecord2(0x000E, 1);
    WriteRecord2(0x01B7, 0);
    WriteRecord2(0x00DA, 0);
    // Records carry no font or XF number; a reader counts them, so the vector order must not
    // change once indexes have been handed out.
    for (const auto& font : m_fonts)
        WriteRecord(0x0031, font);
    for (std::size_t i = 0; i < m_formats.size(); ++i) {
        ByteBuffer format;
        AppendU16(format, static_cast<std::uint16_t>(kFirstAddedFormat + i));
        AppendXLString(format, m_formats[i], true);
        WriteRecord(0x041E, format);
    }
    for (const auto& xf : m_xfs)
        WriteRecord(0x00E0, xf);
    ByteBuffer style;
    // The high bit marks a built-in style, here the normal one, attached to XF 0.
    AppendU16(style, 0x8000);
    AppendU8(style, 0);
    AppendU8(style, 0xFF);
    WriteRecord(0x0293, style);
    WriteRecord2(0x0160, 1);
    m_boundSheetFields.clear();
    for (std::size_t i = 0; i < sheetCount; ++i) {
        // The position is the first field of the data, 4 bytes past the start of the record about
        // to be written, so this must run before WriteRecord.
        m_boundSheetFields.push_back(GetStreamPosition() + 4);
        ByteBuffer sheet;
        AppendU32(sheet, 0);
        AppendU8(sheet, 0);
        AppendU8(sheet, 0);
        AppendXLString(sheet, Utf8ToUtf16("Sheet" + std::to_string(i + 1)), false);
        WriteRecord(0x0085, sheet);
    }
    ByteBuffer country;
    AppendU16(country, 1);
    AppendU16(country, CountryCode());
    WriteRecord(0x008C, country);
    OfficeDrawingMemFile group;
    if (m_anyDrawings)
        m_drawing.WriteDrawingGroup(group);
    // An empty group writes no record. A large one is continued by WriteRecord.
    if (group.Length() > 0)
        WriteRecord(0x00EB, group.Detach());
    WriteSharedStrings();
    WriteRecord0(0x000A);
}

void ExcelWriter::WriteSharedStrings()
{
    // Each record is written once full, so the strings are read back from their scratch
    // file once and never all held; a string's record position is then known for the
    // EXTSST index, which names every perBucket-th string.
    const std::size_t count = m_strings.Count();
    // Keeps the index to at most 128 entries: 1023 strings in eights make 128, and 1024 strings in
    // nines make 114. At 8 bytes an entry it fits one record.
    const std::size_t perBucket = count < 1024 ? 8 : count / 128 + 1;
    ByteBuffer record;
    bool firstRecord = true;
    AppendU32(record, m_stringReferences);
    AppendU32(record, static_cast<std::uint32_t>(count));
    const auto next = [&] {
        // The buffer is kept within the limit, so WriteRecord does not split it and each break
        // falls where the code below chooses.
        WriteRecord(firstRecord ? 0x00FC : kContinue, record);
        firstRecord = false;
        record.clear();
    };
    const auto room = [&record] { return kMaxRecordData - record.size(); };
    ByteBuffer index;
    AppendU16(index, static_cast<std::uint16_t>(perBucket));
    std::size_t number = 0;
    m_strings.ForEach([&](const ExcelWorksheetRichTextString& string) {
        const bool wide = string.NeedsTwoBytes();
        const std::size_t unit = wide ? 2 : 1;
        const auto runs = string.FontRuns();
        // The header is never split; a string starts where at least one character fits.
        if (room() < 5 + unit)
            next();
        // Comes after the possible flush above, since the offset must refer to the record that
        // will hold the string. The first string has offset 12: two 4-byte counts and the 4-byte
        // header.
        if (number++ % perBucket == 0) {
            // The record being filled is written next, at the stream's end.
            const std::size_t offset = record.size() + 4;  // from the record's start, header included
            AppendU32(index, static_cast<std::uint32_t>(GetStreamPosition() + offset));
            AppendU16(index, static_cast<std::uint16_t>(offset));
            AppendU16(index, 0);
        }
        AppendU16(record, static_cast<std::uint16_t>(string.GetLength()));
        // Bit 0x08 announces the run count that follows, and it is set even when there are no
        // runs, so the header has one size.
        AppendU8(record, static_cast<std::uint8_t>((wide ? 0x01 : 0) | 0x08));
        AppendU16(record, static_cast<std::uint16_t>(runs.size()));
        const std::u16string& text = string.Text();
        std::size_t at = 0;
        while (at < text.size()) {
            // A character is not split: two-byte text with 5 bytes free places two characters,
            // leaves one byte unused and goes on in a new record.
            std::size_t fit = room() / unit;
            if (fit == 0) {
                next();
                // Text that goes on in a Continue record must begin with the option byte again,
                // because a reader expects the character width there.
                AppendU8(record, wide ? 1 : 0);
                fit = room() / unit;
            }
            const std::size_t n = std::min(fit, text.size() - at);
            for (std::size_t i = 0; i < n; ++i) {
                if (wide)
                    AppendU16(record, text[at + i]);
                else
                    AppendU8(record, static_cast<std::uint8_t>(text[at + i]));
            }
            at += n;
        }
        for (const auto& [position, font] : runs) {
            // A run stays whole. Unlike text, runs that go on in a new record have no option byte
            // before them.
            if (room() < 4)
                next();
            AppendU16(record, position);
            AppendU16(record, font);
        }
    });
    // The buffer always holds something here: without strings it still has the two counts, and
    // each earlier flush was followed by more data.
    next();
    WriteRecord(0x00FF, index);
}

void ExcelWriter::WriteSummary()
{
    auto& summary =
        m_file->CreatePropertySet(olestorage::kSummaryInformationStream, olestorage::kFmtidSummaryInformation);
    const auto set = [&summary](std::uint32_t id, const std::optional<std::u16string>& text) {
        // Absent texts leave their property out. The limit applies after conversion to a one-byte
        // code page, so the cut cannot split a character.
        if (text)
            summary.SetString(id, Utf16ToCp1252(*text).substr(0, kMaxSummaryText));
    };
    set(kPidTitle, m_title);
    set(kPidSubject, m_subject);
    set(kPidAuthor, m_author);
    set(kPidKeywords, m_keywords);
    set(kPidLastAuthor, m_author);
    set(kPidApplication, m_application);
    summary.SetFileTime(kPidCreated, {m_created});
    // The saved time repeats the creation time, as the last author repeats the author.
    summary.SetFileTime(kPidSaved, {m_created});
    summary.SetInt(kPidSecurity, 0);
}
