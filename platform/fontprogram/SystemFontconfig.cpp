#include "platform/fontprogram/SystemFontconfig.h"

#include <fontconfig/fontconfig.h>

#include <mutex>

namespace fontprogram {

bool WithSystemFontconfig(const std::function<void(FcConfig*)>& use) {
    static std::mutex lock;
    static FcConfig* config = nullptr;  // kept for the process, as the font lists may be read late
    const std::lock_guard guard(lock);
    if (!config) config = FcInitLoadConfigAndFonts();
    if (!config) return false;
    use(config);
    return true;
}

}  // namespace fontprogram
