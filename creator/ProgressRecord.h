#pragma once
// One page report of the conversion program over the Progress pipe: 12 bytes, little
// endian: finished flag (1 byte), 3 padding bytes, page (int32, from 1), total (int32).
// The final record has finished 1, page 0, total 0.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

struct ProgressRecord {
    static constexpr size_t kSize = 12;

    bool finished = false;
    int32_t page = 0;
    int32_t total = 0;

    std::array<uint8_t, kSize> ToBytes() const;
    // Nothing unless the message is exactly one record.
    static std::optional<ProgressRecord> FromBytes(std::span<const uint8_t> bytes);
};
