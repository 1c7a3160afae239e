#pragma once

// The MD4 message digest (RFC 1320). OfficeArt names every stored picture by the MD4
// of its bytes; nothing here relies on MD4 for security.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

class MD4 {
public:
    using DigestBytes = std::array<std::uint8_t, 16>;

    MD4() noexcept { Reset(); }

    void Reset() noexcept;
    void Update(std::span<const std::uint8_t> bytes) noexcept;
    // Pads, finishes and writes the four state words little-endian. The object must be
    // Reset before it digests again.
    [[nodiscard]] DigestBytes Final() noexcept;

    // Resets, digests data and writes the 16 bytes into out; false (out untouched) for
    // empty data.
    [[nodiscard]] bool Digest(std::span<const std::uint8_t> data, DigestBytes& out) noexcept;

private:
    void Transform(const std::uint8_t* block) noexcept;

    std::array<std::uint32_t, 4> m_state{};
    std::uint64_t m_bitCount = 0;
    std::array<std::uint8_t, 64> m_buffer{};
};
