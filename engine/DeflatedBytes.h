#pragma once

// DeflatedBytes: bytes kept compressed while they wait to be used, such as the picture
// and mask a deferred encoding holds for pages that may never write them (a scan's
// colour layer and text mask compress to a small part of their size). Compression is
// libdeflate's fastest level; bytes that do not shrink are kept as they are.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class DeflatedBytes {
public:
    DeflatedBytes() = default;
    explicit DeflatedBytes(std::span<const std::uint8_t> bytes);

    // The bytes given, whole again; empty when they cannot be restored (out of memory).
    std::vector<std::uint8_t> Inflate() const;
    // Memory the kept form takes.
    std::size_t HeldBytes() const { return m_kept.size(); }
    std::size_t Size() const { return m_size; }

private:
    std::vector<std::uint8_t> m_kept;
    std::size_t m_size = 0;
    bool m_deflated = false;
};
