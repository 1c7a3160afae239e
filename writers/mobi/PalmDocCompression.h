#pragma once

// PalmDOC compression of one text record of a MOBI book: the byte-oriented LZ77 scheme
// of the PalmDOC format (literal bytes, literal runs of 1-8 bytes, blank-plus-letter
// pairs and two-byte back-references into a 2047-byte window). Each record is
// compressed by itself. The encoder is greedy and deterministic: at each position it
// takes the longest back-reference of 10 down to 3 bytes, at the nearest distance.

#include <cstdint>
#include <span>
#include <vector>

namespace palmdoc {

// Records are at most this long; longer input is compressed all the same.
inline constexpr std::size_t kRecordSize = 4096;

// The compressed form of record; may contain zero bytes.
[[nodiscard]] std::vector<std::uint8_t> CompressRecord(std::span<const std::uint8_t> record);

}  // namespace palmdoc
