#pragma once
// Fields of EMF records beyond the plain integers: the bounds check every handler makes
// before it reads, floats and XFORMs.

#include "helper/EmfDcState.h"
#include "helper/spool/LittleEndian.h"

#include <cstring>

namespace helper {

// Does [offset, offset + size) lie inside the record?
inline bool Inside(std::span<const uint8_t> record, uint64_t offset, uint64_t size)
{
    return offset <= record.size() && size <= record.size() - offset;
}

inline float ReadFloat(std::span<const uint8_t> bytes, std::size_t offset)
{
    const uint32_t bits = ReadU32(bytes, offset);
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// An XFORM: six floats.
inline EmfTransform ReadTransform(std::span<const uint8_t> record, std::size_t offset)
{
    return {ReadFloat(record, offset), ReadFloat(record, offset + 4), ReadFloat(record, offset + 8),
            ReadFloat(record, offset + 12), ReadFloat(record, offset + 16), ReadFloat(record, offset + 20)};
}

} // namespace helper
