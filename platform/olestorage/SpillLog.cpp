/*
 * Collects appended bytes in a tail buffer and moves each full chunk out, to the scratch file or,
 * without one, to a list in memory. The log's order is therefore file, kept chunks, tail, and both
 * ReadAt and ForEachPiece go through them in that order.
 */
#include "platform/olestorage/SpillLog.h"

#include "platform/olestorage/OleStorageError.h"

#include <algorithm>
#include <cstring>

namespace olestorage {

void SpillLog::Append(std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        // With 65,000 bytes in the tail and 1,000 to append, 536 complete the chunk, which is
        // moved out, and 464 start the next tail.
        const std::size_t n = std::min(bytes.size(), kChunkSize - m_tail.size());
        m_tail.insert(m_tail.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        bytes = bytes.subspan(n);
        if (m_tail.size() >= kChunkSize)
            SpillTail();
    }
}

void SpillLog::SpillTail()
{
    // File or memory is decided at the first full chunk and holds until Clear, so a log does not
    // mix the two.
    if (!m_file && !m_fileUnavailable && m_kept.empty()) {
        m_file = SpillFile::Create();
        m_fileUnavailable = !m_file;
    }
    if (m_file) {
        m_file->WriteAt(m_spilled, m_tail);
        // Counted only after the write succeeded: if WriteAt throws, the tail still holds the
        // bytes and Size stays right.
        m_spilled += m_tail.size();
        m_tail.clear();
        return;
    }
    m_keptSize += m_tail.size();
    m_kept.push_back(std::move(m_tail));
    m_tail = {};
    m_tail.reserve(kChunkSize);
}

void SpillLog::ReadAt(std::uint64_t offset, std::span<std::uint8_t> bytes) const
{
    // Comparing with the remainder avoids adding offset and length, a sum that could wrap.
    if (offset > Size() || bytes.size() > Size() - offset)
        throw OleStorageError(OleStorageErrorCode::kWrite, "a read past the end of the scratch log");
    // The file's bytes, then the chunks kept in memory, then the tail.
    if (offset < m_spilled && !bytes.empty()) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(m_spilled - offset, bytes.size()));
        m_file->ReadAt(offset, bytes.first(n));
        bytes = bytes.subspan(n);
        offset += n;
    }
    std::uint64_t start = m_spilled;
    for (const auto& chunk : m_kept) {
        if (bytes.empty())
            return;
        // Without a file, 10 bytes read from offset 65,530 take 6 from the first chunk and 4 from
        // whatever follows it.
        if (offset < start + chunk.size()) {
            const std::size_t from = static_cast<std::size_t>(offset - start);
            const std::size_t n = std::min(chunk.size() - from, bytes.size());
            std::memcpy(bytes.data(), chunk.data() + from, n);
            bytes = bytes.subspan(n);
            offset += n;
        }
        start += chunk.size();
    }
    if (!bytes.empty())
        std::memcpy(bytes.data(), m_tail.data() + (offset - start), bytes.size());
}

void SpillLog::ForEachPiece(const std::function<void(std::span<const std::uint8_t>)>& visit) const
{
    if (m_spilled > 0) {
        std::vector<std::uint8_t> scratch(static_cast<std::size_t>(std::min<std::uint64_t>(m_spilled, kChunkSize)));
        for (std::uint64_t at = 0; at < m_spilled; at += scratch.size()) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(m_spilled - at, scratch.size()));
            const std::span<std::uint8_t> piece(scratch.data(), n);
            m_file->ReadAt(at, piece);
            visit(piece);
        }
    }
    for (const auto& chunk : m_kept)
        visit(chunk);
    if (!m_tail.empty())
        visit(m_tail);
}

void SpillLog::Clear() noexcept
{
    m_file.reset();
    m_spilled = 0;
    // Swapping with an empty vector frees the capacity, which clear() would keep.
    std::vector<std::vector<std::uint8_t>>().swap(m_kept);
    m_keptSize = 0;
    m_fileUnavailable = false;
    std::vector<std::uint8_t>().swap(m_tail);
}

}  // namespace olestorage
