/*
 * Runs the load under call_once, so threads calling at the same time wait for it and a failed read
 * is not repeated.
 */
#include "engine/GlyphDatabaseOnce.h"

#include "foundation/Log.h"
#include "pdfmodel/fonts/GlyphDatabase.h"

#include <cstdlib>
#include <mutex>

void LoadGlyphDatabaseOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (!LoadGlyphDatabase())
            Log("[fonts] the glyph database could not be read; glyphs are recognised without it");
        std::atexit(FreeGlyphDatabase);
    });
}
