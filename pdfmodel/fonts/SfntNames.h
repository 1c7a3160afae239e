#pragma once

// Readers of the SFNT name table used by the installed-font catalogue, on an open face.
// Each answers nothing when the face has no usable entry.

#include <optional>
#include <string>

namespace fontprogram {
class FontFace;
}

// Name id 1: the first Windows entry (platform 3, language 1033, encoding 0 or 1) whose
// text is ASCII 32 to 127, else the Macintosh Roman entry of at most 255 bytes.
std::optional<std::string> ReadSfntFamilyName(const fontprogram::FontFace& face);
// Name id 2, Windows entries only.
std::optional<std::string> ReadSfntStyleName(const fontprogram::FontFace& face);
// Name id 4: the Macintosh Roman entry, else the Windows one.
std::optional<std::string> ReadSfntFullName(const fontprogram::FontFace& face);
