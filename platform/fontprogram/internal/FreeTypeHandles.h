#pragma once

// FreeType handle types with their deleters; private to the stand-in's sources.

#include "platform/fontprogram/FontLibrary.h"
#include "platform/fontprogram/FontProgramError.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <string>

namespace fontprogram {

struct LibraryDeleter {
    void operator()(FT_Library library) const noexcept { FT_Done_FreeType(library); }
};
struct FaceDeleter {
    void operator()(FT_Face face) const noexcept { FT_Done_Face(face); }
};
using LibraryHandle = std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryDeleter>;
using FaceHandle = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceDeleter>;

struct FontLibrary::Impl {
    LibraryHandle library;
};

// Turns a FreeType error code into the stand-in's exception.
inline void CheckFreeType(FT_Error error, const char* what) {
    if (error != 0) throw FontProgramError(static_cast<int>(error), what);
}

}  // namespace fontprogram
