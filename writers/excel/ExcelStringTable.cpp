/*
 * Add turns a string into bytes, probes the slots from its hash on for an equal string, and
 * failing that appends the bytes and files the new index under that hash. m_starts and m_hashes
 * are indexed by string number and grow together, while m_slots leads from a hash to a string
 * number.
 */
#include "writers/excel/ExcelStringTable.h"

#include <algorithm>
#include <string_view>

namespace {

std::uint32_t HashOf(const std::vector<std::uint8_t>& bytes)
{
    return static_cast<std::uint32_t>(
        std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
}

}  // namespace

std::int32_t ExcelStringTable::Add(const ExcelWorksheetRichTextString& text)
{
    // The saved form is one for one with the characters and fonts: equal strings have
    // equal bytes.
    std::vector<std::uint8_t> bytes;
    text.Save(bytes);
    const std::uint32_t hash = HashOf(bytes);
    std::vector<std::uint8_t> stored;
    if (!m_slots.empty()) {
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t slot = hash & mask; m_slots[slot] >= 0; slot = (slot + 1) & mask) {
            const std::int32_t index = m_slots[slot];
            if (m_hashes[static_cast<std::size_t>(index)] != hash)
                continue;
            // Different strings can share a 32-bit hash, so the stored bytes decide; the log is
            // read only when the hashes match.
            Read(static_cast<std::size_t>(index), stored);
            if (stored == bytes)
                return index;
        }
    }
    const auto index = static_cast<std::int32_t>(m_starts.size());
    m_log.Append(bytes);
    m_starts.push_back(m_log.Size() - bytes.size());
    m_hashes.push_back(hash);
    // At most half the slots are taken, so a search soon meets a free one.
    if (2 * m_starts.size() > m_slots.size()) {
        // Doubling from 64 keeps the length a power of two, which the masks rely on: the 1st
        // string makes 64 slots, the 33rd (66 > 64) makes 128.
        m_slots.assign(std::max<std::size_t>(64, 2 * m_slots.size()), -1);
        // A longer table means a new mask and so other home slots; the earlier strings are placed
        // again from their kept hashes, without reading the log.
        for (std::int32_t i = 0; i < index; ++i)
            Place(i);
    }
    Place(index);
    return index;
}

void ExcelStringTable::Place(std::int32_t index)
{
    // The search below ends only at a free slot, which Add ensures by growing the table first.
    const std::size_t mask = m_slots.size() - 1;
    std::size_t slot = m_hashes[static_cast<std::size_t>(index)] & mask;
    while (m_slots[slot] >= 0)
        slot = (slot + 1) & mask;
    m_slots[slot] = index;
}

void ExcelStringTable::Read(std::size_t index, std::vector<std::uint8_t>& bytes) const
{
    const std::uint64_t end = index + 1 < m_starts.size() ? m_starts[index + 1] : m_log.Size();
    bytes.resize(static_cast<std::size_t>(end - m_starts[index]));
    m_log.ReadAt(m_starts[index], bytes);
}

void ExcelStringTable::ForEach(const std::function<void(const ExcelWorksheetRichTextString&)>& visit) const
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < m_starts.size(); ++i) {
        Read(i, bytes);
        std::span<const std::uint8_t> rest(bytes);
        visit(ExcelWorksheetRichTextString::Load(rest));
    }
}

void ExcelStringTable::Clear() noexcept
{
    m_log.Clear();
    std::vector<std::uint64_t>().swap(m_starts);
    std::vector<std::uint32_t>().swap(m_hashes);
    std::vector<std::int32_t>().swap(m_slots);
}
