#pragma once

// The hyperlink object of an OfficeArt shape (its pihlShape property): the class id of
// the standard hyperlink followed by the object's saved form, as the Office hyperlink
// library saves it.
//
//   address      -> flags 0x17: URL moniker with the address, display name = address
//   "bkm://NAME" -> flags 0x1C: location NAME (a bookmark of this document), display
//                   name NAME, no moniker
//
// Targets are 8-bit (UTF-8 or Latin-1, see EightBitText.h).

#include <cstdint>
#include <string_view>
#include <vector>

// Saved hyperlink object for target; empty for an empty target or one of 2048
// characters or more (the shape then goes without link).
[[nodiscard]] std::vector<std::uint8_t> SaveHyperlinkObject(std::string_view target);
