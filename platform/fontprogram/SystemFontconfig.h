#pragma once

// The user's and the system's fontconfig configuration, read once for both font lists of
// a process: the installed-font list and the PDF library's list of system fonts. Reading
// it parses every configuration file and loads the font caches, which costs more than a
// conversion of a short document spends on anything else.

#include <functional>

typedef struct _FcConfig FcConfig;

namespace fontprogram {

// The readings a process makes: the installed-font list and the PDF library's list.
constexpr int kSystemFontconfigReadings = 2;

// Calls `use` with the configuration, read on the first call and kept until it has served
// kSystemFontconfigReadings calls (then freed; a later call reads it again). Fontconfig's
// own current configuration is left alone. Calls run one at a time. False, without calling
// `use`, when fontconfig cannot be initialised; a later call tries again.
bool WithSystemFontconfig(const std::function<void(FcConfig*)>& use);

}  // namespace fontprogram
