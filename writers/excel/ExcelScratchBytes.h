#pragma once

// Plain values appended to and taken from the bytes of the Excel writer's scratch files
// (ExcelSheetStore, ExcelStringTable), in this machine's own layout: the bytes are read
// back by the same process that wrote them. Taking past the end throws
// std::runtime_error.

#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace excelscratch {

template <typename T>
void Put(std::vector<std::uint8_t>& out, const T& value)
{
    static_assert(std::is_trivially_copyable_v<T>);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

template <typename T>
void PutAll(std::vector<std::uint8_t>& out, std::span<const T> values)
{
    static_assert(std::is_trivially_copyable_v<T>);
    Put(out, static_cast<std::uint64_t>(values.size()));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(values.data());
    out.insert(out.end(), bytes, bytes + values.size_bytes());
}

template <typename T>
T Take(std::span<const std::uint8_t>& bytes)
{
    static_assert(std::is_trivially_copyable_v<T>);
    if (bytes.size() < sizeof(T))
        throw std::runtime_error("the scratch file's bytes end early");
    T value;
    std::memcpy(&value, bytes.data(), sizeof(T));
    bytes = bytes.subspan(sizeof(T));
    return value;
}

template <typename T>
std::vector<T> TakeAll(std::span<const std::uint8_t>& bytes)
{
    const auto count = Take<std::uint64_t>(bytes);
    if (count > bytes.size() / sizeof(T))
        throw std::runtime_error("the scratch file's bytes end early");
    std::vector<T> values(static_cast<std::size_t>(count));
    if (!values.empty())
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    bytes = bytes.subspan(values.size() * sizeof(T));
    return values;
}

}  // namespace excelscratch
