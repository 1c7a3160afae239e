#include "writers/word/SprmList.h"

namespace {

// Operand size by the opcode's spra field; 0 for variable operands.
constexpr std::size_t kOperandSize[8] = {1, 1, 2, 4, 2, 2, 0, 3};

}  // namespace

void SprmList::Add(std::uint16_t sprm, std::uint32_t value)
{
    const std::size_t size = kOperandSize[sprm >> 13];
    const std::size_t at = m_bytes.size();
    m_bytes.resize(at + 2 + size);
    std::uint8_t* out = m_bytes.data() + at;
    out[0] = static_cast<std::uint8_t>(sprm);
    out[1] = static_cast<std::uint8_t>(sprm >> 8);
    for (std::size_t i = 0; i < size; ++i)
        out[2 + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void SprmList::AddBytes(std::uint16_t sprm, std::span<const std::uint8_t> operand)
{
    AppendU16(m_bytes, sprm);
    AppendBytes(m_bytes, operand);
}
