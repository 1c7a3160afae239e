#pragma once

// A seekable, growable byte stream: one stream of a compound file being built. Writing
// past the end zero-fills the gap. Owned by its CompoundFile; used from the thread that
// owns that file.
//
// The bytes are kept in blocks of kBlockSize (only the last one shorter), so a stream
// that grows to megabytes is never copied whole into a doubled buffer. Only the last
// kBlocksInMemory blocks stay in memory: older ones go to a scratch file (SpillFile) as
// the stream grows, so a long document's main stream, written at the writer's close,
// does not hold the document's whole text in memory. Without a scratch file the blocks
// stay in memory. A read or write of the scratch file that fails throws OleStorageError.

#include "platform/olestorage/SpillFile.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace olestorage {

class OleStream {
public:
    // A multiple of the compound file's sector size, so a stream's blocks lie in whole
    // sectors (the layout hands them to the file as they are).
    static constexpr std::size_t kBlockSize = 64 * 1024;
    // Blocks kept in memory at the stream's end, where nearly all writes go.
    static constexpr std::size_t kBlocksInMemory = 4;

    OleStream() = default;
    OleStream(OleStream&&) noexcept = default;
    OleStream& operator=(OleStream&&) noexcept = default;
    OleStream(const OleStream&) = delete;
    OleStream& operator=(const OleStream&) = delete;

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
    // Hands the bytes to visit in order, a block at a time (nothing for an empty stream);
    // each piece is valid during its call only.
    void ForEachPiece(const std::function<void(std::span<const std::uint8_t>)>& visit) const;
    // Blocks held in the scratch file (for tests and measurements).
    [[nodiscard]] std::size_t SpilledBlocks() const noexcept { return m_firstInMemory; }
    // The bytes in one piece: a copy.
    [[nodiscard]] std::vector<std::uint8_t> CopyBytes() const;

private:
    // Makes the stream end long, the new bytes zero.
    void Extend(std::size_t end);
    // Moves the oldest block in memory to the scratch file when too many are.
    void SpillOldBlocks();

    // Blocks before m_firstInMemory are in m_spill (whole, their vectors empty).
    std::vector<std::vector<std::uint8_t>> m_blocks;
    std::size_t m_firstInMemory = 0;
    std::unique_ptr<SpillFile> m_spill;
    bool m_spillUnavailable = false;
    std::size_t m_length = 0;
    std::size_t m_position = 0;
};

}  // namespace olestorage
