#pragma once

// A seekable, growable byte stream held in memory: one stream of a compound file being
// built. Writing past the end zero-fills the gap. Owned by its CompoundFile; used from
// the thread that owns that file.
//
// The bytes are kept in blocks of kBlockSize (only the last one shorter), so a stream
// that grows to megabytes is never copied whole into a doubled buffer, nor carries the
// doubling's slack: a long document's main stream did both at the writer's close, the
// highest point of a conversion's memory.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace olestorage {

class OleStream {
public:
    // A multiple of the compound file's sector size, so a stream's blocks lie in whole
    // sectors (the layout hands them to the file as they are).
    static constexpr std::size_t kBlockSize = 64 * 1024;

    // Writes bytes at the position and moves the position past them.
    void Write(std::span<const std::uint8_t> bytes);
    void Write(const void* data, std::size_t size)
    {
        Write({static_cast<const std::uint8_t*>(data), size});
    }
    void WriteU8(std::uint8_t value) { Write(&value, 1); }
    void WriteU16(std::uint16_t value);
    void WriteU32(std::uint32_t value);
    // Appends zeros up to the next multiple of boundary.
    void PadTo(std::size_t boundary);

    void Seek(std::size_t position) noexcept { m_position = position; }
    void SeekToEnd() noexcept { m_position = m_length; }
    [[nodiscard]] std::size_t Tell() const noexcept { return m_position; }
    [[nodiscard]] std::size_t Length() const noexcept { return m_length; }
    // The bytes in order, as the blocks they are kept in (none for an empty stream).
    [[nodiscard]] std::vector<std::span<const std::uint8_t>> Pieces() const;
    // The bytes in one piece: a copy.
    [[nodiscard]] std::vector<std::uint8_t> CopyBytes() const;

private:
    // Makes the stream end long, the new bytes zero.
    void Extend(std::size_t end);

    std::vector<std::vector<std::uint8_t>> m_blocks;
    std::size_t m_length = 0;
    std::size_t m_position = 0;
};

}  // namespace olestorage
