#include "platform/fontprogram/FontLibrary.h"

#include "platform/fontprogram/internal/FreeTypeHandles.h"

namespace fontprogram {

FontLibrary::FontLibrary() : m_impl(std::make_unique<Impl>()) {
    FT_Library library = nullptr;
    CheckFreeType(FT_Init_FreeType(&library), "starting FreeType");
    m_impl->library.reset(library);
}

FontLibrary::~FontLibrary() = default;

}  // namespace fontprogram
