// The plain-text export: the page pipeline's lines, in reading order, as UTF-16.

#include "engine/PDFDocument.h"
#include "engine/ReadingOrder.h"

#include "foundation/Log.h"
#include "foundation/TextConversions.h"
#include "layout/domains/PDFObjectDomain.h"
#include "layout/tables/PDFTable.h"
#include "pdfmodel/objects/PDFTextRun.h"
#include "pdfmodel/objects/QuadGeometry.h"
#include "writers/MSWordRecords.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr char16_t kPageSeparator = u'\f';

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// UTF-16 little-endian whatever the machine's byte order.
bool WriteUtf16(std::FILE* file, std::u16string_view text)
{
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

// Where a printed line holds pieces that stand apart, as the cells of a table row, a
// line number in the margin or a label and its value: the gap between two runs' ink is a
// column gap when it is wider than kColumnGapEms of the larger size and than
// kColumnGapSpaces spaces (a typewriter face's double space after a full stop is not
// one), and, on a line with other word gaps, more than kColumnGapToWordGap times the
// narrowest of them: a justified line in a narrow column spreads every word gap alike. A gap
// wider than kWideColumnGapEms parts the line even where every gap is that wide, as
// between the evenly spaced columns of a table.
constexpr double kColumnGapEms = 1.2;
constexpr double kColumnGapSpaces = 2.5;
constexpr double kColumnGapToWordGap = 2.0;
constexpr double kWideColumnGapEms = 3.0;
// Gaps narrower than this share of the size are kerning inside a word, not word gaps.
constexpr double kWordGapEms = 0.15;

// A run that shows something: not empty, and not only white space (mapped or not).
bool HasInk(const PDFTextRun& run)
{
    return !run.text.empty() && !run.IsBlank(true);
}

// The horizontal gap between the ink of two runs, in twips (negative when they overlap).
std::int32_t InkGap(const PDFTextRun& before, const PDFTextRun& after)
{
    return GetQuadRect(after.quad).left - GetQuadRect(before.quad).right;
}

// The runs of a line chain after which the text line is cut at a column gap.
std::vector<const PDFTextRun*> FindColumnGaps(const PDFTextRun& head)
{
    struct Gap {
        const PDFTextRun* before;
        const PDFTextRun* after;
        std::int32_t width;
    };
    std::vector<Gap> gaps;
    const PDFTextRun* lastInk = nullptr;
    for (const PDFTextRun* run = &head; run != nullptr; run = run->NextRun()) {
        if (!HasInk(*run))
            continue;
        if (lastInk != nullptr && lastInk->direction == kTextHorizontal && run->direction == kTextHorizontal)
            gaps.push_back({lastInk, run, InkGap(*lastInk, *run)});
        lastInk = run;
    }
    std::vector<std::int32_t> wordGaps;
    for (const Gap& gap : gaps) {
        if (gap.width > kWordGapEms * std::max(gap.before->size, gap.after->size))
            wordGaps.push_back(gap.width);
    }
    // The narrowest word gap stands for the line's spacing; a line with one word gap has
    // nothing to compare it with.
    double wordGap = 0;
    if (wordGaps.size() >= 2)
        wordGap = *std::min_element(wordGaps.begin(), wordGaps.end());
    std::vector<const PDFTextRun*> cuts;
    for (const Gap& gap : gaps) {
        const double em = std::max(gap.before->size, gap.after->size);
        const double space = std::max(gap.before->spaceWidth, gap.after->spaceWidth);
        if (gap.width > kColumnGapEms * em && gap.width > kColumnGapSpaces * space
            && (gap.width > kColumnGapToWordGap * wordGap || gap.width > kWideColumnGapEms * em))
            cuts.push_back(gap.before);
    }
    return cuts;
}

} // namespace

void RemoveExportFile(const std::u16string& path)
{
    std::error_code error;
    std::filesystem::remove(std::filesystem::path(Utf16ToUtf8(path)), error);
}

