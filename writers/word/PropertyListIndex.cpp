/*
 * Finds a property list's number from its bytes through an open-addressed table with linear
 * probing. The slots hold only numbers, so both comparing and growing read the bytes back from
 * lists: after FindOrAdd sets added, the caller must append the list before the next call, and
 * earlier lists must keep their places.
 */
#include "writers/word/PropertyListIndex.h"

#include <cstring>

namespace {

bool SameBytes(const ByteBuffer& list, std::span<const std::uint8_t> bytes) noexcept
{
    return list.size() == bytes.size() && (bytes.empty() || std::memcmp(list.data(), bytes.data(), bytes.size()) == 0);
}

}  // namespace

std::uint64_t PropertyListIndex::Hash(std::span<const std::uint8_t> bytes) noexcept
{
    constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ULL;
    // Starting from the length makes trailing zero bytes count, which the zero-filled tail could
    // otherwise hide.
    std::uint64_t hash = bytes.size();
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data() + at, 8);
        hash = (hash ^ word) * kMix;
    }
    std::uint64_t tail = 0;
    if (at < bytes.size())
        std::memcpy(&tail, bytes.data() + at, bytes.size() - at);
    return (hash ^ tail) * kMix;
}

std::uint32_t PropertyListIndex::FindOrAdd(std::uint64_t hash, std::span<const std::uint8_t> bytes,
                                           std::span<const SprmList> lists, bool& added)
{
    added = false;
    // At most half full, so that a search meets an empty slot within a few steps.
    if (2 * (m_count + 1) > m_slots.size())
        Grow(lists);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t at = SlotOf(hash);; at = (at + 1) & mask) {
        const std::uint32_t entry = m_slots[at];
        if (entry == 0) {
            const auto number = static_cast<std::uint32_t>(lists.size());
            m_slots[at] = number + 1;
            ++m_count;
            added = true;
            return number;
        }
        if (SameBytes(lists[entry - 1].Bytes(), bytes))
            return entry - 1;
    }
}

void PropertyListIndex::Grow(std::span<const SprmList> lists)
{
    const std::size_t size = m_slots.empty() ? kFirstSlots : 2 * m_slots.size();
    std::vector<std::uint32_t> old(size, 0);
    old.swap(m_slots);
    // Leaves just the bits needed to index the table: 64 slots give a shift of 58, so the top 6
    // bits.
    m_shift = 64;
    for (std::size_t n = size; n > 1; n >>= 1)
        --m_shift;
    const std::size_t mask = size - 1;
    for (const std::uint32_t entry : old) {
        if (entry == 0)
            continue;
        std::size_t at = SlotOf(Hash(lists[entry - 1].Bytes()));
        while (m_slots[at] != 0)
            at = (at + 1) & mask;
        m_slots[at] = entry;
    }
}

void PropertyListIndex::Clear() noexcept
{
    // Swapping frees the memory, which clear would keep. A shift of 64 is never applied: with no
    // slots, FindOrAdd grows the table before it computes one.
    std::vector<std::uint32_t>().swap(m_slots);
    m_count = 0;
    m_shift = 64;
}
