#pragma once

// A seekable, growable byte stream held in memory: one stream of a compound file being
// built. Writing past the end zero-fills the gap. Owned by its CompoundFile; used from
// the thread that owns that file.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace olestorage {

class OleStream {
public:
    // Writes bytes at the position and moves the position past them.
    void Write(std::span<const std::uint8_t> bytes);
    void Write(const void* data, std::size_t size)
    {
        Write({static_cast<const std::uint8_t*>(data), size});
    }
    void WriteU8(std::uint8_t value) { Write(&value, 1); }
    void WriteU16(std::uint16_t value);
    void WriteU32(std::uint32_t value);
    // Makes room for bytes more past the end, so a stream written in pieces grows once.
    void Reserve(std::size_t bytes) { m_bytes.reserve(m_bytes.size() + bytes); }
    // Appends zeros up to the next multiple of boundary.
    void PadTo(std::size_t boundary);

    void Seek(std::size_t position) noexcept { m_position = position; }
    void SeekToEnd() noexcept { m_position = m_bytes.size(); }
    [[nodiscard]] std::size_t Tell() const noexcept { return m_position; }
    [[nodiscard]] std::size_t Length() const noexcept { return m_bytes.size(); }
    [[nodiscard]] std::span<const std::uint8_t> Bytes() const noexcept { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_position = 0;
};

}  // namespace olestorage
