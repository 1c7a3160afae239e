#pragma once

// One FreeType library instance. Each owner (a font program being loaded, the installed-
// font reader) makes its own and keeps it on its own thread: an instance is never shared
// between workers. Faces opened from it must be closed before it is destroyed.

#include <memory>
#include <string>

namespace fontprogram {

class FontLibrary {
public:
    FontLibrary();  // throws FontProgramError when FreeType cannot start
    ~FontLibrary();
    FontLibrary(const FontLibrary&) = delete;
    FontLibrary& operator=(const FontLibrary&) = delete;

    // FreeType's version, "major.minor.patch".
    std::string Version() const;

    struct Impl;
    Impl& GetImpl() const { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace fontprogram
