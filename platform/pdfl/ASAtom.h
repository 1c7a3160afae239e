#pragma once

// Atoms: interned names. Equal strings give equal atoms for the life of the process, on
// every thread; the text an atom stands for never moves.

#include <cstdint>
#include <string_view>

namespace pdfl {

using ASAtom = uint32_t;
inline constexpr ASAtom ASAtomNull = 0;

// Interns text (any bytes; PDF names are raw bytes without the leading '/').
ASAtom ASAtomFromString(std::string_view text);
// The atom's text; ASAtomNull and unknown atoms give "". The view is NUL-terminated.
std::string_view ASAtomGetString(ASAtom atom) noexcept;
// ASAtomNull when the text was never interned (does not intern).
ASAtom ASAtomExistsForString(std::string_view text) noexcept;

}  // namespace pdfl
