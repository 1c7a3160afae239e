#pragma once

// Reading a PDF stream decoded and whole, for the colour profiles and other small
// streams the page model needs. Library failures are caught here.

#include "platform/pdfl/CosObj.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The decoded bytes of stream, read in blocks of 4,096 bytes; nothing when the stream
// cannot be read or holds more than maxBytes.
std::optional<std::vector<std::uint8_t>> ReadCosStream(const pdfl::CosObj& stream, std::size_t maxBytes);

// True only when key holds an array of exactly count numbers (count > 0); numbers
// outside the 16.16 range saturate. False on any library error.
bool ReadFixedArray(const pdfl::CosObj& dict, const char* key, pdfl::ASFixed* values, int count);
bool ReadFloatArray(const pdfl::CosObj& dict, const char* key, float* values, int count);
