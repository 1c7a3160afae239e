#pragma once

// UTF-16 to Windows code page 1252, for the 8-bit summary properties of Office files.
// Characters the code page lacks become '?'.

#include <cstddef>
#include <string>
#include <string_view>

// At most maxBytes bytes.
[[nodiscard]] std::string ToWindows1252(std::u16string_view text, std::size_t maxBytes);
