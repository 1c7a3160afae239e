// The plain-text export: the page pipeline's lines, in reading order, as UTF-16.

#include "engine/PDFDocument.h"

#include "foundation/Log.h"
#include "foundation/TextConversions.h"
#include "layout/domains/PDFObjectDomain.h"
#include "layout/tables/PDFTable.h"
#include "pdfmodel/objects/PDFTextRun.h"

#include <filesystem>
#include <memory>
#include <string>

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
            // A line of any length goes out whole, in one write.
            std::u16string line;
            for (const PDFTextRun* run = static_cast<const PDFTextRun*>(object); run != nullptr;
                 run = run->NextRun())
                line += run->text;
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
