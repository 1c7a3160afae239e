// Fuzz entry: one input is the text of a CMap (code-to-CID or ToUnicode). It is parsed
// and its own bytes are then split into codes and looked up.

#include "platform/pdfl/CMap.h"
#include "tools/fuzz/FuzzSupport.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto cmap = pdfl::CMap::Parse(fuzz::AsText(data, size), [](std::string_view name, int depth) {
        return pdfl::LoadPredefinedCMap(name, depth);
    });
    if (!cmap) return 0;
    std::span<const uint8_t> bytes(data, std::min<size_t>(size, 4096));
    while (!bytes.empty()) {
        const pdfl::CharCode code = cmap->NextCode(bytes);
        cmap->LookupCid(code);
        cmap->LookupUnicode(code);
        bytes = bytes.subspan(std::clamp<size_t>(code.length, 1, bytes.size()));
    }
    cmap->UnicodeCodeSpans();
    return 0;
}
