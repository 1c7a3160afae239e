/*
 * Loads fontconfig configurations and keeps at most one in a process-wide slot guarded by a mutex.
 * Leaving one replaces what the slot held, and taking one empties it.
 */
#include "platform/fontprogram/InstalledFontConfig.h"

#include <mutex>
#include <utility>

namespace fontprogram {

namespace {

struct PatternDeleter {
    void operator()(FcPattern* pattern) const noexcept { FcPatternDestroy(pattern); }
};
struct ObjectSetDeleter {
    void operator()(FcObjectSet* set) const noexcept { FcObjectSetDestroy(set); }
};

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
    // The replaced configuration goes into earlier, which is declared before guard and so
    // destroyed after the mutex is released.
    earlier = std::exchange(left.config, std::move(config));
}

FontConfigHandle TakeInstalledFontConfig() {
    {
        LeftConfig& left = Left();
        std::lock_guard guard(left.lock);
        // Moving out leaves the slot null, so a second take loads its own. That load runs after
        // the guard's block, without holding up other threads.
        if (left.config) return std::move(left.config);
    }
    return LoadInstalledFontConfig();
}

FontSetHandle ListScalableFonts(FcConfig* config, std::initializer_list<const char*> objects) {
    const std::unique_ptr<FcPattern, PatternDeleter> pattern(FcPatternCreate());
    const std::unique_ptr<FcObjectSet, ObjectSetDeleter> set(FcObjectSetCreate());
    if (!pattern || !set || !FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue)) return nullptr;
    for (const char* object : objects)
        if (!FcObjectSetAdd(set.get(), object)) return nullptr;
    // FcFontList takes no ownership of the pattern or the object set, so both are freed here.
    return FontSetHandle(FcFontList(config, pattern.get(), set.get()));
}

}  // namespace fontprogram
