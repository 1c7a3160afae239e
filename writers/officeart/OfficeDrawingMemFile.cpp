/*
 * Keeps the bytes in a vector with one position that Write, Read and Seek share. Seek moves the
 * position without touching the content, so it may lie beyond the end: a Read there returns 0, and
 * the next Write grows the vector to reach it.
 */
#include "writers/officeart/OfficeDrawingMemFile.h"

#include <algorithm>

std::size_t OfficeDrawingMemFile::Write(std::span<const std::uint8_t> bytes)
{
    const std::size_t end = m_position + bytes.size();
    // Overwriting inside the content leaves the length as it is.
    if (end > m_bytes.size())
        m_bytes.resize(end, 0);
    std::copy(bytes.begin(), bytes.end(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_position));
    m_position = end;
    return m_position;
}

std::size_t OfficeDrawingMemFile::Read(std::span<std::uint8_t> buffer) noexcept
{
    if (m_position >= m_bytes.size())
        return 0;
    const std::size_t count = std::min(buffer.size(), m_bytes.size() - m_position);
    std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_position), count, buffer.begin());
    m_position += count;
    return count;
}

std::int64_t OfficeDrawingMemFile::Seek(std::int64_t offset, int origin) noexcept
{
    std::int64_t base = 0;
    switch (origin) {
    case kBegin: base = 0; break;
    case kCurrent: base = static_cast<std::int64_t>(m_position); break;
    case kEnd: base = static_cast<std::int64_t>(m_bytes.size()); break;
    default: return -1;
    }
    if (base + offset < 0)
        return -1;
    m_position = static_cast<std::size_t>(base + offset);
    return base + offset;
}

void OfficeDrawingMemFile::Reset() noexcept
{
    m_bytes.clear();
    m_bytes.shrink_to_fit();
    m_position = 0;
}

std::vector<std::uint8_t> OfficeDrawingMemFile::Detach() noexcept
{
    // A moved-from vector has no guaranteed content, so Reset has to follow to bring length and
    // position back to 0.
    std::vector<std::uint8_t> out = std::move(m_bytes);
    Reset();
    return out;
}
