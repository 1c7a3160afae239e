#pragma once

// A growable in-memory file: the Excel writer builds its drawing records in one and
// copies them into its workbook stream. Writing past the end zero-fills the gap; the
// length is the highest position ever written. One thread owns it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class OfficeDrawingMemFile {
public:
    enum Origin { kBegin = 0, kCurrent = 1, kEnd = 2 };

    // Writes at the position; returns the new position.
    std::size_t Write(std::span<const std::uint8_t> bytes);
    // Reads from the position, up to the length; returns the count read.
    std::size_t Read(std::span<std::uint8_t> buffer) noexcept;
    // New position, or -1 (position unchanged) for an unknown origin or a position
    // before the start.
    std::int64_t Seek(std::int64_t offset, int origin) noexcept;
    [[nodiscard]] std::size_t Tell() const noexcept { return m_position; }
    [[nodiscard]] std::size_t Length() const noexcept { return m_bytes.size(); }
    // Drops the content; position and length 0.
    void Reset() noexcept;
    // Hands over the whole content and resets (empty when there was none).
    [[nodiscard]] std::vector<std::uint8_t> Detach() noexcept;

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_position = 0;
};
