#pragma once
// Little-endian fields of spool and EMF records. The caller checks that the field lies
// inside the bytes.

#include <cstddef>
#include <cstdint>
#include <span>

namespace helper {

inline uint32_t ReadU32(std::span<const uint8_t> bytes, std::size_t offset)
{
    return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

inline int32_t ReadI32(std::span<const uint8_t> bytes, std::size_t offset)
{
    return static_cast<int32_t>(ReadU32(bytes, offset));
}

inline uint16_t ReadU16(std::span<const uint8_t> bytes, std::size_t offset)
{
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

} // namespace helper
