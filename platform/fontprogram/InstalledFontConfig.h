#pragma once

// The fontconfig configuration the installed fonts are listed from: the user's and the
// system's, a configuration of our own rather than fontconfig's current one, so that other
// users of fontconfig in the process (Qt's font database in the window) neither see nor
// change it. Loading one (its files parsed, its caches read) takes as long as converting a
// page, and a conversion lists the installed fonts twice, moments apart: the catalogue of
// font files, then the system fonts that stand in for fonts a PDF file names. The
// catalogue's listing leaves its configuration behind for the second listing to take.

#include <fontconfig/fontconfig.h>

#include <initializer_list>
#include <memory>

namespace fontprogram {

struct FontConfigDeleter {
    void operator()(FcConfig* config) const noexcept { FcConfigDestroy(config); }
};
using FontConfigHandle = std::unique_ptr<FcConfig, FontConfigDeleter>;

// A configuration loaded now, from fontconfig's files and environment as they stand; null
// when fontconfig cannot load one.
FontConfigHandle LoadInstalledFontConfig();

// Keeps `config` for the next TakeInstalledFontConfig, in place of one kept before.
void LeaveInstalledFontConfig(FontConfigHandle config);

// The configuration left last, handed over, or one loaded now when none is left.
FontConfigHandle TakeInstalledFontConfig();

struct FontSetDeleter {
    void operator()(FcFontSet* set) const noexcept { FcFontSetDestroy(set); }
};
using FontSetHandle = std::unique_ptr<FcFontSet, FontSetDeleter>;

// The scalable fonts `config` knows, each with the properties `objects` names (FC_FILE,
// FC_FAMILY...); null when fontconfig cannot list them.
FontSetHandle ListScalableFonts(FcConfig* config, std::initializer_list<const char*> objects);

}  // namespace fontprogram
