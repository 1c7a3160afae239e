#pragma once

// Worksheets kept on a nameless scratch file (SpillLog) until the workbook is written:
// a long document has a sheet per page, and holding every page's rows, tables and text
// to the close would make the memory grow with the page count. Sheets go in whole and
// come back one at a time, as they went in. A scratch file that cannot be written or
// read back throws OleStorageError. Used by one thread.

#include "platform/olestorage/SpillLog.h"
#include "writers/excel/ExcelWorksheet.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class ExcelSheetStore {
public:
    void Put(const ExcelWorksheet& sheet);
    [[nodiscard]] std::size_t Count() const noexcept { return m_starts.size(); }
    // The sheet put in at index.
    [[nodiscard]] ExcelWorksheet Get(std::size_t index) const;
    // Empties the store and gives back its memory and scratch file.
    void Clear() noexcept;

private:
    olestorage::SpillLog m_log;
    std::vector<std::uint64_t> m_starts;  // where each sheet's bytes begin
};
