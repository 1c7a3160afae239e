#pragma once

// The user's and the system's fontconfig configuration, read once per process. Reading it
// parses every configuration file and loads the font caches, which costs more than a
// conversion of a short document spends on anything else; the installed-font list and the
// PDF library's list of system fonts both list fonts from it.

#include <functional>

typedef struct _FcConfig FcConfig;

namespace fontprogram {

// Calls `use` with the configuration, read on the first call and kept until the process
// ends (fontconfig's own current configuration is left alone). Calls run one at a time.
// False, without calling `use`, when fontconfig cannot be initialised; a later call tries
// again.
bool WithSystemFontconfig(const std::function<void(FcConfig*)>& use);

}  // namespace fontprogram
