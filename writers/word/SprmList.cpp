#include "writers/word/SprmList.h"

void SprmList::Add(std::uint16_t sprm, std::uint32_t value)
{
    // Byte by byte: a resize zero-fills through the library's out-of-line append, several
    // times the cost of the bytes themselves (a run's list is made of a dozen sprms).
    const std::size_t size = OperandSize(sprm);
    AppendU16(m_bytes, sprm);
    for (std::size_t i = 0; i < size; ++i)
        m_bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void SprmList::AddBytes(std::uint16_t sprm, std::span<const std::uint8_t> operand)
{
    AppendU16(m_bytes, sprm);
    AppendBytes(m_bytes, operand);
}
