#pragma once
// Record-type numbers of the EMF spool file and of the enhanced metafiles inside it, with
// the names the helper's log gives them.

#include <cstdint>
#include <string_view>

namespace helper {

// Spool-file data records.
constexpr uint32_t EMRI_DEVMODE = 3;
constexpr uint32_t EMRI_METAFILE_DATA = 12;

// Enhanced-metafile records the page loop itself looks at.
constexpr uint32_t EMR_HEADER = 1;
constexpr uint32_t EMR_EXTTEXTOUTA = 83;
constexpr uint32_t EMR_CREATECOLORSPACE = 99;

// Number of entries of the record-name table (types 0 to 122).
constexpr uint32_t kEmfRecordNameCount = 123;

// The log name of a record type: "error" for 0 and 69, the EMF name for 1 to 122, empty
// above.
std::string_view EmfRecordName(uint32_t type);

} // namespace helper