bool PDFDocument::WriteDomainText(const PDFObjectDomain& domain, std::FILE* file)
{
    for (int i = 0; i < domain.GetCount(); ++i) {
        const PDFObject* object = domain.GetObject(i);
        if (!IsLive(object) || object->prev != nullptr)
            continue;
        if (object->GetType() == kPDFObjectDomain) {
            if (!WriteDomainText(*static_cast<const PDFObjectDomain*>(object), file))
                return false;
        } else if (object->GetType() == kPDFTable) {
            // A table's text is the text of its cells, row by row, each cell's lines in
            // the cell's order.
            const auto& table = static_cast<const PDFTable&>(*object);
            for (std::int32_t row = 0; row < table.GetRowCount(); ++row) {
                for (std::int32_t column = 0; column < table.GetCellCount(row); ++column) {
                    const CTableCell* cell = table.CellAt(table.FindCell(row, column));
                    if (cell != nullptr && cell->GetDomain() != nullptr && !WriteDomainText(*cell->GetDomain(), file))
                        return false;
                }
            }
        } else if (object->GetType() == kPDFTextRun) {
            // A line goes out in one write, whatever its length; a column gap parts it
            // into lines of their own, as a reader of the page sees the pieces.
            const auto& head = static_cast<const PDFTextRun&>(*object);
            const std::vector<const PDFTextRun*> cuts = FindColumnGaps(head);
            auto nextCut = cuts.begin();
            std::u16string line;
            std::vector<const PDFTextRun*> piece;
            for (const PDFTextRun* run = &head; run != nullptr; run = run->NextRun()) {
                piece.push_back(run);
                if (nextCut != cuts.end() && *nextCut == run) {
                    ++nextCut;
                    // The blanks up to the next piece belong to neither line.
                    while (run->NextRun() != nullptr && !HasInk(*run->NextRun()))
                        run = run->NextRun();
                    std::u16string text = ReadingOrderText(piece);
                    while (!text.empty() && IsWhiteSpaceChar(text.back()))
                        text.pop_back();
                    line += text;
                    line += u"\r\n";
                    piece.clear();
                }
            }
            line += ReadingOrderText(piece);
            line += u"\r\n";
            if (!WriteUtf16(file, line))
                return false;
        }
    }
    return true;
}

std::vector<int> PDFDocument::BeginExportWithoutWriter(DocumentKind kind, std::span<const PageRange> ranges)
{
    documentKind = kind;
    m_writtenPages.clear();
    if (!m_doc || m_pageCount <= 0)
        return {};
    std::vector<int> pages = GetSelectedPages(ranges);
    if (pages.empty() || !ReportProgress(0, static_cast<int>(pages.size()), false))
        return {};
    m_writtenPages = pages;
    return pages;
}

bool PDFDocument::ExportText(const std::u16string& target, std::span<const PageRange> ranges)
{
    const std::vector<int> pages = BeginExportWithoutWriter(kDocumentText, ranges);
    const int count = static_cast<int>(pages.size());
    if (count == 0)
        return false;

    FileHandle file(std::fopen(Utf16ToUtf8(target).c_str(), "wb"));
    if (!file) {
        Log("[convert] cannot create %s", Utf16ToUtf8(target).c_str());
        return false;
    }
    // A stop or a failed write leaves no partial text under the target name.
    auto fail = [&]() {
        file.reset();
        RemoveExportFile(target);
        return false;
    };
    if (!WriteUtf16(file.get(), u"\uFEFF"))
        return fail();
    ResetPage();
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !WriteUtf16(file.get(), std::u16string_view(&kPageSeparator, 1)))
            return fail();
        int width = 0;
        int height = 0;
        // Without margins: each line chain of the page is one line of the text.
        if (AnalyzePage(pages[static_cast<std::size_t>(i)], width, height)
            && !WriteDomainText(*m_pageDomain, file.get()))
            return fail();
        if (!ReportProgress(i + 1, count, false))
            return fail();
    }
    if (std::fclose(file.release()) != 0) {
        RemoveExportFile(target);
        return false;
    }
    return true;
}
