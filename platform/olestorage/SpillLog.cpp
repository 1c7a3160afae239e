#include "platform/olestorage/SpillLog.h"

#include <algorithm>

namespace olestorage {

void SpillLog::Append(std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), kChunkSize - m_tail.size());
        m_tail.insert(m_tail.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        bytes = bytes.subspan(n);
        if (m_tail.size() >= kChunkSize)
            SpillTail();
    }
}

void SpillLog::SpillTail()
{
    if (!m_file && !m_fileUnavailable && m_kept.empty()) {
        m_file = SpillFile::Create();
        m_fileUnavailable = !m_file;
    }
    if (m_file) {
        m_file->WriteAt(m_spilled, m_tail);
        m_spilled += m_tail.size();
        m_tail.clear();
        return;
    }
    m_keptSize += m_tail.size();
    m_kept.push_back(std::move(m_tail));
    m_tail = {};
    m_tail.reserve(kChunkSize);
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
    std::vector<std::vector<std::uint8_t>>().swap(m_kept);
    m_keptSize = 0;
    m_fileUnavailable = false;
    std::vector<std::uint8_t>().swap(m_tail);
}

}  // namespace olestorage
