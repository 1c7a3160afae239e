#pragma once
// EMF text records for the printer helper's tests: fonts with their whole LOGFONT and
// text runs with or without their spacing arrays.

#include "tests/helper/spool/SpoolFileBuilder.h"

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace helper::test {

inline std::vector<uint8_t> Ints32(std::initializer_list<int32_t> values)
{
    std::vector<uint8_t> bytes;
    for (int32_t v : values) AppendU32(bytes, static_cast<uint32_t>(v));
    return bytes;
}

inline void AppendUtf16(std::vector<uint8_t>& bytes, std::u16string_view text)
{
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
}

struct LogFontFields {
    int32_t height = -24;
    int32_t weight = 400;
    bool italic = false;
    uint8_t charSet = 0;
    uint8_t pitchAndFamily = 0;
    std::u16string_view face;
    int32_t escapement = 0;  // tenths of a degree, counter-clockwise
};

// EMR_EXTCREATEFONTINDIRECTW payload: the object index and a LOGFONTW.
inline std::vector<uint8_t> FontRecord(int32_t index, const LogFontFields& f)
{
    std::vector<uint8_t> bytes = Ints32({index, f.height, 0, f.escapement, f.escapement, f.weight});
    const uint8_t flags[8] = {static_cast<uint8_t>(f.italic), 0, 0, f.charSet, 0, 0, 0, f.pitchAndFamily};
    bytes.insert(bytes.end(), flags, flags + 8);
    std::vector<uint8_t> name;
    AppendUtf16(name, f.face);
    name.resize(64, 0);
    bytes.insert(bytes.end(), name.begin(), name.end());
    return bytes;
}

// EMR_EXTTEXTOUTW payload: text at (x, y); every character `advance` wide, or without a
// spacing array when advance is 0.
inline std::vector<uint8_t> TextRecord(int32_t x, int32_t y, std::u16string_view text, int32_t advance)
{
    const int32_t count = static_cast<int32_t>(text.size());
    const int32_t offString = 76;
    const int32_t offDx = advance ? offString + ((count * 2 + 3) / 4) * 4 : 0;
    std::vector<uint8_t> bytes = Ints32({0, 0, 0, 0, 1, 0, 0, x, y, count, offString, 0, 0, 0, 0, 0, offDx});
    AppendUtf16(bytes, text);
    bytes.resize(static_cast<std::size_t>((advance ? offDx : offString + ((count * 2 + 3) / 4) * 4) - 8), 0);
    for (int32_t i = 0; advance && i < count; ++i) AppendU32(bytes, static_cast<uint32_t>(advance));
    return bytes;
}

} // namespace helper::test
