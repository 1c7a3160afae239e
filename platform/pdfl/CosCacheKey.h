#pragma once
// A key naming one indirect object of one open document, for the per-thread caches of
// parsed fonts and functions. Documents are told apart by a number that is never
// reused, so an entry left over from a closed document can never match an object of a
// document opened later at the same address.

#include "platform/pdfl/CosObj.h"

#include <cstdint>
#include <optional>

namespace pdfl {

struct CosCacheKey {
    std::uint64_t document = 0;
    std::int32_t id = 0;
    std::int32_t generation = 0;
    friend bool operator==(const CosCacheKey&, const CosCacheKey&) = default;
};

// Nullopt for direct objects and objects without a document (never cached).
std::optional<CosCacheKey> CosCacheKeyOf(const CosObj& obj) noexcept;

namespace detail {
// Drop the calling thread's cached fonts / functions of a document that closes. Its
// entries can never match again, yet a cache of parsed fonts kept them, whole, for the
// rest of the process: after a few documents they were half a megabyte of every later
// conversion's peak.
void ForgetCachedFonts(std::uint64_t document) noexcept;
void ForgetCachedFunctions(std::uint64_t document) noexcept;
}  // namespace detail

}  // namespace pdfl
