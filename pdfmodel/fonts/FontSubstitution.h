#pragma once

// The font-name substitution chain: when no installed face matches a PDF font's name, the
// next name to try ("Helv" -> "Helvetica" -> "Arial"). Names are compared without case.

#include <string_view>

// The next name of the chain, null when the name has no row.
const char* GetSubstituteFontName(std::string_view name);
