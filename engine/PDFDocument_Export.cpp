#include "engine/PDFDocument.h"

#include <algorithm>

bool PDFDocument::IsExportAvailable(DocumentKind)
{
    // FIXME: true for each kind once its writer is part of the document.
    return false;
}

bool PDFDocument::ExportRtf(const std::u16string&, std::span<const PageRange>)
{
    documentKind = kDocumentRtf;
    return false;
}

bool PDFDocument::ExportDoc(const std::u16string&, std::span<const PageRange>)
{
    documentKind = kDocumentDoc;
    return false;
}

bool PDFDocument::ExportExcel(const std::u16string&, std::span<const PageRange>)
{
    documentKind = kDocumentExcel;
    return false;
}

bool PDFDocument::ExportEpub(const std::u16string&, std::span<const PageRange>)
{
    documentKind = kDocumentEpub;
    return false;
}

bool PDFDocument::ExportMobi(const std::u16string&, std::span<const PageRange>)
{
    documentKind = kDocumentMobi;
    return false;
}

std::vector<int> PDFDocument::GetSelectedPages(std::span<const PageRange> ranges) const
{
    std::vector<int> pages;
    if (m_pageCount <= 0)
        return pages;
    std::vector<bool> selected(static_cast<size_t>(m_pageCount), false);
    for (const PageRange& range : ranges) {
        int first = std::max(range.first, 1);
        int last = range.second == 0 ? m_pageCount : std::min(range.second, m_pageCount);
        for (int page = first; page <= last; ++page)
            selected[static_cast<size_t>(page - 1)] = true;
    }
    for (int index = 0; index < m_pageCount; ++index)
        if (selected[static_cast<size_t>(index)])
            pages.push_back(index);
    return pages;
}
