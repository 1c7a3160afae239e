#include "platform/fontprogram/SystemFontconfig.h"

#include <fontconfig/fontconfig.h>

#include <mutex>

namespace fontprogram {

bool WithSystemFontconfig(const std::function<void(FcConfig*)>& use) {
    static std::mutex lock;
    static FcConfig* config = nullptr;
    static int uses = 0;
    const std::lock_guard guard(lock);
    if (!config) config = FcInitLoadConfigAndFonts();
    if (!config) return false;
    use(config);
    // A process reads each of the two lists once; after the second the configuration
    // (its caches mapped in) would only add to the conversion's memory.
    if (++uses == kSystemFontconfigReadings) {
        FcConfigDestroy(config);
        config = nullptr;
        uses = 0;
    }
    return true;
}

}  // namespace fontprogram
