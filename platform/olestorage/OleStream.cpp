#include "platform/olestorage/OleStream.h"

#include <algorithm>

namespace olestorage {

void OleStream::Write(std::span<const std::uint8_t> bytes)
{
    const std::size_t end = m_position + bytes.size();
    if (end > m_bytes.size())
        m_bytes.resize(end, 0);
    std::copy(bytes.begin(), bytes.end(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_position));
    m_position = end;
}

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
    SeekToEnd();
    const std::size_t rest = m_bytes.size() % boundary;
    if (rest != 0)
        m_bytes.resize(m_bytes.size() + boundary - rest, 0);
    m_position = m_bytes.size();
}

}  // namespace olestorage
