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

// A key naming one indirect object of one file, the same for every reading of that file:
// what is read from such an object may be shared by the readings of the file on other
// threads (the page workers each read the converted file on their own). Files are told
// apart as the page workers tell theirs from the conversion's: device, inode, size and
// modification time.
struct CosShareKey {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    std::int32_t id = 0;
    std::int32_t generation = 0;
    friend bool operator==(const CosShareKey&, const CosShareKey&) = default;
};

// Nullopt whenever another reading might read the object otherwise: a direct object, a
// document read from memory, encrypted, repaired (or warned about while being read),
// changed through the writing calls, or not opened by this library. Only the thread
// that uses the object's document may ask.
std::optional<CosShareKey> CosShareKeyOf(const CosObj& obj) noexcept;

namespace detail {
// Drop the calling thread's cached fonts / functions of a document that closes. Its
// entries can never match again, yet a cache of parsed fonts kept them, whole, for the
// rest of the process: after a few documents they were half a megabyte of every later
// conversion's peak.
void ForgetCachedFonts(std::uint64_t document) noexcept;
void ForgetCachedFunctions(std::uint64_t document) noexcept;
}  // namespace detail

}  // namespace pdfl
