#pragma once

// The numbers of a story's distinct property lists, found by the lists' bytes.
//
// The lists themselves stay in the story's vector, numbered by their place there; the
// index keeps only those numbers, in an open-addressed table. A long document has
// thousands of distinct lists, held until the writer closes: a map keyed by the lists'
// bytes held each of them a second time (a tree node and a heap copy per list) at the
// conversion's highest point.

#include "writers/word/SprmList.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class PropertyListIndex {
public:
    // The bytes mixed eight at a time; equal bytes give equal hashes.
    [[nodiscard]] static std::uint64_t Hash(std::span<const std::uint8_t> bytes) noexcept;

    // The number of the list of lists whose bytes are bytes (hash = Hash(bytes)). When
    // none is, lists.size() is recorded as theirs and added is set: the caller then
    // appends that list to lists. The index holds only numbers below lists.size() + 1.
    std::uint32_t FindOrAdd(std::uint64_t hash, std::span<const std::uint8_t> bytes, std::span<const SprmList> lists,
                            bool& added);
    [[nodiscard]] std::size_t Count() const noexcept { return m_count; }
    // Forgets every number and gives back the table.
    void Clear() noexcept;

private:
    // Doubles the table (from kFirstSlots), placing every listed number again.
    void Grow(std::span<const SprmList> lists);
    [[nodiscard]] std::size_t SlotOf(std::uint64_t hash) const noexcept
    {
        return static_cast<std::size_t>(hash >> m_shift);
    }

    static constexpr std::size_t kFirstSlots = 64;
    std::vector<std::uint32_t> m_slots;  // number + 1, 0 for an empty slot
    std::size_t m_count = 0;
    unsigned m_shift = 64;  // a hash's top bits pick its first slot
};
