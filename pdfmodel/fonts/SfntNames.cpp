/*
 * Picks family, style and full names out of a face's name entries. Each reader looks for one name
 * id through one or both of two helpers, one for Windows entries and one for Macintosh Roman
 * entries; those that use both differ in which they ask first. The first entry that fits wins, and
 * nullopt means that none did.
 */
#include "pdfmodel/fonts/SfntNames.h"

#include "platform/fontprogram/FontFace.h"

#include <string>
#include <vector>

namespace {

// Windows name entry (platform 3, language 1033, encoding 0 or 1) whose text is plain ASCII.
std::optional<std::string> WindowsAsciiName(const std::vector<fontprogram::NameEntry>& entries, int nameId) {
    for (const auto& entry : entries) {
        if (entry.nameId != nameId || entry.platformId != 3 || entry.languageId != 1033 ||
            (entry.encodingId != 0 && entry.encodingId != 1) || entry.bytes.size() % 2 != 0)
            continue;
        std::string text;
        bool ascii = true;
        // The text is in two-byte units, high byte first: 00 41 gives 65, an A, while 04 10 gives
        // 1040 and rules the entry out.
        for (std::size_t i = 0; i + 1 < entry.bytes.size(); i += 2) {
            int unit = (static_cast<unsigned char>(entry.bytes[i]) << 8) | static_cast<unsigned char>(entry.bytes[i + 1]);
            if (unit < 32 || unit > 127) {
                ascii = false;
                break;
            }
            text.push_back(static_cast<char>(unit));
        }
        // An entry that fails leaves the search going, so a later one can still serve. One without
        // bytes passes as an empty string, which the callers take as found.
        if (ascii) return text;
    }
    return std::nullopt;
}

std::optional<std::string> MacRomanName(const std::vector<fontprogram::NameEntry>& entries, int nameId) {
    for (const auto& entry : entries)
        if (entry.nameId == nameId && entry.platformId == 1 && entry.encodingId == 0 && entry.languageId == 0 &&
            entry.bytes.size() <= 255)
            return entry.bytes;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ReadSfntFamilyName(const fontprogram::FontFace& face) {
    auto entries = face.GetNameEntries();
    if (auto name = WindowsAsciiName(entries, 1)) return name;
    return MacRomanName(entries, 1);
}

std::optional<std::string> ReadSfntStyleName(const fontprogram::FontFace& face) {
    return WindowsAsciiName(face.GetNameEntries(), 2);
}

std::optional<std::string> ReadSfntFullName(const fontprogram::FontFace& face) {
    auto entries = face.GetNameEntries();
    if (auto name = MacRomanName(entries, 4)) return name;
    // Many current fonts carry no Macintosh names; the Windows full name serves instead.
    return WindowsAsciiName(entries, 4);
}
