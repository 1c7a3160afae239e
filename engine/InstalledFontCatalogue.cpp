#include "engine/InstalledFontCatalogue.h"

#include "pdfmodel/fonts/CFontEnumerator.h"
#include "pdfmodel/fonts/InstalledFontCache.h"

#include "platform/os/SpecialFolders.h"

const CFontEnumerator& InstalledFontCatalogue()
{
    // Enumerating lists the installed font files, done once, before the first document's
    // fonts are matched; what the files say is kept in the user's cache folder (a file per
    // program), so only files added or changed since are read. A machine without fonts leaves the catalogue
    // empty and the fonts fall back on their substitutes.
    static CFontEnumerator* const catalogue = [] {
        auto* enumerator = new CFontEnumerator(
            std::nullopt, InstalledFontCache::FileFor(std::filesystem::path(os::GetCacheFolder()) / "Folvane",
                                                      InstalledFontCache::CurrentProgram()));
        enumerator->EnumerateFonts();
        return enumerator;
    }();
    return *catalogue;
}
