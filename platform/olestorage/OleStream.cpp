/*
 * Holds a growing byte stream as a list of blocks and moves the oldest ones to a spill file once
 * too many are in memory. Blocks below m_firstInMemory live in that file, the others in m_blocks;
 * a spilled block leaves an empty vector behind, so position / kBlockSize still finds the right
 * index. Write, PadTo and ForEachPiece keep to this split.
 */
#include "platform/olestorage/OleStream.h"

#include <algorithm>
#include <cstring>

namespace olestorage {

void OleStream::Extend(std::size_t end)
{
    while (m_length < end) {
        // A new block starts only when the last is full, so every block but the last holds
        // kBlockSize bytes.
        if (m_blocks.empty() || m_blocks.back().size() == kBlockSize) {
            m_blocks.emplace_back();
            SpillOldBlocks();
        }
        std::vector<std::uint8_t>& last = m_blocks.back();
        const std::size_t add = std::min(end - m_length, kBlockSize - last.size());
        const std::size_t size = last.size() + add;
        // Grown by doubling, but never past the block: a short stream stays small and a
        // long one's blocks carry no slack.
        if (size > last.capacity())
            last.reserve(std::min(kBlockSize, std::max(size, 2 * last.capacity())));
        last.resize(size, 0);
        m_length += add;
    }
}

void OleStream::SpillOldBlocks()
{
    while (m_blocks.size() - m_firstInMemory > kBlocksInMemory && !m_spillUnavailable) {
        if (!m_spill) {
            m_spill = SpillFile::Create();
            if (!m_spill) {
                // Remembered, so a failed creation is not tried again; from then on all blocks
                // stay in memory.
                m_spillUnavailable = true;
                return;
            }
        }
        std::vector<std::uint8_t>& block = m_blocks[m_firstInMemory];
        m_spill->WriteAt(static_cast<std::uint64_t>(m_firstInMemory) * kBlockSize, block);
        // Swapping with an empty vector frees the storage, which clear() would keep.
        std::vector<std::uint8_t>().swap(block);
        ++m_firstInMemory;
    }
}

void OleStream::Write(std::span<const std::uint8_t> bytes)
{
    const std::size_t end = m_position + bytes.size();
    // Extending first gives every byte a place. It may already spill blocks this call has yet to
    // fill, so the loop must compare with m_firstInMemory afterwards.
    if (end > m_length)
        Extend(end);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t at = m_position + done;
        const std::size_t index = at / kBlockSize;
        const std::size_t offset = at % kBlockSize;
        const std::size_t n = std::min(bytes.size() - done, kBlockSize - offset);
        if (index < m_firstInMemory)
            m_spill->WriteAt(at, bytes.subspan(done, n));
        else
            std::memcpy(m_blocks[index].data() + offset, bytes.data() + done, n);
        done += n;
    }
    m_position = end;
}

// Low byte first whatever the machine: 0x1234 is stored as 34 12.
void OleStream::WriteU16(std::uint16_t value)
{
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
    Write(bytes, sizeof bytes);
}

void OleStream::WriteU32(std::uint32_t value)
{
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    Write(bytes, sizeof bytes);
}

void OleStream::PadTo(std::size_t boundary)
{
    // Measured from the stream's end, not the position: length 10 with boundary 4 grows to 12. The
    // boundary must not be 0.
    const std::size_t rest = m_length % boundary;
    if (rest != 0)
        Extend(m_length + boundary - rest);
    m_position = m_length;
}

void OleStream::ForEachPiece(const std::function<void(std::span<const std::uint8_t>)>& visit) const
{
    std::vector<std::uint8_t> scratch;
    for (std::size_t i = 0; i < m_blocks.size(); ++i) {
        if (i < m_firstInMemory) {
            // One buffer serves all spilled blocks, so a piece is valid only during its visit.
            scratch.resize(kBlockSize);
            m_spill->ReadAt(static_cast<std::uint64_t>(i) * kBlockSize, scratch);
            visit(scratch);
        } else if (!m_blocks[i].empty()) {
            visit(m_blocks[i]);
        }
    }
}

std::vector<std::uint8_t> OleStream::CopyBytes() const
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(m_length);
    ForEachPiece([&](std::span<const std::uint8_t> piece) { bytes.insert(bytes.end(), piece.begin(), piece.end()); });
    return bytes;
}

}  // namespace olestorage
