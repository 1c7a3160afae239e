#pragma once
// Reading number arrays out of Cos dictionaries, with a bound on their length, for the
// font, colour-space and function readers.

#include "platform/pdfl/CosObj.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace pdfl {

// The numbers of an array object; nullopt when obj is not an array, holds a
// non-number, or has more than maxCount elements. Non-finite values become 0.
std::optional<std::vector<double>> CosNumberArray(const CosObj& obj, std::size_t maxCount);

// The same for dict[key]; nullopt also when the key is missing.
std::optional<std::vector<double>> CosDictNumberArray(const CosObj& dict, std::string_view key,
                                                      std::size_t maxCount);

// dict[key] as a number, or fallback when missing or not a number.
double CosDictNumber(const CosObj& dict, std::string_view key, double fallback);

}  // namespace pdfl
