#pragma once

// Little-endian appends into a byte buffer, and OfficeArt record headers whose length
// is patched once the content is written. Shared by the Office binary writers.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

using ByteBuffer = std::vector<std::uint8_t>;

inline void AppendU8(ByteBuffer& out, std::uint8_t v) { out.push_back(v); }

inline void AppendU16(ByteBuffer& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void AppendU32(ByteBuffer& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void AppendBytes(ByteBuffer& out, std::span<const std::uint8_t> bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

inline void PatchU32(ByteBuffer& out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// An OfficeArt record header {recVer 4 bits, recInstance 12 bits, recType, recLen}.
inline void AppendRecordHeader(ByteBuffer& out, std::uint16_t version, std::uint16_t instance, std::uint16_t type,
                               std::uint32_t length)
{
    AppendU16(out, static_cast<std::uint16_t>((version & 0xF) | (instance << 4)));
    AppendU16(out, type);
    AppendU32(out, length);
}

// Starts a container with a provisional length; returns where it starts.
inline std::size_t BeginContainer(ByteBuffer& out, std::uint16_t type, std::uint16_t instance = 0)
{
    const std::size_t start = out.size();
    AppendRecordHeader(out, 0xF, instance, type, 0);
    return start;
}

// Patches the container's length to what was written since it started.
inline void EndContainer(ByteBuffer& out, std::size_t start)
{
    PatchU32(out, start + 4, static_cast<std::uint32_t>(out.size() - start - 8));
}
