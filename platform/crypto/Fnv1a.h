#pragma once

// FNV-1a, 64 bits: a quick hash of bytes for table slots, file names and damage checks.
// Not a cryptographic digest: nothing that an adversary may choose should rely on it.

#include <cstdint>
#include <span>
#include <string_view>

namespace crypto {

[[nodiscard]] constexpr std::uint64_t Fnv1a(std::string_view bytes) noexcept
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return hash;
}

[[nodiscard]] constexpr std::uint64_t Fnv1a(std::span<const std::uint8_t> bytes) noexcept
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const std::uint8_t b : bytes)
        hash = (hash ^ b) * 1099511628211ull;
    return hash;
}

}  // namespace crypto
