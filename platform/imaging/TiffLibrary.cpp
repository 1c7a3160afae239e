/*
 * Loads libtiff at run time and hands out its functions as a table of pointers whose lifetime
 * controls the unloading. Tiff() asks LoadTiff for the table on first use and keeps one shared
 * pointer in g_held; callers get copies of it. Loaded ties the table to the dlopen handle, so the
 * last copy to go, whether a caller's or g_held, closes the library. The mutex guards g_held only,
 * not the calls made through the table.
 */
#include "platform/imaging/TiffLibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace imaging {
namespace {

template <typename Fn>
bool Bind(void* handle, const char* name, Fn& fn)
{
    fn = reinterpret_cast<Fn>(::dlsym(handle, name));
    return fn != nullptr;
}

// The calls and the load they came from; dlopen counts its loads, so each one unloads
// only what it loaded itself.
struct Loaded {
    Loaded(const TiffLibrary& c, void* h) : calls(c), handle(h) {}
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;
    ~Loaded() { ::dlclose(handle); }

    TiffLibrary calls;
    void* handle;
};

std::mutex g_holding;
std::shared_ptr<const TiffLibrary> g_held;  // the process's own hold

}  // namespace

namespace detail {

std::shared_ptr<const TiffLibrary> LoadTiff(const char* file)
{
    // RTLD_NOW makes an unresolved dependency fail here rather than at a later call; RTLD_LOCAL
    // keeps the library's symbols out of the lookups of libraries loaded afterwards.
    void* handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return nullptr;
    TiffLibrary t;
    const bool complete =
        Bind(handle, "TIFFClientOpen", t.ClientOpen) && Bind(handle, "TIFFClientOpenExt", t.ClientOpenExt) &&
        Bind(handle, "TIFFClose", t.Close) && Bind(handle, "TIFFDefaultStripSize", t.DefaultStripSize) &&
        Bind(handle, "TIFFGetField", t.GetField) && Bind(handle, "TIFFOpenOptionsAlloc", t.OpenOptionsAlloc) &&
        Bind(handle, "TIFFOpenOptionsFree", t.OpenOptionsFree) &&
        Bind(handle, "TIFFOpenOptionsSetErrorHandlerExtR", t.OpenOptionsSetErrorHandlerExtR) &&
        Bind(handle, "TIFFOpenOptionsSetWarningHandlerExtR", t.OpenOptionsSetWarningHandlerExtR) &&
        Bind(handle, "TIFFOpenOptionsSetMaxSingleMemAlloc", t.OpenOptionsSetMaxSingleMemAlloc) &&
        Bind(handle, "TIFFReadDirectory", t.ReadDirectory) && Bind(handle, "TIFFReadEncodedStrip", t.ReadEncodedStrip) &&
        Bind(handle, "TIFFReadRGBAImageOriented", t.ReadRGBAImageOriented) &&
        Bind(handle, "TIFFSetDirectory", t.SetDirectory) && Bind(handle, "TIFFSetErrorHandler", t.SetErrorHandler) &&
        Bind(handle, "TIFFSetWarningHandler", t.SetWarningHandler) && Bind(handle, "TIFFSetField", t.SetField) &&
        Bind(handle, "TIFFWriteDirectory", t.WriteDirectory) && Bind(handle, "TIFFWriteScanline", t.WriteScanline);
    if (!complete) {
        ::dlclose(handle);
        return nullptr;
    }
    // From here Loaded owns the handle; the early return above has to close it by hand.
    auto loaded = std::make_shared<Loaded>(t, handle);
    // The aliasing constructor points at the table but shares the count of the whole Loaded, so
    // its destructor runs dlclose when the last copy goes.
    return std::shared_ptr<const TiffLibrary>(loaded, &loaded->calls);
}

}  // namespace detail

std::shared_ptr<const TiffLibrary> Tiff()
{
    const std::lock_guard lock(g_holding);
    // A failed load leaves g_held null, so the next call tries again.
    if (g_held == nullptr)
        g_held = detail::LoadTiff("libtiff.so.6");
    return g_held;
}

void ReleaseTiff() noexcept
{
    std::shared_ptr<const TiffLibrary> last;
    {
        const std::lock_guard lock(g_holding);
        last.swap(g_held);
    }
    // Unloaded here, outside the lock, when no one else holds it.
}

}  // namespace imaging
