#pragma once
// The product's name and version as the programs show and report them.

#include <string_view>

inline constexpr std::u16string_view kProductName = u"Folvane";
inline constexpr std::string_view kProductVersion = "6.3.0.495";
// The name error and crash reports give the application.
inline constexpr std::u16string_view kApplicationName = u"Folvane 6.3.0.495";
