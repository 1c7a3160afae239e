#pragma once

// Decoders for the image filters qpdf leaves alone. Each takes the filter's input bytes
// and its parameters and returns the decoded samples, or raises kErrBadImage. Only
// platform/pdfl sources use them.

#include "platform/pdfl/internal/QpdfBridge.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pdfl::detail {

// JBIG2 (embedded stream, with optional globals): 1 bit per pixel, rows padded to bytes,
// 0 = black as PDF's DeviceGray reads it.
std::string DecodeJBIG2(std::string_view data, std::string_view globals, size_t maxBytes);

// CCITT Group 3 / 4: parms is the /DecodeParms dictionary (may be null); rows padded to
// bytes, 0 = black unless /BlackIs1 is true.
std::string DecodeCCITT(std::string_view data, QPDFObjectHandle parms, int32_t width, int32_t height,
                        size_t maxBytes);

struct JpxInfo {
    int32_t width = 0;
    int32_t height = 0;
    int32_t components = 0;
};
// Reads only the header.
JpxInfo ReadJpxInfo(std::string_view data);
// 8 bits per component, components interleaved, the first `components` of the image kept
// (components <= 0 keeps every one).
std::string DecodeJPX(std::string_view data, int32_t components, size_t maxBytes, JpxInfo* info);

}  // namespace pdfl::detail
