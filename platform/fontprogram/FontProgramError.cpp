/*
 * Appends the error code to the caller's text and keeps it for Code().
 */
#include "platform/fontprogram/FontProgramError.h"

namespace fontprogram {

FontProgramError::FontProgramError(int code, const std::string& what)
    : std::runtime_error(what + " (FreeType error " + std::to_string(code) + ")"), m_code(code) {}

}  // namespace fontprogram
