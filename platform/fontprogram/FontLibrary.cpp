/*
 * Starts a FreeType instance and holds it for the faces opened from it.
 */
#include "platform/fontprogram/FontLibrary.h"

#include "platform/fontprogram/internal/FreeTypeHandles.h"

namespace fontprogram {

FontLibrary::FontLibrary() : m_impl(std::make_unique<Impl>()) {
    FT_Library library = nullptr;
    // The handle is adopted only after the check, so a failed start leaves nothing for m_impl to
    // release.
    CheckFreeType(FT_Init_FreeType(&library), "starting FreeType");
    m_impl->library.reset(library);
}

FontLibrary::~FontLibrary() = default;

std::string FontLibrary::Version() const {
    FT_Int major = 0, minor = 0, patch = 0;
    FT_Library_Version(m_impl->library.get(), &major, &minor, &patch);
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

}  // namespace fontprogram
