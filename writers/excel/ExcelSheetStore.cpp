/*
 * Appends each sheet's bytes back to back in one log, with just the start offsets held in memory,
 * and rebuilds a sheet from its slice of the log on request.
 */
#include "writers/excel/ExcelSheetStore.h"

#include <stdexcept>

void ExcelSheetStore::Put(const ExcelWorksheet& sheet)
{
    std::vector<std::uint8_t> bytes;
    sheet.Save(bytes);
    m_starts.push_back(m_log.Size());
    m_log.Append(bytes);
}

ExcelWorksheet ExcelSheetStore::Get(std::size_t index) const
{
    if (index >= m_starts.size())
        throw std::out_of_range("no such sheet in the store");
    // No lengths are kept: a sheet ends where the next one begins, the last at the log's end.
    const std::uint64_t end = index + 1 < m_starts.size() ? m_starts[index + 1] : m_log.Size();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(end - m_starts[index]));
    m_log.ReadAt(m_starts[index], bytes);
    std::span<const std::uint8_t> rest(bytes);
    return ExcelWorksheet::Load(rest);
}

void ExcelSheetStore::Clear() noexcept
{
    m_log.Clear();
    std::vector<std::uint64_t>().swap(m_starts);
}
