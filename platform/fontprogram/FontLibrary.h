#pragma once

// One FreeType library instance. Each owner (a font program being loaded, the installed-
// font reader) makes its own and keeps it on its own thread: an instance is never shared
// between workers. Faces opened from it must be closed before it is destroyed.

#include <memory>

namespace fontprogram {

class FontLibrary {
public:
    FontLibrary();  // throws FontProgramError when FreeType cannot start
    ~FontLibrary();
    FontLibrary(const FontLibrary&) = delete;
    FontLibrary& operator=(const FontLibrary&) = delete;

    struct Impl;
    Impl& GetImpl() const { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace fontprogram
