// Fuzz entry: one input is a settings store file. A store that parses must write out
// again and read back as the same store. The input's checksum is put right first.

#include "platform/registry/RegistryStore.h"
#include "tools/fuzz/FuzzSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> input = fuzz::WithStoreChecksum(data, size);
    const auto store = registry::ParseStore(input);
    if (!store) return 0;
    const std::vector<uint8_t> written = registry::SerializeStore(*store);
    const auto again = registry::ParseStore(written);
    if (!again || registry::SerializeStore(*again) != written) std::abort();
    return 0;
}
