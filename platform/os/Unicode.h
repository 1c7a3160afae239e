#pragma once
// UTF-8 and UTF-16 conversions without any policy: malformed input becomes U+FFFD.
// The program's own code uses foundation/TextConversions.h; the stand-ins below the
// foundation use these directly.

#include <string>
#include <string_view>

namespace os {

std::u16string DecodeUtf8(std::string_view text);
std::string EncodeUtf8(std::u16string_view text);

} // namespace os
