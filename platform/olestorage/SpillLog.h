#pragma once

// Bytes appended one after another and read back once, in order, at the end: what a
// writer collects page by page and lays out at its close. Everything but the last
// kChunkSize bytes goes to a scratch file (SpillFile), so the memory held does not grow
// with the document; without a scratch file the chunks stay in memory. A failing write
// or read of the scratch file throws OleStorageError. Used by one thread.

#include "platform/olestorage/SpillFile.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace olestorage {

class SpillLog {
public:
    static constexpr std::size_t kChunkSize = 64 * 1024;

    SpillLog() = default;
    SpillLog(SpillLog&&) noexcept = default;
    SpillLog& operator=(SpillLog&&) noexcept = default;

    void Append(std::span<const std::uint8_t> bytes);
    void Append(std::uint8_t byte)
    {
        m_tail.push_back(byte);
        if (m_tail.size() >= kChunkSize)
            SpillTail();
    }
    [[nodiscard]] std::uint64_t Size() const noexcept { return m_spilled + m_keptSize + m_tail.size(); }
    // Fills bytes with what was appended from offset on; throws OleStorageError when they
    // were never appended or cannot be read back.
    void ReadAt(std::uint64_t offset, std::span<std::uint8_t> bytes) const;
    // Hands the bytes to visit in order, in pieces valid during their call only.
    void ForEachPiece(const std::function<void(std::span<const std::uint8_t>)>& visit) const;
    // Empties the log and gives back its memory and scratch file.
    void Clear() noexcept;

private:
    void SpillTail();

    std::unique_ptr<SpillFile> m_file;
    std::uint64_t m_spilled = 0;                   // bytes in m_file
    std::vector<std::vector<std::uint8_t>> m_kept;  // chunks kept in memory (no scratch file)
    std::uint64_t m_keptSize = 0;
    bool m_fileUnavailable = false;
    std::vector<std::uint8_t> m_tail;
};

}  // namespace olestorage
