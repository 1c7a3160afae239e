#pragma once

// The installed fonts as fontconfig knows them: the scalable font files and the family
// names that programs on this machine offer to users. This stands in for the Windows Fonts
// folder and the GDI font enumeration of the installed-font catalogue.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fontprogram {

struct InstalledFontFile {
    std::filesystem::path path;
    std::vector<std::string> families;  // family names of the file's faces (fontconfig)
};

struct InstalledFontList {
    std::vector<InstalledFontFile> files;  // each file once, sorted by path
    std::vector<std::string> families;     // every family once, sorted
};

// Lists the installed scalable fonts. With a configuration file (tests pin a known font
// set this way) only that configuration is used; otherwise the user's and the system's.
// Throws FontProgramError when fontconfig cannot be initialised.
InstalledFontList ListInstalledFonts(const std::optional<std::filesystem::path>& configFile = std::nullopt);

}  // namespace fontprogram
