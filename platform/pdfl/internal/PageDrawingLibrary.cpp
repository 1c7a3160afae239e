/*
 * Finds the page-drawing module on disk, loads it once and hands out its function table. Both
 * accessors go through Module, which holds the outcome of the search: PageDrawing reports failure
 * as null, RequirePageDrawing raises with the recorded problem. The deleters return the module's
 * objects through the same table.
 */
#include "platform/pdfl/internal/PageDrawingLibrary.h"

#include "platform/pdfl/PdflError.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace pdfl::detail {

namespace {

struct Loaded {
    const FolvanePageDrawingApi* api = nullptr;
    std::string problem;
};

const FolvanePageDrawingApi* TryLoad(const std::filesystem::path& file, std::string& problem)
{
    // RTLD_NOW makes an unresolved symbol fail here, where the reason can be recorded, instead of
    // at a later call; RTLD_LOCAL keeps the module's symbols out of the lookup of libraries loaded
    // afterwards.
    void* library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = ::dlerror();
        problem = reason != nullptr ? reason : file.string();
        return nullptr;
    }
    auto entry = reinterpret_cast<FolvanePageDrawingEntryFn>(::dlsym(library, FOLVANE_PAGE_DRAWING_ENTRY));
    const FolvanePageDrawingApi* api = entry != nullptr ? entry() : nullptr;
    if (api == nullptr || api->version != FOLVANE_PAGE_DRAWING_VERSION) {
        problem = file.string() + " is not a page-drawing module of this version";
        ::dlclose(library);
        return nullptr;
    }
    // Kept loaded: readers and devices of the module live in documents until the end.
    return api;
}

Loaded Load()
{
    Loaded loaded;
    std::vector<std::filesystem::path> folders;
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) folders.push_back(program.parent_path());
#ifdef FOLVANE_PAGE_DRAWING_BUILD_DIR
    folders.emplace_back(FOLVANE_PAGE_DRAWING_BUILD_DIR);
#endif
    for (const std::filesystem::path& folder : folders) {
        const std::filesystem::path file = folder / FOLVANE_PAGE_DRAWING_FILE;
        // A folder without the module leaves problem alone, so the reason a file in an earlier
        // folder failed to load survives to the end.
        if (!std::filesystem::exists(file, error)) continue;
        loaded.api = TryLoad(file, loaded.problem);
        if (loaded.api != nullptr) return loaded;
    }
    if (loaded.problem.empty()) loaded.problem = FOLVANE_PAGE_DRAWING_FILE " was not found beside the program";
    return loaded;
}

const Loaded& Module()
{
    // Initialized once even when threads race. A failed search is kept too and not repeated, but
    // if Load throws, the next call runs it again.
    static const Loaded loaded = Load();
    return loaded;
}

}  // namespace

const FolvanePageDrawingApi* PageDrawing() noexcept
{
    try {
        return Module().api;
    } catch (...) {
        return nullptr;
    }
}

const FolvanePageDrawingApi& RequirePageDrawing()
{
    const Loaded& loaded = Module();
    if (loaded.api == nullptr) ASRaise(kErrUnsupported, "page drawing: " + loaded.problem);
    return *loaded.api;
}

void DrawDocCloser::operator()(FolvaneDrawDoc* doc) const noexcept
{
    // The table is not checked for null: once loaded, it stays the same until the process ends.
    if (doc != nullptr) PageDrawing()->closeDoc(doc);
}

void DrawImageFreer::operator()(FolvaneDrawImage* image) const noexcept
{
    if (image != nullptr) PageDrawing()->freeImage(image);
}

}  // namespace pdfl::detail
