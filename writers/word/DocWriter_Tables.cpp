// Tables: cell and row marks whose paragraph properties carry the table definition.

#include "writers/word/DocWriter.h"

#include "writers/officeart/Saturate.h"
#include "writers/word/WordColors.h"

#include <algorithm>
#include <optional>

namespace {

constexpr char16_t kCellMark = 7;
constexpr std::size_t kSidesInBrcOrder[4] = {MSWordTableCell::kTop, MSWordTableCell::kLeft, MSWordTableCell::kBottom,
                                             MSWordTableCell::kRight};
// One shading sprm holds at most 22 cells (its count is one byte); further cells go to
// the second and third shading sprms, as Word writes them.
constexpr std::size_t kShadingCellsPerSprm = 22;
constexpr std::uint16_t kShadingSprms[3] = {0xD612, 0xD616, 0xD60C};
constexpr std::size_t kMaxCells = 63;  // Word's limit per row
constexpr std::uint32_t kNoColorRef = 0xFF000000;

// TDefTable: cell edges, then per cell its width flags, width and four borders.
ByteBuffer TableDefinition(const std::vector<MSWordTableCell>& cells)
{
    ByteBuffer rest;
    AppendU8(rest, static_cast<std::uint8_t>(cells.size()));
    AppendU16(rest, static_cast<std::uint16_t>(cells.front().left));
    for (const auto& c : cells)
        AppendU16(rest, static_cast<std::uint16_t>(c.right));
    std::int32_t previousRight = cells.front().left;
    for (const auto& c : cells) {
        std::uint16_t flags = 0x0600;  // width in twips
        if (c.rowSpan > 1)
            flags |= 0x0060;  // first cell of a vertical merge
        else if (c.mergedContinuation)
            flags |= 0x0020;
        AppendU16(rest, flags);
        AppendU16(rest, static_cast<std::uint16_t>(Saturate(std::int64_t{c.right} - previousRight)));
        previousRight = c.right;
        for (std::size_t side : kSidesInBrcOrder) {
            if (!c.hasBorder[side]) {
                AppendU32(rest, 0);
                continue;
            }
            AppendU8(rest, static_cast<std::uint8_t>(std::clamp<std::int64_t>(2LL * c.borderWidth[side] / 5, 0, 255)));
            AppendU8(rest, 1);  // single line
            AppendU8(rest, static_cast<std::uint8_t>(GetWordColorIndex(c.borderColor[side])));
            AppendU8(rest, 0);
        }
    }
    ByteBuffer operand;
    AppendU16(operand, static_cast<std::uint16_t>(rest.size() + 1));
    AppendBytes(operand, rest);
    return operand;
}

// Per-cell colours of one border side, or none when every cell has that border in an
// exact Word colour (the borders' colour indexes already say it all).
std::optional<ByteBuffer> BorderColors(const std::vector<MSWordTableCell>& cells, std::size_t side)
{
    const bool allExact = std::all_of(cells.begin(), cells.end(), [side](const MSWordTableCell& c) {
        bool exact = false;
        return c.hasBorder[side] && GetWordColorIndex(c.borderColor[side], &exact) > 0 && exact;
    });
    if (allExact)
        return std::nullopt;
    ByteBuffer operand;
    AppendU8(operand, static_cast<std::uint8_t>(4 * cells.size()));
    for (const auto& c : cells)
        AppendU32(operand, c.hasBorder[side] && c.borderColor[side] != -1 ? static_cast<std::uint32_t>(c.borderColor[side])
                                                                           : kNoColorRef);
    return operand;
}

}  // namespace

void DocWriter::BeginTable(int x, int y)
{
    m_tableX = x;
    m_tableY = y;
    m_inTable = true;
    m_inRow = m_inCell = false;
    m_rowCount = 0;
    m_cells.clear();
}

void DocWriter::EndTable()
{
    m_inTable = false;
    m_cells.clear();
}

void DocWriter::BeginRow()
{
    m_inRow = true;
    m_cells.clear();
}

void DocWriter::BeginCell()
{
    // A row holds at most kMaxCells cells: the cells past them go on in a row of their own
    // rather than into a definition that no longer matches the cell marks.
    if (m_inRow && m_cells.size() >= kMaxCells)
        WriteRowMark(0);
    m_inCell = true;
}

