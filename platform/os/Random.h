#pragma once
// Random numbers from the kernel's generator and GUIDs made from them.

#include <cstdint>
#include <span>
#include <string>

namespace os {

// Fills the bytes from getrandom (falls back to a clock-seeded generator only when the
// kernel call is unavailable).
void FillRandomBytes(std::span<uint8_t> bytes);
uint32_t RandomUInt32();

// A fresh version-4 GUID in registry form, "{XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX}",
// upper-case hexadecimal digits.
std::string MakeGuidString();

} // namespace os
