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
    int32_t components = 0;       // every component, opacity included
    int32_t colorComponents = 0;  // those that are not opacity
    bool hasAlpha = false;        // a component is opacity (the file's channel definition says so)
};
// Reads only the header.
JpxInfo ReadJpxInfo(std::string_view data);
// 8 bits per component, components interleaved: the first `components` colour components
// kept (components <= 0 keeps every colour component), opacity components left out.
// When alpha is given, it receives the opacity plane (width * height bytes): the component
// the file marks as opacity or, when none is marked, the first one after the colour
// components; it is left empty when there is no such component.
std::string DecodeJPX(std::string_view data, int32_t components, size_t maxBytes, JpxInfo* info,
                      std::string* alpha = nullptr);

}  // namespace pdfl::detail
