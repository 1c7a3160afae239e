#pragma once

// libtiff, loaded on the first TIFF read or written instead of at the program's start:
// only TIFF export, TIFF input and CCITT fax pictures need it, and it brings five
// compression libraries of its own (LERC, zstd, LZMA, WebP, JBIG) that a conversion of
// text would map, about a megabyte resident, for nothing. It is unloaded again when
// nothing holds it (see ReleaseTiff), so a document with one fax picture does not keep
// that megabyte for the rest of a batch.

#include <tiffio.h>

#include <memory>

namespace imaging {

struct TiffLibrary {
    decltype(&::TIFFClientOpen) ClientOpen = nullptr;
    decltype(&::TIFFClientOpenExt) ClientOpenExt = nullptr;
    decltype(&::TIFFClose) Close = nullptr;
    decltype(&::TIFFDefaultStripSize) DefaultStripSize = nullptr;
    decltype(&::TIFFGetField) GetField = nullptr;
    decltype(&::TIFFOpenOptionsAlloc) OpenOptionsAlloc = nullptr;
    decltype(&::TIFFOpenOptionsFree) OpenOptionsFree = nullptr;
    decltype(&::TIFFOpenOptionsSetErrorHandlerExtR) OpenOptionsSetErrorHandlerExtR = nullptr;
    decltype(&::TIFFOpenOptionsSetWarningHandlerExtR) OpenOptionsSetWarningHandlerExtR = nullptr;
    decltype(&::TIFFOpenOptionsSetMaxSingleMemAlloc) OpenOptionsSetMaxSingleMemAlloc = nullptr;
    decltype(&::TIFFReadDirectory) ReadDirectory = nullptr;
    decltype(&::TIFFReadEncodedStrip) ReadEncodedStrip = nullptr;
    decltype(&::TIFFReadRGBAImageOriented) ReadRGBAImageOriented = nullptr;
    decltype(&::TIFFSetDirectory) SetDirectory = nullptr;
    decltype(&::TIFFSetErrorHandler) SetErrorHandler = nullptr;
    decltype(&::TIFFSetWarningHandler) SetWarningHandler = nullptr;
    decltype(&::TIFFSetField) SetField = nullptr;
    decltype(&::TIFFWriteDirectory) WriteDirectory = nullptr;
    decltype(&::TIFFWriteScanline) WriteScanline = nullptr;
};

// The library, loaded when not loaded yet; null when it cannot be loaded or lacks a call
// this program makes. Hold the pointer while a TIFF of it is open: the library stays
// mapped while any holder lives. The process keeps a hold of its own, so pictures
// decoded one after another load it once.
std::shared_ptr<const TiffLibrary> Tiff();

// Drops the process's own hold: the library (with the compression libraries it brought)
// is unloaded when the last other holder lets go, and loaded again by the next Tiff().
// The PDF library calls it when its last open document closes.
void ReleaseTiff() noexcept;

namespace detail {
// Loads the library from file; null as Tiff() says. Tiff() loads "libtiff.so.6".
std::shared_ptr<const TiffLibrary> LoadTiff(const char* file);
}  // namespace detail

}  // namespace imaging
