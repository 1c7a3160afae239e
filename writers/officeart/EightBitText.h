#pragma once

// Widening of the 8-bit texts that cross the writer interface (face names, hyperlink
// targets) into UTF-16. They come from font catalogues and PDF link actions, which are
// UTF-8 or plain ASCII; a text that is not valid UTF-8 is taken as Windows-1252.

#include <string>
#include <string_view>

[[nodiscard]] std::u16string WidenEightBitText(std::string_view text);
