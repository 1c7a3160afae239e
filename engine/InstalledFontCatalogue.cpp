#include "engine/InstalledFontCatalogue.h"

#include "pdfmodel/fonts/CFontEnumerator.h"

const CFontEnumerator& InstalledFontCatalogue()
{
    // Enumerating reads every installed font file: done once, before the first document's
    // fonts are matched; a machine without fonts leaves the catalogue empty and the fonts
    // fall back on their substitutes.
    static CFontEnumerator* const catalogue = [] {
        auto* enumerator = new CFontEnumerator();
        enumerator->EnumerateFonts();
        return enumerator;
    }();
    return *catalogue;
}
