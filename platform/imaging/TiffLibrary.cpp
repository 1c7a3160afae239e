#include "platform/imaging/TiffLibrary.h"

#include <dlfcn.h>

#include <optional>

namespace imaging {
namespace {

template <typename Fn>
bool Bind(void* handle, const char* name, Fn& fn)
{
    fn = reinterpret_cast<Fn>(::dlsym(handle, name));
    return fn != nullptr;
}

std::optional<TiffLibrary> Load()
{
    void* handle = ::dlopen("libtiff.so.6", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return std::nullopt;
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
        return std::nullopt;
    }
    return t;
}

}  // namespace

const TiffLibrary* Tiff()
{
    static const std::optional<TiffLibrary> loaded = Load();
    return loaded ? &*loaded : nullptr;
}

}  // namespace imaging
