#pragma once

// The Palm database that holds a Mobipocket book: type "BOOK", creator "MOBI"; record 0
// with the PalmDOC header, the MOBI header, an EXTH block and the book's full name;
// then the PalmDOC-compressed text records, the image records, FLIS, FCIS and the end
// record. All numbers are big-endian.

#include "platform/olestorage/SpillLog.h"
#include "writers/OutputFile.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mobifile {

// EXTH record types the writer fills.
inline constexpr std::uint32_t kExthAuthor = 100;
inline constexpr std::uint32_t kExthGenerator = 101;
inline constexpr std::uint32_t kExthSubject = 105;

// Bytes of record 0 after the EXTH block: the full name and its padding.
inline constexpr std::size_t kFullNameArea = 2048;
// Longest title whose full name area (zero byte, title, two zeros, padding) fits it.
inline constexpr std::size_t kMaxTitleLength = 2040;

struct ExthRecord {
    std::uint32_t type = 0;
    std::string data;
};

// EXTH records in the order they were first set; setting a type again replaces its data.
void SetExthRecord(std::vector<ExthRecord>& records, std::uint32_t type, std::string data);

// Everything the file holds, prepared by the writer.
struct BookContents {
    std::string databaseName;  // up to 31 bytes are kept
    std::uint32_t time = 0;    // creation and modification, seconds since 1970
    std::uint32_t uniqueId = 0;
    std::string_view title;    // escaped 7-bit text; cut to kMaxTitleLength
    std::span<const ExthRecord> exth;
    // The compressed text records as they go into the file, each followed by its
    // trailing-entry byte, and the compressed length of each.
    const olestorage::SpillLog* textRecords = nullptr;
    std::span<const std::uint32_t> textRecordLengths;
    std::uint32_t textLength = 0;  // of the whole uncompressed book text
    // The image files one after another, in record order, and the length of each.
    const olestorage::SpillLog* images = nullptr;
    std::span<const std::uint32_t> imageLengths;
};

// Writes the whole database into out (errors are kept by out for its Commit). Throws
// OleStorageError when the records cannot be read back from their scratch files.
void WriteBook(OutputFile& out, const BookContents& book);

// The database's name: the file name without folder and extension, in code page 1252,
// at most 31 bytes.
[[nodiscard]] std::string DatabaseName(std::u16string_view path);

}  // namespace mobifile
