#include "platform/fontprogram/InstalledFontConfig.h"

#include <mutex>
#include <utility>

namespace fontprogram {

namespace {

struct LeftConfig {
    std::mutex lock;
    FontConfigHandle config;
};

LeftConfig& Left() {
    static LeftConfig left;
    return left;
}

}  // namespace

FontConfigHandle LoadInstalledFontConfig() { return FontConfigHandle(FcInitLoadConfigAndFonts()); }

void LeaveInstalledFontConfig(FontConfigHandle config) {
    LeftConfig& left = Left();
    FontConfigHandle earlier;  // destroyed outside the lock
    std::lock_guard guard(left.lock);
    earlier = std::exchange(left.config, std::move(config));
}

FontConfigHandle TakeInstalledFontConfig() {
    {
        LeftConfig& left = Left();
        std::lock_guard guard(left.lock);
        if (left.config) return std::move(left.config);
    }
    return LoadInstalledFontConfig();
}

}  // namespace fontprogram
