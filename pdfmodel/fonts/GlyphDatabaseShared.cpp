// The process-wide glyph database: loaded once from the program's folder and shared by
// every conversion thread under one lock.

#include "foundation/Log.h"
#include "pdfmodel/fonts/GlyphDatabase.h"

#include "platform/os/SpecialFolders.h"

#include <mutex>

namespace {

constexpr const char* kDatabaseFileName = "RecData.bin";

struct SharedDatabase {
    std::mutex lock;
    GlyphDatabase database;
    bool attempted = false;  // a failed load is not repeated on every lookup
    // A lookup read the mapped file since its pages were last given back. Every font load
    // gives them back, and most loads (an installed face, a program whose codes all have
    // a map) look nothing up: giving back pages other threads are reading then only had
    // every processor running the conversion drop its mappings of them, for nothing.
    bool touched = false;
};

SharedDatabase& Shared()
{
    static SharedDatabase shared;
    return shared;
}

// Call with the lock held.
bool EnsureLoaded(SharedDatabase& shared)
{
    shared.touched = true;
    if (!shared.database.IsLoaded() && !shared.attempted) {
        shared.attempted = true;
        const std::filesystem::path path = std::filesystem::path(os::GetProgramFolder()) / kDatabaseFileName;
        if (!shared.database.LoadFile(path, GetBuiltInGlyphDatabaseFormat()))
            Log("[fonts] the glyph database %s cannot be loaded; glyph recognition is off", path.c_str());
    }
    return shared.database.IsLoaded();
}

}  // namespace

bool LoadGlyphDatabase()
{
    SharedDatabase& shared = Shared();
    std::lock_guard guard(shared.lock);
    return EnsureLoaded(shared);
}

void FreeGlyphDatabase()
{
    SharedDatabase& shared = Shared();
    std::lock_guard guard(shared.lock);
    shared.database.Free();
    shared.attempted = false;
}

void ReleaseGlyphDatabasePages()
{
    SharedDatabase& shared = Shared();
    std::lock_guard guard(shared.lock);
    if (!shared.touched)
        return;
    shared.touched = false;
    shared.database.ReleaseResidentPages();
}

const char* MatchGlyphBitmap(const std::uint8_t* bitmap, int byteCount, int sortKey, int xOffset, int yOffset,
                             int width, int height, int* fontKey, int* code, int* cursor, int* score, int divisor)
{
    SharedDatabase& shared = Shared();
    std::lock_guard guard(shared.lock);
    if (bitmap == nullptr || byteCount <= 0 || !EnsureLoaded(shared)) {
        *cursor = -1;
        return nullptr;
    }
    const GlyphBitmapView view{{bitmap, static_cast<std::size_t>(byteCount)}, xOffset, yOffset, width, height};
    return shared.database.MatchGlyphBitmap(view, sortKey, fontKey, code, cursor, score, divisor);
}

const char* GetDatabaseGlyphName(int fontKey, int code)
{
    SharedDatabase& shared = Shared();
    std::lock_guard guard(shared.lock);
    return EnsureLoaded(shared) ? shared.database.GetDatabaseGlyphName(fontKey, code) : nullptr;
}

int FindDatabaseGlyphCode(int fontKey, const char* name)
{
    SharedDatabase& shared = Shared();
    std::lock_guard guard(shared.lock);
    return EnsureLoaded(shared) ? shared.database.FindDatabaseGlyphCode(fontKey, name) : -1;
}

int GetDatabaseSpaceWidth(int fontKey)
{
    SharedDatabase& shared = Shared();
    std::lock_guard guard(shared.lock);
    return EnsureLoaded(shared) ? shared.database.GetDatabaseSpaceWidth(fontKey) : -1;
}
