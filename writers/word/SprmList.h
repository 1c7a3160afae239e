#pragma once

// A list of property modifiers (sprms) as Word stores them: the 16-bit opcode, then
// the operand whose size the opcode's top three bits give (1, 1, 2, 4, 2, 2,
// variable, 3 bytes). Variable operands carry their own count.

#include "writers/officeart/ByteBuffer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

class SprmList {
public:
    // Bytes of the operand an opcode takes, by its top three bits; 0 for a variable
    // operand, whose bytes come through AddBytes.
    static constexpr std::size_t OperandSize(std::uint16_t sprm)
    {
        constexpr std::array<std::size_t, 8> kSizes = {1, 1, 2, 4, 2, 2, 0, 3};
        return kSizes[sprm >> 13];
    }

    // A fixed-size operand; value is cut to the opcode's size.
    void Add(std::uint16_t sprm, std::uint32_t value);
    // A variable or multi-part operand given as its bytes (count included where the
    // sprm has one).
    void AddBytes(std::uint16_t sprm, std::span<const std::uint8_t> operand);
    void Append(const SprmList& other) { AppendBytes(m_bytes, other.m_bytes); }
    // Makes the list these bytes (a whole list built elsewhere), in the room it has.
    void Assign(std::span<const std::uint8_t> bytes) { m_bytes.assign(bytes.begin(), bytes.end()); }
    void Clear() noexcept { m_bytes.clear(); }
    // Room for bytes more without growing again.
    void Reserve(std::size_t bytes) { m_bytes.reserve(m_bytes.size() + bytes); }
    // Gives back room reserved beyond the list (a list kept for the whole document).
    void ShrinkToFit() { m_bytes.shrink_to_fit(); }

    [[nodiscard]] const ByteBuffer& Bytes() const noexcept { return m_bytes; }
    [[nodiscard]] std::size_t Size() const noexcept { return m_bytes.size(); }
    [[nodiscard]] std::size_t Capacity() const noexcept { return m_bytes.capacity(); }
    bool operator==(const SprmList&) const = default;

private:
    ByteBuffer m_bytes;
};