void DocWriter::EndCell(const MSWordTableCell& cell)
{
    m_inCell = false;
    m_cells.push_back(cell);
    EndHyperlink();
    DocWriterText& story = Current();
    const std::int32_t start = story.Count();
    (void)story.AppendText(std::u16string_view(&kCellMark, 1), false);
    DocWriterText::Paragraph& pending = story.Pending();
    if (!pending.inTable) {
        pending.sprms.Add(0x2416, 1);
        pending.inTable = true;
    }
    pending.sprms.Add(0x6649, 1);
    story.FinishParagraph();
    if (m_formatSet)
        AddParagraphMarkRun(start);
    else
        AddFixedSizeRun(start, true);
    if (m_inTextBox)
        m_textBoxWritten = true;
}

void DocWriter::EndRow(int height, bool /*lastRow*/) { WriteRowMark(height); }

void DocWriter::WriteRowMark(int height)
{
    EndHyperlink();
    DocWriterText& story = Current();
    const std::int32_t start = story.Count();
    (void)story.AppendText(std::u16string_view(&kCellMark, 1), false);
    DocWriterText::Paragraph& pending = story.Pending();
    SprmList& s = pending.sprms;
    if (!m_cells.empty()) {
        if (!pending.inTable) {
            s.Add(0x2416, 1);
            pending.inTable = true;
        }
        if (!pending.tableRow) {
            s.Add(0x2417, 1);
            pending.tableRow = true;
        }
        s.Add(0x6649, 1);
        s.AddBytes(0xD608, TableDefinition(m_cells));
        s.Add(0x9407, static_cast<std::uint32_t>(-std::int64_t{height}));  // exact row height
        s.Add(0x360D, 0x90);                                 // positioned relative to the page
        s.Add(0x940E, static_cast<std::uint32_t>(m_tableX));
        s.Add(0x940F, static_cast<std::uint32_t>(m_tableY));
        const bool shaded = std::any_of(m_cells.begin(), m_cells.end(), [](const auto& c) { return c.shading != -1; });
        if (shaded) {
            ByteBuffer shd80;
            AppendU8(shd80, static_cast<std::uint8_t>(2 * m_cells.size()));
            for (const auto& c : m_cells)
                AppendU16(shd80, c.shading == -1 ? 0 : static_cast<std::uint16_t>(GetWordColorIndex(c.shading) * 32));
            s.AddBytes(0xD609, shd80);
            for (std::size_t first = 0, part = 0; first < m_cells.size(); first += kShadingCellsPerSprm, ++part) {
                const std::size_t count = std::min(kShadingCellsPerSprm, m_cells.size() - first);
                ByteBuffer shd;
                AppendU8(shd, static_cast<std::uint8_t>(10 * count));
                for (std::size_t i = first; i < first + count; ++i) {
                    AppendU32(shd, kNoColorRef);
                    const std::int32_t back = m_cells[i].shading;
                    AppendU32(shd, back == -1 ? kNoColorRef : static_cast<std::uint32_t>(back));
                    AppendU16(shd, 0);
                }
                s.AddBytes(kShadingSprms[part], shd);
            }
        }
        s.Add(0xF614, 1);  // preferred width: automatic
        static constexpr std::pair<std::uint16_t, std::size_t> kBorderColorSprms[] = {
            {0xD61A, MSWordTableCell::kTop}, {0xD61B, MSWordTableCell::kLeft},
            {0xD61C, MSWordTableCell::kBottom}, {0xD61D, MSWordTableCell::kRight}};
        for (const auto& [sprm, side] : kBorderColorSprms)
            if (auto colors = BorderColors(m_cells, side))
                s.AddBytes(sprm, *colors);
        const std::uint8_t widthIndent[] = {0x03, 0x03, 0x00};
        s.AddBytes(0xF661, widthIndent);
    }
    story.FinishParagraph();
    AddFixedSizeRun(start, true);
    ++m_rowCount;
    m_cells.clear();
    if (m_inTextBox)
        m_textBoxWritten = true;
}
