#pragma once

// The one exception type of the font-program stand-in: a FreeType or fontconfig failure
// with the library's error code and a short text of what was being done.

#include <stdexcept>
#include <string>

namespace fontprogram {

class FontProgramError : public std::runtime_error {
public:
    FontProgramError(int code, const std::string& what);
    int Code() const noexcept { return m_code; }

private:
    int m_code;
};

}  // namespace fontprogram
