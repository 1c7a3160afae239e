#pragma once

// libtiff, loaded on the first TIFF read or written instead of at the program's start:
// only TIFF export, TIFF input and CCITT fax pictures need it, and it brings five
// compression libraries of its own (LERC, zstd, LZMA, WebP, JBIG) that a conversion of
// text would map, about a megabyte resident, for nothing.

#include <tiffio.h>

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

// The loaded library, kept until the process ends; null when it cannot be loaded or
// lacks a call this program makes.
const TiffLibrary* Tiff();

}  // namespace imaging
