/*
 * Turns fontconfig's list of scalable faces into files with their family names, plus one list of
 * all families. ListInstalledFonts chooses the configuration, and ListFonts groups the faces.
 */
#include "platform/fontprogram/InstalledFontList.h"

#include "platform/fontprogram/FontProgramError.h"
#include "platform/fontprogram/InstalledFontConfig.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

namespace fontprogram {

namespace {

FontConfigHandle LoadConfig(const std::filesystem::path& configFile) {
    FontConfigHandle config(FcConfigCreate());
    if (!config) throw FontProgramError(0, "creating a fontconfig configuration");
    const std::string file = configFile.string();
    // The configuration starts out empty, so its fonts come only from this file and what it
    // includes. FcTrue makes a missing file an error.
    if (!FcConfigParseAndLoad(config.get(), reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue) ||
        !FcConfigBuildFonts(config.get()))
        throw FontProgramError(0, "loading fontconfig configuration " + file);
    return config;
}

InstalledFontList ListFonts(FcConfig* config) {
    const FontSetHandle fonts = ListScalableFonts(config, {FC_FILE, FC_FAMILY});

    std::map<std::string, std::set<std::string>> byFile;
    std::set<std::string> allFamilies;
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file) continue;
        // This creates the entry even when no family follows, so the file is still listed. Faces
        // of a collection share one path and merge here.
        auto& families = byFile[reinterpret_cast<const char*>(file)];
        // A face may carry localised family names; the first is the one programs show.
        FcChar8* family = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family) {
            families.insert(reinterpret_cast<const char*>(family));
            allFamilies.insert(reinterpret_cast<const char*>(family));
        }
    }
    InstalledFontList list;
    // The map and the sets are ordered and free of duplicates, which makes both output lists
    // sorted and unique.
    for (auto& [file, families] : byFile)
        list.files.push_back({file, std::vector<std::string>(families.begin(), families.end())});
    list.families.assign(allFamilies.begin(), allFamilies.end());
    return list;
}

}  // namespace

InstalledFontList ListInstalledFonts(const std::optional<std::filesystem::path>& configFile) {
    // The temporary configuration lives until ListFonts returns, and is not left for
    // TakeInstalledFontConfig.
    if (configFile) return ListFonts(LoadConfig(*configFile).get());
    FontConfigHandle config = LoadInstalledFontConfig();
    if (!config) throw FontProgramError(0, "loading the fontconfig configuration");
    InstalledFontList list = ListFonts(config.get());
    // Handed over only after the listing, because config is null from here on.
    LeaveInstalledFontConfig(std::move(config));
    return list;
}

}  // namespace fontprogram
