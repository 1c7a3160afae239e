#pragma once

// The glyph database is read once per process, on the first conversion or PDF-tools run
// that needs it, and freed at exit. A failed read is not an error: recognition by the
// database then finds nothing and the fonts fall back on their other sources.
void LoadGlyphDatabaseOnce();
