#pragma once

// The workbook's shared strings, each once, in the order they were first added. The
// strings are kept on a nameless scratch file (SpillLog): they are the document's whole
// text. Only a hash of each stays in memory, in an open-addressing table of string
// numbers (a dozen bytes a string); a string whose hash is known is read back and
// compared. A scratch file that cannot be written or read back throws
// OleStorageError. Used by one thread.

#include "platform/olestorage/SpillLog.h"
#include "writers/excel/ExcelWorksheetRichTextString.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class ExcelStringTable {
public:
    // The index of the string equal to text (same characters and fonts), added first
    // when there is none.
    std::int32_t Add(const ExcelWorksheetRichTextString& text);
    [[nodiscard]] std::size_t Count() const noexcept { return m_starts.size(); }
    // Hands the strings to visit in index order.
    void ForEach(const std::function<void(const ExcelWorksheetRichTextString&)>& visit) const;
    void Clear() noexcept;

private:
    void Read(std::size_t index, std::vector<std::uint8_t>& bytes) const;
    // Places the string number in the first free slot from its hash on.
    void Place(std::int32_t index);

    olestorage::SpillLog m_log;
    std::vector<std::uint64_t> m_starts;  // where each string's bytes begin
    std::vector<std::uint32_t> m_hashes;  // of each string's bytes
    std::vector<std::int32_t> m_slots;    // string numbers, -1 free; a power of two long
};
